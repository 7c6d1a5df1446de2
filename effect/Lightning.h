#pragma once
// Lightning bolts: a jagged camera-facing ribbon between two points whose
// inner points are displaced at random and re-drawn on a clock, and the
// volt the game places (a bolt with a life that fades and freezes). Also
// the screen-space ribbon pieces the bolts and the beam trails share.

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace ribbon {

/// One pre-transformed vertex (XYZRHW | DIFFUSE | SPECULAR | TEX1).
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
static_assert(sizeof(Vertex) == 32, "a ribbon vertex is 32 bytes");

/// A point taken to the screen with the effect context's mapping.
struct ScreenPoint {
  float x = 0, y = 0, z = 0;  // screen x, y and depth z/w
  float rhw = 0;
  float w = 0;
  bool behind = false;
};

/// Transforms `count` points into screen points.
void ToScreen(const D3DXVECTOR3* points, int32_t count, ScreenPoint* out);
/// Pixels per world unit at w = 1 from the device's projection and viewport.
float DevicePixelScale(IDirect3DDevice9* device);
/// Draws a run of `pairs` vertex pairs as one strip (nothing below 2 pairs).
void DrawRun(IDirect3DDevice9* device, const Vertex* vertices, int32_t pairs);
/// The normalised screen direction from point `a` to point `b` (zero when they coincide).
void Direction(const ScreenPoint& a, const ScreenPoint& b, float* dx, float* dy);

}  // namespace ribbon

/// Room for the largest bolt (32 segments).
inline constexpr int32_t kBoltPoints = 33;

/// A crackling bolt drawn as a ribbon.
class CEffectThunder : public CEffect {
 public:
  CEffectThunder(const D3DXVECTOR3& start, const D3DXVECTOR3& control, const D3DXVECTOR3& end, float width,
                 float jitter, float refresh);
  ~CEffectThunder() override;
  /// Builds the guide curve when needed and draws new displacements.
  bool Generate();
  bool Update(double dt) override;
  bool Draw() override;

  int32_t builtSegments_ = -1;
  D3DXVECTOR3 guide_[kBoltPoints];
  D3DXVECTOR3 points_[kBoltPoints];
  EffectTexture texture_;
  D3DXVECTOR3 start_, control_, end_;
  float width_ = 0;
  float jitter_ = 0;
  int32_t segments_ = 0;
  double refresh_ = 0;
  D3DCOLOR bodyColor_ = 0xFFFFA0FF;
  float uLeft_ = 0;
  float vStart_ = 0;
  float uRight_ = 0.25f;
  float vNext_ = 0.25f;
  int32_t first_ = 0;
  int32_t last_ = 0;
  bool pointedEnds_ = false;
  D3DCOLOR tipColor_ = 0xFF603EFA;
  bool depthTest_ = true;
};

/// The bolt the game places: fades over its life and freezes for the last fifth.
class CLightningVolt : public CEffectThunder {
 public:
  using CEffectThunder::CEffectThunder;
  /// A bolt striking `target` from `height` above; null when it cannot be made.
  static CLightningVolt* Create(const D3DXVECTOR3& target, float height, float width, double life);
  bool Update(double dt) override;

  double life_ = 0;
};
