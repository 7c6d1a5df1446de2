#include "battle/turn/target_phases.h"

namespace kestrin::battle {

// For now both steps close at once; their bodies come with the target choice.

pc_target_phase_t::pc_target_phase_t(const args_t& args)
    : pc_cmd_sub_phase_t<grid_input_phase_t>(args), main(args.main), can_act(args.can_act) {
  dispatcher = args.dispatcher;
}

void pc_target_phase_t::on_top(bool top) { pc_cmd_sub_phase_t<grid_input_phase_t>::on_top(top); }

bool pc_target_phase_t::on_decide(grid_2 /*cell*/) { return decide_and_close(*this); }

bool pc_target_phase_t::on_cancel() { return cancel_and_close(*this); }

cycle_result_t pc_target_phase_t::next_unit(const std::shared_ptr<unit_t>& /*unit*/, bool /*backwards*/) {
  return {};
}

pc_action_yes_no_phase_t::pc_action_yes_no_phase_t(const pc_action_yes_no_args_t& args)
    : yes_no_phase_t(args), main(args.main) {
  caption = args.caption;
  title = args.title;
  choice_mode = args.mode;
  centered = args.centered;
}

void pc_action_yes_no_phase_t::on_top(bool top) { yes_no_phase_t::on_top(top); }

bool pc_action_yes_no_phase_t::on_yes() { return yes_no_phase_t::on_yes(); }

bool pc_action_yes_no_phase_t::on_no() { return yes_no_phase_t::on_no(); }

}  // namespace kestrin::battle
