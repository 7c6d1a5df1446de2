/*
 * Flies missiles from a user to a target and leaves sparks, light or an explosion where some of
 * them hit. A launcher picks the apex and kind; the kind's table row then sets the model or
 * sprite, sounds and spin. Each update turns the age into a flight fraction, reads position and
 * heading from the path and builds one world matrix. Draw uses that matrix for both the prop and
 * the sprite, so it relies on the update having run first.
 */
#include "effect/Projectile.h"

#include <cmath>
#include <new>

#include "app/dx/D3DObject.h"
#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/EffectAssets.h"
#include "effect/EffectLight.h"
#include "effect/Emitters.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "engine/FieldMath.h"

namespace efEffect {

// ---- the flight path ----

namespace {

// A quadratic Bézier curve in polynomial form: p0 at u = 0, p2 at u = 1, with p1 as the control
// point that pulls it.
D3DXVECTOR3 Quadratic(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float u) {
  return p0 + (p1 - p0) * (2 * u) + (p0 - p1 * 2 + p2) * (u * u);
}

/// The piece of the path that holds t, and u along it.
struct Piece {
  D3DXVECTOR3 p0, p1, p2;
  float u;
};

// The control points lie a quarter of the chord before and after the apex, so both pieces pass it
// in the same direction and at the same speed. From x = 0 to 8 with the apex at (4, 2) they are
// (2, 2) and (6, 2). At t = 0.75 the second piece has u = 0.5.
Piece PieceAt(const FlightPath& path, double t) {
  const D3DXVECTOR3 q = (path.end - path.start) * 0.25f;
  if (t < 0.5) return {path.start, path.apex - q, path.apex, float(2 * t)};
  return {path.apex, path.apex + q, path.end, float(2 * t - 1)};
}

}  // namespace

D3DXVECTOR3 FlightPath::At(double t) const {
  Piece p = PieceAt(*this, t);
  return Quadratic(p.p0, p.p1, p.p2, p.u);
}

bool FlightPath::DirectionAt(double t, D3DXVECTOR3* out) const {
  // Beyond u = 0.9 the same quadratic runs on past its end.
  Piece p = PieceAt(*this, t);
  // Takes the heading from a short step ahead instead of a derivative.
  D3DXVECTOR3 d = Quadratic(p.p0, p.p1, p.p2, p.u + 0.1f) - Quadratic(p.p0, p.p1, p.p2, p.u);
  float length = D3DXVec3Length(&d);
  // Written as a negated test so that a NaN length is refused too.
  if (!(length > 0) || !std::isfinite(length)) return false;
  *out = d / length;
  return true;
}

double UsableFlightTime(double flightTime) { return flightTime > 0 ? flightTime : 0; }

// Stays at 1 after the flight, which holds a resting missile on its target. The guard comes first
// because a flight time of 0 would divide by zero.
double FlightFraction(double age, double flightTime) {
  if (!(flightTime > 0)) return 1;
  double t = age / flightTime;
  return t < 1 ? t : 1;
}

// ---- the missile ----

namespace {

// The fixed traits of one missile kind. A null `prop` means the kind shows a sheet sprite, and
// only then are the cell and width factor read.
struct KindInfo {
  const char* prop;
  int32_t layer;
  float propOffset;
  float spinRate;
  const char* sounds[2];
  /// Pixel cell of the "throw" sheet (kinds 6-9) and its width factor.
  float cell[4];
  float widthFactor;
};

// The row index is the kind, so the order matters. A row without a prop needs a cell of non-zero
// width, as the constructor divides by it.
constexpr KindInfo kKinds[kProjectileKinds] = {
    {"arrow01", 0, 3, 64, {nullptr, nullptr}, {0, 0, 0, 0}, 0},
    {"arrow01", 3, 3, 64, {"ef933", "ef037"}, {0, 0, 0, 0}, 0},
    {"arrow01", 0, 3, 64, {"ef044", "ef037"}, {0, 0, 0, 0}, 0},
    {"kunai", 0, 3, 64, {nullptr, nullptr}, {0, 0, 0, 0}, 0},
    {"syuriken", 0, 0, 16, {nullptr, nullptr}, {0, 0, 0, 0}, 0},
    {"rock01", 0, 2.5f, 64, {nullptr, nullptr}, {0, 0, 0, 0}, 0},
    {nullptr, 0, 0, 64, {nullptr, nullptr}, {4, 6, 28, 33}, 0.6f},
    {nullptr, 0, 0, 64, {nullptr, nullptr}, {36, 4, 61, 37}, 0.8f},
    {nullptr, 0, 0, 64, {nullptr, nullptr}, {3, 55, 54, 93}, 1.4f},
    {nullptr, 0, 0, 64, {nullptr, nullptr}, {60, 44, 100, 95}, 0.8f},
};

/// Kinds outside the table fly as a plain arrow rather than read past it.
const KindInfo& Info(int32_t kind) { return kKinds[(kind >= 0 && kind < kProjectileKinds) ? kind : 0]; }

/// The shuriken flies flat: its identity heading is its local z axis.
constexpr int32_t kFlatKind = 4;
/// The kinds that end in an impact.
constexpr int32_t kImpactKind = 2;
constexpr int32_t kExplodingKind = 7;
constexpr int32_t kGlowKind = 1;
/// Side of the "throw" sheet in pixels.
constexpr float kSheetSide = 128;

}  // namespace

// An unknown kind takes row 0 from Info, but kind_ keeps the raw number and so matches none of the
// special kinds. The heading starts as the model's own axis, used until the path gives one.
CProjectile::CProjectile(int32_t kind, const D3DXVECTOR3& start, const D3DXVECTOR3& apex,
                         const D3DXVECTOR3& end, float size, double flightTime)
    : CEffect(Info(kind).layer),
      kind_(kind),
      flightTime_(UsableFlightTime(flightTime)),
      path_{start, apex, end},
      size_(size),
      propOffset_(Info(kind).propOffset),
      direction_(kind == kFlatKind ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0)) {
  D3DXMatrixIdentity(&world_);
  const KindInfo& info = Info(kind);
  const float s = size;
  if (info.prop) LoadEffectProp(prop_, info.prop, info.prop);
  if (kind == kGlowKind) {
    // The glow is added to the prop of this kind, not shown instead of it. If the allocation fails
    // the missile flies without a sprite.
    sprite_.reset(new (std::nothrow) CBillboard(
        flightTime_, MakeBillboardDesc(start, 1.5f * s, 1.5f * s, 0, 0xFF6464C8), 3));
    if (sprite_) LoadEffectTexture(sprite_->texture_, "ball_02");
  } else if (!info.prop) {
    const float* c = info.cell;
    const float w = info.widthFactor * s;
    // Keeps the cell's proportions: kind 7 is 25 by 33 pixels, so size 1 gives 0.8 by 1.056.
    const float h = w * (c[3] - c[1]) / (c[2] - c[0]);
    const float rect[4] = {c[0] / kSheetSide, c[1] / kSheetSide, c[2] / kSheetSide, c[3] / kSheetSide};
    BillboardDesc desc = MakeBillboardDesc(start, w, h, 0, 0xFFFFFFFF, rect);
    desc.pivot[1] = 0.8f;
    sprite_.reset(new (std::nothrow) CBillboard(flightTime_, desc, 0));
    if (sprite_) LoadEffectTextureAuto(sprite_->texture_, "throw");
  }
}

