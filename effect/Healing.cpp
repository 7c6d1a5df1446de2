/*
 * Emits crosses, beams, rings and needles for three support effects, each an object whose Update
 * spawns what fell due in the step and returns false once its work is done. Age crossings trigger
 * the one-time bursts, while CountPeriods paces the steady streams. The stat-up can take its
 * colours from a rainbow index shared by the whole program. The functions at the end create the
 * objects with fixed colours and counts and bind them to composition numbers; healing takes its
 * radius and height from the call's scale and extent.
 */
#include "effect/Healing.h"

#include <algorithm>
#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/StatusCure.h"
#include "effect/UpperHit.h"

namespace efEffect {

// ---- crossing sparks ----

namespace {

/// The turn of a crossing spark: half a turn to a whole turn, either way.
float DrawCrossTurn() {
  // With a draw of 0.5 the turn is 1.5π in the drawn direction.
  float d = DrawSign();
  return d * (kTwoPi - kPi * DrawRc());
}

/// A blinking cross that turns by `turn`; its alpha runs from 0 to `target`
/// (0..1) five times over its life.
CBillboard* CrossingSpark(const D3DXVECTOR3& at, double life, float size, float angle, D3DCOLOR rgb,
                          float target, float turn) {
  CBillboard* b = MakeSprite(3, "cross_00", at, size, size, angle, WithAlpha(rgb, 0), life);
  if (!b) return nullptr;
  AlphaTo(b, target, CurveBlink);
  TurnTo(b, angle + turn, T_LERP);
  return b;
}

}  // namespace

// ---- healing ----

CHealing::CHealing(const D3DXVECTOR3& position, float size, D3DCOLOR color, int32_t crownPairs,
                   float bigTwinkle, float radius, float height)
    : CEffect(kLogicLayer),
      position_(position),
      radius_(radius),
      height_(height),
      sparkSize_((std::max(radius - 3, 0.0f) / 6 + 1) * size),
      color_(color & 0x00FFFFFFu),
      alpha_(int32_t(AlphaOf(color))),
      crownPairs_(crownPairs),
      bigTwinkle_(bigTwinkle) {
  // The destructor releases what is added here; cross_00 is the texture CrossingSpark draws.
  resources_.AddTexture("cross_00");
  resources_.AddTexture("cross_01");
  resources_.AddTexture("circle_01");
  CSoundEffect::Play("ef071", 100, 0);
}

// A change reaches only sparks made from now on: those in flight keep the alpha computed at their
// birth, and the twinkles are made with full alpha.
void CHealing::SetParam(int alpha) { alpha_ = std::clamp(alpha, 0, 255); }

bool CHealing::Update(double dt) {
  if (alpha_ == 0) return false;
  // The spark size grows with radii above 3: a radius of 9 gives 6 / 6 + 1, twice the given size,
  // while anything up to 3 leaves it unchanged.
  const float R = radius_, H = height_, S = sparkSize_;
  auto spark = [&](const D3DXVECTOR3& at) -> CBillboard* {
    double life = (0.5 + 0.3 * DrawRc()) * 2;
    float size = (0.4f + 0.6f * DrawRc()) * S;
    float angle = kTwoPi * DrawRc();
    // Scaled by alpha_ in integers, then made a fraction: a draw of 200 at alpha 200 gives 40000 /
    // 255 = 156, so about 0.61.
    float target = float(RandomRange(128, 255) * uint32_t(alpha_) / 255) / 255.0f;
    CBillboard* b = CrossingSpark(at, life, size, angle, color_, target, DrawCrossTurn());
    if (b) b->timeScale_ = 1.5;
    return b;
  };
  // The crown clock starts to run once the climb is over, and that shuts off the spiral.
  if (crownClock_ == 0) {
    const int32_t ticks = CountPeriods(1.0 / 150, age_, dt);
    for (int32_t j = 0; j < ticks; ++j) {
      // The j term spreads the pairs of a long step over the time it covers. The cap at kSpiral
      // keeps 1 - u from going negative under the square roots.
      double u = std::min(age_ - dt + double(j) / 150, kSpiral) / kSpiral;
      // Two turns in all, with the radius shrinking as the fourth root of the remaining share: at
      // u = 0.5 the pair has made one turn and stands at half height, 0.84 R from the axis.
      float a = kFourPi * float(u);
      float rho = float(std::sqrt(std::sqrt(1 - u))) * R;
      D3DXVECTOR3 c = position_ + D3DXVECTOR3(0, H * float(u), 0);
      D3DXVECTOR3 arm(std::cos(a) * rho, 0, std::sin(a) * rho);
      for (const D3DXVECTOR3& at : {c - arm, c + arm}) {
        if (CBillboard* b = spark(at)) MoveTo(b, at - D3DXVECTOR3(0, 1 + DrawRc(), 0), T_POW2);
      }
    }
  }
  if (age_ >= kSpiral && age_ - dt < kSpiral) {
    const D3DXVECTOR3 top = position_ + D3DXVECTOR3(0, H, 0);
    for (int i = 0; i < 32; ++i) {
      CBillboard* b = spark(top);
      float a = kTwoPi * DrawR();
      float c = DrawRc();
      D3DXVECTOR3 v(std::cos(a) * c * R, 0, std::sin(a) * c * R);
      v.y = 5 + 3 * DrawRc();
      // The null test waits until here so that the draws above happen whether or not the sprite
      // exists.
      if (b) Throw(b, v, D3DXVECTOR3(0, -10, 0), T_LERP);
    }
    // Without a crown the effect ends with the burst, before the big twinkle and either sound.
    if (crownPairs_ == 0) return false;
    if (bigTwinkle_ > 0) {
      SpawnTwinkle(position_ + D3DXVECTOR3(0, H / 2, 0), WithAlpha(color_, 255), bigTwinkle_, 0.7853982f,
                   0.8333333);
      if (sound_) CSoundEffect::Play("ef112", 100, 0);
    } else if (sound_) {
      CSoundEffect::Play("ef108", 100, 0);
    }
  }
  if (crownPairs_ > 0 && age_ >= kSpiral) {
    // A clock of its own times the pairs from the end of the climb instead of the start of the
    // effect.
    crownClock_ += dt;
    for (int32_t n = CountPeriods(0.05, crownClock_, dt); n > 0; --n) {
      for (int i = 0; i < 2; ++i) {
        double life = (1 + 0.5 * DrawR53()) / 1.5;
        float e = kTwoPi * DrawR(), z = kTwoPi * DrawR();
        float rho = (0.7f + 0.8f * DrawRc()) * R;
        D3DXVECTOR3 at = position_ + D3DXVECTOR3(0, H / 2, 0) + Direction(z, e) * rho;
        float size = (0.8f + 0.4f * DrawRc()) * (i == 0 ? 2.6f : 4.0f) * S;
        SpawnTwinkle(at, WithAlpha(color_, 255), size, 0.7853982f, life);
      }
      // The count lasts across steps, and the return drops further pairs due in this one. Six
      // pairs at 0.05 s take about 0.3 s.
      if (++pairsMade_ >= crownPairs_) return false;
    }
  }
  return true;
}

// ---- revival ----

CRevival::CRevival(const D3DXVECTOR3& position, float size)
    : CEffect(kLogicLayer), position_(position), size_(size) {
  const float s = size;
  const float rect[4] = {0, 0.01f, 1, 1};
  for (int b = 0; b < 2; ++b) {
    BillboardDesc desc =
        MakeBillboardDesc(position + D3DXVECTOR3(0, 9.6f * s, 0), 0.5f * s, 0, 0, 0x50FFFFFF, rect);
    desc.pivot[1] = 1;
    auto* beam = new CPrimitive(1.8, desc, 3);
    beam->axis_ = D3DXVECTOR3(0, 1, 0);
    beam->align_ = true;
    beam->faceCamera_ = true;
    // A beam that Place turns down is not touched again; the other one may still appear.
    if (!Place(beam, "effect01")) continue;
    GrowTo(beam, 1.2f * s, -6 * s, T_SQRT2);
    // Components 0 and 2 shift by the same amount, so the texture window slides without
    // stretching. The two beams slide opposite ways.
    float scroll[4] = {b == 0 ? 0.5f : -0.5f, 0, b == 0 ? 0.5f : -0.5f, 0};
    beam->SetChannel(kChRect, AddVec4, T_LERP, scroll);
    Fade(beam, 0.2f, 0.8f);
    beam->depthTest_ = 0;
  }
  CSoundEffect::Play("ef107", 100, 0);
}

// Three phases on one clock: about fifty crosses during the first second, a twinkle at 1.2 s, then
// two wind rings every 0.1 s until ten such pairs are out.
bool CRevival::Update(double dt) {
  const float s = size_;
  if (age_ <= 1.0) {
    for (int32_t n = CountPeriods(0.02, age_, dt); n > 0; --n) {
      double life = 1.2 + 0.6 * DrawR53();
      float size = (0.15f + 0.15f * DrawRc()) * s;
      float angle = kTwoPi * DrawRc();
      float target = float(RandomRange(128, 255)) / 255.0f;
      float turn = DrawCrossTurn();
      float rho = 0.6f * s - 0.5f * s * DrawRc();
      float z = kTwoPi * DrawR();
      float fall = (5 + DrawRc()) * s;
      // Start height and travel use the same drawn fall, so a cross ends level with position_.
      D3DXVECTOR3 at = position_ + D3DXVECTOR3(std::cos(z) * rho, fall, std::sin(z) * rho);
      if (CBillboard* b = CrossingSpark(at, life, size, angle, 0x6464C8, target, turn))
        MoveTo(b, at - D3DXVECTOR3(0, fall, 0), T_POW2);
    }
  }
  if (age_ >= 1.2 && age_ - dt < 1.2) {
    SpawnTwinkle(position_ + D3DXVECTOR3(0, 0.5f * s, 0), 0xC8FFFFFF, 4 * s, 0, 1.5);
    CSoundEffect::Play("ef108", 100, 0);
    CSoundEffect::Play("ef112", 100, 0);
  }
  if (age_ >= 1.2) {
    for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
      double life = 0.7 + 0.2 * DrawR53();
      float W = (0.8f + 0.4f * DrawRc()) * 2.5f * s;
      const D3DXVECTOR3 at = position_ + D3DXVECTOR3(0, 0.1f, 0);
      // Both rings share W and the life, which keeps them matched: W = 10 passes 4 and 10 to the
      // first, 2 and 7 to the second.
      SpawnWindRing(at, 0x506464C8, 0.4f * W, W, 3, life);
      SpawnWindRing(at, 0x506464C8, 0.2f * W, 0.7f * W, 3, life);
      if (++rings_ >= kRings) return false;
    }
  }
  return true;
}

