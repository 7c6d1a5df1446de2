// SDL's events as the main window's messages: close and quit, activation,
// minimise and restore, keys by virtual-key code (Alt making them system
// keys), typed characters in code page 932, mouse moves and buttons.

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Message.h"
#include "platform/win32/Pointer.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowPlace.h"
#include "platform/win32/WindowEvents.h"

using namespace win32;

namespace {

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageQueue();
    WindowOptions options;
    options.hidden = true;
    window = CreateGameWindow("events", 64, 64, options);
    ASSERT_NE(window, nullptr) << LastVideoError();
  }
  void TearDown() override {
    DestroyWindow(window);
    ResetMessageQueue();
  }
  SDL_Event WindowEvent(uint8_t kind) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(GetSdlWindow(window));
    e.window.event = kind;
    return e;
  }
  SDL_Event Key(uint32_t type, SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }
  HWND window = nullptr;
};

TEST_F(WindowEvents, WindowStateBecomesItsMessages) {
  struct Case {
    uint8_t kind;
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {
      {SDL_WINDOWEVENT_CLOSE, WM_CLOSE, 0},          {SDL_WINDOWEVENT_FOCUS_GAINED, WM_ACTIVATEAPP, 1},
      {SDL_WINDOWEVENT_FOCUS_LOST, WM_ACTIVATEAPP, 0}, {SDL_WINDOWEVENT_MINIMIZED, WM_SIZE, SIZE_MINIMIZED},
      {SDL_WINDOWEVENT_RESTORED, WM_SIZE, SIZE_RESTORED}, {SDL_WINDOWEVENT_EXPOSED, WM_PAINT, 0},
  };
  for (const Case& c : cases) {
    MSG msg;
    ASSERT_TRUE(TranslateWindowEvent(WindowEvent(c.kind), msg, window)) << int(c.kind);
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.message, c.message) << int(c.kind);
    EXPECT_EQ(msg.wParam, c.wParam) << int(c.kind);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;  // SIGTERM arrives as this
  MSG msg;
  ASSERT_TRUE(TranslateWindowEvent(quit, msg, window));
  EXPECT_EQ(msg.message, WM_ENDSESSION);
  EXPECT_EQ(msg.wParam, 1u);
  // Another window's events are not the main window's.
  SDL_Event other = WindowEvent(SDL_WINDOWEVENT_CLOSE);
  other.window.windowID += 1000;
  EXPECT_FALSE(TranslateWindowEvent(other, msg, window));
}

TEST_F(WindowEvents, KeysByVirtualKeyAndAltMakesSystemKeys) {
  MSG msg;
  ASSERT_TRUE(TranslateWindowEvent(Key(SDL_KEYUP, SDLK_PRINTSCREEN), msg, window));
  EXPECT_EQ(msg.message, WM_KEYUP);
  EXPECT_EQ(msg.wParam, WPARAM(VK_SNAPSHOT));
  ASSERT_TRUE(TranslateWindowEvent(Key(SDL_KEYDOWN, SDLK_F4, KMOD_LALT), msg, window));
  EXPECT_EQ(msg.message, WM_SYSKEYDOWN);
  EXPECT_EQ(msg.wParam, WPARAM(VK_F1 + 3));
  ASSERT_TRUE(TranslateWindowEvent(Key(SDL_KEYDOWN, SDLK_i), msg, window));
  EXPECT_EQ(msg.wParam, WPARAM('I'));
  ASSERT_TRUE(TranslateWindowEvent(Key(SDL_KEYDOWN, SDLK_PAUSE), msg, window));
  EXPECT_EQ(msg.wParam, WPARAM(VK_PAUSE));
  // Page Up and Page Down press the title's page items.
  ASSERT_TRUE(TranslateWindowEvent(Key(SDL_KEYDOWN, SDLK_PAGEUP), msg, window));
  EXPECT_EQ(msg.wParam, WPARAM(VK_PRIOR));
  ASSERT_TRUE(TranslateWindowEvent(Key(SDL_KEYDOWN, SDLK_PAGEDOWN), msg, window));
  EXPECT_EQ(msg.wParam, WPARAM(VK_NEXT));
  EXPECT_FALSE(TranslateWindowEvent(Key(SDL_KEYDOWN, SDLK_CAPSLOCK), msg, window));
}

TEST_F(WindowEvents, TypedTextArrivesAsCodePage932Characters) {
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "a");
  MSG msg;
  ASSERT_TRUE(TranslateWindowEvent(text, msg, window));
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(msg.wParam, WPARAM('a'));
  // A double-byte character is posted byte by byte, in order.
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "あ");
  EXPECT_FALSE(TranslateWindowEvent(text, msg, window));
  std::string sjis = Utf8ToAnsi("あ");
  ASSERT_EQ(sjis.size(), 2u);
  std::vector<WPARAM> bytes;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.message, WM_CHAR);
    bytes.push_back(msg.wParam);
  }
  EXPECT_EQ(bytes, (std::vector<WPARAM>{uint8_t(sjis[0]), uint8_t(sjis[1])}));
}

