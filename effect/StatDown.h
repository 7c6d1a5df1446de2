#pragma once
// A failed item's grey puff, the streaks that rain through a unit whose
// ability drops, the spider web (number 312) and the dark vortex (313).

#include <cstdint>

#include "effect/Effect.h"
#include "effect/Poison.h"

namespace efEffect {

/// Grey mist bursting round a unit for 1.2 s (a poison emitter without bubbles).
class CBatFailItem : public CBatPoison {
 public:
  CBatFailItem(float size, float heightFactor, const D3DXVECTOR3& position);
  bool Update(double dt) override;
};

/// Sixty streaks falling through a unit, one every 0.015 s.
class CDowner : public CEffect {
 public:
  /// Streaks sent in all.
  static constexpr int32_t kStreaks = 60;
  CDowner(float height, float radius, const D3DXVECTOR3& position, D3DCOLOR color);
  void SetPosition(const D3DXVECTOR3& position) override { position_ = position; }
  bool Update(double dt) override;
  D3DXVECTOR3 position_;
  float height_;
  float radius_;
  D3DCOLOR color_;
  int32_t streaks_ = 0;
};

/// Number 312: five webs snapping open, one every 0.07 s.
void SpawnEffect312(const D3DXVECTOR3& P, float s);
/// Number 313: two spirals of dark smoke winding in over 1.5 s, then poison clouds.
void SpawnEffect313(const D3DXVECTOR3& P, float s);

}  // namespace efEffect
