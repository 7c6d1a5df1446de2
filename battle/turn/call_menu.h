#pragma once
// The list from which a unit chooses the spirit its call skill brings onto
// the field.

#include <cstdint>
#include <memory>

#include "battle/turn/unit_command.h"

namespace kestrin::battle {

/// The spirits a unit can call, with the highlighted one's sheet and skills; deciding one opens the
/// choice of the cell it is called to.
class pc_call_menu_phase_t : public pc_cmd_sub_phase_t<command_phase_t> {
 public:
  /// `dispatcher` is the unit command menu that opened the skill menu.
  struct args_t : pc_step_args_t {
    bool enabled = true;
    bool all_spirits = false;
    const skill_record_t* action = nullptr;
    int32_t item_ref = 0;
  };
  explicit pc_call_menu_phase_t(const args_t& args);
  void on_top(bool top) override;

  bool enabled;
  bool all_spirits;
  const skill_record_t* action;
  int32_t item_ref;
};

}  // namespace kestrin::battle
