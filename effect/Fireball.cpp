#include "effect/Fireball.h"

#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/Billboard.h"
#include "effect/CompositionTable.h"
#include "effect/FireHits.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

namespace {

constexpr double kAfterImagePeriod = 0.033;
constexpr double kAfterImageLife = 0.3;
constexpr double kSmokeLife = 0.4;
constexpr float kBallSize = 3.0f;

/// The launch direction when source and target coincide: the identity's forward.
const D3DXVECTOR3 kRestDirection(0, 0, 1);

/// normalize(v), or `fallback` when v has no finite, non-zero length.
D3DXVECTOR3 NormalOr(const D3DXVECTOR3& v, const D3DXVECTOR3& fallback) {
  const float length = D3DXVec3Length(&v);
  if (!(length > 0) || !std::isfinite(length)) return fallback;
  return v * (1.0f / length);
}

/// (cos a cos e, sin e, sin a cos e) from two fresh draws, e first.
D3DXVECTOR3 RandomTilt() {
  const float e = kTwoPi * DrawR();
  const float a = kTwoPi * DrawR();
  return D3DXVECTOR3(std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e));
}

}  // namespace

CFireball::CFireball(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR color, double flightTime,
                     float size)
    : CEffect(kLogicLayer), flightTime_(flightTime), from_(from), to_(to), size_(size), color_(color) {
  auto* ball = new (std::nothrow) CBBAfter(flightTime, MakeBillboardDesc(from, size, size, 0, color), 3,
                                           kAfterImagePeriod, kAfterImageLife);
  if (ball && Place(static_cast<CBillboard*>(ball), "smoke")) {
    MoveTo(ball, to, T_LERP);
    GrowTo(ball, 0, 0, T_LERP);
    Fade(ball, 0.1f, 1.0f);
  }
  CSoundEffect::Play("ef064", 100, 0);
  CSoundEffect::Play("ef063", 100, 0);
}

bool CFireball::Update(double dt) {
  const D3DXVECTOR3 line = to_ - from_;
  for (int32_t i = 0, n = CountPeriods(kSmokePeriod, age_, dt); i < n; ++i) {
    // With no flight time the ball is already at its goal.
    const double t = flightTime_ > 0 ? (age_ - dt + kSmokePeriod * i) / flightTime_ : 1.0;
    const D3DXVECTOR3 at = from_ + line * float(t);
    SpawnDriftSmoke(at, color_, (0.7f + 0.1f * DrawR()) * size_, nullptr, kSmokeLife);
  }
  return flightTime_ > age_;
}

void SpawnEffect251(const D3DXVECTOR3& S, const D3DXVECTOR3& T, double t, bool red) {
  // A flight time of 0 or below (or none at all) arrives at once.
  if (!(t > 0)) t = 0;
  if (red)
    SpawnShine(S, 0xC86432, 6.0f, 0xC83232, 0.5, 0);
  else
    SpawnShine(S, 0x6464C8, 6.0f, 0x3232C8, 0.5, 0);
  // A source on its target has no direction of its own: keep the rest direction.
  const D3DXVECTOR3 D = NormalOr(T - S, kRestDirection);
  const D3DXVECTOR3 D1 = NormalOr(D * 3.0f + RandomTilt(), D);
  const D3DCOLOR puff = red ? 0xC8C85032 : 0x966464C8;
  for (int i = 0; i < 4 * 2; ++i) {
    const D3DXVECTOR3 tilt = RandomTilt();
    const D3DXVECTOR3 w = NormalOr(D1 * 3.0f + tilt, D1) * (2 + DrawRc());
    SpawnDriftSmoke(S, puff, 0.9f + 0.3f * DrawR(), &w, kSmokeLife);
  }
  new (std::nothrow) CFireball(S, T, puff, t, kBallSize);
  for (const char* name : {"ef063", "ef064", "ef704", "ef703"}) CSoundEffect::Play(name, 100, t);
  auto* fire = new (std::nothrow) CFire(T, 4.0f, 0, 0.5f, 12, 18, red ? 0xA0C85032 : 0x786464C8,
                                        red ? 0xC8F0321F : 0xC81F32F0, false, 0.03, 1.6);
  // The fire breaks out when the ball arrives.
  if (fire) fire->age_ = -t;
}

void SpawnEffect252(const D3DXVECTOR3& P, float K) {
  const float h = (0.4f + 0.2f * DrawRc()) * K;
  const float angle = 0.4f * DrawRc() - 0.2f;
  CBillboard* heart = MakeSprite(3, "heart_01", P, h, h, angle, 0xC8C86496, 0.4);
  if (heart) {
    heart->depthTest_ = 0;
    GrowTo(heart, 3 * h, 3 * h, T_LERP);
    Fade(heart, 0.1f, 0.8f);
  }
  SpawnShine(P, 0xC86496, 1.5f * K, 0xC86496, 0.5, 0);
}

void RegisterFireballCompositions() {
  RegisterComposition(251,
                      [](const CompositionCall& c) { SpawnEffect251(c.origin, c.target, c.time, true); });
  RegisterComposition(252, [](const CompositionCall& c) { SpawnEffect252(c.target, c.scale); });
  RegisterComposition(253,
                      [](const CompositionCall& c) { SpawnEffect251(c.origin, c.target, c.time, false); });
}

}  // namespace efEffect
