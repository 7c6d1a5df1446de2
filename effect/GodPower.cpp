/*
 * Runs a timed strike and builds one-shot compositions out of sprites, cones and hits. The
 * strike's constructor launches its gathering cones at once and staggers them with negative ages;
 * Update then idles until the fire time, releases the hit in one step and feeds out orbs and
 * recoil cones until both quotas are met. The composition functions spawn their pieces in a single
 * call and leave the staggering to ages and sound delays. Registration binds them to numbers with
 * fixed sizes.
 */
#include "effect/GodPower.h"

#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/StatusCure.h"
#include "effect/Thrust.h"
#include "effect/ThrustHit.h"
#include "engine/FieldMath.h"

// Angle and radius share one eased factor, so the path spirals when both change. Angle 0 points to
// −y: going linearly from 0 to π at a constant radius of 2, the halfway value is (2, 0) and the
// end is (0, 2).
bool PolarVec2(float* v, const float* b, double age, double life, EffectCurve c, const float* p1,
               const float*) {
  // As the other channels: a life of zero holds the start, no curve is linear.
  const double t = life != 0 ? age / life : 0.0;
  const float e = c ? c(t) : float(t);
  const float angle = b[0] + e * (b[1] - b[0]);
  const float radius = p1[0] + e * (p1[1] - p1[0]);
  v[0] = radius * std::sin(angle);
  v[1] = -radius * std::cos(angle);
  return true;
}