TEST_F(WindowEvents, MouseMovesAndButtonsCarryThePoint) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 12;
  move.motion.y = 0;
  move.motion.state = SDL_BUTTON_LMASK;
  MSG msg;
  ASSERT_TRUE(TranslateWindowEvent(move, msg, window));
  EXPECT_EQ(msg.message, WM_MOUSEMOVE);
  EXPECT_EQ(msg.wParam, MK_LBUTTON);
  EXPECT_EQ(PointParamX(msg.lParam), 12);
  EXPECT_EQ(PointParamY(msg.lParam), 0);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.x = -3;
  button.button.y = 40;
  ASSERT_TRUE(TranslateWindowEvent(button, msg, window));
  EXPECT_EQ(msg.message, WM_RBUTTONDOWN);
  EXPECT_EQ(PointParamX(msg.lParam), -3);
  EXPECT_EQ(PointParamY(msg.lParam), 40);
}

// Through the queue as the program reads it: WM_ACTIVATE comes before WM_ACTIVATEAPP, telling a click
// that activates the window (its press already waiting) from any other activation.
TEST_F(WindowEvents, ActivationTellsAClickBeforeTheClickArrives) {
  ASSERT_TRUE(InitMessageQueue());
  SetEventTranslator([this](const SDL_Event& e, MSG& m) { return TranslateWindowEvent(e, m, window); });
  auto take = [] {
    std::vector<MSG> all;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) all.push_back(msg);
    return all;
  };
  struct Case {
    const char* what;
    bool gained, click;
    WPARAM kind;
  };
  for (const Case& c :
       {Case{"focus by a click", true, true, WA_CLICKACTIVE}, Case{"focus by a key", true, false, WA_ACTIVE},
        Case{"focus lost", false, false, WA_INACTIVE}}) {
    SDL_Event focus = WindowEvent(c.gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_EQ(SDL_PushEvent(&focus), 1);
    if (c.click) {
      SDL_Event press{};
      press.type = SDL_MOUSEBUTTONDOWN;
      press.button.button = SDL_BUTTON_LEFT;
      press.button.state = SDL_PRESSED;
      ASSERT_EQ(SDL_PushEvent(&press), 1);
    }
    const std::vector<MSG> got = take();
    ASSERT_EQ(got.size(), c.click ? 3u : 2u) << c.what;
    EXPECT_EQ(got[0].message, WM_ACTIVATE) << c.what;
    EXPECT_EQ(got[0].wParam, c.kind) << c.what;
    EXPECT_EQ(got[1].message, WM_ACTIVATEAPP) << c.what;
    EXPECT_EQ(got[1].wParam, c.gained ? 1u : 0u) << c.what;
    if (c.click) {
      EXPECT_EQ(got[2].message, WM_LBUTTONDOWN) << c.what;
    }
  }
  SetEventTranslator(nullptr);
}

