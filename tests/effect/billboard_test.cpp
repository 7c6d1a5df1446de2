// Billboards and the vertex manager: batching by texture and batch size,
// premultiplied colour, life and ending mask, delays, sprite sheets,
// after-images, triangles and world quads, and texture look-up by name.

#include <cstring>

#include "tests/effect/EffectFixture.h"

namespace {

// Fixture for billboards that live in the vertex managers. There is one manager for each blend
// mode; it updates its billboards and gathers them into as few draw calls as texture, depth test
// and vertex format allow, so the tests mostly read the recorded calls.
class Billboards : public EffectTest {
 protected:
  // Hands the billboard to the manager of its blend mode and returns it, so a test can change it
  // before the first frame.
  CBillboard* Make(double life = 10, D3DCOLOR color = 0xFFFFFFFF, int32_t blend = 2) {
    return CVertexMgr::Add(new CBillboard(life, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, color), blend));
  }
  /// Draw calls of the vertex managers in one drawn frame.
  std::vector<DrawRecord> DrawFrame(double dt, int32_t layer = 2) {
    // Layer and blend mode share one number here, so passing 2 draws the manager for blend 2.
    Draws().clear();
    Frame(dt, {layer});
    return Draws();
  }
  // Reads the colour behind x, y, z and reciprocal w, four floats or 16 bytes. That holds for the
  // screen format only, not for the quads drawn in world space.
  static std::vector<uint32_t> Diffuse(const DrawRecord& r) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < r.vertexCount; ++i) {
      uint32_t c;
      std::memcpy(&c, r.vertices.data() + size_t(i) * r.stride + 16, 4);
      out.push_back(c);
    }
    return out;
  }
};

// A batch ends at 1024 vertices, which is 256 quads or 512 triangles. The other 44 quads make the
// second call with 44 × 4 = 176 vertices.
TEST_F(Billboards, ThreeHundredOfOneTextureDrawInTwoCalls) {
  WriteEffectImage("spark", 4, 4, 0xFFFFFFFF);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(LoadEffectTexture(Make()->texture_, "spark"));
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].vertexCount, 1024u);
  EXPECT_EQ(draws[0].primitiveCount, 512u);
  EXPECT_EQ(draws[1].vertexCount, 176u);
  EXPECT_TRUE(draws[0].indexed && draws[0].userMemory);
  EXPECT_EQ(draws[0].fvf, kScreenFvf);
  EXPECT_EQ(CEffect::LiveCount(), 1u);  // one manager stands for all 300
}

// Billboards are drawn in the order they were added and not sorted by texture, so six alternating
// ones need six calls.
TEST_F(Billboards, AlternatingTexturesFlushAtEachChange) {
  WriteEffectImage("a", 4, 4, 0xFFFF0000);
  WriteEffectImage("b", 4, 4, 0xFF00FF00);
  for (int i = 0; i < 6; ++i) LoadEffectTexture(Make()->texture_, i % 2 ? "b" : "a");
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 6u);
  for (auto& d : draws) EXPECT_EQ(d.vertexCount, 4u);
  EXPECT_NE(draws[0].texture0, draws[1].texture0);
  EXPECT_EQ(draws[0].texture0, draws[2].texture0);
}

// All three are untextured, so only the depth test and the vertex format can separate them.
TEST_F(Billboards, DepthTestAndFormatAlsoSplitBatches) {
  Make();
  Make()->depthTest_ = 0;
  auto* quad = new CPrimitive(10, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF), 2);
  CVertexMgr::Add(quad);
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[2].fvf, kWorldFvf);
  EXPECT_EQ(draws[2].stride, kWorldStride);
}

TEST_F(Billboards, HalfWhiteOnBlendFourIsPremultiplied) {
  Make(10, 0x7FFFFFFF, kPremultipliedBlend);
  Make(10, 0x7FFFFFFF, 2);
  Draws().clear();
  Frame(0.1, {2, 4});
  // Blend 2 is drawn first, although it was added second. Its colour stays as given, while on
  // blend 4 each channel is multiplied by the alpha: 0xFF × 0x7F / 0xFF = 0x7F.
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Diffuse(Draws()[0])[0], 0x7FFFFFFFu);
  EXPECT_EQ(Diffuse(Draws()[1])[0], 0x7F7F7F7Fu);
}

