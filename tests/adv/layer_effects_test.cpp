// Effect lists: order, waits and parallel entries, curves, skip, loops,
// removal, the kinds' values, shaking and the curtain's progress.

#include <cmath>

#include "foundation/Random.h"
#include "tests/adv/AdvFixture.h"

namespace {

using namespace effect_kind;

// Gives each test a plain "BG" layer of 100 by 50 and a pointer to it. The pointer is valid only
// while that layer stays in the list.
class EffectsTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ASSERT_EQ(CreateColorLayer("BG", 0xFF102030, 0, 100, 50), S_OK);
    layer = FindPlaneLayer("BG");
    ASSERT_NE(layer, nullptr);
  }
  CLayer* layer = nullptr;
};

TEST(TweenTest, CurvesAtHalfTimeAndResets) {
  Adv() = AdventureState{};
  struct Row {
    // The progress expected halfway through: curve 0 is linear, while 1 lags and -1 leads by the
    // same amount, since 1/3 and 2/3 add up to 1.
    int curve;
    float half;
  } rows[] = {{0, 0.5f}, {1, 1.0f / 3}, {-1, 2.0f / 3}};
  for (const Row& row : rows) {
    EffectEntry e;
    e.duration = 2.0;
    e.curve = row.curve;
    // The step passed to the starting call is not counted. With 2.0 seconds the next step of 1.0
    // is therefore exactly half; counting the 0.3 would give 0.65 on the linear curve.
    EXPECT_EQ(EvaluateTween(e, 0.3), 0.0f);  // the first call starts it
    EXPECT_NEAR(EvaluateTween(e, 1.0), row.half, 1e-6) << row.curve;
    EXPECT_EQ(EvaluateTween(e, 5.0), 1.0f);
    // A negative step rewinds the entry: it answers 0 and clears started, so the entry can run
    // again from the beginning.
    EXPECT_EQ(EvaluateTween(e, -1.0), 0.0f);
    EXPECT_EQ(e.started, 0);
  }
  EffectEntry instant;
  instant.curve = 3;
  EXPECT_EQ(EvaluateTween(instant, 0.0), 1.0f);  // duration 0, also with a curve
  EffectEntry running;
  running.duration = 10;
  EvaluateTween(running, 0);
  Adv().skippingNow = true;
  EXPECT_EQ(EvaluateTween(running, 0.01), 1.0f);
  // The adventure state is shared between tests, and this one has no fixture to reset it, so the
  // flag is put back by hand.
  Adv().skippingNow = false;
}

TEST_F(EffectsTest, AWaitingMoveRunsFirstThenFadeAndRotationTogether) {
  // A positive duration makes later entries wait, a negative one lets the next run beside it. The
  // move of 1.0 therefore holds back the fade, while the fade of -1.0 starts together with the
  // rotation.
  Give(*layer, {Entry(kPosition, 300, 200, 1.0), Entry(kAlpha, 0, 0, -1.0), Entry(kRotation, 1.0f, 0, 1.0)});
  const float x0 = layer->X;
  AdvanceEffects(*layer, 0.016);  // starts the move
  AdvanceEffects(*layer, 0.5);
  EXPECT_NEAR(layer->X, x0 + (300 - x0) * 0.5f, 1e-3);
  EXPECT_EQ(layer->Color >> 24, 0xFFu);
  EXPECT_EQ(layer->Rotation, 0.0f);
  AdvanceEffects(*layer, 0.5);  // the move ends; fade and rotation start in the same frame
  EXPECT_EQ(layer->X, 300.0f);
  AdvanceEffects(*layer, 0.5);
  // Half of 255 is 127.5, hence the tolerance of one step for the rounding.
  EXPECT_NEAR(float(layer->Color >> 24), 127.0f, 1.0f);
  EXPECT_NEAR(layer->Rotation, 0.5f, 1e-4);
  AdvanceEffects(*layer, 0.5);
  EXPECT_EQ(layer->Color >> 24, 0u);
  EXPECT_NEAR(layer->Rotation, 1.0f, 1e-6);
  EXPECT_TRUE(layer->effects.empty());  // every entry done: the list is emptied
}

