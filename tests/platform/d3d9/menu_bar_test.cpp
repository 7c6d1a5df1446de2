// The main window's menu bar on a real device: the game's picture fills the
// client area and the bar has its own rows above it, so no row of the picture
// is hidden under the bar.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Window.h"
#include "tests/testkit/HeadlessDevice.h"

namespace {

constexpr uint32_t kTopRow = 0xFFFF0000;
constexpr uint32_t kRest = 0xFF0000FF;

// Presents a picture whose top row is red and the rest blue; the window's pixels.
std::vector<uint32_t> PresentPicture(testkit::HeadlessDevice& h, int* width, int* height) {
  IDirect3DDevice9& d = *h.device;
  d.Clear(0, nullptr, D3DCLEAR_TARGET, kRest, 1.0f, 0);
  D3DRECT row{0, 0, int32_t(h.parameters.BackBufferWidth), 1};
  d.Clear(1, &row, D3DCLEAR_TARGET, kTopRow, 1.0f, 0);
  EXPECT_EQ(d.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  std::vector<uint32_t> pixels;
  EXPECT_TRUE(d.ReadWindowPixels(&pixels, width, height));
  return pixels;
}

// "File" with its one item, "Quit" (id 1).
win32::MenuItem FileMenu() {
  win32::MenuItem quit;
  quit.text = "Quit";
  quit.id = 1;
  win32::MenuItem file;
  file.text = "File";
  file.children = {quit};
  return file;
}

TEST(MenuBar, HasItsOwnRowsAboveThePicture) {
  testkit::HeadlessDevice bare(64, 48, false);
  ASSERT_TRUE(bare) << bare.error;
  if (!bare.device->HasRenderer()) GTEST_SKIP() << "no OpenGL";
  int width = 0, height = 0;
  std::vector<uint32_t> pixels = PresentPicture(bare, &width, &height);
  ASSERT_EQ(height, 48);
  EXPECT_TRUE(testkit::ColorNear(pixels[10], kTopRow, 8));

  // A window made for a menu bar, with the bar attached.
  testkit::HeadlessDevice h(320, 48, false, /*menu=*/true);
  ASSERT_TRUE(h) << h.error;
  win32::SetMenu(h.window, {FileMenu()});
  int clientWidth = 0, clientHeight = 0;
  ASSERT_TRUE(win32::GetClientSize(h.window, &clientWidth, &clientHeight));
  EXPECT_EQ(clientHeight, 48);
  pixels = PresentPicture(h, &width, &height);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 48 + win32::kMenuBarHeight);
  auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
  // The bar's rows are its own (drawn by the bar, neither colour of the picture) ...
  for (int y : {0, win32::kMenuBarHeight / 2, win32::kMenuBarHeight - 1}) {
    EXPECT_FALSE(testkit::ColorNear(at(60, y), kTopRow, 40)) << y;
    EXPECT_FALSE(testkit::ColorNear(at(60, y), kRest, 40)) << y;
  }
  // ... and the picture's top row is the first row under the bar, its last row the window's last.
  for (int x : {0, 31, 63}) {
    EXPECT_TRUE(testkit::ColorNear(at(x, win32::kMenuBarHeight), kTopRow, 8)) << x;
    EXPECT_TRUE(testkit::ColorNear(at(x, win32::kMenuBarHeight + 1), kRest, 8)) << x;
    EXPECT_TRUE(testkit::ColorNear(at(x, height - 1), kRest, 8)) << x;
  }
  win32::CloseMenuBar();
}

// A small dialog in the middle of the window, for a given number of frames.
class SmallDialog : public win32::ImGuiDialogContent {
 public:
  std::vector<std::string> Texts() const override { return {"OK"}; }
  bool Frame() override {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(size.x / 2, size.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin("small", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Text("OK");
    ImGui::End();
    return ++frames < 4;
  }
  int frames = 0;
};

// A dialog over the window leaves the bar in its strip, as a window's menu bar stays while a modal dialog is
// open: the strip shows the bar as it did before the dialog, and the dialog is drawn over the picture.
TEST(MenuBar, StaysInItsStripUnderADialog) {
  testkit::HeadlessDevice h(320, 200, false, /*menu=*/true);
  ASSERT_TRUE(h) << h.error;
  if (!h.device->HasRenderer()) GTEST_SKIP() << "no OpenGL";
  win32::SetMenu(h.window, {FileMenu()});
  int width = 0, height = 0;
  const std::vector<uint32_t> before = PresentPicture(h, &width, &height);
  SmallDialog dialog;
  std::vector<uint32_t> under;
  ASSERT_TRUE(win32::RunImGuiDialog(h.window, "small", dialog, [&] {
    if (dialog.frames == 3) under = PresentPicture(h, &width, &height);
  }));
  ASSERT_EQ(under.size(), before.size());
  size_t strip = 0, picture = 0;
  for (size_t i = 0; i < under.size(); ++i) {
    const bool same = testkit::ColorNear(under[i], before[i], 8);
    (int(i) / width < win32::kMenuBarHeight ? strip : picture) += !same;
  }
  EXPECT_EQ(strip, 0u) << "pixels of the bar's strip changed under the dialog";
  EXPECT_GT(picture, 100u) << "no dialog drawn over the picture";
  win32::CloseMenuBar();
}

SDL_Event PointerEvent(uint32_t type, int x, int y) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_MOUSEMOTION) {
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
  }
  return event;
}

// A move or a press is the bar's where it lands, whatever the bar's last frame saw of the pointer, and a
// release goes where its press went: a click right after the pointer left the bar is the game's.
TEST(MenuBar, TakesAPointerEventByWhereItLands) {
  testkit::HeadlessDevice h(320, 200, false, /*menu=*/true);
  ASSERT_TRUE(h) << h.error;
  if (!h.device->HasRenderer()) GTEST_SKIP() << "no OpenGL";
  win32::SetMenu(h.window, {FileMenu()});
  int width = 0, height = 0;
  PresentPicture(h, &width, &height);
  const int onBar = win32::kMenuBarHeight / 2, below = win32::kMenuBarHeight + 40;
  struct Step {
    uint32_t type;
    int y;
    bool barTakes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a move over the strip", {{SDL_MOUSEMOTION, onBar, true}}},
      {"a move off the strip, then a click there",
       {{SDL_MOUSEMOTION, onBar, true}, {SDL_MOUSEMOTION, below, false}, {SDL_MOUSEBUTTONDOWN, below, false},
        {SDL_MOUSEBUTTONUP, below, false}}},
      {"a press on the strip released below it", {{SDL_MOUSEBUTTONDOWN, onBar, true}, {SDL_MOUSEBUTTONUP, below, true}}},
      {"a press below the strip released on it", {{SDL_MOUSEBUTTONDOWN, below, false}, {SDL_MOUSEBUTTONUP, onBar, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps)
      EXPECT_EQ(win32::MenuBarEvent(PointerEvent(step.type, 200, step.y)), step.barTakes) << step.type << " at " << step.y;
  }
  win32::CloseMenuBar();
}

SDL_Event KeyEvent(SDL_Keycode key, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  return event;
}

// The bar holds the keys, as the watch on the queue judges each event, from a menu's showing to the point
// where it lets them go, and counts each letting go once (the keyboard below keeps only what is queued after
// the latest): whichever way its menu goes, a key queued behind that point is the game's. (A menu of the
// bar's own rows opened by its access key is played in the access keys' table below; the pointer, which the
// offscreen driver cannot put over a window, opens one in the whole-program run of the menu bar, Escape
// with Return right behind.)
TEST(MenuBar, LetsGoOfTheKeysOnceWhereverItsMenuGoes) {
  testkit::HeadlessDevice h(320, 200, false, /*menu=*/true);
  ASSERT_TRUE(h) << h.error;
  if (!h.device->HasRenderer()) GTEST_SKIP() << "no OpenGL";
  int width = 0, height = 0;
  const SDL_Event returnKey = KeyEvent(SDLK_RETURN, true);
  enum Step {
    kTrack,
    kFrame,
    kEscapeQueued,
    kEscapeTaken,
    kEndTrack,
    kClickBelow,
    kRemoveBar,
    kNoMenus,
    kBarsKey,
    kGamesKey
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint64_t letsGo;
  };
  const Case cases[] = {
      {"a pop-up left open", {kTrack, kFrame, kBarsKey, kFrame, kBarsKey}, 0},
      {"a pop-up ended before it was drawn", {kTrack, kBarsKey, kEndTrack, kGamesKey, kFrame, kGamesKey}, 1},
      {"a drawn pop-up ended", {kTrack, kFrame, kBarsKey, kEndTrack, kFrame, kGamesKey, kFrame}, 1},
      {"an Escape on a drawn pop-up",
       {kTrack, kFrame, kEscapeQueued, kBarsKey, kEscapeTaken, kFrame, kFrame, kGamesKey},
       1},
      {"an Escape queued as a drawn pop-up ends",
       {kTrack, kFrame, kEndTrack, kBarsKey, kEscapeQueued, kGamesKey, kEscapeTaken, kFrame, kFrame,
        kGamesKey},
       1},
      {"a click below a drawn pop-up", {kTrack, kFrame, kBarsKey, kClickBelow, kFrame, kGamesKey}, 1},
      {"the bar closed with a pop-up shown", {kTrack, kFrame, kRemoveBar}, 1},
      {"the bar's menus taken away with a pop-up shown", {kTrack, kNoMenus, kGamesKey}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win32::SetMenu(h.window, {FileMenu()});
    PresentPicture(h, &width, &height);
    const uint64_t before = win32::MenuBarKeysLetGo();
    for (Step step : c.steps) {
      switch (step) {
        case kTrack:
          ASSERT_TRUE(win32::TrackPopupMenu(h.window, 0, win32::POINT{100, 50}));
          break;
        case kFrame:
          PresentPicture(h, &width, &height);
          break;
        case kEscapeQueued:
          EXPECT_TRUE(win32::MenuBarOwnsEvent(KeyEvent(SDLK_ESCAPE, true)));
          break;
        case kEscapeTaken:
          EXPECT_TRUE(win32::MenuBarEvent(KeyEvent(SDLK_ESCAPE, true)));
          break;
        case kEndTrack:
          win32::EndTrackedPopupMenu(0);
          break;
        case kClickBelow:
          for (uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            win32::MenuBarEvent(PointerEvent(type, 300, 180));
            PresentPicture(h, &width, &height);
          }
          break;
        case kRemoveBar:
          win32::CloseMenuBar();
          break;
        case kNoMenus:
          win32::SetMenu(h.window, {});
          break;
        case kBarsKey:
          EXPECT_TRUE(win32::MenuBarOwnsEvent(returnKey)) << "a key the bar holds went to the game";
          break;
        case kGamesKey:
          EXPECT_FALSE(win32::MenuBarOwnsEvent(returnKey)) << "a key behind the letting go was the bar's";
          break;
      }
    }
    EXPECT_EQ(win32::MenuBarKeysLetGo() - before, c.letsGo);
    win32::CloseMenuBar();
  }
}

// The bar's atlas holds the glyphs of its texts, not every common Japanese character, and every way its
// texts change feeds it before the frame that first draws the new text: the menu set anew (a rebuilt menu),
// and the pop-up hook renaming an item as its pop-up opens for TrackPopupMenu or for an accelerator.
TEST(MenuBar, EveryTextChangeFeedsTheAtlasBeforeTheFrameThatDrawsIt) {
  testkit::HeadlessDevice h(320, 200, false, /*menu=*/true);
  ASSERT_TRUE(h) << h.error;
  if (!h.device->HasRenderer()) GTEST_SKIP() << "no OpenGL";
  // "ファイル" with one item, whose text the change makes "新章".
  auto menu = [](const char* item) {
    win32::MenuItem slot;
    slot.text = win32::Utf8ToAnsi(item);
    slot.id = 2;
    win32::MenuItem file;
    file.text = win32::Utf8ToAnsi("ファイル");
    file.children = {slot};
    return std::vector<win32::MenuItem>{file};
  };
  // The hook sees the bar's texts in UTF-8, as the main menu's hook hands them back.
  const win32::MenuPopupHook rename = [](int, win32::MenuItem& popup) { popup.children[0].text = "新章"; };
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the menu set anew", [&] { win32::SetMenu(h.window, menu("新章")); }},
      {"a tracked pop-up opens",
       [&] { ASSERT_TRUE(win32::TrackPopupMenu(h.window, 0, win32::POINT{100, 50}, nullptr)); }},
      {"an accelerator asks for the pop-up's states", [&] { EXPECT_TRUE(win32::AcceleratorAllowed(h.window, 2)); }},
  };
  auto has = [](ImWchar c) { return ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(c) != nullptr; };
  int width = 0, height = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win32::SetMenu(h.window, menu("Slot"), rename);
    PresentPicture(h, &width, &height);
    EXPECT_TRUE(has(u'フ'));
    EXPECT_FALSE(has(u'新'));  // not shown yet
    EXPECT_FALSE(has(u'山'));  // a common character no text holds
    EXPECT_LT(ImGui::GetIO().Fonts->Fonts[0]->Glyphs.Size, 300);
    c.change();
    PresentPicture(h, &width, &height);
    EXPECT_TRUE(has(u'新'));
    EXPECT_TRUE(has(u'章'));
    EXPECT_TRUE(has(u'フ'));  // what it held stays
    EXPECT_FALSE(has(u'山'));
    win32::EndTrackedPopupMenu(0);
    win32::CloseMenuBar();
  }
}

}  // namespace

namespace access_keys {

constexpr win32::UINT kCommand = 0x0111;        // WM_COMMAND
constexpr win32::UINT kEnterMenuLoop = 0x0211;  // WM_ENTERMENULOOP
constexpr win32::UINT kExitMenuLoop = 0x0212;   // WM_EXITMENULOOP

win32::MenuItem Command(const char* text, int id, bool enabled = true) {
  win32::MenuItem item;
  item.text = text;
  item.id = id;
  item.enabled = enabled;
  return item;
}
win32::MenuItem Popup(const char* text, std::vector<win32::MenuItem> children) {
  win32::MenuItem item;
  item.text = text;
  item.children = std::move(children);
  return item;
}
win32::MenuItem Separator() {
  win32::MenuItem item;
  item.separator = true;
  return item;
}

// Menus shaped as the main window's: marked texts, a sub-menu, a greyed item, a menu without a key.
std::vector<win32::MenuItem> Menus() {
  return {
      Popup("File(&F)", {Command("Open(&O)", 10), Popup("Sub(&S)", {Command("Alpha(&A)", 21), Command("Beta(&B)", 22)}),
                         Separator(), Command("Grey(&G)", 13, false), Command("Quit(&X)\tAlt+F4", 14)}),
      Popup("View(&V)", {Command("Full(&F)\tAlt+Enter", 30), Command("Shot(&S)", 31),
                         Popup("Format(&T)", {Command("&JPEG", 32), Command("&PNG", 33)})}),
      Popup("Help", {Command("About(&A)", 40)}),
  };
}

// A key as a player types it: down with the modifiers held, or up.
struct Key {
  SDL_Keycode key;
  uint16_t mod;
  bool down;
};
Key Down(SDL_Keycode key, uint16_t mod = KMOD_NONE) { return {key, mod, true}; }
Key Up(SDL_Keycode key, uint16_t mod = KMOD_NONE) { return {key, mod, false}; }

// What the window and the game saw of a run of keys.
struct Seen {
  std::vector<int> commands;  // WM_COMMAND ids, in order
  int entered = 0, left = 0;  // WM_ENTERMENULOOP, WM_EXITMENULOOP
  std::string gamesKeys;      // the key downs that reached the game, by their names
};

class MenuBarAccessKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = std::make_unique<testkit::HeadlessDevice>(320, 200, false, /*menu=*/true);
    ASSERT_TRUE(*h_) << h_->error;
    if (!h_->device->HasRenderer()) GTEST_SKIP() << "no OpenGL";
    win32::SetMenu(h_->window, Menus());
    Frame();  // the bar starts with its first frame
    Drain();
  }
  void TearDown() override {
    win32::CloseMenuBar();
    win32::ResetMessageQueue();
  }
  void Frame() {
    int width = 0, height = 0;
    PresentPicture(*h_, &width, &height);
  }
  // The messages posted since the last look, taken out of the queue.
  void Drain() {
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
      if (msg.message == kCommand) seen_.commands.push_back(int(msg.wParam));
      seen_.entered += msg.message == kEnterMenuLoop;
      seen_.left += msg.message == kExitMenuLoop;
    }
  }
  // One key event as the program meets it: judged by the queue's watch, then taken from the queue; the two
  // agree on every key down.
  void Type(const Key& k) {
    SDL_Event event = KeyEvent(k.key, k.down);
    event.key.keysym.mod = k.mod;
    event.key.windowID = SDL_GetWindowID(win32::GetSdlWindow(h_->window));
    const bool queuedAsBars = win32::MenuBarOwnsEvent(event);
    const bool taken = win32::MenuBarEvent(event);
    if (!k.down) return;
    EXPECT_EQ(queuedAsBars, taken) << SDL_GetKeyName(k.key) << ": the queue's watch and the bar disagree";
    if (!taken) seen_.gamesKeys += std::string(seen_.gamesKeys.empty() ? "" : " ") + SDL_GetKeyName(k.key);
  }
  // Keys typed all at once (no frame between them), then frames until the bar is still.
  void TypeAtOnce(const std::vector<Key>& keys) {
    for (const Key& k : keys) Type(k);
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      Frame();
      Drain();
    }
  }

  std::unique_ptr<testkit::HeadlessDevice> h_;
  Seen seen_;
};

