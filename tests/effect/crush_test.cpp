// The crush: the prop pops up, lands, breaks by its own animation, fades and
// is released; its timeline is driven by the layer-0 draw. A prop that is
// missing ends it at once. Also a headless render of the fade.

#include "effect/Crush.h"

#include <cmath>
#include <filesystem>

#include "app/dx/D3DObject.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/PieceLog.h"
#include "tests/testkit/AppDevice.h"

namespace {

using efEffect::CCrush;

// A unit quad on a bone whose one animation set slides it 10 units along x per second.
const char* kCrushX =
    "xof 0303txt 0032\n"
    "AnimTicksPerSecond { 30; }\n"
    "Frame Root { Frame Bone { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
    "Mesh rock { 4; -0.5;-0.5;0;, -0.5;0.5;0;, 0.5;0.5;0;, 0.5;-0.5;0;; 2; 3;0,1,2;, 3;0,2,3;;\n"
    "  MeshMaterialList { 1; 2; 0,0;; Material m { 1;1;1;1;; 10; 0;0;0;; 1;1;1;; } }\n"
    "} } }\n"
    "AnimationSet Break { Animation { {Bone} AnimationKey { 2; 2; 0;3;0,0,0;;, 30;3;10,0,0;;; } } }\n";

void WriteCrushProp() {
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "crush_break.x", kCrushX);
}

/// The alpha of the prop's first mesh container.
int PropAlpha(const CCrush& c) {
  int alpha = -1;
  EnumMeshContainers(
      c.prop_->RootFrame,
      [&](D3DMesh* m, void*) {
        alpha = m->Alpha;
        return false;
      },
      nullptr);
  return alpha;
}

class Crush : public BattleEffectTest {
 protected:
  CCrush* Make(const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0),
               const D3DXVECTOR3& scale = D3DXVECTOR3(1, 2, 1)) {
    auto* c = new CCrush(at, scale);
    EXPECT_TRUE(c->LoadProp()) << testkit::LogText();
    return c;
  }
  /// One frame that updates and draws layer 0, as a scene does.
  void Step(double dt = EffectRecorder::kStep) { Frame(dt, {0}); }
  /// Embers alive: "ball_02" billboards of blend index 3.
  static size_t Embers() {
    D3DTexture* ball = nullptr;
    EffectTexture t;
    if (LoadEffectTexture(t, "ball_02")) ball = t.get();
    return CountPieces([&](const CBillboard& b) { return b.blend_ == 3 && b.texture_.get() == ball; });
  }
  void SetUp() override {
    BattleEffectTest::SetUp();
    WriteEffectImage("ball_02", 4, 4, 0xFFFFFFFF);
  }
};

TEST_F(Crush, TheTimelineLandsBreaksFadesAndReleases) {
  WriteCrushProp();
  CCrush* c = Make();
  EffectHandle h = c->Handle();
  EXPECT_EQ(CountModels(), 3u);  // the funnel cones
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.base_.color == 0xF0C86432; }),
            1u);  // the ground ring

  double landedAt = -1, brokeAt = -1, releasedAt = -1;
  size_t embersAtLanding = 0, embersAtBreak = 0;
  int fadingFrom = -1;
  for (int f = 0; f < 200 && Listed(h); ++f) {
    Step();
    if (!Listed(h)) break;
    if (c->landed_ && landedAt < 0) {
      landedAt = c->age_;
      embersAtLanding = Embers();
    }
    if (c->breaking_ && brokeAt < 0) {
      brokeAt = c->age_;
      embersAtBreak = Embers() - embersAtLanding;
    }
    if (c->prop_ && fadingFrom < 0 && PropAlpha(*c) < 255) fadingFrom = f;
    if (!c->prop_ && releasedAt < 0) releasedAt = c->age_;
  }
  EXPECT_FALSE(Listed(h));
  // Each moment is met by the first draw at or after it (frames of 1/64 s).
  EXPECT_DOUBLE_EQ(landedAt, 10 / 64.0);     // 0.15
  EXPECT_DOUBLE_EQ(brokeAt, 61 / 64.0);      // 0.95
  EXPECT_DOUBLE_EQ(releasedAt, 157 / 64.0);  // 2.45
  EXPECT_EQ(fadingFrom, 125);                // the first frame past 1.95 s (age 125/64)
  EXPECT_EQ(embersAtLanding, 24u);
  EXPECT_EQ(embersAtBreak, 12u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef073", "ef060", "ef060", "ef061"}));
}

