#include "platform/win32/MenuBar.h"

#include <SDL2/SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/ImGuiSupport.h"
#include "platform/win32/Message.h"
#include "platform/win32/WindowEvents.h"


namespace win32 {

namespace {

constexpr UINT WM_ENTERMENULOOP_ = 0x0211;
constexpr UINT WM_EXITMENULOOP_ = 0x0212;

struct Bar {
  HWND window = nullptr;
  SDL_Window* sdl = nullptr;
  std::vector<MenuItem> menus;  // texts in UTF-8
  MenuPopupHook onPopup;
  bool started = false;
  // The GL context the bar's GL objects (program, buffers, atlas) were made in; null while it has none.
  SDL_GLContext glContext = nullptr;
  // The window ImGui's platform half reads (size, pointer): the one the bar was last drawn in.
  SDL_Window* platformWindow = nullptr;
  bool open = false;
  int openIndex = -1;
  bool closeRequested = false;  // Escape closes the open menu at the next frame
  // Alt pressed and let go alone puts the bar in its menu mode: no menu open yet, the keys held, one top
  // menu marked (the arrows move the mark, Return or Down opens it, its access key or another's opens that).
  bool armed = false;
  int armedIndex = 0;
  int openTop = -1;         // a top menu to open at the next frame (Return or Down in the menu mode)
  std::string pendingKeys;  // access keys typed to the bar, each chosen in the deepest menu open at its frame
  bool altAlone = false;    // Alt is down with no other key or button since (as the bar takes events)
  bool queuedAltAlone = false;  // the same, as the events are queued
  uint32_t pressesTaken = 0;     // the buttons whose press the bar took: their releases are its too
  // The bar holds the keys, judged as events are queued: from a menu opening or a tracked pop-up shown to
  // the point where it lets them go (a queued Escape for its menu, which the bar itself sees only as the
  // window takes it from the queue; a menu or pop-up closed; the bar removed). Changed only by HoldKeys.
  bool keysHeld = false;
  // How many times the bar has let go of the keys: each is a point in the queue's order, after which the
  // game's keyboard keeps what is typed.
  uint64_t keysLetGo = 0;
  // The pop-up of TrackPopupMenu: the bar's menu shown, where, whether ImGui was told to open it,
  // and what runs as it closes.
  int trackIndex = -1;
  POINT trackAt;
  bool trackShown = false;
  std::function<void()> trackClose;
  ImVector<ImWchar> ranges;
  // The characters the atlas was asked for (each once, UTF-8) and a mark for each.
  std::string glyphs;
  std::vector<bool> asked;
  bool atlasStale = false;  // characters were asked for after the atlas was built
};

constexpr const char* kTrackedPopupName = "##tracked";

Bar& TheBar() {
  static Bar bar;
  return bar;
}

bool HoldsKeys(const Bar& bar) { return bar.window && bar.sdl && !bar.menus.empty() && bar.keysHeld; }

// Every change of who holds the keys passes here, and each letting go is counted once: the keyboard below
// forgets only the changes queued before the latest one.
void HoldKeys(Bar& bar, bool held) {
  if (bar.keysHeld && !held) ++bar.keysLetGo;
  bar.keysHeld = held;
}

void ToUtf8(std::vector<MenuItem>& items) {
  for (MenuItem& item : items) {
    item.accessKey = AccessKeyOf(item.text);
    item.accessAt = -1;
    // The mark is the first "&" not doubled; the letter after it stands where the text before it ends.
    for (size_t i = 0; item.accessKey && i + 1 < item.text.size(); ++i) {
      if (item.text[i] != '&') continue;
      if (item.text[i + 1] != '&') {
        item.accessAt = static_cast<int>(AnsiToUtf8(DropAccessMarks(item.text.substr(0, i))).size());
        break;
      }
      ++i;
    }
    item.text = AnsiToUtf8(DropAccessMarks(item.text));
    ToUtf8(item.children);
  }
}

// The access key a key event types: its letter (upper case) or digit; 0 for any other key.
char KeyOfEvent(const SDL_KeyboardEvent& key) {
  const int virtualKey = VirtualKey(key.keysym.sym);
  const bool typed = (virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9');
  return typed ? static_cast<char>(virtualKey) : 0;
}

// The menu mode ended and the keys typed to the bar forgotten.
void EndMenuMode(Bar& bar) {
  bar.armed = false;
  bar.armedIndex = 0;
  bar.openTop = -1;
  bar.pendingKeys.clear();
}

bool IsAltKey(SDL_Keycode sym) { return sym == SDLK_LALT || sym == SDLK_RALT; }

// The first enabled item of a menu level with the access key, or null.
MenuItem* ItemOfKey(std::vector<MenuItem>& items, char key) {
  if (!key) return nullptr;
  for (MenuItem& item : items)
    if (!item.separator && item.enabled && item.accessKey == key) return &item;
  return nullptr;
}

// A key event of the bar's own window with no dialog over it: only those can open a closed bar.
bool KeyForClosedBar(const Bar& bar, const SDL_KeyboardEvent& key) {
  return bar.started && bar.sdl && key.windowID == SDL_GetWindowID(bar.sdl) && !ImGuiDialogOver(bar.sdl);
}

// Alt (without Ctrl) with a top menu's access key, typed to a closed bar: it opens that menu; any other
// Alt chord stays the game's (Alt+Enter, Alt+F4).
bool OpensTopMenu(Bar& bar, const SDL_KeyboardEvent& key) {
  const uint16_t mod = key.keysym.mod;
  return (mod & KMOD_ALT) && !(mod & KMOD_CTRL) && KeyForClosedBar(bar, key) &&
         ItemOfKey(bar.menus, KeyOfEvent(key)) != nullptr;
}

// Follows Alt pressed and let go with nothing between (the menu mode's key), as one of the bar's two
// watches sees the events; true for the Alt let go alone.
bool AltLetGoAlone(bool& alone, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (!IsAltKey(event.key.keysym.sym))
        alone = false;
      else if (!event.key.repeat)
        alone = !(event.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT));
      return false;
    case SDL_KEYUP: {
      if (!IsAltKey(event.key.keysym.sym)) return false;
      const bool was = alone;
      alone = false;
      return was;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
      alone = false;
      return false;
    case SDL_WINDOWEVENT:
      // A focus lost with Alt down (Alt+Tab) lets Alt go without a key between.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) alone = false;
      return false;
    default:
      return false;
  }
}

// Appends the characters of an item's texts (its own and its children's) that the atlas was not asked for
// yet, and marks the atlas stale when there were any. Called where texts change, not every frame.
void TakeNewCharacters(Bar& bar, const MenuItem& item) {
  if (bar.asked.empty()) bar.asked.assign(IM_UNICODE_CODEPOINT_MAX + 1, false);
  const char* p = item.text.c_str();
  const char* end = p + item.text.size();
  while (p < end) {
    unsigned c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    if (c < bar.asked.size() && !bar.asked[c]) {
      bar.asked[c] = true;
      bar.glyphs.append(p, size_t(n));
      bar.atlasStale = true;
    }
    p += n;
  }
  for (const MenuItem& child : item.children) TakeNewCharacters(bar, child);
}

// The pop-up hook may rename items as the pop-up opens (a save slot's line carries the story's caption):
// what it wrote is taken for the atlas at once.
void RunPopupHook(Bar& bar, int index, MenuItem& popup) {
  if (!bar.onPopup) return;
  bar.onPopup(index, popup);
  TakeNewCharacters(bar, popup);
}

// The atlas holds the glyphs of the texts the bar was given, rather than every common Japanese character:
// it is rebuilt before a frame when texts brought new characters.
void TakeNewGlyphs(Bar& bar) {
  if (!bar.atlasStale) return;
  bar.atlasStale = false;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui::GetIO().Fonts->Clear();
  AddTextFont({bar.glyphs}, bar.ranges);
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

void Start(Bar& bar) {
  if (bar.started) return;
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  if (!context) return;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  AddTextFont({bar.glyphs}, bar.ranges);
  bar.atlasStale = false;
  StyleDialogColors();
  // The bar fills exactly the strip the window keeps for it.
  ImGuiStyle& style = ImGui::GetStyle();
  // (The font's size is known from its configuration before the atlas is built.)
  if (!io.Fonts->ConfigData.empty())
    style.FramePadding.y = std::max(0.0f, (float(kMenuBarHeight) - io.Fonts->ConfigData[0].SizePixels) / 2.0f);
  ImGui_ImplSDL2_InitForOpenGL(bar.sdl, context);
  bar.platformWindow = bar.sdl;
  bar.started = true;
}

// A bar given to a window made anew reads that window, not the one gone (whose size SDL no longer tells).
void TakeWindow(Bar& bar) {
  if (bar.platformWindow == bar.sdl) return;
  EndImGuiPlatform();
  ImGui_ImplSDL2_InitForOpenGL(bar.sdl, SDL_GL_GetCurrentContext());
  bar.platformWindow = bar.sdl;
}

// Frees the bar's GL objects in their own context; away from it (gone, or another current) they are only
// forgotten, as their names would be other objects there.
void ReleaseGlContext(Bar& bar) {
  if (!bar.glContext) return;
  SDL_Window* currentWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  const bool away = current && current != bar.glContext;
  if (away) SDL_GL_MakeCurrent(currentWindow, nullptr);
  ImGui_ImplOpenGL3_Shutdown();
  if (away) SDL_GL_MakeCurrent(currentWindow, current);
  bar.glContext = nullptr;
}

// The bar's GL objects in the current context: a device made anew (a failed reset) draws in another.
void TakeGlContext(Bar& bar) {
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  if (bar.glContext == current) return;
  ReleaseGlContext(bar);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  bar.glContext = current;
}

bool HasEnabledItem(const std::vector<MenuItem>& items, int id) {
  for (const MenuItem& item : items) {
    if (item.separator || !item.enabled) continue;
    if (item.children.empty() ? item.id == id : HasEnabledItem(item.children, id)) return true;
  }
  return false;
}

// Underlines the access key's letter of an item about to be drawn, where its label will stand: at the
// cursor (in a menu bar, half the item spacing further in), one line of text high.
class AccessUnderline {
 public:
  AccessUnderline(const MenuItem& item, bool inBar)
      : item_(item), list_(ImGui::GetWindowDrawList()), at_(ImGui::GetCursorScreenPos()) {
    if (inBar) at_.x += std::floor(ImGui::GetStyle().ItemSpacing.x * 0.5f);
    at_.y += ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
  }
  ~AccessUnderline() {
    if (item_.accessAt < 0 || size_t(item_.accessAt) >= item_.text.size()) return;
    const char* text = item_.text.c_str();
    const char* letter = text + item_.accessAt;
    const float x0 = at_.x + ImGui::CalcTextSize(text, letter).x;
    const float x1 = x0 + ImGui::CalcTextSize(letter, letter + 1).x;
    const float y = at_.y + ImGui::GetFontSize();
    list_->AddLine(ImVec2(x0, y), ImVec2(x1, y), ImGui::GetColorU32(item_.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled));
  }

 private:
  const MenuItem& item_;
  ImDrawList* list_;
  ImVec2 at_;
};

// An item; a bold one has its label drawn again a pixel to the right.
bool MenuItemShown(const MenuItem& item) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const AccessUnderline underline(item, false);
  const bool chosen = ImGui::MenuItem(item.text.c_str(), nullptr, item.checked, item.enabled);
  if (item.bold) {
    const ImVec2 min = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 1, std::max(at.y, min.y)),
                                        ImGui::GetColorU32(item.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled),
                                        item.text.c_str());
  }
  return chosen;
}

