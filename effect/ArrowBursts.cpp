/*
 * Builds short-lived glows, rings, streaks and cones for a flight and its hit. Sprites and streaks
 * go to the vertex manager through Place, while the cone is an effect model of its own; channels
 * set here then carry the motion without further calls. Size and position come from the caller,
 * but the spark functions also take fresh random draws, so two calls with equal arguments differ.
 */
#include "effect/ArrowBursts.h"

#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/SpawnHelpers.h"
#include "engine/FieldMath.h"

namespace efEffect {

namespace {

// The negated test sends NaN to 0 along with the negatives. A value of 0.5 gives 127.5 + 0.5 =
// 128.
uint32_t RoundedByte(float value) {
  if (value >= 1) return 255;
  if (!(value > 0)) return 0;
  return uint32_t(std::trunc(value * 255 + 0.5f));
}

/// The turn that carries +y onto a direction (a flip for straight down).
D3DXMATRIX TurnFromUp(const D3DXVECTOR3& direction) {
  D3DXVECTOR3 axis;
  float angle = 0;
  kestrin::GetRotationAxisAngle(&axis, &angle, D3DXVECTOR3(0, 1, 0), direction);
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, &axis, angle);
  return m;
}

}  // namespace

D3DCOLOR RoundedColorFromFloats(const float* rgba) {
  return (RoundedByte(rgba[3]) << 24) | (RoundedByte(rgba[0]) << 16) | (RoundedByte(rgba[1]) << 8) |
         RoundedByte(rgba[2]);
}

void SpawnHitFlash(const D3DXVECTOR3& P, D3DCOLOR color, float s, double delay) {
  const struct {
    const char* texture;
    float end;
  } pieces[] = {{"ball_02", 0.4f}, {"ball_02", 0.9f}, {"hit1", 1.2f}};
  for (const auto& piece : pieces) {
    // Width and height start at 0, so the glow opens from a point; with s = 2 the half-sizes end
    // at 0.8, 1.8 and 2.4.
    CBillboard* b = MakeSprite(3, piece.texture, P, 0, 0, 0, color, 0.2);
    if (!b) continue;
    b->depthTest_ = 0;
    // A negative age is the delay: the manager neither runs nor draws the sprite until its age
    // reaches 0.
    b->age_ = -delay;
    GrowTo(b, piece.end * s, piece.end * s, T_SQRT);
    Fade(b, 0, 0.7f);
  }
}

void SpawnShardBurst(const D3DXVECTOR3& P, D3DCOLOR color, float s, float widthFactor, double life,
                     double delay) {
  SpawnHitStreaks(P, color, s, 12, widthFactor, life, delay);
}

void SpawnHitRing(const D3DXVECTOR3& P, float s) {
  for (int i = 0; i < 2; ++i) {
    CBillboard* b = MakeSprite(3, "circle_11", P, 0, 0, 0, 0x286464C8, 0.4);
    if (!b) continue;
    b->depthTest_ = 0;
    b->age_ = -0.05 * i;
    GrowTo(b, 1.5f * s, 1.5f * s, T_SQRT);
    Fade(b, 0, 0.7f);
  }
}

CPrimitive* SpawnPathSpark(const D3DXVECTOR3& P, const D3DXVECTOR3& D, const float* rgba, float w, float s) {
  const double life = 0.14 + 0.07 * DrawR52();
  const float thickness = (0.02f + 0.04f * DrawRc()) * s;
  const float length = (0.8f + 0.8f * DrawRc()) * s;
  const float c = 0.7f + 0.2f * DrawRc();
  const D3DXMATRIX R = TurnFromUp(D);
  const float phi = kTwoPi * DrawR();
  const D3DXVECTOR3 u(std::cos(phi), 0, std::sin(phi));
  D3DXVECTOR3 ring;
  D3DXVec3TransformNormal(&ring, &u, &R);
  // S lies on a circle around the path, square to D, at 0.7 to 0.9 of w from P.
  const D3DXVECTOR3 S = P + ring * (c * w);
  // The caller's alpha is replaced by a drawn one.
  const float colour[4] = {rgba[0], rgba[1], rgba[2], 0.6f + 0.4f * DrawRc()};
  auto* p = new (std::nothrow)
      CPrimitive(life, MakeBillboardDesc(S, thickness, length, 0, RoundedColorFromFloats(colour)), 3);
  if (!p) return nullptr;
  const float b = (2 + DrawRc()) * s;
  // The same phi as the start makes the spark move straight outwards, from c * w to 1.25 * c * w,
  // while it drops 2 to 3 times s behind P.
  const D3DXVECTOR3 local(1.25f * c * w * std::cos(phi), -b, 1.25f * c * w * std::sin(phi));
  D3DXVECTOR3 back;
  D3DXVec3TransformNormal(&back, &local, &R);
  const D3DXVECTOR3 E = P + back;
  MoveTo(p, E, T_LERP);
  Fade(p, 0.2f, 0.8f);
  const D3DXVECTOR3 flight = E - S;
  // The axis becomes a matrix row when the quad is written, so it must have unit length or the
  // streak would stretch.
  D3DXVec3Normalize(&p->axis_, &flight);
  p->align_ = true;
  p->faceCamera_ = true;
  p->depthTest_ = 1;
  return Place(p, "effect06");
}

CEffectModel* SpawnConeSpark(const D3DXVECTOR3& P, const D3DXVECTOR3& D, const float* rgba, float s) {
  const float theta = kTwoPi * DrawRc();
  const D3DCOLOR packed = RoundedColorFromFloats(rgba);
  // The model starts with no width and height s, then opens to width s and height 3 * s.
  EffectModelDesc desc =
      ModelDesc(P, 0, s, 0, theta, WithAlpha(packed, 150), WithAlpha(packed, 100), 0, 0.01f, 6, 1);
  CEffectModel* m = MakeBand(desc, 3, 0.225, 0.4f, 20, 1.0f, "effect06");
  if (!m) return nullptr;
  ModelChannel(m, kMcScale, LerpVec3, T_SQRT, s, 3 * s, s);
  ModelFade(m, 0.35f, 0.4f);
  // The cone's own colours, whatever the caller passes: no colour channel runs.
  const float top[4] = {1, 1, 1, 0};
  const float bottom[4] = {30.0f / 255, 145.0f / 255, 1, 0};
  // Has to follow MakeBand, which paints its own gradient from desc.
  m->mesh_.SetColorGradient(T_LERP, top, bottom);
  m->align_ = true;
  m->current_.axis = D;
  return m;
}

}  // namespace efEffect
