// The field scene on the sample map with the real map subsystem behind the
// seam: the renderer's passes reach the scene's draw list in their order, the
// map is drawn, and the renderer's settings come from the main settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "app/MainSettings.h"
#include "app/Process.h"
#include "field/FieldMap.h"
#include "field/FieldMapLink.h"
#include "field/EffectGallery.h"
#include "field/EffectTestViewer.h"
#include "field/FieldScene.h"
#include "field/SceneObject.h"
#include "foundation/Random.h"
#include "foundation/RegistrySettings.h"
#include "tests/field/FieldMapFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

using namespace kestrin::field;

constexpr uint32_t kWidth = 320, kHeight = 180;

class RecordingDrawList : public draw_list_seam_t {
 public:
  bool draw_pass(int pass) override {
    passes.push_back(pass);
    return true;
  }
  std::vector<int> passes;
};

// A flat grid in place of the sample map's walk mesh, so the frame's pictures do not depend on it.
class GridCollision : public collision_t {
 protected:
  HRESULT load_mesh(Collision** out, const char* fileName) override {
    const std::string text = testkit::WalkMeshText(testkit::WalkMeshShape::Grid(2, 2, 5, 0, 0, 2));
    return Collision_LoadFromMemory(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), fileName);
  }
};

class FieldMapLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    fieldtest::CopySampleFolders({"mesh/map", "shader", "sprite"});
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
    device_ = D3dapp->Device.get();
    GetFieldRenderSettings() = FieldRenderSettings{};
    SetFieldMapSeam(std::make_shared<FieldMapLink>());
    scene_ = CreateProcess<system_t>(nullptr, std::make_unique<GridCollision>());
    list_ = std::make_shared<RecordingDrawList>();
    scene_->draw_list = list_;
    testkit::ResetLog();
  }
  void TearDown() override {
    if (scene_) DeleteProcess(scene_);
    SetFieldMapSeam(nullptr);
    halvik::ClearSceneObjects();
    DestroyD3DApplication();
  }
  bool Load(const char* name) {
    collision_t::initialize_t walk;
    walk.map_name = name;
    field_load_args_t args;
    args.name = name;
    return scene_->load(args, walk);
  }
  std::vector<uint32_t> Frame() {
    device_->BeginScene();
    scene_->update(1.0 / 60);
    scene_->draw_scene();
    device_->EndScene();
    std::vector<uint32_t> pixels;
    device_->ReadBackBuffer(&pixels);
    return pixels;
  }

  testkit::ScreenWindow screen_;
  IDirect3DDevice9* device_ = nullptr;
  system_t* scene_ = nullptr;
  std::shared_ptr<RecordingDrawList> list_;
};

TEST_F(FieldMapLinkTest, SampleMapFrameRunsThePassesAndDrawsTheMap) {
  ASSERT_TRUE(Load("field_sample")) << testkit::LogText();
  ASSERT_EQ(FieldMapList().size(), 1u);
  // The environment text was read into the field's record (the sample's camera is not the default one).
  EXPECT_NE(scene_->field().loaded.cameraZoom, SFieldEnvironment().cameraZoom);
  EXPECT_EQ(draw_callback_target(), &scene_->field());

  // The scene's camera where the map's environment text puts it.
  const SFieldEnvironment& env = scene_->field().loaded;
  for (kestrin::graphic::raw_camera_t* cam : {&scene_->camera().current_for_write(), &scene_->camera().target_for_write()}) {
    cam->target = D3DXVECTOR3(env.cameraTarget[0], env.cameraTarget[1], env.cameraTarget[2]);
    cam->orbit = D3DXVECTOR3(env.cameraAxis, env.cameraAngle, env.cameraZoom);
  }
  const auto pixels = Frame();
  // Only the main view reaches the draw list; the shadow and reflection views are answered by the scene.
  EXPECT_EQ(list_->passes, (std::vector<int>{32, 0, 10, 4, 1, 6, 3, 13, 5})) << testkit::LogText();
  // Something of the map is on the screen, not one cleared colour.
  std::set<uint32_t> colours;
  for (uint32_t p : pixels) colours.insert(p & 0xFFFFFF);
  EXPECT_GT(colours.size(), 16u);
  EXPECT_TRUE(testkit::MatchesReference(*device_, pixels, kWidth, kHeight, "field_link_sample", 12,
                                        kWidth * kHeight / 200));
}

