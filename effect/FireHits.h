#pragma once
// The fire emitter (rising smoke, hopping fire balls, ground waves), the
// smoke puff and spark fountain other compositions share, and the small
// compositions of numbers 10, 11, 12, 29, 100 and 101.

#include <cstdint>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

/// A half-second fire at one point.
class CFire : public CEffect {
 public:
  /// Ground waves sent at most.
  static constexpr int32_t kWaves = 2;
  CFire(const D3DXVECTOR3& position, float smokeSize, float waveSize, float flameSize, float flameReach,
        int32_t flameCount, D3DCOLOR smokeColor, D3DCOLOR flameColor, bool lowLayer, double flameInterval,
        double flameLife);
  ~CFire() override { resources_.Release(); }
  bool Update(double dt) override;

  CEffectResources resources_;
  D3DXVECTOR3 position_;
  float smokeSize_;
  float waveSize_;
  int32_t waves_ = 0;
  double flameInterval_;
  double flameLife_;
  float flameSize_;
  float flameReach_;
  int32_t flames_ = 0;
  int32_t flameCount_;
  D3DCOLOR smokeColor_;
  D3DCOLOR flameColor_;
  bool lowLayer_;
};

/// A rising, spreading smoke puff; `drift` may be null.
CBillboard* SpawnFireSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, const D3DXVECTOR3* drift,
                           bool depthTest, float spread, int32_t blend, double life, double startAge);
/// Thirty sparks rising from a disc, one every 0.01 s after the delay.
void SpawnRingBurst(const D3DXVECTOR3& position, D3DCOLOR color, float radius, double delay);

void SpawnEffect10(const D3DXVECTOR3& P, float s);
void SpawnEffect11(const D3DXVECTOR3& P, float s);
void SpawnEffect12(const D3DXVECTOR3& P, float s);
void SpawnEffect29(const D3DXVECTOR3& P, float s);
void SpawnEffect100(const D3DXVECTOR3& P, float s, bool sound);
void SpawnEffect101(const D3DXVECTOR3& P, float s, bool sound);

}  // namespace efEffect
