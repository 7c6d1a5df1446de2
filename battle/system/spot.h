#pragma once
// Map spots of a battle: hot spots the sides fight over (their capture count
// and pulse), escape spots, trap spots and the spots of the stage's spot
// blocks, kept in the battle's spot table. A spot that shows an effect holds
// it by a generation-checked handle, so an effect the table already removed
// (or a new effect in its slot) is never deleted through a stale pointer.

#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/items.h"
#include "battle/system/stage.h"
#include "battle/system/unit.h"
#include "battle/system/unit_drawers.h"

namespace kestrin::battle {

/// A handle to a live effect: its slot and the slot's serial when made.
struct effect_handle_t {
  uint32_t slot = 0;
  uint32_t serial = 0;  ///< 0: no effect
  explicit operator bool() const { return serial != 0; }
};

/// The effect table's services for spot effects. The default makes nothing.
class spot_effects_t {
 public:
  virtual ~spot_effects_t() = default;
  /// A hot-spot pulse of a radius at the centre in a colour.
  virtual effect_handle_t create_pulse(const vec3_t&, int32_t /*colour*/, float /*radius*/) { return {}; }
  /// A trap marker of a size at the centre.
  virtual effect_handle_t create_trap(const vec3_t&, float /*size*/) { return {}; }
  /// The falling mark of a sprung trap: its two times, the centre and a colour word.
  virtual effect_handle_t create_downer(float /*first*/, float /*second*/, const vec3_t&,
                                        uint32_t /*colour*/) {
    return {};
  }
  /// Sets a pulse's colour.
  virtual void set_mode(effect_handle_t, int32_t) {}
  /// Sets a pulse's popup mark.
  virtual void set_enable(effect_handle_t, bool) {}
  /// True while the handle's effect is still in the table.
  virtual bool is_live(effect_handle_t) { return false; }
  /// Deletes a live effect.
  virtual void destroy(effect_handle_t) {}
};
spot_effects_t& spot_effects();
/// Installs the effect services (null restores the default).
void set_spot_effects(spot_effects_t* effects);

/// Deletes the effect only while the table still lists it; clears the handle.
void delete_live_effect(effect_handle_t& handle);

/// The key of the spot table.
using spot_id = uint32_t;
/// A rectangle of cells {x1, y1, x2, y2}, covering x1 <= x < x2, y1 <= y < y2.
using spot_rect_t = stage_t::rect_t;

/// The most cells a side of a battle grid has: cells beyond it are never listed.
inline constexpr int32_t spot_grid_side = field::max_battle_grid_side;
/// The largest hot-spot size kept (a larger stage value would overflow the counts).
inline constexpr uint32_t max_hot_spot_size = 0x3FFFFFFF;

/// The trigger ranks of the spot kinds: the triggers of one cell are queued lower rank first.
inline constexpr int32_t spot_rank_other = 0;
inline constexpr int32_t spot_rank_hot = 1;
inline constexpr int32_t spot_rank_stage = 50;
inline constexpr int32_t spot_rank_script = 100;

/// What a spot is made from.
struct spot_params_t {
  battle_state_t* battle = nullptr;
  std::vector<spot_rect_t> rects;
  /// The group mask of the units it applies to (0: the ids decide), and the ids.
  int32_t target_mask = 0;
  std::vector<int32_t> target_ids;
  int32_t group = -1;
  /// Hot spots: the size (the count to own is size + 1).
  uint32_t size = 0;
};

class spot_t : public has_group_t,
               public detail_items::item_t<spot_t, spot_id, 3>,
               public std::enable_shared_from_this<spot_t> {
 public:
  explicit spot_t(const spot_params_t& params);
  /// Advances the spot by a frame.
  virtual void update(double /*seconds*/) {}
  /// The spot's text for the logs.
  virtual void describe(std::ostream& out) const;
  /// Where the spot's trigger goes among those of one cell.
  virtual int32_t trigger_rank() const { return spot_rank_other; }

  /// An enabled spot holding the cell (right and bottom edges outside).
  bool contains(field::grid_2 cell) const;
  /// The spot applies to the unit where it stands: its cell is held and the
  /// filter takes it (a mask seen from the spot's group, else the ids).
  bool applies_to(const unit_t& unit) const;
  /// No cell at all in the area.
  bool area_empty() const;

  battle_state_t* system = nullptr;
  bool enabled = true;
  std::vector<spot_rect_t> rects;
  /// The listed cells, sorted by y then x without repeats (only those of a grid: 0 <= x, y < 512).
  std::vector<field::grid_2> cells;
  int32_t target_mask = 0;
  std::vector<int32_t> target_ids;
  /// {min x, min y, max x, max y} over the rectangles; {INT_MAX, INT_MAX, INT_MIN, INT_MIN} without one.
  spot_rect_t bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
};

class hot_spot_t;

/// The pip row of a hot spot's count: a runner of the battle that the spot refreshes after every
/// change. This one records its refreshes; the drawer maker's pips draw.
class hotspot_counter_t : public auto_drawer_t {
 public:
  hotspot_counter_t(battle_state_t* b, const std::shared_ptr<hot_spot_t>& s) : battle(b), spot(s) {}
  bool expired() const override { return spot.expired(); }
  /// Rebuilds the pips when the count or its change differs.
  virtual void refresh(int32_t count, int32_t change);