TEST_F(FieldMapLinkTest, SampleMapBringsItsOwnWalkMeshAroundTheBoxesAndTheWater) {
  // The scene's own walk-mesh loader this time, not the stand-in grid.
  DeleteProcess(scene_);
  scene_ = CreateProcess<system_t>(nullptr, nullptr);
  scene_->draw_list = list_;
  ASSERT_TRUE(Load("field_sample")) << testkit::LogText();
  EXPECT_EQ(testkit::LogText().find("way loading failure"), std::string::npos) << testkit::LogText();
  Collision* way = scene_->collision().mesh();
  ASSERT_NE(way, nullptr);
  // The pool by the party's start goes half a unit down, the step beside it half a unit up.
  EXPECT_EQ(scene_->collision().box_min(), D3DXVECTOR3(-40, -0.5f, -40));
  EXPECT_EQ(scene_->collision().box_max(), D3DXVECTOR3(40, 0.5f, 40));
  struct Case {
    float x, z;
    bool walkable;
    float ground;
  } cases[] = {{-30, -30, true, 0},  {-10, 5, false, 0} /* under a box */, {20, 16, false, 0} /* the other box */,
               {20, -10, false, 0} /* the water */, {-20, 30, true, 0}, {38, 38, true, 0},
               {-27.5f, -22.5f, true, -0.5f} /* the pool */, {-22.5f, -22.5f, true, 0.5f} /* the step */};
  for (const Case& c : cases) {
    D3DXVECTOR3 hit;
    const int face = way->Pick(&hit, D3DXVECTOR3(c.x, 50, c.z), D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(face >= 0, c.walkable) << c.x << ", " << c.z;
    if (face >= 0) {
      EXPECT_FLOAT_EQ(hit.y, c.ground) << c.x << ", " << c.z;
    }
  }
}

TEST_F(FieldMapLinkTest, RenderSwitchesFollowTheSettingsFromTheNextFrame) {
  ASSERT_TRUE(Load("field_sample")) << testkit::LogText();
  const MainSettings saved = Settings();
  Frame();
  FieldRenderState& state = GetFieldRenderState();
  EXPECT_TRUE(state.shadow);
  EXPECT_TRUE(state.scene);
  EXPECT_TRUE(state.reflect);
  Settings().ShadowEnable = 0;
  Settings().GlareEnable = 0;
  Settings().ReflectLevel = 0;
  Frame();
  EXPECT_FALSE(state.shadow);
  EXPECT_FALSE(state.scene);
  EXPECT_FALSE(state.reflect);
  // Switched on again: shadows and reflection are made again at once; glare, whose feature bit the
  // switch cleared, waits for the next map.
  Settings() = saved;
  Frame();
  EXPECT_TRUE(state.shadow);
  EXPECT_FALSE(state.scene);
  EXPECT_TRUE(state.reflect);
  ASSERT_TRUE(Load("field_sample")) << testkit::LogText();
  Frame();
  EXPECT_TRUE(state.scene);
}

TEST_F(FieldMapLinkTest, MissingMapFailsAndLeavesNoMapListed) {
  EXPECT_FALSE(Load("no_such_map"));
  EXPECT_TRUE(FieldMapList().empty());
  EXPECT_FALSE(GetFieldMapSeam().HasMaps());
  EXPECT_NE(testkit::LogText().find("error: field loading failure \"map\\no_such_map\""), std::string::npos)
      << testkit::LogText();
}

TEST_F(FieldMapLinkTest, ClampAndFollowWorkOnTheOneSharedRecord) {
  SFieldEnvironment& shared = SharedFieldEnvironment();
  EXPECT_EQ(&shared, &GetFieldMapSeam().SharedEnvironment());
  shared.cameraZoomMin = 10;
  shared.cameraZoomMax = 50;
  shared.cameraZoom = 500;
  GetFieldMapSeam().ClampFieldCamera();
  EXPECT_EQ(shared.cameraZoom, 50);
  field_camera_goal_t goal;
  goal.zoom = 20;
  goal.target[0] = 3;
  for (float& s : shared.cameraSpeed) s = 1;  // full speed: the goal at once
  GetFieldMapSeam().FollowFieldCamera(1.0 / 60, 1.0 / 60, goal);
  EXPECT_EQ(shared.cameraZoom, 20);
  EXPECT_EQ(shared.cameraTarget[0], 3);
}

TEST_F(FieldMapLinkTest, SampleStoryViewerStagesTheMapWithTheWalker) {
  // What the sample story asks for: the viewer on the sample map with the sample walker.
  ASSERT_TRUE(halvik::CreateEffTest("map\\field_sample", "walker")) << testkit::LogText();
  EXPECT_TRUE(halvik::BeginEffTest());
  EXPECT_EQ(testkit::LogText().find("is not 3d-data"), std::string::npos) << testkit::LogText();
  EXPECT_TRUE(GetFieldMapSeam().HasMaps());
  // A frame of the viewer: the map through the scene objects' layer hook, the walker drawn into it.
  auto frame = [&](double dt) {
    device_->BeginScene();
    RunProcessUpdate(halvik::CurrentEffTest(), dt);
    halvik::CurrentEffTest()->Draw();
    device_->EndScene();
    std::vector<uint32_t> pixels;
    device_->ReadBackBuffer(&pixels);
    return pixels;
  };
  const std::vector<uint32_t> pixels = frame(1.0 / 60);
  EXPECT_TRUE(testkit::MatchesReference(*device_, pixels, kWidth, kHeight, "field_link_viewer", 12,
                                        kWidth * kHeight / 200));
  // The walker changes the picture only in its own column (its figure, its shadow at its feet and what the
  // pool mirrors of it below them): its reflection is its figure, not its whole picture spread over the pool.
  auto walker = halvik::LookupObject(halvik::TAG_Player);
  ASSERT_NE(walker, nullptr);
  walker->SetFlag(halvik::kObjVisible, false);
  const std::vector<uint32_t> without = frame(0);
  int left = int(kWidth), right = -1, changed = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (((pixels[i] ^ without[i]) & 0xFFFFFF) == 0) continue;
    ++changed;
    left = std::min(left, int(i % kWidth));
    right = std::max(right, int(i % kWidth));
  }
  EXPECT_GT(changed, 50);  // the walker is in the frame
  EXPECT_LE(right - left, 16) << "the walker changed the columns " << left << " to " << right;
  halvik::ReleaseEffTest();
}

