#pragma once
// The charged beam strike (six cones gather along a direction, then a blue
// thrust hit fires with a stream of rainbow orbs and recoiling cones), three
// catalogue compositions built from the skill and thrust pieces (a skill hit
// in smoke, a stone burst with an orange thrust hit, a flurry of knife
// slashes) and the polar channel the wind ring turns its pieces with.

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectHelpers.h"

/// A channel on two floats moving along a circle: the base holds the start
/// and end angle, p1 the start and end radius; the value is
/// (radius sin angle, −radius cos angle).
bool PolarVec2(float* v, const float* b, double age, double life, EffectCurve c, const float* p1,
               const float* p2);

namespace efEffect {

/// A charged strike along a direction: cones gather for 0.9 s, then it fires.
class CGodPower : public CEffect {
 public:
  /// When the strike fires.
  static constexpr double kFireTime = 0.9;
  /// Orbs streaming out after the strike.
  static constexpr uint32_t kOrbs = 24;
  /// Seconds between two orbs.
  static constexpr double kOrbPeriod = 0.02;
  /// Cones recoiling after the strike.
  static constexpr int32_t kRecoilCones = 3;
  /// Seconds between two recoil cones.
  static constexpr double kConePeriod = 0.1;
  /// Cones gathering before the strike.
  static constexpr int32_t kChargingCones = 6;
  /// Seconds between the starts of two gathering cones.
  static constexpr double kChargeDelay = 0.15;

  CGodPower(float size, const D3DXVECTOR3& position, const D3DXVECTOR3& direction);
  bool Update(double dt) override;

  double fireTime_ = kFireTime;
  D3DXVECTOR3 position_;
  D3DXVECTOR3 direction_;
  float size_;
  uint32_t orbs_ = 0;
  int32_t cones_ = 0;
};

/// Number 200: an upward skill hit in two smoke rings.
void SpawnEffect200(const D3DXVECTOR3& position, float size);
/// Number 201: stones bursting out along a heading, rings and an orange thrust hit.
void SpawnEffect201(const D3DXVECTOR3& position, float size, float angle);
/// Number 205: sixteen knife slashes round the target, 0.03 s apart.
void SpawnEffect205(const D3DXVECTOR3& position, float size);

}  // namespace efEffect
