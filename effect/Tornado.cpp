/*
 * Builds large area effects out of many short-lived quads, domes and bands. The spawners each make
 * one piece or a small group and set its channels for movement, growth, turning and fading. The
 * three effect classes are emitters: their constructors start sounds or one-off pieces, and their
 * Update methods use CountPeriods to release further pieces at a steady rate. The two columns keep
 * a count of swirls already released, which gives the height of the next one and stops the stack
 * at its total.
 */
#include "effect/Tornado.h"

#include <algorithm>
#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "foundation/Random.h"

namespace efEffect {

namespace {

/// A point on the ground at a yaw and distance from a foot.
D3DXVECTOR3 Around(const D3DXVECTOR3& foot, float yaw, float distance) {
  // Yaw 0 points along +x and a quarter turn along +z; the height of the foot is kept.
  return foot + D3DXVECTOR3(std::cos(yaw) * distance, 0, std::sin(yaw) * distance);
}

/// Wind turning a full turn a second, sized by `T_SQRT` when it grows, else `T_POW2`.
CBillboard* Wind(CBillboard* b, float startSize, float endSize, double life) {
  // Null is passed through, so callers can wrap the making of the quad directly in this call.
  if (!b) return nullptr;
  b->depthTest_ = 0;
  GrowTo(b, endSize, endSize, endSize > startSize ? T_SQRT : T_POW2);
  TurnTo(b, b->base_.angle + kTwoPi * float(life), T_LERP);
  Fade(b, 0.3f, 0.7f);
  return b;
}

}  // namespace

// ---- spawners ----

CEffectModel* SpawnShockDome(const D3DXVECTOR3& position, D3DCOLOR color, float size, int32_t layer, double life) {
  auto* m = new CEffectModel(ModelDesc(position, 0, 0, 0, 0, color, WithAlpha(color, 0), 0, 0, 1, 3), layer, life);
  m->mesh_.color_ = color;
  // The model is still owned here until it is returned, so a failed mesh must be deleted before
  // answering null.
  if (!m->mesh_.CreateSphere(16, 16, 0.6f * kPi, 0)) {
    delete m;
    return nullptr;
  }
  float from[4], to[4];
  ColorToFloats(m->base_.colorA, from);
  ColorToFloats(m->base_.colorB, to);
  m->mesh_.SetColorGradient(T_LERP, from, to);
  LoadEffectTexture(m->texture_, "effect06");
  ModelChannel(m, kMcScale, LerpVec3, T_SQRT, size, size, size);
  // Both corners of the texture rectangle move by the same amount, so the image slides over the
  // dome without being stretched.
  ModelChannel(m, kMcRect, AddVec4, T_LERP, 0.1f, 1.0f, 0.1f, 1.0f);
  ModelFade(m, 0, 0.6f);
  return m;
}

bool SpawnOrbitSwirl(const D3DXVECTOR3& centre, D3DCOLOR color, float startSize, float endSize, float orbitRadius,
                     float startYaw, int32_t blend, double life) {
  const float angle = DrawRc() * kTwoPi;
  CPrimitive* p = MakeFlatQuad(blend, "wind_00", centre, startSize, startSize, angle, color, life);
  if (!p) return false;
  // Each swap mirrors the image along one axis on a random bit, giving four variants of the same
  // texture.
  if (GlobalRandom().Next() & 1) std::swap(p->base_.rect[0], p->base_.rect[2]);
  if (GlobalRandom().Next() & 1) std::swap(p->base_.rect[1], p->base_.rect[3]);
  // The quad was made before the swaps, so the mirrored rectangle has to be copied into the
  // current state as well.
  std::copy(p->base_.rect, p->base_.rect + 4, p->current_.rect);
  p->current_.color = WithAlpha(color, 0);
  // The yaw advances by pi for each second of life at a constant radius, while the quad itself
  // turns by a full circle a second. A life of 2 s therefore gives one orbit and two spins.
  float p1[4] = {startYaw, 0, orbitRadius, 0}, p2[4] = {startYaw + kPi * float(life), 0, orbitRadius, 0};
  p->SetChannel(kChPosition, OrbitVec3, T_LERP, p1, p2);
  GrowTo(p, endSize, endSize, T_POW2);
  TurnTo(p, angle + kTwoPi * float(life), T_LERP);
  Fade(p, 0.2f, 0.8f);
  return true;
}

CBillboard* SpawnWindBillboard(const D3DXVECTOR3& position, float startSize, float endSize, double life) {
  float angle = DrawRc() * kTwoPi;
  return Wind(MakeSprite(1, "wind_03", position, startSize, startSize, angle, 0x64FFFFFF, life), startSize,
              endSize, life);
}

CBillboard* SpawnWindPrimitive(const D3DXVECTOR3& position, float startSize, float endSize, double life) {
  float angle = DrawRc() * kTwoPi;
  return Wind(MakeFlatQuad(3, "wind_03", position, startSize, startSize, angle, 0xC86464C8, life), startSize,
              endSize, life);
}

CBillboard* SpawnRisingSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, float rise, float stretch,
                             double life) {
  float s0 = (0.4f + 0.2f * DrawRc()) * size;
  CBillboard* b = MakeSprite(3, "smoke_00", position, s0, s0, 0, color, life);
  if (!b) return nullptr;
  MoveTo(b, position + D3DXVECTOR3(0, rise, 0), T_LERP);
  // The puff ends 2.4 times its first width, and the stretch multiplies the height alone: a
  // stretch of 4 ends it four times as tall as it is wide.
  GrowTo(b, 2.4f * s0, 2.4f * s0 * stretch, T_LERP);
  Fade(b, 0.2f, 0.6f);
  return b;
}

