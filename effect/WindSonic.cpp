/*
 * Plays two timed effects and registers them under composition numbers 138 and 104. CWindSonic
 * works through phase_: its age runs the whirl up to duration_, a single burst follows, and two
 * ground waves end it when Update returns false. SpawnEffect104 does its work in one call, giving
 * each puff its whole motion and a negative starting age, so the staggering needs no further
 * control from here.
 */
#include "effect/WindSonic.h"

#include <cmath>

#include "app/dx/D3DApplication.h"
#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/Tornado.h"
#include "engine/FieldMath.h"

namespace efEffect {

// ---- the wind sonic ----

CWindSonic::CWindSonic(const D3DXVECTOR3& centre) : CEffect(kLogicLayer), centre_(centre) {
  for (double delay : {0.01, 0.21, 0.41}) CSoundEffect::Play("ef075b", 100, delay);
}

bool CWindSonic::Update(double dt) {
  const double d = duration_;
  const float size = size_;
  if (discsMade_ < kWhirlDiscs) {
    // A duration_ of 0.3 makes the period 0.015 s, about 20 discs over the whirl; the second test
    // holds the cap of 24 even when one long frame covers many periods.
    for (int32_t n = CountPeriods(d / 20, age_, dt); n > 0 && discsMade_ < kWhirlDiscs; --n) {
      SpawnWindPrimitive(centre_, 1.5f * size, 0, d);
      ++discsMade_;
    }
  }
  if (age_ < d) return true;
  if (phase_ == 0) {
    phase_ = 1;
    // The negative ages stagger the discs: with d = 0.3 the last of these 20 starts at -19 * 0.3 /
    // 20 = -0.285 s.
    for (int i = 0; i < 20; ++i)
      if (CBillboard* b = SpawnWindPrimitive(centre_, 0, 1.5f * size, d)) b->age_ = -i * d / 20;
    for (int i = 0; i < 10; ++i)
      if (CBillboard* b = SpawnWindPrimitive(centre_, 0, 0.8f * size, d)) b->age_ = -i * d / 10;
  }
  for (int32_t n = CountPeriods(0.2, age_, dt); n > 0; --n) {
    SpawnFlatDisc(centre_, 0x7864C832, 2 * size, 0x966464C8, 1.0f, 0.6);
    SpawnFlatQuad("circle_11", centre_, 1.2f * size, 0x966464C8, 3, 0.7);
    if (soundsOn_) {
      CSoundEffect::Play("ef810", 100, 0);
      CSoundEffect::Play("ef061", 100, 0);
    }
    // The wave made after the first one is the last: a long frame makes no third.
    if (phase_++ >= kLastWavePhase) return false;
  }
  return true;
}

// ---- the smoke burst ----

namespace {

/// The turn that takes +y onto the direction from the look-at point to the
/// eye; none while the camera gives no usable direction.
D3DXMATRIX SheetFacingCamera() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (!D3dapp) return m;
  const D3DXVECTOR3 v = -D3dapp->ViewDirection;
  const float length = D3DXVec3Length(&v);
  // A zero, NaN or infinite view direction has no axis to turn about, so the sheet stays flat.
  if (!std::isfinite(length) || length < 1e-6f) return m;
  D3DXVECTOR3 axis;
  float angle = 0;
  kestrin::GetRotationAxisAngle(&axis, &angle, D3DXVECTOR3(0, 1, 0), v);
  D3DXMatrixRotationAxis(&m, &axis, angle);
  return m;
}

}  // namespace

void SpawnEffect104(const D3DXVECTOR3& target) {
  new CSmokeBall(target, 1.0);
  const D3DXMATRIX M = SheetFacingCamera();
  constexpr int kRings = 200;
  for (int k = 0; k < kRings; ++k) {
    // The square root makes the outer limit grow by equal areas: k = 50 gives 30 * 0.5 = 15, half
    // the full radius.
    const float R = 30 * std::sqrt(float(k) / kRings);
    const float F = 1 + float(k) / kRings;
    const bool light = (k & 1) != 0;
    for (int puff = 0; puff < 3; ++puff) {
      const float r = DrawRc() * R;
      const float theta = kTwoPi * DrawR();
      const D3DXVECTOR3 local(std::cos(theta) * r, 10, std::sin(theta) * r);
      D3DXVECTOR3 offset;
      D3DXVec3TransformCoord(&offset, &local, &M);
      const uint32_t alpha = RandomRange(140, 200);
      const D3DCOLOR color = (alpha << 24) | (light ? 0xF0F0F0u : 0xB4B4B4u);
      const float s = (0.4f + 0.2f * DrawRc()) * 5 * F;
      const float a = kTwoPi * DrawRc();
      const double life = (0.8 + 0.4 * DrawR52()) / 0.7;
      CBillboard* b = MakeSprite(1, "smoke_00", target + offset, s, s, a, color, life);
      // These draws come before the null test, so a sprite that was not made uses up as many
      // random numbers as one that was.
      const float phi = kTwoPi * DrawRc();
      const float spread = 0.75f + 0.5f * DrawRc();
      const float rise = 15 * DrawRc();
      const float turn = kPi / 2 * DrawRc() - kPi / 4;
      if (!b) continue;
      b->depthTest_ = 0;
      b->current_.color = WithAlpha(color, 0);
      Throw(b, D3DXVECTOR3(std::cos(phi), 0, std::sin(phi)) * (5 * spread), D3DXVECTOR3(0, rise, 0), T_LERP);
      GrowTo(b, 2.4f * s, 2.4f * s, T_LERP);
      TurnTo(b, a + turn, T_LERP);
      Fade(b, 0.2f, 0.7f);
      // Later rings reach farther out and start later, from -0.5 s at k = 0 to -1.495 s at k =
      // 199, so the cloud opens from the middle.
      b->age_ = -0.5 - 0.005 * k;
    }
  }
}

void RegisterWindSonicCompositions() {
  RegisterComposition(104, [](const CompositionCall& c) { SpawnEffect104(c.target); });
  RegisterComposition(138, [](const CompositionCall& c) { new CWindSonic(c.target); });
}

}  // namespace efEffect