CProjectile::~CProjectile() {
  sprite_.reset();
  prop_.reset();
}

// Reached for two kinds only, so the else branch belongs to the exploding one. Everything is
// placed at the end of the path and scaled by size_, which already holds the launcher's factor: a
// size of 2 from SpawnEffect209 arrives as 3.
void CProjectile::Impact() {
  const D3DXVECTOR3& C = path_.end;
  const float s = size_;
  if (kind_ == kImpactKind) {
    SpawnImpactBurst(C, 0xC8C86432, 4 * s);
    new (std::nothrow) CExplode(C + D3DXVECTOR3(0, s, 0), 0, false, 0xC8C85032, 1, true, 0.1, 2.5f * s, 0);
    SpawnFlatQuad("circle_04", C, 15 * s, 0xC86464C8, 3, 0.6);
    CSoundEffect::Play("ef803", 100, 0);
  } else {
    // Alpha byte 0: every flash of this explosion has alpha 0.
    new (std::nothrow) CExplode(C + D3DXVECTOR3(0, s, 0), 4.4f * s, false, 0x00C85032, 0xFFFFFFFFu, true, 0.8,
                                2 * s, 1.6f * s);
    CSoundEffect::Play("ef060", 100, 0);
    CSoundEffect::Play("ef061", 100, 0);
  }
}