// The one in the middle is skipped without closing the batch, so its neighbours still share one
// call of two quads.
TEST_F(Billboards, ABillboardBehindTheCameraWritesNothingAndKeepsTheBatch) {
  Make();
  CVertexMgr::Add(new CBillboard(10, MakeBillboardDesc(D3DXVECTOR3(0, 0, -20), 1, 1, 0, 0xFFFFFFFF), 2));
  Make();
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertexCount, 8u);
}

TEST_F(Billboards, QuadCornersLandOnTheScreen) {
  Make()->current_.size[0] = 1;
  CEffectContext::Capture();
  const CEffectContext& c = CEffectContext::Get();
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 1u);
  float v[8];
  std::memcpy(v, draws[0].vertices.data(), 16);
  // Vertices are 32 bytes long, so this is the fourth, the corner opposite the first. Together
  // they give the quad's extent around the screen centre at 320, 240.
  std::memcpy(v + 4, draws[0].vertices.data() + 3 * 32, 16);
  float half = c.pixelScale / 10.0f;  // size 1 at depth 10
  EXPECT_NEAR(v[0], 320 - half, 1e-3);
  EXPECT_NEAR(v[1], 240 - half, 1e-3);
  EXPECT_NEAR(v[4], 320 + half, 1e-3);
  EXPECT_NEAR(v[5], 240 + half, 1e-3);
  EXPECT_NEAR(v[3], 0.1f, 1e-6);  // reciprocal w
}

TEST_F(Billboards, LifeEndsTheBillboardUnlessTheEndingMaskKeepsAChannel) {
  auto* plain = Make(0.25);
  auto* kept = Make(0.25);
  float velocity[4] = {1, 0, 0, 0};
  kept->SetChannel(kChPosition, AddVec3, T_LERP, velocity);
  // Bit n + 1 of the mask stands for channel n. The billboard lives on past its 0.25 s because its
  // position channel is still marked as running.
  kept->endingMask_ = 1u << (kChPosition + 1);
  // The first frame steps by 0, so three frames are needed to bring the age to 0.25.
  Frame(0.125, {2});
  Frame(0.125, {2});
  Frame(0.125, {2});
  CVertexMgr* manager = CVertexMgr::Get(2);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->LiveCount(), 1u);
  EXPECT_EQ(manager->billboards_[size_t(kept->slot_)], kept);
  EXPECT_FLOAT_EQ(kept->current_.position[0], 0.25f);  // the position channel runs on
  (void)plain;
}

// A manager goes in the same frame as its last billboard, and the next one added makes a new
// manager. A manager pointer must therefore not be kept across frames.
TEST_F(Billboards, AnEmptyManagerEndsAndIsMadeAgain) {
  Make(0.1);
  Frame(0.125, {2});
  Frame(0.125, {2});
  EXPECT_EQ(CVertexMgr::Get(2), nullptr);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
  Make();
  EXPECT_NE(CVertexMgr::Get(2), nullptr);
}

TEST_F(Billboards, ADelayedBillboardIsNotDrawnUntilItsAgeReachesZero) {
  // Turning off its depth test also keeps this billboard out of the other's batch, so that each
  // draw call below stands for one billboard.
  Make()->depthTest_ = 0;  // keeps the manager, whose own first update has a step of 0
  Frame(0.125);
  CBillboard* b = Make();
  b->age_ = -0.25;
  float grow[4] = {1, 1, 0, 0};
  b->SetChannel(kChSize, AddVec3, T_LERP, grow);
  EXPECT_EQ(DrawFrame(0.125).size(), 1u);  // the other one only
  EXPECT_EQ(DrawFrame(0.125).size(), 2u);  // age 0: first update with a step of 0
  EXPECT_EQ(b->age_, 0.0);
  DrawFrame(0.125);
  EXPECT_EQ(b->age_, 0.125);
}

TEST_F(Billboards, ColourAndAlphaChannels) {
  CBillboard* b = Make(1, 0xFF00FF00);
  float red[4] = {1, 0, 0, 1};
  b->SetChannel(kChColor, LerpVec4, T_LERP, red);
  float fade[4] = {0, 0, 0, 0};
  b->SetChannel(kChAlpha, LerpFloat, T_LERP, fade);
  Frame(0.5);
  Frame(0.5);
  // Halfway from green to red gives 0.5 in both channels, cut off to 0x7F. The alpha channel sets
  // the top byte by itself, although the colour channel's target has alpha 1.
  EXPECT_EQ(b->current_.color, 0x7F7F7F00u);
}

