#pragma once
// Effect sounds: the one call effects play sounds with, a delayed sound as a
// logic-only effect, and the guard that keeps one name from starting twice
// within 0.05 s.

#include <cstdint>
#include <string>

#include "effect/Effect.h"

/// Seconds during which the same sound name may not start again.
inline constexpr double kSoundGuardSeconds = 0.05;

/// A sound waiting out its delay in the effect table.
class CSoundEffect : public CEffect {
 public:
  CSoundEffect(const std::string& name, int32_t volume, double delay);
  bool Update(double dt) override;

  /// Plays a sound now (delay ≤ 0) or after a delay; see the guard.
  static int Play(const std::string& name, int32_t volume, double delay);
  /// Whether the guard holds the name.
  static bool Guarded(const std::string& name);

  std::string name_;
  int32_t volume_ = 100;
};
