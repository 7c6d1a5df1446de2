/*
 * Gives effects a timeline that runs Step on each update and tells which moments and period ends
 * fall within that update, and builds billboards and meshes with their colour and texture. Update
 * must store dt_ before Step and clear first_ after it, because Crosses reads both from inside
 * Step.
 */
#include "effect/EffectToolkit.h"

CEffectTimeline::CEffectTimeline(double duration, double delay) : CEffect(kLogicLayer), duration_(duration) {
  age_ = -delay;
}

bool CEffectTimeline::Update(double dt) {
  dt_ = dt;
  bool keep = Step(dt);
  first_ = false;
  if (!keep) return false;
  return duration_ <= 0 || age_ < duration_;
}

bool CEffectTimeline::Crosses(double t) const {
  if (first_ && t <= age_) return true;
  // The open lower end lets a moment count once: with dt 0.1, t = 0.5 belongs to the update that
  // reaches age 0.5 and not to the next.
  return t > age_ - dt_ && t <= age_;
}

int32_t CEffectTimeline::CappedTicks(double period, int32_t& counter, int32_t cap) {
  int32_t n = Ticks(period);
  // With counter 8, cap 10 and 5 new ticks, n becomes 2. A counter already past the cap makes n
  // negative, which the next test raises to 0.
  if (counter + n > cap) n = cap - counter;
  if (n < 0) n = 0;
  counter += n;
  return n;
}

CBillboard* PieceBuilder::Billboard(const D3DXVECTOR3& position, float size, D3DCOLOR color, double life,
                                    double delay) {
  auto* b = new CBillboard(life, MakeBillboardDesc(position, size, size, 0, color), blend_);
  b->age_ = -delay;
  if (!CVertexMgr::Add(b)) return nullptr;
  if (!texture_.empty()) LoadEffectTexture(b->texture_, texture_);
  return b;
}

namespace {
EffectModelDesc ModelAt(const D3DXVECTOR3& position, float scale, D3DCOLOR color) {
  EffectModelDesc d;
  d.position[0] = position.x;
  d.position[1] = position.y;
  d.position[2] = position.z;
  d.scale[0] = d.scale[1] = d.scale[2] = scale;
  d.colorA = d.colorB = color;
  return d;
}
}  // namespace

CEffectModel* PieceBuilder::Band(const D3DXVECTOR3& position, float top, float bottom, uint32_t columns,
                                 D3DCOLOR color, int32_t layer, double life) {
  auto* m = new CEffectModel(ModelAt(position, 1, color), layer, life);
  // Must come before CreateBand, which copies this colour into the new vertices.
  m->mesh_.color_ = color;
  m->mesh_.CreateBand(top, columns, bottom);
  if (!texture_.empty()) LoadEffectTexture(m->texture_, texture_);
  return m;
}

CEffectModel* PieceBuilder::Sphere(const D3DXVECTOR3& position, float radius, uint32_t columns, uint32_t rows,
                                   D3DCOLOR color, int32_t layer, double life) {
  auto* m = new CEffectModel(ModelAt(position, radius, color), layer, life);
  m->mesh_.color_ = color;
  m->mesh_.CreateSphere(columns, rows, 0, -kPi / 2);  // a dome from the ground to the top
  if (!texture_.empty()) LoadEffectTexture(m->texture_, texture_);
  return m;
}
