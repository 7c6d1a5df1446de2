// The pointer's screen position and the window rectangles it is compared with.

#include <gtest/gtest.h>

#include "platform/win32/Pointer.h"

namespace {

TEST(Pointer, PtInRectExcludesRightAndBottom) {
  const win32::RECT rect{10, 20, 30, 40};
  struct Case {
    win32::POINT point;
    bool inside;
  };
  for (Case c : {Case{{10, 20}, true}, Case{{29, 39}, true}, Case{{30, 25}, false}, Case{{15, 40}, false},
                 Case{{9, 25}, false}, Case{{15, 19}, false}})
    EXPECT_EQ(win32::PtInRect(&rect, c.point), c.inside) << c.point.x << "," << c.point.y;
  EXPECT_FALSE(win32::PtInRect(nullptr, win32::POINT{}));
}

TEST(Pointer, ClientAndScreenCoordinatesConvertBothWays) {
  win32::WindowOptions options;
  options.hidden = true;
  win32::HWND window = win32::CreateGameWindow("pointer", 64, 48, options);
  ASSERT_NE(window, nullptr) << win32::LastVideoError();
  win32::RECT rect;
  ASSERT_TRUE(win32::GetWindowRect(window, &rect));
  EXPECT_GE(rect.right - rect.left, 64);
  EXPECT_GE(rect.bottom - rect.top, 48);
  win32::POINT point{5, 7};
  ASSERT_TRUE(win32::ClientToScreen(window, &point));
  ASSERT_TRUE(win32::ScreenToClient(window, &point));
  EXPECT_EQ(point.x, 5);
  EXPECT_EQ(point.y, 7);
  win32::POINT at;
  EXPECT_TRUE(win32::GetCursorPos(&at));
  const uint32_t pixel = 0xFFFFFFFF;
  win32::SetImageCursor(&pixel, 1, 1, 0, 0);  // not every video driver makes image cursors
  win32::SetArrowCursor();  // back to the system's own, without a crash or a leak
  win32::ShowPointer(true);
  win32::DestroyWindow(window);
  EXPECT_FALSE(win32::GetWindowRect(window, &rect));
  EXPECT_FALSE(win32::ScreenToClient(window, &point));
}

// SDL's global pointer state may stand still under an X server; over our window the window's own motion
// wins, and a SetCursorPos counts until an event shows the pointer moved.
TEST(Pointer, ReadingTrustsTheWindowsMotionAndAFreshWarp) {
  struct Case {
    const char* what;
    win32::PointerSources sources;
    win32::POINT want;
  };
  const win32::POINT origin{100, 50}, inWindow{30, 40}, global{7, 9}, warp{300, 200};
  const Case cases[] = {
      {"over the window: origin plus the window's motion", {true, origin, inWindow, global, false, {}, false},
       {130, 90}},
      {"outside every window: the global state", {false, origin, inWindow, global, false, {}, false}, global},
      {"a warp no event has shown yet", {true, origin, inWindow, global, true, warp, false}, warp},
      {"a warp outside the window, not yet shown", {false, origin, inWindow, global, true, warp, false}, warp},
      {"a warp the window's motion has caught up with", {true, origin, inWindow, global, true, warp, true},
       {130, 90}},
      {"a warp followed by a move outside", {false, origin, inWindow, global, true, warp, true}, global},
  };
  for (const Case& c : cases) {
    const win32::POINT at = win32::ChoosePointerPosition(c.sources);
    EXPECT_EQ(at.x, c.want.x) << c.what;
    EXPECT_EQ(at.y, c.want.y) << c.what;
  }
}

}  // namespace