TEST_F(EffectsTest, SkippingEndsEveryEffectInTheSameFrame) {
  Give(*layer, {Entry(kMoveBy, 10, 20, 3.0), Entry(kScale, 2, 2, 5.0), Entry(kAlpha, 0, 0, 4.0)});
  const float x0 = layer->X, y0 = layer->Y;
  AdvanceEffects(*layer, 0.016);
  // Up to here just the move has started, as it holds the others back. With skip on, one further
  // call must finish it and then run the waiting scale and fade to their ends as well.
  Adv().skippingNow = true;
  AdvanceEffects(*layer, 0.016);
  EXPECT_EQ(layer->X, x0 + 10);
  EXPECT_EQ(layer->Y, y0 + 20);
  EXPECT_EQ(layer->ScaleX, 2.0f);
  EXPECT_EQ(layer->Color >> 24, 0u);
  EXPECT_TRUE(layer->effects.empty());
}

TEST_F(EffectsTest, ALoopRestartsTheListAndUnderSkipEndsItAgainAtOnce) {
  // The two moves cancel out, +10 and then -10, so X must be back at x0 after each full round and
  // any drift would show.
  Give(*layer, {Entry(kMoveBy, 10, 0, 1.0), Entry(kMoveBy, -10, 0, 1.0), Entry(kLoop, 0, 0, 0)});
  const float x0 = layer->X;
  AdvanceEffects(*layer, 0);
  for (int i = 0; i < 2; ++i) {
    AdvanceEffects(*layer, 1.0);  // first move ends, second starts
    AdvanceEffects(*layer, 1.0);  // second ends, the loop restarts
    EXPECT_EQ(layer->effects.size(), 3u);
    // A finished entry loses kActive, so the loop has to set the flag again on the whole list or
    // the second round would have nothing to run.
    EXPECT_TRUE(std::all_of(layer->effects.begin(), layer->effects.end(),
                            [](const EffectEntry& e) { return e.flags & EffectEntry::kActive; }));
    AdvanceEffects(*layer, 0);  // the restarted first move starts again
  }
  EXPECT_EQ(layer->X, x0);
  // Under skip the moves end at once and the loop would restart them without end inside one call.
  // The call has to come back after complete rounds, with X at x0 and the three entries still in
  // place.
  Adv().skippingNow = true;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(AdvanceEffects(*layer, 0.016));
    EXPECT_EQ(layer->X, x0);
    EXPECT_EQ(layer->effects.size(), 3u);
  }
}

TEST_F(EffectsTest, RemovalFollowsAWaitingFadeOrComesAtOnce) {
  Give(*layer, {Entry(kAlpha, 0, 0, 1.0), Entry(kRemove, 0, 0, 0)});
  // The result tells the caller whether the layer lives on: true keeps it, false asks for its
  // removal.
  EXPECT_TRUE(AdvanceEffects(*layer, 0));
  EXPECT_TRUE(AdvanceEffects(*layer, 0.6));
  EXPECT_FALSE(AdvanceEffects(*layer, 0.6));  // the frame the fade ends
  // The negative duration does not hold back the removal, so the layer goes in the first call,
  // before the fade has got anywhere.
  Give(*layer, {Entry(kAlpha, 0, 0, -1.0), Entry(kRemove, 0, 0, 0)});
  EXPECT_FALSE(AdvanceEffects(*layer, 0));
  // Through the list: the entry is gone after the update.
  Give(*layer, {Entry(kRemove, 0, 0, 0)});
  // UpdateLayers acts on the false result by taking the entry out of the list, so the fixture's
  // pointer must not be used after this.
  UpdateLayers(0.016);
  EXPECT_EQ(FindPlaneLayer("BG"), nullptr);
}

