#pragma once
// The last step of a chosen action: the choice of the cell it is used at,
// and the question that confirms an action used where the unit stands.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/drawer/grid_check.h"
#include "battle/phase/message_phases.h"
#include "battle/system/system.h"
#include "battle/turn/unit_command.h"

namespace kestrin::battle {

/// "btlText" of the caption when the unit cannot act (30; 31 for item-like kinds) and of the caption
/// that names a spirit about to be called (41).
inline constexpr int32_t text_cannot_act = 30;
inline constexpr int32_t text_cannot_use_item = 31;
inline constexpr int32_t text_call_target = 41;
inline constexpr const char* cannot_act_fallback = "Cannot act anymore";
/// Skill kinds that are items.
inline constexpr int32_t item_kind_first = 3;
inline constexpr int32_t item_kind_second = 4;
/// Second flag word: drawn in the friendly (green) panels.
inline constexpr uint32_t skill_flag2_friendly = 0x4;
/// Second flag word: the cursor marks only its cell where the cell is refused.
inline constexpr uint32_t skill_flag2_single_cell = 0x80000000u;
/// First flag word bits that decide whether the cursor is aimed at a target at the start.
inline constexpr uint32_t skill_flag_no_aim = 0x80000000u;
inline constexpr uint32_t skill_flag_pick_units = 0x10000;
inline constexpr uint32_t skill_flag_empty_standable = 0x40;
/// The grid panels of friendly targets and of hostile ones; the refused cells take the next panel.
inline constexpr size_t friendly_target_panel = 0;
inline constexpr size_t hostile_target_panel = 3;
/// The images of `grid_images[0]` around a unit that confirms, or cannot use, its action.
inline constexpr int32_t confirm_area_image = 6;
inline constexpr int32_t refused_area_image = 7;

/// The spirit a call skill brings: its key, race record and unit record (the call menu's choice,
/// held in the selection's `target`).
class call_target_t : public virtual_t {
 public:
  call_target_t(int32_t spirit_key, const raceinf_t* race_record, const unitinf_t* unit_record)
      : key(spirit_key), race(race_record), record(unit_record) {}
  int32_t key;
  const raceinf_t* race;
  const unitinf_t* record;
};

/// The quarter-turn direction from one cell towards another: 0 smaller y, 1 larger x, 2 larger y,
/// 3 smaller x; `fallback` for a value outside them.
int32_t direction_towards(grid_2 from, grid_2 to, int32_t fallback);

/// The action's display name: its first "BtlName" text through that entry's pattern, else empty.
std::string action_display_name(const skill_record_t& action);

/// The choice of the cell at which the selected unit uses the chosen action; a preview when it
/// cannot act any more.
class pc_target_phase_t : public pc_cmd_sub_phase_t<grid_input_phase_t> {
 public:
  /// The pushing menu hands over its own owner (the unit command menu) as `dispatcher`.
  struct args_t : pc_step_args_t {
    bool can_act = true;
  };

  /// The grid cursor's updater while the phase shows: the reason a cell is refused in the caption,
  /// and the area the action covers at the cell.
  class updater_t : public system_t::default_cursor_controller_updater_t {
   public:
    updater_t(system_t& battle, std::weak_ptr<unit_t> user, const skill_record_t* skill, std::string caption,
              std::weak_ptr<grid_reasons_t> refused);
    std::vector<grid_2> operator()(grid_2 cell, bool selectable) const override;

    std::weak_ptr<unit_t> unit;
    const skill_record_t* action;
    std::string base_caption;
    std::weak_ptr<grid_reasons_t> reasons;
    mutable int32_t direction = 0;
  };

  explicit pc_target_phase_t(const args_t& args);
  void on_top(bool top) override;
  bool on_decide(grid_2 cell) override;
  using grid_input_phase_t::on_decide;
  bool on_cancel() override;
  /// The info key: consumed, nothing else.
  bool on_third() override { return true; }
  cycle_result_t next_unit(const std::shared_ptr<unit_t>& unit, bool backwards) override;

  std::weak_ptr<pc_main_phase_t> main;
  bool can_act;
  bool friendly = false;
  /// The refused cells' reasons, kept for the phase's life; the cursor's updater watches them.
  std::shared_ptr<grid_reasons_t> reasons;

 private:
  /// The panel that shows the targets.
  size_t target_panel() const { return friendly ? friendly_target_panel : hostile_target_panel; }
};

/// The arguments of the confirmation: the yes/no install arguments, then the main phase.
struct pc_action_yes_no_args_t : phase_args_t {
  std::string caption;
  std::string title;
  int32_t mode = 1;
  bool centered = false;
  std::string yes_text;
  std::string no_text;
  std::weak_ptr<pc_main_phase_t> main;
};
/// Confirms an action used at the unit's own cell; mode 0 only says "OK" when it cannot be used.
class pc_action_yes_no_phase_t : public yes_no_phase_t {
 public:
  explicit pc_action_yes_no_phase_t(const pc_action_yes_no_args_t& args);
  void on_top(bool top) override;
  bool on_yes() override;
  bool on_no() override;

  std::weak_ptr<pc_main_phase_t> main;
};

}  // namespace kestrin::battle
