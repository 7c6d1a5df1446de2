/*
 * Hands the player's side to the computer through two installed hooks: the filter that picks the
 * computer's units and the maker of the player's main phase. start_autoplay replaces both and
 * stop_autoplay puts nullptr back in both, so a mode holds until one of them is called again.
 * seed_generators and trace_line serve to repeat and compare such runs.
 */
#include "tests/battle/turn/autoplay.h"

#include <cmath>
#include <sstream>

#include "battle/phase/turn_cycle.h"
#include "battle/system/services.h"
#include "battle/system/unit.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/turn_roots.h"
#include "foundation/Random.h"

namespace kestrin::battle {

void autoplay_main_phase_t::next() {
  if (manager) manager->set_root<pc_end_phase_t>(phase_args_t{manager, argument});
}

bool autoplay_controls_unit(const unit_t& unit) {
  if (npc_controls_unit(unit)) return true;
  // Life is fractional and anything under 1 counts as fallen: 0.9 truncates to 0 and fails, 1.0
  // passes.
  return std::trunc(unit.life) >= 1.0f &&
         group_mask_matches(unit.group, unit.group_flag, static_cast<uint32_t>(side_player), -1);
}

std::string trace_line(const npc_decision_t& d) {
  std::ostringstream out;
  out << "turn " << d.turn << " side " << d.side_mask << " unit " << d.unit << " race " << d.race << " skill "
      << d.skill << " target " << d.target.x << ',' << d.target.y << " path";
  for (const grid_2& c : d.path) out << ' ' << c.x << ',' << c.y;
  out << " words " << std::hex << d.words.x << ' ' << d.words.y << ' ' << d.words.z << ' ' << d.words.w
      << " rand " << d.rand_state;
  return out.str();
}

void seed_generators(battle_seed_source_t& source) {
  source.seed(GlobalRandom());
  crt_rand().state = source.mix_word();
}

void start_autoplay(bool player_passes) {
  if (player_passes) {
    // An earlier start may have left the autoplay filter installed, and it would go on claiming
    // the player's units.
    set_npc_unit_policy(nullptr);
    set_player_main_maker([](phase_manager_t& manager, int32_t side) {
      return manager.set_root<pc_end_phase_t>(phase_args_t{&manager, side});
    });
    return;
  }
  set_npc_unit_policy(autoplay_controls_unit);
  // The player's side by its group mask, whatever the upkeep's argument.
  set_player_main_maker([](phase_manager_t& manager, int32_t) {
    return manager.set_root<autoplay_main_phase_t>(phase_args_t{&manager, side_player});
  });
}

void stop_autoplay() {
  set_npc_unit_policy(nullptr);
  set_player_main_maker(nullptr);
}

}  // namespace kestrin::battle
