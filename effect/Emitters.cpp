/*
 * Turns frame time into billboards at a steady rate. Each Update asks CountPeriods how many
 * interval boundaries the last dt crossed, draws random values for every tick, and returns whether
 * the emitter should live on. Three of the emitters build their sprites with Emit, add motion,
 * size and fade channels, and then hand them to CVertexMgr; the smoke cloud leaves that to
 * SpawnSmokeTrio. When Update runs, age_ already includes dt, so the frame began at age_ - dt.
 */
#include "effect/Emitters.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/EffectHelpers.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "foundation/Random.h"

namespace efEffect {

namespace {

float R() { return RandomReal24(); }
float Rc() { return RandomReal24Closed(); }

/// A billboard of the emitters: texture, blend index, start values.
CBillboard* Emit(const char* texture, int32_t blend, const D3DXVECTOR3& at, float w, float h, float angle,
                 D3DCOLOR color, double life) {
  // The result is not yet with the manager: the caller sets its channels and then passes it to
  // CVertexMgr::Add. Null means the allocation failed.
  auto* b = new (std::nothrow) CBillboard(life, MakeBillboardDesc(at, w, h, angle, color), blend);
  if (!b) return nullptr;
  LoadEffectTexture(b->texture_, texture);
  return b;
}

}  // namespace

// ---- rays ----

CConcentrate::CConcentrate(const D3DXVECTOR3& centre, D3DCOLOR color, double emitTime, double interval,
                           float length, float width)
    : CEffect(kLogicLayer),
      emitTime_(emitTime),
      interval_(interval),
      centre_(centre),
      length_(length),
      width_(width),
      color_(color) {
  resources_.AddTexture("ball_03");
  resources_.AddTexture("ball_05");
}

bool CConcentrate::Update(double dt) {
  for (int32_t n = CountPeriods(interval_, age_, dt); n > 0; --n) {
    const double life = 0.5 + 0.4 * Rc();
    const float angle = kTwoPi * Rc();
    // Scales a random alpha by the colour's own. The multiplication has to come first, since this
    // is integer arithmetic: with an alpha of 128, a draw of 200 gives 100, whereas 128 / 255
    // alone would be 0.
    const uint32_t alpha = RandomRange(200, 255) * (color_ >> 24) / 255;
    const float pivotY = 1.1f + 0.7f * Rc();
    const float w = (0.5f + 0.5f * Rc()) * width_;
    const float startWidth = Rc() * w;
    const char* texture = (GlobalRandom().Next() & 1) ? "ball_05" : "ball_03";
    // The ray starts with no length and at most this width, then grows to both values; the length
    // ends between half of length_ and all of it.
    float size[4] = {w, (0.5f + 0.5f * Rc()) * length_};
    CBillboard* b = Emit(texture, 3, centre_, startWidth, 0, angle, WithAlpha(color_, alpha), life);
    if (!b) continue;
    // A pivot beyond its own edge puts the ray off the centre along its axis.
    b->base_.pivot[1] = b->current_.pivot[1] = pivotY;
    b->SetChannel(kChSize, LerpVec2, T_SQRT, size);
    Fade(b, 0, 0.6f);
    b->depthTest_ = 0;
    CVertexMgr::Add(b);
  }
  // Tested after the loop, so the frame that passes emitTime_ still sends out its ticks.
  return emitTime_ > age_;
}

// ---- smoke ring ----

CSmoke::CSmoke(const D3DXVECTOR3& centre, float endRadius, D3DCOLOR color, double interval, float scale,
               float startRadius)
    : CEffect(kLogicLayer),
      centre_(centre),
      scale_(scale),
      interval_(interval),
      startRadius_(startRadius),
      endRadius_(endRadius),
      color_(color & 0x00FFFFFFu),
      alpha_(int32_t(color >> 24)) {
  resources_.AddTexture("smoke");
}

bool CSmoke::Update(double dt) {
  const int32_t ticks = CountPeriods(interval_, age_, dt);
  if (ticks >= 1) {
    // The clamp keeps p at 1 or below when a frame overshoots the ring time; otherwise 1 - p * p
    // would turn negative and its square root would not be a number. All ticks of one frame share
    // this p and the values derived from it.
    const double p = std::min(age_, kRingTime) / kRingTime;
    const float r1 = endRadius_;
    const float radius = startRadius_ + (r1 - startRadius_) * float(p);
    // Early puffs are fast and hardly braked, late ones slow and lifted. At p = 0.5 the speed is
    // about 0.91 of the end radius, the brake 0.09 and the lift 0.016; at p = 1 they are 0.3, 0.25
    // and 0.25.
    const float outward = float((0.3 + 0.7 * std::sqrt(1 - p * p)) * r1);
    const float brake = float(std::pow(p, 1.5) * 0.25 * r1);
    const float lift = float(std::pow(p, 4.0) * 0.25 * r1);
    float rgb[4];
    ColorToFloats(color_, rgb);
    for (int32_t n = 0; n < ticks; ++n) {
      const float theta = kTwoPi * Rc();
      const float k = (0.6f + 0.4f * Rc()) * (1.2f * r1 + 0.25f * radius) * scale_;
      const float side = (0.2f + 0.1f * Rc()) * k;
      // The random factor reaches 1.2, so the cap is needed: an alpha of 240 could become 288,
      // which does not fit in eight bits.
      const uint32_t alpha = uint32_t(std::min(255, int32_t((0.8f + 0.4f * Rc()) * float(alpha_))));
      const double life = 0.7 + 0.2 * Rc();
      const float dark = 0.5f + 0.3f * Rc();
      const float c = std::cos(theta), s = std::sin(theta);
      const D3DXVECTOR3 at(centre_.x + c * radius, centre_.y, centre_.z + s * radius);
      CBillboard* b = Emit("smoke", 1, at, side, side, 0, WithAlpha(color_, alpha), life);
      if (!b) continue;
      float velocity[4] = {c * outward, 0, s * outward, 0};
      // The brake points against the outward velocity, and the lift is the only vertical part, so
      // a puff leaves level and rises as it slows.
      float acceleration[4] = {-c * brake, lift, -s * brake, 0};
      b->SetChannel(kChPosition, BallisticVec3, T_LERP, velocity, acceleration);
      float size[4] = {2 * side, 2 * side};
      b->SetChannel(kChSize, LerpVec2, T_LERP, size);
      Fade(b, 0.15f, 0.7f);
      // The puff darkens, slowly at first.
      float toward[4] = {rgb[0] * dark, rgb[1] * dark, rgb[2] * dark, float(alpha_) / 255.0f};
      // The target takes the emitter's own alpha_, not the varied alpha this puff started with.
      b->SetChannel(kChColor, LerpVec4, T_POW2, toward);
      CVertexMgr::Add(b);
    }
  }
  return age_ < kRingTime;
}

// ---- smoke cloud ----

CSmokeBall::CSmokeBall(const D3DXVECTOR3& centre, double speed)
    : CEffect(kLogicLayer), centre_(centre), speed_(speed) {
  resources_.AddTexture("smoke_00");
  CSoundEffect::Play("ef072", 100, 0);
}

bool CSmokeBall::Update(double dt) {
  // Interval and lifetime both scale with 1 / speed_, so the cloud has about 50 groups at any
  // speed: at 2 they come every 0.01 s for 0.5 s. speed_ must be above 0 because it is a divisor
  // here and in the end test.
  for (int32_t n = CountPeriods(0.02 / speed_, age_, dt); n > 0; --n) {
    // Distance from the centre, between 1 and 4, so no group starts in the very middle.
    const float d = 4 - 3 * Rc();
    const float e = kTwoPi * R();
    const float h = kTwoPi * R();
    const D3DXVECTOR3 offset(std::cos(h) * std::cos(e) * d, std::sin(e) * d, std::sin(h) * std::cos(e) * d);
    const float puff = 1.5f + 1.5f * Rc();
    const uint32_t alpha = RandomRange(70, 140);
    // Sideways the drift is half the offset turned round, which draws the group back in over the
    // centre while it rises by 3 to 5.
    const D3DXVECTOR3 drift(-0.5f * offset.x, 3 + 2 * Rc(), -0.5f * offset.z);
    const D3DCOLOR color = WithAlpha(toggle_ ? lightColor_ : darkColor_, alpha);
    toggle_ = !toggle_;
    SpawnSmokeTrio(centre_ + offset, color, puff, &drift, 0, speed_);
  }
  return 1 / speed_ > age_;
}

// ---- explosion ----

CExplode::CExplode(const D3DXVECTOR3& centre, float endRadius, bool ball, D3DCOLOR color, uint32_t flashGroup,
                   bool depthTest, double duration, float flashSize, float startRadius)
    : CEffect(kLogicLayer),
      duration_(duration),
      centre_(centre),
      flashSize_(flashSize),
      startRadius_(startRadius),
      endRadius_(endRadius),
      ball_(ball),
      color_(color),
      flashGroup_(flashGroup),
      interval_(ball ? 0.05 : 0.1),
      depthTest_(depthTest) {
  resources_.AddTexture("explo_00");
}

D3DXVECTOR3 CExplode::Direction() {
  if (ball_) {
    // Both angles cover a full turn, so the result has length 1 but the directions crowd towards
    // straight up and down.
    const float e = kTwoPi * R();
    const float h = kTwoPi * R();
    return D3DXVECTOR3(std::cos(h) * std::cos(e), std::sin(e), std::sin(h) * std::cos(e));
  }
  const float a = kTwoPi * R();
  return D3DXVECTOR3(std::cos(a), 0, std::sin(a));
}

void CExplode::Flash(const D3DXVECTOR3& at) {
  const uint32_t alpha = RandomRange(100, 200) * (color_ >> 24) / 255;
  const float angle = kTwoPi * Rc();
  const double life = 0.6 + 0.3 * Rc();
  float rise[4] = {0, 0.4f * Rc() * flashSize_, 0, 0};
  const float k = (0.7f + 0.7f * Rc()) * flashSize_;
  // Counted whether or not the manager takes it, so the end test never waits
  // on a flash that cannot be made.
  ++flashesMade_;
  CBillboard* b = Emit("explo_00", 3, at, 0, 0, angle, WithAlpha(color_, alpha), life);
  if (!b) return;
  b->updateGroup_ = flashGroup_;
  b->drawMask_ = flashGroup_;
  b->depthTest_ = depthTest_ ? 1 : 0;
  // Only the current colour loses its alpha, so the flash starts out invisible; the colour given
  // to Emit still carries the full value.
  b->current_.color &= 0x00FFFFFFu;
  b->SetChannel(kChPosition, AddVec3, T_LERP, rise);
  float size[4] = {k, k};
  b->SetChannel(kChSize, LerpVec2, T_SQRT2, size);
  Fade(b, 0, 0.6f);
  CVertexMgr::Add(b);
}

bool CExplode::Update(double dt) {
  // A duration of 0 ends the emitter before it makes a flash, and also keeps the division by
  // duration_ below from seeing 0.
  if (duration_ == 0) return false;
  const int32_t n = CountPeriods(interval_, age_, dt);
  if (endRadius_ == kFixedRadius) {
    for (int32_t i = 0; i < 4 * n; ++i) {
      // The square root spreads the flashes evenly over a disc, where plain draws would bunch at
      // the centre: half of them land beyond 0.71 of the radius.
      const float radius = std::sqrt(Rc()) * startRadius_;
      const D3DXVECTOR3 direction = Direction();
      Flash(centre_ + direction * radius);
    }
  } else {
    // With radii 0 to 5, a duration of 0.5 and an interval of 0.05, a frame from 0.2 to 0.3 s that
    // covers two ticks places them at radius 2 and 2.5.
    for (int32_t i = 0; i < n; ++i) {
      // Each tick at the radius of its own time, even when one frame covers several.
      const float radius = startRadius_ + (endRadius_ - startRadius_) *
                                              float((age_ - dt + double(i) * interval_) / duration_);
      for (int j = 0; j < 4; ++j) {
        // Varies the radius by a fifth either way for each flash, so the front of the burst is not
        // a sharp shell.
        const float k = 1.2f - 0.4f * Rc();
        const D3DXVECTOR3 direction = Direction();
        Flash(centre_ + direction * (k * radius));
      }
    }
  }
  // An emitter whose duration is shorter than its interval stays until its first tick, so even the
  // briefest explosion shows one batch.
  return flashesMade_ == 0 || duration_ > age_;
}

// The parameters are in another order than the constructor's, which takes endRadius second and the
// flash size and start radius last. As all three are floats, a mix-up would compile without
// complaint.
CExplode* SpawnExplode(const D3DXVECTOR3& centre, bool ball, float flashSize, float startRadius, float endRadius,
                       D3DCOLOR color, uint32_t flashGroup, bool depthTest, double duration) {
  return new (std::nothrow)
      CExplode(centre, endRadius, ball, color, flashGroup, depthTest, duration, flashSize, startRadius);
}

}  // namespace efEffect
