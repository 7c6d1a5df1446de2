#pragma once
// One queued action (a use of a skill, an item or an attack by one unit) and
// the construction record of the phase that plays it. The phase itself lives
// on the action floor above; phases below push it through the maker that
// floor installs.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "battle/system/phase_tree.h"
#include "battle/system/stage.h"
#include "battle/system/tables.h"
#include "battle/system/grid.h"

namespace kestrin::battle {

class unit_t;
class voice_set_t;

/// One queued action; copied whole when phases hand the queue on.
struct action_request_t {
  std::shared_ptr<unit_t> actor;
  /// The "btlSkill" record used (never owned).
  const skill_record_t* skill = nullptr;
  /// The unit that pays the action's cost, and the cost in spirit points.
  std::weak_ptr<unit_t> cost_unit;
  float cost = 0.0f;
  /// The call ability's unit, its companion and a called appearance; empty for other actions.
  std::shared_ptr<unit_t> called_unit;
  std::weak_ptr<unit_t> called_companion;
  std::shared_ptr<stage_t::minion_t> called_appearance;
  /// Asks for an appearance when `called_appearance` is empty (the call ability draws one).
  const stage_t::minion_t* called_appearance_raw = nullptr;
  /// The cell the user aimed at.
  field::grid_2 target_cell{};
  /// The affected cells the caller chose (may be empty).
  std::vector<field::grid_2> cells;
  std::optional<field::grid_2> optional_cell;
  /// Shown as the action's area while the action plays.
  std::optional<std::vector<field::grid_2>> area;
};

/// The construction record of an action phase: the front request is the one it plays, the rest
/// travel on to its finalize phase.
struct action_phase_args_t : phase_args_t {
  std::deque<action_request_t> requests;
};

/// The arguments of the phase that ends an action.
struct finalize_args_t : phase_args_t {
  std::shared_ptr<unit_t> unit;
  std::shared_ptr<voice_set_t> voices;
  bool skip_low_life = false;
  /// The requests of the same action call still to be played.
  std::deque<action_request_t> requests;
};

/// Makes an action phase, pushes it under the parent and runs its builder; empty when nothing was
/// built.
using action_phase_maker_t = std::function<std::shared_ptr<phase_t>(phase_t& parent, const action_phase_args_t&)>;
/// Installs the maker (empty restores the default, which pushes nothing).
void set_action_phase_maker(action_phase_maker_t maker);
/// Whether a maker is installed (the seam census asks).
bool has_action_phase_maker();
/// Pushes an action phase for the requests under the parent through the installed maker.
std::shared_ptr<phase_t> push_action_phase(phase_t& parent, const action_phase_args_t& args);

}  // namespace kestrin::battle
