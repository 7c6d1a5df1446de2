/*
 * Emits a pulse on the ground as many short-lived pieces, started on separate periods and then
 * left to run by themselves. The setters change the centre, radius, mode and smoke flag, and the
 * next Update reads them, so pieces already spawned keep the values they were made with. Near its
 * end Update compares mode_ with previousMode_ and answers a difference with a burst in the old
 * colour, a later one in the new colour and a sound.
 */
#include "effect/Pulse.h"

#include "effect/BattlePieces.h"
#include "effect/SoundEffect.h"
#include "effect/UpperHit.h"

namespace efEffect {

namespace {
/// A fraction of an alpha byte, truncated.
uint32_t Part(double fraction, uint32_t alpha) { return uint32_t(fraction * double(alpha)); }
}  // namespace

D3DCOLOR PulseModeColor(int32_t mode) {
  if (mode == kPulseModeOwn) return kPulseOwnColor;
  if (mode == kPulseModeOther) return kPulseOtherColor;
  return kPulseGreyColor;
}

// previousMode_ starts equal to mode_, so the first Update shows no burst.
CPulse::CPulse(const D3DXVECTOR3& centre, int32_t mode, float radius)
    : CEffect(kLogicLayer), centre_(centre), radius_(radius), mode_(mode), previousMode_(mode) {}

// Nothing is spawned here; the next Update notices the change. Setting the current mode again
// makes both fields equal, so it brings no burst.
void CPulse::SetMode(int mode) {
  previousMode_ = mode_;
  mode_ = mode;
}

bool CPulse::SetEnable(bool flag, int) {
  enabled_ = flag;
  return enabled_;
}

bool CPulse::Update(double dt) {
  const D3DCOLOR C = PulseModeColor(mode_);
  // The colour's own alpha scales the pieces below. The black disc gets 120 for the two side
  // colours but 120 * 160 / 255 = 75 for grey.
  const uint32_t A = AlphaOf(C);
  const D3DXVECTOR3 P = centre_;
  const float R = radius_;
  for (int32_t n = CountPeriods(0.2, age_, dt); n > 0; --n) {
    if (CBillboard* b =
            MakeFlatQuad(1, "circle_02", P, 1.2f * R, 1.2f * R, 0, WithAlpha(0, 120 * A / 255), 0.5))
      Fade(b, 0.1f, 0.7f);
  }
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
    // The start angle follows the pulse's age at 0.5 rad per second, so rings made 0.1 s apart
    // begin 0.05 rad further round and overlap into one turning ring.
    float angle = float(age_) * 0.5f;
    if (CBillboard* b =
            MakeFlatQuad(3, "s_ring0", P, 0.9f * R, 0.9f * R, angle, WithAlpha(C, Part(0.6, A)), 0.5)) {
      TurnTo(b, angle + 0.1f, T_LERP);
      Fade(b, 0.1f, 0.7f);
    }
  }
  // A wave lives 2.4 s and a new one starts every 0.9 s, so two or three are spreading at once.
  for (int32_t n = CountPeriods(0.9, age_, dt); n > 0; --n) {
    if (CBillboard* b = MakeFlatQuad(3, "circle_04", P, 0, 0, 0, WithAlpha(C, Part(0.7, A)), 2.4)) {
      GrowTo(b, 1.2f * R, 1.2f * R, T_SQRT);
      Fade(b, 0.1f, 0.7f);
    }
  }
  for (int32_t n = CountPeriods(0.2, age_, dt); n > 0; --n) {
    float theta = DrawRc() * kTwoPi;
    EffectModelDesc desc = ModelDesc(P, 0.7f * R, 0.9f * R, 0.7f * R, theta, WithAlpha(C, 0),
                                     WithAlpha(C, ScaledAlphaRounded(C, 0.8f)), 0, 0, 2, 1);
    auto* wall = new CEffectModel(desc, 3, 0.8);
    wall->cull_ = false;
    wall->mesh_.color_ = desc.colorA;
    // A wall without a mesh still lives out its life, drawing nothing.
    if (wall->mesh_.CreateBand(1.125f, 12, 1.0f)) {
      // One edge of the band is clear and the other has 0.8 of the mode's alpha, 204 for a side
      // colour and 128 for grey.
      SetBandAlphas(wall, 0, AlphaOf(desc.colorB));
      LoadEffectTexture(wall->texture_, "effect09");
      float angle[4] = {theta + 0.09424779f, 0, 0, 0};
      wall->SetChannel(kMcAngle, LerpFloat, T_LERP, angle);
      float scale[4] = {R, R, R, 0};
      wall->SetChannel(kMcScale, LerpVec3, T_LERP, scale);
      float p1[4] = {0.2f, 0, 0, 0}, p2[4] = {0.8f, 0, 0, 0};
      wall->SetChannel(kMcAlpha, EnvelopeFloat, T_LERP, p1, p2);
    }
  }
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) SpawnRimStreak(P, R, WithAlpha(C, Part(0.6, A)));
  // Squaring the alpha dims the glow further for grey: 160 * 160 / 255 = 100, then 60, against 96
  // for the rim streaks. A full alpha gives 153 for both.
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) SpawnRisingGlow(P, R, WithAlpha(C, Part(0.6, A * A / 255)));
  if (enabled_) {
    for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
      for (int k = 0; k < 20; ++k) {
        float a = DrawR() * kTwoPi;
        D3DXVECTOR3 at = P + D3DXVECTOR3(R * std::cos(a), 0, R * std::sin(a));
        SpawnLiftSmoke(at, (k % 2 == 0) ? 0x82643296 : 0x82000000, 0.2f * (R + 1), 0.1f * (R + 8), 1.0);
      }
    }
  }
  // The new colour waits 0.5 s so that the old one is seen first. Levelling previousMode_
  // afterwards makes the change fire once.
  if (mode_ != previousMode_) {
    SpawnPulseBurst(P, PulseModeColor(previousMode_), R, 0);
    SpawnPulseBurst(P, C, R, 0.5);
    CSoundEffect::Play("ef70z2", 100, 0);
    previousMode_ = mode_;
  }
  return true;
}

