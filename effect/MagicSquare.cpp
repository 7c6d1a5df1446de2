#include "effect/MagicSquare.h"

#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/SoundEffect.h"

namespace efEffect {

// ---- the magic circle ----

CMagicSquare::CMagicSquare(const D3DXVECTOR3& position, D3DCOLOR color, float spin, double duration, float size)
    : CEffect(kLogicLayer), duration_(duration), position_(position), size_(size), color_(color), spin_(spin) {}

bool CMagicSquare::Update(double dt) {
  if (timed_ && age_ >= duration_) return false;
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
    float angle = float(age_) * spin_;
    CBillboard* b =
        MakeFlatQuad(3, "s_ring0", position_ + D3DXVECTOR3(0, 0.3f, 0), size_, size_, angle, color_, 0.5);
    if (!b) continue;
    TurnTo(b, angle + 0.2f * spin_, T_LERP);
    Fade(b, 0.1f, 0.7f);
  }
  return true;
}

}  // namespace efEffect
