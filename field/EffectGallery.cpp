/*
 * Keeps the gallery's place in the object's own parameter slot, so writing the slot from outside
 * moves, starts or stops the sequence. Step paces it, NextGalleryNumber skips entries without a
 * composition, and PlayGalleryEffect builds a catalogue entry and launches it. The slot ends up
 * one past the number played, wrapping to the first.
 */
#include "field/EffectGallery.h"

#include <cmath>
#include <limits>

#include "effect/EffectCatalogue.h"
#include "field/SceneObject.h"
#include "foundation/Log.h"

namespace halvik {

namespace {

// Values of a plain battle entry: a middle size, a healing column's height, a short flight.
constexpr float kScale = 3.0f;
constexpr float kExtent = 6.0f;
constexpr float kFlightTime = 0.8f;

}  // namespace

int32_t NextGalleryNumber(int32_t number) {
  const int32_t first = efEffect::kFirstEffectNumber, last = efEffect::kLastEffectNumber;
  const int32_t count = last - first + 1;
  int32_t n = number < first || number > last ? first : number;
  // Asks about each number once, so a catalogue without compositions still ends the loop. In a
  // range of 1 to 5, a start of 4 tries 4, 5, 1, 2, 3.
  for (int32_t i = 0; i < count; ++i, n = n == last ? first : n + 1)
    if (efEffect::HasComposition(n)) return n;
  return 0;
}

void PlayGalleryEffect(int32_t number, const D3DXVECTOR3& at, float yaw, float height) {
  efEffect::CatalogueEntry entry;
  entry.number = number;
  entry.scale = kScale;
  entry.altScale = std::numeric_limits<float>::quiet_NaN();
  entry.extentMin = kExtent;
  entry.extentMax = std::numeric_limits<float>::quiet_NaN();
  entry.time = kFlightTime;
  // The effect point at the middle of the unit, as a battle unit's attachment point would be.
  const D3DXVECTOR3 target = at + D3DXVECTOR3(0, height / 2, 0);
  const D3DXVECTOR3 source = target + D3DXVECTOR3(std::sin(yaw), 0, std::cos(yaw)) * kGalleryReach;
  efEffect::CreateByNumber(entry, false, source, target, height, nullptr, true, 0);
}

int32_t CEffGallery::Step(CObject& object, double dt) {
  const int32_t wanted = object.GetParam(kGallerySlot);
  if (wanted == 0) {
    // With no wait left over, a newly filled slot plays on its first step.
    wait = 0;
    return 0;
  }
  wait -= dt;
  if (wait > 0) return 0;
  wait = kGalleryInterval;
  const int32_t number = NextGalleryNumber(wanted);
  if (number == 0) return 0;
  LogPrintf("effect gallery: %d", number);
  PlayGalleryEffect(number, object.GetPos(), object.GetYaw(), object.look.height);
  object.SetParam(kGallerySlot,
                  number == efEffect::kLastEffectNumber ? efEffect::kFirstEffectNumber : number + 1);
  return number;
}

}  // namespace halvik
