// The dialog host takes quick input frame by frame: taps made faster than the
// frames come are each seen, as a player on a slow machine makes them.

#include "tests/settings/SettingsFixture.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include "app/dx/D3DApplication.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/Message.h"
#include "platform/win32/WindowEvents.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/InputFeed.h"

using namespace settings_test;

namespace {

// Counts the frames in which Right went down, for a fixed number of frames.
class TapCounter : public win32::ImGuiDialogContent {
 public:
  std::vector<std::string> Texts() const override { return {"taps"}; }
  bool Frame() override {
    ImGui::Begin("taps");
    ImGui::Text("taps");
    ImGui::End();
    if (ImGui::IsKeyPressed(SDL_SCANCODE_RIGHT, false)) ++presses;
    return ++frames < 8;
  }
  int frames = 0;
  int presses = 0;
};

class DialogInputTest : public SettingsTest {
 protected:
  void TearDown() override {
    win32::SetEventTranslator(nullptr);
    if (D3dapp) DestroyD3DApplication();
    SettingsTest::TearDown();
  }
  // The game window's own translation of the queue, which hands a dialog over it its input.
  void InstallTranslator() {
    ASSERT_TRUE(win32::InitMessageQueue());
    win32::HWND window = screen_.window;
    win32::SetEventTranslator(
        [window](const SDL_Event& event, win32::MSG& msg) { return win32::TranslateWindowEvent(event, msg, window); });
  }
  testkit::ScreenWindow screen_;
};

TEST_F(DialogInputTest, TwoTapsWithinOneFrameAreTwoPresses) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, 320, 240));
  InstallTranslator();
  // Both taps are queued before the dialog's first frame, as a busy machine delivers them.
  for (bool down : {true, false, true, false}) testkit::PushKey(SDL_SCANCODE_RIGHT, down);
  TapCounter counter;
  ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, "taps", counter, [] { D3dapp->Present(); }));
  EXPECT_EQ(counter.presses, 2);
}

}  // namespace
