#pragma once
// What the tests' own effects are written with: a logic-only timeline with
// "age crosses T" events, period ticks and capped counters, and a builder of
// billboard and model pieces with their channels. Header-only: only the tests
// and the probe use it.

#include <cstdint>
#include <string>

#include "effect/Billboard.h"
#include "effect/EffectAssets.h"
#include "effect/Effect.h"
#include "effect/EffectModel.h"

/// A logic-only effect (layer 16) whose update is a timeline over its age.
class CEffectTimeline : public CEffect {
 public:
  /// `delay` seconds before the first update; `duration` ends the timeline (≤ 0: never by age).
  explicit CEffectTimeline(double duration, double delay = 0) : CEffect(kLogicLayer), duration_(duration) {
    age_ = -delay;
  }
  bool Update(double dt) final {
    dt_ = dt;
    bool keep = Step(dt);
    first_ = false;
    if (!keep) return false;
    return duration_ <= 0 || age_ < duration_;
  }
  /// The composition's own step; false ends the effect early.
  virtual bool Step(double dt) = 0;

 protected:
  /// True in the update whose age crosses `t` (t in (age − dt, age], or t ≤ 0 on the first update).
  bool Crosses(double t) const {
    if (first_ && t <= age_) return true;
    return t > age_ - dt_ && t <= age_;
  }
  /// Period boundaries passed in this update.
  int32_t Ticks(double period) const { return CountPeriods(period, age_, dt_); }
  /// Ticks, capped so that `counter` never exceeds `cap`; adds them to the counter.
  int32_t CappedTicks(double period, int32_t& counter, int32_t cap) {
    int32_t n = Ticks(period);
    if (counter + n > cap) n = cap - counter;
    if (n < 0) n = 0;
    counter += n;
    return n;
  }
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
  CBillboard* Billboard(const D3DXVECTOR3& position, float size, D3DCOLOR color, double life, double delay = 0) {
    auto* b = new CBillboard(life, MakeBillboardDesc(position, size, size, 0, color), blend_);
    b->age_ = -delay;
    if (!CVertexMgr::Add(b)) return nullptr;
    if (!texture_.empty()) LoadEffectTexture(b->texture_, texture_);
    return b;
  }
  /// A cone band model on a layer.
  CEffectModel* Band(const D3DXVECTOR3& position, float top, float bottom, uint32_t columns, D3DCOLOR color,
                     int32_t layer, double life) {
    auto* m = new CEffectModel(ModelAt(position, 1, color), layer, life);
    m->mesh_.color_ = color;
    m->mesh_.CreateBand(top, columns, bottom);
    if (!texture_.empty()) LoadEffectTexture(m->texture_, texture_);
    return m;
  }
  /// A dome (sphere from the ground ring to the top) model on a layer.
  CEffectModel* Sphere(const D3DXVECTOR3& position, float radius, uint32_t columns, uint32_t rows, D3DCOLOR color,
                       int32_t layer, double life) {
    auto* m = new CEffectModel(ModelAt(position, radius, color), layer, life);
    m->mesh_.color_ = color;
    m->mesh_.CreateSphere(columns, rows, 0, -kPi / 2);  // a dome from the ground to the top
    if (!texture_.empty()) LoadEffectTexture(m->texture_, texture_);
    return m;
  }

 private:
  static EffectModelDesc ModelAt(const D3DXVECTOR3& position, float scale, D3DCOLOR color) {
    EffectModelDesc d;
    d.position[0] = position.x;
    d.position[1] = position.y;
    d.position[2] = position.z;
    d.scale[0] = d.scale[1] = d.scale[2] = scale;
    d.colorA = d.colorB = color;
    return d;
  }
  int32_t blend_;
  std::string texture_;
};