TEST_F(EffectsTest, KindsActOnTheirFields) {
  // With no duration on any entry the whole list runs in one call, in order: kind 13 also sets the
  // priority and comes later, so 43 replaces 42. The colour travels as a float, which holds 24
  // significant bits; 0x80FF0000 needs 16 and survives exactly.
  Give(*layer, {Entry(kPriority, 42, 0, 0), Entry(kBlend, 2, 0, 0), Entry(kColor, float(0x80FF0000u), 0, 0),
                Entry(kScroll, 0.5f, 0.25f, 0), Entry(kDelay, 0, 0, 0), Entry(13, 43, 0, -0.0)});
  AdvanceEffects(*layer, 0.1);
  EXPECT_EQ(FindLayer("BG")->priority, 43);
  EXPECT_EQ(layer->SrcBlend, uint32_t(D3DBLEND_SRCALPHA));
  EXPECT_EQ(layer->DestBlend, uint32_t(D3DBLEND_ONE));
  EXPECT_EQ(layer->Color, 0x80FF0000u);
  EXPECT_EQ(layer->scrollU, 0.5f);
  EXPECT_EQ(layer->Filter, uint32_t(D3DTEXF_LINEAR));  // scrolling asks for linear sampling
}

TEST_F(EffectsTest, PivotWithoutDurationKeepsThePictureInPlace) {
  const float x0 = layer->X, y0 = layer->Y;
  // Moving the pivot shifts X and Y by the same amount: X becomes x0 + 50 while CenterX is 50, so
  // the left edge stays at x0. The shake origin has to move along, or a later shake would bring
  // the layer back to the old place.
  Give(*layer, {Entry(kPivot, 50, 25, 0)});
  AdvanceEffects(*layer, 0.016);
  EXPECT_EQ(layer->CenterX, 50.0f);
  EXPECT_EQ(layer->X, x0 + 50);
  EXPECT_EQ(layer->Y, y0 + 25);
  EXPECT_EQ(layer->shakeOriginX, x0 + 50);
}

TEST_F(EffectsTest, ShakeStaysWithinItsAmplitudeAndReturnsToItsOrigin) {
  // A fixed seed gives the same offsets on each run, whatever earlier tests drew from the shared
  // generator.
  GlobalRandom() = Random{1, 2, 3, 4};
  const float x0 = layer->X, y0 = layer->Y;
  Give(*layer, {Entry(kShake, 4, 2, 0)});
  bool moved = false;
  for (int i = 0; i < 30; ++i) {
    AdvanceEffects(*layer, 1.0 / 60);
    EXPECT_LE(std::fabs(layer->X - x0), 4.0f);
    EXPECT_LE(std::fabs(layer->Y - y0), 2.0f);
    // Without this a layer that never moved would pass the two limits above.
    moved = moved || layer->X != x0;
  }
  EXPECT_TRUE(moved);
  // A shake with zero amplitude is how a script stops shaking; it puts the layer back on its
  // origin.
  Give(*layer, {Entry(kShake, 0, 0, 0)});
  AdvanceEffects(*layer, 1.0 / 60);
  EXPECT_EQ(layer->X, x0);
  EXPECT_EQ(layer->Y, y0);
}

