/*
 * Builds an uppercut blast from a one-off burst and a rising chain of smaller bombs. The
 * constructor of the blast releases the flash, smoke, embers, light, quake and sounds, and its
 * Update then spawns the bombs and an early spray of sparks. Each bomb is an emitter of its own
 * that flashes at once and scatters glows late in its life. Two further spawners make smoke and
 * sparks that share one way of being thrown and lifted.
 */
#include "effect/UpperHit.h"

#include "effect/BattlePieces.h"
#include "effect/EffectCatalogue.h"
#include "effect/EffectLight.h"
#include "effect/Emitters.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

namespace {

/// The lift scheme both spawners share: thrown sideways by up to five sizes,
/// braked, lifted by `lift`.
void Lift(CBillboard* b, float size, float lift, double life) {
  float d = 5 * DrawRc();
  float c = DrawR() * kTwoPi;
  D3DXVECTOR3 v0(d * size * std::cos(c), 0, d * size * std::sin(c));
  float q = -(1.3f + 0.3f * DrawRc());
  float up = (5 + 3 * DrawRc()) * lift;
  float t = float(life), t2 = float(life * life);
  // Velocity is divided by the life and acceleration by its square, so the path covers the same
  // distance whatever the life. Sideways, q lies between -1.3 and -1.6, so the braking exceeds the
  // starting push and the piece drifts back a little near the end.
  Throw(b, D3DXVECTOR3(v0.x, lift, v0.z) / t, D3DXVECTOR3(q * v0.x, up, q * v0.z) / t2, T_LERP);
}

}  // namespace

CBillboard* SpawnLiftSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, float rise, double life) {
  // Even unused, the draw moves the random sequence on, so removing it would change the values
  // drawn after it.
  DrawRc();  // taken and not used
  float s0 = (0.4f + 0.2f * DrawRc()) * size;
  float angle = DrawRc() * kTwoPi;
  CBillboard* b = MakeSprite(1, "smoke_00", position, s0, s0, angle, color, life);
  if (!b) return nullptr;
  Lift(b, size, rise, life);
  GrowTo(b, 2.4f * s0, 2.4f * s0, T_LERP);
  Fade(b, 0.2f, 0.6f);
  return b;
}

CBillboard* SpawnLiftSpark(const D3DXVECTOR3& position, D3DCOLOR color, float size, double life) {
  DrawRc();  // taken and not used
  float s0 = (0.8f + 0.2f * DrawRc()) * size;
  float angle = DrawRc() * kTwoPi;
  CBillboard* b = MakeSprite(3, "ball_02", position, s0, s0, angle, color, life);
  if (!b) return nullptr;
  Lift(b, size, size, life);
  GrowTo(b, 1.6f * s0, 1.6f * s0, T_LERP);
  TintTo(b, 0, T_LERP);
  Fade(b, 0.2f, 0.6f);
  return b;
}

// ---- the uppercut blast ----

CUpperHitEx::CUpperHitEx(float size, const D3DXVECTOR3& position)
    : CEffect(kLogicLayer), position_(position), size_(size) {
  const float s = size;
  const D3DXVECTOR3 P = position;
  SpawnGrowingBillboard("circle_11", P, 10 * s, 0xC8C86432, 3, 0.7);
  auto* smoke = new CSmoke(P + D3DXVECTOR3(0, s / 2, 0), 3 * s, 0xA0C8C8C8, 0.012, 1.0f, 0);
  // Starting at age 0.2 puts the smoke ahead in its course from its first frame.
  smoke->age_ = 0.2;
  const float h = s / 2;
  for (int i = 0; i < 24; ++i) {
    float theta = DrawRc() * kTwoPi;
    float d = DrawR() * s;
    float e = (0.15f + 0.35f * DrawRc()) * h;
    uint32_t alpha = RandomRange(140, 255);
    double life = 0.8 + 0.4 * DrawR52();
    D3DXVECTOR3 at = P + D3DXVECTOR3(std::cos(theta), 0, std::sin(theta)) * d;
    CBillboard* b = MakeSprite(3, "ball_02", at, e, e, 0, WithAlpha(0xC86432, alpha), life);
    if (!b) continue;
    float a = DrawRc() * kTwoPi, el = DrawRc() * kTwoPi;
    float m = 1.8f - 1.4f * DrawRc();
    float k = 1 + DrawRc();
    // The speeds grow with the square of h but gravity only with h. Size 6 gives h = 3 and an
    // upward part of 63 to 126, far above the 5.4 that the elevation term can take away.
    float up = (7 + 7 * DrawRc()) * h * h;
    D3DXVECTOR3 v(m * k * h * h * std::cos(a) * std::cos(el), up + m * h * std::sin(el),
                  m * k * h * h * std::sin(a) * std::cos(el));
    Throw(b, v, D3DXVECTOR3(0, -15 * h, 0), T_LERP);
    Fade(b, 0.0f, 0.7f);
  }
  const float light[3] = {P.x, P.y + 1, P.z};
  const float rgba[4] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f};
  SpawnAutoLight(light, rgba, 7.5f * s, 0.05, 0.5, 0.4);
  GetCatalogueBattle().RequestQuake({1.2, 1.3f, 1.0f, 1.0f, 1.0f});
  for (const char* name : {"ef073", "ef060", "ef061", "ef803", "ef064", "ef077"})
    CSoundEffect::Play(name, 100, 0);
}

