/*
 * Checks how an articulated player turns its parts into device draws, and which device states a
 * draw context changes and puts back. Each test writes a small SpriteStudio project to disk, loads
 * and places it through Ready, then draws it inside an ArticulatedDrawContext and reads the
 * device's draw records and states. The context works by scope: its states hold while it lives and
 * the former ones return when it ends, so a test reads a state inside or outside the block on
 * purpose. Placement must be updated before drawing, since the parts' vertices come from it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "engine/Articulated.h"
#include "engine/ArticulatedDrawContext.h"
#include "engine/SpriteData.h"
#include "foundation/StringCast.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/Ss5Writer.h"

namespace {

using namespace articulated;

std::string CarPath() {
  // The folder is emptied first, so no file of an earlier run can mix with the project written
  // now.
  std::filesystem::path dir = testkit::ProgramFolder() / "samples" / "car";
  std::filesystem::remove_all(dir);
  return testkit::ss5::Write(dir, testkit::ss5::CarProject()).string();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps the text byte for byte, without line-end translation.
  std::ofstream(path, std::ios::binary) << text;
}

/// A project of two parts "a" (blend type given) and "b" (mix) over a 256 × 256 image.
std::string WriteTwoParts(const std::string& folder, const std::string& blendA, const std::string& extraA = "") {
  std::filesystem::path dir = testkit::ProgramFolder() / folder;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  testkit::WriteBytes(dir / "m.png", testkit::ss5::PngFile(256, 256, [](int, int) { return 0xFF3080C0u; }));
  WriteText(dir / "f.sspj",
            "<SpriteStudioProject><cellmapNames><value>m.ssce</value></cellmapNames>"
            "<animepackNames><value>p.ssae</value></animepackNames></SpriteStudioProject>");
  WriteText(dir / "m.ssce",
            "<SpriteStudioCellMap><name>m</name><imagePath>m.png</imagePath><cells><cell><name>c1</name>"
            "<pos>0 0</pos><size>10 20</size></cell></cells></SpriteStudioCellMap>");
  // A parent index of -1 makes each part a root, so neither part takes its placement from the
  // other.
  auto part = [](const char* name, int index, const std::string& blend) {
    return std::string("<value><name>") + name + "</name><arrayIndex>" + std::to_string(index) +
           "</arrayIndex><parentIndex>-1</parentIndex><type>normal</type><alphaBlendType>" + blend +
           "</alphaBlendType><show>1</show></value>";
  };
  // The keys at time 0 give the part its cell and turn hiding off, so it shows from the first
  // frame. Extra attributes go inside the same attribute list.
  auto anime = [](const char* name, const std::string& extra) {
    return std::string("<partAnime><partName>") + name +
           "</partName><attributes><attribute tag=\"CELL\"><key time=\"0\"><value><name>c1</name></value></key>"
           "</attribute><attribute tag=\"HIDE\"><key time=\"0\"><value>0</value></key></attribute>" +
           extra + "</attributes></partAnime>";
  };
  WriteText(dir / "p.ssae", "<SpriteStudioAnimePack><settings><fps>10</fps><frameCount>10</frameCount></settings>"
                            "<name>p</name><Model><partList>" +
                                part("a", 0, blendA) + part("b", 1, "mix") +
                                "</partList></Model><cellmapNames><value>m.ssce</value></cellmapNames><animeList>"
                                "<anime><name>anim</name><partAnimes>" +
                                anime("a", extraA) + anime("b", "") +
                                "</partAnimes></anime></animeList></SpriteStudioAnimePack>");
  return (dir / "f.sspj").string();
}

// Runs each test on a fresh 1024 × 576 application whose device records draws inside an open
// scene.
class ArticulatedDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::CreateApplication(1024, 576));
    TextureMipLevels = 1;
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    D3dapp->Device->SetRecordDraws(true);
    D3dapp->Device->BeginScene();
    testkit::ResetLog();
  }
  void TearDown() override { DestroyD3DApplication(); }

  std::vector<DrawRecord>& Draws() { return D3dapp->Device->DrawRecords(); }
  uint32_t State(D3DRENDERSTATETYPE s) {
    uint32_t v = 0;
    D3dapp->Device->GetRenderState(s, &v);
    return v;
  }
  // Loads a player and puts its root at (200, 100) with depth 0.5, inside the drawable range.
  // Writing the fields directly calls for RootDirty, and Update(0) then places the parts without
  // moving the animation on.
  CArticulated::Ptr Ready(const std::string& path) {
    auto player = CArticulated::Create(path.c_str());
    // EXPECT is used because ASSERT can return only from a void function; the caller has to test
    // the pointer.
    EXPECT_TRUE(player);
    if (!player) return nullptr;
    player->ScreenX = 200;
    player->ScreenY = 100;
    player->Depth = 0.5f;
    player->RootDirty = true;
    player->Update(0);
    return player;
  }
};

// With the stencil on, the three parts are drawn once to mark the stencil and once for colour, six
// draws in all. With it off, one draw each remains.
TEST_F(ArticulatedDrawTest, TheCarDrawsInAStencilAndAColourPass) {
  auto player = Ready(CarPath());
  ASSERT_TRUE(player);
  const cell_map_entry_t& map = player->project()->cell_maps.at(0);
  ASSERT_TRUE(map.texture);
  EXPECT_FLOAT_EQ(map.uv_scale_x, 1.0f / 256);

  // Known values set before the context begins, so that their return can be checked after it ends.
  D3dapp->Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  D3dapp->Device->SetRenderState(D3DRS_STENCILENABLE, 0);
  Draws().clear();
  {
    ArticulatedDrawContext context;
    player->Draw(context, {kModeMix});
    EXPECT_EQ(context.StencilRef, 1u);
    // Read while the context is alive, so these are the states left by the last pass.
    EXPECT_EQ(State(D3DRS_STENCILFUNC), uint32_t(D3DCMP_EQUAL));  // the colour pass
    EXPECT_EQ(State(D3DRS_ZENABLE), 0u);
  }
  ASSERT_EQ(Draws().size(), 6u);  // three parts, twice
  for (const DrawRecord& r : Draws()) {
    EXPECT_TRUE(r.indexed);
    EXPECT_EQ(r.primitiveCount, 2u);
    EXPECT_EQ(r.fvf, kScreenVertexFvf);
  }
  // Restored when the context ends.
  EXPECT_EQ(State(D3DRS_ZFUNC), uint32_t(D3DCMP_LESSEQUAL));
  EXPECT_EQ(State(D3DRS_STENCILENABLE), 0u);
  EXPECT_EQ(State(D3DRS_COLORWRITEENABLE), 0xFu);

  // The body's texture coordinates follow its cell (224 × 96 at 0, 0).
  bool sawBody = false;
  for (size_t i : player->draw_list()) {
    const part_state_t& s = player->part_states()[i];
    if (s.cell && s.cell->name == sjis("車体")) {
      sawBody = true;
      // Vertex 3 is the corner at the cell's far right and bottom: 224 / 256 = 0.875 and 96 / 256
      // = 0.375.
      EXPECT_FLOAT_EQ(s.vertices[3].u, 224.0f / 256);
      EXPECT_FLOAT_EQ(s.vertices[3].v, 96.0f / 256);
    }
  }
  EXPECT_TRUE(sawBody);

  // Without the stencil switch the parts draw once.
  Draws().clear();
  {
    ArticulatedDrawContext context;
    context.UseStencil = false;
    player->Draw(context, {kModeMix});
  }
  EXPECT_EQ(Draws().size(), 3u);
}

// Part a is additive and part b is mix, so either mode alone selects one part. A single selected
// part is drawn once even with the stencil on, while two selected parts take both passes, 2 × 2 =
// 4 draws. Modes that no part has give no draw.
TEST_F(ArticulatedDrawTest, APassDrawsOnlyItsBlendModes) {
  auto player = Ready(WriteTwoParts("modes", "add"));
  ASSERT_TRUE(player);
  struct Case {
    std::vector<int32_t> modes;
    size_t draws;
  } cases[] = {{{kModeAdd}, 1}, {{kModeMix}, 1}, {{kModeMix, kModeAdd}, 4}, {{kModeSub, kModeMul}, 0}};
  for (const Case& c : cases) {
    Draws().clear();
    ArticulatedDrawContext context;
    player->Draw(context, c.modes);
    EXPECT_EQ(Draws().size(), c.draws) << c.modes.size();
  }
  // The additive part sets its blend states.
  Draws().clear();
  ArticulatedDrawContext context;
  player->Draw(context, {kModeAdd});
  // The context is still open here; once it ended, the blend state would no longer be the part's.
  EXPECT_EQ(State(D3DRS_DESTBLEND), uint32_t(D3DBLEND_ONE));
}

TEST_F(ArticulatedDrawTest, BlendHandlerSeesEachModeBeginAndEnd) {
  auto player = Ready(WriteTwoParts("handler", "sub"));
  ASSERT_TRUE(player);
  std::vector<std::pair<int, int>> calls;
  player->BlendHandler = [&](const CArticulated::Ptr&, int32_t mode, int32_t phase) {
    calls.emplace_back(mode, phase);
    return mode;
  };
  ArticulatedDrawContext context;
  context.UseStencil = false;
  player->Draw(context, {kModeMix, kModeSub});
  // Mix arrives as 3 and sub as 1, with phase 0 at the start and 1 at the end. One mode is closed
  // before the next opens, and the calls follow the order of the list passed to Draw.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {1, 0}, {1, 1}}));
}

// Moving the left top corner by 3 makes part a more than a plain rectangle, so it is drawn as four
// triangles around a middle point, 4 + 1 = 5 vertices. Part b has no offset and keeps its two
// triangles.
TEST_F(ArticulatedDrawTest, CornerOffsetsDrawFourTriangles) {
  auto player = Ready(WriteTwoParts(
      "corners", "mix",
      "<attribute tag=\"VERT\"><key time=\"0\"><value><LT>3 0</LT><RT>0 0</RT><LB>0 0</LB><RB>0 0</RB></value></key>"
      "</attribute>"));
  ASSERT_TRUE(player);
  ArticulatedDrawContext context;
  context.UseStencil = false;
  player->Draw(context, {kModeMix});
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[0].primitiveCount, 4u);
  EXPECT_EQ(Draws()[0].vertexCount, 5u);
  EXPECT_EQ(Draws()[1].primitiveCount, 2u);
}

// An 8-bit stencil holds references up to 255. The next one must come out as 1, not 0, and the
// stencil is cleared at that moment, within the context's rectangle.
TEST_F(ArticulatedDrawTest, TheStencilReferenceWrapsToOne) {
  auto player = Ready(WriteTwoParts("wrap", "mix"));
  ASSERT_TRUE(player);
  float_rect_t rect{10, 10, 50, 50};
  ArticulatedDrawContext context(&rect);
  context.StencilRef = 255;  // D24S8: the next reference wraps to 0
  player->Draw(context, {kModeMix});
  EXPECT_EQ(context.StencilRef, 1u);
  ASSERT_TRUE(context.LastClear);
  EXPECT_EQ(context.LastClear->left, 10);
}

TEST_F(ArticulatedDrawTest, BoundsAndDepthOutsideTheRange) {
  auto player = Ready(WriteTwoParts("bounds", "add"));
  ASSERT_TRUE(player);
  // Both parts are 10 × 20 about the root at (200, 100).
  float_rect_t all = player->GetBounds({kModeMix, kModeAdd});
  // Half the 10 × 20 cell on either side of (200, 100) gives 195 to 205 and 90 to 110; the bounds
  // add half a pixel to each edge.
  EXPECT_FLOAT_EQ(all.left, 195.5f);
  EXPECT_FLOAT_EQ(all.top, 90.5f);
  EXPECT_FLOAT_EQ(all.right, 205.5f);
  EXPECT_FLOAT_EQ(all.bottom, 110.5f);
  // With no part of the mode the bounds shrink to the root point, still with the half pixel.
  float_rect_t none = player->GetBounds({kModeMul});
  EXPECT_FLOAT_EQ(none.left, 200.5f);
  EXPECT_FLOAT_EQ(none.bottom, 100.5f);

  // A depth above 1 lies outside the range: the bounds become the bare root point, without the
  // half pixel, and Draw makes no draws.
  player->Depth = 1.5f;
  player->RootDirty = true;
  float_rect_t outside = player->GetBounds({kModeMix});
  EXPECT_FLOAT_EQ(outside.left, 200);
  EXPECT_FLOAT_EQ(outside.right, 200);
  Draws().clear();
  ArticulatedDrawContext context;
  player->Draw(context, {kModeMix, kModeAdd});
  EXPECT_TRUE(Draws().empty());

  // The depth is made valid again, so only the Show switch can empty the bounds here.
  player->Show = false;
  player->Depth = 0.5f;
  float_rect_t hidden = player->GetBounds({kModeMix});
  EXPECT_FLOAT_EQ(hidden.left, 200);
}

// The camera looks from 10 units away straight at the origin, so the root must land on the middle
// of the screen, (512, 288). With near 1 and far 100 its depth is 100/99 * (1 - 1/10), about
// 0.909.
TEST_F(ArticulatedDrawTest, WorldPlacementScalesToTheTargetSize) {
  D3DXMATRIX view, projection;
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1024.0f / 576, 1, 100);
  D3dapp->Device->SetTransform(D3DTS_VIEW, &view);
  D3dapp->Device->SetTransform(D3DTS_PROJECTION, &projection);
  D3DVIEWPORT9 vp{0, 0, 1024, 576, 0, 1};
  D3dapp->Device->SetViewport(&vp);

  auto player = Ready(WriteTwoParts("world", "mix"));
  ASSERT_TRUE(player);
  player->Use3D = true;
  player->TargetSizeX = player->TargetSizeY = 1;
  // The camera is built from the device, so view, projection and viewport have to be set before
  // this call.
  camera_t camera = camera_t::FromDevice(D3dapp->Device.get(), false);
  player->UpdateRootPlacement(camera);
  EXPECT_NEAR(player->ScreenX, 512, 0.01);
  EXPECT_NEAR(player->ScreenY, 288, 0.01);
  EXPECT_GT(player->Depth, 0);
  EXPECT_LT(player->Depth, 1);
  // 16 pixels at this distance span a world length L; the scale makes one world unit.
  D3DXVECTOR3 right = camera.Unproject(D3DXVECTOR3(512 + 16, 288, player->Depth));
  // The root is at the world origin, so the length of the unprojected point is itself the span of
  // 16 pixels. The view is 8.284 units high over 576 pixels, which makes that span 0.230 and the
  // scale about 4.35.
  EXPECT_NEAR(player->ScaleX, 1 / D3DXVec3Length(&right), 1e-3);
  // A depth offset toward the viewer lowers the depth.
  float plain = player->Depth;
  player->DepthOffset = 1;
  player->UpdateRootPlacement(camera);
  EXPECT_LT(player->Depth, plain);
  // Drawn parts take the depth of the root plane.
  player->Update(0);
  Draws().clear();
  ArticulatedDrawContext context;
  player->Draw(context, {kModeMix});
  EXPECT_EQ(Draws().size(), 4u);
  const part_state_t& s = player->part_states()[player->draw_list()[0]];
  // Compared with the depth taken before the offset, not with the lowered Depth.
  EXPECT_NEAR(s.vertices[0].z, plain, 1e-3);
}

// Linear mip filtering is chosen only when g_mipMap is on and the min filter is linear; the other
// two cases give none. The context reads both as it is made, so they are set before it.
TEST_F(ArticulatedDrawTest, TheContextSetsTheMipFilterAndRestoresIt) {
  struct Case {
    int mipMap;
    uint32_t minFilter;
    uint32_t expected;
  } cases[] = {{1, D3DTEXF_LINEAR, D3DTEXF_LINEAR}, {1, D3DTEXF_POINT, D3DTEXF_NONE}, {0, D3DTEXF_LINEAR, D3DTEXF_NONE}};
  auto* device = D3dapp->Device.get();
  for (const Case& c : cases) {
    g_mipMap = c.mipMap;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
    // A marker unlike either expected value, so that both the change and the return show.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    uint32_t value = 0;
    {
      ArticulatedDrawContext context;
      device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
      EXPECT_EQ(value, c.expected) << c.mipMap << " " << c.minFilter;
      EXPECT_EQ(State(D3DRS_CULLMODE), uint32_t(D3DCULL_NONE));
    }
    device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, uint32_t(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(State(D3DRS_CULLMODE), uint32_t(D3DCULL_CCW));
  }
  // The switch is a global that outlives the test, so it is put back for the tests that follow.
  g_mipMap = 1;
}

}  // namespace
