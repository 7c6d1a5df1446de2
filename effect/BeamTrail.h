#pragma once
// A trail of light behind a moving head: the owner records the head's
// positions, and the recorded path is drawn as a camera-facing ribbon that
// fades or narrows as its points age. Billboards can ride on the head.

#include <cstdint>
#include <vector>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

class CBillboard;

/// Most points a trail holds; the oldest is dropped for a new one.
inline constexpr int32_t kBeamPoints = 129;

class CEffectBeam : public CEffect {
 public:
  CEffectBeam(D3DCOLOR color, bool fadeMode, double pointLife, float width, float scrollSpeed);
  ~CEffectBeam() override;
  /// Records a new head point.
  void AddPoint(const D3DXVECTOR3& position);
  /// Moves the newest point.
  void SetHead(const D3DXVECTOR3& position);
  bool Update(double dt) override;
  bool Draw() override;

  bool allExpired_ = false;
  int32_t last_ = -1;
  double ages_[kBeamPoints] = {};
  D3DXVECTOR3 points_[kBeamPoints];
  D3DCOLOR color_ = 0;
  float v_[kBeamPoints] = {};
  /// Owned; entries may be null.
  std::vector<CBillboard*> billboards_;
  EffectTexture texture_;
  float uLeft_ = 0;
  float uRight_ = 1;
  float width_ = 0;
  double pointLife_ = 0;
  float scrollSpeed_ = 0;
  bool fadeMode_ = false;
  bool depthTest_ = true;

 private:
  /// The texture coordinate of point i from its predecessor.
  float NextV(int32_t i) const;
};
