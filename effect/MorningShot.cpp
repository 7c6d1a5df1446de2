/*
 * Drops a pan sprite onto the target and plays its impact twice, on landing and after a short
 * bounce. The constructor launches the sprite, which then falls by itself, while Update only
 * watches the clock for the two moments and ends the effect at the second.
 */
#include "effect/MorningShot.h"

#include <new>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/StatusCure.h"

namespace efEffect {

namespace {

constexpr D3DCOLOR kImpactColor = 0xF0C83232;
/// The size the catalogue gives the pan.
constexpr float kCatalogueSize = 3.0f;

}  // namespace

CMorningShot::CMorningShot(float size, const D3DXVECTOR3& target)
    : CEffect(kLogicLayer), target_(target), size_(size) {
  CBillboard* pan =
      MakeSprite(0, "frypan", target + D3DXVECTOR3(0, kDropHeight, 0), size, size, 0, 0xFFFFFFFF, kFallTime);
  if (pan) MoveTo(pan, target, T_LERP);
}

void SpawnPanImpact(const D3DXVECTOR3& P, float c) {
  SpawnHitSparks(P, c);
  SpawnImpactRings(P, kImpactColor, c, 2, 1.4f);
  SpawnHitStreaks(P, kImpactColor, 1.2f * c, 12, 1.0f, 0.8, 0);
}

bool CMorningShot::Update(double dt) {
  const float c = 5 * size_;
  const double landing = fallTime_;
  const double bounce = fallTime_ + kBounce;
  // True only in the frame that crosses the landing time, so no flag is needed. A frame long
  // enough to cross both times runs both impacts.
  if (age_ >= landing && age_ - dt < landing) {
    // Negative ages stagger the rings: they start at 0, -0.05 and -0.1 and so reach age 0 one
    // after another.
    for (int i = 0; i < 3; ++i)
      if (CBillboard* ring = SpawnBurstBillboard("circle_11", target_, 2.2f * c, 0x50644BC8, 0.4))
        ring->age_ = -0.05 * i;
    for (int i = 0; i < 2; ++i)
      if (CBillboard* ring = SpawnBurstBillboard("circle_04", target_, 2.6f * c, 0x50FFFFFF, 0.4))
        ring->age_ = -0.08 * i;
    SpawnPanImpact(target_, c);
    for (const char* name : {"sb005", "sb001", "sb000", "sb006", "se909", "ef044", "ef703"})
      CSoundEffect::Play(name, 100, 0);
  }
  if (age_ >= bounce && age_ - dt < bounce) {
    SpawnPanImpact(target_, c);
    return false;
  }
  return true;
}

void RegisterMorningShotCompositions() {
  RegisterComposition(
      352, [](const CompositionCall& c) { new (std::nothrow) CMorningShot(kCatalogueSize, c.target); });
}

}  // namespace efEffect