  battle_state_t* battle = nullptr;
  std::weak_ptr<hot_spot_t> spot;
  int32_t count = 0;
  int32_t change = 0;
  int rebuilds = 0;
};

/// The drawer maker's pips for the spot, else the recording counter.
std::shared_ptr<hotspot_counter_t> make_hotspot_counter(battle_state_t* battle, const std::shared_ptr<hot_spot_t>& spot);

/// A hot spot: the sides' capture count, its owner and its pulse.
class hot_spot_t : public spot_t {
 public:
  /// A computer unit announced to appear here.
  struct popup_t {
    /// The turn phases keep their own records behind it.
    virtual ~popup_t() = default;
    int32_t value = 0;  ///< non-zero for a real popup
    int32_t turns = 0;  ///< turns left; below 1 it may be replaced
    bool colour = false;
    float x = 0.0f;
    float y = 0.0f;
    int32_t kind = 0;
    int32_t a = 0;
    int32_t b = 0;
    /// Takes kind, a and b from the battle's pop values, and x and y too with a position of kind 0 or 1.
    void fill_pop_values(const battle_state_t& battle, bool with_position);
  };

  /// Pulse colours: neutral, the player's, the computer's.
  static constexpr int32_t colour_neutral = 0;
  static constexpr int32_t colour_player = 7;
  static constexpr int32_t colour_computer = 8;
  /// The centre stands this far over the ground.
  static constexpr float centre_raise = 0.1f;

  explicit hot_spot_t(const spot_params_t& params);
  ~hot_spot_t() override;
  hot_spot_t(const hot_spot_t&) = delete;
  hot_spot_t& operator=(const hot_spot_t&) = delete;

  /// The capture rule: the owner and the count follow a new group.
  void set_group(int32_t g) override;
  /// Makes the pulse when it has none (or the effect table dropped it) and the radius is not 0.
  void update(double seconds) override;
  void describe(std::ostream& out) const override;
  int32_t trigger_rank() const override { return spot_rank_hot; }

  /// One visit of a unit of the group; the owner by count, -2 when that is the current one or the
  /// group is negative.
  int32_t step_count(int32_t g);
  /// Replaces the pending popup when forced or when the current one's turns ran out.
  void set_popup(std::shared_ptr<popup_t> next, bool force);
  /// Makes the counter drawer and puts it in the battle's runner list.
  bool attach_count_drawer();

  /// The pulse radius of a size: 2.5, 3.5, 5, 7 for 0 to 3, else size / 3 * 4.5 + 2.5.
  static float popup_radius(int32_t size);

  int32_t capacity = 1;
  int32_t count = 0;
  std::shared_ptr<popup_t> popup;
  std::set<int32_t> visitors;
  effect_handle_t pulse;
  vec3_t center;
  float radius = 0.0f;
  int32_t colour = colour_neutral;
  std::weak_ptr<hotspot_counter_t> count_drawer;