TEST_F(EffectsTest, PendingEntriesFromScriptNumbersAndTheEffectSwitch) {
  AdvScreen().baseScale = 2.0;
  AdvScreen().visual = win32::RECT{10, 20, 2058, 1172};
  ASSERT_TRUE(AddPendingEffect(kPosition, 0.5, 0.25, 1.5, 0, nullptr));
  ASSERT_TRUE(AddPendingEffect(kAlpha, 0.5, 0, -2, 0, nullptr));
  // Kinds 17 and 0 are refused and add nothing, which leaves two entries in the list.
  EXPECT_FALSE(AddPendingEffect(17, 0, 0, 1, 0, nullptr));
  EXPECT_FALSE(AddPendingEffect(0, 0, 0, 1, 0, nullptr));
  ASSERT_EQ(PendingEffects().size(), 2u);
  // Positions arrive as fractions of the 1024 by 576 screen, then take the scale and the picture's
  // corner: 0.5 * 1024 * 2 + 10 = 1034, and 0.25 * 576 * 2 + 20 = 308.
  EXPECT_EQ(PendingEffects()[0].AFloat(), 0.5f * 1024 * 2 + 10);
  EXPECT_EQ(PendingEffects()[0].b, 0.25f * 576 * 2 + 20);
  EXPECT_EQ(PendingEffects()[0].flags, EffectEntry::kActive | EffectEntry::kWaits);
  // The sign of -2 becomes the missing kWaits flag, and the duration is kept as a positive 2.0.
  EXPECT_EQ(PendingEffects()[1].flags, EffectEntry::kActive);
  EXPECT_EQ(PendingEffects()[1].duration, 2.0);
  // With flag 9 off, new effects get duration 0 and jump to their end values; entries already
  // pending are not touched.
  SetSystemFlag(9, 0);
  AddPendingEffect(kAlpha, 1, 0, 3, 0, nullptr);
  EXPECT_EQ(PendingEffects()[2].duration, 0.0);
  ApplyEffects(*layer, 7);  // an unknown mode drops the list
  EXPECT_TRUE(PendingEffects().empty());
  EXPECT_TRUE(layer->effects.empty());
}

TEST_F(EffectsTest, ApplyModesPutThePendingListInFrontOrBehind) {
  Give(*layer, {Entry(kDelay, 0, 0, 1)});
  PendingEffects().push_back(Entry(kAlpha, 0, 0, 1));
  // Mode 1 places the pending fade before the delay and mode 2 places the move after it, giving
  // fade, delay, move.
  ApplyEffects(*layer, 1);
  PendingEffects().push_back(Entry(kMoveBy, 0, 0, 1));
  ApplyEffects(*layer, 2);
  ASSERT_EQ(layer->effects.size(), 3u);
  EXPECT_EQ(layer->effects[0].kind, kAlpha);
  EXPECT_EQ(layer->effects[2].kind, kMoveBy);
  // The move still waits behind the fade and the delay, yet the layer already counts as moving.
  EXPECT_EQ(layer->moving, 1);
}

TEST_F(EffectsTest, CurtainProgressStaysWithinZeroAndOne) {
  // Leaves margins of 64 pixels at the left and right of the 1024 wide screen, which SetCurtain
  // needs before it sets anything.
  AdvScreen().visual = win32::RECT{64, 0, 960, 576};
  struct Row {
    bool closing;
    double duration, left, progress;
  } rows[] = {
      {false, 0.5, 0.5, 1.0}, {false, 0.5, 0.25, 0.5}, {true, 0.5, 0.25, 0.5}, {true, 0.5, 0, 1.0},
      {false, 2.0, 1.5, 1.0},  // longer than 0.5 s: clamped instead of 3.0
      {true, 2.0, 1.5, 0.0},   // and instead of -2.0
      {false, -1, 0.5, 1.0},   // a negative duration is 0.5 s
  };
  // Progress is the time left divided by 0.5 when opening, and 1 minus that when closing. With
  // 0.25 left both give 0.5; with 1.5 left they would give 3 and -2, which the limits turn into 1
  // and 0.
  for (const Row& row : rows) {
    SetCurtain(row.closing, row.duration);
    EXPECT_EQ(Adv().curtainTime, row.duration < 0 ? 0.5 : row.duration);
    Adv().curtainTime = row.left;
    EXPECT_DOUBLE_EQ(CurtainProgress(), row.progress) << row.closing << " " << row.duration << " " << row.left;
  }
  // Without a margin nothing is set, but skip still ends.
  AdvScreen().visual = win32::RECT{0, 0, 1024, 576};
  // The time starts at 0 so that an unwanted 0.3 from the next call would be seen.
  Adv().curtainTime = 0;
  Adv().skipMode = true;
  SetCurtain(true, 0.3);
  EXPECT_EQ(Adv().curtainTime, 0.0);
  EXPECT_FALSE(Adv().skipMode);
}

}  // namespace
