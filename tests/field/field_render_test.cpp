// The sample field map drawn on the headless OpenGL path and compared with
// kept reference pictures: the shadow, the reflection in the water and the
// glare, and a light along the view that keeps every matrix finite; the
// hill's sky drawn as a sphere round the camera; and a
// normal-mapped floor lit through the tangent frame its mesh carries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "field/RenderPasses.h"
#include "field/ShadowMap.h"
#include "foundation/FileKind.h"
#include "tests/field/FieldMapFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

constexpr uint32_t kWidth = 320, kHeight = 180;

class FieldRenderTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    fieldtest::CopySampleFolders({"mesh/map", "shader"});
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
    device_ = D3dapp->Device.get();
    GetFieldRenderSettings() = FieldRenderSettings{};
  }
  void TearDown() override {
    map_.reset();
    DestroyD3DApplication();
  }

  void LoadSample(const std::string& name = "field_sample") {
    ASSERT_TRUE(env_.Load(GetFilePath(file_kind::kMapMesh, (name + "_env.txt").c_str()))) << testkit::LogText();
    map_ = std::make_unique<CFieldMap>();
    const std::string mesh = GetFilePath(file_kind::kMapMesh, name.c_str());
    auto text = LoadXFileExtend(mesh.c_str());
    ASSERT_TRUE(text);
    ASSERT_NE(map_->Load(mesh.c_str(), text.get(), &env_, 0, 0), nullptr) << testkit::LogText();
  }
  std::vector<uint32_t> Frame() {
    device_->BeginScene();
    env_.Apply();
    CFieldMap::UpdateAll(map_.get(), 0);
    DrawFieldMap(&env_, nullptr, map_.get());
    device_->EndScene();
    std::vector<uint32_t> pixels;
    device_->ReadBackBuffer(&pixels);
    return pixels;
  }
  uint32_t At(const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[size_t(y) * kWidth + x] & 0xFFFFFF; }
  // The loaded map as its camera looks down, then turned by `turn` and nearly level: each frame against the
  // kept pictures "<name>_down" and "<name>_level".
  void ExpectDownAndLevel(const std::string& name, float turn) {
    const auto down = Frame();
    EXPECT_TRUE(testkit::MatchesReference(*device_, down, kWidth, kHeight, name + "_down", 12, kWidth * kHeight / 200));
    SFieldCamera camera = env_.Camera();
    camera.axis += turn;
    camera.angle = 0.07f;
    env_.SetCamera(camera);
    const auto level = Frame();
    EXPECT_TRUE(
        testkit::MatchesReference(*device_, level, kWidth, kHeight, name + "_level", 12, kWidth * kHeight / 200));
  }
  static int Luma(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }

  testkit::ScreenWindow screen_;
  IDirect3DDevice9* device_ = nullptr;
  SFieldEnvironment env_;
  std::unique_ptr<CFieldMap> map_;
};

TEST_F(FieldRenderTest, EveryPassOfTheSampleMap) {
  LoadSample();
  const auto all = Frame();
  ASSERT_TRUE(GetFieldRenderState().shadow) << testkit::LogText();
  ASSERT_TRUE(GetFieldRenderState().reflect);
  ASSERT_TRUE(GetFieldRenderState().scene);
  EXPECT_TRUE(testkit::MatchesReference(*device_, all, kWidth, kHeight, "field_sample_all", 12, kWidth * kHeight / 200));
}

// The hill's sky is a sphere round the camera: looking down as the battle does, the valley below the
// horizon fills the top of the view; turned a quarter and looking nearly level, the sun's side of the
// sky shows, so the picture follows the camera's heading and pitch.
TEST_F(FieldRenderTest, TheHillsSkyTurnsAndTiltsWithTheCamera) {
  LoadSample("field_hill");
  ASSERT_EQ(env_.bgForm, 2);
  ExpectDownAndLevel("field_hill", 1.5708f);
}

// The hill with its environment's background lines replaced (the rest of its environment kept).
void WriteHillEnvironment(const std::string& background) {
  std::string env = testkit::ReadBytes(testkit::ProgramFolder() / "mesh/map/field_hill_env.txt");
  const size_t from = env.find("@bg_image"), to = env.find("@bg_form sphere\n");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  env.replace(from, to + std::string("@bg_form sphere\n").size() - from, background);
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh/map/field_hill_env.txt", env);
}