// Alt with a menu's access key (or Alt alone, then the key) opens that menu; in an open menu an item's key
// chooses it, a sub-menu's opens it. Keys typed one frame apart and keys typed all at once do the same.
TEST_F(MenuBarAccessKeys, KeysOpenMenusAndChooseItems) {
  const auto alt = [](SDL_Keycode key) { return std::vector<Key>{Down(SDLK_LALT, KMOD_LALT), Down(key, KMOD_LALT),
                                                                    Up(key, KMOD_LALT), Up(SDLK_LALT)}; };
  const std::vector<Key> altAlone = {Down(SDLK_LALT, KMOD_LALT), Up(SDLK_LALT)};
  const auto then = [](std::vector<Key> keys, std::initializer_list<SDL_Keycode> more) {
    for (SDL_Keycode key : more) {
      keys.push_back(Down(key));
      keys.push_back(Up(key));
    }
    return keys;
  };
  const auto join = [](std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<int> commands;
    const char* gamesKeys;  // the key downs the game saw
    bool menuOpenAfter;     // the bar holds the keys at the end
  } cases[] = {
      {"Alt+V, then F", then(alt(SDLK_v), {SDLK_f}), {30}, "Left Alt", false},
      {"Alt+F, S opens the sub-menu, B", then(alt(SDLK_f), {SDLK_s, SDLK_b}), {22}, "Left Alt", false},
      {"Alt+V, T, P", then(alt(SDLK_v), {SDLK_t, SDLK_p}), {33}, "Left Alt", false},
      {"Alt+V, then Alt+S", join(alt(SDLK_v), alt(SDLK_s)), {31}, "Left Alt", false},
      {"Alt alone, then V and S", then(altAlone, {SDLK_v, SDLK_s}), {31}, "Left Alt", false},
      {"Alt alone, a key of no menu, then F and O", then(altAlone, {SDLK_z, SDLK_f, SDLK_o}), {10}, "Left Alt", false},
      {"Alt alone, Right, Return, F", then(altAlone, {SDLK_RIGHT, SDLK_RETURN, SDLK_f}), {30}, "Left Alt", false},
      {"Alt alone, Left goes round to the last menu, Down, A", then(altAlone, {SDLK_LEFT, SDLK_DOWN, SDLK_a}), {40},
       "Left Alt", false},
      {"a greyed item's key chooses nothing; the menu stays", then(alt(SDLK_f), {SDLK_g}), {}, "Left Alt", true},
      {"a key of no item chooses nothing", then(alt(SDLK_v), {SDLK_q}), {}, "Left Alt", true},
      {"Escape leaves the open menu: the next key is the game's", then(alt(SDLK_f), {SDLK_ESCAPE, SDLK_RETURN}), {},
       "Left Alt Return", false},
      {"Escape leaves the menu mode", then(altAlone, {SDLK_ESCAPE, SDLK_f}), {}, "Left Alt F", false},
      {"Alt alone twice leaves the menu mode", then(join(altAlone, altAlone), {SDLK_v}), {}, "Left Alt V", false},
      {"Alt alone leaves an open menu", then(join(alt(SDLK_f), altAlone), {SDLK_o}), {}, "Left Alt O", false},
      {"Alt with a key of no menu is the game's", then(alt(SDLK_q), {SDLK_f}), {}, "Left Alt Q F", false},
      {"Alt+Enter is the game's", alt(SDLK_RETURN), {}, "Left Alt Return", false},
      {"Alt+F4 is the game's", alt(SDLK_F4), {}, "Left Alt F4", false},
      {"Ctrl+Alt with a menu's key is the game's",
       {Down(SDLK_LCTRL, KMOD_LCTRL), Down(SDLK_LALT, KMOD_LCTRL | KMOD_LALT), Down(SDLK_f, KMOD_LCTRL | KMOD_LALT),
        Up(SDLK_f, KMOD_LCTRL | KMOD_LALT), Up(SDLK_LALT, KMOD_LCTRL), Up(SDLK_LCTRL)},
       {}, "Left Ctrl Left Alt F", false},
      {"a menu's key without Alt is the game's", then({}, {SDLK_f, SDLK_v}), {}, "F V", false},
      {"Alt let go after another key is no menu mode",
       then({Down(SDLK_LALT, KMOD_LALT), Down(SDLK_RETURN, KMOD_LALT), Up(SDLK_RETURN, KMOD_LALT), Up(SDLK_LALT)},
            {SDLK_v}),
       {}, "Left Alt Return V", false},
      {"Shift+Alt let go is no menu mode", then({Down(SDLK_LSHIFT, KMOD_LSHIFT), Down(SDLK_LALT, KMOD_LSHIFT | KMOD_LALT),
                                                 Up(SDLK_LALT, KMOD_LSHIFT), Up(SDLK_LSHIFT)},
                                                {SDLK_v}),
       {}, "Left Shift Left Alt V", false},
  };
  for (const Case& c : cases) {
    for (bool atOnce : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (atOnce ? ", typed at once" : ", a frame between keys"));
      win32::SetMenu(h_->window, Menus());
      Settle();
      seen_ = {};
      if (atOnce) {
        TypeAtOnce(c.keys);
      } else {
        for (const Key& k : c.keys) {
          Type(k);
          Frame();
          Drain();
        }
        Settle();
      }
      EXPECT_EQ(seen_.commands, c.commands);
      EXPECT_EQ(seen_.gamesKeys, c.gamesKeys);
      EXPECT_EQ(win32::MenuBarOwnsEvent(KeyEvent(SDLK_RETURN, true)), c.menuOpenAfter) << "who holds the keys";
      // Every menu loop entered is left once the bar lets go.
      EXPECT_EQ(seen_.entered - seen_.left, c.menuOpenAfter ? 1 : 0);
      Type(Down(SDLK_ESCAPE));
      Settle();
    }
  }
}

