/*
 * Flies an arrow model or a magic bolt along a path given by start, apex and target, with a trail,
 * sparks and sounds. Each Update handles launch and arrival first, then advances the trail,
 * decides whether the effect is over, and only then extends the trail and rebuilds world_, which
 * both Draw and the bolts' spray read. The catalogue half at the end turns effect numbers 353 to
 * 358 into constructor arguments through a recipe table, and adds a flash at the source for bolts.
 */
#include "effect/Arrow.h"

#include <cmath>
#include <new>

#include "app/dx/D3DObject.h"
#include "effect/ArrowBursts.h"
#include "effect/BattlePieces.h"
#include "effect/BeamTrail.h"
#include "effect/CompositionTable.h"
#include "effect/EffectAssets.h"
#include "effect/Emitters.h"
#include "effect/SkillHit.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/StatusCure.h"
#include "engine/FieldMath.h"

namespace efEffect {

namespace {

/// Normal colour and magic colour of the pieces both kinds show.
D3DCOLOR Pick(bool magic, D3DCOLOR normal, D3DCOLOR bolt) { return magic ? bolt : normal; }

/// The trail's look.
constexpr D3DCOLOR kTrailColor = 0x96FFFFFF;
constexpr double kTrailPointLife = 0.2;
constexpr float kTrailScroll = -20;

}  // namespace

// Only a non-magic shot loads a model, and the trail may be missing, so the other methods test
// both pointers before using them.
CArrow::CArrow(const D3DXVECTOR3& start, const D3DXVECTOR3& apex, const D3DXVECTOR3& target, float size,
               float trailWidth, float sparkSize, int32_t magicLevel, int32_t impactGrade, bool magic,
               double flightTime)
    : CEffect(3),
      flightTime_(UsableFlightTime(flightTime)),
      path_{start, apex, target},
      size_(size),
      trailWidth_(trailWidth),
      sparkSize_(sparkSize),
      magic_(magic),
      magicLevel_(magicLevel),
      impactGrade_(impactGrade) {
  D3DXMatrixIdentity(&world_);
  if (!magic) LoadEffectProp(model_, "arrow01", "arrow");
  // Written as a negation so that a NaN width also means no trail. Without one there are no path
  // points or sparks either, and the effect ends on time alone.
  if (!(trailWidth > 0)) return;
  trail_.reset(new (std::nothrow) CEffectBeam(kTrailColor, false, kTrailPointLife, trailWidth, kTrailScroll));
  if (!trail_) return;
  trail_->flags_ |= kEffectSurviveEnding;
  if (magic) {
    LoadEffectTexture(trail_->texture_, "beam_00");
    trail_->uLeft_ = 0;
    trail_->uRight_ = 0.25f;
  } else {
    LoadEffectTexture(trail_->texture_, "beam_02");
    trail_->uLeft_ = 0.75f;
    trail_->uRight_ = 1.0f;
  }
  trail_->depthTest_ = false;
  // The arrow updates and draws the trail itself, so the trail must not stay in the table and be
  // run from there as well.
  trail_->LeaveTable();

  // The two glows belong to the trail's own list. They live 1.5 flight times, so a flight of 0.4 s
  // gives them 0.6 s, and TrailFinished waits for that list to empty.
  const float half = 4 * trailWidth;
  for (const char* texture : {"shine_00", "ball_02"}) {
    auto* glow = new (std::nothrow) CBillboard(
        1.5 * flightTime_, MakeBillboardDesc(start, half, half, 0, Pick(magic, 0xFF969632, 0xFF6464C8)), 3);
    if (!glow) continue;
    glow->depthTest_ = 0;
    Fade(glow, 0.1f, 0.8f);
    LoadEffectTexture(glow->texture_, texture);
    trail_->billboards_.push_back(glow);
  }
}

CArrow::~CArrow() {
  trail_.reset();
  model_.reset();
}

// False when there is no trail at all, so a true result means that a trail existed and that both
// its points and its billboards are gone.
bool CArrow::TrailFinished() const { return trail_ && trail_->allExpired_ && trail_->billboards_.empty(); }

D3DXVECTOR3 CArrow::DirectionAt(double t) {
  // Where the path does not move (a source on its target) the last heading stays.
  path_.DirectionAt(t, &direction_);
  return direction_;
}

// Sounds add up with the magic level: a plain arrow or a level 1 bolt plays two, level 2 plays
// four and level 3 plays seven.
void CArrow::Launch() {
  if (magicLevel_ <= 0) {
    CSoundEffect::Play("ef044", 100, 0);
    CSoundEffect::Play("ef037", 100, 0);
    return;
  }
  CSoundEffect::Play("ef933", 100, 0);
  CSoundEffect::Play("ef037", 100, 0);
  if (magicLevel_ >= 2) {
    CSoundEffect::Play("ef044", 100, 0);
    CSoundEffect::Play("ef048", 100, 0);
  }
  if (magicLevel_ >= 3) {
    CSoundEffect::Play("ef082", 100, 0);
    CSoundEffect::Play("ef703", 100, 0);
    CSoundEffect::Play("ef931", 100, 0);
  }
}

// Update calls this for magic level 0 only, so the impact grade has no effect on bolts. Grades
// build on each other: grade 3 shows everything of grade 2 plus the rotating hit.
void CArrow::Arrive() {
  const D3DXVECTOR3& C = path_.end;
  const float S = 4 * size_;
  SpawnHitFlash(C, 0xDCC85032, S, 0);
  SpawnOrbBurst(8, C, 0x8CC86432, 1.1f * S, 0.15f, 0.6, 0);
  SpawnShardBurst(C, 0xF0C85032, 1.2f * S, 0.5f, 0.8, 0);
  SpawnHitRing(C, S);
  CSoundEffect::Play("sb023", 100, 0);
  if (impactGrade_ >= 2) {
    SpawnImpactBurst(C, 0xC8C86432, S);
    new (std::nothrow)
        CExplode(C + D3DXVECTOR3(0, size_, 0), 0, false, 0xC8C85032, 1, true, 0.1, 2.5f * size_, 0);
    SpawnFlatQuad("circle_04", C, 15 * size_, 0xC86464C8, 3, 0.6);
    CSoundEffect::Play("ef060", 100, 0);
  }
  if (impactGrade_ >= 3) {
    float rgba[4];
    ColorToFloats(0xC8FF6446, rgba);
    SpawnRotateHitColor(C, 7 * size_, 0.3, rgba);
    CSoundEffect::Play("ef803", 100, 0);
  }
}

// Needs a trail, which the caller checks. It also moves direction_ along with the sampled points,
// so Update must ask for the current heading again afterwards.
void CArrow::PathPoints(double dt) {
  float sparkColor[4], coneColor[4];
  ColorToFloats(Pick(magic_, 0xC8C85032, 0xC83232C8), sparkColor);
  ColorToFloats(0x003232C8, coneColor);
  const int32_t n = CountPeriods(kPathStep, age_, dt);
  for (int32_t i = 0; i < n; ++i) {
    // Each point samples its own time, so a long frame leaves no gap.
    const double s = age_ - dt + kPathStep * i;
    const double t = FlightFraction(s, flightTime_);
    const D3DXVECTOR3 P = path_.At(t);
    trail_->AddPoint(P);
    // Sparks stop one step short of the flight time, while trail points are still added after
    // that.
    if (sparkSize_ > 0 && s + kPathStep < flightTime_) {
      const D3DXVECTOR3 D = DirectionAt(t);
      for (int k = 0; k < 3; ++k) SpawnPathSpark(P, D, sparkColor, 2 * trailWidth_, sparkSize_);
      if (magicLevel_ >= 3) SpawnConeSpark(P, D, coneColor, sparkSize_);
    }
  }
}

// However many periods a long frame covers, it sprays once: one glow and two crosses.
void CArrow::Spray(double dt) {
  if (CountPeriods(kSprayPeriod, age_, dt) == 0) return;
  D3DXVECTOR3 H;
  const D3DXVECTOR3 origin(0, 0, 0);
  // The model's origin carried through world_ gives the tip ahead of the path point, so world_ and
  // direction_ must already be those of this update.
  D3DXVec3TransformCoord(&H, &origin, &world_);
  const float s = size_;
  if (CBillboard* glow = MakeSprite(3, "ball_02", H, 1.2f * s, 1.2f * s, 0, 0xC86464C8, 0.7)) {
    glow->depthTest_ = 0;
    GrowTo(glow, 0, 0, T_LERP);
  }
  for (int i = 0; i < 2; ++i) {
    const double life = 0.8 + 0.2 * DrawRc();
    const float r = 0.3f + 0.3f * DrawRc();
    const float k = 4 + 4 * DrawRc();
    const float theta = kTwoPi * DrawR();
    const float m = -4 + 8 * DrawRc();
    CBillboard* cross = MakeSprite(3, "cross_00", H, r * s, r * s, 0, 0xC86464C8, life);
    if (!cross) continue;
    cross->depthTest_ = 0;
    // Each cross gets a forward speed of 6 sizes plus a sideways push of 4 to 8 in a random
    // horizontal direction and up to 4 up or down, also in sizes. Gravity then bends it downwards.
    const D3DXVECTOR3 v = direction_ * (6 * s) + D3DXVECTOR3(k * std::cos(theta), m, k * std::sin(theta)) * s;
    Throw(cross, v, D3DXVECTOR3(0, -30, 0), T_LERP);
    AlphaTo(cross, 0, CurveFlicker);
  }
}

bool CArrow::Update(double dt) {
  const double F = flightTime_;
  // The age before this update was age_ - dt, so the pair of tests holds only in the update that
  // crosses the launch time.
  if (age_ >= kLaunchTime && age_ - dt < kLaunchTime) Launch();
  // Once, in the first update that reaches the flight time; a flight time of 0
  // (or below) arrives in the very first update.
  if (!arrived_ && age_ >= F) {
    // Set for bolts too, although only plain arrows show an impact.
    arrived_ = true;
    if (magicLevel_ == 0) Arrive();
  }

  // The trail ages before the end tests, so a trail that runs out in this update ends the arrow at
  // once. Points added further down are not aged until the next update.
  if (trail_ && !TrailFinished()) {
    trail_->age_ += dt;
    trail_->Update(dt);
  }
  if (TrailFinished()) return false;
  // Ends the effect at a fixed time after the flight, whether there is no trail or one that has
  // not finished yet.
  if (age_ >= F + kAfterFlight) return false;

  if (trail_) PathPoints(dt);

  const double t = FlightFraction(age_, F);
  const D3DXVECTOR3 P = path_.At(t);
  const D3DXVECTOR3 D = DirectionAt(t);
  // Path points fall on fixed steps, so the head is set separately to the exact position at this
  // age.
  if (trail_) trail_->SetHead(P);
  D3DXVECTOR3 axis;
  float angle = 0;
  kestrin::GetRotationAxisAngle(&axis, &angle, D3DXVECTOR3(0, 1, 0), D);
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, angle);
  D3DXMATRIX r1, r2, scale, place, offset;
  D3DXMatrixRotationQuaternion(&r1, &q);
  // Spins the model about its length by a whole number of half turns per flight: a flight of 0.5 s
  // gives 32, or 16 full turns, and 0.3 s gives 19.
  D3DXMatrixRotationY(&r2, float(std::trunc(64 * F) * kPi * t));
  D3DXMatrixScaling(&scale, size_, size_, size_);
  D3DXMatrixTranslation(&place, P.x, P.y, P.z);
  // Shifts the model along its own y axis before scaling and turning, so it leads the path point:
  // by 3 sizes at the start, shrinking to 0.6 at the target.
  D3DXMatrixTranslation(&offset, 0, float(3 * (1 - 0.8 * t)), 0);
  // Row vectors apply the left factor first: offset, scale, spin, turn to the heading, then the
  // move to P. Another order would make the offset ignore the heading or swing the position about
  // the world origin.
  world_ = offset * (scale * (r2 * r1) * place);