void CProjectile::SparkTrail(const D3DXVECTOR3& H, const D3DXVECTOR3& D) {
  const float s = size_;
  // Left behind where the head was, shrinking to nothing over its 0.7 s.
  if (CBillboard* glow = MakeSprite(3, "ball_02", H, 1.2f * s, 1.2f * s, 0, 0xC86464C8, 0.7)) {
    glow->depthTest_ = 0;
    GrowTo(glow, 0, 0, T_LERP);
  }
  for (int i = 0; i < 2; ++i) {
    const double life = 0.8 + 0.2 * DrawRc();
    const float k = (0.3f + 0.3f * DrawRc()) * s;
    const float r = 8 - 4 * DrawRc();
    const float a = kTwoPi * DrawR();
    const float j = 8 * DrawRc() - 4;
    CBillboard* spark = MakeSprite(3, "cross_00", H, k, k, 0, 0xC86464C8, life);
    if (!spark) continue;
    spark->depthTest_ = 0;
    // Sparks fly out sideways at random and also forward with the missile. At a draw of 0.5, r is
    // 6 and j is 0, so the spark has no vertical speed of its own. The pull of -30 does not scale
    // with the size.
    const D3DXVECTOR3 v = D3DXVECTOR3(r * s * std::cos(a), j * s, r * s * std::sin(a)) + D * (6 * s);
    Throw(spark, v, D3DXVECTOR3(0, -30, 0), T_LERP);
    AlphaTo(spark, 0, CurveFlicker);
  }
}

bool CProjectile::Update(double dt) {
  const KindInfo& info = Info(kind_);
  const double F = flightTime_;
  // True in the one frame that crosses the launch time: age 0.015 with dt 0.01 passes, the next
  // frame does not. It stands before the impact so that a flight ending in this frame is still
  // heard.
  if (age_ >= kLaunchTime && age_ - dt < kLaunchTime)
    for (const char* name : info.sounds)
      if (name) CSoundEffect::Play(name, 100, 0);

  // With a flight time of 0 this fires at the first update that has reached age 0.
  if (age_ >= F && (kind_ == kImpactKind || kind_ == kExplodingKind)) {
    Impact();
    return false;
  }
  if (age_ >= F + kRestTime) return false;

  const double t = FlightFraction(age_, F);
  const D3DXVECTOR3 P = path_.At(t);
  // Where the path does not move (a source on its target) the last heading stays.
  path_.DirectionAt(t, &direction_);
  // A reference to the member, so it already holds the heading just taken.
  const D3DXVECTOR3& D = direction_;

  D3DXMATRIX r1;
  if (kind_ == kFlatKind) {
    // Flat missiles need a second axis: world up, less its part along the flight, keeps the disc
    // as level as the path allows.
    const D3DXVECTOR3 up = PerpendicularPart(D, D3DXVECTOR3(0, 1, 0));
    kestrin::rotation_between_pairs(&r1, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), D, up);
  } else {
    // The others have their length along local y, so turning that axis onto the heading is enough;
    // the roll comes from the spin below.
    D3DXVECTOR3 axis;
    float angle = 0;
    kestrin::GetRotationAxisAngle(&axis, &angle, D3DXVECTOR3(0, 1, 0), D);
    D3DXMatrixRotationAxis(&r1, &axis, angle);
  }
  // Cutting to whole half turns makes the spin end on a multiple of π. Rate 64 over 0.42 s gives
  // 26.88, so 26 half turns; a flight too short for one does not spin.
  const double halfTurns = std::trunc(double(info.spinRate) * F);
  D3DXMATRIX r2;
  D3DXMatrixRotationY(&r2, float(halfTurns * kPi * t));
  D3DXMATRIX offset, scale, place;
  // Slides the model back along its own axis during the flight: an offset of 3 shrinks to 0.6 at
  // the target.
  D3DXMatrixTranslation(&offset, 0, propOffset_ * float(1 - 0.8 * t), 0);
  D3DXMatrixScaling(&scale, size_, size_, size_);
  D3DXMatrixTranslation(&place, P.x, P.y, P.z);
  // Read left to right: the offset comes before the scale and so grows with the size, and the spin
  // comes before the turn so that it goes round the missile's own axis. Swapping r2 and r1 would
  // spin it about the world's vertical.
  world_ = offset * scale * r2 * r1 * place;

  // Leaves at most one trail piece per update, however many periods a long frame holds.
  if (kind_ == kGlowKind && CountPeriods(kTrailPeriod, age_, dt) > 0) {
    D3DXVECTOR3 H;
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3TransformCoord(&H, &origin, &world_);
    SparkTrail(H, D);
  }
  return true;
}

