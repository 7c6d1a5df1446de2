// The pointer's screen position and the window rectangles it is compared with.

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/Pointer.h"

namespace {

// The rectangle is half open: left and top belong to it, right and bottom do not. With left 10,
// top 20, right 30 and bottom 40, the last point inside is (29, 39). Each outside case crosses one
// edge only, so a wrong comparison on that edge can't hide behind another.
TEST(Pointer, PtInRectExcludesRightAndBottom) {
  const win32::RECT rect{10, 20, 30, 40};
  struct Case {
    win32::POINT point;
    bool inside;
  };
  for (Case c : {Case{{10, 20}, true}, Case{{29, 39}, true}, Case{{30, 25}, false}, Case{{15, 40}, false},
                 Case{{9, 25}, false}, Case{{15, 19}, false}})
    EXPECT_EQ(win32::PtInRect(&rect, c.point), c.inside) << c.point.x << "," << c.point.y;
  // A null rectangle contains nothing, and the call must answer false instead of reading through
  // the pointer.
  EXPECT_FALSE(win32::PtInRect(nullptr, win32::POINT{}));
}

TEST(Pointer, ClientAndScreenCoordinatesConvertBothWays) {
  win32::WindowOptions options;
  options.hidden = true;
  win32::HWND window = win32::CreateGameWindow("pointer", 64, 48, options);
  ASSERT_NE(window, nullptr) << win32::LastVideoError();
  win32::RECT rect;
  ASSERT_TRUE(win32::GetWindowRect(window, &rect));
  // Only a lower bound is checked, because a window rectangle may take in a frame around the 64 by
  // 48 client area.
  EXPECT_GE(rect.right - rect.left, 64);
  EXPECT_GE(rect.bottom - rect.top, 48);
  win32::POINT point{5, 7};
  // The screen position in between depends on where the window was placed, so the test checks only
  // that the two conversions undo each other and give back (5, 7).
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
  // Once the window is destroyed, its old handle must be refused by both calls with a false
  // result.
  EXPECT_FALSE(win32::GetWindowRect(window, &rect));
  EXPECT_FALSE(win32::ScreenToClient(window, &point));
}

// SDL's global pointer state may stand still under an X server; over our window the window's own motion
// wins, and a SetCursorPos counts until its motion shows it.
TEST(Pointer, ReadingTrustsTheWindowsMotionAndAWarpNotYetShown) {
  struct Case {
    const char* what;
    win32::PointerSources sources;
    win32::POINT want;
  };
  // The four points differ in both coordinates, so a result taken from the wrong source shows up.
  // Over the window the expected place is the sum 100 + 30 and 50 + 40, that is (130, 90). A
  // pending warp beats both the window's motion and the global state.
  const win32::POINT origin{100, 50}, inWindow{30, 40}, global{7, 9}, warp{300, 200};
  const Case cases[] = {
      {"over the window: origin plus the window's motion", {true, origin, inWindow, global, false, warp}, {130, 90}},
      {"outside every window: the global state", {false, origin, inWindow, global, false, warp}, global},
      {"a warp no motion has shown yet", {true, origin, inWindow, global, true, warp}, warp},
      {"a warp outside the window, not yet shown", {false, origin, inWindow, global, true, warp}, warp},
  };
  for (const Case& c : cases) {
    const win32::POINT at = win32::ChoosePointerPosition(c.sources);
    EXPECT_EQ(at.x, c.want.x) << c.what;
    EXPECT_EQ(at.y, c.want.y) << c.what;
  }
}

// Which move the pointer's place is: the program's warps, the motions the display server sends for them (in
// its order, a frame or more late) and the player's moves between them.
TEST(Pointer, TheTrailKnowsEachWarpAsTheProgramsUntilAMoveItDidNotMake) {
  // Each kind stands for one call on the trail: `Warped`, `Moved` or `Asked`.
  enum Kind { kWarp, kMotion, kAsked };
  struct Step {
    Kind kind;
    int x;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;  // on row y = 100
    bool programPlaced;
    bool pending;
  };
  // A motion that matches a waiting warp settles it and the warps before it: after warps to 10, 20
  // and 30, a motion at 10 leaves two waiting, while one at 30 leaves none. A motion at 15 matches
  // no warp, so the player has the pointer, and a late motion at 20 does not give it back. An
  // `Asked` position that matches keeps the warp pending, unlike a motion.
  const Case cases[] = {
      {"no warp yet: a motion is the player's", {{kMotion, 5}}, false, false},
      {"a warp its motion has not shown yet", {{kWarp, 10}}, true, true},
      {"a warp shown by its motion", {{kWarp, 10}, {kMotion, 10}}, true, false},
      {"a glide's first step shown after its third: the pointer on its way to the third",
       {{kWarp, 10}, {kWarp, 20}, {kWarp, 30}, {kMotion, 10}}, true, true},
      {"each late step shown in turn", {{kWarp, 10}, {kWarp, 20}, {kWarp, 30}, {kMotion, 10}, {kMotion, 20},
                                        {kMotion, 30}}, true, false},
      {"only the last step's motion came", {{kWarp, 10}, {kWarp, 20}, {kWarp, 30}, {kMotion, 30}}, true, false},
      {"the player's move during the glide", {{kWarp, 10}, {kWarp, 20}, {kMotion, 15}}, false, false},
      {"the player's move, then the motion of the step that took the pointer over",
       {{kWarp, 10}, {kMotion, 10}, {kWarp, 20}, {kMotion, 15}, {kMotion, 20}}, false, false},
      {"the player's move back onto a step already shown",
       {{kWarp, 10}, {kMotion, 10}, {kWarp, 20}, {kMotion, 20}, {kMotion, 10}}, false, false},
      {"a warp after the player's move is the program's again",
       {{kWarp, 10}, {kMotion, 15}, {kWarp, 30}}, true, true},
      {"a warp to where the pointer stands, passed by the next one's motion",
       {{kWarp, 10}, {kMotion, 10}, {kWarp, 10}, {kWarp, 20}, {kMotion, 20}}, true, false},
      {"off the windows: the server has the pointer at the warp", {{kWarp, 10}, {kAsked, 10}}, true, true},
      {"off the windows: the server has it elsewhere", {{kWarp, 10}, {kAsked, 10}, {kAsked, 12}}, false, false},
      {"off the windows after late steps shown: the server has it at the last",
       {{kWarp, 10}, {kWarp, 20}, {kMotion, 10}, {kAsked, 20}}, true, true},
  };
  for (const Case& c : cases) {
    // Every case needs a new trail, since the answer depends on the whole sequence of calls before
    // it.
    win32::PointerTrail trail;
    for (const Step& step : c.steps) {
      const win32::POINT at{step.x, 100};
      if (step.kind == kWarp) trail.Warped(at);
      if (step.kind == kMotion) trail.Moved(at);
      if (step.kind == kAsked) trail.Asked(at);
    }
    EXPECT_EQ(trail.ProgramPlaced(), c.programPlaced) << c.what;
    EXPECT_EQ(trail.Pending(), c.pending) << c.what;
  }
}

}  // namespace
