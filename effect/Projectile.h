#pragma once
// Thrown and shot missiles: a prop or a flat sprite flying from the user to
// its target along a raised two-piece arc, turned along its flight and
// spinning about its own axis, with a spark trail or an impact at the end.
// Also the flight path the arrow shares and the burst of sparks with a
// short light that both leave where they hit.

#include <cstdint>
#include <memory>

#include "effect/Billboard.h"
#include "effect/Effect.h"

class D3DObject;

namespace efEffect {

/// A raised flight from A over B to C: two quadratic pieces meeting at B at
/// half time, parallel to the chord there.
struct FlightPath {
  D3DXVECTOR3 start{0, 0, 0};
  D3DXVECTOR3 apex{0, 0, 0};
  D3DXVECTOR3 end{0, 0, 0};

  /// The point at the flight fraction t (0..1).
  D3DXVECTOR3 At(double t) const;
  /// The unit flight direction at t; false (and `out` unchanged) where the
  /// path does not move, so that a caller keeps the direction it had.
  bool DirectionAt(double t, D3DXVECTOR3* out) const;
};

/// The flight fraction at an age: min(age / F, 1), and 1 at once for a
/// flight time that is 0 or below (or not a number).
double FlightFraction(double age, double flightTime);
/// A flight time fit to fly: itself when above 0, else 0.
double UsableFlightTime(double flightTime);

/// Number of missile kinds.
inline constexpr int32_t kProjectileKinds = 10;

/// A missile along a flight path; kinds 0-5 show a prop, 6-9 a sprite of the "throw" sheet.
class CProjectile : public CEffect {
 public:
  /// Seconds the missile rests at its target before it ends (kinds without an impact).
  static constexpr double kRestTime = 0.2;
  /// The age at which the launch sounds play.
  static constexpr double kLaunchTime = 0.01;
  /// The spark trail's period (kind 1).
  static constexpr double kTrailPeriod = 0.02;

  CProjectile(int32_t kind, const D3DXVECTOR3& start, const D3DXVECTOR3& apex, const D3DXVECTOR3& end,
              float size, double flightTime);
  ~CProjectile() override;
  bool Update(double dt) override;
  bool Draw() override;

  int32_t kind_;
  double flightTime_;
  FlightPath path_;
  float size_;
  std::shared_ptr<D3DObject> prop_;
  float propOffset_ = 0;
  D3DXMATRIX world_;
  /// Owned: drawn by the missile itself, never handed to a vertex manager.
  std::unique_ptr<CBillboard> sprite_;
  /// The last flight direction that could be taken; a path that does not move keeps it.
  D3DXVECTOR3 direction_;

 private:
  void Impact();
  void SparkTrail(const D3DXVECTOR3& head, const D3DXVECTOR3& direction);
};

/// A plain arrow: apex = the midpoint raised by `arc`, size × 1.5 (number 28).
CProjectile* SpawnEffect28(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float arc, float size,
                           double flightTime);
/// A magic missile with a spark trail on a straight flight (number 207).
CProjectile* SpawnEffect207(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float size,
                            double flightTime);
/// A missile that ends in an impact, starting after `delay` (number 209).
CProjectile* SpawnEffect209(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float arc, float size,
                            double flightTime, double delay);
/// Twenty-four sparks sprayed over a flattened dome and a short point light.
void SpawnImpactBurst(const D3DXVECTOR3& position, D3DCOLOR color, float size);

}  // namespace efEffect