TEST_F(Crush, AtTwoPointTwoSecondsThePropHasHalfItsAlpha) {
  WriteCrushProp();
  CCrush* c = Make();
  Step(0);
  SetAge(c, 2.2);
  Step(0);
  ASSERT_TRUE(c->prop_);
  EXPECT_EQ(PropAlpha(*c), 127);
  SetAge(c, 1.9);
  Step(0);
  EXPECT_EQ(PropAlpha(*c), 255);
  // The fade's render states are put back after the draw.
  uint32_t blend = 7, zwrite = 7;
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  device_->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  SetAge(c, 2.3);
  Step(0);
  uint32_t blendAfter = 9, zwriteAfter = 9;
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &blendAfter);
  device_->GetRenderState(D3DRS_ZWRITEENABLE, &zwriteAfter);
  EXPECT_EQ(blendAfter, blend);
  EXPECT_EQ(zwriteAfter, zwrite);
}

TEST_F(Crush, ThePropPopsUpSlowingAsItArrives) {
  WriteCrushProp();
  const D3DXVECTOR3 P(3, 1, -2), S(1, 2, 1);
  CCrush* c = Make(P, S);
  Step(0);
  SetAge(c, 0.1);
  Step(0);
  const float c2 = float((0.1 / 0.15) * (0.1 / 0.15));
  EXPECT_NEAR(c->prop_->Position.y, P.y - 2 * S.y * (1 - c2) - 0.6f * S.y, 1e-5);
  EXPECT_FLOAT_EQ(c->prop_->Position.x, P.x);
  EXPECT_FLOAT_EQ(c->prop_->Scale.y, 1.2f * S.y);
  SetAge(c, 0.5);
  Step(0);
  EXPECT_FLOAT_EQ(c->prop_->Position.y, P.y - 0.6f * S.y);
}

TEST_F(Crush, TheBreakAnimationPlaysOnlyAfterTheBreak) {
  WriteCrushProp();
  CCrush* c = Make();
  auto boneX = [&] { return c->prop_->RootFrame->FirstChild->CombinedTransformationMatrix._41; };
  for (int f = 0; f < 61; ++f) Step();  // up to 60/64 s, before the break
  ASSERT_FALSE(c->breaking_);
  EXPECT_FLOAT_EQ(boneX(), 0);
  Step();  // the break
  ASSERT_TRUE(c->breaking_);
  for (int f = 0; f < 16; ++f) Step();
  EXPECT_DOUBLE_EQ(c->animTime_, 0.25);
  // A quarter second into the set the bone has slid about 2.5 units, scaled by 1.2.
  EXPECT_NEAR(boneX(), 2.5f * 1.2f, 0.45f);
}

TEST_F(Crush, ALongFrameMakesBothEmberBurstsLandingFirst) {
  WriteCrushProp();
  CCrush* c = Make();
  Step(0);
  Step(1.0);  // from 0 past 0.15 and 0.95 in one frame
  EXPECT_TRUE(c->landed_);
  EXPECT_TRUE(c->breaking_);
  EXPECT_EQ(Embers(), 36u);
  // The landing's 24 come first: they start 1.6 out give or take 1, the break's within 1.
  D3DTexture* ball = TextureNamed("ball_02");
  std::vector<CBillboard*> embers;
  for (CBillboard* b : PiecesOf(3))
    if (b->texture_.get() == ball) embers.push_back(b);
  ASSERT_EQ(embers.size(), 36u);
  auto reach = [](const CBillboard* b) { return std::hypot(b->base_.position[0], b->base_.position[2]); };
  for (size_t i = 0; i < 24; ++i) EXPECT_GE(reach(embers[i]), 0.6 - 1e-5) << i;
  for (size_t i = 24; i < 36; ++i) EXPECT_LE(reach(embers[i]), 1.0 + 1e-5) << i;
}

