// A box's window takes the keyboard while it is up; once it is answered, the keyboard and any key typed on at
// once belong to the window it was shown over, as on a desktop. The keyboard's way back needs a video driver
// that keeps one: these cases run on a real X server with no window manager (the test win32_dialog_focus,
// where every new window is given the keyboard and a closed one leaves it with nobody) and are skipped on the
// offscreen driver; what is typed after the answer is checked on either.

#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <imgui.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "platform/win32/DialogWindow.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/Message.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowEvents.h"

using namespace win32;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFocusDeadline = std::chrono::seconds(20);

// A key as the video driver queues it (its key code and its scan code).
void PushKeyCode(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
}

bool KeyboardKept() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

class DialogFocus : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitVideo()) << LastVideoError();
    ASSERT_TRUE(InitMessageQueue());
    ResetMessageQueue();
  }
  void TearDown() override {
    SetEventTranslator(nullptr);
    if (window_) DestroyWindow(window_);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ResetMessageQueue();
  }
  // A shown window whose SDL events become its messages, as the game's main window.
  void MakeOwner() {
    window_ = CreateGameWindow("owner", 320, 200);
    ASSERT_NE(window_, nullptr) << LastVideoError();
    SetEventTranslator([this](const SDL_Event& event, MSG& msg) { return TranslateWindowEvent(event, msg, window_); });
  }
  // Takes the owner's messages until `done` holds for one of them or the deadline passes.
  bool TakeMessagesUntil(const std::function<bool(const MSG&)>& done) {
    const auto until = Clock::now() + kFocusDeadline;
    while (Clock::now() < until) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (done(msg)) return true;
      SDL_WaitEventTimeout(nullptr, 20);
    }
    return false;
  }
  bool OwnerActivated() {
    return TakeMessagesUntil([this](const MSG& msg) {
      return msg.hwnd == window_ && msg.message == WM_ACTIVATE && msg.wParam != WA_INACTIVE &&
             GetActiveWindow() == window_;
    });
  }
  HWND window_ = nullptr;
};

TEST_F(DialogFocus, TheOwnerHasTheKeyboardBackWhenItsBoxIsAnswered) {
  if (!KeyboardKept()) GTEST_SKIP() << "the video driver keeps no keyboard focus";
  MakeOwner();
  ASSERT_TRUE(OwnerActivated()) << "the owner never had the keyboard";
  PushKeyCode(SDLK_RETURN, true);
  EXPECT_EQ(MessageBox(window_, "text", "caption", MB_OK), IDOK);
  EXPECT_TRUE(OwnerActivated()) << "the keyboard did not come back to the owner after its box";
  EXPECT_EQ(SDL_GetKeyboardFocus(), GetSdlWindow(window_));
}

// A dialog in a window of its own (as the launcher) opens a box with no owner from one of its frames: the
// keyboard comes back to the dialog's window, the one that had it as the box opened.
class BoxFromAFrame : public ImGuiDialogContent {
 public:
  std::vector<std::string> Texts() const override { return {"frame"}; }
  bool Frame() override {
    ImGui::Begin("frame");
    ImGui::TextUnformatted("frame");
    ImGui::End();
    SDL_Window* own = SDL_GL_GetCurrentWindow();
    const bool focused = own && SDL_GetKeyboardFocus() == own;
    if (!answered && focused) {
      PushKeyCode(SDLK_RETURN, true);
      answer = MessageBox(nullptr, "text", "caption", MB_OK);
      answered = true;
      since = Clock::now();
      return true;
    }
    if (answered && focused) backAgain = true;
    return !backAgain && Clock::now() < (answered ? since : opened) + kFocusDeadline;
  }
  Clock::time_point opened = Clock::now();
  Clock::time_point since;
  bool answered = false;
  int answer = 0;
  bool backAgain = false;
};

TEST_F(DialogFocus, ADialogInItsOwnWindowHasTheKeyboardBackAfterItsBox) {
  if (!KeyboardKept()) GTEST_SKIP() << "the video driver keeps no keyboard focus";
  BoxFromAFrame content;
  ASSERT_TRUE(RunImGuiDialog(nullptr, "launcher", content, {}, 320, 200));
  ASSERT_TRUE(content.answered) << "the dialog's window never had the keyboard";
  EXPECT_EQ(content.answer, IDOK);
  EXPECT_TRUE(content.backAgain) << "the keyboard did not come back to the dialog's window after the box";
}

TEST_F(DialogFocus, AKeyTypedRightAfterTheAnswerIsTheOwners) {
  MakeOwner();
  // Return answers the box; the A typed on at once is queued behind it, before the box has gone.
  PushKeyCode(SDLK_RETURN, true);
  PushKeyCode(SDLK_RETURN, false);
  PushKeyCode(SDLK_a, true);
  EXPECT_EQ(MessageBox(window_, "text", "caption", MB_OK), IDOK);
  EXPECT_TRUE(TakeMessagesUntil([](const MSG& msg) { return msg.message == WM_KEYDOWN && msg.wParam == 'A'; }))
      << "the key typed after the answer was lost with the box";
}

}  // namespace
