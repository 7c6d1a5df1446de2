#pragma once
// Streams of life force between two units: a glowing head that leaves on a
// random, mostly upward course, bends onto its goal and trails a ribbon and
// falling sparks. Also the rising motes and the ring of impacts placed with
// the drain spells.

#include <cstdint>

#include "effect/Effect.h"

class CEffectBeam;

namespace efEffect {

class CDrain : public CEffect {
 public:
  CDrain(const D3DXVECTOR3& from, const D3DXVECTOR3& to, bool blue, float size);
  bool Update(double dt) override;

  bool arrived_ = false;
  double pointLife_ = 0.3;
  D3DXVECTOR3 head_;
  D3DXVECTOR3 goal_;
  D3DXVECTOR3 startDirection_;
  float size_ = 0;
  bool blue_ = false;
  /// The ribbon; it lives in the effect table on its own, so it is held by handle.
  EffectHandle trail_;

  /// The trail while it is still in the table, else null.
  CEffectBeam* Trail() const;
};

/// Three violet streams from the source to the target.
void SpawnEffect208(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float K);
/// Three blue streams from the target back to the source.
void SpawnEffect300(const D3DXVECTOR3& T, const D3DXVECTOR3& S, float K);
/// Three violet streams from the target back to the source.
void SpawnEffect301(const D3DXVECTOR3& T, const D3DXVECTOR3& S, float K);
/// A column of motes rising from a disc around the target.
void SpawnEffect302(const D3DXVECTOR3& T, float K);
/// A spinning hit and a ring of impact flashes around the target.
void SpawnEffect303(const D3DXVECTOR3& T, float K);

}  // namespace efEffect