// The next access key typed to the bar, taken by the menu level being drawn when it is the deepest one
// open (no menu of its own open above it); 0 when it is not, or no key waits.
char TakeKeyForLevel(Bar& bar) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (bar.pendingKeys.empty() || g.OpenPopupStack.Size != g.BeginPopupStack.Size) return 0;
  const char key = bar.pendingKeys.front();
  bar.pendingKeys.erase(0, 1);
  return key;
}

void Items(std::vector<MenuItem>& items, HWND window, bool tracked) {
  Bar& bar = TheBar();
  // An access key opens its sub-menu in this frame (its level then takes the next key) or chooses its item
  // as a click would.
  const MenuItem* byKey = ItemOfKey(items, TakeKeyForLevel(bar));
  for (MenuItem& item : items) {
    if (item.separator) {
      ImGui::Separator();
    } else if (!item.children.empty()) {
      if (&item == byKey) ImGui::OpenPopup(item.text.c_str());
      const AccessUnderline underline(item, false);
      if (ImGui::BeginMenu(item.text.c_str(), item.enabled)) {
        Items(item.children, window, tracked);
        ImGui::EndMenu();
      }
    } else if (MenuItemShown(item) || &item == byKey) {
      if (&item == byKey) {
        ImGui::CloseCurrentPopup();
        bar.pendingKeys.clear();  // typed into the menu that closes
      }
      if (tracked) {
        EndTrackedPopupMenu(item.id);
        return;  // the items may have changed under the close hook
      }
      PostMessage(window, WM_COMMAND, static_cast<WPARAM>(item.id), 0);
      // One more frame lets the bar see that the menu closed.
      PostMessage(window, WM_PAINT, 0, 0);
    }
  }
}

}  // namespace