TEST_F(Billboards, ThePauseMaskActsOnEachBillboard) {
  CBillboard* b = Make();
  CBillboard* ambient = Make();
  ambient->updateGroup_ = kGroupAmbientScene;
  Frame(0.125);
  // The mask names the group that keeps running: the ambient billboard moves on to 0.125 while the
  // other stands still.
  CEffect::PauseMask() = kGroupAmbientScene;
  Frame(0.125);
  EXPECT_EQ(b->age_, 0.0);
  EXPECT_EQ(ambient->age_, 0.125);
}

// Frames are counted row by row, so frame 2 of a sheet with two columns is the left cell of the
// second row.
TEST_F(Billboards, SpriteFrames) {
  SpriteSheet sheet;
  sheet.frameCount = 4;
  sheet.columns = 2;
  sheet.cellWidth = 0.5f;
  sheet.cellHeight = 0.5f;
  sheet.duration = 1;
  float r[4];
  SpriteFrameRect(sheet, 0.5, r);  // floor(5 × 0.5) = frame 2
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 0.5f);
  EXPECT_EQ(r[3], 1.0f);
  // 0.95 × 5 = 4.75 would be frame 4, one past the end, and is held at frame 3.
  SpriteFrameRect(sheet, 0.95, r);  // the last frame holds longer
  EXPECT_EQ(r[0], 0.5f);
  EXPECT_EQ(r[1], 0.5f);
  sheet.mode = 2;
  SpriteFrameRect(sheet, 1.5, r);
  EXPECT_EQ(r[0], 0.5f);
  sheet.mode = 0;
  SpriteFrameRect(sheet, 1.5, r);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 0.0f);
  sheet.mode = 1;
  SpriteFrameRect(sheet, 1.5, r);  // fmod(1.5, 1) × 3.5 → frame 1
  EXPECT_EQ(r[0], 0.5f);
  EXPECT_EQ(r[1], 0.0f);
}

// A duration or column count of 0 must not be divided by. Time counts as finished and the columns
// as one, so frame 3 lies at 3 × 0.25 = 0.75.
TEST_F(Billboards, SpriteFramesSurviveNoDurationAndNoColumns) {
  SpriteSheet sheet;
  sheet.frameCount = 4;
  sheet.columns = 0;
  sheet.duration = 0;
  sheet.cellWidth = sheet.cellHeight = 0.25f;
  float r[4];
  SpriteFrameRect(sheet, 0.5, r);  // t = 1: the last frame, one column
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 0.75f);
}

TEST_F(Billboards, ASpriteMapsItsFrameIntoItsRectangle) {
  SpriteSheet sheet;
  sheet.frameCount = 4;
  sheet.columns = 2;
  sheet.cellWidth = sheet.cellHeight = 0.5f;
  float rect[4] = {0, 0, 0.5f, 1};
  // Lives past the frames looked at, so the sprite is still there to be read.
  auto* s = new CBBSprite(2, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF, rect), 2, sheet);
  CVertexMgr::Add(s);
  Frame(0.5);  // the new manager's first update: a step of 0
  Frame(0.5);
  Frame(0.5);
  // The frame's corner is scaled into the billboard's own rectangle, which is half as wide: u 0.5
  // × 0.5 = 0.25, v 0.5 × 1 = 0.5.
  EXPECT_FLOAT_EQ(s->current_.rect[0], 0.25f);  // frame 3 on the half-width strip
  EXPECT_FLOAT_EQ(s->current_.rect[1], 0.5f);
}

// Each 0.1 s step passes two periods of 0.05 s but leaves a single after-image. The counts include
// the spawner itself.
TEST_F(Billboards, AfterImagesOncePerUpdateEvenWhenTwoPeriodsPass) {
  auto* after = new CBBAfter(10, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF), 2, 0.05, 1);
  CVertexMgr::Add(after);
  Frame(0.1);  // first update: step 0, nothing crossed
  CVertexMgr* m = CVertexMgr::Get(2);
  EXPECT_EQ(m->LiveCount(), 1u);
  Frame(0.1);
  EXPECT_EQ(m->LiveCount(), 2u);
  Frame(0.1);
  EXPECT_EQ(m->LiveCount(), 3u);
}

