#pragma once
// The status cure (crosses and glows spiralling up with after-images) and
// the hit bursts many compositions share: hot sparks, needles and orbs,
// impact rings, the streak hit and the layered flash hit.

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

/// Crosses and glows rising and spinning round a unit.
class CCureBadStatus : public CEffect {
 public:
  /// Its age at the end: 7/17 s.
  static constexpr double kLife = 0.411765;
  CCureBadStatus(float size, const D3DXVECTOR3& position, float spread);
  ~CCureBadStatus() override { resources_.Release(); }
  bool Update(double dt) override;
  CEffectResources resources_;
  D3DXVECTOR3 position_;
  float size_;
  float spread_;
  D3DCOLOR color_ = 0x78FFFFFF;
};

void SpawnEffect117(const D3DXVECTOR3& P, float s);
void SpawnEffect118(const D3DXVECTOR3& P, float s);
/// Sixteen hot sparks flying out of a hit point.
void SpawnHitSparks(const D3DXVECTOR3& P, float s);
/// Twelve needles flying out of a point.
void SpawnNeedleBurst(const D3DXVECTOR3& P, D3DCOLOR color, float s, float w, double life, double delay);
/// `count` orbs flying out of a point.
void SpawnOrbBurst(int32_t count, const D3DXVECTOR3& P, D3DCOLOR color, float s, float w, double life,
                   double delay);
/// Two shine flashes and `count` pairs of growing rings.
void SpawnImpactRings(const D3DXVECTOR3& P, D3DCOLOR color, float s, int32_t count, float k);
/// Needles, shines and streaks of a plain hit.
void SpawnStreakHit(const D3DXVECTOR3& P, float s);
/// A layered flash: a streak turning upright, glows, a star and two thin streaks.
void SpawnFlashHit(const D3DXVECTOR3& P, D3DCOLOR colorA, float s, float angle, D3DCOLOR colorB, float k,
                   double delay);

}  // namespace efEffect
