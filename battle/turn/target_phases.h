#pragma once
// The last step of a chosen action: the choice of the cell it is used at,
// and the question that confirms an action used where the unit stands.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "battle/phase/message_phases.h"
#include "battle/turn/unit_command.h"

namespace kestrin::battle {

/// The choice of the cell at which the selected unit uses the chosen action; a preview when it
/// cannot act any more.
class pc_target_phase_t : public pc_cmd_sub_phase_t<grid_input_phase_t> {
 public:
  /// The pushing menu hands over its own owner (the unit command menu) as `dispatcher`.
  struct args_t : pc_step_args_t {
    bool can_act = true;
  };
  explicit pc_target_phase_t(const args_t& args);
  void on_top(bool top) override;
  bool on_decide(grid_2 cell) override;
  using grid_input_phase_t::on_decide;
  bool on_cancel() override;
  cycle_result_t next_unit(const std::shared_ptr<unit_t>& unit, bool backwards) override;

  std::weak_ptr<pc_main_phase_t> main;
  bool can_act;
  bool friendly = false;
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
