#pragma once
// The arguments with which the command dispatcher opens the call menu of a skill, as the tests that open it
// by hand fill them.

#include <cstdint>
#include <memory>

#include "battle/system/tables.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/unit_command.h"

namespace sample_stage {

inline kestrin::battle::pc_call_menu_phase_t::args_t CallMenuArgs(
    const std::shared_ptr<kestrin::battle::pc_command_menu_phase_t>& dispatcher,
    const std::shared_ptr<kestrin::battle::pc_main_phase_t>& main, int32_t call_skill,
    bool all_spirits = false) {
  kestrin::battle::pc_call_menu_phase_t::args_t args;
  args.manager = dispatcher->manager;
  args.argument = dispatcher->argument;
  args.main = main;
  args.dispatcher = dispatcher;
  args.enabled = true;
  args.all_spirits = all_spirits;
  args.action = kestrin::battle::find_skill_record(call_skill);
  return args;
}

}  // namespace sample_stage
