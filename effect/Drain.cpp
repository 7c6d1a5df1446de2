/*
 * Steers a head from one point to another and leaves the drawing to other effects: the ribbon with
 * its glow is a CEffectBeam reached by handle, and the sparks are sprites. An update resolves the
 * ribbon, moves the head along a course that turns from the random start direction to the goal,
 * then adds points and sparks at fixed rates. The spawn functions combine streams, sprites,
 * impacts and sounds, and RegisterDrainCompositions ties them to numbers.
 */
#include "effect/Drain.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/BeamTrail.h"
#include "effect/Billboard.h"
#include "effect/CompositionTable.h"
#include "effect/Poison.h"
#include "effect/SkillHit.h"
#include "effect/SoundEffect.h"
#include "effect/StatusCure.h"

namespace efEffect {

namespace {

constexpr double kPointLife = 0.3;
constexpr float kSpeed = 60;

struct DrainColors {
  D3DCOLOR trail, glow, spark;
};
DrainColors ColorsFor(bool blue) {
  return blue ? DrainColors{0xC82828B4, 0x78283CFF, 0x5050B4} : DrainColors{0xC8B428B4, 0x78FF3CFF, 0xB450B4};
}

}  // namespace

CDrain::CDrain(const D3DXVECTOR3& from, const D3DXVECTOR3& to, bool blue, float size)
    : CEffect(kLogicLayer), head_(from), goal_(to), size_(size), blue_(blue) {
  // The horizontal part is at most 1 long, while y ends between 2.6 and 3.6 at size 0.3, so the
  // normalised direction points steeply upward.
  float e = kTwoPi * DrawR();
  float a = kTwoPi * DrawR();
  D3DXVECTOR3 v(std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a));
  // Mostly upwards, more so for a larger stream.
  v.y = std::abs(v.y) + 2 + 2 * size;
  D3DXVec3Normalize(&startDirection_, &v);

  const DrainColors colors = ColorsFor(blue);
  auto* trail = new (std::nothrow) CEffectBeam(colors.trail, true, kPointLife, 0.7f * size, 1.0f);
  // Without a beam trail_ stays empty, so the first Update finds no trail and ends the stream.
  if (!trail) return;
  trail_ = trail->Handle();
  LoadEffectTexture(trail->texture_, "beam_00");
  trail->uLeft_ = 0;
  trail->uRight_ = 0.25f;
  trail->AddPoint(from);

  const float rect[4] = {0, 0.5f, 0.5f, 1.0f};
  auto* glow = new (std::nothrow)
      CBillboard(double(kNoReach), MakeBillboardDesc(from, 4.2f * size, 4.2f * size, 0, colors.glow, rect), 3);
  if (!glow) return;
  LoadEffectTexture(glow->texture_, "par01");
  trail->billboards_.push_back(glow);
}

CEffectBeam* CDrain::Trail() const { return dynamic_cast<CEffectBeam*>(CEffect::Resolve(trail_)); }

bool CDrain::Update(double dt) {
  CEffectBeam* trail = Trail();
  // Without its trail the stream has nothing to show: end instead of staying
  // in the table until the scene clears it.
  if (!trail) return false;

  D3DXVECTOR3 toGoal = goal_ - head_;
  float L = D3DXVec3Length(&toGoal);
  D3DXVECTOR3 D = L > 0 ? toGoal * (1.0f / L) : D3DXVECTOR3(0, 0, 0);
  float w = float(std::min(age_, 1.0));
  // The head speeds up as it turns: at age 0 the course is 0.6 long, or 36 units a second, and
  // from age 1 it is the unit vector to the goal, or 60.
  D3DXVECTOR3 course = startDirection_ * ((1 - w) * 0.6f) + D * w;

  if (arrived_) {
    head_ = goal_;
  } else if (L > kSpeed * dt) {
    head_ += course * float(kSpeed * dt);
  } else {
    // Arrival is tested against one full step, so the head can't overshoot: at dt 0.05 it snaps
    // onto the goal from 3 units or nearer.
    CBillboard* glow = trail->billboards_.empty() ? nullptr : trail->billboards_.front();
    if (glow) {
      // p2 starts with the share of the new life already used: at age 0.6 the life becomes 0.9 and
      // the share 0.67.
      glow->life_ = age_ + kPointLife;
      const float p1[4] = {0, 0, 0, 0};
      const float p2[4] = {float(age_ / (age_ + kPointLife)), 0, 0, 0};
      glow->SetChannel(kChAlpha, EnvelopeFloat, T_LERP, p1, p2);
    }
    arrived_ = true;
    head_ = goal_;
  }

  if (CountPeriods(1.0 / 60, age_, dt) != 0) trail->AddPoint(head_);

  if (CountPeriods(1.0 / 45, age_, dt) != 0) {
    double life = 0.4 + 0.2 * DrawR52();
    float s = size_ * (2 * DrawRc() + 1);
    uint32_t alpha = RandomRange(100, 160);
    float r = 3 * size_ * DrawRc();
    float theta = kTwoPi * DrawR();
    D3DXVECTOR3 at = head_ + D3DXVECTOR3(r * std::cos(theta), 0, r * std::sin(theta));
    float drop = size_ * (8 + 4 * DrawRc());
    D3DCOLOR color = WithAlpha(ColorsFor(blue_).spark, alpha);
    if (CBillboard* spark = MakeSprite(3, "ball_02", at, s, s, 0, color, life))
      MoveTo(spark, at - D3DXVECTOR3(0, drop, 0), T_POW2);
  }
  // Ends the stream in the same update that reaches the goal; the ribbon is a table entry of its
  // own and isn't deleted with it.
  return !arrived_;
}

