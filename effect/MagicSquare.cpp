/*
 * Runs three timed effects that only create pieces. In each update CountPeriods gives the number
 * of steps due at a fixed interval, and each step makes billboards, bands or models with lifetimes
 * of their own, which can outlast the effect. The magic circle ends by its duration, the
 * glaciation at its shatter mark and the combo with its last first ring. The glaciation's
 * constructor fills a direction table shared by all glaciations, which its Update then indexes by
 * crystal number.
 */
#include "effect/MagicSquare.h"

#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

// ---- the magic circle ----

CMagicSquare::CMagicSquare(const D3DXVECTOR3& position, D3DCOLOR color, float spin, double duration,
                           float size)
    : CEffect(kLogicLayer),
      duration_(duration),
      position_(position),
      size_(size),
      color_(color),
      spin_(spin) {}

bool CMagicSquare::Update(double dt) {
  if (timed_ && age_ >= duration_) return false;
  for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
    // Each ring starts at the angle the circle has reached and turns on by 0.2 * spin_: with a
    // spin of 1 and an age of 0.3 it goes from 0.3 to 0.5. A ring lives 0.5 s against an interval
    // of 0.1 s, so about five overlap, and SetPosition moves only the rings made afterwards.
    float angle = float(age_) * spin_;
    CBillboard* b =
        MakeFlatQuad(3, "s_ring0", position_ + D3DXVECTOR3(0, 0.3f, 0), size_, size_, angle, color_, 0.5);
    if (!b) continue;
    TurnTo(b, angle + 0.2f * spin_, T_LERP);
    Fade(b, 0.1f, 0.7f);
  }
  return true;
}

// ---- the glaciation ----

namespace {

D3DXVECTOR3 g_directions[CGlaciation::kCrystals];
bool g_directionsFilled = false;

/// Straight up, then rings of 3, 6, 9 and 6 directions down to the horizon.
void FillDirections() {
  if (g_directionsFilled) return;
  g_directionsFilled = true;
  const struct {
    int count;
    float elevation;
    float offset;
  } rings[] = {
      {3, 1.1780972f, 0}, {6, 0.7853982f, 1.0471976f}, {9, 0.3926991f, 0.5235988f}, {6, 0, 0.34906587f}};
  // The upright direction and the rings make 1 + 3 + 6 + 9 + 6 = 25 entries. This sum must stay
  // equal to kCrystals, since k is not checked against the size of the table.
  size_t k = 0;
  g_directions[k++] = D3DXVECTOR3(0, 1, 0);
  for (auto& ring : rings)
    for (int i = 0; i < ring.count; ++i)
      g_directions[k++] = Direction(float(i) * kTwoPi / float(ring.count) + ring.offset, ring.elevation);
}

}  // namespace

/// The crystal's end: it shatters into flying triangles and two sparks fly back into it.
bool ShatterCrystal(CEffectModel& crystal, int32_t radius) {
  D3DXMATRIX world, texture;
  crystal.GetWorldMatrix(&world);
  const float* r = crystal.current_.rect;
  // Carries the crystal's current texture rectangle over to the fragments: its size is the scale
  // and its corner the offset, which 2D texture coordinates take from the third row. A rectangle
  // from 0.05 to 2 in u gives scale 1.95 and offset 0.05, so u = 1 maps to 2.
  D3DXMatrixScaling(&texture, r[2] - r[0], r[3] - r[1], 1);
  texture.m[2][0] = r[0];
  texture.m[2][1] = r[1];
  crystal.mesh_.Shatter("ice_00", crystal.layer_, &world, &texture, 1.0, 13.0f);
  const D3DXVECTOR3 at(crystal.current_.position[0], crystal.current_.position[1],
                       crystal.current_.position[2]);
  for (int i = 0; i < 2; ++i) {
    double life = 0.7 + 0.4 * DrawRc();
    float k = (0.7f + 0.6f * DrawRc()) * float(radius);
    uint32_t alpha = RandomRange(80, 180);
    float e = kTwoPi * DrawR(), a = kTwoPi * DrawR();
    float size = 0.6f + 0.6f * DrawRc();
    if (CBBAfter* spark =
            SpawnCrossSpark(at + Direction(a, e) * k, size, at, WithAlpha(0x6464C8, alpha), life))
      spark->afterLife_ = life / 3;
  }
  return false;
}

const D3DXVECTOR3* CGlaciation::Directions() { return g_directions; }
bool CGlaciation::DirectionsFilled() { return g_directionsFilled; }

