#pragma once
// The per-turn status phases the upkeep and end-of-turn roots push: hot-spot
// income, the cure rules, the spirit upkeep with the fall of the units whose
// payer ran dry, and the conditions that wear off at a turn's start and end.
// Each shows its results only as battle events and ends once they played.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/phase/turn_cycle.h"
#include "battle/system/area_pattern.h"
#include "battle/system/phase_tree.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

class voice_queue_t;

// ---- what the status phases read of the ability data ----

/// Abilities with a meaning here.
namespace status_abilities {
inline constexpr int32_t sleep = 4;    ///< heals with kind-40 entries; "awoke" when it wears off
inline constexpr int32_t silence = 7;  ///< no voice; "find one's voice" when it wears off
inline constexpr int32_t life_income_boost = 972;
inline constexpr int32_t spirit_income_boost = 973;
inline constexpr int32_t sleep_heal = 974;
inline constexpr int32_t aura_heal = 979;
inline constexpr int32_t water_heal = 980;
/// The abilities that may wear off by chance, in the order they are tried.
inline constexpr int32_t chance_expiring[] = {2, 3, 4, 7};
}  // namespace status_abilities

/// Entry kinds the cure rules read.
namespace cure_kinds {
inline constexpr int32_t sleep_heal = 40;   ///< life and spirit rates while asleep
inline constexpr int32_t random_heal = 50;  ///< a random amount of life or spirit
inline constexpr int32_t aura = 51;         ///< heals the units inside its area
inline constexpr int32_t water_heal = 52;   ///< heals while standing in water
}  // namespace cure_kinds

/// Words of an ability record read here (byte offset / 4).
namespace status_words {
inline constexpr size_t target = 4;          ///< byte 16: 0 life, 1 spirit (kinds 50, 51, 52)
inline constexpr size_t random_min = 5;      ///< byte 20 (kind 50)
inline constexpr size_t random_max = 6;      ///< byte 24 (kind 50)
inline constexpr size_t aura_area = 5;       ///< byte 20: the area pattern id (kind 51)
inline constexpr size_t rate = 7;            ///< byte 28: a float share of the maximum
inline constexpr size_t addend = 8;          ///< byte 32: a float added to it
inline constexpr size_t spirit_rate = 8;     ///< byte 32: the sleep's spirit rate (kind 40)
inline constexpr size_t expire_chance = 5;   ///< byte 20: percent chance to wear off
inline constexpr size_t expire_minimum = 6;  ///< byte 24: turns it holds at least
}  // namespace status_words

/// What a heal entry targets.
inline constexpr int32_t cure_target_life = 0;
inline constexpr int32_t cure_target_spirit = 1;

/// The wait after a row of popups.
inline constexpr double status_popup_wait = 0.4;
/// The wait after a re-forming unit's effect.
inline constexpr double reform_effect_wait = 0.3;
/// The value of the re-forming effect, and how long the camera takes to turn to a unit.
inline constexpr float reform_effect_value = 3.0f;
inline constexpr float status_camera_seconds = 10.0f;
/// The voice of a payer that ran dry.
inline constexpr int32_t payer_dry_voice = 24;

/// "btlText" ids of the status messages.
namespace status_texts {
inline constexpr int32_t awoke = 90;
inline constexpr int32_t voice_found = 92;
inline constexpr int32_t follows_away = 94;
inline constexpr int32_t payer_dry = 95;
inline constexpr int32_t reform = 96;
}  // namespace status_texts

/// Adds a gain to a pool: a pool below 0 counts as 0, the sum stops at the maximum, and a result in
/// [0, 1) is stored as 0.
void raise(float& pool, float max, float amount);

/// The living units of the side whose group mask is the argument, in table order.
std::vector<std::shared_ptr<unit_t>> side_units(const system_t& battle, int32_t side_mask);

/// The update most status phases share: once top with no events left, the phase ends.
bool status_update(phase_t& phase, bool consumed, bool top);

// ---- hot spots and healing ----

