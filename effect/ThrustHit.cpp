/*
 * Draws a short piercing hit as cone bands and rings set along one direction. The emitter works by
 * age: its Update spawns a pair of opening cones, then cones that advance with time, then rings
 * round the hit point. These pieces carry their own lives and fades, so late ones go on after
 * Update has returned false. A registered composition works out the aim from two points and starts
 * the hit, while a separate spawner throws a burst of sparks.
 */
#include "effect/ThrustHit.h"

#include <algorithm>
#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/Thrust.h"
#include "foundation/Random.h"

namespace efEffect {

namespace {

// The fourth component stays 0 because the bands take their alphas as separate arguments of
// MakeAxisBand.
void Rgb(float* out, int r, int g, int b) {
  out[0] = r / 255.0f;
  out[1] = g / 255.0f;
  out[2] = b / 255.0f;
  out[3] = 0;
}

}  // namespace

CHitThrust2::CHitThrust2(float scale, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, bool blue)
    : CEffect(kLogicLayer), origin_(origin), direction_(direction), scale_(scale), blue_(blue) {
  for (const char* name : {"ball_02", "explo_00", "circle_11", "effect06", "effect09"})
    resources_.AddTexture(name);
}

bool CHitThrust2::Update(double dt) {
  const D3DXVECTOR3& P = origin_;
  const D3DXVECTOR3& D = direction_;
  const float s = scale_;
  float white[4];
  Rgb(white, 255, 255, 255);

  // Opening cones, once, whatever the step.
  if (age_ >= kOpenAt && age_ - dt < kOpenAt) {
    float to[4];
    if (blue_)
      Rgb(to, 50, 50, 200);
    else
      Rgb(to, 200, 50, 50);
    for (int i = 0; i < 2; ++i) {
      float r = DrawRc();
      CEffectModel* m = MakeAxisBand(ModelDesc(P - D * 2.25f, 0, 3, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0.01f, 2, 1),
                                     3, 0.3, 0.1f, 16, 1.4f, "effect06", &direction_, white, to, 100, 100);
      // MakeAxisBand has already deleted a model whose mesh failed, so nothing is left to free
      // here; returning false ends the whole hit.
      if (!m) return false;
      ModelChannel(m, kMcScale, LerpVec3, T_SQRT, 2 * s, 3, 2 * s);
      ModelChannel(m, kMcAngle, LerpFloat, T_LERP, (i == 0 ? r : -r) * kPi / 4);
      ModelFade(m, 0.3f, 0.4f);
    }
  }
  // Travelling cones, all of one frame at the same point.
  if (int32_t n = CountPeriods(0.045, age_, dt); n > 0) {
    // Position and width both come from t. Half way through the life t is 0.5, so a cone appears
    // 1.5 scales along the thrust and opens to about 1.41 scales; at t = 1 the width is 0.
    const float t = float(std::min(age_ / kLife, 1.0));
    const float w = 2 * s * std::sqrt(std::max(0.0f, 1 - t));
    float to[4];
    Rgb(to, 30, 145, 255);
    for (; n > 0; --n) {
      float angle = DrawR() * kTwoPi;
      CEffectModel* m =
          MakeAxisBand(ModelDesc(P + D * (3 * s * t), 0, 2, 0, angle, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0.01f, 6, 1), 3,
                       0.225, 0.4f, 20, 1.0f, "effect06", &direction_, white, to, 150, 100);
      if (!m) return false;
      ModelChannel(m, kMcScale, LerpVec3, T_SQRT, w, 2, w);
      ModelFade(m, 0.35f, 0.4f);
    }
  }
  // Rings: the limit is looked at once, before this frame's rings.
  if (ringsEmitted_ < kRings) {
    float tube[4];
    if (blue_)
      Rgb(tube, 135, 205, 235);
    else
      Rgb(tube, 200, 80, 50);
    for (int32_t n = CountPeriods(0.035, age_, dt); n > 0; --n) {
      ++ringsEmitted_;
      float angle = DrawR() * kTwoPi;
      CEffectModel* m = MakeAxisBand(ModelDesc(P, s, 0, s, angle, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0.01f, 3, 0.8f), 3,
                                     0.2, 1.0f, 16, 1.0f, "effect01", &direction_, tube, tube, 50, 100);
      if (!m) return false;
      // The tube starts one scale wide with no height, then closes to nothing while it stretches
      // to six scales along its axis.
      ModelChannel(m, kMcScale, LerpVec3, T_SQRT, 0, 6 * s, 0);
      ModelChannel(m, kMcRect, LerpVec4, T_SQRT, 0, 0, 1, 1);
      ModelFade(m, 0.3f, 0.6f);
      if (CPrimitive* p = MakeFlatQuad(3, "circle_11", P, 0, 0, 0, blue_ ? 0x646464C8 : 0x64C89664, 0.4)) {
        p->axis_ = D;
        p->align_ = true;
        GrowTo(p, 1.3f * s, 1.3f * s, T_SQRT);
        Fade(p, 0.2f, 0.3f);
      }
    }
  }
  return age_ < kLife;
}

void SpawnEffect309(const D3DXVECTOR3& position, float size, float angle) {
  new CHitThrust2(size * 0.5f, position, D3DXVECTOR3(std::sin(angle), 0, std::cos(angle)), false);
  CSoundEffect::Play("ef704", 100, 0);
  CSoundEffect::Play("ef044", 100, 0);
}

void SpawnThrustSparks(const D3DXVECTOR3& position, float scale) {
  for (int i = 0; i < 24; ++i) {
    float L = (1.6f + 0.9999999f * DrawR()) * 1.5f * 0.35f * scale;
    float width = (0.002f + 0.018f * DrawR()) * L;
    float angle = DrawR() * kTwoPi;
    float pivotY = 2.7f + 0.5f * DrawR();
    D3DCOLOR color = WithAlpha(0x00FFFFFF, RandomRange(160, 240));
    double life = 0.4 + 0.1 * DrawR53();
    if (CBillboard* b = SpawnSparkBall(position, color, L, width, angle, pivotY, life))
      b->age_ = -0.2 * DrawR53();
  }
}

void RegisterThrustHitCompositions() {
  // The catalogue aims the hit from its origin at its target.
  RegisterComposition(309, [](const CompositionCall& c) {
    // This angle suits the (sin, 0, cos) direction built in SpawnEffect309. A target straight
    // along +x gives 0 + pi/2 and so the direction (1, 0, 0); one along +z gives -pi/2 + pi/2 = 0
    // and so (0, 0, 1). Height differences are ignored.
    float angle = std::atan2(-(c.target.z - c.origin.z), c.target.x - c.origin.x) + kPi / 2;
    SpawnEffect309(c.target, c.scale, angle);
  });
}

}  // namespace efEffect
