// The game window on SDL's offscreen driver: creation, client size, a CP932
// title and destruction.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/win32/CodePage.h"
#include "platform/win32/Window.h"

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

}  // namespace
