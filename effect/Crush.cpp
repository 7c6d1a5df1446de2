/*
 * Raises a prop out of the ground, holds it, plays its breaking animation and fades it out, with a
 * ground ring, cones, embers and sounds around it. The constructor spawns the opening pieces, and
 * LoadProp must succeed before the first Update, since Update and Draw both return false without a
 * prop. Draw drives the stages from age_ and sets breaking_, which lets Update advance animTime_.
 * Once the last stage is over, Draw frees the prop.
 */
#include "effect/Crush.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/dx/D3DObject.h"
#include "effect/BattlePieces.h"
#include "effect/EffectModel.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

namespace {

/// The moment of the opening sounds.
constexpr double kSoundAt = 0.01;
/// Life of the ground ring and the funnel cones.
constexpr double kOpeningLife = 1.5;
constexpr D3DCOLOR kEmberColor = 0xC86432;
constexpr D3DCOLOR kConeColor = 0x64C85032;

}  // namespace

CCrush::CCrush(const D3DXVECTOR3& position, const D3DXVECTOR3& scale, double startAge)
    : CEffect(0), position_(position), scale_(scale), drop_(-2 * scale.y) {
  age_ = startAge;
  const D3DXVECTOR3 C(position.x, position.y + 1, position.z);
  const float sx = scale.x;
  // The opening pieces take startAge too, so an effect started late stays in step with them.
  if (CPrimitive* ring = SpawnFlatQuad("circle_18", C, 5 * sx, 0xF0C86432, 3, kOpeningLife))
    ring->age_ = startAge;
  for (int i = 0; i < 3; ++i) {
    // Cone heights shrink with i: 9, 7.2 and 5.4 times sx.
    const float h = float(5 - i) / 5 * 9 * sx;
    const float a = DrawR() * kTwoPi;
    CEffectModel* m = MakeBand(ModelDesc(C, 0, h, 0, a, kConeColor, kConeColor, 0, 0, 4, 1), 3, kOpeningLife,
                               1.3f + float(i) / 15, 12, 1.0f, "effect09");
    if (!m) continue;
    m->age_ = startAge;
    SetBandAlphas(m, 0, AlphaOf(kConeColor));
    ModelChannel(m, kMcScale, LerpVec3, T_SQRT2, 3 * sx, h / 2, 3 * sx);
    ModelChannel(m, kMcAngle, LerpFloat, T_LERP, a + kPi / 20);
    float p1[4] = {0.2f, 0, 0, 0}, p2[4] = {0.6f, 0, 0, 0};
    m->SetChannel(kMcAlpha, EnvelopeFloat, T_POW2, p1, p2);
  }
}

CCrush::~CCrush() {
  prop_.reset();
  resources_.Release();
}

bool CCrush::LoadProp() { return LoadEffectProp(prop_, kCrushProp, kCrushProp); }

bool CCrush::Update(double dt) {
  // True only in the step that crosses kSoundAt, taking age_ as already advanced by dt: with dt
  // 0.016, age 0.016 plays the sounds and age 0.032 does not.
  if (age_ >= kSoundAt && age_ - dt < kSoundAt && withSound_ != 0) {
    CSoundEffect::Play("ef073", 100, 0);
    CSoundEffect::Play("ef060", 100, 0);
  }
  if (prop_ && breaking_) animTime_ += dt;
  return prop_ != nullptr;
}

