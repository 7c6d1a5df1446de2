#pragma once
// The piercing hit of a thrust or lance: cones opening along the attack,
// narrower cones travelling with it and up to four tube rings with a flat
// ring at the hit point; also the spark burst fired beside it.

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

class CHitThrust2 : public CEffect {
 public:
  static constexpr double kLife = 0.35;
  static constexpr double kOpenAt = 0.005;
  static constexpr uint32_t kRings = 4;
  CHitThrust2(float scale, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, bool blue);
  ~CHitThrust2() override { resources_.Release(); }
  bool Update(double dt) override;

  CEffectResources resources_;
  D3DXVECTOR3 origin_;
  D3DXVECTOR3 direction_;
  float scale_;
  uint32_t ringsEmitted_ = 0;
  bool blue_;
};

/// The orange thrust hit of number 309, aimed by an angle about the vertical.
void SpawnEffect309(const D3DXVECTOR3& position, float size, float angle);
/// Twenty-four white sparks flying off a point after a short random delay.
void SpawnThrustSparks(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