void SpawnFireBurst(const D3DXVECTOR3& position, float a, float b, double life) {
  if (CBillboard* tongue = MakeSprite(3, "ball_05", position, 2 * a, 0, 0, 0x64C86432, life)) {
    // The pivot is set in both the base and the current state. The tongue begins 2 * a wide with
    // no height and narrows to nothing as it climbs to the height b.
    tongue->base_.pivot[1] = 1;
    tongue->current_.pivot[1] = 1;
    GrowTo(tongue, 0, b, T_SQRT2);
    Fade(tongue, 0, 0.7f);
  }
  for (int i = 0; i < 8; ++i) {
    float e = (0.1f + 0.4f * DrawR()) * a;
    D3DCOLOR color = WithAlpha(0x00C86432, RandomRange(140, 255));
    double emberLife = 0.8 + 0.4 * DrawR53();
    CBillboard* ember = MakeSprite(3, "ball_02", position, e, e, 0, color, emberLife);
    if (!ember) continue;
    float yaw = DrawR() * kTwoPi;
    float elevation = DrawR() * kTwoPi;
    float m = 5 - 4 * DrawR();
    float k = (1 + DrawR()) * b / 18;
    // With b = 18 the upward part is 20 to 40 and outweighs m, which is at most 5, even when the
    // elevation points down. Below b = 4.5 the smallest upward part is less than 5, so an ember
    // can start downwards.
    float up = (20 + 20 * DrawR()) * b / 18;
    D3DXVECTOR3 v(k * m * std::cos(yaw) * std::cos(elevation), up + m * std::sin(elevation),
                  k * m * std::sin(yaw) * std::cos(elevation));
    Throw(ember, v, D3DXVECTOR3(0, -30, 0), T_LERP);
    Fade(ember, 0, 0.7f);
  }
}

// ---- the explosion ----

