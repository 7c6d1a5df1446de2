#pragma once
// The small records and helpers an action's builder and playback share:
// battle texts with fallbacks, the world point of a cell, facings between
// cells, counted unit references, notices, unit selections and searches,
// the cost payment, and the makers of the events and phases an action posts.

#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "battle/action/puppet.h"
#include "battle/action/puppet_commands.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/system/action_request.h"
#include "battle/system/conditions.h"
#include "battle/system/grid.h"
#include "battle/system/queries.h"
#include "battle/system/records.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

class voice_set_t;

// ---- texts and tables ----

/// "btlText" id of the notice that counts once.
inline constexpr int32_t counted_notice_text_id = 126;

/// The "btlText" text of the id, else the empty string.
std::string btl_text_or_empty(int32_t id);
/// The skill's abilities: the expansion of its ability id (none for id 0 or no skill).
std::vector<const ability_record_t*> skill_ability_list(const skill_record_t* skill);
/// The all-zero duration record used when "btlRatio" has no record.
const ratio_record_t& zero_ratio_record();

// ---- cells and facings ----

/// A cell as a point on the field; both coordinates at the float maximum mean no cell.
struct cell_point_t {
  float x = FLT_MAX;
  float y = FLT_MAX;
  /// Ground height plus a lift.
  float z = 0.0f;
  float x2 = FLT_MAX;
  float y2 = FLT_MAX;
  float ground = 0.0f;
};

/// The point of a cell position with the lift above its ground; the no-cell point (ground 0, no
/// ground query) for both coordinates at the float maximum.
cell_point_t make_cell_position(float x, float y, float lift);

/// The facing 0-3 from one cell to another: the angle of the difference (single precision) plus a
/// quarter turn, in quarter turns, rounded half up, taken into 0-3.
int32_t facing_between(grid_2 to, grid_2 from);
/// The same for two points given as floats.
int32_t facing_between_points(float to_x, float to_y, float from_x, float from_y);

/// The first position of a cell in a list (end when absent).
std::vector<grid_2>::const_iterator find_cell(const std::vector<grid_2>& cells, grid_2 cell);

// ---- units ----

/// A counted reference to a unit: while one exists the unit's hold count is raised, and an action
/// waits for the unit.
class unit_hold_t {
 public:
  explicit unit_hold_t(const std::shared_ptr<unit_t>& unit);
  unit_hold_t(const unit_hold_t& other);
  unit_hold_t& operator=(const unit_hold_t& other);
  ~unit_hold_t();

  std::shared_ptr<unit_t> lock() const { return unit_.lock(); }

 private:
  void take();
  void give_back();
  std::weak_ptr<unit_t> unit_;
};

/// Whether a set of unit ids holds the unit's id; false for no unit.
bool unit_set_contains(const std::set<int32_t>& ids, const std::shared_ptr<unit_t>& unit);
/// The units for which neither `is_stage_flag_17` nor `extra` holds.
unit_list_t units_without_flags(const unit_list_t& units);
/// The living units (life truncated at least 1) that pass the group-mask test, in table order.
unit_list_t select_units(const unit_list_t& units, uint32_t mask, int32_t group);
/// As `select_units`, without the units of `is_stage_flag_16` and the unit of the id.
unit_list_t select_others(const unit_list_t& units, uint32_t mask, int32_t group, int32_t excluded_id);
/// The first position of a unit in a list (end when absent).
unit_list_t::const_iterator find_unit(const unit_list_t& units, const unit_t* unit);
/// The computer unit behind a unit, empty for any other.
std::shared_ptr<npc_unit_t> npc_unit_of(const std::shared_ptr<unit_t>& unit);
/// A shared copy of a minion record.
std::shared_ptr<stage_t::minion_t> make_minion_copy(const stage_t::minion_t& minion);

/// A request made from its parts (a counter blow's): no cost, no area.
action_request_t make_action_request(const std::shared_ptr<unit_t>& actor, const skill_record_t* skill,
                                     const std::shared_ptr<unit_t>& called_unit,
                                     const std::weak_ptr<unit_t>& called_companion,
                                     const std::shared_ptr<stage_t::minion_t>& called_appearance,
                                     grid_2 target, std::vector<grid_2> cells,
                                     std::optional<grid_2> optional_cell);