void SetMenu(HWND window, std::vector<MenuItem> menus, MenuPopupHook onPopup) {
  Bar& bar = TheBar();
  if (bar.window && bar.window != window) SetWindowMenuStrip(bar.window, false);
  SetWindowMenuStrip(window, !menus.empty());
  if (menus.empty()) HoldKeys(bar, false);
  ToUtf8(menus);
  bar.window = menus.empty() ? nullptr : window;
  bar.sdl = menus.empty() ? nullptr : GetSdlWindow(window);
  bar.menus = std::move(menus);
  bar.onPopup = std::move(onPopup);
  // Keys typed to the old menus are not the new ones'; the menu mode, if on, ends at the next frame.
  EndMenuMode(bar);
  for (const MenuItem& menu : bar.menus) TakeNewCharacters(bar, menu);
}

void CloseMenuBar() {
  Bar& bar = TheBar();
  if (bar.window) SetWindowMenuStrip(bar.window, false);
  if (bar.started) {
    ReleaseGlContext(bar);
    EndImGuiPlatform();
    ImGui::DestroyContext();
  }
  HoldKeys(bar, false);
  // Field by field: copying an empty ImVector hands memcpy a null pointer.
  bar.window = nullptr;
  bar.sdl = nullptr;
  bar.menus.clear();
  bar.onPopup = nullptr;
  bar.started = false;
  bar.open = false;
  bar.openIndex = -1;
  bar.closeRequested = false;
  EndMenuMode(bar);
  bar.altAlone = false;
  bar.queuedAltAlone = false;
  bar.trackIndex = -1;
  bar.trackShown = false;
  bar.trackClose = nullptr;
  bar.ranges.clear();
  bar.glyphs.clear();
  bar.asked.clear();
  bar.atlasStale = false;
}

