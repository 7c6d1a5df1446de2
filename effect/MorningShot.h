#pragma once
// A frying pan that drops out of the sky onto the target and lands with a
// double impact, a burst of rings and a clatter of sounds.

#include "effect/Effect.h"

namespace efEffect {

/// The falling pan: lands at 0.5 s, bounces into a second impact at 0.62 s and ends.
class CMorningShot : public CEffect {
 public:
  /// Seconds of the fall, and from the landing to the second impact.
  static constexpr double kFallTime = 0.5;
  static constexpr double kBounce = 0.12;
  /// Height the pan falls from.
  static constexpr float kDropHeight = 40;

  CMorningShot(float size, const D3DXVECTOR3& target);
  bool Update(double dt) override;

  double fallTime_ = kFallTime;
  D3DXVECTOR3 target_;
  float size_;
};

/// Sparks, two rings and twelve streaks of the pan's impact.
void SpawnPanImpact(const D3DXVECTOR3& P, float c);

}  // namespace efEffect