  if (magicLevel_ >= 1) Spray(dt);
  return true;
}

bool CArrow::Draw() {
  if (trail_ && !TrailFinished()) trail_->Draw();
  if (model_) {
    model_->WorldMatrix = world_;
    // The world matrix is handed over complete, so its rebuild flag is cleared; the zero time step
    // then refreshes the frames without advancing time.
    model_->Flags = (model_->Flags & ~D3DObject::kRebuildWorld) | D3DObject::kUpdateFrames;
    model_->Update(0);
    CRenderStateScope lighting(D3DRS_LIGHTING, 0);
    model_->Render();
  }
  return true;
}

// Returns null when the allocation fails.
CRotateHit* SpawnRotateHitColor(const D3DXVECTOR3& position, float size, double duration, const float* rgba) {
  return new (std::nothrow) CRotateHit(position, RoundedColorFromFloats(rgba), duration, size);
}

// ---- catalogue compositions ----

namespace {

// One row per effect number. Shoot multiplies trailWidth and sparkSize by the caller's scale, but
// hitSize and rings are used as they stand.
struct ArrowRecipe {
  float trailWidth;
  float sparkSize;
  int32_t magicLevel;
  int32_t impactGrade;
  /// Magic bolts: the source flash's hit size and ring sizes.
  float hitSize;
  float rings[2];
};

// Indexed by number minus 353: the first three rows are arrows (magic level 0), the last three
// bolts. Effect 355 thus reads row 2, with width 0.4, spark size 3 and grade 3.
constexpr ArrowRecipe kRecipes[6] = {
    {0.2f, 0, 0, 1, 0, {0, 0}},   {0.3f, 0, 0, 2, 0, {0, 0}},   {0.4f, 3, 0, 3, 0, {0, 0}},
    {0.7f, 0, 1, 0, 4, {10, 20}}, {0.7f, 4, 2, 0, 6, {15, 30}}, {2.1f, 6, 3, 0, 8, {20, 40}},
};

constexpr int32_t kFirstArrowNumber = 353;

/// The flash at a bolt's source: four growing "hit1" glows and three rings across the flight.
void SourceFlash(const D3DXVECTOR3& source, const D3DXVECTOR3& target, const ArrowRecipe& recipe) {
  for (int i = 0; i < 4; ++i) {
    const float angle = kTwoPi * DrawRc();
    CBillboard* b = MakeSprite(3, "hit1", source, 0, 0, angle, 0x646464C8, 0.2);
    if (!b) continue;
    b->depthTest_ = 0;
    GrowTo(b, recipe.hitSize, recipe.hitSize, T_SQRT);
    Fade(b, 0, 0.7f);
  }
  // A bolt shot at its own source has no flight direction: the rings lie flat.
  D3DXVECTOR3 across(0, 1, 0);
  const D3DXVECTOR3 chord = target - source;
  const float length = D3DXVec3Length(&chord);
  // A zero, infinite or NaN length keeps the upright default; otherwise the chord is normalised,
  // so (3, 0, 4) becomes (0.6, 0, 0.8).
  if (length > 0 && std::isfinite(length)) across = chord / length;
  SpawnAxisQuad("circle_11", source, recipe.rings[0], 0x646464C8, &across, 0.4);
  // The second ring starts at a negative age, so it repeats the first one 0.08 s later.
  if (CPrimitive* late = SpawnAxisQuad("circle_11", source, recipe.rings[0], 0x646464C8, &across, 0.4))
    late->age_ = -0.08;
  SpawnAxisQuad("circle_04", source, recipe.rings[1], 0x64FFFFFF, &across, 0.4);
}

// The number must lie in 353 to 358, since it indexes the table directly. For arrows, extent
// raises the apex: from (0, 0, 0) to (10, 0, 0) with extent 4 it is (5, 4, 0).
CArrow* Shoot(int32_t number, const D3DXVECTOR3& source, const D3DXVECTOR3& target, float extent, float K,
              double flightTime) {
  const ArrowRecipe& recipe = kRecipes[number - kFirstArrowNumber];
  const bool magic = recipe.magicLevel > 0;
  // Bolts fly straight: the apex is the plain midpoint.
  const D3DXVECTOR3 apex = (source + target) * 0.5f + D3DXVECTOR3(0, magic ? 0 : extent, 0);
  // May be null when memory runs out; the source flash below does not depend on it.
  auto* arrow =
      new (std::nothrow) CArrow(source, apex, target, K, recipe.trailWidth * K, recipe.sparkSize * K,
                                recipe.magicLevel, recipe.impactGrade, magic, flightTime);
  if (magic) SourceFlash(source, target, recipe);
  return arrow;
}

}  // namespace