// ---- the stat-up ----

namespace {
// These carry no alpha; PieceColor adds it from color_.
constexpr D3DCOLOR kRainbow[7] = {0xC83232, 0xC86432, 0x969632, 0x32C832, 0x5FBEFF, 0x3232C8, 0x643296};

/// A needle from a ring of radius k × size round the position, rising outwards.
CBillboard* RisingNeedle(const D3DXVECTOR3& position, D3DCOLOR color, float size, float k, float theta,
                         int32_t blend, double life) {
  D3DXVECTOR3 out(std::cos(theta), 0, std::sin(theta));
  D3DXVECTOR3 p0 = position + out * (k * size);
  D3DXVECTOR3 p1 = position + out * (1.25f * k * size) + D3DXVECTOR3(0, (1 + 0.5f * DrawRc()) * size, 0);
  // The streak is aligned with its own path. With k = 0.4 and size 10 it moves from 4 to 5 out
  // while rising 10 to 15.
  D3DXVECTOR3 axis = p1 - p0;
  D3DXVec3Normalize(&axis, &axis);
  CBillboard* b = MakeStreak(blend, "ball_02", p0, 0.04f * size, 0.5f * size, color, life, axis);
  if (b) MoveTo(b, p1, T_LERP);
  return b;
}
}  // namespace

