#pragma once
// Three small phases around a unit's move and its action: the spot phase,
// which works off the spots the moving unit touched kind by kind and hands
// the turn on to a finalize phase; the hot-spot change, which gives a spot
// its new owner and judges the battle; and the wait-action phase, which
// keeps the camera on an acting unit until its body has done its actions.

#include <cstdint>
#include <memory>
#include <optional>

#include "battle/phase/input_phase.h"
#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// Values of these phases.
namespace spot_phase_values {
inline constexpr double change_wait = 0.3;     ///< before a hot spot changes hands
inline constexpr float follow_time = 2.0f;     ///< the camera's follow and its release
inline constexpr int32_t finish_finalize = 1;  ///< finish flag bit: a finalize phase follows
}  // namespace spot_phase_values

/// Works off the battle's spot triggers: hot spots, escape spots, traps (dropped), stage spots,
/// waiting between kinds as their handlers ask; then clears the tree and pushes a finalize phase.
class spot_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool top) override;

  /// The unit of the last trigger handled.
  std::weak_ptr<unit_t> last_unit;
  /// Seconds to wait before the next kind is handled.
  double countdown = 0.0;
};

/// The hot-spot change's start and frame, which its class on the battle floor hands over here.
bool start_change_hotspot(change_hotspot_phase_t& phase);
std::optional<bool> update_change_hotspot(change_hotspot_phase_t& phase, double seconds, bool consumed,
                                          bool top);

/// The construction record of the wait-action phase.
struct wait_action_args_t : phase_args_t {
  std::weak_ptr<unit_t> unit;
  bool follow = false;
  int32_t finish_flags = 0;
};

/// Holds the camera on an acting unit while its body's action queue plays, then clears the turn's
/// tree (and pushes a finalize phase when its finish flags ask).
class wait_action_phase_t : public phase_t {
 public:
  explicit wait_action_phase_t(const wait_action_args_t& args);
  ~wait_action_phase_t() override;
  void on_top(bool top) override;
  /// False until the phase finishes; true in the update in which it does.
  bool update(double seconds, bool consumed, bool top) override;

  /// On the camera control's second count (its input) and on its first (its zoom).
  vote_t control_vote;
  vote_t zoom_vote;
  std::weak_ptr<unit_t> unit;
  bool follow;
  int32_t finish_flags;
};

}  // namespace kestrin::battle