TEST_F(FieldMapLinkTest, SampleGalleryShowsABattleEffectOnTheWalker) {
  // The sample's gallery as the sample field opens it: the walker's gallery slot holds the number to
  // show next; here the ice of 133 with the sample's effect textures.
  fieldtest::CopySampleFolders({"bmp/effect"});
  ASSERT_TRUE(halvik::CreateEffTest("map\\field_sample", "walker")) << testkit::LogText();
  auto walker = halvik::LookupObject(halvik::TAG_Player);
  ASSERT_NE(walker, nullptr);
  walker->SetParam(halvik::kGallerySlot, 133);
  EXPECT_TRUE(halvik::BeginEffTest());
  GlobalRandom() = Random{1, 2, 3, 4};
  std::vector<uint32_t> pixels;
  for (int f = 0; f < 20; ++f) {
    device_->BeginScene();
    RunProcessUpdate(halvik::CurrentEffTest(), 1.0 / 60);
    halvik::CurrentEffTest()->Draw();
    device_->EndScene();
  }
  device_->ReadBackBuffer(&pixels);
  EXPECT_EQ(walker->GetParam(halvik::kGallerySlot), 134);
  EXPECT_EQ(testkit::LogText().find("effect texture not found"), std::string::npos) << testkit::LogText();
  EXPECT_TRUE(testkit::MatchesReference(*device_, pixels, kWidth, kHeight, "field_link_gallery", 12,
                                        kWidth * kHeight / 200));
  halvik::ReleaseEffTest();
}