TEST_F(Crush, WithoutAPropItEndsAtItsFirstUpdateButItsOpeningPlays) {
  std::filesystem::remove(testkit::ProgramFolder() / "mesh" / "obj" / "crush_break.x");
  CCrush* c = new CCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
  EXPECT_FALSE(c->LoadProp());
  EffectHandle h = c->Handle();
  Step();
  EXPECT_FALSE(Listed(h));
  EXPECT_EQ(CountModels(), 3u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.base_.color == 0xF0C86432; }), 1u);
  // A damaged file is as good as none.
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "crush_break.x",
                      "xof 0303txt 0032\nMesh {");
  CCrush* d = new CCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
  EXPECT_FALSE(d->LoadProp());
  h = d->Handle();
  Step();
  EXPECT_FALSE(Listed(h));
}

TEST_F(Crush, AHeldBackCrushHoldsItsOpeningPiecesToo) {
  WriteCrushProp();
  auto* c = new CCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), -0.3);
  ASSERT_TRUE(c->LoadProp());
  for (int f = 0; f < 16; ++f) Step();  // a quarter second
  EXPECT_EQ(CountModels([](const CEffectModel& m) { return m.age_ >= 0; }), 0u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ >= 0; }), 0u);
  EXPECT_TRUE(recorder_.audio.plays.empty());
  for (int f = 0; f < 8; ++f) Step();
  EXPECT_EQ(CountModels([](const CEffectModel& m) { return m.age_ >= 0; }), 3u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ >= 0; }), 1u);
}

TEST_F(Crush, TheSampleRockBreaksInTwo) {
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "crush_break.x",
                      testkit::ReadBytes(testkit::SourceDir() / "sample" / "mesh" / "obj" / "crush_break.x"));
  CCrush* c = Make();
  ASSERT_TRUE(c->prop_);
  ASSERT_TRUE(c->prop_->AnimationController);
  auto halves = [&] {
    auto left = c->prop_->RootFrame->FirstChild;
    return left->Sibling->CombinedTransformationMatrix._41 - left->CombinedTransformationMatrix._41;
  };
  Step(0);
  SetAge(c, 0.5);
  Step(0);
  const float together = halves();
  SetAge(c, 1.0);
  Step(0);
  ASSERT_TRUE(c->breaking_);
  for (int f = 0; f < 64; ++f) Step();
  EXPECT_GT(halves(), together + 1.0f) << "the halves part";
}

// ---- drawn ----

class CrushRender : public Crush {
 protected:
  void SetUp() override {
    StartDrawing(screen_, 64, 64, 0xFF000000);
    WriteEffectImage("ball_02", 4, 4, 0x00000000);
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  /// The brightest green value of the frame.
  uint32_t Brightest() {
    uint32_t best = 0;
    for (uint32_t p : testkit::ReadFrame(*device_)) best = std::max(best, (p >> 8) & 0xFF);
    return best;
  }
  testkit::ScreenWindow screen_;
};

TEST_F(CrushRender, TheFadingPropIsBlendedAtHalfStrength) {
  WriteCrushProp();
  // The rock rests 0.6 S.y below its foot: lift the foot so that it sits in the view's centre.
  CCrush* c = Make(D3DXVECTOR3(0, 1.2f, 0), D3DXVECTOR3(2, 2, 2));
  Step(0);
  SetAge(c, 1.5);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  Step(0);
  uint32_t whole = Brightest();
  SetAge(c, 2.2);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  Step(0);
  uint32_t half = Brightest();
  ASSERT_GT(whole, 200u) << "the prop was not drawn";
  EXPECT_NEAR(double(half), whole * 127.0 / 255, 4);
}

}  // namespace
