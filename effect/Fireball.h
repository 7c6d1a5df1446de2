#pragma once
// The fireball spell: a ball of fire flying from the user to the target,
// smoking all the way, that sets the target ablaze on arrival (red or blue);
// and the small heart flash.

#include <cstdint>

#include "effect/Effect.h"

namespace efEffect {

/// The flying ball: its billboard, and a smoke puff every 0.025 s along its line.
class CFireball : public CEffect {
 public:
  /// Seconds between smoke puffs.
  static constexpr double kSmokePeriod = 0.025;
  CFireball(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR color, double flightTime, float size);
  bool Update(double dt) override;

  double flightTime_;
  D3DXVECTOR3 from_;
  D3DXVECTOR3 to_;
  float size_;
  D3DCOLOR color_;
};

/// Numbers 251 (red) and 253 (blue): the launch, the ball and the fire at the target after `flightTime`.
void SpawnEffect251(const D3DXVECTOR3& source, const D3DXVECTOR3& target, double flightTime, bool red);
/// Number 252: a heart that swells and fades, with a shine.
void SpawnEffect252(const D3DXVECTOR3& position, float K);

}  // namespace efEffect
