#pragma once
// The root of the player's turn: the phase that owns the grid cursor while
// no command is in progress. The player moves the cursor, decides on a unit
// (its commands open, or its move area for others), cycles through the
// units that may still act, opens the system menu with cancel and ends the
// turn through "End turn ?". Beside it the records all player-side phases
// share about the unit being commanded, the order units are offered in, and
// the hook through which an action hands the cursor back.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/phase/input_phase.h"
#include "battle/system/grid.h"
#include "battle/system/route.h"
#include "battle/turn/pc_main_args.h"

namespace kestrin::battle {

struct skill_record_t;
struct asp_src_t;
class yes_no_phase_t;

/// "btlText" of the question that ends the player's turn.
inline constexpr int32_t text_end_turn = 45;
/// The condition of a unit summoned this turn that sorts right after the unit it is linked to.
inline constexpr int32_t joined_after_link_condition = 957;
/// Conditions under which a unit acts only through an action that goes on regardless.
inline constexpr int32_t hold_condition = 6;
/// Flags A of an action a guarded unit may still use.
inline constexpr uint32_t act_while_guarded_flag = 0x4000000;
/// "BattleAutoNext": do nothing, show the next unit, start with the next unit.
inline constexpr int auto_next_off = 0;
inline constexpr int auto_next_show = 1;
inline constexpr int auto_next_start = 2;

/// A decided row's choice reference (command_menu.h).
class choice_ref_t;

/// The unit being commanded in one decision, with what the selection phases chose.
struct unit_state_t {
  explicit unit_state_t(std::shared_ptr<unit_t> commanded);
  /// Puts the unit back on its recorded cell and facing (its body too); the collision hears of
  /// it, so the grid's units are looked at afresh.
  void restore();
  /// The same; `announce` false leaves the collision's change counter alone.
  void put_back(bool announce);
  /// Forgets every choice; the unit, its cell and facing, the lists and flags stay.
  void clear_choice();

  std::shared_ptr<unit_t> unit;
  grid_2 cell{0, 0};
  int32_t facing = 0;
  /// The unit's move range, and the route to the chosen cell (empty: it stays).
  std::vector<move_cell_t> list_a;
  std::vector<grid_2> list_b;
  bool post_move_menu = false;
  bool may_do[7] = {false, false, false, false, false, false, false};
  const skill_record_t* action = nullptr;
  std::weak_ptr<choice_ref_t> choice_ref;
  int32_t choice[3] = {0, 0, 0};
  std::shared_ptr<virtual_t> target;
  std::weak_ptr<virtual_t> target_ref;
  grid_2 target_cell{field::no_cell_x, 0};
  std::string caption;
};

/// What the menus of one decision remember: the last commands, the skill choices of the three
/// skill menus, the menu's saved scroll and row, the spirit call's choice.
struct command_memory_t {
  struct skill_choice_t {
    const skill_record_t* skill = nullptr;
    int32_t column = 0;
    int32_t row = 0;
  };
  int32_t last_command = 0;
  int32_t last_other_command = 0;
  skill_choice_t skill_choices[3];
  int32_t scroll[2] = {0, 0};
  bool scroll_saved = false;
  uint32_t saved_item = 0;
  int32_t spirit_key = 0;
  int32_t spirit_column = 0;
  int32_t spirit_row = 0;
  std::weak_ptr<virtual_t> reference;
  int32_t values[2] = {0, 0};
};

/// A decision's pair: the unit to command (empty when it may not be), the unit to view.
struct decide_record_t {
  std::shared_ptr<unit_t> command;
  std::shared_ptr<unit_t> view;
};

/// The player's main phase.
class pc_main_phase_t : public grid_input_phase_t {
 public:
  explicit pc_main_phase_t(const pc_main_args_t& args);
  ~pc_main_phase_t() override;