void SpawnPulseBurst(const D3DXVECTOR3& P, D3DCOLOR K, float R, double delay) {
  const uint32_t Ak = AlphaOf(K);
  const D3DCOLOR start = WithAlpha(K, uint32_t(0.6 * double(Ak)));
  for (int i = 0; i < 60; ++i) {
    // The pieces are made in one go and held back by a negative age. With a delay of 0.5 the last
    // step, i = 59, appears after 1.09 s.
    const double age = -(0.01 * i + delay);
    {
      float a = DrawR() * kTwoPi;
      float r = DrawRc() * R;
      float s = (0.2f + 0.2f * DrawRc()) * R;
      float h = (2 + 0.5f * DrawRc()) * 4 * R;
      D3DXVECTOR3 q = P + D3DXVECTOR3(r * std::cos(a), 0, r * std::sin(a));
      if (CBillboard* b = MakeSprite(3, "ball_02", q, s, 2 * s, 0, start, 0.7)) {
        MoveTo(b, q + D3DXVECTOR3(0, h, 0), T_POW2);
        GrowTo(b, 3 * s, 6 * s, T_LERP);
        TintTo(b, K, T_LERP);
        Fade(b, 0.1f, 0.7f);
        b->age_ = age;
      }
    }
    {
      float s = (0.2f + 0.2f * DrawRc()) * R;
      float d = (0.9f + 0.1f * DrawRc()) * R;
      float a = DrawR() * kTwoPi;
      float h = (1.8f + 0.9f * DrawRc()) * R;
      D3DXVECTOR3 u(std::cos(a), 0, std::sin(a));
      D3DXVECTOR3 S = P + u * d;
      D3DXVECTOR3 M = P + u * (1.25f * d) + D3DXVECTOR3(0, h, 0);
      // E lies four times as far from S as M does. With R = 10, d = 10 and h = 20 the streak
      // starts 10 out, passes M at 12.5 out and 20 up, and ends 20 out and 80 up.
      D3DXVECTOR3 E = M + (M - S) * 3.0f;
      D3DXVECTOR3 axis = E - S;
      D3DXVec3Normalize(&axis, &axis);
      if (CBillboard* b = MakeStreak(3, "ball_03", S, 0.1f * s, 2 * s, start, 0.7, axis)) {
        MoveTo(b, E, T_POW2);
        Fade(b, 0.2f, 0.8f);
        b->age_ = age;
      }
    }
  }
}

}  // namespace efEffect