bool TrackPopupMenu(HWND window, int index, POINT at, std::function<void()> onClose) {
  Bar& bar = TheBar();
  if (!HasMenu(window) || index < 0 || size_t(index) >= bar.menus.size() || bar.menus[size_t(index)].children.empty())
    return false;
  if (bar.trackIndex >= 0) EndTrackedPopupMenu(0);
  RunPopupHook(bar, index, bar.menus[size_t(index)]);
  bar.trackIndex = index;
  HoldKeys(bar, true);
  bar.trackAt = at;
  bar.trackClose = std::move(onClose);
  PostMessage(window, WM_PAINT, 0, 0);
  return true;
}

bool TrackedPopupMenu(int* index, POINT* at) {
  const Bar& bar = TheBar();
  if (bar.trackIndex < 0) return false;
  if (index) *index = bar.trackIndex;
  if (at) *at = bar.trackAt;
  return true;
}

void EndTrackedPopupMenu(int id) {
  Bar& bar = TheBar();
  if (bar.trackIndex < 0) return;
  const bool known = id != 0 && size_t(bar.trackIndex) < bar.menus.size() &&
                     HasEnabledItem(bar.menus[size_t(bar.trackIndex)].children, id);
  bar.trackIndex = -1;
  // Once drawn, the pop-up is one of the bar's open menus, which lets go as the next frame closes it.
  HoldKeys(bar, bar.keysHeld && bar.open);
  std::function<void()> onClose = std::move(bar.trackClose);
  bar.trackClose = nullptr;
  if (onClose) onClose();
  if (known) PostMessage(bar.window, WM_COMMAND, static_cast<WPARAM>(id), 0);
  // One more frame lets the bar see that the pop-up closed.
  if (bar.window) PostMessage(bar.window, WM_PAINT, 0, 0);
}

bool HasMenu(HWND window) { return window && TheBar().window == window && !TheBar().menus.empty(); }