int32_t& RainbowIndex() {
  static int32_t index = 0;
  return index;
}

D3DCOLOR NextRainbowColor() {
  int32_t& i = RainbowIndex();
  // RainbowIndex hands out a reference, so a caller may store a negative value; it is folded back
  // into the table: -1 gives -1 + 7 = 6, the last colour.
  D3DCOLOR c = kRainbow[((i % 7) + 7) % 7];
  i = (i + 1) % 7;
  return c;
}

CUpper::CUpper(const D3DXVECTOR3& position, D3DCOLOR color, int32_t layer, float size)
    : CEffect(kLogicLayer), position_(position), size_(size), color_(color), layer_(layer) {
  CSoundEffect::Play("ef064", 100, 0);
  CSoundEffect::Play("ef109", 100, 0);
  CSoundEffect::Play("ef802", 100, 0);
}

// Black RGB in layer 3 selects rainbow mode; in another layer black stays black. In that mode a
// call advances the shared index although the method is const, so ask once per piece.
D3DCOLOR CUpper::PieceColor() const {
  if (layer_ == 3 && (color_ & 0x00FFFFFFu) == 0) return WithAlpha(NextRainbowColor(), AlphaOf(color_));
  return color_;
}

bool CUpper::Update(double dt) {
  const float s = size_;
  for (int32_t n = CountPeriods(0.05, age_, dt); n > 0; --n) {
    float theta = kTwoPi * DrawRc();
    D3DCOLOR c = PieceColor();
    // Bands are a fifth fainter than the needles: alpha 200 becomes 160.
    c = WithAlpha(c, uint32_t(float(AlphaOf(c)) * 0.8f));
    EffectModelDesc desc = ModelDesc(position_, 0.7f * s, 4 * s, 0.7f * s, theta, c, c, 0, 0, 3, 1);
    MakeFlareBand(desc, layer_, 0.3, 1.5f, 12, s, 0, 0.2f, 0.6f, T_LERP);
  }
  for (int32_t n = CountPeriods(0.005, age_, dt); n > 0; --n) {
    float k = 0.3f + 0.7f * DrawRc();
    float theta = kTwoPi * DrawR();
    if (CBillboard* b = RisingNeedle(position_, PieceColor(), s, k, theta, layer_, 0.3)) Fade(b, 0.2f, 0.8f);
    // The needle count sets the length of the whole effect: 60 at 0.005 s is about 0.3 s, time for
    // some six bands.
    if (++needles_ >= kNeedles) return false;
  }
  return true;
}