// Ctrl+PrintScreen tapped inside one frame: every change is queued before the program handles the first,
// so by then Ctrl is up again; the modifiers read while handling a key are those of its own message.
TEST_F(WindowEvents, ModifiersAreReadAsTheyWereAtTheKeyBeingHandled) {
  ASSERT_TRUE(InitMessageQueue());
  SetEventTranslator([this](const SDL_Event& e, MSG& m) { return TranslateWindowEvent(e, m, window); });
  for (SDL_Event e : {Key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL), Key(SDL_KEYDOWN, SDLK_PRINTSCREEN, KMOD_LCTRL),
                      Key(SDL_KEYUP, SDLK_PRINTSCREEN, KMOD_LCTRL), Key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE),
                      Key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT)})
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  struct Step {
    UINT message;
    WPARAM key;
    bool ctrl, shift;
  };
  const Step steps[] = {{WM_KEYDOWN, VK_CONTROL, true, false}, {WM_KEYDOWN, VK_SNAPSHOT, true, false},
                        {WM_KEYUP, VK_SNAPSHOT, true, false},  {WM_KEYUP, VK_CONTROL, false, false},
                        {WM_KEYDOWN, 'A', false, true}};
  for (const Step& step : steps) {
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, step.message);
    ASSERT_EQ(msg.wParam, step.key);
    EXPECT_EQ((GetKeyState(VK_CONTROL) & 0x8000) != 0, step.ctrl) << "key " << step.key;
    EXPECT_EQ((GetKeyState(VK_SHIFT) & 0x8000) != 0, step.shift) << "key " << step.key;
  }
  // A message the program posts itself changes nothing.
  PostMessage(window, WM_KEYDOWN, VK_SNAPSHOT, 0);
  MSG posted;
  ASSERT_TRUE(PeekMessage(&posted, nullptr, 0, 0, PM_REMOVE));
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  SetEventTranslator(nullptr);
}

TEST_F(WindowEvents, AWheelNotchIsOneMessageOf120) {
  struct Case {
    int notches;
    uint32_t direction;
    int16_t distance;
  };
  for (const Case& c : {Case{1, SDL_MOUSEWHEEL_NORMAL, 120}, Case{-1, SDL_MOUSEWHEEL_NORMAL, -120},
                        Case{2, SDL_MOUSEWHEEL_NORMAL, 240}, Case{1, SDL_MOUSEWHEEL_FLIPPED, -120}}) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = c.notches;
    wheel.wheel.direction = c.direction;
    MSG msg;
    ASSERT_TRUE(TranslateWindowEvent(wheel, msg, window)) << c.notches;
    EXPECT_EQ(msg.message, WM_MOUSEWHEEL);
    EXPECT_EQ(int16_t(uint16_t(msg.wParam >> 16)), c.distance) << c.notches;
  }
  // A sideways turn is no wheel message; another window's wheel is not the main window's.
  SDL_Event sideways{};
  sideways.type = SDL_MOUSEWHEEL;
  sideways.wheel.x = 1;
  MSG msg;
  EXPECT_FALSE(TranslateWindowEvent(sideways, msg, window));
  SDL_Event other{};
  other.type = SDL_MOUSEWHEEL;
  other.wheel.y = 1;
  other.wheel.windowID = SDL_GetWindowID(GetSdlWindow(window)) + 1000;
  EXPECT_FALSE(TranslateWindowEvent(other, msg, window));
}

// A framed window with a menu bar keeps the bar's strip above its client area: the client size stays what
// the game asked for, and every point the game reads is the client area's, below the strip.
TEST_F(WindowEvents, AMenuBarsStripLiesAboveTheClientArea) {
  SDL_Window* sdl = GetSdlWindow(window);
  SetWindowMenuStrip(window, true);
  int w = 0, h = 0;
  ASSERT_TRUE(GetClientSize(window, &w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  SDL_GetWindowSize(sdl, &w, &h);
  EXPECT_EQ(h, 64 + kMenuBarHeight);
  EXPECT_EQ(GetClientTop(window), kMenuBarHeight);

  struct Case {
    uint32_t type;
    int y;
    uint32_t held;
    UINT message;  // WM_NULL: not the client area's
    int clientY;
  };
  const int top = kMenuBarHeight;
  const Case cases[] = {
      {SDL_MOUSEMOTION, top + 8, 0, WM_MOUSEMOVE, 8},
      {SDL_MOUSEMOTION, top - 12, 0, WM_NCMOUSEMOVE, -12},
      {SDL_MOUSEMOTION, top - 12, SDL_BUTTON_LMASK, WM_MOUSEMOVE, -12},  // a drag from the client follows
      {SDL_MOUSEBUTTONDOWN, top + 18, 0, WM_LBUTTONDOWN, 18},
      {SDL_MOUSEBUTTONDOWN, top - 1, 0, WM_NULL, 0},                     // a press on the bar
      {SDL_MOUSEBUTTONUP, top - 12, 0, WM_LBUTTONUP, -12},               // ends a press from the client
  };
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = c.type;
    if (c.type == SDL_MOUSEMOTION) {
      e.motion.x = 5;
      e.motion.y = c.y;
      e.motion.state = c.held;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = 5;
      e.button.y = c.y;
    }
    MSG msg;
    const bool translated = TranslateWindowEvent(e, msg, window);
    EXPECT_EQ(translated, c.message != WM_NULL) << c.type << " at " << c.y;
    if (!translated) continue;
    EXPECT_EQ(msg.message, c.message) << c.type << " at " << c.y;
    EXPECT_EQ(PointParamY(msg.lParam), c.clientY) << c.type << " at " << c.y;
  }

  // Screen and client points differ by the window's place and the strip.
  int x = 0, y = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window, &origin));
  EXPECT_EQ(origin.x, x);
  EXPECT_EQ(origin.y, y + top);
  ASSERT_TRUE(ScreenToClient(window, &origin));
  EXPECT_EQ(origin.y, 0);

  // Sizing keeps the strip; borderless (full screen's pop-up) draws the bar over the client instead.
  SetClientSize(window, 100, 50);
  SDL_GetWindowSize(sdl, &w, &h);
  EXPECT_EQ(h, 50 + top);
  SetWindowFramed(window, false);
  EXPECT_EQ(GetClientTop(window), 0);
  GetClientSize(window, &w, &h);
  EXPECT_EQ(h, 50);
  SetWindowFramed(window, true);
  EXPECT_EQ(GetClientTop(window), top);
  SetWindowMenuStrip(window, false);
  SDL_GetWindowSize(sdl, &w, &h);
  EXPECT_EQ(h, 50);
}

}  // namespace