namespace {
bool HoldsItem(const std::vector<MenuItem>& items, int id) {
  for (const MenuItem& item : items)
    if (!item.separator && (item.children.empty() ? item.id == id : HoldsItem(item.children, id))) return true;
  return false;
}
}  // namespace

bool AcceleratorAllowed(HWND window, int id) {
  Bar& bar = TheBar();
  if (!HasMenu(window)) return true;
  for (size_t i = 0; i < bar.menus.size(); ++i) {
    MenuItem& popup = bar.menus[i];
    if (!HoldsItem(popup.children, id)) continue;
    RunPopupHook(bar, static_cast<int>(i), popup);
    return HasEnabledItem(popup.children, id);
  }
  return true;
}

namespace {

// A move or a press is the bar's where it lands on a window of the bar's last frame (its strip or an open
// menu), or while the bar holds the pointer; judged at the event's own point, as Dear ImGui's capture flag
// is the last frame's and would keep the bar's a move that has left it (and the game would read its click at
// the old place).
bool PointOnBar(float x, float y) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiWindow* window : g.Windows)
    if (window->Active && !window->Hidden && window->OuterRectClipped.Contains(ImVec2(x, y))) return true;
  return false;
}

// An open menu takes every move and press, as a menu loop does; so does a button held since a press on the bar.
bool PointerHeldByBar() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.Size > 0 || g.ActiveId != 0) return true;
  for (int i = 0; i < IM_ARRAYSIZE(g.IO.MouseDown); ++i)
    if (g.IO.MouseDown[i] && g.IO.MouseDownOwned[i]) return true;
  return false;
}

// The bar holds the keys for a menu open or about to open, or for its menu mode.
bool Holding(const Bar& bar) { return bar.open || bar.armed || bar.openTop >= 0 || !bar.pendingKeys.empty(); }

// Escape, or Alt alone, leaves the menus and the menu mode at once for the keys; an open pop-up goes as the
// next frame draws the bar.
void LeaveMenus(Bar& bar) {
  HoldKeys(bar, false);  // (let go already as the key was queued, when it passed the queue's watch)
  bar.closeRequested = true;
  EndMenuMode(bar);
  if (bar.open) PostMessage(bar.window, WM_EXITMENULOOP_, 0, 0);
  bar.open = false;
  bar.openIndex = -1;
}

// A key typed to the bar: true when the bar takes it.
bool BarKeyDown(Bar& bar, const SDL_KeyboardEvent& key) {
  if (!Holding(bar)) {
    if (!OpensTopMenu(bar, key)) return false;
    HoldKeys(bar, true);
    bar.pendingKeys.push_back(KeyOfEvent(key));
    return true;
  }
  // An open menu takes the keys, as a menu loop does.
  const SDL_Keycode sym = key.keysym.sym;
  const bool popupOpen = bar.openIndex >= 0 || bar.trackIndex >= 0 || bar.openTop >= 0 || !bar.pendingKeys.empty();
  if (sym == SDLK_ESCAPE) {
    if (bar.trackIndex < 0) LeaveMenus(bar);
  } else if (KeyOfEvent(key) && !(key.keysym.mod & KMOD_CTRL)) {
    bar.pendingKeys.push_back(KeyOfEvent(key));
  } else if (bar.armed && !popupOpen) {
    const int count = static_cast<int>(bar.menus.size());
    if (sym == SDLK_LEFT) bar.armedIndex = (bar.armedIndex + count - 1) % count;
    if (sym == SDLK_RIGHT) bar.armedIndex = (bar.armedIndex + 1) % count;
    if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER || sym == SDLK_DOWN || sym == SDLK_UP) bar.openTop = bar.armedIndex;
  }
  return true;
}

}  // namespace