  /// Installs the player's end of turn.
  void next() override;
  /// Makes the unit the cursor starts from, else the side's first standing unit, the active unit.
  bool start() override;
  void on_end() override;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  /// The system menu.
  bool on_cancel() override;
  bool on_decide(grid_2 cell) override;
  using grid_input_phase_t::on_decide;
  cycle_result_t next_unit(const std::shared_ptr<unit_t>& unit, bool backwards) override;

  /// Cycles from the unit: picks, selects and shows the next one.
  cycle_result_t select_next(const std::shared_ptr<unit_t>& current, bool reverse);
  /// Decides on the unit: its commands, or its move area; whether the phase pushed went in.
  bool decide_unit(const std::shared_ptr<unit_t>& unit, bool view_only);
  /// Pushes the move area of the selection's unit, with the status list's position when it came
  /// from there; whether it went in.
  bool open_move_area(const std::shared_ptr<unit_t>& unit, std::shared_ptr<asp_src_t> list_position);
  /// The command unit when there is one, else the view unit for viewing; false with neither.
  bool decide_record(const decide_record_t& record);
  decide_record_t make_decide_record(const std::shared_ptr<unit_t>& unit);
  /// The auto-next step starts from the unit at the next idle moment.
  void return_to_unit(const std::shared_ptr<unit_t>& unit);
  /// Asks "End turn ?"; yes ends the turn.
  std::shared_ptr<yes_no_phase_t> ask_end_turn(phase_t& asking);

  std::unique_ptr<unit_state_t> unit_state;
  command_memory_t command_memory;
  bool first_entry = true;
  bool end_confirmed = false;
  /// 0 idle, 1 busy, 2 unknown.
  int32_t idle_state = 2;
  bool ready = false;
  std::shared_ptr<bool> grid_line_token;
  bool return_pending = false;
  std::weak_ptr<unit_t> return_unit;

 private:
  void idle_step();
  void enter_top();
};

/// Hands the unit that acted to the player's main phase (the manager's root, else its ended root).
void notify_pc_main_acted_now(phase_manager_t& manager, const std::shared_ptr<unit_t>& unit);
/// Installs that as the battle's acted notice.
void install_pc_main_acted_hook();

/// True when the unit cannot act now: down, moved, acted, or held by condition 4 or 6 without an
/// action that goes on regardless and that it can pay for.
bool cannot_act_now(const system_t& battle, const unit_t& unit);
/// The order units are offered in: id x 10, or the linked unit's id x 10 + 1 for a unit summoned
/// this turn under condition 957.
int64_t unit_order_key(const system_t& battle, const unit_t& unit);
/// The unit after the current one among the candidates in key order (before it with `reverse`);
/// without a current unit the one nearest the pointer on screen (with `near_mouse` and more than
/// one), else the first (the last with `reverse`).
std::shared_ptr<unit_t> pick_unit(system_t& battle, const std::shared_ptr<unit_t>& current,
                                  std::vector<std::shared_ptr<unit_t>> candidates, bool reverse,
                                  bool near_mouse);
/// `pick_unit` over the side's units that can act now.
std::shared_ptr<unit_t> next_unit(system_t& battle, int32_t side, const std::shared_ptr<unit_t>& current,
                                  bool reverse, bool near_mouse);
/// The setting "BattleAutoNext", held to 0..2.
int battle_auto_next();

// ---- the yes/no builders ----

/// Pushes a question under the parent with the asking phase's manager and side: mode 1, centred.
std::shared_ptr<yes_no_phase_t> ask_yes_no(phase_t& parent, const phase_t& asking, const std::string& title);
/// The same under the main phase with the mode.
std::shared_ptr<yes_no_phase_t> ask_yes_no_mode(pc_main_phase_t& main, const phase_t& asking,
                                                const std::string& title, int32_t mode);
/// The same with a caption shown while it is open.
std::shared_ptr<yes_no_phase_t> ask_with_caption(phase_t& parent, const phase_t& asking,
                                                 const std::string& caption, const std::string& title);

}  // namespace kestrin::battle
