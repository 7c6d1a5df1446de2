/*
 * Makes fire from sprites whose whole motion is fixed when they are spawned, so nothing here
 * steers them afterwards. CFire::Update runs up to three streams off the same age, smoke, flames
 * and ground waves, each with its own interval; flames and waves also have a fixed budget, counted
 * across frames. The numbered effects choose sizes and colours from a scale s and start emitters,
 * puffs or combos with them, and RegisterFireHitCompositions ties them to their numbers.
 */
#include "effect/FireHits.h"

#include <algorithm>
#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/MagicSquare.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

CBillboard* SpawnFireSmoke(const D3DXVECTOR3& P, D3DCOLOR color, float S, const D3DXVECTOR3* drift,
                           bool depthTest, float spread, int32_t blend, double life, double startAge) {
  float side = (0.4f + 0.2f * DrawRc()) * S;
  float spin = kTwoPi * DrawRc();
  CBillboard* b = MakeSprite(blend, "smoke_00", P, side, side, spin, color, life);
  if (!b) return nullptr;
  float d = DrawRc() * spread;
  float a = kTwoPi * DrawR();
  D3DXVECTOR3 v(std::cos(a) * d * S, 0, std::sin(a) * d * S);
  // The sideways acceleration is 1.3 to 1.6 times the sideways velocity and opposes it, so the
  // puff spreads, slows and may turn back while it climbs.
  float k = -(1.3f + 0.3f * DrawRc());
  D3DXVECTOR3 acc(k * v.x, (5 + 3 * DrawRc()) * S, k * v.z);
  v.y = S;
  // Added after acc is derived from v, so the drift gets its own gentler brake of 0.8 against a
  // push of 2 instead of the stronger k.
  if (drift) {
    v += *drift * 2.0f;
    acc -= *drift * 0.8f;
  }
  float t = float(life);
  // v and acc are meant per whole life, and dividing by t and t squared turns them into rates per
  // second. A puff of half the life therefore covers the same path twice as fast; life must not be
  // 0.
  Throw(b, v / t, acc / (t * t), T_LERP);
  GrowTo(b, 2.4f * side, 2.4f * side, T_LERP);
  Fade(b, 0.2f, 0.6f);
  b->depthTest_ = depthTest ? 1 : 0;
  b->age_ = startAge;
  b->updateGroup_ = 1;
  b->drawMask_ = 1;
  return b;
}

void SpawnRingBurst(const D3DXVECTOR3& P, D3DCOLOR color, float R, double delay) {
  // Sparks begin at 0.6 of the colour's alpha and are tinted up to the full colour, for example
  // from 120 to 200 for an alpha of 0xC8.
  const D3DCOLOR start = WithAlpha(color, uint32_t(double(AlphaOf(color)) * 0.6));
  for (int i = 0; i < 30; ++i) {
    float a = kTwoPi * DrawR();
    float d = DrawRc() * R;
    D3DXVECTOR3 at = P + D3DXVECTOR3(std::cos(a) * d, 0, std::sin(a) * d);
    float w = (0.2f + 0.2f * DrawRc()) * R;
    CBillboard* b = MakeSprite(3, "ball_02", at, w, 2 * w, 0, start, 0.7);
    if (!b) continue;
    MoveTo(b, at + D3DXVECTOR3(0, (2 + 0.5f * DrawRc()) * R * 3, 0), T_POW2);
    GrowTo(b, 3 * w, 6 * w, T_LERP);
    TintTo(b, color, T_LERP);
    Fade(b, 0.1f, 0.7f);
    // Later sparks start at a lower age, so the last of the thirty appears 0.29 s after the first.
    b->age_ = -(0.01 * i + delay);
  }
}

// ---- the fire ----