namespace efEffect {

namespace {

constexpr float kWhite[4] = {1, 1, 1, 0};

/// The orb colours, taken in turn.
constexpr D3DCOLOR kOrbColors[12] = {0x64FFFFFF, 0x6464FA14, 0x6432C832, 0x646464C8, 0x643232C8, 0x64643296,
                                     0x64969632, 0x64C86432, 0x64C85032, 0x64C83232, 0x64C86496, 0x64FFFFFF};

/// The white cone of the god power aligned to its direction, from a
/// position and scale to another position and scale; null when its mesh
/// cannot be built.
CEffectModel* StrikeCone(double life, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                         const D3DXVECTOR3& scaleFrom, const D3DXVECTOR3& scaleTo, EffectCurve curve,
                         const D3DXVECTOR3& direction) {
  CEffectModel* m = MakeAxisBand(
      ModelDesc(from, scaleFrom.x, scaleFrom.y, scaleFrom.z, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 3, 1), 3, life,
      1.2f, 32, 0.6f, "effect06", &direction, kWhite, kWhite, 0, 150);
  if (!m) return nullptr;
  ModelChannel(m, kMcPosition, LerpVec3, curve, to.x, to.y, to.z);
  ModelChannel(m, kMcScale, LerpVec3, curve, scaleTo.x, scaleTo.y, scaleTo.z);
  ModelFade(m, 0.1f, 0.7f);
  return m;
}

}  // namespace

// ---- the god power ----

CGodPower::CGodPower(float size, const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
    : CEffect(kLogicLayer), position_(position), size_(size) {
  // Normalised first, so that the offsets along D below are measured in sizes alone.
  D3DXVec3Normalize(&direction_, &direction);
  const D3DXVECTOR3& P = position_;
  const D3DXVECTOR3& D = direction_;
  const float s = size_;
  for (int32_t i = 0; i < kChargingCones; ++i) {
    // Delays run from 0 to 0.75 s. With a life of 0.3 s the last cone is only half done when the
    // strike fires at 0.9 s.
    const double delay = kChargeDelay * i;
    if (CEffectModel* m = StrikeCone(0.3, P, P + D * (0.6f * s), D3DXVECTOR3(3.6f * s, -2, 3.6f * s),
                                     D3DXVECTOR3(0.6f * s, -8, 0.6f * s), T_SQRT, D))
      m->age_ = -delay;
    // The sounds stand outside the null check, so a cone that cannot be built is still heard.
    CSoundEffect::Play("ef109", 100, delay);
    CSoundEffect::Play("ef70z", 100, delay);
  }
}

bool CGodPower::Update(double dt) {
  if (age_ < fireTime_) return true;
  const D3DXVECTOR3& P = position_;
  const D3DXVECTOR3& D = direction_;
  const float s = size_;

  // True only in the step that crosses fireTime_, since age_ - dt is the age before it: with steps
  // of 0.02 s it holds at 0.91 but no longer at 0.93.
  if (age_ - dt < fireTime_) {
    SpawnThrustSparks(P, s);
    new (std::nothrow) CHitThrust2(s / 2, P, D, true);
    for (const char* name : {"ef044", "ef048", "ef082", "ef703", "ef931", "ef933"})
      CSoundEffect::Play(name, 100, 0);
  }

  if (orbs_ < kOrbs) {
    for (int32_t n = CountPeriods(kOrbPeriod, age_, dt); n > 0 && orbs_ < kOrbs; --n) {
      if (CBillboard* b = MakeSprite(3, "ball_02", P, s, s, 0, kOrbColors[orbs_ % 12], 0.4)) {
        b->depthTest_ = 0;
        MoveTo(b, P + D * (5 * s), T_LERP);
        Fade(b, 0.1f, 0.7f);
      }
      // Counted even when no sprite was made; otherwise a failure would keep the effect alive past
      // its quota.
      ++orbs_;
    }
  }

  if (cones_ < kRecoilCones) {
    // Straight up the cones recoil from the origin itself.
    const D3DXVECTOR3 start = D.y == 1.0f ? P : P + D * (0.8f * s);
    for (int32_t n = CountPeriods(kConePeriod, age_, dt); n > 0 && cones_ < kRecoilCones; --n) {
      // The charge in reverse: the cone returns to P while it widens from 0.8 to 4.8 sizes and
      // shortens from 8 to 2.
      StrikeCone(0.4, start, P, D3DXVECTOR3(0.8f * s, -8, 0.8f * s), D3DXVECTOR3(4.8f * s, -2, 4.8f * s),
                 T_POW2, D);
      ++cones_;
    }
  }
  // The orbs need about 0.48 s and the cones about 0.3 s, so the orbs normally decide the end.
  // Pieces still in flight are not waited for.
  return !(orbs_ >= kOrbs && cones_ >= kRecoilCones);
}

// ---- compositions ----

void SpawnEffect200(const D3DXVECTOR3& position, float size) {
  SpawnUpwardSkillHit(position, size);
  for (int i = 0; i < 2; ++i)
    if (auto* smoke = new (std::nothrow)
            CSmoke(position + D3DXVECTOR3(0, size / 8, 0), size, 0x50F0F0F0, 0.012, 1.0f, 0))
      smoke->age_ = 0.2;  // joins its timeline 0.2 s in
}

// The angle is measured in the ground plane from +z towards +x: 0 heads along +z, π/2 along +x.
void SpawnEffect201(const D3DXVECTOR3& position, float size, float angle) {
  const D3DXVECTOR3& P = position;
  const float S = size;
  const D3DXVECTOR3 D(std::sin(angle), 0, std::cos(angle));
  D3DXVECTOR3 axis;
  float turn = 0;
  // The turn carries the upright axis onto D, so a ring laid out flat ends up facing the heading.
  // D is horizontal, hence at right angles to the upright, and the axis is well defined.
  kestrin::GetRotationAxisAngle(&axis, &turn, D3DXVECTOR3(0, 1, 0), D);
  D3DXMATRIX M;
  D3DXMatrixRotationAxis(&M, &axis, turn);

  auto stone = [&](const D3DXVECTOR3& at, float k, double life, float spin, const D3DXVECTOR3& to,
                   double delay) {
    CBillboard* b = MakeSprite(3, "stone_01", at, k, k, spin, 0xC8F08C46, life);
    if (!b) return;
    b->depthTest_ = 0;
    MoveTo(b, to, T_SQRT);
    Fade(b, 0.1f, 0.7f);
    b->age_ = -delay;
  };
  // A ring of stones round the heading, thrown along it.
  for (int i = 0; i < 12; ++i) {
    // Draws go into locals one statement at a time, because C++ leaves the evaluation order of
    // arguments open and the random sequence could change. At size 15 these stones measure 0.3 to
    // 0.75.
    float k = (0.05f - 0.03f * DrawR()) * S;
    double life = 0.4 + 0.1 * DrawR53();
    float phi = DrawRc() * kTwoPi;
    D3DXVECTOR3 flat(0.6f * S * std::cos(phi), 0, 0.6f * S * std::sin(phi)), o;
    D3DXVec3TransformCoord(&o, &flat, &M);
    float spin = DrawR() * kTwoPi;
    float m = 1.2f + 1.2f * DrawR();
    double delay = 0.2 * DrawR53();
    stone(P + o, k, life, spin, P + o + D * (m * S), delay);
  }
  // Stones scattered in the upright x-y plane.
  for (int i = 0; i < 12; ++i) {
    float k = (0.07f + 0.13f * DrawR()) * S;
    double life = 0.4 + 0.1 * DrawR53();
    float spin = DrawR() * kTwoPi;
    float psi = DrawRc() * kTwoPi;
    float m = 0.8f + 0.4f * DrawR();
    double delay = 0.2 * DrawR53();
    stone(P, k, life, spin, P + D3DXVECTOR3(std::sin(psi), std::cos(psi), 0) * (m * S), delay);
  }
  SpawnAxisQuad("circle_11", P, 2 * S, 0x64C86432, &D, 0.4);
  if (CPrimitive* ring = SpawnAxisQuad("circle_11", P, 2 * S, 0x64C86432, &D, 0.4)) ring->age_ = -0.08;
  SpawnAxisQuad("circle_04", P, 4 * S, 0x64FFFFFF, &D, 0.4);
  SpawnThrustSparks(P, S);
  // The last argument false gives the orange hit; CGodPower passes true for the blue one.
  new (std::nothrow) CHitThrust2(S / 2, P, D, false);
  for (const char* name : {"ef703", "ef095", "ef704", "ef933", "ef061", "ef806", "ef060", "ef073", "ef803"})
    CSoundEffect::Play(name, 100, 0);
}

void SpawnEffect205(const D3DXVECTOR3& position, float size) {
  const float S = size;
  for (int j = 0; j < 16; ++j) {
    const double t = 0.03 * j;
    const float theta = DrawR() * kTwoPi;
    // Flashes, needles and slash share this point and the start time t. At size 8 it lies 11.2 out
    // and 5.6 up.
    const D3DXVECTOR3 Q =
        position + D3DXVECTOR3(1.4f * S * std::cos(theta), 0.7f * S, 1.4f * S * std::sin(theta));
    for (int k = 0; k < 2; ++k) {
      CBillboard* b = MakeSprite(3, "hit1", Q, 0, 0, 0, 0xA06464C8, 0.2);
      if (!b) continue;
      b->depthTest_ = 0;
      GrowTo(b, 2 * S, 2 * S, T_SQRT);
      Fade(b, 0, 0.7f);
      // The second flash trails the first by 0.05 s; the last slash, j = 15, starts at 0.45 s.
      b->age_ = -(0.05 * k + t);
    }
    SpawnNeedleBurst(Q, 0xC8C86432, S, 0.1f, 1.0, t);
    if (auto* knife = new (std::nothrow) CKnifeSkill(7.5f * S, Q, DrawR() * kTwoPi, 0.7f)) knife->age_ = -t;
    CSoundEffect::Play("se908", 100, t);
  }
}

void RegisterGodPowerCompositions() {
  RegisterComposition(200, [](const CompositionCall& c) { SpawnEffect200(c.target, 15); });
  // The catalogue's heading from its origin to its point.
  RegisterComposition(201, [](const CompositionCall& c) {
    // SpawnEffect201 builds its heading as (sin, cos), hence the negated z difference and the
    // added quarter turn. A target straight along +z gives atan2(-1, 0) + π/2 = 0, which is +z
    // again.
    float angle = std::atan2(c.origin.z - c.target.z, c.target.x - c.origin.x) + kPi / 2;
    SpawnEffect201(c.target, 15, angle);
  });
  RegisterComposition(205, [](const CompositionCall& c) { SpawnEffect205(c.target, 8); });
}

}  // namespace efEffect
