#pragma once
// The wind sonic (a whirl of wind discs at the target that bursts into two
// ground waves with a clap of sound) and the smoke burst (a billowing cloud
// with a sheet of puffs turned to the camera, blossoming outwards).

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

/// A whirl of wind discs that bursts outwards in two ground waves.
class CWindSonic : public CEffect {
 public:
  /// Whirl discs made before the burst, at most.
  static constexpr uint32_t kWhirlDiscs = 24;
  /// The phase after the first wave: the next wave is the last.
  static constexpr uint32_t kLastWavePhase = 2;
  explicit CWindSonic(const D3DXVECTOR3& centre);
  ~CWindSonic() override { resources_.Release(); }
  bool Update(double dt) override;

  CEffectResources resources_;
  /// The whirl phase, seconds.
  double duration_ = 0.3;
  D3DXVECTOR3 centre_;
  float size_ = 9.0f;
  uint32_t discsMade_ = 0;
  /// 0 during the whirl, 1 after the burst, 2 after the first wave.
  uint32_t phase_ = 0;
  bool soundsOn_ = true;
};

/// The smoke burst: a smoke ball and a sheet of 600 puffs facing the camera.
void SpawnEffect104(const D3DXVECTOR3& target);

}  // namespace efEffect
