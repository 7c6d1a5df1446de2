#pragma once
// The command list a player unit gets once it has moved: its own skills as in
// the skill menu, then the command rows ("return" for a called unit, "all"
// under the developer switch, "finish"). While the unit's default action is
// highlighted the grid cursor stays live under the menu: a click on one of
// its target cells uses it there at once, a click on the unit's own cell ends
// the unit's turn. Cancelling takes the move back.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "battle/phase/input_phase.h"
#include "battle/system/system.h"
#include "battle/turn/skill_menu.h"

namespace kestrin::battle {

/// "btlText" of the command rows' names ("all", "return", "finish") and their help lines.
inline constexpr int32_t text_all_row = 11;
inline constexpr int32_t text_return_row = 14;
inline constexpr int32_t text_finish_row = 17;
inline constexpr int32_t text_all_help = 20;
inline constexpr int32_t text_return_help = 23;
inline constexpr int32_t text_finish_help = 26;
/// The grid cursor image on a cell the default action can be used at (or the unit's own).
inline constexpr int32_t moved_cursor_on_target = 6;
/// The grid cursor image elsewhere, and the image of the unit's own-cell marker.
inline constexpr int32_t moved_cursor_off_target = 7;
/// The panel of the unit's own cell, and the grid image that marks it.
inline constexpr size_t own_cell_panel = 6;
inline constexpr size_t own_cell_marker = 2;
/// The panel of the targets a click commits the default action on.
inline constexpr size_t moved_target_panel = 3;

/// One +1 hold on the grid cursor's active count, given back when it goes.
class cursor_request_t {
 public:
  explicit cursor_request_t(std::shared_ptr<int32_t> counter);
  ~cursor_request_t() { vote.give_back(); }
  cursor_request_t(const cursor_request_t&) = delete;
  cursor_request_t& operator=(const cursor_request_t&) = delete;

  vote_t vote;
};

/// The menu after moving.
class pc_moved_menu_phase_t : public pc_skill_menu_phase_t {
 public:
  /// The command rows `add_extra_rows` made and `append_extra_rows` appends.
  class param_t : public virtual_t {
   public:
    std::deque<menu2::CMenu2Item> rows;
    std::vector<std::shared_ptr<virtual_t>> records;
  };

  /// The grid cursor's updater while the menu shows: the refused cell's reason as caption, image 6 on
  /// cells that can be chosen.
  class updater_t : public system_t::default_cursor_controller_updater_t {
   public:
    updater_t(system_t& battle, std::weak_ptr<phase_t> menu, std::string caption);
    int32_t appearance(grid_2 cell, bool selectable, bool alternate) const override;
    /// The caption for the cell, then the default cursor update.
    void on_cell_changed(grid_2 cell);

    bool flag = false;
    std::weak_ptr<phase_t> phase;
    std::string default_caption;
  };

  /// The cursor image of the menu's marker: 6 with the flag, else 7.
  class cursor_controller_updater_t : public system_t::default_cursor_controller_updater_t {
   public:
    explicit cursor_controller_updater_t(system_t& battle) : default_cursor_controller_updater_t(battle) {}
    int32_t appearance(grid_2 cell, bool selectable, bool alternate) const override;

    bool flag = false;
  };

  /// The skill menu record: the unit's own skills, its name as caption, usable.
  explicit pc_moved_menu_phase_t(const pc_skillitem_menu_args_t& args);
  /// The same record filled from a step's arguments.
  explicit pc_moved_menu_phase_t(const pc_step_args_t& args);
  ~pc_moved_menu_phase_t() override;

  /// Losing the top gives back the cursor requests and the stick lock; regaining it puts the grid
  /// cursor on the unit and rebuilds the field display.
  void on_top(bool top) override;
  /// Puts the unit back where it stood before the move, then cancels as the skill menu does.
  bool on_cancel() override;
  /// A decide the menu did not take: a click on the field (`on_pick`).
  bool on_decide() override { return on_pick(); }
  using pc_skill_menu_phase_t::on_decide;
  /// Command rows through the dispatcher, the rest as the skill menu.
  void on_row_decided(virtual_t& value) override;
  /// The number keys choose rows here.
  bool on_shortcut(bool& consumed, bool top) override { return command_phase_t::on_shortcut(consumed, top); }
  bool allow_empty() override { return true; }
  int32_t add_extra_rows(std::vector<int32_t>& column_starts, int32_t count, D3DFont* font,
                         std::deque<menu2::CMenu2Item>& rows) override;
  void append_extra_rows(menu2::CMenu2& menu, std::deque<menu2::CMenu2Item>& rows) override;
  void adjust_cockpit(cockpit_state_t& state) override;
  void on_highlight(const menu2::Cell& cursor, const data_t* row) override;

  /// A click on the field: the default action at a target cell, "finish" at the unit's own cell;
  /// whether it was used.
  bool on_pick();
  /// The help of a command row (or of any item that is no skill row) in the comment box.
  void command_row_help(menu2::CMenu2& menu, const menu2::Cell& cursor);

  std::shared_ptr<cmd_enable_t> all_record;
  std::shared_ptr<cmd_enable_t> return_record;
  std::shared_ptr<cmd_enable_t> command6_record;
  std::shared_ptr<cmd_enable_t> finish_record;
  /// The default action's row while it is highlighted, else null.
  const data_t* highlighted = nullptr;
  /// +1 holds on the grid cursor's active count, taken while the default action is highlighted.
  std::vector<std::unique_ptr<cursor_request_t>> cursor_requests;
  /// The grid cursor's stick lock, held while the default action is highlighted.
  std::shared_ptr<int> stick_hold;
  /// The command rows of the last opening.
  std::shared_ptr<param_t> extra;

 private:
  /// Gives back the cursor requests and the stick lock.
  void release_cursor();
};

}  // namespace kestrin::battle
