// Damage and miss popups: the digit split (0, negative, INT_MIN), the row
// laid out from screen left to right whatever the camera's turn (straight
// down included), the growth beyond distance 40, the large entrance, the
// miss sign and its afterglow, and the one-update life of the popup itself.

#include <climits>
#include <cmath>

#include "effect/Popup.h"
#include "tests/effect/EffectFixture.h"
#include "tests/effect/PieceLog.h"

namespace {

using efEffect::CPopup;

// Checks the popups from the outside: a test makes a CPopup, gives it one update and reads the
// billboards it leaves in the effect table. What the camera decides, the row's direction and its
// growth, is set with LookFrom() before that update. Expected values are mostly start values in
// base_ and goals in the p1 of a channel, so few frames have to run. Popups built on the stack
// serve for the digit split and for a camera context filled in by hand. Digits outlive their
// popup, so tests with several cases clear the table in between.
class Popups : public EffectTest {
 protected:
  // The 320 × 192 of the number sheet goes with the divisors used below: ten columns of 32 in
  // DigitOf(), rows of 40 in the rect checks.
  void SetUp() override {
    EffectTest::SetUp();
    WriteEffectImage("bt_number", 320, 192, 0xFFFFFFFF);
    WriteEffectImage("bt_miss", 64, 32, 0xFFFFFFFF);
  }
  // The camera looks at the origin, so the length of `eye` is its distance: {0, 0, -80} stands 80
  // away. `up` must not be parallel to the line of sight, hence the other vector for the view
  // straight down.
  void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& up = D3DXVECTOR3(0, 1, 0)) {
    D3DXVECTOR3 at(0, 0, 0);
    D3D_SetView(&eye, &at, &up);
  }
  /// Runs the popup's one update through the table; answers its billboards.
  std::vector<CBillboard*> Pop() {
    // The step is 0, so the pieces are made without any time passing on them.
    Frame(0);
    return PiecesOf(6);
  }
  /// The digit a billboard shows, from its cell of the sheet.
  static int DigitOf(const CBillboard* b) { return int(std::lround(b->base_.rect[0] * 320 / 32)); }
  const D3DXVECTOR3 at_{0, 0, 0};
};

TEST(PopupCurves, SlamGrowAndBounce) {
  // Half of the way to 0.2 gives a quarter, so the rise is quadratic: (0.1 / 0.2)² = 0.25, where a
  // straight ramp would give 0.5.
  EXPECT_FLOAT_EQ(efEffect::CurveDigitSlam(0.1), 0.25f);
  EXPECT_EQ(efEffect::CurveDigitSlam(0.2), 1.0f);
  EXPECT_FLOAT_EQ(efEffect::CurveMissGrow(0.15), 0.5f);
  EXPECT_EQ(efEffect::CurveMissGrow(0.5), 1.0f);
  const struct {
    double x;
    float want;
  } bounce[] = {{0, 0}, {0.15, 1}, {0.3, 0.5f}, {0.4, 0.75f}, {0.5, 0.5f}, {2, 0.5f}};
  for (auto& c : bounce) EXPECT_NEAR(efEffect::CurveMissBounce(c.x), c.want, 1e-6) << c.x;
  // Half way down the first hop the sine gives 0.5 + 0.5 × 0.707 = 0.854. A straight fall from 1
  // to 0.5 would pass 0.75, so this point pins the shape that the table above leaves open.
  EXPECT_NEAR(efEffect::CurveMissBounce(0.225), 0.5f + 0.5f * std::sin(kPi * 0.75f), 1e-6);
}

TEST(PopupAmounts, BattleAmountsAreTruncatedAndClamped) {
  EXPECT_EQ(efEffect::PopupAmount(std::nan("")), 0);
  EXPECT_EQ(efEffect::PopupAmount(-3.7), -3);
  EXPECT_EQ(efEffect::PopupAmount(99.9), 99);
  EXPECT_EQ(efEffect::PopupAmount(1e20), INT_MAX);
  // The lower clamp is -INT_MAX and not INT_MIN, so the amount can be negated without overflow.
  EXPECT_EQ(efEffect::PopupAmount(-1e20), -INT_MAX);
  EXPECT_EQ(efEffect::PopupAmount(-HUGE_VAL), -INT_MAX);
}

TEST_F(Popups, TheDigitSplitKeepsTheAbsoluteValue) {
  const struct {
    int32_t value;
    std::vector<int32_t> digits;
  } cases[] = {{0, {0}},
               {7, {7}},
               {-1234, {4, 3, 2, 1}},
               {INT_MAX, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}},
               {INT_MIN, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}}};  // shown as 2147483647
  for (auto& c : cases) {
    CPopup p(at_, c.value, 0, false);
    // Digits are stored from the last to the first, -1234 as 4, 3, 2, 1. Unused slots up to ten
    // hold -1, and ten is enough for INT_MAX.
    ASSERT_EQ(p.digitCount_, c.digits.size()) << c.value;
    EXPECT_EQ(std::vector<int32_t>(p.digits_, p.digits_ + p.digitCount_), c.digits) << c.value;
    for (uint32_t i = p.digitCount_; i < 10; ++i) EXPECT_EQ(p.digits_[i], -1);
    EXPECT_EQ(p.value_, 0);
    EXPECT_EQ(p.nextDigit_, 0u);
  }
}

