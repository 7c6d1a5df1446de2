#pragma once
// The battle events the phases post beside those of the battle floor: number
// popups and effects over a unit, a name caption over a unit, the camera
// turned to a unit, a unit's arrival on its cell, a hot spot changing hands,
// the result banners and page, the cockpit hidden, the computer side's units
// appearing, going home and coming back; their makers, and the unit popup
// texts the battle keeps over units.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "battle/phase/event_phase.h"
#include "battle/system/battle_events.h"
#include "battle/system/grid.h"
#include "battle/system/stage.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::battle {

class spot_t;

/// The popup kinds of the battle's number popups and effects.
namespace popup_kinds {
inline constexpr int32_t effect_100 = 100;
inline constexpr int32_t effect_102 = 102;
inline constexpr int32_t effect_103 = 103;
inline constexpr int32_t miss = 407;
inline constexpr int32_t life_gained = 408;
inline constexpr int32_t life_lost = 409;
inline constexpr int32_t spirit_gained = 410;
inline constexpr int32_t spirit_lost = 411;
}  // namespace popup_kinds

/// "btlText" id of text 126.
inline constexpr int32_t text_126_id = 126;
/// How long a hot spot's change of hands holds the events.
inline constexpr double hotspot_change_wait = 0.75;
/// The voices of a hot spot's change: the winners' cry, the others'.
inline constexpr int32_t hotspot_voice_taken = 23;
inline constexpr int32_t hotspot_voice_lost = 24;
/// The condition that keeps a unit silent.
inline constexpr int32_t silent_condition = 7;

/// Where a popup text stands over a unit: a grid position (x, y, elevation) and the rest of the
/// anchor record.
struct popup_anchor_t {
  float x = 0.0f;
  float y = 0.0f;
  float height = 0.0f;
  float extra_a = FLT_MAX;
  float extra_b = FLT_MAX;
  int32_t extra_c = 0;
};

/// Where the unit's popup text stands: over its body's head, else on its cell; false (the anchor
/// left as it was) without a unit.
bool unit_popup_anchor(const std::shared_ptr<unit_t>& unit, popup_anchor_t& anchor,
                       std::shared_ptr<virtual_t>& anchor_object);
/// Shows or refreshes a centred text over a unit: a popup the unit has gets the text; otherwise a
/// new one (anchored afresh over a unit that exists).
void add_unit_popup(system_t& battle, const std::string& text, popup_anchor_t anchor,
                    std::shared_ptr<virtual_t> anchor_object, const std::shared_ptr<unit_t>& unit);
/// "btlText" 126, empty when absent.
std::string text_126();

/// A number popup or an effect over a unit.
class popup_event_t : public event_t {
 public:
  popup_event_t(const std::shared_ptr<unit_t>& u, int32_t k, float v, bool f);
  double execute() override;
  /// Takes the position from the unit's body, when both exist.
  void place();

  std::weak_ptr<unit_t> unit;
  /// (0, FLT_MAX, 0) until a body gave it.
  D3DXVECTOR3 position{0.0f, FLT_MAX, 0.0f};
  int32_t kind;
  float value;
  bool flag;
};

/// A name-table caption over a unit.
class pop_special_event_t : public event_t {
 public:
  pop_special_event_t(const std::shared_ptr<unit_t>& u, int32_t name_id);
  double execute() override;

  system_t* system = nullptr;
  std::string text;
  std::weak_ptr<unit_t> unit;
  popup_anchor_t anchor;
  std::shared_ptr<virtual_t> anchor_object;
};

/// The camera turns to a unit, or to where it stood.
class camera_at_event_t : public event_t {
 public:
  camera_at_event_t(const std::shared_ptr<unit_t>& u, float s);
  double execute() override;

  system_t* system = nullptr;
  std::weak_ptr<unit_t> unit;
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  float seconds;
};

/// A unit arrived: the spots at its cell (or at a cell it passed) queue their triggers.
class moved_event_t : public event_t {
 public:
  moved_event_t(const std::shared_ptr<unit_t>& u, const std::optional<grid_2>& at, bool stop);
  double execute() override;

