#pragma once
// Healing over a whole area: blinking crosses rise out of a disc on the
// ground, a star flashes over the centre, and pairs of smaller stars
// twinkle round it before the effect ends.

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

class CAreaHealing : public CEffect {
 public:
  /// Seconds the crosses rise for; the flash comes at this age.
  static constexpr double kRise = 7.0 / 15.0;
  CAreaHealing(const D3DXVECTOR3& centre, float radius, float height, float scale, float flashSize);
  ~CAreaHealing() override { resources_.Release(); }
  void SetPosition(const D3DXVECTOR3& position) override { centre_ = position; }
  /// Replaces the crosses' peak alpha, clamped to 0..255.
  void SetParam(int alpha) override;
  bool Update(double dt) override;

  CEffectResources resources_;
  D3DXVECTOR3 centre_;
  float radius_;
  float height_;
  float scale_;
  D3DCOLOR color_ = 0x006464C8;
  int32_t alpha_ = 200;
  bool sound_ = true;
  double starClock_ = 0;
  int32_t starRounds_ = 6;
  int32_t roundsDone_ = 0;
  float flashSize_;
};

}  // namespace efEffect
