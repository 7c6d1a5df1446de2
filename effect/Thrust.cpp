/*
 * Builds a thrust that travels along a direction, and a knife hit made of a burst and repeated
 * slashes. CSkillHit10 starts two bands in its constructor; its Update then turns its age into a
 * point on the path and leaves rings, discs and glows there, with a column at the origin early on.
 * CKnifeSkill adds a fixed number of slashes over later updates, while the Spawn functions set off
 * the surrounding pieces at once. Pieces share no state with their emitter once made.
 */
#include "effect/Thrust.h"

#include <algorithm>
#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "foundation/Random.h"

namespace efEffect {

// Wraps MakeBand with a colour gradient, separate alphas and an optional axis. Alphas replace
// those in desc and go into base_ and current_ alike, so the two start equal. The axis is copied,
// so the pointer need only be valid during the call; null leaves alignment untouched. Answers null
// if the band could not be made.
CEffectModel* MakeAxisBand(const EffectModelDesc& desc, int32_t layer, double life, float top, uint32_t columns,
                           float bottom, const char* texture, const D3DXVECTOR3* axis, const float* from,
                           const float* to, uint32_t alphaA, uint32_t alphaB) {
  CEffectModel* m = MakeBand(desc, layer, life, top, columns, bottom, texture);
  if (!m) return nullptr;
  m->mesh_.SetColorGradient(T_LERP, from, to);
  m->base_.colorA = WithAlpha(m->base_.colorA, alphaA);
  m->base_.colorB = WithAlpha(m->base_.colorB, alphaB);
  m->current_.colorA = m->base_.colorA;
  m->current_.colorB = m->base_.colorB;
  if (axis) {
    m->align_ = true;
    m->current_.axis = *axis;
  }
  return m;
}

namespace {

/// A flat quad lying across an axis.
CPrimitive* AcrossQuad(const char* texture, const D3DXVECTOR3& at, float angle, D3DCOLOR color, double life,
                       const D3DXVECTOR3& axis) {
  // The quad starts at size zero, so callers must give it a GrowTo to make it visible.
  CPrimitive* p = MakeFlatQuad(3, texture, at, 0, 0, angle, color, life);
  if (!p) return nullptr;
  p->axis_ = axis;
  p->align_ = true;
  return p;
}

constexpr float kWhite[4] = {1, 1, 1, 0};

}  // namespace

// ---- the thrust ----

CSkillHit10::CSkillHit10(float size, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
    : CEffect(kLogicLayer), origin_(origin), direction_(direction), reach_(12 * size), size_(size) {
  const float from[4] = {200 / 255.0f, 50 / 255.0f, 50 / 255.0f, 0};
  const float R = reach_;
  for (int k = 0; k < 2; ++k) {
    // Each band draws its own angle, and the second takes it negated, so the two turn against each
    // other.
    float a = DrawRc() * kPi / 4;
    CEffectModel* m = MakeAxisBand(ModelDesc(origin + direction * 0.8f, 0, -2, 0, 0, 0x64C83232, 0x64C83232, 0,
                                             0, 4, 1),
                                   3, 0.42, 1.4f, 16, 0.1f, "effect06", &direction_, from, kWhite, 100, 50);
    if (!m) continue;
    // Only x and z grow, from 0 to R; y stays at -2, its starting value.
    ModelChannel(m, kMcScale, LerpVec3, T_SQRT, R, -2, R);
    ModelChannel(m, kMcAngle, LerpFloat, T_LERP, k == 0 ? a : -a);
    ModelFade(m, 0.3f, 0.4f);
  }
  for (const char* name : {"se910", "se911", "ef060", "ef073", "ef704"}) CSoundEffect::Play(name, 100, 0);
}

bool CSkillHit10::Update(double dt) {
  const D3DXVECTOR3& P = origin_;
  const D3DXVECTOR3& D = direction_;
  const float R = reach_, s = size_;
  // Gives the share of the life at which the i-th piece of this step falls due, counted from the
  // step's start at age_ - dt. A long frame therefore spreads its pieces along the path instead of
  // stacking them at one point. The clamp keeps the share from passing 1.
  auto progress = [&](double step, int32_t i) { return float(std::min(kLife, (age_ - dt) + step * i) / kLife); };
  auto point = [&](float f) { return P + D * (0.9f * R * f); };

  // Rings: later ones are smaller.
  for (int32_t i = 0, n = CountPeriods(0.08, age_, dt); i < n; ++i) {
    float f = progress(0.08, i);
    D3DXVECTOR3 T = point(f);
    float angle = kTwoPi * DrawRc();
    // At f = 0.5 the ring sits at 0.45 R and has about 0.71 of full size; at f = 1 it has shrunk
    // to nothing. The max keeps rounding from giving the root a negative value.
    float shrink = std::sqrt(std::max(0.0f, 1 - f));
    const float from[4] = {30 / 255.0f, 145 / 255.0f, 1, 0};
    CEffectModel* m = MakeAxisBand(ModelDesc(T, 0, -1, 0, angle, 0x641E91FF, 0x641E91FF, 0, 0, 6, 1), 3, 0.37,
                                   1.0f, 16, 0.4f, "effect06", &direction_, from, kWhite, 100, 150);
    // A band that cannot be made ends the whole thrust, whereas a missing quad is just skipped.
    if (!m) return false;
    float q = shrink * R;
    ModelChannel(m, kMcScale, LerpVec3, T_SQRT, q, -1, q);
    ModelFade(m, 0.35f, 0.4f);
    if (CPrimitive* p = AcrossQuad("circle_11", T - D * (0.2f * s), 0, 0xC83232C8, 0.37, D)) {
      float q2 = shrink * 7.2f * s;
      GrowTo(p, q2, q2, T_SQRT);
      Fade(p, 0.35f, 0.4f);
    }
  }
  // Wind discs.
  for (int32_t i = 0, n = CountPeriods(0.015, age_, dt); i < n; ++i) {
    float f = progress(0.01, i);
    D3DXVECTOR3 T = point(f);
    float angle = kTwoPi * DrawRc();
    // Discs near the tip live shorter: at f = 0.75 the root halves the drawn life.
    double life = std::sqrt(std::max(0.0f, 1 - f)) * (0.3 + 0.7 * DrawR52());
    uint32_t alpha = RandomRange(100, 150);
    if (CPrimitive* p = AcrossQuad("wind_00", T, angle, WithAlpha(0x00C83232, alpha), life, D)) {
      GrowTo(p, 0.75f * R, 0.75f * R, T_SQRT);
      Fade(p, 0.2f, 0.45f);
    }
  }
  // The collapsing column at the origin.
  if (age_ < 0.3) {
    for (int32_t n = CountPeriods(0.08, age_, dt); n > 0; --n) {
      float angle = kTwoPi * DrawRc();
      const float from[4] = {135 / 255.0f, 205 / 255.0f, 235 / 255.0f, 0};
      const float to[4] = {200 / 255.0f, 80 / 255.0f, 50 / 255.0f, 0};
      CEffectModel* m =
          MakeAxisBand(ModelDesc(P, 0.35f * R, 0, 0.35f * R, angle, 0x3287CDEB, 0x3287CDEB, 0, 0, 3, 0.8f), 3,
                       0.29, 1.0f, 16, 1.0f, "effect01", &direction_, from, to, 50, 100);
      if (!m) return false;
      // The column narrows from 0.35 R to nothing while it rises from 0 to 2 R. Halfway through
      // the change it is 0.175 R across and R tall.
      ModelChannel(m, kMcScale, LerpVec3, T_SQRT, 0, 2 * R, 0);
      ModelChannel(m, kMcRect, LerpVec4, T_SQRT, 0, 0, 1, 1);
      ModelFade(m, 0.3f, 0.6f);
      if (CPrimitive* p = AcrossQuad("Circle_11", P, 0, 0x64C89664, 0.29, D)) {
        GrowTo(p, 0.4f * R, 0.4f * R, T_SQRT);
        Fade(p, 0.2f, 0.3f);
      }
    }
  }
  // Glows spraying along the way.
  for (int32_t i = 0, n = CountPeriods(0.045, age_, dt); i < n; ++i) {
    D3DXVECTOR3 T = point(progress(0.08, i));
    for (int k = 0; k < 8; ++k) {
      double life = 0.2 + 0.15 * DrawR52();
      // The glow size is absolute and does not follow size_; only the spray distance, half of R,
      // grows with the thrust.
      float size = 0.25f + 0.1f * DrawRc();
      SpawnSkillHitGlow(true, life, T, 0xFFC86432, 0.5f * R, size);
    }
  }
  return age_ < kLife;
}

// One glow flying a random distance in a random direction from Q. The alpha of color is ignored
// and drawn afresh, and the low bit of one further generator step picks the texture. Distance and
// direction are drawn only if the sprite was made.
CBillboard* SpawnSkillHitGlow(bool depthTest, double life, const D3DXVECTOR3& Q, D3DCOLOR color, float distance,
                              float size) {
  uint32_t alpha = RandomRange(128, 255);
  const char* texture = (GlobalRandom().Next() & 1) == 0 ? "ball_03" : "ball_05";
  CBillboard* b = MakeSprite(3, texture, Q, size, size, 0, WithAlpha(color, alpha), life);
  if (!b) return nullptr;
  float d = (0.8f + 0.4f * DrawRc()) * distance;
  float e = kTwoPi * DrawR();
  float z = kTwoPi * DrawR();
  MoveTo(b, Q + Direction(z, e) * d, T_SQRT);
  Fade(b, 0.4f, 0.65f);
  // Only current_ loses its alpha, so the glow begins transparent while base_ stays as it was
  // made.
  b->current_.color = WithAlpha(b->current_.color, 0);
  b->depthTest_ = depthTest ? 1 : 0;
  return b;
}

void SpawnUpwardSkillHit(const D3DXVECTOR3& P, float s) {
  for (int k = 0; k < 2; ++k)
    if (CPrimitive* p = SpawnAxisQuad("circle_04", P, 2 * s, 0x64FFFFFF, nullptr, 0.4)) p->age_ = -0.08 * k;
  // A size of 0.1 s gives a reach of 1.2 s, since the constructor multiplies by 12. The null axis
  // above leaves both rings flat on the ground.
  new CSkillHit10(0.1f * s, P, D3DXVECTOR3(0, 1, 0));
}

// ---- the knife ----

CKnifeSkill::CKnifeSkill(float size, const D3DXVECTOR3& position, float angle, float thickness)
    : CEffect(kLogicLayer), position_(position), size_(size), angle_(angle), thickness_(thickness) {}

bool CKnifeSkill::Update(double dt) {
  for (int32_t n = CountPeriods(0.04, age_, dt); n > 0; --n) {
    // A slash starts as a thin upright sliver and stretches to size_ while its height closes to 0.
    // With size 52.5 and thickness 1 the sliver is 2.625 high.
    if (CBillboard* b = MakeSprite(3, "ball_03", position_, 0, size_ / 20 * thickness_, angle_, color_, 0.2)) {
      b->depthTest_ = 0;
      GrowTo(b, size_, 0, T_LERP);
      Fade(b, 0.1f, 0.7f);
    }
    // The third slash ends the emitter, and a slash that could not be made counts too. Periods
    // still due in a long step are dropped.
    if (++slashes_ > 2) return false;
  }
  return true;
}

// s scales the burst, while slashSize and slashAngle go only to the slashes, which appear during
// later updates.
void SpawnKnifeHit(const D3DXVECTOR3& P, float s, float slashSize, float slashAngle) {
  SpawnFireSparks(P, s);
  for (int i = 0; i < 3; ++i)
    if (CBillboard* b = SpawnBurstBillboard("circle_30", P, 1.6f * s, 0x64C86496, 0.3)) b->age_ = -0.05 * i;
  SpawnHitStreaks(P, 0x646464C8, 1.4f * s, 24, 1.0f, 1.2, 0);
  for (int i = 0; i < 32; ++i) {
    float e = kTwoPi * DrawR();
    float z = kTwoPi * DrawR();
    D3DXVECTOR3 V = Direction(z, e);
    // Each glow moves outward from 0.5 d to 0.9 d while doubling in size. Its distance follows s
    // but its size does not.
    float d = std::sqrt(DrawRc()) * 0.8f * s;
    float side = 0.15f + 1.05f * DrawRc();
    CBillboard* b = MakeSprite(3, "ball_02", P + V * (0.5f * d), 0.5f * side, 0.5f * side, 0, 0xC86464C8, 0.4);
    if (!b) continue;
    b->depthTest_ = 0;
    MoveTo(b, P + V * (0.9f * d), T_LERP);
    GrowTo(b, side, side, T_SQRT);
    Fade(b, 0.1f, 0.7f);
    b->age_ = -0.2 * DrawR53();
  }
  new CKnifeSkill(slashSize, P, slashAngle, 1.0f);
}

void SpawnEffect204(const D3DXVECTOR3& P, float s) {
  for (int i = 0; i < 3; ++i)
    if (CBillboard* b = SpawnBurstBillboard("circle_11", P, 2.2f * s, 0x50644BC8, 0.4)) b->age_ = -0.05 * i;
  for (int i = 0; i < 2; ++i)
    if (CBillboard* b = SpawnBurstBillboard("circle_04", P, 2.6f * s, 0x50FFFFFF, 0.4)) b->age_ = -0.08 * i;
  for (const char* name : {"se909", "ef933", "ef044", "ef703"}) CSoundEffect::Play(name, 100, 0);
  // The angle is about -1.67 radians, or -95.7°, so the slash leans slightly past a right angle.
  // At s = 7 it is 52.5 long.
  SpawnKnifeHit(P, s, 7.5f * s, -(kPi / 2 + 0.1f));
}

void RegisterThrustCompositions() {
  // The catalogue's knife hit has a fixed size and a sound of its own.
  RegisterComposition(204, [](const CompositionCall& c) {
    // c.scale is not used. The extra sound is played here and not in SpawnEffect204, so a direct
    // call to that function leaves it out.
    SpawnEffect204(c.target, 7);
    CSoundEffect::Play("sb022", 100, 0);
  });
}

}  // namespace efEffect
