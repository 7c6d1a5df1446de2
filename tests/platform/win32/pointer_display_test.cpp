// Where the pointer is read as another program moves it (as a player's hand does), on a real X server with
// no window manager (the test win32_pointer_on_display): SDL's own global pointer state follows no such move
// there. A pointer that left the program's windows while a box was up is read where it is, not where it was
// when it last crossed one of them, and putting it "where it already is" leaves it there; the program's own
// warps are told from the player's moves. Skipped on the offscreen driver, which has no pointer of its own.

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/win32/Message.h"
#include "platform/win32/Pointer.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowPlace.h"
#include "tests/platform/win32/PushReturn.h"

using namespace win32;

namespace {

using Clock = std::chrono::steady_clock;

bool OnX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

// Moves the pointer as another program does, through the X server's test extension.
bool MovePointerFromOutside(int x, int y) {
  const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
  return std::system(command.c_str()) == 0;
}

// Takes SDL's queue until `done` holds or 20 seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    if (done()) return true;
    SDL_Delay(10);
  }
  return false;
}

TEST(PointerOnDisplay, APointerThatLeftTheWindowsIsReadWhereItIsAndPuttingItThereKeepsIt) {
  ASSERT_TRUE(InitVideo()) << LastVideoError();
  if (!OnX11()) GTEST_SKIP() << "the offscreen driver has no pointer of its own";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is missing";
  ASSERT_TRUE(InitMessageQueue());
  ResetMessageQueue();

  // A window (the launcher, say) with the pointer over it, read once there.
  HWND window = CreateGameWindow("pointer", 320, 200);
  ASSERT_NE(window, nullptr) << LastVideoError();
  struct Closer {
    HWND window;
    ~Closer() {
      if (window) DestroyWindow(window);
      ResetMessageQueue();
    }
  } closer{window};
  ASSERT_TRUE(MoveWindow(window, 200, 150, 0, 0));
  SDL_Window* sdl = GetSdlWindow(window);
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  const POINT over{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ASSERT_TRUE(MovePointerFromOutside(over.x, over.y));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetMouseFocus() == sdl; })) << "the pointer never came over the window";
  POINT at;
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, over.x);
  EXPECT_EQ(at.y, over.y);

  // A box comes and is answered; the pointer then leaves every window of the program.
  win32_test::PushReturn();
  EXPECT_EQ(MessageBox(window, "text", "caption", MB_OK), IDOK);
  ASSERT_TRUE(MovePointerFromOutside(5, 7));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetMouseFocus() == nullptr; })) << "the pointer never left the window";
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, 5) << "the pointer was read where it last left a window";
  EXPECT_EQ(at.y, 7);

  // The game's window comes where the first one was; putting the pointer where it is keeps it off it.
  DestroyWindow(window);
  closer.window = window = CreateGameWindow("game", 320, 200);
  ASSERT_NE(window, nullptr) << LastVideoError();
  ASSERT_TRUE(MoveWindow(window, 200, 150, 0, 0));
  sdl = GetSdlWindow(window);
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  ASSERT_TRUE(GetCursorPos(&at));
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  SDL_PumpEvents();
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, 5) << "the pointer was put back over the window";
  EXPECT_EQ(at.y, 7);
  EXPECT_EQ(SDL_GetMouseFocus(), nullptr);
}

// A glide's warps as the program makes them, a frame's steps before any motion is taken: each is the
// program's, late or not; a move of the player's among them is the player's, though the next warp takes the
// pointer from where the player left it.
TEST(PointerOnDisplay, TheProgramsWarpsAreItsOwnUntilThePlayerMovesThePointer) {
  ASSERT_TRUE(InitVideo()) << LastVideoError();
  if (!OnX11()) GTEST_SKIP() << "the offscreen driver has no pointer of its own";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is missing";
  ASSERT_TRUE(InitMessageQueue());
  ResetMessageQueue();
  HWND window = CreateGameWindow("glide", 320, 200);
  ASSERT_NE(window, nullptr) << LastVideoError();
  struct Closer {
    HWND window;
    ~Closer() {
      DestroyWindow(window);
      ResetMessageQueue();
    }
  } closer{window};
  ASSERT_TRUE(MoveWindow(window, 200, 150, 0, 0));
  SDL_Window* sdl = GetSdlWindow(window);
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  int left = 0, top = 0;
  SDL_GetWindowPosition(sdl, &left, &top);
  auto shown = [&](int x, int y) {
    int inX = 0, inY = 0;
    SDL_GetMouseState(&inX, &inY);
    return SDL_GetMouseFocus() == sdl && left + inX == x && top + inY == y;
  };
  auto read = [] {
    POINT at{-1, -1};
    EXPECT_TRUE(GetCursorPos(&at));
    return at;
  };
  ASSERT_TRUE(MovePointerFromOutside(left + 10, top + 10));
  ASSERT_TRUE(PumpUntil([&] { return shown(left + 10, top + 10); })) << "the pointer never came over the window";
  EXPECT_FALSE(PointerPlacedByProgram()) << "the player put the pointer there";

  // Three steps, none shown yet: the pointer is read at the last, the program's.
  for (int step = 1; step <= 3; ++step) ASSERT_TRUE(SetCursorPos(left + 10 + 20 * step, top + 50));
  POINT at = read();
  EXPECT_EQ(at.x, left + 70);
  EXPECT_TRUE(PointerPlacedByProgram());
  // Their motions come: still the program's, read at the last step.
  ASSERT_TRUE(PumpUntil([&] { return shown(left + 70, top + 50); }));
  at = read();
  EXPECT_EQ(at.x, left + 70);
  EXPECT_EQ(at.y, top + 50);
  EXPECT_TRUE(PointerPlacedByProgram()) << "the glide's own steps were taken for the player's";

  // The player's hand between a step and the next: the next step takes the pointer over, the move is the
  // player's all the same.
  ASSERT_TRUE(SetCursorPos(left + 90, top + 50));
  ASSERT_TRUE(MovePointerFromOutside(left + 200, top + 150));
  ASSERT_TRUE(SetCursorPos(left + 110, top + 50));
  ASSERT_TRUE(PumpUntil([&] { return shown(left + 110, top + 50); }));
  EXPECT_FALSE(PointerPlacedByProgram()) << "the player's move was overtaken by the program's next step";
  at = read();
  EXPECT_EQ(at.x, left + 110) << "read where the pointer is";

  // The program's next placement is its own again.
  ASSERT_TRUE(SetCursorPos(left + 30, top + 30));
  ASSERT_TRUE(PumpUntil([&] { return shown(left + 30, top + 30); }));
  EXPECT_TRUE(PointerPlacedByProgram());

  // The player's move whose motion the program has not taken yet is the player's already: a warp made now
  // would overtake it.
  ASSERT_TRUE(MovePointerFromOutside(left + 60, top + 80));
  EXPECT_FALSE(PointerPlacedByProgram()) << "a move still in the queue was taken for the program's";
}

