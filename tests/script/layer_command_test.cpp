/*
 * Checks how a layer command becomes a timed tween, how evaluation turns time steps into progress
 * from 0 to 1, and two helpers for plane alpha and a saved switch. StartTween or StartCurvedTween
 * fills the record, then EvaluateTween advances it. The tween total, skip mode and cache switch
 * outlive a test, so the fixture puts them back.
 */
#include "script/LayerCommand.h"

#include <gtest/gtest.h>

#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"

namespace {

class LayerCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { g_tweenTotal = 0.0; }
  void TearDown() override {
    SetTweenSkipMode(nullptr);
    TextureFileCacheEnabled = false;
    g_tweenTotal = 0.0;
  }
};

TEST_F(LayerCommandTest, TheEmptyRecord) {
  LayerCommand c;
  EXPECT_EQ(c.flags, 0);
  EXPECT_EQ(c.kind, 0);
  EXPECT_EQ(c.duration, 0.0);
  EXPECT_EQ(c.startA, 0u);
  EXPECT_EQ(c.startB, 0u);
  EXPECT_EQ(c.started, 0);
  EXPECT_EQ(c.elapsed, 0.0);
  EXPECT_TRUE(c.name.empty());
  // The default duration is 0, so the first evaluation already gives the end value.
  EXPECT_EQ(EvaluateTween(c, 0.1), 1.0f);
}

TEST_F(LayerCommandTest, KindDurationAndTotalFollowTheDuration) {
  struct Case {
    double duration;
    int32_t flags;
    double stored;
  };
  // A positive duration waits; a negative one runs alongside the commands after it for its size.
  const Case cases[] = {{0.5, LayerCommand::kActive | LayerCommand::kWaits, 0.5},
                        {-0.5, LayerCommand::kActive, 0.5},
                        {0.0, LayerCommand::kActive, 0.0}};
  // The total grows by the stored size, whatever the sign: 0.5, then 1.0, then still 1.0.
  double total = 0.0;
  for (const Case& c : cases) {
    LayerCommand command;
    command.name = "left over";
    StartTween(command, 7, 2.0f, c.duration);
    EXPECT_EQ(command.flags, c.flags) << c.duration;
    EXPECT_EQ(command.duration, c.stored);
    EXPECT_EQ(command.kind, 7);
    EXPECT_EQ(command.AFloat(), 2.0f);
    EXPECT_EQ(command.b, 0.0f);
    EXPECT_EQ(command.curve, 0);
    EXPECT_TRUE(command.name.empty());
    total += c.stored;
    EXPECT_DOUBLE_EQ(g_tweenTotal, total);
  }
  LayerCommand instant;
  StartTween(instant, 1, 1.0f, 0.0);
  EXPECT_EQ(EvaluateTween(instant, 0.0), 1.0f);  // already at its end
}

TEST_F(LayerCommandTest, EvaluationStartsThenAdvancesAlongTheCurve) {
  LayerCommand linear;
  StartTween(linear, 1, 1.0f, 1.0);
  EXPECT_EQ(linear.started, 0);
  EXPECT_EQ(EvaluateTween(linear, 0.3), 0.0f);  // the first evaluation only starts it
  EXPECT_EQ(linear.started, 1);
  EXPECT_FLOAT_EQ(EvaluateTween(linear, 0.25), 0.25f);
  EXPECT_FLOAT_EQ(EvaluateTween(linear, 0.5), 0.75f);
  // The step overshoots, so elapsed is held at the duration: 0.75 + 5.0 becomes 1.0.
  EXPECT_EQ(EvaluateTween(linear, 5.0), 1.0f);
  EXPECT_EQ(linear.elapsed, 1.0);
  EXPECT_EQ(EvaluateTween(linear, -1.0), 0.0f);
  EXPECT_EQ(linear.started, 0);

  LayerCommand curved;
  StartCurvedTween(curved, 2, -1, 2.0, 0.0f, 1.0f);
  EXPECT_EQ(curved.b, 1.0f);
  EvaluateTween(curved, 0.0);
  // e = 2: 1 - (2 / 1.5 - 1) = 2/3 at half time, ahead of linear.
  EXPECT_NEAR(EvaluateTween(curved, 1.0), 2.0f / 3.0f, 1e-6);
  LayerCommand eased;
  StartCurvedTween(eased, 2, 1, 2.0, 0.0f, 1.0f);
  EvaluateTween(eased, 0.0);
  EXPECT_NEAR(EvaluateTween(eased, 1.0), 1.0f / 3.0f, 1e-6);  // e = 1/2: behind linear
}

TEST_F(LayerCommandTest, SkipModeFinishesEveryCommand) {
  SetTweenSkipMode([] { return true; });
  LayerCommand c;
  StartTween(c, 1, 1.0f, 3.0);
  // Normally the first evaluation gives 0; skip mode gives 1 at once, while the total still counts
  // all 3 seconds.
  EXPECT_EQ(EvaluateTween(c, 0.0), 1.0f);
  EXPECT_EQ(g_tweenTotal, 3.0);
}

TEST_F(LayerCommandTest, PlaneAlphaKeepsTheColourAndMarksTheFlag) {
  D3DPlane plane;
  plane.Color = 0xFFFF0000u;
  plane.Flags = D3DPlane::kPositionDirty;
  // 128 is 0x80 and replaces just the top byte.
  SetPlaneAlpha(plane, 128);
  EXPECT_EQ(plane.Color, 0x80FF0000u);
  EXPECT_EQ(plane.Flags, D3DPlane::kPositionDirty | D3DPlane::kAlphaDirty);
}

TEST_F(LayerCommandTest, StoreBoolFlagSetsTheCacheSwitch) {
  for (const uint8_t saved : {uint8_t(2), uint8_t(0), uint8_t(1)}) {
    // The switch starts opposite to the expected value, so a store that did nothing would fail.
    // The list ends on 1, which leaves the switch on for the null check below.
    TextureFileCacheEnabled = saved == 0;
    StoreBoolFlag(&saved);
    EXPECT_EQ(TextureFileCacheEnabled, saved != 0) << int(saved);
  }
  StoreBoolFlag(nullptr);  // nothing saved: the switch stays
  EXPECT_TRUE(TextureFileCacheEnabled);
}

}  // namespace