bool MenuBarEvent(const SDL_Event& event) {
  Bar& bar = TheBar();
  if (!bar.started || !bar.window) return false;
  ImGui_ImplSDL2_ProcessEvent(&event);
  bool taken = false;
  if (AltLetGoAlone(bar.altAlone, event) && KeyForClosedBar(bar, event.key) && bar.trackIndex < 0) {
    // Alt alone enters the menu mode, or leaves the menus and the mode.
    if (Holding(bar)) {
      LeaveMenus(bar);
    } else {
      HoldKeys(bar, true);
      bar.armed = true;
      bar.armedIndex = 0;
    }
    PostMessage(bar.window, WM_PAINT, 0, 0);
  }
  switch (event.type) {
    case SDL_MOUSEMOTION:
      taken = PointerHeldByBar() || PointOnBar(float(event.motion.x), float(event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN: {
      taken = PointerHeldByBar() || PointOnBar(float(event.button.x), float(event.button.y));
      const uint32_t button = 1u << (event.button.button & 31);
      bar.pressesTaken = taken ? bar.pressesTaken | button : bar.pressesTaken & ~button;
      break;
    }
    case SDL_MOUSEBUTTONUP: {
      // A release goes where its press went.
      const uint32_t button = 1u << (event.button.button & 31);
      taken = (bar.pressesTaken & button) != 0 || ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
      bar.pressesTaken &= ~button;
      break;
    }
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      taken = PointerHeldByBar() || PointOnBar(float(x), float(y));
      break;
    }
    case SDL_KEYDOWN:
      // Escape closes the open menu: it is gone for the keys at once, though its pop-up goes only as the
      // next frame draws the bar, so a key typed right after Escape is the game's.
      taken = BarKeyDown(bar, event.key);
      break;
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      taken = Holding(bar);
      break;
    case SDL_WINDOWEVENT:
      // The menu mode ends with the focus, as a menu loop does; an open menu stays as it was.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && bar.openIndex < 0 && bar.trackIndex < 0 &&
          Holding(bar))
        LeaveMenus(bar);
      break;
    default:
      break;
  }
  // A press anywhere ends the menu mode (one on the bar opens its menu as it would without it).
  if (event.type == SDL_MOUSEBUTTONDOWN && bar.armed && bar.openTop < 0 && bar.pendingKeys.empty()) {
    LeaveMenus(bar);
    taken = true;
  }
  // An open menu pauses the game, so no frame would run: each event the bar
  // takes asks for a repaint, which draws the bar with the event seen.
  if (taken || Holding(bar)) PostMessage(bar.window, WM_PAINT, 0, 0);
  return taken;
}

uint64_t MenuBarKeysLetGo() { return TheBar().keysLetGo; }

bool MenuBarOwnsEvent(const SDL_Event& event) {
  Bar& bar = TheBar();
  if (!bar.window || !bar.sdl || bar.menus.empty()) return false;
  const bool open = HoldsKeys(bar);
  const auto onBar = [&](uint32_t windowId, int y) { return windowId == SDL_GetWindowID(bar.sdl) && y < kMenuBarHeight; };
  if (AltLetGoAlone(bar.queuedAltAlone, event) && KeyForClosedBar(bar, event.key) && bar.trackIndex < 0)
    HoldKeys(bar, !open);  // the keys behind Alt alone are the menu mode's, or the game's again
  switch (event.type) {
    case SDL_KEYDOWN:
      // The events queued behind an Escape for the open menu are the game's; those behind Alt with a menu's
      // access key are the menu's.
      if (open && bar.trackIndex < 0 && event.key.keysym.sym == SDLK_ESCAPE) HoldKeys(bar, false);
      if (!open && OpensTopMenu(bar, event.key)) {
        HoldKeys(bar, true);
        return true;
      }
      return open;
    case SDL_MOUSEBUTTONDOWN:
      return open || onBar(event.button.windowID, event.button.y);
    case SDL_MOUSEWHEEL: {
      int y = 0;
      SDL_GetMouseState(nullptr, &y);
      return open || onBar(event.wheel.windowID, y);
    }
    default:
      return false;
  }
}

