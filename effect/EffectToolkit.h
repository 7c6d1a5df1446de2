#pragma once
// What the battle effect compositions are written with: a logic-only
// timeline with "age crosses T" events, period ticks and capped counters,
// and a builder of billboard and model pieces with their channels.

#include <cstdint>
#include <string>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectModel.h"

/// A logic-only effect (layer 16) whose update is a timeline over its age.
class CEffectTimeline : public CEffect {
 public:
  /// `delay` seconds before the first update; `duration` ends the timeline (≤ 0: never by age).
  explicit CEffectTimeline(double duration, double delay = 0);
  bool Update(double dt) final;
  /// The composition's own step; false ends the effect early.
  virtual bool Step(double dt) = 0;

 protected:
  /// True in the update whose age crosses `t` (t in (age − dt, age], or t ≤ 0 on the first update).
  bool Crosses(double t) const;
  /// Period boundaries passed in this update.
  int32_t Ticks(double period) const { return CountPeriods(period, age_, dt_); }
  /// Ticks, capped so that `counter` never exceeds `cap`; adds them to the counter.
  int32_t CappedTicks(double period, int32_t& counter, int32_t cap);
  double duration_;
  double dt_ = 0;
  bool first_ = true;
};

/// Builds pieces one call each: a billboard on a blend index with a texture
/// and channels, handed to its vertex manager; or an effect model.
class PieceBuilder {
 public:
  PieceBuilder(int32_t blend, const std::string& texture) : blend_(blend), texture_(texture) {}
  /// A billboard at a point; null when the manager could not take it.
  CBillboard* Billboard(const D3DXVECTOR3& position, float size, D3DCOLOR color, double life, double delay = 0);
  /// A cone band model on a layer.
  CEffectModel* Band(const D3DXVECTOR3& position, float top, float bottom, uint32_t columns, D3DCOLOR color,
                     int32_t layer, double life);
  /// A dome (sphere from the ground ring to the top) model on a layer.
  CEffectModel* Sphere(const D3DXVECTOR3& position, float radius, uint32_t columns, uint32_t rows, D3DCOLOR color,
                       int32_t layer, double life);

 private:
  int32_t blend_;
  std::string texture_;
};
