#pragma once
// The uppercut blast and its column of twinkle bombs, and the two spawners
// of rising particles that the pulse and the stat-up sparkle share.

#include <cstdint>

#include "effect/Billboard.h"
#include "effect/Effect.h"

namespace efEffect {

/// An uppercut blast: a flash ring, smoke, embers, a light and a quake, then a climbing column of bombs.
class CUpperHitEx : public CEffect {
 public:
  CUpperHitEx(float size, const D3DXVECTOR3& position);
  bool Update(double dt) override;
  D3DXVECTOR3 position_;
  float size_;
  int32_t bombs_ = 0;
};

/// A small explosion flash that ends in a shower of twinkling sparks.
class CTwinkleBom : public CEffect {
 public:
  CTwinkleBom(float size, const D3DXVECTOR3& position, float spread, double life);
  bool Update(double dt) override;
  double life_;
  D3DXVECTOR3 position_;
  float size_;
  D3DCOLOR color_ = 0x80C84146;
  float spread_;
};

/// Number 402: an uppercut blast of size 6.
void SpawnEffect402(const D3DXVECTOR3& position);
/// A smoke puff thrown sideways that brakes and rises; null when not made.
CBillboard* SpawnLiftSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, float rise, double life);
/// A spark thrown sideways that brakes, rises and fades to black; null when not made.
CBillboard* SpawnLiftSpark(const D3DXVECTOR3& position, D3DCOLOR color, float size, double life);

}  // namespace efEffect