bool CProjectile::Draw() {
  if (prop_) {
    prop_->WorldMatrix = world_;
    // The matrix was set directly above, so the rebuild flag is cleared before Update(0).
    prop_->Flags = (prop_->Flags & ~D3DObject::kRebuildWorld) | D3DObject::kUpdateFrames;
    prop_->Update(0);
    CRenderStateScope lighting(D3DRS_LIGHTING, 0);
    prop_->Render();
  }
  if (sprite_) {
    D3DXVECTOR3 at;
    const D3DXVECTOR3 origin(0, 0, 0);
    // Only the position comes from the matrix; the sprite keeps the size it was built with. The
    // offset is included, so the glow follows the prop's origin and not the bare path point.
    D3DXVec3TransformCoord(&at, &origin, &world_);
    sprite_->current_.position[0] = at.x;
    sprite_->current_.position[1] = at.y;
    sprite_->current_.position[2] = at.z;
    if (sprite_->blend_ == 0) {
      sprite_->Draw();
    } else {
      // The glow shows through the scene.
      CRenderStateScope z(D3DRS_ZENABLE, 0);
      sprite_->Draw();
    }
  }
  return true;
}

// ---- launchers ----

namespace {

D3DXVECTOR3 Midpoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return (a + b) * 0.5f; }

}  // namespace

// Passes exactly through the raised midpoint at half time. Gives null when the allocation fails.
CProjectile* SpawnEffect28(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float arc, float size,
                           double flightTime) {
  const D3DXVECTOR3 apex = Midpoint(source, target) + D3DXVECTOR3(0, arc, 0);
  return new (std::nothrow) CProjectile(0, source, apex, target, 1.5f * size, flightTime);
}

CProjectile* SpawnEffect207(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float size,
                            double flightTime) {
  // With the apex on the chord, both curves become straight lines flown at constant speed.
  return new (std::nothrow) CProjectile(1, source, Midpoint(source, target), target, 1.5f * size, flightTime);
}

// The delay becomes a negative age, so the flight time counts from its end: 0.5 s of delay starts
// the missile at -0.5.
CProjectile* SpawnEffect209(const D3DXVECTOR3& source, const D3DXVECTOR3& target, float arc, float size,
                            double flightTime, double delay) {
  const D3DXVECTOR3 apex = Midpoint(source, target) + D3DXVECTOR3(0, arc, 0);
  auto* p = new (std::nothrow) CProjectile(2, source, apex, target, 1.5f * size, flightTime);
  // A delay that is not a number (or endless) would leave the missile waiting in the table for ever.
  if (p) p->age_ = std::isfinite(delay) ? -delay : 0;
  return p;
}

void SpawnImpactBurst(const D3DXVECTOR3& X, D3DCOLOR color, float s) {
  for (int i = 0; i < 24; ++i) {
    const double life = 0.3 + 0.2 * DrawRc();
    // The spark's side ignores s; only the reach of the burst grows with it.
    const float k = 0.7f * (0.3f + 0.4f * DrawRc());
    const uint32_t alpha = RandomRange(128, 255);
    const float R = (0.6f + 0.6f * DrawRc()) * s;
    const float phi = kTwoPi * DrawR();
    const float theta = kTwoPi * DrawR();
    CBillboard* spark = MakeSprite(3, "ball_03", X, k, k, 0, WithAlpha(color, alpha), life);
    if (!spark) continue;
    spark->depthTest_ = 0;
    // A fast spray over a flattened dome, never downwards.
    const D3DXVECTOR3 to =
        X + D3DXVECTOR3(0.6f * R * std::cos(theta) * std::cos(phi), std::abs(3 * R * std::sin(phi)),
                        0.6f * R * std::sin(theta) * std::cos(phi));
    // With s = 1 and a draw of 0.5, R is 0.9: a spark ends up to 2.7 above X but at most 0.54 to
    // the side.
    MoveTo(spark, to, T_SQRT);
    Fade(spark, 0.2f, 0.8f);
  }
  const float position[3] = {X.x, X.y, X.z};
  float rgba[4];
  // The light takes the colour with its own alpha; the random alphas were for the sparks.
  ColorToFloats(color, rgba);
  SpawnAutoLight(position, rgba, 3 * s, 0.05, 0.3, 0.2);
}

// A call's extent serves as the arc's height for 28 and 209; 207 flies straight and takes none.
void RegisterProjectileCompositions() {
  RegisterComposition(
      28, [](const CompositionCall& c) { SpawnEffect28(c.origin, c.target, c.extent, c.scale, c.time); });
  RegisterComposition(207,
                      [](const CompositionCall& c) { SpawnEffect207(c.origin, c.target, c.scale, c.time); });
  RegisterComposition(209, [](const CompositionCall& c) {
    SpawnEffect209(c.origin, c.target, c.extent, c.scale, c.time, c.delay);
  });
}

}  // namespace efEffect