CGlaciation::CGlaciation(const D3DXVECTOR3& position, float scale)
    : CEffect(kLogicLayer), position_(position), scale_(scale) {
  resources_.AddTexture("ice_00");
  resources_.AddTexture("cross_00");
  resources_.AddTexture("wind_00");
  FillDirections();
  CSoundEffect::Play("ef376", 100, 0);
  CSoundEffect::Play("ef051", 100, 0);
}

bool CGlaciation::Update(double dt) {
  // Testing the age at the start of the frame lets the frame that crosses the mark still make its
  // wind rings.
  if (age_ - dt < kShatter) {
    for (int32_t n = CountPeriods(0.1, age_, dt); n > 0; --n) {
      double life = 0.7 + 0.2 * DrawRc();
      float S = (0.8f + 0.4f * DrawRc()) * scale_ * 23.8f;
      SpawnWindRing(position_, 0xC8FFFFFF, 0.4f * S, S, 1, life);
      SpawnWindRing(position_, 0xC8FFFFFF, 0.2f * S, 0.7f * S, 1, life);
    }
  }
  // With meshes that cannot be built the count never reaches 25: the ice
  // then ends at the mark all the same instead of trying for ever.
  bool meshFailed = false;
  if (crystals_ < kCrystals) {
    // The second condition keeps a long frame with many steps due from reading past the direction
    // table.
    for (int32_t n = CountPeriods(0.01, age_, dt); n > 0 && crystals_ < kCrystals; --n) {
      float L = (0.8f + 0.4f * DrawRc()) * scale_ * 3;
      const D3DXVECTOR3 D = g_directions[crystals_];
      const D3DCOLOR ice = 0x006464C8;
      // The lifetime is the time left until the mark, so crystals born at different moments end
      // together: one made at 0.1 s lives 0.5 s. Its height starts at 0 and grows through the
      // scale channel set below.
      auto* crystal =
          new CEffectModel(ModelDesc(position_, L, 0, L, 0, ice, ice, 0, 0, 2, 3), 3, kShatter - age_);
      crystal->mesh_.color_ = ice;
      // A failed crystal is deleted here and not counted, so the next step tries the same
      // direction again.
      if (!crystal->mesh_.CreateSphere(RandomRange(3, 5), 2, kPi, 0)) {
        delete crystal;
        meshFailed = true;
        continue;
      }
      LoadEffectTexture(crystal->texture_, "ice_00");
      crystal->mesh_.SetAlphaGradient(255, -240, T_LERP);
      const int32_t radius = int32_t(scale_ * 17);
      // The radius is captured by value because the glaciation may be gone when the crystal ends.
      // It is cut to a whole number: a scale of 0.6 gives 10.
      crystal->endCallback_ = [radius](CEffectModel& m) { return ShatterCrystal(m, radius); };
      float rect[4];
      rect[0] = 0.1f * DrawR();
      rect[1] = 0.1f + 0.2f * DrawR();
      rect[2] = 2;
      rect[3] = 3;
      crystal->SetChannel(kMcRect, LerpVec4, T_LERP, rect);
      crystal->current_.axis = D;
      crystal->align_ = true;
      // The height grows with the elevation of the direction: 12 * scale_ at the horizon, 18 *
      // scale_ at 45 degrees and 24 * scale_ straight up.
      float scale[4] = {L, (1 + std::asin(D.y) / (kPi / 2)) * scale_ * 12, L, 0};
      crystal->SetChannel(kMcScale, LerpVec3, CurveRiseHold, scale);
      const float H = scale_ * 17 * 0.5f;
      float e = kTwoPi * DrawR(), a = kTwoPi * DrawR();
      // The square root moves the twinkles outwards from the centre of the ball: a draw of 0.25
      // becomes 0.5.
      float root = std::sqrt(DrawR());
      float radiusFactor = root * (1 + 0.5f * DrawRc()) * H;
      D3DXVECTOR3 point = position_ + D3DXVECTOR3(0, H, 0) + Direction(a, e) * radiusFactor;
      float size = (2 + 2 * DrawRc()) * scale_;
      double life = 1.5 + 0.7 * DrawRc();
      SpawnTwinkle(point, 0xFF6464C8, size, 0.7853982f, life);
      ++crystals_;
    }
  }
  if (age_ >= kShatter && (crystals_ >= kCrystals || meshFailed)) {
    CSoundEffect::Play("ef095", 100, 0);
    CSoundEffect::Play("ef376", 100, 0);
    if (scale_ >= 0.6f) CSoundEffect::Play("ef806", 100, 0);
    return false;
  }
  return true;
}

