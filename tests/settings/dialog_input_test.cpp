// The dialog host takes quick input frame by frame: taps made faster than the
// frames come are each seen, as a player on a slow machine makes them.

#include "tests/settings/SettingsFixture.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/dx/D3DApplication.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/Message.h"
#include "platform/win32/WindowEvents.h"
#include "settings/ConfigDialogView.h"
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

// The settings dialog as the game shows it; once its tab bar has stood for a frame, one click on a tab is queued
// as a player makes it faster than a frame: the pointer jumps onto the tab, then a press and a release.
class TabClick : public win32::ImGuiDialogContent {
 public:
  TabClick(config_dialog_t& dialog, win32::HWND window, int tab) : dialog_(dialog), view_(dialog), window_(window), tab_(tab) {}
  std::vector<std::string> Texts() const override { return view_.Texts(); }
  bool Frame() override {
    const bool more = view_.Frame();
    ++frames;
    if (clickedAt == 0 && frames == 4) {
      // The tab's middle, from the bar just laid out (the window's pixels, as the dialog's input gives them).
      ImGuiContext& g = *ImGui::GetCurrentContext();
      if (g.TabBars.GetAliveCount() == 1) {
        ImGuiTabBar* bar = g.TabBars.GetByIndex(0);
        for (const ImGuiTabItem& item : bar->Tabs)
          if (item.BeginOrder == tab_) {
            const int x = int(bar->BarRect.Min.x + item.Offset + item.Width / 2);
            const int y = int((bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
            testkit::PushPointerMove(window_, x, y);
            testkit::PushMouseButtonAt(window_, SDL_BUTTON_LEFT, true, x, y);
            testkit::PushMouseButtonAt(window_, SDL_BUTTON_LEFT, false, x, y);
            clickedAt = frames;
          }
      }
    }
    if (clickedAt != 0 && switchedAt == 0 && dialog_.tab() == tab_) switchedAt = frames;
    return more && switchedAt == 0 && frames < 60;
  }
  int frames = 0;
  int clickedAt = 0;
  int switchedAt = 0;

 private:
  config_dialog_t& dialog_;
  config_dialog_view_t view_;
  win32::HWND window_;
  int tab_;
};

// The settings dialog as the game shows it; once it has stood a few frames, a click is queued beside it, on
// the game's picture. Each later frame notes whether the dialog still had the focus as it began (its title bar
// is drawn lit only then).
class ClickBeside : public win32::ImGuiDialogContent {
 public:
  ClickBeside(config_dialog_t& dialog, win32::HWND window) : view_(dialog), window_(window) {}
  std::vector<std::string> Texts() const override { return view_.Texts(); }
  bool Frame() override {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* focused = g.NavWindow ? g.NavWindow->RootWindow : nullptr;
    if (clicked && focused != dialogWindow) ++framesUnfocused;
    const bool more = view_.Frame();
    ++frames;
    if (frames == 4) {
      dialogWindow = g.NavWindow ? g.NavWindow->RootWindow : nullptr;
      testkit::PushPointerMove(window_, 40, 40);
      testkit::PushMouseButtonAt(window_, SDL_BUTTON_LEFT, true, 40, 40);
      testkit::PushMouseButtonAt(window_, SDL_BUTTON_LEFT, false, 40, 40);
      clicked = true;
    }
    stillOpen = more;
    return more && frames < 16;
  }
  int frames = 0;
  bool clicked = false;
  bool stillOpen = false;
  int framesUnfocused = 0;
  ImGuiWindow* dialogWindow = nullptr;

 private:
  config_dialog_view_t view_;
  win32::HWND window_;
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

// The click reaches the dialog only through the queue, with the pointer's place in the events themselves: no
// video driver moved a pointer for it, so the place the dialog uses is the one its input gave.
TEST_F(DialogInputTest, OneQuickClickOnATabRightAfterThePointerMovedSwitchesIt) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, 1024, 576));
  InstallTranslator();
  for (int tab : {1, kConfigTabCount - 1}) {
    config_dialog_t dialog(config_command::kSound);
    ASSERT_NE(dialog.tab(), tab);
    TabClick click(dialog, screen_.window, tab);
    ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, "settings", click, [] { D3dapp->Present(); }));
    ASSERT_NE(click.clickedAt, 0) << "no tab bar with tab " << tab;
    EXPECT_NE(click.switchedAt, 0) << "the click on tab " << tab << " did not switch to it";
    EXPECT_LE(click.switchedAt - click.clickedAt, 3) << tab;
  }
}

// A modal dialog keeps the focus while it runs: a click on the game's picture beside it neither dims its title
// bar nor leaves its keys to nothing, and does not close it.
TEST_F(DialogInputTest, AClickBesideTheSettingsDialogLeavesItTheFocus) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, 1024, 576));
  InstallTranslator();
  config_dialog_t dialog(config_command::kSound);
  ClickBeside click(dialog, screen_.window);
  ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, "settings", click, [] { D3dapp->Present(); }));
  ASSERT_NE(click.dialogWindow, nullptr) << "the dialog never had the focus";
  ASSERT_TRUE(click.clicked);
  EXPECT_EQ(click.framesUnfocused, 0);
  EXPECT_TRUE(click.stillOpen);
  EXPECT_EQ(click.frames, 16);
}

}  // namespace
