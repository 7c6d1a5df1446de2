/*
 * Plays a healing effect over a disc in two phases that meet at age kRise. Before it, Update
 * scatters crosses that climb, turn and blink. The update that crosses the mark still spawns
 * crosses, adds the central flash and sound, and starts the rounds of star pairs that end the
 * effect.
 */
#include "effect/AreaHealing.h"

#include <algorithm>
#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

// Radii above 3 enlarge the pieces too: radius 9 doubles the scale, while 3 or less leaves it as
// passed.
CAreaHealing::CAreaHealing(const D3DXVECTOR3& centre, float radius, float height, float scale,
                           float flashSize)
    : CEffect(kLogicLayer),
      centre_(centre),
      radius_(radius),
      height_(height),
      scale_(scale * (1 + std::max(0.0f, radius - 3) / 6)),
      flashSize_(flashSize) {
  resources_.AddTexture("cross_00");
  resources_.AddTexture("cross_01");
  resources_.AddTexture("circle_01");
  if (sound_) CSoundEffect::Play("ef071", 100, 0);
}

void CAreaHealing::SetParam(int alpha) { alpha_ = std::clamp(alpha, 0, 255); }

bool CAreaHealing::Update(double dt) {
  const D3DXVECTOR3 P = centre_;
  const float S = radius_, H = height_, g = scale_;
  if (age_ - dt < kRise) {
    for (int32_t n = 2 * CountPeriods(1.0 / 150, age_, dt); n > 0; --n) {
      double life = 2 * (0.5 + 0.3 * DrawRc());
      float c = (0.4f + 0.6f * DrawRc()) * g;
      float theta = kTwoPi * DrawRc();
      // The square root spreads crosses evenly over the disc's area; a plain draw would crowd the
      // centre.
      float q = std::sqrt(DrawRc());
      float a = kTwoPi * DrawR();
      float y = DrawRc() * H / 2;
      float r = H / 2 + DrawRc() * H / 2;
      float sigma = (GlobalRandom().Next() & 1) ? -1.0f : 1.0f;
      float w = kTwoPi - kPi * DrawRc();
      uint32_t k = RandomRange(128, 255);
      D3DXVECTOR3 X = P + D3DXVECTOR3(q * S * std::cos(a), y, q * S * std::sin(a));
      CBillboard* b = MakeSprite(3, "cross_00", X, c, c, theta, color_, life);
      if (!b) continue;
      b->timeScale_ = 1.5;
      MoveTo(b, X + D3DXVECTOR3(0, r, 0), T_POW2);
      TurnTo(b, theta + sigma * w, T_LERP);
      // Integer division scales the drawn peak by alpha_: at 200, a draw of 128 gives 100, so the
      // peak is 100/255.
      AlphaTo(b, float(k * uint32_t(alpha_) / 255) / 255.0f, CurveBlink);
    }
  }
  if (age_ >= kRise && age_ - dt < kRise) {
    if (flashSize_ > 0) {
      SpawnTwinkle(P + D3DXVECTOR3(0, H / 2, 0), 0xFF6464C8, flashSize_, kPi / 4, 5.0 / 6.0);
      if (sound_) CSoundEffect::Play("ef112", 100, 0);
    } else if (sound_) {
      CSoundEffect::Play("ef108", 100, 0);
    }
  }
  if (age_ >= kRise) {
    starClock_ += dt;
    for (int32_t n = CountPeriods(0.05, starClock_, dt); n > 0; --n) {
      for (int j = 0; j < 2; ++j) {
        double life = (1 + 0.5 * DrawR52()) / 1.5;
        float a = kTwoPi * DrawR();
        float d = (0.6f + 0.7f * DrawRc()) * S;
        float size = (0.8f + 0.4f * DrawRc()) * (j == 0 ? 2.6f : 4.0f) * g;
        SpawnTwinkle(P + D3DXVECTOR3(d * std::cos(a), H / 2, d * std::sin(a)), 0xFF6464C8, size, kPi / 4,
                     life);
      }
      // Tested after spawning, so even a round count of 0 shows one pair; returning here keeps a
      // long frame from exceeding the limit.
      if (++roundsDone_ >= starRounds_) return false;
    }
  }
  return true;
}

}  // namespace efEffect
