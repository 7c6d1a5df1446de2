#pragma once
// The parts of a battle unit that the battle's services, helpers and stat
// rules read: its table id, group, records, levels, life and spirit pairs,
// attack, mental and moves, conditions, traits, actions and puppet link.
// Life, spirit, attack, mental and moves are derived: they are recomputed
// from the records, the levels and the active abilities whenever the
// conditions change.

#include <array>
#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/battle_state.h"
#include "battle/system/conditions.h"
#include "battle/system/grid.h"
#include "battle/system/grid_unit.h"
#include "battle/system/item_info.h"
#include "battle/system/tables.h"
#include "battle/system/unit_data.h"
#include "battle/system/unitinf.h"

namespace kestrin {
class skin_t;
}

namespace kestrin::battle {

/// A world point.
struct vec3_t {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline vec3_t to_vec3(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

/// What effects ask of a unit's puppet.
class puppet_t {
 public:
  virtual ~puppet_t() = default;
  /// The world point of an attachment, transform brought up to date.
  virtual vec3_t attachment_point(int32_t number) = 0;
  /// The unit height handed to effects (0 when the drawable is missing).
  virtual float effect_height() const { return 0.0f; }
  /// How far the marks over the body are raised on the screen (the body's lift; 0: none).
  virtual float screen_lift() const { return 0.0f; }
  /// The battle whose list holds this body is going; the body must not reach it again.
  virtual void leave_battle() {}
  // The commands a unit queues on its body. Until bodies play them over
  // time they take effect at once.
  /// Fades to an alpha over a time.
  virtual void push_alpha(float value, double /*duration*/) { alpha = value; }
  /// Sets the alpha at once, ending a running fade.
  virtual void set_alpha_now(float value) { alpha = value; }
  /// Drops a running alpha fade, leaving the body clear (an entrance then starts from nothing).
  virtual void clear_alpha_fade() {}
  /// The size factor of the body's skin; none without a skin.
  virtual std::optional<float> skin_size_factor() const { return std::nullopt; }
  /// The body's skin; empty without one.
  virtual std::shared_ptr<skin_t> body_skin() const { return nullptr; }
  /// Waits before the next command.
  virtual void queue_wait(double /*seconds*/) {}
  /// Runs a callback when the commands before it are done.
  virtual void queue_callback(std::function<void()> callback) {
    if (callback) callback();
  }
  /// Raises the body off the ground by a height.
  virtual void set_elevation(float height) { elevation = height; }
  /// The height above the ground the body holds while idle (0 for ground units).
  virtual void set_hover(float /*height*/) {}
  // The moves a unit's body makes; until bodies walk they stand at the end at once.
  /// Walks (jumps, flies) to a cell at a speed in cells a second.
  virtual void push_move(const grid_2& cell, float /*speed*/) { position = to_vec3(cell.to_world()); }
  /// Flies a distance straight ahead, without turning or changing the idle animation.
  virtual void push_warp(float /*distance*/, float /*speed*/) {}
  /// Flies to a cell (standing on its ground, or hovering when airborne) with a trail: 0 none,
  /// 1 ghosts, 2 ghosts and smoke.
  virtual void push_warp(const grid_2& cell, float /*speed*/, int32_t /*trail*/) {
    position = to_vec3(cell.to_world());
  }
  /// Flies to a grid position with a trail.
  virtual void push_warp(const grid_position_t& at, float /*speed*/, int32_t /*trail*/) {
    position = to_vec3(at.to_world());
  }
  /// Knocked up in an arc from a position to a cell's ground over a time.
  virtual void push_burpup(const grid_position_t& /*start*/, const grid_2& cell, double /*duration*/) {
    position = to_vec3(cell.to_world());
  }
  /// Whether the body is still playing what it was given.
  virtual bool is_busy() const { return false; }
  /// The facing 0-3 the body shows.
  virtual int32_t direction() const { return 0; }
  /// The body's world point at a fraction of its height (0.5: half its height).
  virtual vec3_t point_at_height(float ratio) const {
    const vec3_t g = ground_position();
    return {g.x, g.y + elevation + effect_height() * ratio, g.z};
  }

  /// Where the body stands now.
  virtual vec3_t ground_position() const { return position; }
  /// The body's visual height: the product of its scale factors; FLT_MIN without a look.
  virtual float visual_height() const { return FLT_MIN; }
  /// How tall the body stands, which the marks over it and the arc test go by: its skin's
  /// scales, the skin's table height and the body's size factor; FLT_MIN without a skin.
  virtual float body_height() const { return FLT_MIN; }

  float alpha = 1.0f;
  float elevation = 0.0f;
  float inverse_scale = 1.0f;
  vec3_t position;
};

/// A usable skill of a unit: its "btlSkill" record, required level and value.
struct action_entry_t {
  const skill_record_t* skill = nullptr;
  int32_t required_level = 0;
  int32_t value = 0;
  /// The skill record's kind (0 without a record).
  int32_t kind() const { return skill ? skill->kind : 0; }
};

/// A one-shot ability of the unit's trait set.
struct trait_t {
  ability_record_t record;
  bool used = false;
};

class unit_t;

/// One list of a census: its living units, and those holding abilities 976 and 983.
struct census_list_t {
  int32_t count = 0;
  int32_t with_976 = 0;
  int32_t with_983 = 0;
  friend bool operator==(const census_list_t&, const census_list_t&) = default;
};

/// The census of a battle's living units: A the units of the side scheme's
/// player mask, B the monsters among them, C all others.
struct census_t {
  census_list_t a;
  census_list_t b;
  census_list_t c;
  /// Takes the census of the units under a side scheme.
  static census_t take(const std::vector<std::shared_ptr<unit_t>>& units, int32_t scheme);
  friend bool operator==(const census_t&, const census_t&) = default;
};

/// "btlAbility" ids with rules of their own here.
namespace ability_ids {
inline constexpr int32_t keeps_unit_value = 12;
inline constexpr int32_t command_first = 4;  ///< 4 to 7 hold command flags back
inline constexpr int32_t command_last = 7;
inline constexpr int32_t instant_alive_kind = 57;
inline constexpr int32_t census_a = 976;
inline constexpr int32_t own_side_level = 977;
inline constexpr int32_t census_b = 983;
inline constexpr int32_t race_set_list = 990;
}  // namespace ability_ids

class unit_t : public has_group_t, public std::enable_shared_from_this<unit_t> {
 public:
  unit_t();
  ~unit_t() override;
  // The condition callback points at this unit: units are never copied.
  unit_t(const unit_t&) = delete;
  unit_t& operator=(const unit_t&) = delete;

  /// Stores the group word in the unit and its conditions.
  void set_group(int32_t g) override;
  /// Ties the unit and its conditions to a battle (null: none).
  void set_system(battle_state_t* battle);
  /// Keeps the placed stats and recomputes the stats on every change of the conditions.
  bool attach();

  /// Called once the unit has its table id.
  virtual void on_id_assigned() {}
  /// Bits 16 and 17 of the placing stage command, and the extra flag.
  virtual bool is_stage_flag_16() const { return false; }
  virtual bool is_stage_flag_17() const { return false; }
  virtual bool extra() const { return false; }
  /// A record that asks for a sage not placed in this battle.
  virtual bool needs_sage() const { return false; }
  /// Bits 5, 6, 7 and 9 of the record's flag word as the class reads them.
  virtual bool record_flag_5() const { return false; }
  virtual bool record_flag_5_waiting() const { return false; }
  virtual bool record_flag_5_ready() const { return false; }
  virtual bool record_flag_6() const { return false; }
  virtual bool record_flag_7() const { return false; }
  virtual bool record_flag_9() const { return false; }
  /// Down: life truncated below 1.
  virtual bool is_fainted() const { return !(life >= 1.0f); }
  /// Turns before the unit may come back (0: none to wait).
  virtual int32_t turns_until_return() const { return 0; }
  /// Takes the unit down (kind 4: removed without a record); `messages`, when given, is the
  /// queue a defeat adds its message lists to (the battle's static message queue).
  virtual void defeat(int32_t /*kind*/, unit_t* /*by*/, std::deque<std::vector<std::string>>* /*messages*/) {
    life = 0.0f;
  }
  virtual void on_placed() {}
  /// The name-table id of the unit's new form, shown when it settles (0: none).
  virtual int32_t new_form_name_id() const { return 0; }
  /// The "btlEffect" number played when the unit leaves.
  virtual int32_t leave_effect() const { return 0; }
  virtual void enter_away_set() {}
  virtual void leave_away_set() {}
  /// Fills life and spirit and gives the unit its body and drawers; false when it has none.
  virtual bool load_model();

  /// Takes the unit off the field or brings it back; nothing when already so.
  void set_away(bool away_now);
  /// Plays the unit's leaving, ending off the field.
  void withdraw(bool with_effect, bool focus_camera);

  /// The "btlUnit" record's name; without a record the battle's text for unknown names.
  virtual std::string name() const;
  /// The four individual values and the four bias values (zeros by default).
  virtual std::array<float, 4> individual() const { return {}; }
  virtual std::array<float, 4> bias() const { return {}; }
  /// Whether the body takes the large model scale.
  virtual bool large_model() const { return false; }
  /// The equipment id (0 in every class).
  virtual int32_t equipment() const { return 0; }
  /// The persistent unit data behind the unit, null when none.
  virtual unit_data_t* unit_data() const { return nullptr; }
  /// Whether an action entry can be used now (none by default).
  virtual bool can_use(const action_entry_t&) const { return false; }
  /// The seven command flags after the unit moved or acted.
  virtual command_flags_t command_flags(bool moved, bool acted);
  /// Recomputes moves, maxima, attack and mental from the records, levels and active abilities.
  virtual void recalc_stats(const active_entries_t& active);
  /// Sets the effective level from the census; the ability ids that contributed.
  virtual std::vector<int32_t> update_effective_level(const census_t& census, bool recompute);
  /// Takes the battle's census and updates the effective level.
  virtual void refresh_effective_level(bool recompute);

  /// The condition map has an active entry for the id.
  bool has_condition(int32_t id) const { return conditions.is_active(id); }
  bool has_condition_set(int32_t id) const { return has_condition(id); }
  /// The entry when present and active, else null.
  const condition_entry_t* find_condition(int32_t id) const { return conditions.find_active(id); }
  /// Standing: life truncated to an integer is at least 1.
  bool is_standing() const { return life >= 1.0f; }
  /// The owned body, else the puppet from the weak link, or empty.
  std::shared_ptr<puppet_t> puppet() const { return body ? body : puppet_ref.lock(); }
  /// The flag word of the "btlUnit" record (0 without one).
  uint32_t unit_flags() const;
  /// A monster: the record's monster flag, or race 10 in form 1.
  bool is_monster() const;

  /// Replaces the equipment abilities by those of the "btlEquip" record and recomputes.
  void apply_equipment();
  /// The command flags with moved and acted taken from the battle's sets.
  void notify_side_sets(command_flags_t& out);
  /// Rebuilds the action list from skill entries whose skill exists.
  void build_actions(const std::vector<skill_entry_t>& entries);
  /// The entries that can be used now, in order.
  std::vector<action_entry_t> usable_actions() const;
  /// The usable entries whose skill has kind 2.
  std::vector<action_entry_t> usable_skills() const;
  /// The first usable entry of kind 1, else of kind 2; none otherwise.
  std::optional<action_entry_t> default_action() const;
  const skill_record_t* default_action_skill() const;
  /// Changes the form through the unit data; false when nothing changed.
  bool change_form(int32_t new_form);
  /// Rebuilds the body's skin when the record's form changed; the previous skin or empty.
  std::shared_ptr<void> refresh_skin();
  /// The revival the kind-57 abilities grant when the unit is down (0: none).
  int32_t apply_instant_alive();
  /// Dims the body (or brings it back).
  void set_dimmed(bool dimmed);

  /// Marks the unused traits of that ability used; pending stays set while one is unused.
  void mark_used(int32_t ability);
  /// mark_used only while traits are pending.
  void mark_used_if_pending(int32_t ability);

  int32_t id = 0;  ///< the unit table's key
  uint8_t group_flag = 0;  ///< summoned
  battle_state_t* system = nullptr;
  condition_map_t conditions;
  int32_t race = 0;  ///< key of its "btlRace" and "btlUnit" records
  int32_t form = 0;
  int32_t initial_form = 0;
  std::optional<raceinf_t> raceinf;
  std::optional<unitinf_t> unitinf;
  int32_t unit_value = 0;
  std::array<float, 4> placed_stats{};
  uint32_t appear_turn = 0;
  uint32_t leave_turn = 0;
  int32_t level = 1;
  int32_t base_level = 1;
  int32_t level_bonus = 0;
  int32_t effective_level = 1;
  float life = 0.0f;
  float max_life = 0.0f;
  float spirit = 0.0f;
  float max_spirit = 0.0f;
  float attack = 0.0f;
  float mental = 0.0f;
  uint16_t ground_move = 0;
  uint16_t water_move = 0;
  uint16_t jump = 0;
  std::vector<trait_t> traits;
  bool traits_pending = true;
  std::vector<action_entry_t> actions;
  field::grid_2 cell{field::no_cell_x, 0};
  int32_t facing = 0;
  std::weak_ptr<puppet_t> puppet_ref;
  /// The body on the field, owned; empty while away.
  std::shared_ptr<puppet_t> body;
  bool away = false;
  battle_record_t* record_owner = nullptr;
  std::weak_ptr<virtual_t> condition_drawer;
  std::weak_ptr<virtual_t> group_drawer;
  std::weak_ptr<virtual_t> aura_drawer;
  /// The table id the placing command gives.
  int32_t command_id = 0;
  /// The "btlUnit" form the body's skin was built for.
  int32_t skin_form = 0;
  /// The unit as the grid sees it (made on first use; it links back weakly).
  std::shared_ptr<grid_unit_t> grid_link;
  /// The units guarding this one; emptied at its side's upkeep.
  std::vector<std::weak_ptr<unit_t>> guards;
  /// Commands and items of an action that still hold the unit; it counts as busy while above 0.
  int32_t hold_count = 0;

  /// The unit's grid view, made on first use.
  const std::shared_ptr<grid_unit_t>& grid_view();
  /// Plays a voice of the unit (13 and 14 always; others while it stands and, but for 30, without
  /// ability 7); true when it played.
  bool play_voice(int32_t number, float rate);

 protected:
  /// The rule every class runs first; false when it changed the conditions
  /// and a recomputation with the new entries already ran.
  bool apply_base_rule(const active_entries_t& active);
  /// Life and spirit follow their ratios to the new maxima; a unit at 0 stays there.
  void follow_ratios(double life_ratio, double spirit_ratio);
  /// life / max_life and spirit / max_spirit (1 for a zero maximum).
  std::pair<double, double> ratios() const;

  /// Makes the body (replacing any) as the record asks; false when it has none.
  bool build_body(bool returning);
  /// Creates the group and aura drawers the unit lacks.
  void attach_drawers();
  /// Detaches and forgets the three drawers.
  void detach_drawers();

 private:
  bool adding_race_abilities_ = false;
};

/// The model a "btlUnit" record gives its unit: the "ch%03d" image number and the body scale.
struct unit_model_t {
  int32_t image = 0;
  float scale = 0.0f;
};
/// The image number and body scale of a "btlUnit" record.
unit_model_t unit_model_of(const unitinf_t& record);

/// The cell under a unit's body; the absent cell without a unit or body.
field::grid_2 body_cell(const unit_t* unit);
/// The unit whose body stands on the cell: the collision grid's unit of the cell when its body is
/// there, else the first of the battle's table; empty when none.
std::shared_ptr<unit_t> unit_at_cell(const battle_state_t& battle, field::grid_2 cell);
/// The battle's units as the grid's unit table (for its collision).
std::shared_ptr<const grid_unit_table_t> grid_units_of(battle_state_t& battle);
/// The battle unit behind a grid view, or empty.
std::shared_ptr<unit_t> unit_of(const grid_unit_t* view);

/// A unit's level and the sorted ids of the kind-2 skills it can use now.
skill_memo_t skill_memo_of(const unit_t& unit);

/// A unit's life and maximum life, as stored.
std::pair<float, float> read_value_pair(const unit_t& unit);
/// Stores the life; a value in [0, 1) is stored as 0.
void set_life(unit_t& unit, float value);

/// A player unit: its stats follow the player rule, its skills its unit data.
class pc_unit_t : public unit_t {
 public:
  ~pc_unit_t() override;
  bool record_flag_5() const override;
  bool record_flag_5_waiting() const override { return record_flag_5() && !return_due(); }
  bool record_flag_5_ready() const override { return record_flag_5() && return_due(); }
  bool record_flag_6() const override;
  bool record_flag_7() const override;
  bool record_flag_9() const override;
  bool is_fainted() const override { return life < 1.0f && return_due(); }
  int32_t turns_until_return() const override;
  void defeat(int32_t kind, unit_t* by, std::deque<std::vector<std::string>>* messages) override;
  int32_t leave_effect() const override { return 102; }
  void enter_away_set() override;
  void leave_away_set() override;
  /// Whether the unit may come back in the current turn.
  bool return_due() const;
  unit_data_t* unit_data() const override { return data.get(); }
  bool can_use(const action_entry_t& entry) const override;
  command_flags_t command_flags(bool moved, bool acted) override;
  void recalc_stats(const active_entries_t& active) override;

  /// The linked unit, or empty.
  std::shared_ptr<unit_t> linked_unit() const { return linked.lock(); }
  /// Keeps the smallest non-zero turn (a stored 0 is replaced) and the value beside it.
  void set_earliest_turn(int32_t turn, int32_t value);

  std::shared_ptr<unit_data_t> data;
  std::weak_ptr<unit_t> linked;
  std::pair<int32_t, int32_t> earliest_turn{0, 0};
};

/// A computer unit: its stats follow the computer rule.
class npc_unit_t : public unit_t {
 public:
  ~npc_unit_t() override;
  bool is_stage_flag_16() const override { return stage_flag_16; }
  bool is_stage_flag_17() const override { return stage_flag_17; }
  bool extra() const override { return extra_flag; }
  bool needs_sage() const override;
  void defeat(int32_t kind, unit_t* by, std::deque<std::vector<std::string>>* messages) override;
  int32_t leave_effect() const override { return 100; }
  std::array<float, 4> individual() const override { return individual_values; }
  std::array<float, 4> bias() const override { return bias_values; }
  bool large_model() const override { return stage_flag_17 || extra_flag; }
  bool can_use(const action_entry_t& entry) const override { return level >= entry.required_level; }
  void recalc_stats(const active_entries_t& active) override;

  bool stage_flag_16 = false;
  bool stage_flag_17 = false;
  bool extra_flag = false;
  bool standing = true;
  bool defeat_scored = false;
  bool flag_a = true;
  bool stage_flag_0 = false;
  bool has_kind8_skill = false;
  /// Set when a hostile action reached the unit; the computer's turn reads it.
  bool attacked = false;
  /// The per-turn map of the computer's skill choice (a missing key reads as 0).
  std::map<int32_t, int32_t> skill_uses;
  /// The stock count: skills with the stock flag need at least 1.
  int32_t stock_count = 0;
  float life_factor = 1.0f;
  /// Set by the stage: whether the computer controls the unit, and its option byte.
  uint8_t ai_enabled = 1;
  uint8_t option = 0;
  std::array<float, 4> individual_values{};
  std::array<float, 4> bias_values{};
  /// The unit that gave it condition 2 or 3 and that unit's id: a defeat by poison is booked to it.
  std::weak_ptr<unit_t> poison_giver;
  int32_t poison_giver_id = 0;
};

}  // namespace kestrin::battle
