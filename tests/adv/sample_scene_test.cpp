// The sample game's start script, run by the "Script" process frame by frame
// on the sample data: the title, the crossing bird and the gull sprite, the room wiped in through
// the rule image, and the bird fading away and removing itself; its count of New Games, which outlives them.

#include <filesystem>

#include "adv/AdventureProcess.h"
#include "app/Process.h"
#include "effect/AmbientScene.h"
#include "script/LuaScript.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "tests/adv/AdvFixture.h"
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
      top->Update(1.0 / 60);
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

}  // namespace