/// Takes the evasion (the records of ability list 17) from a unit's conditions; whether any went.
bool spend_evasion(condition_map_t& conditions);

/// Pays the request's cost once: the payer's spirit less the cost, a result below 1 being 0; the
/// payer is then cleared.
void pay_action_cost(action_request_t& request);

// ---- notices ----

/// A line the playback shows over a unit.
struct notice_t {
  std::weak_ptr<unit_t> unit;
  std::string text;
  int32_t count = 0;
};
using notice_list_t = std::deque<notice_t>;
/// A unit and a text on their way to a notice (count 0).
struct notice_source_t {
  std::shared_ptr<unit_t> unit;
  std::string text;
  notice_t notice() const { return notice_t{unit, text, 0}; }
};
/// Appends a notice (count 0, or the count given).
void push_notice(notice_list_t& list, const std::shared_ptr<unit_t>& unit, const std::string& text,
                 int32_t count = 0);

// ---- popups ----

namespace popup_kind {
inline constexpr int32_t miss = 407;
inline constexpr int32_t life_gain = 408;
inline constexpr int32_t life_loss = 409;
inline constexpr int32_t spirit_gain = 410;
inline constexpr int32_t spirit_loss = 411;
}  // namespace popup_kind

struct popup_t {
  int32_t value = 0;
  bool critical = false;
  int32_t kind = 0;
};
popup_t make_popup(int32_t value, bool critical, int32_t kind);

/// The popups of one unit: shown unless the unit was already down.
struct popup_list_t {
  bool show = true;
  std::deque<popup_t> popups;
};

// ---- events ----

/// A unit arrived (or, with no cell, stands where it is).
std::shared_ptr<moved_event_t> make_moved_event(const std::shared_ptr<unit_t>& unit,
                                                const std::optional<grid_2>& cell = std::nullopt,
                                                bool stop = false);
// The popup, pop-special and callback events are made by the event floor's makers (event_kinds.h,
// event_phase.h).

// ---- commands on a body ----
// Each makes its command and queues it; a body that has gone (or is not a field puppet) takes
// nothing, and the command is dropped.

/// The command on the body's action queue, or its animation queue.
bool push_action_to(const std::shared_ptr<puppet_t>& body, command_ptr command);
bool push_anime_to(const std::shared_ptr<puppet_t>& body, command_ptr command);
bool push_turn(const std::shared_ptr<puppet_t>& body, uint32_t facing);
bool push_warp(const std::shared_ptr<puppet_t>& body, grid_2 cell, float speed, int32_t trail);
bool push_burpup(const std::shared_ptr<puppet_t>& body, const grid_position_t& start, grid_2 cell,
                 double duration);
bool push_quake(const std::shared_ptr<puppet_t>& body, double duration, float amplitude, float period,
                float dir_x, float dir_z);
bool push_sound(const std::shared_ptr<puppet_t>& body, const std::string& name, float volume = 1.0f);
bool push_callback(const std::shared_ptr<puppet_t>& body, std::function<void(field_puppet_t&)> function);
bool push_anime_wait(const std::shared_ptr<puppet_t>& body, double seconds);
bool push_active_anime(const std::shared_ptr<puppet_t>& body, const std::string& name);
bool push_passive_anime(const std::shared_ptr<puppet_t>& body, const std::string& ground,
                        const std::string& air);

// ---- phases ----

/// The finalize phase of an action on the parent.
std::shared_ptr<finalize_phase_t> push_finalize_phase(phase_t& parent, const std::shared_ptr<unit_t>& actor,
                                                      const std::shared_ptr<voice_set_t>& voices,
                                                      const std::deque<action_request_t>& requests);
/// An action phase for a copy of the requests, in the phase's context.
std::shared_ptr<phase_t> push_action_phase_from(phase_t& parent,
                                                const std::deque<action_request_t>& requests);

}  // namespace kestrin::battle
