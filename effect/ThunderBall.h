#pragma once
// A ball of electricity that sits at one point and throws short bolts with
// flickering sparks outwards on a fast clock; itself never drawn.

#include <cstdint>

#include "effect/Effect.h"

class CThunderBall : public CEffect {
 public:
  CThunderBall(const D3DXVECTOR3& centre, bool blue, double duration, float size, float widthFactor);
  bool Update(double dt) override;

  double duration_ = 0;
  D3DXVECTOR3 centre_;
  float size_ = 0;
  float widthFactor_ = 0;
  float unit_ = 0;
  int32_t boltsThrown_ = 0;
  int32_t sparksOn_ = 1;
  bool blue_ = true;
};

namespace efEffect {
/// Numbers 64 and 65: a blue thunder ball at the target.
void SpawnEffect64(const D3DXVECTOR3& P, float s);
}  // namespace efEffect