CFire::CFire(const D3DXVECTOR3& position, float smokeSize, float waveSize, float flameSize, float flameReach,
             int32_t flameCount, D3DCOLOR smokeColor, D3DCOLOR flameColor, bool lowLayer,
             double flameInterval, double flameLife)
    : CEffect(kLogicLayer),
      position_(position),
      smokeSize_(smokeSize),
      waveSize_(waveSize),
      flameInterval_(flameInterval),
      flameLife_(flameLife),
      flameSize_(flameSize),
      flameReach_(flameReach),
      flameCount_(flameCount),
      smokeColor_(smokeColor),
      flameColor_(flameColor),
      lowLayer_(lowLayer) {
  resources_.AddTexture("smoke_00");
}

bool CFire::Update(double dt) {
  const int32_t L = lowLayer_ ? 2 : 3;
  // The smoke has no budget; it stops only when the emitter ends, after about 50 puffs.
  for (int32_t n = CountPeriods(0.01, age_, dt); n > 0; --n)
    SpawnFireSmoke(position_, smokeColor_, (0.8f + 0.4f * DrawR()) * smokeSize_, nullptr, false, 5, L, 0.6,
                   0);
  if (flames_ < flameCount_) {
    // The count is tested again inside the loop so that a long frame cannot overshoot it: with 10
    // of 13 flames sent and 5 ticks due, only 3 more go out.
    for (int32_t n = CountPeriods(flameInterval_, age_, dt); n > 0 && flames_ < flameCount_; --n) {
      double life = (0.9 + 0.2 * DrawR53()) * flameLife_;
      float side = (0.75f + 0.5f * DrawR()) * flameSize_;
      if (CBillboard* b = MakeSprite(3, "ball_03", position_, side, side, 0, flameColor_, life)) {
        float a = kTwoPi * DrawR();
        // Each flame travels one to two times the reach sideways, and its height is 1 to 1.5 times
        // the reach; a reach of 10 gives 10 to 20 and 10 to 15.
        float rho = flameReach_ * (1 + DrawR());
        float h = flameReach_ * (1 + 0.5f * DrawR());
        float hop[4] = {std::cos(a) * rho, h, std::sin(a) * rho, 0};
        b->SetChannel(kChPosition, HopVec3, T_LERP, hop);
        Fade(b, 0.1f, 0.9f);
      }
      // Counted even when the sprite could not be made, so a failed flame uses up its place and is
      // not tried again.
      ++flames_;
    }
  }
  // A wave size of 0 switches the ground waves off and leaves only smoke and flames.
  if (waveSize_ > 0 && waves_ < kWaves) {
    const float B = waveSize_;
    const D3DXVECTOR3 c = position_ + D3DXVECTOR3(0, 0.1f, 0);
    for (int32_t n = CountPeriods(0.1, age_, dt); n > 0 && waves_ < kWaves; --n) {
      SpawnGroundCircle(c, 1.248f * B, 4.16f * B, smokeColor_, L, 0.7);
      float theta = kTwoPi * DrawRc();
      // The band is fainter than the circle it goes with: a smoke alpha of 160 becomes 100.
      D3DCOLOR color = WithAlpha(smokeColor_, ScaledAlphaRounded(smokeColor_, 0.625f));
      if (CEffectModel* band =
              MakeFlareBand(ModelDesc(c, 0.78f * B, 2 * B, 0.78f * B, theta, color, color, 0, 0, 4, 1), L,
                            0.7, 1.3f, 24, 2.6f * B, 0.5f * B, 0.2f, 0.6f, T_POW2))
        band->depthTest_ = false;
      ++waves_;
    }
  }
  // Only the emission ends here. Flames already sent live on for up to 1.1 times flameLife_.
  return age_ < 0.5;
}

// ---- compositions ----

void SpawnEffect10(const D3DXVECTOR3& P, float s) {
  // The flash size has a floor of 1.3, which holds until s passes about 4.3; at s = 5 it is 1.5.
  // The burst spreads from the point itself out to radius s.
  new CExplode(P, s, true, 0x8CC85032, 1, false, 0.5, std::max(1.3f, 0.3f * s), 0);
}