TEST_F(Billboards, AnAfterImageStaysWhereItWasLeftAndRunsItsOtherChannelsFromTheBase) {
  auto* after = new CBBAfter(1, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF), 2, 0.25, 1);
  const float velocity[4] = {4, 0, 0, 0}, grownSize[4] = {3, 3, 0, 0};  // channel parameters are four floats
  // At 0.25 s the spawner has moved 4 × 0.25 = 1 and grown to 1 + 2 × 0.25 = 1.5.
  after->SetChannel(kChPosition, AddVec3, T_LERP, velocity);
  after->SetChannel(kChSize, LerpVec2, T_LERP, grownSize);
  CVertexMgr::Add(after);
  Frame(0.25);
  Frame(0.25);  // age 0.25: the spawner stands at x 1 with size 1.5 and leaves its first after-image
  Frame(0.25);
  CVertexMgr* m = CVertexMgr::Get(2);
  CBillboard* image = nullptr;
  // Takes the first after-image in slot order; slots can be empty, so null is skipped.
  for (CBillboard* b : m->billboards_)
    if (b && b != after && !image) image = b;
  ASSERT_NE(image, nullptr);
  EXPECT_FLOAT_EQ(image->current_.position[0], 1.0f);
  EXPECT_FLOAT_EQ(image->base_.size[0], 1.0f);
  // From the base size 1 towards 3 over the after-image's own life, not from the 1.5 it was left with.
  EXPECT_FLOAT_EQ(image->current_.size[0], float(1 + 2 * image->age_ / image->life_));
}

// The numbers read as period, age after the step, and step. In the first, 0 to 0.1 passes 0.05 and
// 0.1; in the third, 0.375 to 0.5 reaches 0.5. A period of 0 counts nothing.
TEST_F(Billboards, CountPeriodsCountsBoundariesPassed) {
  EXPECT_EQ(CountPeriods(0.05, 0.1, 0.1), 2);
  EXPECT_EQ(CountPeriods(0.25, 0.375, 0.125), 0);
  EXPECT_EQ(CountPeriods(0.25, 0.5, 0.125), 1);
  EXPECT_EQ(CountPeriods(0, 1, 1), 0);
}

// The fourth corner repeats the third, so the second half of the quad has no area. That lets a
// triangle share a batch with ordinary quads.
TEST_F(Billboards, ATriangleWritesThreeCornersAndADegenerateFourth) {
  auto* t = new CTriangle(10, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0x80FFFFFF), 2);
  t->corners_[0] = D3DXVECTOR3(-1, 0, 0);
  t->corners_[1] = D3DXVECTOR3(1, 0, 0);
  t->corners_[2] = D3DXVECTOR3(0, 1, 0);
  t->cornerColors_[1] = 0xFF00FF00;
  CVertexMgr::Add(t);
  Make();
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 1u);  // batched with the quad
  EXPECT_EQ(draws[0].vertexCount, 8u);
  auto colors = Diffuse(draws[0]);
  EXPECT_EQ(colors[1], 0x8000FF00u);  // corner alpha × the billboard's alpha / 255
  EXPECT_EQ(std::memcmp(draws[0].vertices.data() + 64, draws[0].vertices.data() + 96, 32), 0);
}

// The eye lies on the z axis, so a quad turned towards it has all its corners at z 0, whatever
// axis was set. World vertices are 28 bytes long and begin with the position.
TEST_F(Billboards, AFaceCameraPrimitiveTurnsToTheEye) {
  auto* p = new CPrimitive(10, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF), 2);
  p->faceCamera_ = true;
  p->axis_ = D3DXVECTOR3(0, 1, 0);
  CVertexMgr::Add(p);
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 1u);
  float v[3];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(v, draws[0].vertices.data() + i * 28, 12);
    EXPECT_NEAR(v[2], 0.0f, 1e-5);  // the quad stands in the plane facing the eye at -z
  }
}

TEST_F(Billboards, AMissingTextureDrawsUntexturedAndIsLoggedOnce) {
  CBillboard* a = Make();
  CBillboard* b = Make();
  EXPECT_FALSE(LoadEffectTexture(a->texture_, "nothere"));
  EXPECT_FALSE(LoadEffectTexture(b->texture_, "NotHere"));
  std::string log = testkit::LogText();
  // The first and the last match are the same place, so the name was logged once, although it was
  // asked for twice in different case.
  EXPECT_EQ(log.find("nothere"), log.rfind("nothere")) << log;
  EXPECT_NE(log.find("effect texture not found: nothere"), std::string::npos);
  auto draws = DrawFrame(0.1);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].texture0, nullptr);
}

