/*
 * Checks the ribbon beam on its own: how it records points, how it draws them as triangle strips,
 * and when it ends. Points go in at the newest end with an age and a running texture coordinate v;
 * drawing turns neighbouring points into strips, and their ages decide how faded or thin each end
 * is. Most tests build a beam on the stack, set ages by hand and draw it directly, so no time
 * passes. Only the test of scrolling and ending runs real frames, and its beam is looked up by
 * handle because it ends during the test.
 */
#include "effect/BeamTrail.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effect/Lightning.h"
#include "tests/effect/BattleEffectFixture.h"

namespace {

class BeamTrail : public BattleEffectTest {
 protected:
  // Draws the beam once outside a frame and returns the triangle count of each draw call. The
  // context is captured first because no frame does it here, and the log is cleared so that only
  // this draw is seen.
  std::vector<uint32_t> StripsOf(CEffect& e) {
    CEffectContext::Capture();
    Draws().clear();
    e.Draw();
    std::vector<uint32_t> out;
    for (auto& d : Draws()) out.push_back(d.primitiveCount);
    return out;
  }
  // Copies the vertex out, because the record holds raw bytes rather than typed vertices.
  static ribbon::Vertex VertexAt(const DrawRecord& d, size_t i) {
    ribbon::Vertex v;
    std::memcpy(&v, d.vertices.data() + i * sizeof(v), sizeof(v));
    return v;
  }
};

// The beam holds 129 points, at indices 0 to 128. One more shifts points, ages and v down
// together, and v is not renumbered: the first point keeps 1 and the new one gets 129, so the
// texture does not jump along the ribbon.
TEST_F(BeamTrail, TheHundredAndThirtiethPointDropsTheOldestAndVKeepsRunning) {
  CEffectBeam beam(0xFFFFFFFF, true, 1.0, 0.5f, 0);
  for (int i = 0; i < 129; ++i) beam.AddPoint(D3DXVECTOR3(float(i), 0, 0));
  EXPECT_EQ(beam.last_, 128);
  EXPECT_FLOAT_EQ(beam.v_[1], 1.0f) << "one unit of path per full ribbon width";
  EXPECT_FLOAT_EQ(beam.v_[128], 128.0f);
  // Two different ages make it visible that they move along with their points.
  beam.ages_[0] = 0.5;
  beam.ages_[1] = 0.25;
  beam.AddPoint(D3DXVECTOR3(129, 0, 0));
  EXPECT_EQ(beam.last_, 128);
  EXPECT_EQ(beam.points_[0], D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(beam.ages_[0], 0.25);
  EXPECT_FLOAT_EQ(beam.v_[0], 1.0f);
  EXPECT_EQ(beam.points_[128], D3DXVECTOR3(129, 0, 0));
  EXPECT_FLOAT_EQ(beam.v_[128], 129.0f);
  EXPECT_EQ(beam.ages_[128], 0.0);
}

TEST_F(BeamTrail, SetHeadMovesTheNewestPointAndItsV) {
  CEffectBeam beam(0xFFFFFFFF, true, 1.0, 1.0f, 0);
  // Without a point there is no head to move, so the call changes nothing.
  beam.SetHead({5, 0, 0});
  EXPECT_EQ(beam.last_, -1);
  beam.AddPoint({0, 0, 0});
  beam.SetHead({3, 0, 0});
  EXPECT_EQ(beam.points_[0], D3DXVECTOR3(3, 0, 0));
  EXPECT_EQ(beam.v_[0], 0.0f);
  beam.AddPoint({4, 0, 0});
  beam.SetHead({7, 0, 0});
  // v is measured again from the point before: from x 3 to x 7 is 4 units, over a full width of 2
  // that is 2.
  EXPECT_FLOAT_EQ(beam.v_[1], 2.0f);
}

TEST_F(BeamTrail, RunsAreSplitAtPointsBehindTheCamera) {
  CEffectBeam beam(0xFFFFFFFF, true, 1.0, 0.2f, 0);
  EXPECT_TRUE(StripsOf(beam).empty());
  beam.AddPoint({0, 0, 0});
  EXPECT_TRUE(StripsOf(beam).empty()) << "one point draws no ribbon";
  for (int i = 1; i < 8; ++i) beam.AddPoint(D3DXVECTOR3(float(i) - 4, 0, 0));
  // Eight points make seven segments of two triangles each. With point 2 behind the camera, points
  // 0 and 1 leave 2 triangles and points 3 to 7 leave 8.
  EXPECT_EQ(StripsOf(beam), std::vector<uint32_t>{14});
  beam.points_[2] = D3DXVECTOR3(0, 0, -30);
  EXPECT_EQ(StripsOf(beam), (std::vector<uint32_t>{2, 8}));
  beam.points_[1] = D3DXVECTOR3(0, 0, -30);
  EXPECT_EQ(StripsOf(beam), std::vector<uint32_t>{8}) << "a run of one point draws nothing";
}

// An expired point disappears in one of two ways: in fade mode its alpha goes to 0 and the width
// stays, otherwise its colour stays and both edges meet in one place.
TEST_F(BeamTrail, ExpiredPointsAreTransparentInFadeModeAndThinOtherwise) {
  for (bool fade : {true, false}) {
    CEffectBeam beam(0xC8FFFFFF, fade, 0.3, 0.2f, 0);
    beam.AddPoint({-1, 0, 0});
    beam.AddPoint({1, 0, 0});
    // An old beam, so that the fade-in of a young one does not dim the fresh end.
    beam.age_ = 1.0;
    beam.ages_[0] = 0.3;  // expired
    beam.ages_[1] = 0;    // fresh
    StripsOf(beam);
    ASSERT_EQ(Draws().size(), 1u);
    ribbon::Vertex oldL = VertexAt(Draws()[0], 0), oldR = VertexAt(Draws()[0], 1);
    ribbon::Vertex newL = VertexAt(Draws()[0], 2), newR = VertexAt(Draws()[0], 3);
    if (fade) {
      EXPECT_EQ(oldL.diffuse, 0x00FFFFFFu);
      EXPECT_EQ(newL.diffuse, 0xC8FFFFFFu);
      EXPECT_GT(std::abs(oldL.y - oldR.y), 1.0f);
    } else {
      EXPECT_EQ(oldL.diffuse, 0xC8FFFFFFu);
      EXPECT_EQ(oldL.x, oldR.x);
      EXPECT_EQ(oldL.y, oldR.y);
      EXPECT_GT(std::abs(newL.y - newR.y), 1.0f);
    }
  }
}

TEST_F(BeamTrail, AYoungBeamFadesInFromItsTail) {
  CEffectBeam beam(0xFFFFFFFF, true, 1.0, 0.2f, 0);
  beam.AddPoint({-1, 0, 0});
  beam.AddPoint({1, 0, 0});
  beam.age_ = 0.2;
  // This point is as old as the beam itself, so it was recorded at birth and must be invisible.
  // The fresh one has an alpha of 255 × 0.4 = 102.
  beam.ages_[0] = 0.2;
  beam.ages_[1] = 0.0;
  StripsOf(beam);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(VertexAt(Draws()[0], 0).diffuse >> 24, 0u) << "recorded at the beam's birth";
  EXPECT_EQ(VertexAt(Draws()[0], 2).diffuse >> 24, uint32_t(255 * 0.4)) << "f 0.2 gives 0.4";
}

TEST_F(BeamTrail, PointsScrollAndTheBeamEndsWhenAllHaveExpiredAndNoBillboardIsLeft) {
  auto* beam = new CEffectBeam(0xFFFFFFFF, true, 0.1, 0.2f, 2.0f);
  EffectHandle h = beam->Handle();
  beam->AddPoint({0, 0, 0});
  beam->billboards_.push_back(new CBillboard(0.3, MakeBillboardDesc({0, 0, 0}, 1, 1, 0, 0xFFFFFFFF), 3));
  // An empty slot in the list must neither be touched nor keep the beam alive.
  beam->billboards_.push_back(nullptr);
  // Uses up the first update, which steps by 0; the next frame then scrolls v by 0.05 × 2 = 0.1.
  Frame(0);
  Frame(0.05);
  EXPECT_FLOAT_EQ(beam->v_[0], 0.1f);
  Frame(0.1);
  Frame(0.01);
  EXPECT_TRUE(beam->allExpired_);
  EXPECT_TRUE(Listed(h)) << "the billboard still lives";
  // By now 0.16 s have run, past the point's 0.1 s but not the billboard's 0.3 s. This frame
  // passes that too, and the beam may go.
  Frame(0.2);
  EXPECT_FALSE(Listed(h));
}

TEST_F(BeamTrail, AttachedBillboardsAreDrawnTwiceAtTheHead) {
  CEffectBeam beam(0xFFFFFFFF, true, 1.0, 0.2f, 0);
  auto* b = new CBillboard(1.0, MakeBillboardDesc({9, 9, 9}, 1, 1, 0, 0xFFFFFFFF), 3);
  beam.billboards_.push_back(b);
  EXPECT_TRUE(StripsOf(beam).empty()) << "nothing without a point";
  beam.AddPoint({0, 0, 0});
  // A single point draws no ribbon, so both calls come from the billboard: once at full size and
  // once as a core at 0.75 of it. It is moved from (9, 9, 9) to the head for this.
  EXPECT_EQ(StripsOf(beam), (std::vector<uint32_t>{2, 2}));
  EXPECT_EQ(b->current_.position[0], 0.0f);
  EXPECT_EQ(b->current_.size[0], 1.0f) << "the size is restored after the core";
  float full = std::abs(VertexAt(Draws()[0], 1).x - VertexAt(Draws()[0], 0).x);
  float core = std::abs(VertexAt(Draws()[1], 1).x - VertexAt(Draws()[1], 0).x);
  EXPECT_NEAR(core, 0.75f * full, 1e-3);
}

}  // namespace