// ---- the combo ----

CCombo::CCombo(const D3DXVECTOR3& position, D3DCOLOR mainColor, D3DCOLOR secondColor, bool playSound,
               int32_t blend, float size)
    : CEffect(kLogicLayer),
      centre_(position + D3DXVECTOR3(0, 0.3f, 0)),
      size_(size),
      mainColor_(mainColor),
      secondColor_(secondColor),
      blend_(blend) {
  // step_ already holds its default of 0.35 here, so this opening disc lives 0.7 s.
  if (CBillboard* b = MakeFlatQuad(blend, "circle_02", centre_, 2 * size, 2 * size, 0,
                                   WithAlpha(mainColor, 255), 2 * step_))
    Fade(b, 0.1f, 0.7f);
  if (playSound) CSoundEffect::Play("ef802", 100, 0);
}

bool CCombo::Update(double dt) {
  const float s = size_;
  const double T = step_;
  for (int32_t n = CountPeriods(0.02, age_, dt); n > 0; --n) {
    double life = (0.4 + 0.2 * DrawR53()) * T;
    float w = (0.02f + 0.04f * DrawRc()) * s;
    float h = (0.8f + 0.8f * DrawRc()) * s;
    float k = 0.7f + 0.2f * DrawRc();
    float theta = kTwoPi * DrawR();
    D3DXVECTOR3 out(std::cos(theta), 0, std::sin(theta));
    D3DXVECTOR3 p0 = centre_ + out * (k * s);
    D3DXVECTOR3 p1 = centre_ + out * (1.25f * k * s);
    p1.y += (2 + DrawRc()) * s;
    uint32_t alpha = uint32_t(std::floor((0.6f + 0.4f * DrawRc()) * 255 + 0.5f));
    // The streak is laid along its own path, from a point on the ground ring to one a quarter
    // further out and higher up.
    D3DXVECTOR3 axis = p1 - p0;
    D3DXVec3Normalize(&axis, &axis);
    if (CBillboard* b =
            MakeStreak(blend_, "effect06", p0, w, h, WithAlpha(secondColor_, alpha), life, axis)) {
      MoveTo(b, p1, T_LERP);
      Fade(b, 0.2f, 0.8f);
    }
  }
  if (firstRings_ < kFirstRings) {
    for (int32_t n = CountPeriods(0.1, age_, dt); n > 0 && firstRings_ < kFirstRings; --n) {
      SpawnFlatQuad("circle_18", centre_, 1.6f * s, mainColor_, blend_, T);
      float theta = kTwoPi * DrawRc();
      D3DCOLOR c = WithAlpha(mainColor_, ScaledAlphaRounded(mainColor_, 0.8f));
      MakeFlareBand(ModelDesc(centre_, 0.7f * s, 4 * s, 0.7f * s, theta, c, c, 0, 0, 3, 1), blend_, T, 1.5f,
                    12, s, 0, 0.2f, 0.6f, T_POW2);
      // Counted even when a piece could not be made, so the combo still comes to its end.
      ++firstRings_;
    }
  }
  if (secondRings_ < kSecondRings) {
    for (int32_t n = CountPeriods(0.07, age_, dt); n > 0 && secondRings_ < kSecondRings; --n) {
      if (CBillboard* b =
              MakeFlatQuad(blend_, "circle_18", centre_, 1.248f * s, 1.248f * s, 0, secondColor_, T)) {
        GrowTo(b, 4.16f * s, 4.16f * s, T_LERP);
        Fade(b, 0.0f, 0.7f);
      }
      float theta = kTwoPi * DrawRc();
      D3DCOLOR c = WithAlpha(secondColor_, ScaledAlphaRounded(secondColor_, 0.625f));
      MakeFlareBand(ModelDesc(centre_, 0.78f * s, 2 * s, 0.78f * s, theta, c, c, 0, 0, 4, 1), blend_, T, 1.3f,
                    24, 2.6f * s, 0.5f * s, 0.2f, 0.6f, T_POW2);
      ++secondRings_;
    }
  }
  // Only the first rings decide the end: three steps of 0.07 s are over before four of 0.1 s.
  return firstRings_ < kFirstRings;
}

}  // namespace efEffect
