#include "effect/Healing.h"

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/UpperHit.h"

namespace efEffect {

// ---- the stat-up ----

namespace {
constexpr D3DCOLOR kRainbow[7] = {0xC83232, 0xC86432, 0x969632, 0x32C832, 0x5FBEFF, 0x3232C8, 0x643296};

/// A needle from a ring of radius k × size round the position, rising outwards.
CBillboard* RisingNeedle(const D3DXVECTOR3& position, D3DCOLOR color, float size, float k, float theta,
                         int32_t blend, double life) {
  D3DXVECTOR3 out(std::cos(theta), 0, std::sin(theta));
  D3DXVECTOR3 p0 = position + out * (k * size);
  D3DXVECTOR3 p1 = position + out * (1.25f * k * size) + D3DXVECTOR3(0, (1 + 0.5f * DrawRc()) * size, 0);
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

D3DCOLOR CUpper::PieceColor() const {
  if (layer_ == 3 && (color_ & 0x00FFFFFFu) == 0) return WithAlpha(NextRainbowColor(), AlphaOf(color_));
  return color_;
}

bool CUpper::Update(double dt) {
  const float s = size_;
  for (int32_t n = CountPeriods(0.05, age_, dt); n > 0; --n) {
    float theta = kTwoPi * DrawRc();
    D3DCOLOR c = PieceColor();
    c = WithAlpha(c, uint32_t(float(AlphaOf(c)) * 0.8f));
    EffectModelDesc desc = ModelDesc(position_, 0.7f * s, 4 * s, 0.7f * s, theta, c, c, 0, 0, 3, 1);
    MakeFlareBand(desc, layer_, 0.3, 1.5f, 12, s, 0, 0.2f, 0.6f, T_LERP);
  }
  for (int32_t n = CountPeriods(0.005, age_, dt); n > 0; --n) {
    float k = 0.3f + 0.7f * DrawRc();
    float theta = kTwoPi * DrawR();
    if (CBillboard* b = RisingNeedle(position_, PieceColor(), s, k, theta, layer_, 0.3)) Fade(b, 0.2f, 0.8f);
    if (++needles_ >= kNeedles) return false;
  }
  return true;
}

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
template <D3DCOLOR Color, int32_t Layer>
void Upper(const CompositionCall& c) {
  new CUpper(c.target, Color, Layer, c.scale);
}
}  // namespace

void RegisterHealingCompositions() {
  for (int32_t n : {74, 75}) RegisterComposition(n, Upper<0xC8C85032, 3>);
  for (int32_t n : {76, 77}) RegisterComposition(n, Upper<0xC8C83232, 3>);
  for (int32_t n : {78, 79}) RegisterComposition(n, Upper<0xC8643296, 3>);
  for (int32_t n : {80, 81}) RegisterComposition(n, Upper<0xC83232C8, 3>);
  for (int32_t n : {82, 83}) RegisterComposition(n, Upper<0xC8FFFFFF, 3>);
  RegisterComposition(304, Upper<0xC8000000, 3>);
  RegisterComposition(305, Upper<0xC8000000, 1>);
}

}  // namespace efEffect
