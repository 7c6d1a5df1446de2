/*
 * Runs the drain stream frame by frame, first as a lone CDrain and then through the compositions
 * that send several of them. The stream moves a head from its start to its goal and feeds a
 * separate beam trail, which has its own handle and its own end, so the tests hold handles and ask
 * whether each is still listed before reading on. Flight is checked by setting the age, stepping
 * one frame of known length and comparing how far the head moved. The later tests run compositions
 * by number and look at the goals, colours, sounds and pieces that result.
 */
#include "effect/Drain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effect/BeamTrail.h"
#include "effect/CompositionTable.h"
#include "effect/SkillHit.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CDrain;

class Drain : public BattleEffectTest {
 protected:
  // Walks the table slot by slot. An empty slot gives null, which the cast passes on as null, so
  // it needs no check of its own.
  static std::vector<CDrain*> Drains() {
    std::vector<CDrain*> out;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* d = dynamic_cast<CDrain*>(CEffect::At(i))) out.push_back(d);
    return out;
  }
};

TEST_F(Drain, TheStreamReachesItsGoalEndsAndItsTrailDiesOut) {
  auto* drain = new CDrain({0, 0, 0}, {20, 0, 0}, false, 1.0f);
  EffectHandle h = drain->Handle();
  CEffectBeam* trail = drain->Trail();
  ASSERT_NE(trail, nullptr);
  // The trail's handle is taken while the stream still lives, because the stream can no longer be
  // asked for it once it has ended.
  EffectHandle th = trail->Handle();
  EXPECT_EQ(trail->color_, 0xC8B428B4u);
  EXPECT_TRUE(trail->fadeMode_);
  EXPECT_FLOAT_EQ(trail->width_, 0.7f);
  EXPECT_EQ(trail->uRight_, 0.25f);
  EXPECT_EQ(trail->last_, 0);
  ASSERT_EQ(trail->billboards_.size(), 1u);
  EXPECT_EQ(trail->billboards_[0]->base_.color, 0x78FF3CFFu);
  EXPECT_FLOAT_EQ(trail->billboards_[0]->base_.size[0], 4.2f);
  EXPECT_GT(drain->startDirection_.y, 0.8f) << "mostly upwards";

  int frames = RunUntilGone(h, 600);
  ASSERT_GT(frames, 0);
  ASSERT_TRUE(Listed(th)) << "the trail outlives the stream";
  // Exact equality is meant: the last trail point has to be the goal itself, not the place where a
  // full step would have overshot it.
  EXPECT_EQ(trail->points_[trail->last_], D3DXVECTOR3(20, 0, 0));
  // The mask drops the alpha byte, so sparks that have already begun to fade still count by their
  // red, green and blue.
  EXPECT_GT(CountColored(3, 0x00B450B4) + CountPieces([](const CBillboard& b) {
              return (b.base_.color & 0xFFFFFF) == 0xB450B4;
            }),
            0u)
      << "sparks fall from the head";
  EXPECT_GT(RunUntilGone(th, 60), 0) << "the trail ends once its points expire and the glow has faded";
}

TEST_F(Drain, AfterOneSecondTheHeadFliesStraightAtSixtyUnitsASecond) {
  auto* drain = new CDrain({0, 0, 0}, {0, 0, 500}, true, 1.0f);
  Frame(0);
  // At an age of 1 s the opening course no longer bends the flight, so a 0.1 s frame at 60 units a
  // second moves the head 6 units, all of them along z.
  SetAge(drain, 1.0);
  D3DXVECTOR3 before = drain->head_;
  Frame(0.1);
  D3DXVECTOR3 step = drain->head_ - before;
  EXPECT_NEAR(D3DXVec3Length(&step), 6.0f, 1e-3);
  EXPECT_NEAR(step.z, 6.0f, 1e-3);
  EXPECT_EQ(drain->Trail()->color_, 0xC82828B4u);
}

TEST_F(Drain, EarlyCourseBlendsTheOpeningCourseAndTheGoalDirection) {
  auto* drain = new CDrain({0, 0, 0}, {0, 0, 500}, false, 1.0f);
  Frame(0);
  SetAge(drain, 0.25);
  D3DXVECTOR3 before = drain->head_;
  Frame(0.25);  // the age after the step is 0.5
  // The 15 is 60 units a second times the 0.25 s step. At age 0.5 the goal direction weighs 0.5
  // and gives 7.5 units along z, while the opening direction adds 0.3 of its length, 4.5 units.
  D3DXVECTOR3 expected = (drain->startDirection_ * 0.3f + D3DXVECTOR3(0, 0, 0.5f)) * 15.0f;
  D3DXVECTOR3 diff = drain->head_ - before - expected;
  EXPECT_LT(D3DXVec3Length(&diff), 1e-3);
}

