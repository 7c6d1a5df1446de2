/*
 * Assembles hits, rings, combos and magic squares from shared spawn helpers and registers them by
 * number. A registered lambda takes the position, and usually the scale, from the call and hands
 * them to a function that creates its pieces at once; late starters get a delay or a negative age.
 * Numbers 13 and 14 look up their colours from a global variant at the moment they are spawned.
 * Numbers 40 to 43 layer the simpler hits.
 */
#include "effect/HitCompositions.h"

#include "effect/AreaHealing.h"
#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/EffectCatalogue.h"
#include "effect/Emitters.h"
#include "effect/FireHits.h"
#include "effect/MagicSquare.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/StatusCure.h"
#include "effect/UpperHit.h"

namespace efEffect {

namespace {
/// Variants 1 to 6; any other value takes the grey (and, for 14, white) entry.
constexpr VariantColors kVariantColors[7] = {
    {0x46A0A0A0, 0x64FFFFFF, 0x54808080}, {0x64C85050, 0x64C85050, 0x78C83232},
    {0x646464C8, 0x646464C8, 0x783232C8}, {0x64969632, 0x64969632, 0x783C3C14},
    {0x64C86432, 0x64C86432, 0x78502814}, {0x5064FA14, 0x5064FA14, 0x60145014},
    {0x78643296, 0x78643296, 0x9028143C},
};
}  // namespace

// Index 0 doubles as the fallback, so a value such as 9 or -1 cannot read outside the table.
VariantColors ColorsOfVariant(int32_t variant) {
  return kVariantColors[(variant >= 1 && variant <= 6) ? variant : 0];
}

namespace {

/// Runs `make` with the creation-group flag set, clearing it afterwards.
template <typename F>
void InCreationGroup(F make) {
  // The callable runs between the two writes, so the flag covers just what it constructs. The flag
  // is cleared, not restored: a nested call would end the outer group early.
  CEffect::CreationGroupFlag() = true;
  make();
  CEffect::CreationGroupFlag() = false;
}

}  // namespace

void SpawnEffect13(const D3DXVECTOR3& P, float S) {
  const VariantColors colors = ColorsOfVariant(effect_color_variant);
  InCreationGroup([&] { new CCombo(P, colors.first13, colors.second13, true, 3, S); });
}

void SpawnEffect14(const D3DXVECTOR3& P) {
  // The variant colours only the circle_11 rings; the white ring and the rays keep fixed colours.
  // Sizes are fixed too, hence no scale parameter.
  const D3DCOLOR first = ColorsOfVariant(effect_color_variant).first14;
  for (int w = 0; w < 2; ++w) {
    // Two waves 0.1 s apart, with the second ring of a wave 0.08 s behind: the circle_11 rings
    // start at 0, 0.08, 0.1 and 0.18 s.
    const double late = 0.1 * w;
    if (CBillboard* b = SpawnBurstBillboard("circle_11", P, 40, first, 0.4)) b->age_ = -late;
    if (CBillboard* b = SpawnBurstBillboard("circle_11", P, 40, first, 0.4)) b->age_ = -(late + 0.08);
    if (CBillboard* b = SpawnBurstBillboard("circle_04", P, 80, 0x64FFFFFF, 0.4)) b->age_ = -late;
    auto* rays = new CConcentrate(P, 0x786464C8, 0.15, 0.005, 40, 0.2f);
    rays->age_ = -late;
  }
}

void SpawnEffect21(const D3DXVECTOR3& P, float S) {
  SpawnHitSparks(P, S);
  SpawnImpactRings(P, 0xF0C83232, S, 2, 1.4f);
  SpawnHitStreaks(P, 0xF0C83232, 1.2f * S, 12, 1.0f, 0.8, 0);
}

// The angle goes to the flash alone; orbs and impact rings take none.
void SpawnEffect22(const D3DXVECTOR3& P, float S, float theta) {
  SpawnFlashHit(P, 0x8C5A5AE6, S, theta, 0xC85A5AE6, 1.0f, 0);
  SpawnOrbBurst(4, P, 0x8C6464C8, 0.8f * S, 0.15f, 0.6, 0);
  SpawnImpactRings(P, 0xC85A5AE6, S, 1, 1.0f);
}

// A stronger 22: eight orbs instead of four over a wider 1.1 S, added streaks, and 2 instead of 1
// passed for the impact rings.
void SpawnEffect23(const D3DXVECTOR3& P, float S, float theta) {
  SpawnFlashHit(P, 0x8C5A5AE6, S, theta, 0xC85A5AE6, 1.0f, 0);
  SpawnOrbBurst(8, P, 0x8C6464C8, 1.1f * S, 0.15f, 0.6, 0);
  SpawnHitStreaks(P, 0xF03232C8, 1.2f * S, 12, 0.5f, 0.8, 0);
  SpawnImpactRings(P, 0xC85A5AE6, S, 2, 1.0f);
}

// Already asks for eight orbs at 1.1 S, so it differs from 25 only in the missing streaks and the
// 1 passed for the impact rings.
void SpawnEffect24(const D3DXVECTOR3& P, float S, float theta) {
  SpawnFlashHit(P, 0xA0C85032, S, theta, 0xDCC85032, 1.2f, 0);
  SpawnOrbBurst(8, P, 0x8CC86432, 1.1f * S, 0.15f, 0.6, 0);
  SpawnImpactRings(P, 0xDCC85032, S, 1, 1.0f);
}

void SpawnEffect25(const D3DXVECTOR3& P, float S, float theta) {
  SpawnFlashHit(P, 0xA0C85032, S, theta, 0xDCC85032, 1.2f, 0);
  SpawnOrbBurst(8, P, 0x8CC86432, 1.1f * S, 0.15f, 0.6, 0);
  SpawnHitStreaks(P, 0xF0C85032, 1.2f * S, 12, 0.5f, 0.8, 0);
  SpawnImpactRings(P, 0xDCC85032, S, 2, 1.0f);
}

void SpawnEffect26(const D3DXVECTOR3& P, float S) {
  SpawnNeedleBurst(P, 0xC8C83232, 1.4f * S, 0.15f, 0.6, 0);
  // Both shines use the same colours and no delay; only their sizes differ, 1.5 S and 2 S.
  SpawnShine(P, 0x00C86432, 1.5f * S, 0x00C83232, 0.2, 0);
  SpawnShine(P, 0x00C86432, 2 * S, 0x00C83232, 0.2, 0);
  SpawnImpactRings(P, 0xF0C85032, S, 1, 1.0f);
}

void SpawnEffect27(const D3DXVECTOR3& P, float S) {
  SpawnStreakHit(P, S);
  SpawnImpactRings(P, 0xF0C85032, S, 2, 1.0f);
}

void SpawnEffect102(const D3DXVECTOR3& P, float S) {
  CSoundEffect::Play("ef805", 100, 0);
  // The squares take opposite signs, and the larger one, 1.3 S, has half the alpha of the other
  // (0x28 against 0x50).
  new CMagicSquare(P, 0x286464C8, -1, 1.0, 1.3f * S);
  new CMagicSquare(P, 0x506464C8, 1, 1.0, S);
  // The bursts follow one another at 0, 0.3 and 0.6 s, within the 1.0 given to the squares.
  SpawnRingBurst(P, 0xC83232C8, S, 0);
  SpawnRingBurst(P, 0xC86464C8, S, 0.3);
  SpawnRingBurst(P, 0xC86464C8, S, 0.6);
}

void SpawnEffect103(const D3DXVECTOR3& P, float S) {
  // Both combos and the ring burst are made under one flag; the sounds come after it is cleared.
  InCreationGroup([&] {
    new CCombo(P, 0x64C85050, 0x78C83232, false, 3, S);
    new CCombo(P, 0x64C86432, 0x78502814, true, 3, S);
    SpawnRingBurst(P, 0xC8C86432, S, 0);
  });
  CSoundEffect::Play("ef082", 100, 0);
  CSoundEffect::Play("ef109", 100, 0);
}

// ---- numbers ----

namespace {

/// The catalogue's angle for the flash hits: 2π times a half-open draw.
float DrawAngle() { return kTwoPi * DrawR(); }

// Sparks are half as large again as K while the rings keep K; 21 gives its sparks the plain scale
// and adds streaks.
void Effect20(const D3DXVECTOR3& P, float K) {
  SpawnHitSparks(P, 1.5f * K);
  SpawnImpactRings(P, 0xF0C85032, K, 1, 1.4f);
}

}  // namespace

void RegisterHitCompositions() {
  RegisterComposition(13, [](const CompositionCall& c) { SpawnEffect13(c.target, c.scale); });
  RegisterComposition(14, [](const CompositionCall& c) { SpawnEffect14(c.target); });
  RegisterComposition(20, [](const CompositionCall& c) { Effect20(c.target, c.scale); });
  RegisterComposition(21, [](const CompositionCall& c) { SpawnEffect21(c.target, c.scale); });
  // Drawn inside the lambda, so the flash gets a new angle at each play.
  RegisterComposition(22, [](const CompositionCall& c) { SpawnEffect22(c.target, c.scale, DrawAngle()); });
  RegisterComposition(23, [](const CompositionCall& c) { SpawnEffect23(c.target, c.scale, DrawAngle()); });
  RegisterComposition(24, [](const CompositionCall& c) { SpawnEffect24(c.target, c.scale, DrawAngle()); });
  RegisterComposition(25, [](const CompositionCall& c) { SpawnEffect25(c.target, c.scale, DrawAngle()); });
  RegisterComposition(26, [](const CompositionCall& c) { SpawnEffect26(c.target, c.scale); });
  RegisterComposition(27, [](const CompositionCall& c) { SpawnEffect27(c.target, c.scale); });
  // Numbers 40 to 43 combine the lighter hit at half scale with the stronger one at full scale: a
  // scale of 10 plays 20 at 5 and 21 at 10.
  RegisterComposition(40, [](const CompositionCall& c) {
    Effect20(c.target, c.scale / 2);
    SpawnEffect21(c.target, c.scale);
  });
  RegisterComposition(41, [](const CompositionCall& c) {
    // Two separate draws give the flashes independent angles, and the statement order fixes which
    // is drawn first.
    SpawnEffect22(c.target, c.scale / 2, DrawAngle());
    SpawnEffect23(c.target, c.scale, DrawAngle());
  });
  RegisterComposition(42, [](const CompositionCall& c) {
    SpawnEffect24(c.target, c.scale / 2, DrawAngle());
    SpawnEffect25(c.target, c.scale, DrawAngle());
  });
  RegisterComposition(43, [](const CompositionCall& c) {
    SpawnEffect26(c.target, c.scale / 2);
    SpawnEffect27(c.target, c.scale);
  });
  RegisterComposition(102, [](const CompositionCall& c) { SpawnEffect102(c.target, c.scale); });
  RegisterComposition(103, [](const CompositionCall& c) { SpawnEffect103(c.target, c.scale); });
  RegisterComposition(113, [](const CompositionCall& c) {
    new CAreaHealing(c.target, c.scale, c.extent, 1.0f, 1.2f * c.scale);
  });
  // This number and 402 use only the target; the call's scale has no effect on them.
  RegisterComposition(133, [](const CompositionCall& c) { new CGlaciation(c.target, 0.9f); });
  RegisterComposition(402, [](const CompositionCall& c) { SpawnEffect402(c.target); });
}

}  // namespace efEffect