// As a pipe the sky is a band round the camera that turns with its heading but not with its pitch: the
// picture's whole height fills the view, looking down or level. The band here is a square picture (a pipe
// reads the texture's whole height), four times round: an evening sky over a dark sea, with a coast of
// hills along the horizon whose outline tells the headings apart.
TEST_F(FieldRenderTest, AsAPipeTheSkyTurnsWithTheCameraButDoesNotTilt) {
  testkit::WritePicture(testkit::ProgramFolder() / "mesh/map/band.png", *device_, 256, 256, [](uint32_t x, uint32_t y) {
    const double hill = 4 + 40 * (0.5 + 0.5 * std::sin(x / 9.0)) * (0.5 + 0.5 * std::sin(x / 23.0));
    if (y >= 150) return 0xFF203048u;
    if (y >= 150 - hill) return 0xFF4A3050u;
    const uint32_t r = 90 + y, g = 60 + y * 80 / 150, b = 140 - y * 40 / 150;
    return 0xFF000000u | r << 16 | g << 8 | b;
  });
  WriteHillEnvironment("@bg_image band.png 4 1\n@bg_form pipe\n");
  LoadSample("field_hill");
  ASSERT_EQ(env_.bgForm, 1);
  ExpectDownAndLevel("field_pipe", 1.5708f);
}

// As a landscape the picture is ground laid below the horizon at the landscape height, and the background
// colour stands above it: looking down the ground fills the view round the hill; looking nearly level it
// reaches up to the horizon.
TEST_F(FieldRenderTest, AsALandscapeTheGroundLiesBelowTheHorizon) {
  WriteHillEnvironment("@bg_image field_sample_ground.png 4 4\n@bg_color 150 170 215\n@bg_form landscape -5\n");
  LoadSample("field_hill");
  ASSERT_EQ(env_.bgForm, 3);
  ExpectDownAndLevel("field_landscape", 0.0f);
}

TEST_F(FieldRenderTest, ShadowsDarkenByTheLightAmbient) {
  LoadSample();
  const auto with = Frame();
  GetFieldRenderSettings().shadowEnable = 0;
  const auto without = Frame();
  EXPECT_TRUE(testkit::MatchesReference(*device_, without, kWidth, kHeight, "field_sample_no_shadow", 12,
                                        kWidth * kHeight / 200));
  // Somewhere on the ground the shadow takes the light down towards 1 − 0.7 of it.
  int darker = 0;
  for (size_t i = 0; i < with.size(); ++i)
    if (Luma(with[i] & 0xFFFFFF) * 10 < Luma(without[i] & 0xFFFFFF) * 6) ++darker;
  EXPECT_GT(darker, 100);
}

TEST_F(FieldRenderTest, ALightAlongTheViewKeepsFiniteMatrices) {
  LoadSample();
  D3DXVECTOR3 eye;
  env_.Camera().GetEye(&eye);
  const D3DXVECTOR3 at(env_.cameraTarget[0], env_.cameraTarget[1], env_.cameraTarget[2]);
  D3DXVECTOR3 dir = at - eye;
  D3DXVec3Normalize(&dir, &dir);
  env_.light.Direction = D3DVECTOR{dir.x, dir.y, dir.z};
  const auto pixels = Frame();
  ShadowMapState* shadow = GetFieldRenderState().shadow.get();
  ASSERT_TRUE(shadow);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_TRUE(std::isfinite(shadow->lightView.m[r][c]));
      EXPECT_TRUE(std::isfinite(shadow->lightProjection.m[r][c]));
    }
  size_t lit = 0;
  for (uint32_t p : pixels) lit += (p & 0xFFFFFF) != 0;
  EXPECT_GT(lit, pixels.size() / 2);
}

// The glare picture is shrunk already at the streaks' grey level when they are to be composed by the
// effect; when that cannot be done (here the effect lacks the techniques for eight streaks and for their
// four bands), the streak draws over that picture must not take the level a second time.
TEST_F(FieldRenderTest, StreakDrawsOverAGlarePictureAlreadyAtTheirLevel) {
  LoadSample();
  env_.glareCount1 = 4;
  env_.glareCount2 = 2;
  env_.glareValue1 = 0.6f;
  const std::filesystem::path effect = testkit::ProgramFolder() / "shader" / "FieldGlare.fx";
  const std::string full = testkit::ReadBytes(effect);
  std::string partial = full;
  const size_t at = partial.find("technique Compose8");
  ASSERT_NE(at, std::string::npos);
  partial.replace(at, 18, "technique Unused8");
  for (size_t rows = partial.find("technique Rows"); rows != std::string::npos; rows = partial.find("technique Rows"))
    partial.replace(rows, 14, "technique UnusedRows");
  testkit::WriteBytes(effect, partial);
  GetFieldRenderState().ReleaseResources();
  const auto fallen = Frame();
  ASSERT_TRUE(GetFieldRenderState().glareEffect) << testkit::LogText();
  ASSERT_FALSE(GetFieldRenderState().glareEffectFailed);

  std::filesystem::remove(effect);
  GetFieldRenderState().ReleaseResources();
  const auto drawn = Frame();
  ASSERT_TRUE(GetFieldRenderState().glareEffectFailed);
  testkit::WriteBytes(effect, full);
  size_t off = 0;
  for (size_t i = 0; i < drawn.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((fallen[i] >> shift) & 0xFF) - int((drawn[i] >> shift) & 0xFF)) > 1) {
        ++off;
        break;
      }
  EXPECT_EQ(off, 0u);
}

