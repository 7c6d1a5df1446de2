#pragma once
// The reppa burst (rings, fire sparks, streaks and a sphere of glowing balls
// at a hit point, as a delayed one-shot effect) and the hard-hitting skill
// strikes built round it: the wind strikes that send spinning vortices from
// the user to the target, the large burst, and the lead-in flashes of the
// god power and the explosion strikes.

#include <cstdint>

#include "effect/Billboard.h"
#include "effect/Effect.h"

namespace efEffect {

/// The reppa burst, made once its delay has passed.
class CReppa : public CEffect {
 public:
  CReppa(float size, double delay, const D3DXVECTOR3& position);
  /// Builds the burst and ends.
  bool Update(double dt) override;

  D3DXVECTOR3 position_;
  float size_;
};

/// 32 glowing balls "ball_02" spreading inside a sphere of 0.72 × size round a centre.
void SpawnBallSphere(const D3DXVECTOR3& centre, float size, D3DCOLOR color);
/// A wind vortex "wind_00" spinning from one point to another over its life, after a delay.
CPrimitive* SpawnWindVortex(double delay, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size,
                            double life);

/// A vortex flies to the target, where a flash, orbs, streaks and rings wait for it.
void SpawnEffect202(const D3DXVECTOR3& source, const D3DXVECTOR3& target, double flightTime);
/// Three vortices fly to the target; the first arrives with a reppa burst.
void SpawnEffect203(const D3DXVECTOR3& source, const D3DXVECTOR3& target, double flightTime);
/// A large burst: rings, rays, fire sparks, a ball sphere and three flash streaks.
void SpawnEffect306(const D3DXVECTOR3& target);
/// A glow swelling for 0.8 s while the god power charges and strikes upwards.
void SpawnEffect206(const D3DXVECTOR3& target);
/// Three rings flashing on the ground as an explosion goes off.
void SpawnEffect250(const D3DXVECTOR3& target);

}  // namespace efEffect
