#include "effect/StatDown.h"

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/FireHits.h"
#include "effect/SoundEffect.h"

namespace efEffect {

// ---- the stat-down streaks ----

CDowner::CDowner(float height, float radius, const D3DXVECTOR3& position, D3DCOLOR color)
    : CEffect(kLogicLayer), position_(position), height_(height), radius_(radius), color_(color) {
  CSoundEffect::Play("ef064", 100, 0);
  CSoundEffect::Play("ef098", 100, 0);
}

bool CDowner::Update(double dt) {
  for (int32_t n = CountPeriods(0.015, age_, dt); n > 0; --n) {
    float length = (0.4f + 0.4f * DrawRc()) * radius_;
    float t = 0.3f + 0.7f * DrawRc();
    float z = DrawR() * kTwoPi;
    float q = t * radius_;
    D3DXVECTOR3 start = position_ + D3DXVECTOR3(std::cos(z) * q, (3 + 0.5f * DrawRc()) * height_, std::sin(z) * q);
    auto* p = new CPrimitive(0.8, MakeBillboardDesc(start, 0.4f * length, 2 * length, 0, color_), 1);
    D3DXVECTOR3 end = position_ + D3DXVECTOR3(std::cos(z) * 0.75f * q, -(1 + 0.5f * DrawRc()) * height_,
                                              std::sin(z) * 0.75f * q);
    if (Place(p, "ball_02")) {
      MoveTo(p, end, T_LERP);
      Fade(p, 0.2f, 0.8f);
      D3DXVECTOR3 axis = end - start;
      D3DXVec3Normalize(&axis, &axis);
      p->axis_ = axis;
      p->align_ = true;
      p->faceCamera_ = true;
    }
    if (++streaks_ > kStreaks - 1) return false;
  }
  return true;
}

// ---- the web ----

void SpawnEffect312(const D3DXVECTOR3& P, float s) {
  const float k = 1.5f * s;
  for (int i = 0; i < 5; ++i) {
    float size = (0.8f + 0.4f * DrawRc()) * k;
    float angle = DrawRc() * kTwoPi - kPi;
    if (CBillboard* b = MakeSprite(3, "s_spiderweb", P, 0, 0, angle, 0x64FFFFFF, 0.7)) {
      b->depthTest_ = 0;
      GrowTo(b, size, size, T_SQRT);
      Fade(b, 0.0f, 0.8f);
      b->age_ = -0.07 * i;
    }
    if (i % 2 == 0) CSoundEffect::Play("ef044", 100, 0.07 * i);
  }
  CSoundEffect::Play("ef048", 100, 0);
}

}  // namespace efEffect

// ---- numbers ----

namespace efEffect {

namespace {
template <D3DCOLOR Color>
void Downer(const CompositionCall& c) {
  new CDowner(3.0f, c.scale + 1, c.target, Color);
}
}  // namespace

void RegisterStatDownCompositions() {
  for (int32_t n : {68, 69}) RegisterComposition(n, Downer<0xC8C86432>);
  for (int32_t n : {70, 71}) RegisterComposition(n, Downer<0xC8C83232>);
  for (int32_t n : {72, 73}) RegisterComposition(n, Downer<0xC83232C8>);
  RegisterComposition(312, [](const CompositionCall& c) { SpawnEffect312(c.target, c.scale); });
}

}  // namespace efEffect