// The glare composed in one draw gives the picture of the scene's draw followed by one added draw per
// streak, whatever the number of directions and steps (beyond the one-draw limit the draws remain).
TEST_F(FieldRenderTest, GlareInOneDrawMatchesTheStreakDraws) {
  LoadSample();
  struct Case {
    int32_t directions, steps;
  } cases[] = {{4, 2}, {1, 3}, {3, 5}, {8, 3}};
  const std::filesystem::path effect = testkit::ProgramFolder() / "shader" / "FieldGlare.fx";
  const std::filesystem::path aside = testkit::ProgramFolder() / "FieldGlare.fx.aside";
  for (const Case& c : cases) {
    env_.glareCount1 = c.directions;
    env_.glareCount2 = c.steps;
    env_.glareValue1 = 0.6f;  // bright enough that every streak shows
    GetFieldRenderState().ReleaseResources();
    const auto composed = Frame();
    ASSERT_TRUE(GetFieldRenderState().glareEffect) << testkit::LogText();
    std::filesystem::rename(effect, aside);
    GetFieldRenderState().ReleaseResources();
    const auto drawn = Frame();
    std::filesystem::rename(aside, effect);
    EXPECT_TRUE(GetFieldRenderState().glareEffectFailed);
    // The one draw rounds each streak's share as its draw would (within a few steps of 255); where the
    // glare picture is read unfiltered, a pixel on a texel's edge may take its neighbour.
    size_t off = 0;
    for (size_t i = 0; i < composed.size(); ++i) {
      int d = 0;
      for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs(int((composed[i] >> shift) & 0xFF) - int((drawn[i] >> shift) & 0xFF)));
      if (d > 3) ++off;
    }
    EXPECT_LE(off, composed.size() / 100) << c.directions << " directions, " << c.steps << " steps";
    EXPECT_NE(composed, std::vector<uint32_t>(composed.size(), composed[0]));
  }
}

TEST_F(FieldRenderTest, TheNormalMapIsReadThroughTheMeshsTangentFrame) {
  // A floor whose u grows along +x; its normal map leans every normal towards the map's +x, which the
  // effect reads along the binormal slot: the tangent, +x here. The light shines towards −x, so the floor
  // is lit when that frame is used; the screen-space derivatives (whose frame turns over with this view)
  // would lean the normals to −x, away from the light.
  fieldtest::WriteProgramFile("mesh/map/bump.x", fieldtest::QuadMeshText({{"floor", "floor.png", 0, 0, 0, 60}}));
  fieldtest::WriteProgramFile("mesh/map/bump.txt", "@material floor\n@normalmap floor_n.png\n");
  testkit::WritePicture(testkit::ProgramFolder() / "mesh/map/floor.png", *device_, 4, 4,
                        [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  testkit::WritePicture(testkit::ProgramFolder() / "mesh/map/floor_n.png", *device_, 4, 4,
                        [](uint32_t, uint32_t) { return 0xFFFF8080u; });
  ASSERT_TRUE(env_.Load(GetFilePath(file_kind::kMapMesh, "field_sample_env.txt"))) << testkit::LogText();
  env_.light.Direction = D3DVECTOR{-1, 0, 0};
  GetFieldRenderSettings().shadowEnable = 0;
  GetFieldRenderSettings().glareEnable = 0;
  map_ = std::make_unique<CFieldMap>();
  const std::string mesh = GetFilePath(file_kind::kMapMesh, "bump");
  auto text = LoadXFileExtend(mesh.c_str());
  ASSERT_TRUE(text);
  ASSERT_NE(map_->Load(mesh.c_str(), text.get(), &env_, 0, 0), nullptr) << testkit::LogText();
  ASSERT_TRUE(map_->model->object->RootFrame->MeshContainer->Mesh->hasTangents);
  const auto lit = Frame();
  ASSERT_TRUE(GetFieldRenderState().normalMap.effect) << testkit::LogText();
  const uint32_t centre = At(lit, kWidth / 2, kHeight / 2);
  EXPECT_GT(Luma(centre), 600) << std::hex << centre;

  // With the light the other way round the floor shows only the ambient part.
  env_.light.Direction = D3DVECTOR{1, 0, 0};
  const auto unlit = Frame();
  EXPECT_LT(Luma(At(unlit, kWidth / 2, kHeight / 2)), Luma(centre) - 150);
}

}  // namespace
