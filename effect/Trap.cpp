/*
 * Keeps a ground marker visible by renewing short-lived pieces on separate clocks. Update reads
 * the current centre and size each time, so a move or resize affects new pieces while those
 * already out keep their place.
 */
#include "effect/Trap.h"

#include "effect/BattlePieces.h"

namespace efEffect {

namespace {
/// Colours of the marker's pieces.
constexpr D3DCOLOR kShadowColor = 0x5E000000;
constexpr D3DCOLOR kGlyphColor = 0x3C643296;
constexpr D3DCOLOR kWaveColor = 0x8C643296;
constexpr D3DCOLOR kStreakColor = 0x78643296;
constexpr D3DCOLOR kGlowColor = 0x5D643296;
}  // namespace

CTrap::CTrap(float size, const D3DXVECTOR3& centre) : CEffect(kLogicLayer), centre_(centre), size_(size) {}

bool CTrap::SetEnable(bool flag, int) {
  visible_ = flag;
  return visible_;
}

bool CTrap::Update(double dt) {
  // A hidden marker answers true, which keeps it alive to be shown again; pieces already out fade
  // by themselves.
  if (!visible_) return true;
  const D3DXVECTOR3 P = centre_;
  const float S = size_;
  for (int32_t n = CountPeriods(0.2, age_, dt); n > 0; --n) {
    if (CBillboard* b = MakeFlatQuad(1, "square01", P, 1.2f * S, 1.2f * S, 0, kShadowColor, 0.5))
      Fade(b, 0.1f, 0.7f);
  }
  // A glyph lives 0.5 s and a new one comes every 0.1 s, so about five overlap and their fades
  // blend into a steady image.
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
    if (CBillboard* b = MakeFlatQuad(3, "square03", P, 0.9f * S, 0.9f * S, 0, kGlyphColor, 0.5))
      Fade(b, 0.1f, 0.7f);
  }
  for (int32_t n = CountPeriods(0.9, age_, dt); n > 0; --n) {
    if (CBillboard* b = MakeFlatQuad(3, "square02", P, 0, 0, 0, kWaveColor, 2.4)) {
      GrowTo(b, 1.2f * S, 1.2f * S, T_SQRT);
      Fade(b, 0.1f, 0.7f);
    }
  }
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) SpawnRimStreak(P, S, kStreakColor);
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) SpawnRisingGlow(P, S, kGlowColor);
  return true;
}

}  // namespace efEffect