void SpawnEffect11(const D3DXVECTOR3& P, float s) {
  const D3DXVECTOR3 at = P + D3DXVECTOR3(0, 0.25f * s, 0);
  if (CBillboard* b = SpawnSmoke(at, 0xA0F0F0F0, s)) b->age_ = 0;
  // The second, smaller puff sits 0.5 to 0.7 of s away from the first in a random direction.
  float a = kTwoPi * DrawR();
  float d = (0.7f - 0.2f * DrawRc()) * s;
  float size = (0.5f + 0.2f * DrawRc()) * s;
  if (CBillboard* b = SpawnSmoke(at + D3DXVECTOR3(std::cos(a), 0, std::sin(a)) * d, 0xA0F0F0F0, size))
    b->age_ = 0;
}

void SpawnEffect12(const D3DXVECTOR3& P, float s) {
  auto* smoke = new CSmoke(P + D3DXVECTOR3(0, 0.25f * s, 0), s, 0xA0F0F0F0, 0.015, 1.0f, 0);
  // Starting at 0.4 of the 0.6 s ring time leaves a short burst of 0.2 s, with the ring already
  // two thirds of the way to radius s. Plain new throws on failure, so the pointer needs no null
  // test.
  smoke->age_ = 0.4;
}

void SpawnEffect29(const D3DXVECTOR3& P, float s) {
  // All lengths are given for s = 6 and scaled from there: at that size the smoke and waves are 3,
  // the flames 0.45 and their reach 9. Count and timing do not scale.
  const float x = s / 6;
  new CFire(P, 3 * x, 3 * x, 0.45f * x, 9 * x, 13, 0xA06464C8, 0xC83232C8, true, 0.035, 1.4);
  CSoundEffect::Play("ef064", 100, 0);
  CSoundEffect::Play("ef228", 100, 0);
  // Larger fires add sounds: one more from s = 5 and another from s = 7.
  if (s >= 5) CSoundEffect::Play("ef704", 100, 0);
  if (s >= 7) CSoundEffect::Play("ef703", 100, 0);
}

namespace {
/// Two combos, the second on blend index 1 with the sound, then a ring burst.
void ComboPair(const D3DXVECTOR3& P, float s, bool sound, D3DCOLOR main1, D3DCOLOR second1, D3DCOLOR main2,
               D3DCOLOR second2, D3DCOLOR ring) {
  new CCombo(P, main1, second1, false, 3, s);
  new CCombo(P, main2, second2, sound, 1, s);
  SpawnRingBurst(P, ring, s, 0);
  if (sound) {
    CSoundEffect::Play("ef082", 100, 0);
    CSoundEffect::Play("ef109", 100, 0);
  }
}
}  // namespace

// The second combo is black here, with the same two alphas as the first; number 101 makes it white
// at half those alphas.
void SpawnEffect100(const D3DXVECTOR3& P, float s, bool sound) {
  ComboPair(P, s, sound, 0x64C85050, 0x78C83232, 0x64000000, 0x78000000, 0xC8C83232);
}

void SpawnEffect101(const D3DXVECTOR3& P, float s, bool sound) {
  ComboPair(P, s, sound, 0x643232C8, 0x783232C8, 0x32FFFFFF, 0x3CFFFFFF, 0xC83232C8);
}

}  // namespace efEffect

// ---- numbers ----

namespace efEffect {

// Only 100 and 101 pass c.sound on. Number 29 plays its sounds whatever that flag says.
void RegisterFireHitCompositions() {
  RegisterComposition(10, [](const CompositionCall& c) { SpawnEffect10(c.target, c.scale); });
  RegisterComposition(11, [](const CompositionCall& c) { SpawnEffect11(c.target, c.scale); });
  RegisterComposition(12, [](const CompositionCall& c) { SpawnEffect12(c.target, c.scale); });
  RegisterComposition(29, [](const CompositionCall& c) { SpawnEffect29(c.target, c.scale); });
  RegisterComposition(100, [](const CompositionCall& c) { SpawnEffect100(c.target, c.scale, c.sound); });
  RegisterComposition(101, [](const CompositionCall& c) { SpawnEffect101(c.target, c.scale, c.sound); });
}

}  // namespace efEffect
