/*
 * Fills the shared move_action_hooks with three captureless look-ups, so the unit command can
 * query skills and start effects without calling the action code directly.
 */
#include "battle/turn/move_action_link.h"

#include <memory>

#include "battle/action/action_helpers.h"
#include "battle/action/action_playback.h"
#include "battle/action/puppet.h"
#include "battle/system/bytes.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/turn/unit_command.h"

namespace kestrin::battle {

void install_move_action_hooks() {
  move_action_hooks_t& hooks = move_action_hooks();
  hooks.moves_first = [](const skill_record_t& skill) {
    for (const ability_record_t* ability : skill_ability_list(&skill))
      if (ability && ability->kind() == move_item_kind) return true;
    return false;
  };
  hooks.voice_kind = [](const skill_record_t& skill) {
    const size_t at = skill_field::first_voice_at;
    // The field takes four bytes; a record too short to hold all of them yields 0 instead of a
    // read past its end.
    return at + 4 <= skill.bytes.size() ? le_i32(skill.bytes.data() + at) : 0;
  };
  hooks.start_effect = [](const std::shared_ptr<unit_t>& unit, const skill_record_t& skill) -> double {
    // A missing unit, or a puppet of another type, shows nothing and returns 0.0.
    const auto body = unit ? std::dynamic_pointer_cast<field_puppet_t>(unit->puppet()) : nullptr;
    if (!body) return 0.0;
    timeline_writer_t writer(*body);
    return show_unit_effect(writer, unit, skill);
  };
}

}  // namespace kestrin::battle
