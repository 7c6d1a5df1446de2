#pragma once
// The flying missile of the archery and magic-bolt skills: the arrow model
// (none for a bolt) on a smooth curved flight, dragging a glowing trail with
// two glows on its head, throwing sparks along the way, a spray of crosses
// for bolts, and an impact burst at the target graded by the arrow's grade.

#include <cstdint>
#include <memory>

#include "effect/Effect.h"
#include "effect/Projectile.h"

class CEffectBeam;
class D3DObject;

namespace efEffect {

class CRotateHit;

class CArrow : public CEffect {
 public:
  /// Longest the arrow outlives its flight.
  static constexpr double kAfterFlight = 0.2;
  /// The step of the trail's path points and sparks.
  static constexpr double kPathStep = 0.03;
  /// The period of a bolt's spray.
  static constexpr double kSprayPeriod = 0.02;
  /// The age at which the launch sounds play.
  static constexpr double kLaunchTime = 0.01;

  CArrow(const D3DXVECTOR3& start, const D3DXVECTOR3& apex, const D3DXVECTOR3& target, float size,
         float trailWidth, float sparkSize, int32_t magicLevel, int32_t impactGrade, bool magic,
         double flightTime);
  ~CArrow() override;
  bool Update(double dt) override;
  bool Draw() override;

  /// Whether the trail has run out: its points expired and its glows gone (false without one).
  bool TrailFinished() const;

  std::shared_ptr<D3DObject> model_;
  double flightTime_;
  FlightPath path_;
  float size_;
  float trailWidth_;
  float sparkSize_;
  bool magic_;
  int32_t magicLevel_;
  int32_t impactGrade_;
  /// Taken out of the effect table: the arrow updates, draws and deletes it.
  std::unique_ptr<CEffectBeam> trail_;
  D3DXMATRIX world_;
  /// The last flight direction that could be taken; a path that does not move keeps it.
  D3DXVECTOR3 direction_{0, 1, 0};
  bool arrived_ = false;

 private:
  void Launch();
  void Arrive();
  void PathPoints(double dt);
  void Spray(double dt);
  /// The direction at t, or the last one where the path does not move.
  D3DXVECTOR3 DirectionAt(double t);
};

/// A `CRotateHit` with its colour from four floats, clamped and rounded.
CRotateHit* SpawnRotateHitColor(const D3DXVECTOR3& position, float size, double duration, const float* rgba);

/// Normal arrows of grades 1 to 3 over a midpoint raised by `extent`.
CArrow* SpawnEffect353(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float extent, float scale,
                       double flightTime);
CArrow* SpawnEffect354(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float extent, float scale,
                       double flightTime);
CArrow* SpawnEffect355(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float extent, float scale,
                       double flightTime);
/// Magic bolts of levels 1 to 3 on a straight flight, with a flash at the source.
CArrow* SpawnEffect356(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float scale, double flightTime);
CArrow* SpawnEffect357(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float scale, double flightTime);
CArrow* SpawnEffect358(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float scale, double flightTime);

}  // namespace efEffect