// The colour is used as given: black does not switch on the rainbow here, as that test lives in
// CUpper.
void SpawnUpperNeedle(const D3DXVECTOR3& position, D3DCOLOR color, float size) {
  float k = 0.4f + 0.4f * DrawRc();
  float theta = kTwoPi * DrawR();
  if (CBillboard* b = RisingNeedle(position, color, size, k, theta, 3, 0.4)) Fade(b, 0.3f, 0.7f);
}

void SpawnUpperSparkle(const D3DXVECTOR3& P, float s) {
  SpawnUpperNeedle(P, 0x963232C8, s);
  SpawnUpperNeedle(P, 0x64643296, s);
  for (int i = 0; i < 6; ++i) {
    float a = kTwoPi * DrawR();
    SpawnLiftSpark(P + D3DXVECTOR3(std::cos(a) * s, 0, std::sin(a) * s), (i % 2) ? 0x3C643296 : 0x5A3232C8,
                   0.3f * s, 1.0);
  }
}

}  // namespace efEffect

// ---- numbers ----

namespace efEffect {

namespace {
// Colour and layer are template arguments, so an instance is a plain function that needs no
// captured state to be registered.
template <D3DCOLOR Color, int32_t Layer>
void Upper(const CompositionCall& c) {
  new CUpper(c.target, Color, Layer, c.scale);
}
}  // namespace

void SpawnEffect110(const D3DXVECTOR3& P, float S, float L) { new CHealing(P, 0.9f, 0xC86464C8, 0, 0, S, L); }

// The positive big twinkle also selects the sound ef112; number 111 passes 0 for it and gets
// ef108.
void SpawnEffect112(const D3DXVECTOR3& P, float S, float L) {
  new CHealing(P, 1, 0xC86464C8, 6, 3.6f * S, S, L);
}

void SpawnEffect308(const D3DXVECTOR3& P, float S, float L) {
  SpawnEffect110(P, S, L);
  new CCureBadStatus(S / 3, P, 1);
}

void RegisterHealingCompositions() {
  RegisterComposition(110, [](const CompositionCall& c) { SpawnEffect110(c.target, c.scale, c.extent); });
  RegisterComposition(111, [](const CompositionCall& c) {
    new CHealing(c.target, 1.0f, 0xC86464C8, 4, 0, c.scale, c.extent);
  });
  RegisterComposition(112, [](const CompositionCall& c) { SpawnEffect112(c.target, c.scale, c.extent); });
  RegisterComposition(114, [](const CompositionCall& c) {
    new CHealing(c.target, 0.9f, 0xC8A050F0, 0, 0, c.scale, c.extent);
  });
  RegisterComposition(115, [](const CompositionCall& c) { new CRevival(c.target, c.scale); });
  RegisterComposition(308, [](const CompositionCall& c) { SpawnEffect308(c.target, c.scale, c.extent); });
  RegisterComposition(310, [](const CompositionCall& c) {
    new CHealing(c.target, 0.9f, 0xC8C86496, 0, 0, c.scale, c.extent);
  });
  for (int32_t n : {74, 75}) RegisterComposition(n, Upper<0xC8C85032, 3>);
  for (int32_t n : {76, 77}) RegisterComposition(n, Upper<0xC8C83232, 3>);
  for (int32_t n : {78, 79}) RegisterComposition(n, Upper<0xC8643296, 3>);
  for (int32_t n : {80, 81}) RegisterComposition(n, Upper<0xC83232C8, 3>);
  for (int32_t n : {82, 83}) RegisterComposition(n, Upper<0xC8FFFFFF, 3>);
  // Both pass the same black: layer 3 turns it into the rainbow, layer 1 keeps it.
  RegisterComposition(304, Upper<0xC8000000, 3>);
  RegisterComposition(305, Upper<0xC8000000, 1>);
}

}  // namespace efEffect