void CCrush::SpawnEmbers(int count, bool ring, float lift) {
  const D3DXVECTOR3 C(position_.x, position_.y + 1, position_.z);
  const float sx = scale_.x;
  for (int i = 0; i < count; ++i) {
    const float r1 = DrawR();
    const float theta = DrawR() * kTwoPi;
    // Embers start within sx of the centre; ring adds an offset of 1.6 sx in a second random
    // direction, so up to 2.6 sx away.
    D3DXVECTOR3 at = C + D3DXVECTOR3(std::cos(theta), 0, std::sin(theta)) * (r1 * sx);
    if (ring) {
      const float phi = DrawR() * kTwoPi;
      at += D3DXVECTOR3(std::cos(phi), 0, std::sin(phi)) * (1.6f * sx);
    }
    const float e = (0.15f + 0.35f * DrawR()) * sx;
    const uint32_t alpha = RandomRange(140, 255);
    const double life = 0.8 + 0.4 * DrawR52();
    CBillboard* b = MakeSprite(3, "ball_02", at, e, e, 0, WithAlpha(kEmberColor, alpha), life);
    const float a = DrawR() * kTwoPi;
    const float yaw = DrawR() * kTwoPi;
    const float m = 1.8f - 1.4f * DrawR();
    const float k = 1 + DrawR();
    const float up = lift + lift * DrawR();
    // Tested only after the random draws, so a failed sprite uses up as many of them as a
    // successful one.
    if (!b) continue;
    const D3DXVECTOR3 velocity(m * k * std::cos(yaw) * std::cos(a), up + m * std::sin(a),
                               m * k * std::sin(yaw) * std::cos(a));
    // Velocity grows with the scale but the downward pull of 30 does not, so larger effects throw
    // embers disproportionately high.
    Throw(b, velocity * sx, D3DXVECTOR3(0, -30, 0), T_LERP);
    Fade(b, 0, 0.7f);
  }
}

bool CCrush::Draw() {
  const double R = riseTime_;
  if (age_ >= R + kBreakToEnd + kHold) {
    prop_.reset();
    return false;
  }
  if (!prop_) return false;

  // The rise eases out through 1 - c * c: with scale.y 1 the prop starts 2.6 below position_, is
  // 1.1 below it at half of R (c = 0.5 leaves 0.75 of drop_...
  const double c = std::min(age_ / R, 1.0);
  prop_->Position =
      D3DXVECTOR3(position_.x, position_.y + drop_ * float(1 - c * c) - 0.6f * scale_.y, position_.z);
  prop_->Scale = scale_ * 1.2f;
  prop_->Flags |= D3DObject::kRebuildWorld;

  // The flags make each burst happen once, on the first Draw at or past its time.
  if (!landed_ && age_ >= R) {
    landed_ = true;
    SpawnEmbers(24, true, 6);
  }
  if (!breaking_ && age_ >= R + kHold) {
    breaking_ = true;
    const D3DXVECTOR3 C(position_.x, position_.y + 1, position_.z);
    SpawnFlatQuad("circle_11", C, 8 * scale_.x, 0xC8C86432, 3, 0.7);
    SpawnEmbers(12, false, 8);
    if (withSound_ != 0) {
      CSoundEffect::Play("ef060", 100, 0);
      CSoundEffect::Play("ef061", 100, 0);
    }
  }

  // A switch with no transition restarts the set, so the update shows the
  // pose anim_time seconds into the break (the first pose before it).
  prop_->SetAnimation(0, 0);
  prop_->Update(breaking_ ? animTime_ : 0);

  if (age_ >= R + kBreak + kHold) {
    const double alpha = std::clamp(1 - kFadeRate * (age_ - (R + kBreak + kHold)), 0.0, 1.0);
    EnumMeshContainers(prop_->RootFrame, SetMeshAlphaCallback,
                       reinterpret_cast<void*>(intptr_t(alpha * 255)));
    CRenderStateScope blend(D3DRS_ALPHABLENDENABLE, 1);
    CRenderStateScope test(D3DRS_ALPHATESTENABLE, 0);
    CRenderStateScope src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    CRenderStateScope dst(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    CRenderStateScope zwrite(D3DRS_ZWRITEENABLE, 0);
    prop_->Render();
  } else {
    EnumMeshContainers(prop_->RootFrame, SetMeshAlphaCallback, reinterpret_cast<void*>(intptr_t(255)));
    prop_->Render();
  }
  return true;
}

}  // namespace efEffect