TEST_F(Popups, ANumberRunsFromScreenLeftToRightWithTheLastDigitRightmost) {
  new CPopup(D3DXVECTOR3(1, 2, 3), 1234, 2, false);
  auto digits = Pop();
  ASSERT_EQ(digits.size(), 4u);
  // The camera looks down +z, so screen right is +x; the step is 1.12.
  const float wantX[4] = {1 + 1.68f, 1 + 0.56f, 1 - 0.56f, 1 - 1.68f};
  for (int i = 0; i < 4; ++i) {
    CBillboard* b = digits[size_t(i)];
    // Index 0 is the last digit and stands rightmost. Four digits spread 1.5 and 0.5 steps to both
    // sides of the centre: 1.5 × 1.12 = 1.68 and 0.5 × 1.12 = 0.56.
    EXPECT_EQ(DigitOf(b), 4 - i);
    EXPECT_NEAR(b->base_.position[0], wantX[i], 1e-5);
    EXPECT_EQ(b->base_.position[1], 2.0f);
    EXPECT_EQ(b->base_.position[2], 3.0f);
    EXPECT_FLOAT_EQ(b->base_.rect[1], 80.0f / 192);  // row 2
    EXPECT_FLOAT_EQ(b->base_.rect[3], 120.0f / 192);
    EXPECT_FLOAT_EQ(b->base_.size[0], 0.84f);
    EXPECT_FLOAT_EQ(b->base_.size[1], 1.05f);
    EXPECT_EQ(b->life_, 0.7);
    EXPECT_EQ(b->depthTest_, 0);
    // The 1.5 does not contain the popup's own height of 2.
    EXPECT_EQ(b->channels_[kChPosition].p1[1], 1.5f);
    EXPECT_EQ(b->channels_[kChPosition].curve, T_SQRT);
  }
  // A single digit sits on the position.
  CEffect::DeleteAll();
  new CPopup(D3DXVECTOR3(1, 2, 3), 7, 0, false);
  digits = Pop();
  ASSERT_EQ(digits.size(), 1u);
  // One digit lies half of (1 - 1) steps off the centre, exactly 0, so the comparison can be
  // exact.
  EXPECT_EQ(digits[0]->base_.position[0], 1.0f);
}

