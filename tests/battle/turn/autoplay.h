#pragma once
// Both sides played by the computer: the player's living units join the
// computer's unit filter, and the player's upkeep hands over to a computer
// main phase for the player's side that ends in the player's end of turn.
// Headless runs and tests play a whole battle so, from one seed.

#include <string>

#include "battle/system/battle_seeds.h"
#include "battle/system/phase_tree.h"
#include "battle/turn/npc_main_phase.h"

namespace kestrin::battle {

class unit_t;

/// The computer's main phase on the player's side: it ends in the player's end of turn.
class autoplay_main_phase_t : public npc_main_phase_t {
 public:
  using npc_main_phase_t::npc_main_phase_t;
  /// Installs the player's end of turn.
  void next() override;
};

/// The autoplay's unit filter: a living unit of the player's side, or one the computer controls.
bool autoplay_controls_unit(const unit_t& unit);

/// A decision as one trace line: turn, side, unit, race, skill, target, path, generator words.
std::string trace_line(const npc_decision_t& decision);

/// Seeds the global generator and the `rand` state from the source, in that order (the battle's
/// private generators and the action rolls seed themselves from the installed source).
void seed_generators(battle_seed_source_t& source);

/// Installs the autoplay's unit filter and its player main phase; with `player_passes` the player's
/// side does nothing in its turns (its upkeep hands straight to its end of turn), so the computer
/// alone plays, and the player's units meet traps, poison and the computer's blows as they stand.
void start_autoplay(bool player_passes = false);
/// Restores the computer's own filter and the player's own main phase.
void stop_autoplay();

}  // namespace kestrin::battle
