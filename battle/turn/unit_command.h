#pragma once
// One player unit's command: the dispatcher under which every step of it
// runs, the choice of the cell to move to, the move area that only shows a
// unit's reach, the walk to the chosen cell, the walk of a skill that moves
// before it acts, the commit of a chosen action and the unit's turn end.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/phase/input_phase.h"
#include "battle/system/action_request.h"
#include "battle/system/grid.h"
#include "battle/system/route.h"
#include "battle/turn/command_menu.h"

namespace kestrin::battle {

/// "btlText" of position selection's caption, its preview caption, the "return" question and the
/// move-then-act caption.
inline constexpr int32_t text_decide_position = 36;
inline constexpr int32_t text_cannot_move = 29;
inline constexpr int32_t text_return_question = 42;
inline constexpr int32_t text_move_action = 101;
/// "btlConfig" of the player's move speed and of the "return" command's spirit factor.
inline constexpr int32_t player_move_speed_config = 46;
inline constexpr int32_t return_spirit_config = 29;
/// The speed of a move-then-act walk, and of a player move whose configured speed is unusable.
inline constexpr float move_action_speed = 4.5f;
/// The unit voice kinds of the move step and of a chosen destination.
inline constexpr int32_t voice_move_step = 3;
inline constexpr int32_t voice_destination = 5;
/// The popup of the spirit a linked unit gains from "return".
inline constexpr int32_t popup_return_spirit = 410;
/// The action item kind that walks before the action.
inline constexpr int32_t move_item_kind = 76;
/// Skill flags: aimed at the user's own cell unless the second flag is set too.
inline constexpr uint32_t skill_flag_own_cell = 0x2000000;
inline constexpr uint32_t skill_flag_aimed = 0x4;
/// A formatted caption keeps at most this many bytes.
inline constexpr size_t caption_limit = 1023;

/// The dispatcher's command records: move (0), all skills (2), own skills (3), return (5), (6),
/// finish (7).
class cmd_enable_t : public enable_t {
 public:
  cmd_enable_t(int32_t number, bool on) : enable_t(on), command(number) {}
  int32_t command;
};

/// The command dispatcher of one unit: no menu of its own; it opens the first step and closes when
/// it is top again.
class pc_command_menu_phase_t : public command_phase_t {
 public:
  using command_phase_t::command_phase_t;
  ~pc_command_menu_phase_t() override;
  /// Resets the state; false without a selected unit.
  bool start() override;
  void on_end() override;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  void on_row_decided(virtual_t& data) override;

  /// Runs a command record: its step is pushed under `receiver`; whether it was.
  bool dispatch(virtual_t& record, phase_t& receiver, menu2::CMenu2* from_menu);

  /// 0 idle, 1 refuse, 2 close, 3 try the move, 4 open the command list.
  int32_t dispatch_state = 0;
  bool auto_entered = false;
  std::shared_ptr<bool> grid_line_token;
};

/// The arguments of a step under the dispatcher.
struct pc_step_args_t : pc_sub_args_t {
  std::weak_ptr<pc_command_menu_phase_t> dispatcher;
};

/// The choice of the cell the unit moves to; a preview when it may not move.
class pc_point_phase_t : public pc_cmd_sub_phase_t<grid_input_phase_t> {
 public:
  struct args_t : pc_step_args_t {
    bool can_move = true;
  };
  explicit pc_point_phase_t(const args_t& args);
  void on_top(bool top) override;
  bool on_third() override { return true; }
  bool on_decide(grid_2 cell) override;
  using grid_input_phase_t::on_decide;
  cycle_result_t next_unit(const std::shared_ptr<unit_t>& unit, bool backwards) override;

  std::weak_ptr<pc_main_phase_t> main;
  bool can_move;
};

/// The status list's position record (status_list.h) the move area writes its shown unit into.
struct asp_src_t;

/// The arguments of the move area: the list position when opened from the status list.
struct pc_movearea_args_t : pc_sub_args_t {
  std::shared_ptr<unit_t> unit;
  std::shared_ptr<asp_src_t> list_position;
};
/// The range inspection of a unit: where it moves and what its default attack reaches.
class pc_movearea_phase_t : public grid_input_phase_t {
 public:
  explicit pc_movearea_phase_t(const pc_movearea_args_t& args);
  ~pc_movearea_phase_t() override;
  bool start() override;
  void on_top(bool top) override;
  bool on_cancel() override;
  bool on_third() override { return true; }
  bool on_decide(grid_2 cell) override;
  using grid_input_phase_t::on_decide;
  cycle_result_t next_unit(const std::shared_ptr<unit_t>& unit, bool backwards) override;