// The bar draws a text without its marks and keeps the marked key and where its letter stands in what is
// drawn (UTF-8 bytes), as the pop-up hook sees the items.
TEST_F(MenuBarAccessKeys, MarksBecomeKeysAndTheirLettersPlaces) {
  const struct {
    const char* text;  // UTF-8, as the program's CP932 before the bar
    const char* drawn;
    char key;
    int at;
  } cases[] = {
      {"ファイル(&F)", "ファイル(F)", 'F', 13},
      {"&JPEG", "JPEG", 'J', 0},
      {"ロード項目 1&0", "ロード項目 10", '0', 17},
      {"ロード項目 &Auto", "ロード項目 Auto", 'A', 16},
      {"終了(&x)\tAlt+F4", "終了(x)\tAlt+F4", 'X', 7},
      {"A && B", "A & B", 0, -1},
      {"&&&1", "&1", '1', 1},
      {"00", "00", 0, -1},
  };
  std::vector<win32::MenuItem> items;
  for (const auto& c : cases) items.push_back(Command(win32::Utf8ToAnsi(c.text).c_str(), 50 + int(items.size())));
  std::vector<win32::MenuItem> seen;
  win32::SetMenu(h_->window, {Popup("Menu", items)}, [&](int, win32::MenuItem& popup) { seen = popup.children; });
  ASSERT_TRUE(win32::AcceleratorAllowed(h_->window, 50));
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(seen[i].text, cases[i].drawn);
    EXPECT_EQ(seen[i].accessKey, cases[i].key);
    EXPECT_EQ(seen[i].accessAt, cases[i].at);
  }
}

