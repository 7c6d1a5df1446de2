/*
 * Builds hit effects for numbered compositions out of shared rings, sparks, streaks, balls and
 * sounds. The registered lambdas pass the call's points, and for the wind strikes its time, to the
 * SpawnEffect functions, which create everything at once. Timing comes from negative start ages,
 * so pieces at the target can be made together with the vortices that fly there. CReppa is the
 * exception: it waits out its delay as an effect and builds its burst in a single Update.
 */
#include "effect/Reppa.h"

#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/GodPower.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/StatusCure.h"
#include "effect/Tornado.h"
#include "foundation/Log.h"

namespace efEffect {

namespace {

/// The colour of the wind vortices.
constexpr D3DCOLOR kVortexColor = 0xC86464C8;
/// The strike direction of the god power of number 206: straight up.
const D3DXVECTOR3 kUp(0, 1, 0);

/// `count` growing rings on blend index 3, ring i starting `step` × i (plus `delay`) late.
void Rings(int count, const char* texture, const D3DXVECTOR3& at, float size, D3DCOLOR color, double life,
           double step, double delay = 0) {
  // With a step of 0.05 and a delay of 1, the rings start after 1.0 s and 1.05 s. A ring that
  // could not be made is skipped and the others keep their times.
  for (int i = 0; i < count; ++i)
    if (CBillboard* b = SpawnBurstBillboard(texture, at, size, color, life)) b->age_ = -step * i - delay;
}

}  // namespace

// ---- shared pieces ----

void SpawnBallSphere(const D3DXVECTOR3& P, float S, D3DCOLOR color) {
  for (int i = 0; i < 32; ++i) {
    const float elevation = kTwoPi * DrawR();
    const float azimuth = kTwoPi * DrawR();
    const D3DXVECTOR3 D = Direction(azimuth, elevation);
    // The square root pushes the balls outwards instead of crowding them at the centre. For S = 5,
    // r is at most 4, and such a ball travels from 2 to 3.6 away from P.
    const float r = std::sqrt(DrawRc()) * S * 0.8f;
    const float h = 0.15f + 1.05f * DrawRc();
    CBillboard* b = MakeSprite(3, "ball_02", P + D * (r * 0.5f), 0.5f * h, 0.5f * h, 0, color, 0.4);
    // Drawn before the null check, so a refused ball uses as many random numbers as an accepted
    // one.
    const double late = 0.2 * DrawR53();
    if (!b) continue;
    b->depthTest_ = 0;
    MoveTo(b, P + D * (r * 0.9f), T_LERP);
    GrowTo(b, h, h, T_SQRT);
    Fade(b, 0.1f, 0.7f);
    b->age_ = -late;
  }
}

CPrimitive* SpawnWindVortex(double delay, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size,
                            double life) {
  CPrimitive* p = MakeFlatQuad(3, "wind_00", from, size, size, kPi, kVortexColor, life);
  if (!p) return nullptr;
  p->depthTest_ = 0;
  // The flight starts after the delay and takes the whole life, so the vortex arrives at delay +
  // life.
  p->age_ = -delay;
  MoveTo(p, to, T_LERP);
  // From pi to -5 pi is three full turns during the flight.
  TurnTo(p, -5 * kPi, T_LERP);
  const float radius[4] = {0.5f, 0.5f, 0, 0};
  p->SetChannel(kChPivot, PolarVec2, T_LERP, radius);
  Fade(p, 0.1f, 0.9f);
  return p;
}

// ---- the reppa burst ----

CReppa::CReppa(float size, double delay, const D3DXVECTOR3& position)
    : CEffect(kLogicLayer), position_(position), size_(size) {
  age_ = -delay;
}

// The age is not checked here: the first Update builds the whole burst, and false ends the effect.
// The sounds therefore take no delay of their own.
bool CReppa::Update(double) {
  const D3DXVECTOR3& P = position_;
  const float S = size_;
  Rings(3, "circle_11", P, 2.2f * S, 0x50644BC8, 0.4, 0.05);
  Rings(2, "circle_04", P, 2.6f * S, 0x50FFFFFF, 0.4, 0.08);
  for (const char* name : {"ef933", "ef044", "ef703", "sb020"}) CSoundEffect::Play(name, 100, 0);
  SpawnFireSparks(P, S);
  Rings(3, "circle_30", P, 1.6f * S, 0x64C86496, 0.3, 0.05);
  SpawnHitStreaks(P, 0x646464C8, 1.4f * S, 24, 1.0f, 1.2, 0);
  SpawnBallSphere(P, S, 0xC86464C8);
  return false;
}

// ---- the wind strikes ----

void SpawnEffect202(const D3DXVECTOR3& A, const D3DXVECTOR3& B, double t) {
  // The pieces at B wait t seconds, while the vortex below leaves A at once and lives t seconds,
  // so they appear as it lands. Both times must stay the same.
  SpawnFlashHit(B, 0x8C5A5AE6, 5.0f, kTwoPi * DrawRc(), 0xC85A5AE6, 1.0f, t);
  SpawnOrbBurst(8, B, 0x8C6464C8, 5.5f, 0.15f, 0.6, t);
  SpawnHitStreaks(B, 0xF03232C8, 6.0f, 12, 0.5f, 0.8, t);
  for (float size : {7.5f, 10.0f}) SpawnShine(B, 0xC86432, size, 0xC83232, 0.2, t);
  Rings(2, "circle_11", B, 7.5f, 0x645A5AE6, 0.3, 0.05, t);
  Rings(2, "circle_30", B, 14.0f, 0x645A5AE6, 0.3, 0.05, t);
  for (const char* name : {"ef061", "ef044", "sb020"}) CSoundEffect::Play(name, 100, t);
  SpawnWindVortex(0, A, B, 3.0f, t);
  CSoundEffect::Play("se907", 100, 0);
}

void SpawnEffect203(const D3DXVECTOR3& A, const D3DXVECTOR3& B, double t) {
  // The burst is timed to the first vortex. With t = 0.5 the three land after 0.5, 0.6 and 0.7 s,
  // the later two into a burst already under way.
  new CReppa(5.0f, t, B);
  for (int i = 0; i < 3; ++i) {
    SpawnWindVortex(0.1 * i, A, B, 4.0f, t);
    CSoundEffect::Play("se907", 100, 0.1 * i);
  }
}

// ---- the large burst ----

void SpawnEffect306(const D3DXVECTOR3& P) {
  Rings(2, "circle_04", P, 36.4f, 0x50FFFFFF, 0.4, 0.08);
  new CConcentrate(P, 0x78C85032, 0.15, 0.005, 49, 0.2f);
  SpawnFireSparks(P, 7);
  Rings(3, "circle_30", P, 11.2f, 0x64C86496, 0.3, 0.05);
  SpawnBallSphere(P, 7, 0xC8C85032);
  for (int i = 0; i < 3; ++i) {
    CBillboard* b = MakeSprite(3, "ball_03", P, 0, 2.625f, -0.1f, 0x78C85032, 0.2);
    if (!b) continue;
    b->depthTest_ = 0;
    // It stretches sideways as it thins.
    GrowTo(b, 52.5f, 0, T_LERP);
    Fade(b, 0.1f, 0.7f);
    // Using i + 1 holds back even the first line, so the three start at 0.04, 0.08 and 0.12 s.
    b->age_ = -0.04 * (i + 1);
  }
  for (const char* name : {"se909", "ef933", "ef044", "ef703", "sb022"}) CSoundEffect::Play(name, 100, 0);
}

// ---- the lead-ins of the god power and the explosion ----

void SpawnEffect206(const D3DXVECTOR3& P) {
  // The glow keeps its size of 9 and changes only in brightness. The god power is made even when
  // the glow is refused.
  if (CPrimitive* glow = MakeFlatQuad(3, "ball_03", P, 9, 9, 0, 0xFF6464C8, 1.0)) Fade(glow, 0.8f, 0.9f);
  new CGodPower(15.0f, P, kUp);
}

void SpawnEffect250(const D3DXVECTOR3& P) {
  // A null axis lays the quads flat on the ground with their normal straight up.
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* q = SpawnAxisQuad("circle_11", P, 30, 0x64C86432, nullptr, 0.4)) q->age_ = -0.08 * i;
  SpawnAxisQuad("circle_04", P, 60, 0x64FFFFFF, nullptr, 0.4);
  new CExplosion(10.0f, P, 1);
}

// For 202 and 203 the call's time is the flight time. The other three happen at the target and
// ignore both origin and time.
void RegisterReppaCompositions() {
  RegisterComposition(202, [](const CompositionCall& c) { SpawnEffect202(c.origin, c.target, c.time); });
  RegisterComposition(203, [](const CompositionCall& c) { SpawnEffect203(c.origin, c.target, c.time); });
  RegisterComposition(206, [](const CompositionCall& c) { SpawnEffect206(c.target); });
  RegisterComposition(250, [](const CompositionCall& c) { SpawnEffect250(c.target); });
  RegisterComposition(306, [](const CompositionCall& c) { SpawnEffect306(c.target); });
}

}  // namespace efEffect
