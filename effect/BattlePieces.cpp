/*
 * Wraps the making and animating of billboards, world quads and band models into single calls. A
 * maker builds the piece from a description, and the piece makers pass it through Place, which may
 * return null; the channel helpers then pack their arguments into four-float arrays and must get a
 * piece that is not null. The two marker spawners at the end show the usual order: draw random
 * values, make the piece, test it, set its channels.
 */
#include "effect/BattlePieces.h"

#include <algorithm>
#include <cmath>

#include "foundation/Random.h"

namespace efEffect {

float DrawR() { return RandomReal24(); }
float DrawRc() { return RandomReal24Closed(); }
double DrawR53() { return GlobalRandom().NextDouble53(); }
double DrawR52() { return RandomDouble() * (1.0 / 4503599627370496.0); }
float DrawSign() { return (GlobalRandom().Next() & 1) ? -1.0f : 1.0f; }

// The cosine of the elevation shrinks the horizontal part so that the length stays 1; an elevation
// of a quarter turn points straight up, whatever the azimuth.
D3DXVECTOR3 Direction(float azimuth, float elevation) {
  float ce = std::cos(elevation);
  return D3DXVECTOR3(std::cos(azimuth) * ce, std::sin(elevation), std::sin(azimuth) * ce);
}

// Alpha 200 with factor 0.5 gives 100, and with factor 2 it gives 400, cut to 255. A negative or
// NaN product gives 0.
uint32_t ScaledAlphaRounded(D3DCOLOR color, float factor) {
  float a = float(AlphaOf(color)) * factor;
  if (!(a > 0)) return 0;
  return uint32_t(std::min(255.0f, std::floor(a + 0.5f)));
}

// With pivot 0 the sprite is centred on the position, and w and h are half-sizes: w = 2 covers
// four units.
CBillboard* MakeSprite(int32_t blend, const char* texture, const D3DXVECTOR3& position, float w, float h,
                       float angle, D3DCOLOR color, double life) {
  return Place(new CBillboard(life, MakeBillboardDesc(position, w, h, angle, color), blend), texture);
}

// With align off, a nonzero angle turns the quad about its axis, here +y, so it spins in the
// ground plane.
CPrimitive* MakeFlatQuad(int32_t blend, const char* texture, const D3DXVECTOR3& position, float w, float h,
                         float angle, D3DCOLOR color, double life) {
  auto* p = new CPrimitive(life, MakeBillboardDesc(position, w, h, angle, color), blend);
  p->axis_ = D3DXVECTOR3(0, 1, 0);
  p->align_ = false;
  p->faceCamera_ = false;
  return Place(p, texture);
}

// The side h runs along the axis, which should have unit length because it scales the quad. The
// angle is 0 because the camera-facing path does not read it.
CPrimitive* MakeStreak(int32_t blend, const char* texture, const D3DXVECTOR3& position, float w, float h,
                       D3DCOLOR color, double life, const D3DXVECTOR3& axis) {
  auto* p = new CPrimitive(life, MakeBillboardDesc(position, w, h, 0, color), blend);
  p->axis_ = axis;
  p->align_ = true;
  p->faceCamera_ = true;
  return Place(p, texture);
}

void Fade(CBillboard* b, float p, float q, EffectCurve curve) {
  float p1[4] = {p, 0, 0, 0}, p2[4] = {q, 0, 0, 0};
  b->SetChannel(kChAlpha, EnvelopeFloat, curve, p1, p2);
}

// The channel works from the base size given at creation, so a sprite made with 0 by 0 opens from
// a point.
void GrowTo(CBillboard* b, float w, float h, EffectCurve curve) {
  float p1[4] = {w, h, 0, 0};
  b->SetChannel(kChSize, LerpVec2, curve, p1);
}

void MoveTo(CBillboard* b, const D3DXVECTOR3& to, EffectCurve curve) {
  float p1[4] = {to.x, to.y, to.z, 0};
  b->SetChannel(kChPosition, LerpVec3, curve, p1);
}

void Throw(CBillboard* b, const D3DXVECTOR3& velocity, const D3DXVECTOR3& acceleration, EffectCurve curve) {
  float p1[4] = {velocity.x, velocity.y, velocity.z, 0},
        p2[4] = {acceleration.x, acceleration.y, acceleration.z, 0};
  b->SetChannel(kChPosition, BallisticVec3, curve, p1, p2);
}

void TurnTo(CBillboard* b, float angle, EffectCurve curve) {
  float p1[4] = {angle, 0, 0, 0};
  b->SetChannel(kChAngle, LerpFloat, curve, p1);
}

void TintTo(CBillboard* b, D3DCOLOR color, EffectCurve curve) {
  float p1[4];
  ColorToFloats(color, p1);
  b->SetChannel(kChColor, LerpVec4, curve, p1);
}

void AlphaTo(CBillboard* b, float alpha, EffectCurve curve) {
  float p1[4] = {alpha, 0, 0, 0};
  b->SetChannel(kChAlpha, LerpFloat, curve, p1);
}

EffectModelDesc ModelDesc(const D3DXVECTOR3& position, float sx, float sy, float sz, float angle, D3DCOLOR a,
                          D3DCOLOR b, float u0, float v0, float u1, float v1) {
  EffectModelDesc d;
  d.position[0] = position.x;
  d.position[1] = position.y;
  d.position[2] = position.z;
  d.scale[0] = sx;
  d.scale[1] = sy;
  d.scale[2] = sz;
  d.angle = angle;
  d.colorA = a;
  d.colorB = b;
  d.rect[0] = u0;
  d.rect[1] = v0;
  d.rect[2] = u1;
  d.rect[3] = v1;
  return d;
}

namespace {
// The mesh carries its own colours, so a change to the model's two colours shows only after this
// repaint.
void PaintMesh(CEffectModel* m) {
  float from[4], to[4];
  ColorToFloats(m->current_.colorA, from);
  ColorToFloats(m->current_.colorB, to);
  m->mesh_.SetColorGradient(T_LERP, from, to);
}
}  // namespace

CEffectModel* MakeBand(const EffectModelDesc& desc, int32_t layer, double life, float top, uint32_t columns,
                       float bottom, const char* texture) {
  auto* m = new CEffectModel(desc, layer, life);
  m->mesh_.color_ = desc.colorA;
  // When the mesh fails the model is deleted at once, so the caller has nothing to free and just
  // tests for null.
  if (!m->mesh_.CreateBand(top, columns, bottom)) {
    delete m;
    return nullptr;
  }
  PaintMesh(m);
  if (texture && *texture) LoadEffectTexture(m->texture_, texture);
  return m;
}

// Base, current and mesh colours are changed together; leaving one out would let the old alpha
// remain in that copy.
void SetBandAlphas(CEffectModel* m, uint32_t alphaA, uint32_t alphaB) {
  m->base_.colorA = WithAlpha(m->base_.colorA, alphaA);
  m->base_.colorB = WithAlpha(m->base_.colorB, alphaB);
  m->current_.colorA = m->base_.colorA;
  m->current_.colorB = m->base_.colorB;
  PaintMesh(m);
}

CEffectModel* MakeFlareBand(const EffectModelDesc& desc, int32_t layer, double life, float top,
                            uint32_t columns, float endScale, float endHeight, float p, float q,
                            EffectCurve curve) {
  CEffectModel* m = MakeBand(desc, layer, life, top, columns, 1.0f, "effect09");
  if (!m) return nullptr;
  // Alpha 0 on colour A hides the top edge, while colour B keeps the alpha from the description.
  SetBandAlphas(m, 0, AlphaOf(desc.colorB));
  float scale[4] = {endScale, endHeight, endScale, 0};
  m->SetChannel(kMcScale, LerpVec3, T_LERP, scale);
  float angle[4] = {desc.angle + 0.15707964f, 0, 0, 0};
  m->SetChannel(kMcAngle, LerpFloat, T_LERP, angle);
  float p1[4] = {p, 0, 0, 0}, p2[4] = {q, 0, 0, 0};
  m->SetChannel(kMcAlpha, EnvelopeFloat, curve, p1, p2);
  m->alphaCurve_ = T_LERP;
  m->cull_ = false;
  return m;
}

// With r = 10 the streak starts 8.1 to 9 from the centre, ends 1.125 times as far out, and climbs
// 9 to 13.5.
void SpawnRimStreak(const D3DXVECTOR3& centre, float r, D3DCOLOR color) {
  float s = (0.2f + 0.2f * DrawRc()) * r;
  float d = (0.9f + 0.1f * DrawRc()) * 0.9f * r;
  float a = DrawR() * kTwoPi;
  float h = (0.9f + 0.45f * DrawRc()) * r;
  D3DXVECTOR3 u(std::cos(a), 0, std::sin(a));
  D3DXVECTOR3 start = centre + u * d, end = centre + u * (1.125f * d) + D3DXVECTOR3(0, h, 0);
  D3DXVECTOR3 axis = end - start;
  // For a positive r the climb is at least 0.9 * r, so the vector has a length to divide by.
  D3DXVec3Normalize(&axis, &axis);
  if (CBillboard* b = MakeStreak(3, "ball_03", start, 0.1f * s, 2 * s, color, 1.2, axis)) {
    MoveTo(b, end, T_LERP);
    Fade(b, 0.2f, 0.8f);
  }
}

// The distance is drawn evenly along the radius, not over the area, so glows gather towards the
// centre. With r = 10 they rise 20 to 25.
void SpawnRisingGlow(const D3DXVECTOR3& centre, float r, D3DCOLOR color) {
  float a = DrawR() * kTwoPi;
  float distance = DrawRc() * r;
  float s = (0.2f + 0.2f * DrawRc()) * r;
  float h = (2 + 0.5f * DrawRc()) * r;
  D3DXVECTOR3 q = centre + D3DXVECTOR3(distance * std::cos(a), 0, distance * std::sin(a));
  if (CBillboard* b = MakeSprite(3, "ball_02", q, s, 2 * s, 0, color, 1.4)) {
    MoveTo(b, q + D3DXVECTOR3(0, h, 0), T_LERP);
    Fade(b, 0.1f, 0.7f);
  }
}

void ModelChannel(CEffectModel* m, int which, ChannelFn fn, EffectCurve curve, float a, float b, float c, float d) {
  float p1[4] = {a, b, c, d};
  m->SetChannel(which, fn, curve, p1);
}

void ModelFade(CEffectModel* m, float p, float q) {
  float p1[4] = {p, 0, 0, 0}, p2[4] = {q, 0, 0, 0};
  m->SetChannel(kMcAlpha, EnvelopeFloat, T_LERP, p1, p2);
}

}  // namespace efEffect
