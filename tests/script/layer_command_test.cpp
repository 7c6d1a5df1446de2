#include "script/LayerCommand.h"

#include <gtest/gtest.h>

namespace {

class LayerCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { g_tweenTotal = 0.0; }
  void TearDown() override {
    SetTweenSkipMode(nullptr);
    SetTextureFileCacheSwitch(nullptr);
    g_tweenTotal = 0.0;
  }
};

TEST_F(LayerCommandTest, TheEmptyRecord) {
  LayerCommand c;
  EXPECT_EQ(c.kind, layer_command_kind::kEmpty);
  EXPECT_EQ(c.duration, 0.0);
  EXPECT_EQ(c.extra, 0);
  EXPECT_EQ(c.started, 0);
  EXPECT_EQ(c.elapsed, 0.0);
  EXPECT_TRUE(c.name.empty());
  EXPECT_EQ(EvaluateTween(c, 0.1), 1.0f);
}

TEST_F(LayerCommandTest, KindDurationAndTotalFollowTheDuration) {
  struct Case {
    double duration;
    int32_t kind;
    double stored;
  };
  const Case cases[] = {{0.5, layer_command_kind::kTimed, 0.5},
                        {-0.5, layer_command_kind::kInstant, 0.5},
                        {0.0, layer_command_kind::kInstant, 0.0}};
  double total = 0.0;
  for (const Case& c : cases) {
    LayerCommand command;
    StartTween(command, 7, 2.0f, c.duration);
    EXPECT_EQ(command.kind, c.kind) << c.duration;
    EXPECT_EQ(command.duration, c.stored);
    EXPECT_EQ(command.property, 7);
    EXPECT_EQ(command.valueA, 2.0f);
    EXPECT_EQ(command.valueB, 0.0f);
    EXPECT_EQ(command.curve, 0);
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
  EXPECT_EQ(EvaluateTween(linear, 5.0), 1.0f);
  EXPECT_EQ(linear.elapsed, 1.0);
  EXPECT_EQ(EvaluateTween(linear, -1.0), 0.0f);
  EXPECT_EQ(linear.started, 0);

  LayerCommand curved;
  StartCurvedTween(curved, 2, -1, 2.0, 0.0f, 1.0f);
  EXPECT_EQ(curved.valueB, 1.0f);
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
  EXPECT_EQ(EvaluateTween(c, 0.0), 1.0f);
  EXPECT_EQ(g_tweenTotal, 3.0);
}

TEST_F(LayerCommandTest, PlaneAlphaKeepsTheColourAndMarksTheFlag) {
  uint32_t color = 0xFFFF0000u;
  uint32_t flags = 0x1u;
  SetPlaneAlpha(color, flags, 128);
  EXPECT_EQ(color, 0x80FF0000u);
  EXPECT_EQ(flags, 0x40001u);
}

TEST_F(LayerCommandTest, StoreBoolFlagSetsTheCacheSwitch) {
  int value = -1;
  SetTextureFileCacheSwitch([&](bool on) { value = on; });
  uint8_t saved = 2;
  StoreBoolFlag(&saved);
  EXPECT_EQ(value, 1);
  saved = 0;
  StoreBoolFlag(&saved);
  EXPECT_EQ(value, 0);
}

}  // namespace
