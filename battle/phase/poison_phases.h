#pragma once
// Three status phases of a side's upkeep: poison, which hurts the side's
// poisoned units, books those it fells and may end the battle; the
// condition phase, which only forgets the remembered command flags; and the
// smelling phase, which brings back player units that have been down long
// enough.

#include <cstdint>
#include <string>

#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// Abilities and texts the poison and smelling phases read.
namespace poison_ids {
inline constexpr int32_t poison = 2;         ///< the plain poison
inline constexpr int32_t strong_poison = 3;  ///< taken before the plain one
inline constexpr int32_t booster = 16;       ///< amount = rate x base + base
inline constexpr int32_t addition = 11;      ///< amount += rate x base
inline constexpr int32_t silence = 7;        ///< a unit with it gives no voice
inline constexpr int32_t damage_text = 88;
inline constexpr int32_t return_text = 103;
inline constexpr int32_t felled_voice = 13;
inline constexpr int32_t return_voice = 43;
/// "btlConfig" entry of the turns a fainted player unit stays down (1 when absent).
inline constexpr int32_t return_turns_config = 25;
}  // namespace poison_ids

/// Words of a poison record read here (byte offset / 4).
namespace poison_words {
inline constexpr size_t rate = 8;    ///< byte 32: a share of the maximum life (and the boosters' rate)
inline constexpr size_t addend = 9;  ///< byte 36
}  // namespace poison_words

/// The life of a unit that must survive: just above 1.
inline constexpr float survivor_life = 1.0000001f;
/// The wait after the poison's popups.
inline constexpr double poison_popup_wait = 0.4;
/// Computer units placed with flag bit 17 take a fifth of the poison.
inline constexpr float poison_bit17_divisor = 5.0f;
/// The message modes: the poison's list, a returning unit's text.
inline constexpr int32_t poison_message_mode = 1;
inline constexpr int32_t return_message_mode = 2;
/// The camera's time to turn to a returning unit.
inline constexpr float return_camera_seconds = 10.0f;
/// The group test's extra value of the smelling phase.
inline constexpr int32_t return_viewer = 255;

/// Text 88 with the name and the damage (its English fallback when the table's text is absent or
/// not a pattern for them).
std::string poison_damage_text(const std::string& name, int32_t damage);

/// Poison: step 0 hurts the side's poisoned units, step 1 judges the battle when one fell.
class poison_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
  /// Runs steps while no events wait; true while there is more to play, false when done.
  bool run();

  /// The next step (0 damage, 1 judgement, 2 and above: done).
  int32_t step = 0;

 private:
  void hurt();
};

/// Forgets the remembered command flags at the upkeep and ends.
class condition_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
  /// As the poison's `run`, with nothing to do at its one step.
  bool run();

  int32_t step = 0;
};

/// Brings back the side's player units that have been down long enough.
class smelling_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool top) override;
};

}  // namespace kestrin::battle