  bool has_cell = false;
  grid_2 cell{0, 0};
  std::weak_ptr<unit_t> unit;
  bool stop_early = false;
};

/// A hot spot changes hands, with the voices of the winners and the losers.
class change_hotspot_event_t : public battle_event_t {
 public:
  change_hotspot_event_t(system_t* b, const std::shared_ptr<spot_t>& s, int32_t g,
                         const std::shared_ptr<unit_t>& u);
  double execute() override;

  std::weak_ptr<spot_t> spot;
  int32_t group;
  std::weak_ptr<unit_t> unit;
};

/// A result banner on the active leaf.
class flag_event_t : public battle_event_t {
 public:
  flag_event_t(system_t* b, int32_t banner_in, int32_t turn_in, bool modeless_in)
      : battle_event_t(b), banner(banner_in), turn(turn_in), modeless(modeless_in) {}
  double execute() override;

  int32_t banner;
  int32_t turn;
  bool modeless;
};

/// The result page on the active leaf.
class result_phase_event_t : public battle_event_t {
 public:
  using battle_event_t::battle_event_t;
  double execute() override;
};

/// Closes the turn banners and empties the cockpit.
class cockpit_hide_event_t : public battle_event_t {
 public:
  using battle_event_t::battle_event_t;
  double execute() override;
};

/// A computer-side unit of a stage command appears on its cell.
class popup_npc_event_t : public battle_event_t {
 public:
  popup_npc_event_t(system_t* b, const stage_t::base_npc_t& c, grid_2 at, int32_t dir, int32_t a,
                    int32_t b_value, bool f, const std::shared_ptr<unit_t>& n)
      : battle_event_t(b),
        command(c),
        cell(at),
        direction(dir),
        value_a(a),
        value_b(b_value),
        flag(f),
        near(n) {}
  double execute() override;

  stage_t::base_npc_t command;
  grid_2 cell;
  int32_t direction;
  int32_t value_a;
  int32_t value_b;
  bool flag;
  std::weak_ptr<unit_t> near;
};

/// A unit goes home from the field, greeted by the unit of its group standing on the cell.
class repatriation_npc_event_t : public event_t {
 public:
  repatriation_npc_event_t(const std::shared_ptr<unit_t>& u, grid_2 at) : unit(u), cell(at) {}
  double execute() override;

  std::weak_ptr<unit_t> unit;
  grid_2 cell;
};

/// A unit that was away comes back on a cell, facing a direction.
class reentry_npc_event_t : public event_t {
 public:
  reentry_npc_event_t(const std::shared_ptr<unit_t>& u, grid_2 at, int32_t dir, bool f)
      : unit(u), cell(at), direction(dir), flag(f) {}
  double execute() override;

  std::weak_ptr<unit_t> unit;
  grid_2 cell;
  int32_t direction;
  bool flag;
};

// ---- makers ----

/// A message about a unit (in the battle's side scheme's mode, both flags set).
std::shared_ptr<message_phase_event_t> make_message_phase_event(system_t& battle,
                                                                const std::shared_ptr<unit_t>& unit,
                                                                const std::string& text);
/// A popup (its flag clear).
std::shared_ptr<popup_event_t> make_popup_event(const std::shared_ptr<unit_t>& unit, int32_t kind,
                                                float value);
/// A name-table caption over a unit.
std::shared_ptr<pop_special_event_t> make_pop_special_event(const std::shared_ptr<unit_t>& unit,
                                                            int32_t name_id);
/// The camera turned to a unit.
std::shared_ptr<camera_at_event_t> make_camera_at_event(const std::shared_ptr<unit_t>& unit, float seconds);
/// A hot spot changing hands.
std::shared_ptr<change_hotspot_event_t> make_change_hotspot_event(system_t& battle,
                                                                  const std::shared_ptr<spot_t>& spot,
                                                                  int32_t group,
                                                                  const std::shared_ptr<unit_t>& unit);

}  // namespace kestrin::battle
