// The sample's title through the real objects: its start script shows the
// title from the sample's data, a synthetic Down and Return press
// "はじめから", the title calls its script's label, goes, and the start
// script is entered again for the opening. Only the window's queue and the
// pointer are the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "app/Process.h"
#include "foundation/FileKind.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "frontend/title/TitleProcess.h"
#include "platform/win32/WindowEvents.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace fs = std::filesystem;

// The program's own services but for the window's queue and the pointer.
class QueueTitleServices : public TitleServices {
 public:
  struct Posted {
    win32::UINT message;
    win32::WPARAM wParam;
    win32::LPARAM lParam;
  };
  std::vector<Posted> posted;
  win32::POINT pointer{900, 60};
  std::vector<std::string> captures;

  void Post(win32::UINT m, win32::WPARAM w, win32::LPARAM l) override { posted.push_back({m, w, l}); }
  bool PointerClient(win32::POINT& p) override {
    p = pointer;
    return true;
  }
  void MovePointerClient(win32::POINT p) override { pointer = p; }
  void NotePointer(win32::POINT p) override { pointer = p; }
  void ForgetPointer() override {}
  void PlaySound(const char*) override {}
  void SetCursorLook(int) override {}
  bool SpeedUpHeld() override { return false; }
  bool TypedWord(const char*) override { return false; }
  TitlePadInput ReadPadInput() override { return {}; }
  void CaptureToLayer(const char* name) override { captures.push_back(name); }
  void Key(int key) {
    posted.push_back({win32::WM_KEYDOWN, win32::WPARAM(key), 0});
    while (!posted.empty()) {
      std::vector<Posted> now;
      now.swap(posted);
      for (const Posted& m : now)
        if (CTitleProcess* p = TitleProcess()) RunProcessMessage(p, nullptr, m.message, m.wParam, m.lParam);
    }
  }
};

class SampleTitleScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    ResetTitleRunState();
    ResetTitleData();
    testkit::ClearProgramFolder();
    fs::remove_all(testkit::WriteFolder() / "save");
    for (const char* folder : {"script", "data", "bmp/title", "bmp/visual", "sound"}) {
      fs::create_directories(testkit::ProgramFolder() / folder);
      fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    services_ = std::make_shared<QueueTitleServices>();
    SetTitleServices(services_);
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    testkit::ResetLog();
  }
  void TearDown() override {
    ResetTitleRunState();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
    SetTitleServices(nullptr);
    ReleaseTitleScreen();
    ResetTitleData();
    // The opening's layers hold textures of this test's device.
    RemoveLayers(nullptr);
    DestroyD3DApplication();
  }
  static bool Logged(const char* text) { return testkit::LogText().find(text) != std::string::npos; }
  std::shared_ptr<QueueTitleServices> services_;
};

TEST_F(SampleTitleScriptTest, ReturnOnTheFirstButtonStartsTheOpening) {
  ASSERT_TRUE(CallScriptFrame(GetFilePath(file_kind::kScript, "start"), "top"));
  RunScript();
  ASSERT_TRUE(Logged("sample: title shown")) << testkit::LogText();
  ASSERT_NE(TitleProcess(), nullptr);
  ASSERT_EQ(TitleScreen()->items.size(), 5u) << "the background and the four buttons";
  // From above the buttons Down reaches "はじめから"; Return clicks it.
  services_->Key(win32::VK_DOWN);
  EXPECT_EQ(TitleScreen()->hovered, 1);
  services_->Key(win32::VK_RETURN);
  EXPECT_EQ(GetScriptVar("Result"), 1);
  // The next update calls "title" at "menu" and keeps the title as "BG" behind it.
  RunProcessUpdate(TitleProcess(), 0.016);
  ASSERT_STREQ(GetCurrentScriptName(), "title");
  EXPECT_STREQ(GetCurrentScriptLabel(), "menu");
  RunScript();
  EXPECT_TRUE(Logged("sample: title start"));
  // The title goes at its next update, captured into "BG"; then the start script plays the opening.
  RunProcessUpdate(TitleProcess(), 0.016);
  EXPECT_EQ(TitleProcess(), nullptr);
  EXPECT_EQ(services_->captures, (std::vector<std::string>{"BG", "BG"}));
  RunScript();
  EXPECT_TRUE(Logged("sample: opening")) << testkit::LogText();
  EXPECT_STREQ(GetCurrentScriptName(), "start");
  EXPECT_EQ(GetScriptRunner()->frames.size(), 1u) << "the story is the only script: save points may save";
}

}  // namespace