TEST_F(Billboards, TexturesAreSharedByNameAndFoundWithoutCase) {
  WriteEffectImage("ring", 4, 4, 0xFFFFFFFF);
  EffectTexture a, b;
  ASSERT_TRUE(LoadEffectTexture(a, "ring"));
  ASSERT_TRUE(LoadEffectTexture(b, "RING"));
  EXPECT_EQ(a.get(), b.get());
  // The two holders account for both references; a look-up table that kept one of its own would
  // make it 3.
  EXPECT_EQ(a.get()->RefCount(), 2);
}

// A name may go into a subfolder or spell out the asset folder itself, but one that climbs out or
// names a drive resolves to an empty path and is logged.
TEST_F(Billboards, NamesThatLeaveTheAssetFoldersAreRefused) {
  WriteEffectImage("ring", 4, 4, 0xFFFFFFFF);
  testkit::WriteBytes(testkit::ProgramFolder() / "top.png", "x");
  struct Case {
    const char* name;
    bool resolved;
  } cases[] = {{"..\\..\\secret", false}, {"c:\\windows\\x", false}, {"sub/../../x", false},
               {"sub\\ring", true},       {"\\bmp\\effect\\ring", true}};
  for (const Case& c : cases) EXPECT_EQ(!ResolveEffectAssetPath(24, c.name).empty(), c.resolved) << c.name;
  EffectTexture t;
  EXPECT_TRUE(LoadEffectTexture(t, "\\bmp\\effect\\ring.png"));
  EXPECT_NE(testkit::LogText().find("effect asset name refused: ..\\..\\secret"), std::string::npos);
}

// On a 32-bit back buffer, palette textures become A8R8G8B8 and compressed ones stay as they are.
// On a 16-bit one, opaque textures take its format and those with alpha use A4R4G4B4. An unknown
// back buffer is treated like 32 bits.
TEST_F(Billboards, TextureFormatsFollowTheBackBuffer) {
  EXPECT_EQ(MapTextureFormat(D3DFMT_P8, D3DFMT_X8R8G8B8), D3DFMT_A8R8G8B8);
  EXPECT_EQ(MapTextureFormat(D3DFMT_DXT1, D3DFMT_X8R8G8B8), D3DFMT_DXT1);
  EXPECT_EQ(MapTextureFormat(D3DFMT_X8R8G8B8, D3DFMT_R5G6B5), D3DFMT_R5G6B5);
  EXPECT_EQ(MapTextureFormat(D3DFMT_A8R8G8B8, D3DFMT_R5G6B5), D3DFMT_A4R4G4B4);
  EXPECT_EQ(MapTextureFormat(D3DFMT_P8, D3DFMT_A1R5G5B5), D3DFMT_A1R5G5B5);
  EXPECT_EQ(MapTextureFormat(D3DFMT_A8P8, D3DFMT_UNKNOWN), D3DFMT_A8R8G8B8);
}

TEST_F(Billboards, DeleteAllTakesTheManagersAndTheirBillboards) {
  // The loop variable is the blend mode, so this fills five managers with one billboard each.
  for (int i = 0; i < 5; ++i) Make(10, 0xFFFFFFFF, i);
  Frame(0.1);
  CEffect::DeleteAll();
  for (int i = 0; i < kBlendCount; ++i) EXPECT_EQ(CVertexMgr::Get(i), nullptr);
  EXPECT_EQ(CEffect::TableCount(), 0u);
}

TEST_F(Billboards, BillboardsKeptByTheirEffectDrawThemselves) {
  // No frame runs here, so the view must be captured by hand before the billboards can place
  // themselves on the screen.
  CEffectContext::Capture();
  CBillboard own(1, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF), 2);
  Draws().clear();
  EXPECT_TRUE(own.Draw());
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(Draws()[0].primitiveCount, 2u);
  CTriangle tri(1, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF), 2);
  tri.corners_[1] = D3DXVECTOR3(1, 0, 0);
  tri.corners_[2] = D3DXVECTOR3(0, 1, 0);
  EXPECT_TRUE(tri.Draw());
  EXPECT_EQ(Draws().back().type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(Draws().back().primitiveCount, 1u);
  CBillboard behind(1, MakeBillboardDesc(D3DXVECTOR3(0, 0, -30), 1, 1, 0, 0xFFFFFFFF), 2);
  // The result tells whether anything was drawn; behind the camera nothing is.
  EXPECT_FALSE(behind.Draw());
  EXPECT_EQ(CEffect::LiveCount(), 0u);  // none of them entered a manager
}

}  // namespace