bool CUpperHitEx::Update(double dt) {
  const float s = size_;
  for (int32_t n = CountPeriods(0.05, age_, dt); n > 0; --n) {
    float f = float(2 * ((age_ - dt) + 0.05 * bombs_));
    // As f goes from 0 to 1, the bombs shrink from 1.5 to 0.7 sizes and climb from the ground to
    // three sizes up.
    float R = 1.5f * s - 0.8f * s * f;
    new CTwinkleBom(R, position_ + D3DXVECTOR3(0, 3 * s * f, 0), 1.1f * R, 0.4);
    // This is the one place where the blast ends, after the bomb that reaches f = 1 has been
    // spawned; sparks of that frame are skipped.
    if (f >= 1) return false;
    ++bombs_;
  }
  if (age_ - dt < 0.25) {
    for (int32_t n = CountPeriods(0.01, age_, dt); n > 0; --n) {
      float r = DrawR();
      // One squared draw sets both lean and length, so most sparks stay near upright and those
      // that lean more are shorter. With r = 0.5, q is 0.25: the lean is 9 degrees and the length
      // factor 0.9.
      float q = r * r;
      float L = (1 - 0.4f * q) * (1.6f + 0.9999999f * DrawRc()) * 1.6f * 0.7f * s;
      float w = (0.002f + 0.018f * DrawRc()) * L;
      uint32_t alpha = RandomRange(160, 240);
      float angle = (GlobalRandom().Next() & 1) ? -0.2f * kPi * q : 0.2f * kPi * q;
      float pivot = 2.7f + 0.5f * DrawRc();
      double life = 0.4 + 0.1 * DrawR52();
      SpawnSparkBall(position_, WithAlpha(0xC84146, alpha), L, w, angle, pivot, life);
    }
  }
  return true;
}

void SpawnEffect402(const D3DXVECTOR3& position) { new CUpperHitEx(6, position); }

// ---- the twinkle bomb ----

CTwinkleBom::CTwinkleBom(float size, const D3DXVECTOR3& position, float spread, double life)
    : CEffect(kLogicLayer), life_(life), position_(position), size_(size), spread_(spread) {
  // Each row holds the start and end size of one flash as a share of the bomb's size; both flashes
  // double.
  const float grow[2][2] = {{0.5f, 1.0f}, {0.35f, 0.7f}};
  for (auto& g : grow) {
    float angle = DrawRc() * kTwoPi;
    if (CBillboard* b = MakeSprite(3, "explo_00", position, g[0] * size, g[0] * size, angle, color_, life)) {
      GrowTo(b, g[1] * size, g[1] * size, T_SQRT);
      Fade(b, 0.2f, 0.7f);
      b->depthTest_ = 0;
    }
  }
}

bool CTwinkleBom::Update(double dt) {
  // With a life of 0.4 s the glows come from 0.24 s until the bomb ends at 0.36 s, five for every
  // 0.06 s.
  if (age_ >= 0.6 * life_) {
    for (int32_t n = 5 * CountPeriods(0.15 * life_, age_, dt); n > 0; --n) {
      float a = DrawRc() * kTwoPi, e = DrawRc() * kTwoPi;
      D3DXVECTOR3 u = Direction(a, e);
      // The square root pushes the draws outwards, 0.25 becoming 0.5, so the glows do not crowd at
      // the centre.
      float d = std::sqrt(DrawR()) * spread_;
      float k = (0.05f + 0.35f * DrawR()) * size_;
      if (CBillboard* b =
              MakeSprite(3, "ball_02", position_ + u * (0.5f * d), k / 2, k / 2, 0, color_, 0.6 * life_)) {
        // The glow drifts along its own direction from half to nine tenths of its distance. It
        // lives 0.6 of the bomb's life, so it outlasts the bomb that made it.
        MoveTo(b, position_ + u * (0.9f * d), T_LERP);
        GrowTo(b, k, k, T_SQRT);
        Fade(b, 0.1f, 0.7f);
        b->depthTest_ = 0;
      }
    }
  }
  return age_ < 0.9 * life_;
}

}  // namespace efEffect