CArrow* SpawnEffect353(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float L, float K, double D) {
  return Shoot(353, S, T, L, K, D);
}
CArrow* SpawnEffect354(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float L, float K, double D) {
  return Shoot(354, S, T, L, K, D);
}
CArrow* SpawnEffect355(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float L, float K, double D) {
  return Shoot(355, S, T, L, K, D);
}
// Bolts take no extent; Shoot ignores it for magic, so 0 is passed.
CArrow* SpawnEffect356(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float K, double D) {
  return Shoot(356, S, T, 0, K, D);
}
CArrow* SpawnEffect357(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float K, double D) {
  return Shoot(357, S, T, 0, K, D);
}
CArrow* SpawnEffect358(const D3DXVECTOR3& S, const D3DXVECTOR3& T, float K, double D) {
  return Shoot(358, S, T, 0, K, D);
}

// The numbers given here must match those passed to Shoot. The returned pointers are dropped, so
// these callbacks keep no hold on the arrow.
void RegisterArrowCompositions() {
  RegisterComposition(
      353, [](const CompositionCall& c) { SpawnEffect353(c.origin, c.target, c.extent, c.scale, c.time); });
  RegisterComposition(
      354, [](const CompositionCall& c) { SpawnEffect354(c.origin, c.target, c.extent, c.scale, c.time); });
  RegisterComposition(
      355, [](const CompositionCall& c) { SpawnEffect355(c.origin, c.target, c.extent, c.scale, c.time); });
  RegisterComposition(356,
                      [](const CompositionCall& c) { SpawnEffect356(c.origin, c.target, c.scale, c.time); });
  RegisterComposition(357,
                      [](const CompositionCall& c) { SpawnEffect357(c.origin, c.target, c.scale, c.time); });
  RegisterComposition(358,
                      [](const CompositionCall& c) { SpawnEffect358(c.origin, c.target, c.scale, c.time); });
}

}  // namespace efEffect