 private:
  void refresh_count_drawer(int32_t before);
};

/// The offset of the n-th pip of a hot-spot count from btlConfig 61-66.
vec3_t hot_spot_count_offset(int32_t n);

/// A spot that lets the units it applies to leave the battle.
class escape_spot_t : public spot_t {
 public:
  using spot_t::spot_t;
};

/// The spot made from a stage spot block.
class stage_spot_t : public spot_t {
 public:
  stage_spot_t(const spot_params_t& params, const std::shared_ptr<stage_t::spot_block_t>& block,
               int32_t value = 0)
      : spot_t(params), block_ref(block), block_value(value) {}
  int32_t trigger_rank() const override { return spot_rank_stage; }
  /// The spot's stage block, from its weak reference.
  std::shared_ptr<stage_t::spot_block_t> block() const { return block_ref.lock(); }

  std::weak_ptr<stage_t::spot_block_t> block_ref;
  int32_t block_value = 0;
};

/// A spot a script watches: it ranks after every other kind, and a touch of it is taken by the spot
/// phase one a frame, with nothing else done (no stage command makes one).
class script_spot_t : public spot_t {
 public:
  using spot_t::spot_t;
  int32_t trigger_rank() const override { return spot_rank_script; }
};

/// A hidden trap with its marker.
class trap_spot_t : public spot_t {
 public:
  /// Size of the trap marker.
  static constexpr float marker_size = 2.5f;
  explicit trap_spot_t(const spot_params_t& params);
  ~trap_spot_t() override;
  trap_spot_t(const trap_spot_t&) = delete;
  trap_spot_t& operator=(const trap_spot_t&) = delete;

  void describe(std::ostream& out) const override;
  /// The mark of the sprung trap.
  virtual effect_handle_t make_effect() = 0;
  /// The trap's marker.
  virtual effect_handle_t make_trap_effect() = 0;
  /// Shows the trap: its marker in place of the effect it had.
  void show();
  /// The sprung mark and the marker at the trap's centre.
  effect_handle_t make_downer() const;
  effect_handle_t make_marker() const;

  bool visible = false;
  effect_handle_t effect;
  vec3_t center;
};

/// The mark of a sprung trap: its times and colour.
inline constexpr float trap_downer_first = 3.0f;
inline constexpr float trap_downer_second = 4.0f;
inline constexpr uint32_t trap_downer_colour = 0xc8643296;

/// A trap that hurts the unit that steps on it.
class damage_spot_t : public trap_spot_t {
 public:
  using trap_spot_t::trap_spot_t;
  effect_handle_t make_effect() override;
  effect_handle_t make_trap_effect() override;
};

/// A trap that gives the unit that steps on it a condition.
class condition_spot_t : public trap_spot_t {
 public:
  using trap_spot_t::trap_spot_t;
  effect_handle_t make_effect() override;
  effect_handle_t make_trap_effect() override;

  /// The "btlAbility" id of the condition it gives (the stage command's).
  int32_t condition = 0;
};

/// The battle's spots by id (generated ids 0x30010000 upward), in id order.
class spots_t : public detail_items::items_t<spot_t, spot_id, 3> {
 public:
  /// Updates every enabled spot.
  void update(double seconds);
  /// The spots that apply to the unit where it stands, in id order.
  std::vector<std::shared_ptr<spot_t>> at(const unit_t& unit) const;
  /// The escape spots, in id order.
  std::vector<std::shared_ptr<spot_t>> escape_spots() const;
};

// ---- factories ----

/// Makes a hot spot, with its counter drawer when its count can change; throws `initialize_error`
/// naming the class when the drawer cannot be made.
std::shared_ptr<hot_spot_t> make_hot_spot(const spot_params_t& params);
std::shared_ptr<stage_spot_t> make_stage_spot(const spot_params_t& params,
                                              const std::shared_ptr<stage_t::spot_block_t>& block);
std::shared_ptr<escape_spot_t> make_escape_spot(const spot_params_t& params);
std::shared_ptr<damage_spot_t> make_damage_spot(const spot_params_t& params);
std::shared_ptr<condition_spot_t> make_condition_spot(const spot_params_t& params);

}  // namespace kestrin::battle