namespace {

// The bar in its strip. Under a dialog it is inert, as a window's menu bar is while a modal dialog is open:
// closed, taking neither the pointer nor the buttons, and leaving the pointer's shape and capture to the dialog.
void DrawBar(SDL_Window* window, bool inert) {
  Bar& bar = TheBar();
  if (!bar.window || window != bar.sdl || bar.menus.empty()) return;
  Start(bar);
  if (!bar.started) return;
  TakeWindow(bar);
  TakeGlContext(bar);
  TakeNewGlyphs(bar);
  ImGui_ImplOpenGL3_NewFrame();
  if (inert) {
    ImGuiIO& io = ImGui::GetIO();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    io.DisplaySize = ImVec2(float(w), float(h));
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& down : io.MouseDown) down = false;
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) bar.closeRequested = true;
    // Keys typed to the bar before the dialog came are not the dialog's to choose by.
    if (bar.armed || bar.openTop >= 0 || !bar.pendingKeys.empty()) LeaveMenus(bar);
  } else {
    NewImGuiPlatformFrame(window);
  }
  ImGui::NewFrame();
  if (bar.closeRequested) {
    bar.closeRequested = false;
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
  }
  int opened = -1;
  if (ImGui::BeginMainMenuBar()) {
    // With no menu open, the menu mode's Return or a top menu's access key opens that menu in this frame.
    MenuItem* byKey = bar.openTop >= 0 && size_t(bar.openTop) < bar.menus.size() ? &bar.menus[size_t(bar.openTop)] : nullptr;
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) {
      if (!byKey) byKey = ItemOfKey(bar.menus, TakeKeyForLevel(bar));
      bar.openTop = -1;
      if (byKey) bar.armed = false;
    }
    for (size_t i = 0; i < bar.menus.size(); ++i) {
      MenuItem& popup = bar.menus[i];
      bool wasOpen = bar.openIndex == static_cast<int>(i);
      if (&popup == byKey) ImGui::OpenPopup(popup.text.c_str());
      // The menu mode's mark: a hovered menu's highlight under the label.
      ImDrawList* list = ImGui::GetWindowDrawList();
      const bool marked = bar.armed && bar.armedIndex == static_cast<int>(i);
      if (marked) {
        list->ChannelsSplit(2);
        list->ChannelsSetCurrent(1);
      }
      const AccessUnderline underline(popup, true);
      const bool menuOpen = ImGui::BeginMenu(popup.text.c_str(), popup.enabled);
      if (marked) {
        list->ChannelsSetCurrent(0);
        list->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(ImGuiCol_HeaderHovered));
        list->ChannelsMerge();
      }
      if (menuOpen) {
        if (!wasOpen) RunPopupHook(bar, static_cast<int>(i), popup);
        opened = static_cast<int>(i);
        Items(popup.children, bar.window, false);
        ImGui::EndMenu();
      }
    }
    ImGui::EndMainMenuBar();
  }
  if (bar.trackIndex >= 0 && size_t(bar.trackIndex) < bar.menus.size()) {
    if (!bar.trackShown) {
      ImGui::OpenPopup(kTrackedPopupName);
      bar.trackShown = true;
    }
    ImGui::SetNextWindowPos(ImVec2(float(bar.trackAt.x), float(bar.trackAt.y)), ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
    if (ImGui::BeginPopup(kTrackedPopupName)) {
      Items(bar.menus[size_t(bar.trackIndex)].children, bar.window, true);
      if (bar.trackIndex >= 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        ImGui::CloseCurrentPopup();
        EndTrackedPopupMenu(0);
      }
      ImGui::EndPopup();
    } else {
      EndTrackedPopupMenu(0);  // a click elsewhere closed it
    }
  }
  if (bar.trackIndex < 0 && bar.trackShown) {
    // Closed from outside the frame: ImGui still holds it open.
    if (ImGui::BeginPopup(kTrackedPopupName)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    bar.trackShown = false;
  }
  bool open = opened >= 0 || bar.trackIndex >= 0 || bar.armed;
  if (open != bar.open) {
    HoldKeys(bar, open);
    PostMessage(bar.window, open ? WM_ENTERMENULOOP_ : WM_EXITMENULOOP_, 0, 0);
    PostMessage(bar.window, WM_PAINT, 0, 0);
  }
  bar.open = open;
  bar.openIndex = opened;
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // A pop-up that opened in this frame may have brought texts with new characters: one more frame draws
  // them, with their glyphs taken before it starts.
  // Keys typed faster than the menus open are taken one level a frame.
  if (bar.atlasStale || !bar.pendingKeys.empty()) PostMessage(bar.window, WM_PAINT, 0, 0);
}

}  // namespace

void ReleaseWindowOverlay() {
  Bar& bar = TheBar();
  if (bar.glContext && bar.glContext == SDL_GL_GetCurrentContext()) ReleaseGlContext(bar);
}

void DrawWindowOverlay(SDL_Window* window, int width, int height) {
  (void)width;
  (void)height;
  // A dialog over the window is drawn over the bar, which stays in its strip.
  const bool dialog = ImGuiDialogOver(window);
  DrawBar(window, dialog);
  if (dialog) DrawImGuiDialog(window);
}

}  // namespace win32
