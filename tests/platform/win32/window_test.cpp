// The game window on SDL's offscreen driver: creation, client size, a CP932
// title and destruction.

#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/Window.h"
#include "tests/testkit/ChildProcess.h"

namespace {

TEST(Window, CreateSizeTitleAndDestroy) {
  win32::WindowOptions options;
  options.hidden = true;
  win32::HWND window = win32::CreateGameWindow("Velmo", 64, 48, options);
  ASSERT_NE(window, nullptr) << win32::LastVideoError();
  EXPECT_TRUE(win32::IsWindow(window));
  int w = 0, h = 0;
  ASSERT_TRUE(win32::GetClientSize(window, &w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  // The title travels as CP932 inside the program and as UTF-8 to SDL.
  std::string title = win32::Utf8ToAnsi("ヴェルモ 体験版");
  ASSERT_TRUE(win32::SetWindowText(window, title.c_str()));
  EXPECT_EQ(win32::GetWindowText(window), title);
  EXPECT_STREQ(SDL_GetWindowTitle(win32::GetSdlWindow(window)), "ヴェルモ 体験版");
  EXPECT_EQ(win32::FindWindowBySdlId(SDL_GetWindowID(win32::GetSdlWindow(window))), window);
  ASSERT_TRUE(win32::SetClientSize(window, 80, 40));
  win32::GetClientSize(window, &w, &h);
  EXPECT_EQ(w, 80);
  win32::DestroyWindow(window);
  EXPECT_FALSE(win32::IsWindow(window));
  EXPECT_FALSE(win32::GetClientSize(window, &w, &h));
  EXPECT_EQ(win32::GetSdlWindow(window), nullptr);
}

// Where no display can be opened SDL falls back on its own to a driver that shows nothing: video starts on
// one only when SDL_VIDEODRIVER names it. Each case runs in a fresh process, since the video starts once.
TEST(Window, VideoTakesADriverThatShowsNothingOnlyWhenItIsNamed) {
  struct Case {
    const char* task;
    const char* named;  // SDL_VIDEODRIVER, or none
  };
  const Case cases[] = {{"unnamed", nullptr}, {"named", "offscreen"}};
  if (const auto task = testkit::ChildTask()) {
    for (const Case& c : cases) {
      if (*task != c.task) continue;
      ::setenv("DISPLAY", ":64999", 1);  // no server listens there
      ::unsetenv("WAYLAND_DISPLAY");
      if (c.named) ::setenv("SDL_VIDEODRIVER", c.named, 1);
      else ::unsetenv("SDL_VIDEODRIVER");
      const std::string said = win32::StartVideoSubsystem() ? "[driver " + std::string(SDL_GetCurrentVideoDriver()) + "]"
                                                           : "[refused: " + win32::LastVideoError() + "]";
      (void)!::write(STDOUT_FILENO, said.data(), said.size());
      ::_exit(42);
    }
  }
  const testkit::ChildEnd unnamed = testkit::RunChild("unnamed");
  ASSERT_TRUE(unnamed.ExitedWith(42)) << unnamed.output;
  // A machine with a console of its own may show windows there (a driver that shows them is fine).
  EXPECT_EQ(unnamed.output.find("[driver offscreen]"), std::string::npos) << unnamed.output;
  EXPECT_EQ(unnamed.output.find("[driver dummy]"), std::string::npos) << unnamed.output;
  if (unnamed.output.find("[refused") != std::string::npos) {
    EXPECT_NE(unnamed.output.find("no display to show a window on (DISPLAY \":64999\" cannot be opened)"),
              std::string::npos)
        << unnamed.output;
  }
  const testkit::ChildEnd named = testkit::RunChild("named");
  ASSERT_TRUE(named.ExitedWith(42)) << named.output;
  EXPECT_NE(named.output.find("[driver offscreen]"), std::string::npos) << named.output;
}

}  // namespace
