#include "effect/FireHits.h"

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"

namespace efEffect {

CBillboard* SpawnFireSmoke(const D3DXVECTOR3& P, D3DCOLOR color, float S, const D3DXVECTOR3* drift, bool depthTest,
                           float spread, int32_t blend, double life, double startAge) {
  float side = (0.4f + 0.2f * DrawRc()) * S;
  float spin = kTwoPi * DrawRc();
  CBillboard* b = MakeSprite(blend, "smoke_00", P, side, side, spin, color, life);
  if (!b) return nullptr;
  float d = DrawRc() * spread;
  float a = kTwoPi * DrawR();
  D3DXVECTOR3 v(std::cos(a) * d * S, 0, std::sin(a) * d * S);
  float k = -(1.3f + 0.3f * DrawRc());
  D3DXVECTOR3 acc(k * v.x, (5 + 3 * DrawRc()) * S, k * v.z);
  v.y = S;
  if (drift) {
    v += *drift * 2.0f;
    acc -= *drift * 0.8f;
  }
  float t = float(life);
  Throw(b, v / t, acc / (t * t), T_LERP);
  GrowTo(b, 2.4f * side, 2.4f * side, T_LERP);
  Fade(b, 0.2f, 0.6f);
  b->depthTest_ = depthTest ? 1 : 0;
  b->age_ = startAge;
  b->updateGroup_ = 1;
  b->drawMask_ = 1;
  return b;
}

void SpawnRingBurst(const D3DXVECTOR3& P, D3DCOLOR color, float R, double delay) {
  const D3DCOLOR start = WithAlpha(color, uint32_t(double(AlphaOf(color)) * 0.6));
  for (int i = 0; i < 30; ++i) {
    float a = kTwoPi * DrawR();
    float d = DrawRc() * R;
    D3DXVECTOR3 at = P + D3DXVECTOR3(std::cos(a) * d, 0, std::sin(a) * d);
    float w = (0.2f + 0.2f * DrawRc()) * R;
    CBillboard* b = MakeSprite(3, "ball_02", at, w, 2 * w, 0, start, 0.7);
    if (!b) continue;
    MoveTo(b, at + D3DXVECTOR3(0, (2 + 0.5f * DrawRc()) * R * 3, 0), T_POW2);
    GrowTo(b, 3 * w, 6 * w, T_LERP);
    TintTo(b, color, T_LERP);
    Fade(b, 0.1f, 0.7f);
    b->age_ = -(0.01 * i + delay);
  }
}

}  // namespace efEffect

// ---- numbers ----

namespace efEffect {

void RegisterFireHitCompositions() {}

}  // namespace efEffect