// The pointer's image as the X server shows it, read by the tool the run names; empty without one.
std::string CursorShape() {
  const char* tool = std::getenv("VELMO_CURSOR_SHAPE");
  if (!tool || !*tool) return "";
  std::string shape;
  if (FILE* out = ::popen(tool, "r")) {
    char line[128];
    if (std::fgets(line, sizeof line, out)) shape = line;
    ::pclose(out);
  }
  return shape;
}

// Where the program sets no cursor of its own, a window shows the arrow. The video system's default cursor
// under X is none: the window then shows its parent's, the root window's bare "X", wherever no window
// manager's frame stands around it to lend it another (full screen on a desktop; any window on this bare
// server). So too after a box's window took the pointer's image with it as it closed.
TEST(PointerOnDisplay, AWindowShowsTheArrowWhereTheProgramSetsNoCursor) {
  ASSERT_TRUE(InitVideo()) << LastVideoError();
  if (!OnX11()) GTEST_SKIP() << "the offscreen driver has no pointer of its own";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is missing";
  if (!std::getenv("VELMO_CURSOR_SHAPE")) GTEST_SKIP() << "no tool reads the server's cursor";
  ASSERT_TRUE(InitMessageQueue());
  ResetMessageQueue();
  ASSERT_TRUE(MovePointerFromOutside(3, 3));
  const std::string root = CursorShape();
  ASSERT_FALSE(root.empty()) << "the server's cursor could not be read";

  HWND window = CreateGameWindow("cursor", 320, 200);
  ASSERT_NE(window, nullptr) << LastVideoError();
  struct Closer {
    HWND window;
    ~Closer() {
      DestroyWindow(window);
      ResetMessageQueue();
    }
  } closer{window};
  ASSERT_TRUE(MoveWindow(window, 200, 150, 0, 0));
  SDL_Window* sdl = GetSdlWindow(window);
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  ASSERT_TRUE(MovePointerFromOutside(300, 200));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetMouseFocus() == sdl; })) << "the pointer never came over the window";
  ShowPointer(true);
  const std::string arrow = CursorShape();
  EXPECT_NE(arrow, root) << "the window shows the root window's cursor: " << root;
  int width = 0, height = 0, hotX = 0, hotY = 0;
  unsigned long long lit = 0;
  ASSERT_EQ(std::sscanf(arrow.c_str(), "%d %d %d %d %llu", &width, &height, &hotX, &hotY, &lit), 5) << arrow;
  EXPECT_GT(lit, 0u) << "no pointer shows";

  // A cursor of the program's own, then the arrow again.
  const uint32_t pixels[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  ASSERT_TRUE(SetImageCursor(pixels, 2, 2, 0, 0));
  EXPECT_EQ(CursorShape().rfind("2 2 0 0 4 ", 0), 0u) << CursorShape();
  SetArrowCursor();
  EXPECT_EQ(CursorShape(), arrow);

  // A box in a window of its own comes and is answered over the full screen.
  win32_test::PushReturn();
  EXPECT_EQ(MessageBox(window, "text", "caption", MB_OK), IDOK);
  ASSERT_TRUE(MovePointerFromOutside(310, 210));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetMouseFocus() == sdl; }));
  EXPECT_EQ(CursorShape(), arrow) << "after the box the window shows " << CursorShape();
}

}  // namespace