TEST_F(Popups, TheRowTurnsWithTheCamera) {
  struct Case {
    const char* what;
    D3DXVECTOR3 eye, up;
    D3DXVECTOR3 right;  // where the last digit goes
  } cases[] = {
      {"from -x", {-10, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"from +z", {0, 0, 10}, {0, 1, 0}, {-1, 0, 0}},
      {"from above, tilted", {0, 10, -10}, {0, 1, 0}, {1, 0, 0}},
      // Straight down: the camera's own right vector, Up × forward.
      {"straight down", {0, 10, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEffect::DeleteAll();
    LookFrom(c.eye, c.up);
    new CPopup(at_, 12, 0, false);
    auto digits = Pop();
    ASSERT_EQ(digits.size(), 2u);
    // Two digits stand half a step, 1.12 / 2 = 0.56, to either side. Only x and z follow the
    // camera; the exact 0 for y keeps the row level even in the tilted view.
    EXPECT_NEAR(digits[0]->base_.position[0], 0.56f * c.right.x, 1e-5);
    EXPECT_EQ(digits[0]->base_.position[1], 0.0f);
    EXPECT_NEAR(digits[0]->base_.position[2], 0.56f * c.right.z, 1e-5);
  }
}

TEST_F(Popups, StraightDownWithoutARightVectorUsesTheXAxis) {
  CEffectContext& ctx = CEffectContext::Get();
  ctx.forward = D3DXVECTOR3(0, -1, 0);
  ctx.right = D3DXVECTOR3(0, 0, 0);
  ctx.distance = 10;
  CPopup p(at_, 12, 0, false);
  // The context was filled by hand, so the popup is updated directly and not through Pop(). The
  // false it returns ends its life after this one update.
  EXPECT_FALSE(p.Update(0));
  auto digits = PiecesOf(6);
  ASSERT_EQ(digits.size(), 2u);
  EXPECT_FLOAT_EQ(digits[0]->base_.position[0], 0.56f);
  EXPECT_EQ(digits[0]->base_.position[2], 0.0f);
  for (CBillboard* b : digits) EXPECT_TRUE(std::isfinite(b->base_.position[0]));
}

TEST_F(Popups, BeyondFortyUnitsEverythingGrowsWithTheDistance) {
  LookFrom({0, 0, -80});
  new CPopup(at_, 12, 1, false);
  auto far = Pop();
  ASSERT_EQ(far.size(), 2u);
  // The factor is distance / 40 and never below 1: 80 gives 2, while exactly 40 still gives 1.
  // Size, spacing and rise share it.
  EXPECT_FLOAT_EQ(far[0]->base_.size[0], 2 * 0.84f);
  EXPECT_FLOAT_EQ(far[0]->base_.size[1], 2 * 1.05f);
  EXPECT_NEAR(far[0]->base_.position[0], 2 * 0.56f, 1e-5);
  EXPECT_FLOAT_EQ(far[0]->channels_[kChPosition].p1[1], 2 * 1.5f);

  CEffect::DeleteAll();
  LookFrom({0, 0, -40});
  new CPopup(at_, 12, 1, false);
  auto near = Pop();
  EXPECT_FLOAT_EQ(near[0]->base_.size[0], 0.84f);
}

TEST_F(Popups, ALargeNumberSlamsInFromThreeTimesItsSize) {
  new CPopup(D3DXVECTOR3(0, 1, 0), 5, 3, true);
  auto digits = Pop();
  ASSERT_EQ(digits.size(), 1u);
  CBillboard* b = digits[0];
  // This 1.5 comes from the large flag. The digit starts at 3 × 0.84 × 1.5 = 3.78 and shrinks to
  // 1.26.
  const float g = 1.5f;
  EXPECT_FLOAT_EQ(b->base_.position[1], 1 + 0.75f * g);
  EXPECT_FLOAT_EQ(b->base_.size[0], 3 * 0.84f * g);
  EXPECT_FLOAT_EQ(b->base_.size[1], 3 * 1.05f * g);
  EXPECT_EQ(b->channels_[kChSize].curve, &efEffect::CurveDigitSlam);
  EXPECT_FLOAT_EQ(b->channels_[kChSize].p1[0], 0.84f * g);
  EXPECT_TRUE(b->channels_[kChPosition].IsNoop());
  EXPECT_FLOAT_EQ(b->channels_[kChAlpha].p1[0], 0.2f);
  b->age_ = 0.35;  // past 0.2 of its life: down to its size
  // A step of 0 works out the pose at the age set by hand: 0.35 of 0.7 s is 0.5, where the slam
  // curve is already 1.
  b->Update(0);
  EXPECT_FLOAT_EQ(b->current_.size[0], 0.84f * g);
}

TEST_F(Popups, TheMissSignHopsAndLeavesAnAfterglow) {
  const struct {
    float distance, halfWidth, g;
  } cases[] = {{10, 3.5f, 1}, {40, 3.5f, 1}, {44, 2.625f * 1.1f, 1.1f}, {80, 5.25f, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.distance);
    CEffect::DeleteAll();
    LookFrom({0, 0, -c.distance});
    new CPopup(D3DXVECTOR3(0, 1, 0));
    auto pieces = Pop();
    ASSERT_EQ(pieces.size(), 2u);
    CBillboard* sign = pieces[0];
    CBillboard* glow = pieces[1];
    const float s = c.halfWidth;
    EXPECT_FLOAT_EQ(sign->base_.size[0], s / 2);
    EXPECT_FLOAT_EQ(sign->base_.size[1], s / 4);
    EXPECT_FLOAT_EQ(sign->channels_[kChSize].p1[0], s);
    EXPECT_FLOAT_EQ(sign->channels_[kChPosition].p1[1], 3 * c.g);
    EXPECT_EQ(sign->channels_[kChPosition].curve, &efEffect::CurveMissBounce);
    EXPECT_EQ(sign->life_, 1.2);
    EXPECT_EQ(sign->texture_.get(), TextureNamed("bt_miss"));
    // 1.5 g is half of the sign's 3 g, the level at which CurveMissBounce comes to rest. The wait
    // of 0.36 s is 0.3 of the sign's 1.2 s, the moment the curve first falls back to that half.
    EXPECT_FLOAT_EQ(glow->base_.position[1], 1 + 1.5f * c.g);
    EXPECT_FLOAT_EQ(glow->base_.size[0], s);
    EXPECT_FLOAT_EQ(glow->channels_[kChSize].p1[0], 2 * s);
    EXPECT_EQ(glow->base_.color, 0x28FFFFFFu);
    EXPECT_EQ(glow->age_, -0.36);
    EXPECT_EQ(glow->life_, 0.5);
  }
}

TEST_F(Popups, ThePopupLivesOneUpdateEvenWhenPausedAndItsPiecesRunTheirLives) {
  CEffect::PauseMask() = 0;
  new CPopup(at_, 42, 0, false);
  // Row 5 would start at 5 × 40 = 200, below the sheet's height of 192.
  new CPopup(at_, 42, 5, false);  // no such row: nothing
  EXPECT_EQ(CEffect::LiveCount(), 2u);
  Frame(0);
  EXPECT_EQ(PiecesOf(6).size(), 2u);
  EXPECT_EQ(CEffect::LiveCount(), 1u);  // only the manager is left
  CEffect::PauseMask() = 0xFFFFFFFFu;
  // 0.7 s of 1/64 s frames: alive at 44/64, gone at 45/64.
  auto census = recorder_.Run(46);
  EXPECT_EQ(census[44].billboards[6], 2u);
  EXPECT_EQ(census[45].billboards[6], 0u);
  EXPECT_GT(census[0].draws, 0u);
}

}  // namespace