  std::weak_ptr<pc_main_phase_t> main;
  /// The unit shown when the phase was made (the owner's selection is what it shows).
  std::weak_ptr<unit_t> unit;
  std::shared_ptr<asp_src_t> list_position;
  std::shared_ptr<bool> grid_line_request;
};

/// The walk of the selected unit along its route; the menu after moving follows.
class pc_move_phase_t : public pc_cmd_sub_phase_t<any_input_phase_t> {
 public:
  explicit pc_move_phase_t(const pc_step_args_t& args);
  ~pc_move_phase_t() override;
  bool start() override;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  bool on_cancel() override { return false; }
  bool on_decide() override { return false; }
  bool on_third() override { return true; }

  std::weak_ptr<pc_main_phase_t> main;
  std::shared_ptr<bool> grid_line_request;
};

/// The menu after moving (moved_menu.h).
class pc_moved_menu_phase_t;

/// A unit's turn end without input: decides at its first update as top.
class unit_turn_phase_t : public any_input_phase_t {
 public:
  struct args_t : phase_args_t {
    std::weak_ptr<unit_t> unit;
    int32_t value = 0;
    std::weak_ptr<pc_main_phase_t> main;
  };
  explicit unit_turn_phase_t(const args_t& args);
  bool update(double seconds, bool consumed, bool top) override;
  bool on_cancel() override { return false; }
  bool on_third() override { return true; }
  /// The moved event and the three result events, "se001", the finalize.
  bool on_decide() override;

  std::shared_ptr<unit_t> unit;
  int32_t value;
  bool auto_decide = false;
};

/// The player unit's turn end: records moved and acted, then the finalize hands back.
class pc_turn_phase_t : public unit_turn_phase_t {
 public:
  explicit pc_turn_phase_t(const args_t& args);
  bool start() override;
  /// Puts the unit back on the selection's cell and facing, then the children.
  void refresh() override;
  bool on_decide() override;

  std::weak_ptr<pc_main_phase_t> main;
};

/// The arguments of a move-then-act walk.
struct pc_move_action_args_t : phase_args_t {
  std::deque<action_request_t> requests;
  std::weak_ptr<pc_main_phase_t> main;
  std::vector<move_cell_t> move_range;
};
/// The walk of a skill that moves before it acts; then the action plays as its child (the turn end
/// when no action could be built).
class pc_move_action_phase_t : public phase_t {
 public:
  explicit pc_move_action_phase_t(const pc_move_action_args_t& args);
  ~pc_move_action_phase_t() override;
  bool start() override;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;

  vote_t control_vote;
  vote_t zoom_vote;
  std::weak_ptr<pc_main_phase_t> main;
  std::weak_ptr<unit_t> acting;
  std::weak_ptr<unit_t> moving;
  int32_t skill_id = 0;
  std::shared_ptr<bool> grid_line_request;
  /// The acting unit's cell before the walk.
  grid_2 walked_from{};

 private:
  pc_move_action_args_t args_;
};

/// What a move-then-act walk asks of the action floor: whether a skill's action walks first (an
/// item of kind 76), the skill's voice kind, its start effect on the unit (the seconds to wait for
/// it), and bringing the unit's displayed gauges to its real values. Empty: no skill walks first, no
/// voice, no effect, the gauges as they are.
struct move_action_hooks_t {
  std::function<bool(const skill_record_t&)> moves_first;
  std::function<int32_t(const skill_record_t&)> voice_kind;
  std::function<double(const std::shared_ptr<unit_t>&, const skill_record_t&)> start_effect;
  std::function<void(const std::shared_ptr<unit_t>&)> fade_unit_gauge;
};
move_action_hooks_t& move_action_hooks();

/// Commits the selection's action at the cell, from the calling phase; false without a caller,
/// a selected unit or an action.
bool execute_command(pc_main_phase_t& main, const std::shared_ptr<phase_t>& caller, grid_2 target);

/// The player's move speed: btlConfig 46, else 4.5 (warned once a battle).
float pc_move_speed();
/// The text cut to at most `limit` bytes, never inside a two-byte character.
std::string cut_caption(std::string text, size_t limit = caption_limit);

}  // namespace kestrin::battle
