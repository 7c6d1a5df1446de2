// The sample game's start script, run by the "Script" process frame by frame
// on the sample data: the title, the crossing bird and the gull sprite, the room wiped in through
// the rule image, and the bird fading away and removing itself; its count of New Games, which outlives them.

#include <filesystem>

#include "adv/AdventureProcess.h"
#include "adv/Layer.h"
#include "app/Process.h"
#include "effect/AmbientScene.h"
#include "script/LuaScript.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "tests/adv/AdvFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/effect/SceneParticles.h"

namespace {

namespace fs = std::filesystem;

class SampleSceneTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    ResetScriptInitDone();
    for (const char* folder : {"bmp", "data", "script", "sprite"})
      fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- nothing shared yet\n");
    InstallScriptApi();
    SetScriptApi(nullptr);
    InstallAdventureProcess();
  }
  void TearDown() override {
    CEffect::DeleteAll();  // the fireflies hold a texture of the device about to go
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    SetScriptApiRegistrar(nullptr);
    SetScriptProcessBehaviour(nullptr);
    AdvTest::TearDown();
  }
  static void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      CProcess* top = FindProcess(nullptr);
      ASSERT_NE(top, nullptr);
      RunProcessUpdate(top, 1.0 / 60);
    }
  }
};

TEST_F(SampleSceneTest, TheStartScriptPlaysItsScene) {
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  ASSERT_TRUE(IsTopProcess("Script"));
  Frames(1);
  ASSERT_NE(FindPlaneLayer("BG"), nullptr) << testkit::LogText();
  CLayer* bird = FindPlaneLayer("bird");
  ASSERT_NE(bird, nullptr);
  const float startX = bird->X;
  Frames(60);
  EXPECT_GT(bird->X, startX);  // crossing the sky
  Frames(61);
  CSprite* gull = FindSpriteLayer("gull");
  ASSERT_NE(gull, nullptr) << testkit::LogText();
  EXPECT_EQ(gull->AnimationName, "FLY");
  const float gullX = gull->Position.x;
  Frames(60);
  EXPECT_GT(gull->Position.x, gullX);  // the gull flies across and leaves when it is over
  Frames(419);
  EXPECT_EQ(FindSpriteLayer("gull"), nullptr);
  LayerEntry* room = FindLayer("room");
  ASSERT_NE(room, nullptr);
  EXPECT_TRUE(room->rule);
  Frames(60);
  EXPECT_GT(room->plane->Color >> 24, 0u);
  EXPECT_LT(room->plane->Color >> 24, 255u);
  Frames(120);
  EXPECT_EQ(room->plane->Color >> 24, 255u);
  ASSERT_NE(FindLayer("bird"), nullptr);
  Frames(100);
  EXPECT_EQ(FindLayer("bird"), nullptr);
  EXPECT_EQ(testkit::LogText().find("error"), std::string::npos) << testkit::LogText();
}

// New Game resets the adventure and the story's variables; the sample's count of New Games is a global
// variable and goes on counting.
TEST_F(SampleSceneTest, AGlobalVariableOutlivesNewGame) {
  GlobalScriptVars().clear();  // as the program starts; other tests of this run played the opening too
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  Frames(1);
  SetScriptVar("story_flag", 1);
  EXPECT_EQ(GetGlobalScriptVar("sample_new_games"), 1);
  ResetAdventureState();
  EXPECT_FALSE(HasScriptVar("story_flag"));
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  Frames(1);
  EXPECT_EQ(GetGlobalScriptVar("sample_new_games"), 2);
  EXPECT_NE(testkit::LogText().find("sample: new game 2"), std::string::npos) << testkit::LogText();
  GlobalScriptVars().clear();
}

TEST_F(SampleSceneTest, TheStoryOpensTheFireflies) {
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  Frames(1);
  CSceneMgr* scene = CSceneMgr::Current();
  ASSERT_NE(scene, nullptr) << testkit::LogText();
  EXPECT_EQ(SceneInfo().kind, kSceneFireflies);
  EXPECT_EQ(SceneInfo().texture, "firefly");
  EXPECT_TRUE(scene->texture_);
  EXPECT_GT(LiveParticles(*scene), 0u);  // filled at once by the prewarm
  EXPECT_EQ(testkit::LogText().find("error"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleSceneTest, OnAFourByThreeScreenTheFirefliesStayInsideThePicture) {
  // The back buffer of a 4:3 screen: the 16:9 picture stands between black bands of 96 rows.
  CEffect::DeleteAll();
  DestroyD3DApplication();
  static testkit::ScreenWindow window;  // outlives the device, which the fixture ends
  ASSERT_TRUE(testkit::StartDrawingApplication(window, 1024, 768));
  TextureReduction = 1;
  TextureMipLevels = 1;
  TextureFileCacheEnabled = false;
  AdventureScreen& screen = AdvScreen();
  const AdventureScreen saved = screen;
  screen.width = 1024;
  screen.height = 768;
  screen.visual = win32::RECT{0, 96, 1024, 672};
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  IDirect3DDevice9& device = *D3dapp->Device;
  int inMargins = 0, inPicture = 0;
  // The particles drift: a second of frames, each read whole.
  for (int frame = 0; frame < 60; ++frame) {
    Frames(1);
    device.BeginScene();
    DrawLayers(1.0f);
    const std::vector<uint32_t> pixels = testkit::ReadFrame(device);
    device.EndScene();
    ASSERT_EQ(pixels.size(), size_t(1024) * 768);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const size_t y = i / 1024;
      const bool lit = (pixels[i] & 0xFFFFFF) != 0;
      if (y < 96 || y >= 672)
        inMargins += lit;
      else
        inPicture += lit;
    }
  }
  screen = saved;
  EXPECT_EQ(inMargins, 0) << "pixels lit in the black bands";
  EXPECT_GT(inPicture, 0);
}

}  // namespace
