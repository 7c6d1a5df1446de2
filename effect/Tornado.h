#pragma once
// The three large area effects (a layered fiery blast, a column of wind
// swirls, a fire storm) and the piece spawners they and the elemental
// compositions share.

#include <cstdint>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectAssets.h"
#include "effect/EffectModel.h"

namespace efEffect {

/// A fiery blast on the ground with swirls for 0.75 s.
class CExplosion : public CEffect {
 public:
  CExplosion(float size, const D3DXVECTOR3& position, int32_t withSound);
  bool Update(double dt) override;

  D3DXVECTOR3 position_;
  float size_;
  int32_t withSound_;
};

/// A column of orbiting wind swirls stacked from the ground up.
class CTornado : public CEffect {
 public:
  static constexpr double kSpeed = 1.5;
  CTornado(float radius, float height, const D3DXVECTOR3& base);
  ~CTornado() override { resources_.Release(); }
  bool Update(double dt) override;

  CEffectResources resources_;
  double speed_ = kSpeed;
  D3DXVECTOR3 base_;
  D3DXVECTOR3 centre_;
  float radius_;
  float height_;
  int32_t emitted_ = 0;
  int32_t total_;
  int32_t withSound_ = 1;
};

/// A column of fiery swirls with rising smoke and six fire bursts round its foot.
class CFireStorm : public CEffect {
 public:
  static constexpr uint32_t kBursts = 6;
  CFireStorm(float size, const D3DXVECTOR3& position);
  bool Update(double dt) override;

  D3DXVECTOR3 position_;
  float size_;
  float radius_;
  float height_;
  uint32_t emitted_ = 0;
  uint32_t total_;
  uint32_t bursts_ = 0;
};

/// A dome cap swelling from nothing; null when it cannot be made.
CEffectModel* SpawnShockDome(const D3DXVECTOR3& position, D3DCOLOR color, float size, int32_t layer, double life);
/// A flat swirl orbiting a centre while it turns and changes size.
bool SpawnOrbitSwirl(const D3DXVECTOR3& centre, D3DCOLOR color, float startSize, float endSize, float orbitRadius,
                     float startYaw, int32_t blend, double life);
/// A turning wind quad facing the camera.
CBillboard* SpawnWindBillboard(const D3DXVECTOR3& position, float startSize, float endSize, double life);
/// The same wind lying flat on the ground.
CBillboard* SpawnWindPrimitive(const D3DXVECTOR3& position, float startSize, float endSize, double life);
/// A smoke puff rising and stretching upwards.
CBillboard* SpawnRisingSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, float rise, float stretch,
                             double life);
/// A flame tongue with eight embers thrown up.
void SpawnFireBurst(const D3DXVECTOR3& position, float size, float spread, double life);

}  // namespace efEffect
