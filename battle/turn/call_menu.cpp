#include "battle/turn/call_menu.h"

namespace kestrin::battle {

pc_call_menu_phase_t::pc_call_menu_phase_t(const args_t& args)
    : pc_cmd_sub_phase_t<command_phase_t>(args),
      enabled(args.enabled),
      all_spirits(args.all_spirits),
      action(args.action),
      item_ref(args.item_ref) {
  dispatcher = args.dispatcher;
}

// For now the list closes at once; the spirits come with the call menu itself.
void pc_call_menu_phase_t::on_top(bool top) {
  pc_cmd_sub_phase_t<command_phase_t>::on_top(top);
  if (top) close_requested = true;
}

}  // namespace kestrin::battle