namespace {

/// Three streams 0.1 s apart, each with its sound.
void ThreeStreams(const D3DXVECTOR3& from, const D3DXVECTOR3& to, bool blue, float K) {
  // A negative age holds a stream back in the effect table, so the three start at 0, 0.1 and 0.2
  // seconds, matching the delays given to their sounds.
  for (int i = 0; i < 3; ++i) {
    auto* drain = new CDrain(from, to, blue, 0.3f * K);
    drain->age_ = -0.1 * i;
    CSoundEffect::Play("ef048", 100, 0.1 * i);
  }
}

}  // namespace

void SpawnEffect208(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float K) {
  ThreeStreams(S, T, false, K);
  CSoundEffect::Play("ef104", 100, 0);
}

void SpawnEffect300(const D3DXVECTOR3& T, const D3DXVECTOR3& S, float K) {
  ThreeStreams(T, S, true, K);
  CSoundEffect::Play("ef098", 100, 0);
  CSoundEffect::Play("ef103", 100, 0);
}

void SpawnEffect301(const D3DXVECTOR3& T, const D3DXVECTOR3& S, float K) {
  ThreeStreams(T, S, false, K);
  CSoundEffect::Play("ef098", 100, 0);
  CSoundEffect::Play("ef103", 100, 0);
}

void SpawnEffect302(const D3DXVECTOR3& T, float K) {
  for (int i = 0; i < 120; ++i) {
    // With an evenly spread draw, the square root spreads the motes evenly over the disc's area;
    // the plain value would crowd them at the centre.
    float r = std::sqrt(DrawRc()) * K;
    float theta = kTwoPi * DrawR();
    D3DXVECTOR3 P = T + D3DXVECTOR3(r * std::cos(theta), 0, r * std::sin(theta));
    float w = (0.2f + 0.2f * DrawRc()) * K;
    CBillboard* b = MakeSprite(3, "ball_02", P, w, 2 * w, 0, 0x5D643296, 1.0);
    float rise = (1 + 0.25f * DrawRc()) * K;
    if (!b) continue;
    b->age_ = -0.01 * i;
    MoveTo(b, P + D3DXVECTOR3(0, rise, 0), T_LERP);
    Fade(b, 0.1f, 0.7f, T_LERP);
  }
  CSoundEffect::Play("ef077b", 100, 0);
}

void SpawnEffect303(const D3DXVECTOR3& T, float K) {
  new CRotateHit(T, 0xC86464C8, 0.3, K);
  // The eight outer cells of a 3 by 3 grid, 5 units apart. These offsets don't grow with K, unlike
  // the height and the size of the impacts.
  static const float kCells[8][2] = {{5, 5}, {5, 0}, {5, -5}, {-5, 5}, {-5, 0}, {-5, -5}, {0, 5}, {0, -5}};
  for (const auto& cell : kCells) {
    D3DXVECTOR3 Q = T + D3DXVECTOR3(cell[0], 0.25f * K, cell[1]);
    SpawnFlashHit(Q, 0x8C5A5AE6, 0.5f * K, kTwoPi * DrawRc(), 0xC85A5AE6, 1.0f, 0);
    SpawnOrbBurst(4, Q, 0x8C6464C8, 0.4f * K, 0.15f, 0.6, 0);
    SpawnImpactRings(Q, 0xC85A5AE6, 0.5f * K, 1, 1.0f);
  }
  CSoundEffect::Play("ef810", 100, 0);
  CSoundEffect::Play("ef061", 100, 0);
  CSoundEffect::Play("ef014", 100, 0);
}

void RegisterDrainCompositions() {
  RegisterComposition(208, [](const CompositionCall& c) { SpawnEffect208(c.origin, c.target, c.scale); });
  // The stream functions take the starting point first, so 208 passes the origin first while 300
  // and 301 pass the target.
  RegisterComposition(300, [](const CompositionCall& c) { SpawnEffect300(c.target, c.origin, c.scale); });
  // The poison at three times the scale, then the life drain of 300.
  RegisterComposition(311, [](const CompositionCall& c) {
    SpawnEffect50(c.target, 3 * c.scale);
    SpawnEffect300(c.target, c.origin, c.scale);
  });
  RegisterComposition(301, [](const CompositionCall& c) { SpawnEffect301(c.target, c.origin, c.scale); });
  RegisterComposition(302, [](const CompositionCall& c) { SpawnEffect302(c.target, c.scale); });
  RegisterComposition(303, [](const CompositionCall& c) { SpawnEffect303(c.target, c.scale); });
}

}  // namespace efEffect
