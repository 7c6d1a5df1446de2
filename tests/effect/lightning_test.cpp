/*
 * Pins down how a lightning bolt is built and then drawn as a ribbon. Generate turns three given
 * points into guide_ and the jittered points_, after which first_ and last_ choose the segments
 * that Draw emits. The CEffectThunder tests set these fields by hand, run Draw through StripsOf
 * and read the result from Draws(). CLightningVolt shows the same fields, but its Create sets the
 * range, and passing frames fade, freeze and end it.
 */
#include "effect/Lightning.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/effect/BattleEffectFixture.h"

namespace {

class Lightning : public BattleEffectTest {
 protected:
  /// Draws one effect alone and answers the strips it drew (primitive counts).
  std::vector<uint32_t> StripsOf(CEffect& e) {
    CEffectContext::Capture();
    // Earlier records must go, or the strips of a previous call would be counted again. The new
    // ones stay in Draws() afterwards, so a test can go on to read their vertices.
    Draws().clear();
    e.Draw();
    std::vector<uint32_t> out;
    for (auto& d : Draws()) {
      EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
      EXPECT_EQ(d.stride, 32u);
      out.push_back(d.primitiveCount);
    }
    return out;
  }
  // The caller must keep i below the vertex count, since nothing here checks it. The offset uses
  // sizeof(v), which has to agree with the stride of 32 that StripsOf expects.
  static ribbon::Vertex VertexAt(const DrawRecord& d, size_t i) {
    ribbon::Vertex v;
    std::memcpy(&v, d.vertices.data() + i * sizeof(v), sizeof(v));
    return v;
  }
};

TEST_F(Lightning, SegmentCountsAreClampedAndTheEndsAreTheGivenPoints) {
  struct Case {
    int32_t wanted, built;
  } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {7, 7}, {32, 32}, {33, 32}, {1000, 32}};
  for (const Case& c : cases) {
    CEffectThunder bolt({0, 4, 0}, {0, 2, 0}, {0, 0, 0}, 0.1f, 0.5f, 0.03f);
    bolt.segments_ = c.wanted;
    EXPECT_TRUE(bolt.Generate());
    EXPECT_EQ(bolt.segments_, c.built) << c.wanted;
    EXPECT_EQ(bolt.builtSegments_, c.built);
    EXPECT_EQ(bolt.points_[0], D3DXVECTOR3(0, 4, 0));
    // A bolt of n segments has n + 1 points, so the end of the longest one sits at index 32.
    EXPECT_EQ(bolt.points_[c.built], D3DXVECTOR3(0, 0, 0));
  }
}

TEST_F(Lightning, WithoutJitterTheBoltIsTheGuideCurveThroughTheControlPoint) {
  CEffectThunder bolt({-4, 0, 0}, {0, 2, 0}, {4, 0, 0}, 0.1f, 0, 0);
  bolt.segments_ = 8;
  bolt.Generate();
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(bolt.points_[i], bolt.guide_[i]);
  // Point 4 of 8 is halfway and lies on the control point itself. A quadratic Bezier with these
  // points would only reach y = 1 there.
  EXPECT_NEAR(bolt.points_[4].x, 0, 1e-6);
  EXPECT_NEAR(bolt.points_[4].y, 2, 1e-6);
  // The texture slides by the same random amount at both ends of the step.
  EXPECT_NEAR(bolt.vNext_ - bolt.vStart_, 0.25f, 1e-6);
}

TEST_F(Lightning, DisplacementsStayWithinTheJitter) {
  CEffectThunder bolt({0, 4, 0}, {0, 2, 0}, {0, 0, 0}, 0.1f, 0.3f, 0.03f);
  bolt.segments_ = 16;
  for (int round = 0; round < 5; ++round) {
    bolt.Generate();
    // Both ends are left out because they are fixed to the given points. Several rounds are run
    // because the displacements are random.
    for (int i = 1; i < 16; ++i) {
      D3DXVECTOR3 d = bolt.points_[i] - bolt.guide_[i];
      EXPECT_LE(D3DXVec3Length(&d), 0.3f + 1e-5f);
    }
  }
}

