/*
 * Throws lightning bolts and sparks from one point in random directions until a fixed number of
 * bolts is out. Update turns elapsed time into ticks, and each tick builds one bolt from centre to
 * tip and, when sparks are on, two sprites. Bolts reach further as the ball ages, and the bolt
 * count, not the age, ends the effect.
 */
#include "effect/ThunderBall.h"

#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Lightning.h"
#include "effect/SoundEffect.h"

using namespace efEffect;

namespace {
constexpr double kTick = 0.015;
}

CThunderBall::CThunderBall(const D3DXVECTOR3& centre, bool blue, double duration, float size, float widthFactor)
    : CEffect(kLogicLayer),
      duration_(duration),
      centre_(centre),
      size_(size),
      widthFactor_(widthFactor),
      unit_(size / 18),
      blue_(blue) {}

bool CThunderBall::Update(double dt) {
  const int32_t ticks = CountPeriods(kTick, age_, dt);
  // A duration of 0.5 gives int(17.5) = 17 bolts. A total of zero or less still lets one bolt out,
  // because the count is tested after the throw.
  const int32_t total = int32_t(duration_ * 35);
  for (int32_t i = 0; i < ticks; ++i) {
    float width = (0.6f + 0.4f * DrawRc()) * unit_ * widthFactor_;
    float jitter = (1.8f + 0.4f * DrawRc()) * unit_;
    uint32_t g = GlobalRandom().Next();
    int32_t segments = 5 + int32_t((g >> 1) & 3);
    float b = kTwoPi * DrawR();
    float a = kTwoPi * DrawR();
    // The fourth root makes the reach grow fast at first: p = 1/16 already gives half of size_ *
    // unit_. The clamp at 0 keeps pow away from a negative base.
    double p = ((age_ - dt) + 0.03 * i) / (duration_ / 2);
    float reach = size_ * unit_ * float(std::pow(std::max(p, 0.0), 0.25));
    D3DXVECTOR3 tip = centre_ + Direction(a, b) * reach;
    D3DXVECTOR3 middle = (centre_ + tip) * 0.5f;

    auto* volt = new (std::nothrow) CLightningVolt(centre_, middle, tip, width, 0, 0.03f);
    if (volt) {
      volt->life_ = double(0.7f);
      D3DXVECTOR3 m0 = centre_ - middle, m1 = tip - middle;
      // Without a jitter of its own, a bolt takes a tenth of its width times the length of its two
      // halves.
      volt->jitter_ = jitter != 0 ? jitter : width * (D3DXVec3Length(&m0) + D3DXVec3Length(&m1)) / 10;
      volt->segments_ = segments;
      volt->last_ = segments;
      volt->Generate();
      volt->pointedEnds_ = true;
      volt->depthTest_ = false;
      if (!blue_) LoadEffectTexture(volt->texture_, "thunder_04");
    }

    if (sparksOn_ != 0) {
      for (int k = 0; k < 2; ++k) {
        double life = 0.5 + 0.3 * DrawR52();
        float side = (0.8f + 1.6f * DrawRc()) * unit_;
        float travel = (1 + 16 * DrawRc()) * unit_;
        D3DCOLOR color = blue_ ? 0xFF6464C8 : 0xFFC86432;
        CBillboard* spark = MakeSprite(3, "ball_02", centre_, side, side, 0, color, life);
        // Both angles are drawn before the null check, so a failed sprite uses up as many random
        // numbers as a good one.
        float eb = kTwoPi * DrawR();
        float ea = kTwoPi * DrawR();
        if (!spark) continue;
        spark->depthTest_ = 0;
        MoveTo(spark, centre_ + Direction(ea, eb) * travel, T_SQRT);
        Fade(spark, 0, 1, CurveFlicker);
      }
    }

    if (++boltsThrown_ >= total) return false;
  }
  return true;
}

namespace efEffect {

void SpawnEffect64(const D3DXVECTOR3& P, float s) {
  new CThunderBall(P, true, 0.5, s * 1.1f + 7, 0.7f);
  CSoundEffect::Play("ef153", 100, 0);
}

void RegisterThunderBallCompositions() {
  RegisterComposition(64, [](const CompositionCall& c) { SpawnEffect64(c.target, c.scale); });
  RegisterComposition(65, [](const CompositionCall& c) { SpawnEffect64(c.target, c.scale); });
}

}  // namespace efEffect