namespace {

// A window whose size is not its picture's (resized by the desktop, or made smaller to fit its screen)
// shows the picture stretched over its client area: its points come in the picture's pixels, and screen
// and client points convert through the same scale both ways.
TEST_F(WindowEvents, PointsOfAWindowTheSizeOfNoPictureAreThePicturesPoints) {
  SDL_Window* sdl = GetSdlWindow(window);
  SetWindowMenuStrip(window, true);
  const int top = kMenuBarHeight;
  struct Case {
    const char* name;
    int pictureWidth, pictureHeight;  // 0: no picture drawn yet
    int x, y;                         // in the client area, the window's own pixels
    int pictureX, pictureY;
  } cases[] = {
      {"no picture yet", 0, 0, 10, 20, 10, 20},
      {"the picture's own size", 64, 64, 10, 20, 10, 20},
      {"a picture twice as large", 128, 128, 10, 20, 20, 40},
      {"a wider picture", 256, 64, 63, 63, 252, 63},
      {"a smaller picture", 32, 16, 63, 0, 31, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPictureSize(window, c.pictureWidth, c.pictureHeight);
    for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN)}) {
      SDL_Event e{};
      e.type = type;
      if (type == SDL_MOUSEMOTION) {
        e.motion.x = c.x;
        e.motion.y = c.y + top;
      } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = c.x;
        e.button.y = c.y + top;
      }
      MSG msg;
      ASSERT_TRUE(TranslateWindowEvent(e, msg, window));
      EXPECT_EQ(PointParamX(msg.lParam), c.pictureX);
      EXPECT_EQ(PointParamY(msg.lParam), c.pictureY);
    }
    int sx = 0, sy = 0;
    SDL_GetWindowPosition(sdl, &sx, &sy);
    POINT p{sx + c.x, sy + top + c.y};
    ASSERT_TRUE(ScreenToClient(window, &p));
    EXPECT_EQ(p.x, c.pictureX);
    EXPECT_EQ(p.y, c.pictureY);
    ASSERT_TRUE(ClientToScreen(window, &p));
    EXPECT_NEAR(p.x, sx + c.x, 1);
    EXPECT_NEAR(p.y, sy + top + c.y, 1);
    // The program's client area is the picture.
    int w = 0, h = 0;
    ASSERT_TRUE(GetClientSize(window, &w, &h));
    EXPECT_EQ(w, c.pictureWidth ? c.pictureWidth : 64);
    EXPECT_EQ(h, c.pictureHeight ? c.pictureHeight : 64);
  }
  SetPictureSize(window, 0, 0);
}

// A size the desktop gives the window is a restored window's new size, which the window procedure fits
// back; a minimised window has none.
TEST_F(WindowEvents, ASizeChangedFromOutsideIsARestoredSize) {
  MSG msg;
  ASSERT_TRUE(TranslateWindowEvent(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), msg, window));
  EXPECT_EQ(msg.message, WM_SIZE);
  EXPECT_EQ(msg.wParam, SIZE_RESTORED);
}

}  // namespace