TEST(FieldRenderSettingsFill, ComeFromTheMainSettings) {
  MainSettings saved = Settings();
  Settings().ReflectLevel = 0;
  Settings().BumpEnable = 0;
  Settings().GlareEnable = 0;
  Settings().ShadowEnable = 0;
  GetFieldRenderSettings() = FieldRenderSettings{};
  FillFieldRenderSettings();
  const FieldRenderSettings& s = GetFieldRenderSettings();
  EXPECT_EQ(s.reflectLevel, 0);
  EXPECT_EQ(s.bumpEnable, 0);
  EXPECT_EQ(s.glareEnable, 0);
  EXPECT_EQ(s.shadowEnable, 0);
  EXPECT_EQ(s.fieldReduce, int32_t(RegReadMainDword("FieldReduce", 0)));
  Settings() = saved;
  GetFieldRenderSettings() = FieldRenderSettings{};
}

}  // namespace

namespace {

// The renderer has one hook: the scene objects' layer hook goes first while set (shadow-map passes marked),
// and the field's pass callback comes back when it is cleared.
TEST(FieldMapLinkHooks, LayerHookGoesBeforeThePassCallbackWhileSet) {
  FieldMapLink link;
  std::vector<std::pair<int, unsigned long>> passes;
  std::vector<bool> shadowMarks;
  link.SetPassCallback([&](int pass, unsigned long flags) {
    passes.emplace_back(pass, flags);
    return true;
  });
  FieldRenderState& state = GetFieldRenderState();
  ASSERT_TRUE(state.layerHook);
  EXPECT_EQ(state.layerHook(32, 0, nullptr), 1);
  link.SetLayerHook([&](int, uint32_t, bool shadowPass) {
    shadowMarks.push_back(shadowPass);
    return 1;
  });
  state.layerHook(0, field_pass::kCaster, nullptr);
  state.layerHook(0, field_pass::kReflect, nullptr);
  EXPECT_EQ(shadowMarks, (std::vector<bool>{true, false}));
  link.SetLayerHook(nullptr);
  state.layerHook(10, 0, nullptr);
  EXPECT_EQ(passes, (std::vector<std::pair<int, unsigned long>>{{32, 0}, {10, 0}}));
  link.SetPassCallback(nullptr);
  EXPECT_FALSE(state.layerHook);
}

TEST_F(FieldMapLinkTest, SampleShadowPictureLiesUnderTheWalker) {
  auto frame = [&] {
    EXPECT_TRUE(halvik::CreateEffTest("map\\field_sample", "walker")) << testkit::LogText();
    device_->BeginScene();
    RunProcessUpdate(halvik::CurrentEffTest(), 1.0 / 60);
    halvik::CurrentEffTest()->Draw();
    device_->EndScene();
    std::vector<uint32_t> pixels;
    device_->ReadBackBuffer(&pixels);
    halvik::ReleaseEffTest();
    return pixels;
  };
  const auto bare = frame();
  std::filesystem::create_directories(testkit::ProgramFolder() / "bmp");
  std::filesystem::copy_file(testkit::SourceDir() / "sample" / "bmp" / "shadow.png",
                             testkit::ProgramFolder() / "bmp" / "shadow.png");
  testkit::ResetLog();
  const auto shaded = frame();
  EXPECT_EQ(testkit::LogText().find("shadow"), std::string::npos) << testkit::LogText();
  // A soft dark patch at the walker's feet: some pixels darker, none lighter, most untouched.
  size_t darker = 0, lighter = 0;
  for (size_t i = 0; i < bare.size(); ++i) {
    const uint32_t a = bare[i] & 0xFF00, b = shaded[i] & 0xFF00;
    darker += b < a;
    lighter += b > a;
  }
  EXPECT_GT(darker, 20u);
  EXPECT_EQ(lighter, 0u);
  EXPECT_LT(darker, bare.size() / 20);
}

}  // namespace