TEST_F(Lightning, OneStripPerRunWithTwoTrianglesPerSegment) {
  CEffectThunder bolt({-3, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0.2f, 0, 0);
  EXPECT_FALSE(bolt.Draw()) << "not built yet";
  bolt.segments_ = 6;
  bolt.Generate();
  EXPECT_TRUE(StripsOf(bolt).empty()) << "nothing drawn until a creator sets the range";
  // Six segments have seven points and fourteen vertices, which makes a strip of twelve triangles.
  bolt.last_ = 6;
  EXPECT_EQ(StripsOf(bolt), std::vector<uint32_t>{12});
  bolt.first_ = 2;
  bolt.last_ = 40;
  // Draw cuts last_ from 40 to 6 and stores it, leaving segments 2 to 6: four segments, eight
  // triangles.
  EXPECT_EQ(StripsOf(bolt), std::vector<uint32_t>{8});
  EXPECT_EQ(bolt.last_, 6) << "the range is clamped to the bolt";
}

TEST_F(Lightning, PointsBehindTheCameraSplitTheRibbon) {
  CEffectThunder bolt({-3, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0.2f, 0, 0);
  bolt.segments_ = 8;
  bolt.Generate();
  bolt.last_ = 8;
  struct Case {
    std::vector<int> behind;
    std::vector<uint32_t> strips;
  } cases[] = {
      {{3}, {4, 8}},      // runs of 3 and 5 points
      {{1}, {12}},        // a run of one point draws nothing
      {{1, 7}, {8}},      // 5 points between
      {{0, 2, 4, 6, 8}, {}},
  };
  D3DXVECTOR3 saved[kBoltPoints];
  std::copy(bolt.points_, bolt.points_ + kBoltPoints, saved);
  for (const Case& c : cases) {
    // Draw uses points_ as it finds them, so each case starts from the saved bolt, or the points
    // moved by the case before would still be behind the camera.
    std::copy(saved, saved + kBoltPoints, bolt.points_);
    for (int i : c.behind) bolt.points_[i] = D3DXVECTOR3(0, 0, -30);
    EXPECT_EQ(StripsOf(bolt), c.strips);
  }
}

TEST_F(Lightning, PointedEndsHaveNoWidthAndTheTipColour) {
  CEffectThunder bolt({-3, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0.2f, 0, 0);
  bolt.segments_ = 1;
  bolt.Generate();
  bolt.last_ = 1;
  bolt.pointedEnds_ = true;
  // Called only to refill Draws(); with one segment, both vertex pairs are ends of the bolt.
  StripsOf(bolt);
  ASSERT_EQ(Draws().size(), 1u);
  ASSERT_EQ(Draws()[0].primitiveCount, 2u);
  for (int pair = 0; pair < 2; ++pair) {
    ribbon::Vertex a = VertexAt(Draws()[0], 2 * pair), b = VertexAt(Draws()[0], 2 * pair + 1);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.diffuse, 0xFF603EFAu);
    // A tip takes the middle of the texture strip, halfway between the 0 and 0.25 used by the two
    // sides.
    EXPECT_FLOAT_EQ(a.u, 0.125f);
  }
  bolt.pointedEnds_ = false;
  StripsOf(bolt);
  ribbon::Vertex l = VertexAt(Draws()[0], 0), r = VertexAt(Draws()[0], 1);
  EXPECT_GT(std::abs(l.y - r.y), 1.0f) << "a horizontal bolt is widened vertically";
  EXPECT_EQ(l.diffuse, 0xFFFFA0FFu);
  EXPECT_EQ(l.u, 0.0f);
  EXPECT_EQ(r.u, 0.25f);
}

TEST_F(Lightning, VoltSegmentsFollowHeightAndWidthAndNoWidthGivesNone) {
  struct Case {
    float height, width;
    // The rows fit height / (5 * width), truncated and held between 0 and 32: 10 / 2.5 gives 4,
    // while 4 / 5 gives 0.
    int32_t last;
  } cases[] = {{10, 0.5f, 4}, {10, 1.0f, 2}, {4, 1.0f, 0}, {10, 0, 0}, {10, -1, 0}, {1000, 0.01f, 32}};
  for (const Case& c : cases) {
    CLightningVolt* v = CLightningVolt::Create({0, 0, 0}, c.height, c.width, 1.0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->last_, c.last) << c.height << " " << c.width;
    EXPECT_EQ(v->points_[0], D3DXVECTOR3(0, c.height, 0));
    EXPECT_EQ(StripsOf(*v).size(), c.last > 0 ? 1u : 0u);
    delete v;
  }
}

TEST_F(Lightning, AVoltFadesFreezesForItsLastFifthAndEnds) {
  CLightningVolt* v = CLightningVolt::Create({0, 0, 0}, 10, 0.5f, 1.0);
  EffectHandle h = v->Handle();
  Frame(0);  // its first frame only marks it as running
  EXPECT_EQ(v->bodyColor_ >> 24, 255u);
  D3DXVECTOR3 before = v->points_[2];
  Frame(0.5);
  EXPECT_NE(v->points_[2], before) << "crackles while young";
  // Half of the one-second life is left, so alpha is 255 * 0.5, truncated to 127.
  EXPECT_EQ(v->bodyColor_ >> 24, 127u);
  EXPECT_EQ(v->tipColor_ >> 24, 127u);
  Frame(0.35);
  // Age 0.85 is past the 0.8 mark, and a refresh_ of zero stops the rebuilding.
  EXPECT_EQ(v->refresh_, 0.0);
  before = v->points_[2];
  Frame(0.1);
  EXPECT_EQ(v->points_[2], before) << "frozen";
  Frame(0.1);
  // Age 1.05 is past the life, so the volt is looked up by handle and v is no longer used.
  EXPECT_FALSE(Listed(h));
}

}  // namespace