CExplosion::CExplosion(float size, const D3DXVECTOR3& position, int32_t withSound)
    : CEffect(kLogicLayer), position_(position), size_(size), withSound_(withSound) {
  const D3DXVECTOR3& P = position_;
  const float s = size_;
  const struct {
    int32_t layer;
    D3DCOLOR color;
    float v;
  } domes[] = {{1, 0x7D000000, -0.4f}, {1, 0x64000000, -0.8f}, {3, 0x64643296, 1.0f},
               {3, 0xC8C86432, 1.2f},  {3, 0xFAC85032, 1.4f},  {3, 0x7DC83232, 1.6f}};
  // SpawnShockDome has already set a slide on this channel, so each dome's own speed must be set
  // after it. The negative values make the two black domes slide the other way from the fiery
  // ones.
  for (auto& d : domes)
    if (CEffectModel* m = SpawnShockDome(P, d.color, s, d.layer, 1.5))
      ModelChannel(m, kMcRect, AddVec4, T_LERP, 0.1f, d.v, 0.1f, d.v);
  if (CPrimitive* ring = MakeFlatQuad(3, "circle_18", P, 0, 0, 0, 0xC8C86432, 1.5)) {
    GrowTo(ring, 1.6f * s, 1.6f * s, T_SQRT);
    Fade(ring, 0, 0.7f);
  }
  for (int i = 0; i < 3; ++i) {
    // The three bands start at 1, 0.8 and 0.6 of the size in height and sink to half of that while
    // they widen from nothing.
    float h = float(5 - i) / 5 * s;
    float a = DrawR() * kTwoPi;
    CEffectModel* m = MakeBand(ModelDesc(P, 0, h, 0, a, 0x78C85032, 0x78C85032, 0, 0, 4, 1), 3, 1.5,
                               1.3f + float(i) / 15, 12, 1.0f, "effect09");
    if (!m) continue;
    SetBandAlphas(m, 0, 0x78);
    ModelChannel(m, kMcScale, LerpVec3, T_SQRT, s, h / 2, s);
    // The turns are -18, 0 and +18 degrees, so the bands shear against each other.
    ModelChannel(m, kMcAngle, LerpFloat, T_LERP, a + float(i - 1) * kPi / 10);
    ModelFade(m, 0.2f, 0.6f);
  }
  SpawnBurstBillboard("circle_11", P, 1.65f * s, 0xFFC86432, 1.05);
  SpawnFacingDisc(P, 0xFFC86432, 3.3f * s, 0x3C6464C8, 1.0f, 0.9);
  if (withSound_ != 0)
    for (const char* name : {"ef929b", "ef078b", "ef079"}) CSoundEffect::Play(name, 100, 0);
}

bool CExplosion::Update(double dt) {
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
    // Both rings of a pair share the life and the base size, so the second stays in step and
    // simply ends 1.2 times as large.
    double T = 1.4 + 0.4 * DrawR53();
    float L = (0.9f + 0.3f * DrawR()) * 1.5f * size_;
    SpawnWindRing(position_, 0x64C85032, 0.2f * L, L, 3, T);
    SpawnWindRing(position_, 0x64C89664, 0.2f * L, 1.2f * L, 1, T);
  }
  // Only the emission of rings stops here; the domes and bands were given 1.5 s and fade out by
  // themselves.
  return age_ < 0.75;
}

// ---- the tornado ----

CTornado::CTornado(float radius, float height, const D3DXVECTOR3& base)
    : CEffect(kLogicLayer),
      base_(base),
      centre_(base + D3DXVECTOR3(0, height / 2, 0)),
      radius_(radius),
      height_(height),
      // A bad height makes an empty column rather than an undefined count.
      total_(std::isfinite(height) && height > 0 ? int32_t(std::min(6.0f * height, 1.0e6f)) : 0) {
  resources_.AddTexture("wind_00");
  resources_.AddTexture("wind_03");
  CSoundEffect::Play("ef077", 100, 0);
  CSoundEffect::Play("ef121", 100, 0);
}

bool CTornado::Update(double dt) {
  // Periods and lives are both divided by the speed, so changing it alters the pace but leaves
  // about the same number of pieces alive at once.
  const double k = speed_;
  const float R = radius_, H = height_;
  if (emitted_ < total_) {
    // Five swirls leave per period, and the total is tested again for each, so a long frame cannot
    // overshoot it. A height of 36 gives 216 swirls, released in about 0.59 s at speed 1.5.
    for (int32_t n = 5 * CountPeriods(0.02 / k, age_, dt); n > 0 && emitted_ < total_; --n) {
      float u = float(emitted_) / float(total_);
      // w is 0 at the foot and 1 at half height. Swirls there are about half as large as at the
      // foot but orbit at a fifth of the radius, while those at the foot turn on the spot.
      float w = std::sin(u * kPi);
      float size = (0.9f + 0.2f * DrawR()) * R * (2 - w) / 2;
      double life = (2 + 0.4 * DrawR()) / k;
      SpawnOrbitSwirl(base_ + D3DXVECTOR3(0, H * u, 0), 0xA0FFFFFF, size, size, R * w / 5, 4 * kPi * u, 1, life);
      ++emitted_;
    }
  }
  for (int32_t n = CountPeriods(0.2 / k, age_, dt); n > 0; --n)
    SpawnWindBillboard(centre_, 3 * R, 0, (1.6 + 0.4 * DrawR()) / k);
  // Both conditions are needed: a tall column must finish its stack, and a short or empty one
  // still lives for 1 / k seconds to show the wind at its centre.
  return !(emitted_ == total_ && age_ > 1 / k);
}