/// Hot-spot income: life on the side's hot spots, spirit everywhere.
class hotspot_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
};

/// Healing, one cure rule per update while no events wait.
class cure_phase_t : public phase_t {
 public:
  /// One announcement of a rule: the caption id, whose ability it is and who was healed.
  struct special_unit_t {
    int32_t id = 0;
    std::shared_ptr<unit_t> holder;
    std::shared_ptr<unit_t> target;
  };
  /// A rule: adds to life and spirit what the unit regains, may announce.
  using rule_t =
      std::function<void(std::vector<special_unit_t>&, const std::shared_ptr<unit_t>&, float&, float&)>;
  /// The rule after the last.
  static constexpr int32_t last_step = 4;
  /// The step that means nothing is left to do.
  static constexpr int32_t done_step = 5;

  using phase_t::phase_t;
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
  /// Runs the rule of `step` and moves on.
  void run_step();
  /// Applies a rule to every living unit of the side and queues its captions and popups.
  void apply(const rule_t& rule);

  /// The next rule to run (0 to 3; 4 and above: all done).
  int32_t step = 0;
};

// ---- spirit upkeep and falls ----

/// Sends a unit away (kinds 1 and 2) or back to form 0 (kind 0) with its message; `voices`, when it
/// holds a set, is played by the first announcement and emptied.
void announce_return(system_t& battle, const std::shared_ptr<unit_t>& unit, int32_t kind,
                     std::shared_ptr<voice_queue_t>& voices);

/// The kinds of `announce_return`.
inline constexpr int32_t return_reform = 0;
inline constexpr int32_t return_payer_dry = 1;
inline constexpr int32_t return_follows = 2;

/// Spirit upkeep of the side's form-1 units (from their own spirit) and group-flag units (from
/// their linked unit's), one batch per update.
class cost_phase_t : public phase_t {
 public:
  /// Units charged together: each from its own spirit, or each from its linked unit's.
  struct batch_t {
    bool self_paid = false;
    std::vector<std::weak_ptr<unit_t>> units;
  };

  using phase_t::phase_t;
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;

  std::deque<batch_t> batches;
  /// The ids of the units sent away.
  std::set<int32_t> returned;
};

/// The argument of the fall phase: the ids of the units sent away.
struct fallfar_args_t : phase_args_t {
  std::set<int32_t> returned;
};

/// Sends away the side's group-flag player units linked to a unit sent away, pass after pass.
class fallfar_phase_t : public phase_t {
 public:
  explicit fallfar_phase_t(fallfar_args_t&& args) : phase_t(args), returned(std::move(args.returned)) {}
  bool update(double seconds, bool consumed, bool top) override;

  std::set<int32_t> returned;
};

// ---- conditions wearing off ----

/// Conditions wear off by turn and by chance when installed; the update announces the recoveries.
class turn_phase_t : public phase_t {
 public:
  turn_phase_t(const unit_list_args_t& args, bool end_kind)
      : phase_t(args), is_end(end_kind), units(args.units) {}
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
  /// Lets the unit's conditions wear off; whether any did.
  virtual bool expire(const std::shared_ptr<unit_t>& unit);

  bool is_end;
  /// The units that lost each ability here, in unit order.
  std::map<int32_t, std::vector<std::weak_ptr<unit_t>>> removed;
  /// Lines waiting to be sent as one message.
  std::vector<std::string> messages;
  bool announce = true;
  /// The list it was made with (empty: the side's units).
  std::vector<std::shared_ptr<unit_t>> units;
};

/// The turn phase of a side's upkeep.
class upkeep_turn_phase_t : public turn_phase_t {
 public:
  explicit upkeep_turn_phase_t(const unit_list_args_t& args) : turn_phase_t(args, false) {}
};

/// The turn phase of a side's end of turn.
class end_turn_phase_t : public turn_phase_t {
 public:
  explicit end_turn_phase_t(const unit_list_args_t& args) : turn_phase_t(args, true) {}
};

}  // namespace kestrin::battle