// The marked letter is underlined: a bar whose one menu marks a letter differs from the same bar unmarked
// by a short line under that letter, and nowhere else.
TEST_F(MenuBarAccessKeys, TheMarkedLetterIsUnderlined) {
  const auto bar = [&](const char* text) {
    win32::SetMenu(h_->window, {Popup(text, {Command("Open", 10)})});
    Settle();
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = PresentPicture(*h_, &width, &height);
    pixels.resize(size_t(width) * size_t(win32::kMenuBarHeight));  // the bar's rows
    return std::make_pair(pixels, width);
  };
  const auto [plain, width] = bar("File");
  const auto [marked, markedWidth] = bar("F&ile");
  ASSERT_EQ(plain.size(), marked.size());
  int changed = 0, left = width, right = -1, top = win32::kMenuBarHeight, bottom = -1;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (testkit::ColorNear(plain[i], marked[i], 24)) continue;
    const int x = int(i) % width, y = int(i) / width;
    ++changed;
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
  EXPECT_GT(changed, 1) << "no underline";
  EXPECT_LE(bottom - top, 1) << "more than a line changed";
  EXPECT_LE(right - left, 12) << "the line is longer than a letter";
  EXPECT_GT(top, win32::kMenuBarHeight / 2) << "the line is not under the text";
}

}  // namespace access_keys