// ---- the fire storm ----

CFireStorm::CFireStorm(float size, const D3DXVECTOR3& position)
    : CEffect(kLogicLayer),
      position_(position),
      size_(size),
      radius_(6 * size),
      height_(12 * size),
      // A negative or bad size makes an empty column rather than an undefined count.
      total_(std::isfinite(size) && size > 0 ? uint32_t(std::min(36.0f * size, 1.0e6f)) : 0) {
  for (int i = 0; i < 3; ++i)
    if (CEffectModel* disc = SpawnFlatDisc(position_, 0xC8C86432, 15 * size, 0xC8C83232, 1.0f, 0.4))
      disc->age_ = -0.1 * i;
  for (const char* name : {"ef077", "ef933", "ef803", "ef063", "ef064", "ef072"}) CSoundEffect::Play(name, 100, 0);
}

bool CFireStorm::Update(double dt) {
  const D3DXVECTOR3& P = position_;
  const float R = radius_, H = height_;
  if (emitted_ < total_) {
    for (int32_t n = 5 * CountPeriods(0.02, age_, dt); n > 0 && emitted_ < total_; --n) {
      float u = float(emitted_) / float(total_);
      // One start size and one life A serve all three layers at this height. They take the same
      // path and growth in a third, two thirds and the whole of A, so the reddest layer is the
      // last to vanish.
      float c = (0.9f + 0.2f * DrawR()) * R / 2;
      double A = 0.7 + 0.2 * DrawR();
      const D3DXVECTOR3 at = P + D3DXVECTOR3(0, H * u, 0);
      SpawnOrbitSwirl(at, 0x46C86432, c, 2 * c, R / 20, 4 * kPi * u, 3, 0.33 * A);
      SpawnOrbitSwirl(at, 0x55C85032, c, 2 * c, R / 20, 4 * kPi * u, 3, 0.66 * A);
      SpawnOrbitSwirl(at, 0x64C83232, c, 2 * c, R / 20, 4 * kPi * u, 3, A);
      ++emitted_;
    }
  }
  for (int32_t n = 3 * CountPeriods(0.02, age_, dt); n > 0; --n) {
    float l = (0.4f + 0.1f * DrawR()) * R;
    float yaw = DrawR() * kTwoPi;
    float distance = l / 2 + DrawR() * l / 2;
    SpawnRisingSmoke(Around(P, yaw, distance), 0x64C85032, l / 3, H, 4, 0.4);
  }
  if (bursts_ < kBursts) {
    // The count is tested inside the loop too, so a long frame cannot start more than kBursts
    // bursts.
    for (int32_t n = CountPeriods(0.1, age_, dt); n > 0 && bursts_ < kBursts; --n) {
      float yaw = DrawR() * kTwoPi;
      float distance = R + DrawR() * 0.4f * R;
      float a = (0.2f + 0.2f * DrawR()) * 2 * R;
      float b = (0.4f + 0.4f * DrawR()) * 2 * R;
      SpawnFireBurst(Around(P, yaw, distance), a, b, 1.0);
      ++bursts_;
    }
  }
  // The second term is the time the column needs at five swirls per 0.02 s, and 0.4 s is added for
  // the smoke. A size of 1 has 36 swirls and lasts 0.544 s.
  return age_ < 0.4 + double(total_) * 0.02 / 5;
}

void RegisterTornadoCompositions() {
  RegisterComposition(139, [](const CompositionCall& c) { new CTornado(10.8f, 36, c.target); });
}

}  // namespace efEffect