TEST_F(Drain, AGoalWithinOneFrameIsReachedAtOnce) {
  // At 60 units a second a frame of 1/60 s covers 1 unit, twice the 0.5 to the goal.
  auto* drain = new CDrain({0, 0, 0}, {0.5f, 0, 0}, false, 1.0f);
  EffectHandle h = drain->Handle();
  CEffectBeam* trail = drain->Trail();
  Frame(0);
  EXPECT_TRUE(Listed(h)) << "a zero step moves nothing";
  Frame(1.0 / 60);
  EXPECT_FALSE(Listed(h));
  ASSERT_FALSE(trail->billboards_.empty());
  // On arrival the glow's life is cut to its present age plus a 0.3 s fade: 1/60 + 0.3, about
  // 0.317 s.
  EXPECT_NEAR(trail->billboards_[0]->life_, 1.0 / 60 + 0.3, 1e-9) << "the glow fades out after arrival";
  EXPECT_EQ(trail->billboards_[0]->channels_[kChAlpha].fn, &EnvelopeFloat);
}

TEST_F(Drain, AStreamWithoutItsTrailEnds) {
  auto* drain = new CDrain({0, 0, 0}, {100, 0, 0}, false, 1.0f);
  EffectHandle h = drain->Handle();
  EffectHandle trail = drain->trail_;
  // Only the trail is removed here. The stream has to notice the dead handle at its next update,
  // even one of zero length.
  CEffect::DeleteLive(trail);
  Frame(0);
  EXPECT_FALSE(Listed(h));
}

TEST_F(Drain, TheDrainNumbersSendThreeStreamsApartInTheirDirections) {
  struct Case {
    int32_t number;
    bool fromTarget;
    D3DCOLOR trail;
    std::vector<std::string> sounds;
  } cases[] = {
      {208, false, 0xC8B428B4, {"ef048", "ef104"}},
      {300, true, 0xC82828B4, {"ef048", "ef098", "ef103"}},
      {301, true, 0xC8B428B4, {"ef048", "ef098", "ef103"}},
  };
  for (const Case& c : cases) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    efEffect::CompositionCall call;
    call.target = D3DXVECTOR3(10, 0, 0);
    call.origin = D3DXVECTOR3(-10, 0, 0);
    call.scale = 2;
    ASSERT_TRUE(RunComposition(c.number, call));
    Frame(0);
    // 18 frames of 1/60 s give 0.3 s for the delayed sounds, while the streams must still be
    // flying when they are counted next.
    for (int f = 0; f < 18; ++f) Frame(1.0 / 60);  // the delayed sounds come due one by one
    auto drains = Drains();
    ASSERT_EQ(drains.size(), 3u) << c.number;
    for (CDrain* d : drains) {
      // For 300 and 301 the stream runs back from the target to the origin; for 208 it runs
      // towards the target.
      EXPECT_EQ(d->goal_, c.fromTarget ? call.origin : call.target);
      // With the scale at 2 each stream is 0.3 times the scale in size.
      EXPECT_FLOAT_EQ(d->size_, 0.6f);
      EXPECT_EQ(d->Trail()->color_, c.trail);
    }
    for (const std::string& s : c.sounds) EXPECT_GE(Played(s), 1u) << c.number << " " << s;
    EXPECT_EQ(Played("ef048"), 3u) << c.number;
  }
}

TEST_F(Drain, Number311PoisonsAtThreeTimesTheScaleThenDrainsAs300) {
  efEffect::CompositionCall call;
  call.target = D3DXVECTOR3(10, 0, 0);
  call.origin = D3DXVECTOR3(-10, 0, 0);
  call.scale = 2;
  ASSERT_TRUE(RunComposition(300, call));
  Frame(0);
  // The slot count of 300 alone is the yardstick: 311 has the same three streams, so a larger
  // table after the same zero-length frame must come from the extra pieces.
  const size_t drainOnly = CEffect::TableCount();
  CEffect::DeleteAll();
  ASSERT_TRUE(RunComposition(311, call));
  Frame(0);
  auto drains = Drains();
  ASSERT_EQ(drains.size(), 3u);
  for (CDrain* d : drains) EXPECT_EQ(d->goal_, call.origin);
  EXPECT_GT(CEffect::TableCount(), drainOnly);  // the poison's pieces besides the streams
}

TEST_F(Drain, MotesRiseFromADiscAndTheImpactRingCircles) {
  efEffect::CompositionCall call;
  call.target = D3DXVECTOR3(0, 0, 0);
  call.scale = 2;
  ASSERT_TRUE(RunComposition(302, call));
  EXPECT_EQ(CountColored(3, 0x5D643296), 120u);
  // The count is not used. The call serves to visit each piece and check that it lies within the
  // scale, 2 units, of the axis through the target.
  CountPieces([](const CBillboard& b) {
    EXPECT_LE(std::hypot(b.base_.position[0], b.base_.position[2]), 2.0f + 1e-4f);
    return true;
  });
  EXPECT_EQ(Played("ef077b"), 1u);

  ASSERT_TRUE(RunComposition(303, call));
  EXPECT_EQ(CountEffects<efEffect::CRotateHit>(), 1u);
  for (const char* s : {"ef810", "ef061", "ef014"}) EXPECT_EQ(Played(s), 1u) << s;
}

}  // namespace
