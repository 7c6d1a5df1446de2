#include "effect/UpperHit.h"

#include "effect/BattlePieces.h"

namespace efEffect {

namespace {

/// The lift scheme both spawners share: thrown sideways by up to five sizes,
/// braked, lifted by `lift`.
void Lift(CBillboard* b, float size, float lift, double life) {
  float d = 5 * DrawRc();
  float c = DrawR() * kTwoPi;
  D3DXVECTOR3 v0(d * size * std::cos(c), 0, d * size * std::sin(c));
  float q = -(1.3f + 0.3f * DrawRc());
  float up = (5 + 3 * DrawRc()) * lift;
  float t = float(life), t2 = float(life * life);
  Throw(b, D3DXVECTOR3(v0.x, lift, v0.z) / t, D3DXVECTOR3(q * v0.x, up, q * v0.z) / t2, T_LERP);
}

}  // namespace

CBillboard* SpawnLiftSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, float rise, double life) {
  DrawRc();  // taken and not used
  float s0 = (0.4f + 0.2f * DrawRc()) * size;
  float angle = DrawRc() * kTwoPi;
  CBillboard* b = MakeSprite(1, "smoke_00", position, s0, s0, angle, color, life);
  if (!b) return nullptr;
  Lift(b, size, rise, life);
  GrowTo(b, 2.4f * s0, 2.4f * s0, T_LERP);
  Fade(b, 0.2f, 0.6f);
  return b;
}

CBillboard* SpawnLiftSpark(const D3DXVECTOR3& position, D3DCOLOR color, float size, double life) {
  DrawRc();  // taken and not used
  float s0 = (0.8f + 0.2f * DrawRc()) * size;
  float angle = DrawRc() * kTwoPi;
  CBillboard* b = MakeSprite(3, "ball_02", position, s0, s0, angle, color, life);
  if (!b) return nullptr;
  Lift(b, size, size, life);
  GrowTo(b, 1.6f * s0, 1.6f * s0, T_LERP);
  TintTo(b, 0, T_LERP);
  Fade(b, 0.2f, 0.6f);
  return b;
}

// ---- the twinkle bomb ----

CTwinkleBom::CTwinkleBom(float size, const D3DXVECTOR3& position, float spread, double life)
    : CEffect(kLogicLayer), life_(life), position_(position), size_(size), spread_(spread) {
  const float grow[2][2] = {{0.5f, 1.0f}, {0.35f, 0.7f}};
  for (auto& g : grow) {
    float angle = DrawRc() * kTwoPi;
    if (CBillboard* b = MakeSprite(3, "explo_00", position, g[0] * size, g[0] * size, angle, color_, life)) {
      GrowTo(b, g[1] * size, g[1] * size, T_SQRT);
      Fade(b, 0.2f, 0.7f);
      b->depthTest_ = 0;
    }
  }
}

bool CTwinkleBom::Update(double dt) {
  if (age_ >= 0.6 * life_) {
    for (int32_t n = 5 * CountPeriods(0.15 * life_, age_, dt); n > 0; --n) {
      float a = DrawRc() * kTwoPi, e = DrawRc() * kTwoPi;
      D3DXVECTOR3 u = Direction(a, e);
      float d = std::sqrt(DrawR()) * spread_;
      float k = (0.05f + 0.35f * DrawR()) * size_;
      if (CBillboard* b = MakeSprite(3, "ball_02", position_ + u * (0.5f * d), k / 2, k / 2, 0, color_, 0.6 * life_)) {
        MoveTo(b, position_ + u * (0.9f * d), T_LERP);
        GrowTo(b, k, k, T_SQRT);
        Fade(b, 0.1f, 0.7f);
        b->depthTest_ = 0;
      }
    }
  }
  return age_ < 0.9 * life_;
}

}  // namespace efEffect
