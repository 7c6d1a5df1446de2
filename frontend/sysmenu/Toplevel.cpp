#include "frontend/sysmenu/Toplevel.h"

#include <algorithm>
#include <cmath>

#include "app/dx/D3DApplication.h"
#include "foundation/Log.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/Menu2Font.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"

namespace sysmenu {

namespace {

std::deque<std::shared_ptr<toplevel_menu_t>>& ToplevelStack() {
  static std::deque<std::shared_ptr<toplevel_menu_t>> stack;
  return stack;
}

std::weak_ptr<toplevel_t>& ToplevelProcessSlot() {
  static std::weak_ptr<toplevel_t> slot;
  return slot;
}

/// The automatic placement of `menu2::make_menu`.
const float kToplevelAutoPlacement[2] = {menu2::FitMarker, menu2::FitMarker};

template <class T>
bool ToplevelStackHolds() {
  for (const auto& m : ToplevelStack())
    if (dynamic_cast<const T*>(m.get())) return true;
  return false;
}

// The queue hands WM_QUIT out whatever the filter; it is put back and ends the flush.
void FlushToplevelRange(win32::UINT first, win32::UINT last) {
  win32::HWND window = Services().MainWindow();
  win32::MSG msg;
  while (win32::PeekMessage(&msg, window, first, last, win32::PM_REMOVE)) {
    if (msg.message == win32::WM_QUIT) {
      win32::PostQuitMessage(int(msg.wParam));
      return;
    }
  }
}

}  // namespace

// ---- the process ----

toplevel_t::toplevel_t() : CProcess(kSystemMenuProcessName) {
  CaptureBackground();
  savedActive = CListMenu::Active();
  DimListMenus();
  // Widgets raised before the barrier stay in the frozen picture only.
  const float origin[2] = {0, 0};
  barrier = std::make_shared<menu2::CMenu2>(origin, origin, nullptr);
  barrier->shown = false;
  barrier->drawn = false;
  menu2::CWidgets& widgets = menu2::CWidgets::Instance();
  widgets.Raise(barrier.get());
  widgets.lowestDrawnGroup = barrier->group;
  for (const auto& b : CBalloon::List()) {
    balloons[b.get()] = (b->flags & kBalloonHiddenFlag) == 0;
    b->flags |= kBalloonHiddenFlag;
  }
}

toplevel_t::~toplevel_t() {
  for (const auto& b : CBalloon::List()) {
    auto it = balloons.find(b.get());
    if (it == balloons.end()) continue;
    if (it->second)
      b->flags &= ~kBalloonHiddenFlag;
    else
      b->flags |= kBalloonHiddenFlag;
  }
  balloons.clear();
  menu2::CWidgets::Instance().lowestDrawnGroup = 0;
  barrier.reset();
  RestoreListMenus();
  if (savedActive && CListMenu::Exists(savedActive)) CListMenu::Reactivate(savedActive);
  savedActive = nullptr;
  background.reset();
  Services().ResetMouseButtons();
  if (ToplevelProcessSlot().expired()) ToplevelProcessSlot().reset();
}

void toplevel_t::CaptureBackground() {
  // Not captured yet: the menus stand on black, as when a device cannot copy its back buffer.
  background.reset();
}

void toplevel_t::DimListMenus() {
  for (const auto& menu : CListMenu::Menus()) {
    auto [it, added] = listMenus.try_emplace(menu.get());
    ListMenuEntry& e = it->second;
    if (!added || e.applied) continue;
    e.savedDim = (menu->style & kListMenuDimFlag) ? -1 : 1;
    e.savedLock = (menu->style & kListMenuLockFlag) ? -1 : 1;
    menu->style |= kListMenuDimFlag | kListMenuLockFlag;
    for (size_t i = 0; i < menu->items.size(); ++i) {
      const uint32_t before = menu->items[i].color;
      const uint32_t dimmed = HalfColor(before);
      e.colors[i] = {before, dimmed};
      menu->items[i].color = dimmed;
    }
    e.applied = true;
  }
}

void toplevel_t::RestoreListMenus() {
  for (const auto& menu : CListMenu::Menus()) {
    auto it = listMenus.find(menu.get());
    if (it == listMenus.end() || !it->second.applied) continue;
    const ListMenuEntry& e = it->second;
    const auto put = [&](uint32_t flag, int saved) {
      if (saved < 0)
        menu->style |= flag;
      else
        menu->style &= ~flag;
    };
    put(kListMenuDimFlag, e.savedDim);
    put(kListMenuLockFlag, e.savedLock);
    for (const auto& [index, colors] : e.colors)
      if (index < menu->items.size()) menu->items[index].color = colors.first;
  }
  listMenus.clear();
}

int toplevel_t::Update(double elapsedSeconds) {
  double seconds = elapsedSeconds;
  return Dispatch(Services().MainWindow(), kMenuUpdateMessage, 0, reinterpret_cast<win32::LPARAM>(&seconds)) ? 1
                                                                                                          : 0;
}

int toplevel_t::Draw() {
  if (D3dapp && D3dapp->Device)
    D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f,
                          0);
  return 1;
}

int toplevel_t::OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  return Dispatch(window, message, wParam, lParam) ? 1 : 0;
}

int toplevel_t::Register(MenuHandler handler) {
  if (!handler) return 0;
  const int key = --registrationCounter;
  handlers[key] = std::move(handler);
  return key;
}

void toplevel_t::Unregister(int key) { handlers.erase(key); }

bool toplevel_t::Dispatch(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  // A handler may close the last menu, which ends this process: keep it until the walk is over.
  auto keep = weak_from_this().lock();
  // Walk by key, so a handler that changes the table cannot leave the walk on a dead entry.
  bool started = false;
  int last = 0;
  for (;;) {
    auto it = started ? handlers.upper_bound(last) : handlers.begin();
    if (it == handlers.end()) return true;
    started = true;
    last = it->first;
    MenuHandler handler = it->second;  // the entry may go while it runs
    if (!handler(window, message, wParam, lParam)) return false;
  }
}

// ---- the menus ----

toplevel_menu_t::toplevel_menu_t(bool openerFlag) : opener(openerFlag), process(GetToplevelProcess()) {
  widget = menu2::make_menu(kToplevelAutoPlacement, kToplevelAutoPlacement,
                            [this](menu2::CMenu2& w, bool decided, const menu2::Cell* cell) {
                              // Closing inside decide may drop the last owner; finish the call first.
                              auto keep = weak_from_this().lock();
                              decide(w, decided, cell);
                            });
  menu2::CWidgets::Instance().Raise(widget.get());
  widget->font = menu2::GetMenuFont(MenuFontHeight(float(GetMenuSettings().screenScale)), 1, false,
                                    false, 0, 0);
  if (auto& frame = widget->frameLook.look; frame && frame->scale != 1.0f) {
    frame->SetScale(1.0f);
    widget->dirty |= menu2::CMenu2::kDirtyLayout;
  }
}

toplevel_menu_t::~toplevel_menu_t() {
  if (widget) widget->OnResult = nullptr;
}

void toplevel_menu_t::close(bool flag) {
  closeFlag = flag;
  RemoveToplevelMenu(this);
}

menu_registration_t::menu_registration_t(const std::shared_ptr<toplevel_t>& p, MenuHandler handler)
    : process(p), key(p ? p->Register(std::move(handler)) : 0) {}

menu_registration_t::~menu_registration_t() {
  if (key == 0) return;
  if (auto p = process.lock()) p->Unregister(key);
}

toplevel_menu_ex::toplevel_menu_ex(bool openerFlag)
    : toplevel_menu_t(openerFlag),
      registration(process, [this](win32::HWND w, win32::UINT m, win32::WPARAM wp, win32::LPARAM lp) {
        // The handler may close this menu; keep it alive until it returns.
        auto keep = weak_from_this().lock();
        return window_message(w, m, wp, lp);
      }) {}

// ---- the stack ----

std::shared_ptr<toplevel_t> GetToplevelProcess() {
  if (auto p = ToplevelProcessSlot().lock()) return p;
  auto p = std::make_shared<toplevel_t>();
  ToplevelProcessSlot() = p;
  return p;
}

std::shared_ptr<toplevel_t> FindToplevelProcess() { return ToplevelProcessSlot().lock(); }

void PushToplevelMenu(std::shared_ptr<toplevel_menu_t> menu) {
  if (menu) ToplevelStack().push_back(std::move(menu));
}

bool RemoveToplevelMenu(const toplevel_menu_t* menu) {
  auto& stack = ToplevelStack();
  auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& m) { return m.get() == menu; });
  if (it == stack.end()) return false;
  // Out of the stack first: the menu's destructor may look at the stack.
  std::shared_ptr<toplevel_menu_t> gone = std::move(*it);
  stack.erase(it);
  gone.reset();
  return true;
}

void CloseAllMenus() {
  auto& stack = ToplevelStack();
  while (!stack.empty()) {
    std::shared_ptr<toplevel_menu_t> bottom = stack.front();
    bottom->close(true);
    // A close that did not leave the stack must not hold the loop forever.
    if (!stack.empty() && stack.front() == bottom) RemoveToplevelMenu(bottom.get());
  }
}

bool CloseSystemMenuGroup(bool flag) {
  bool closed = false;
  for (;;) {
    auto& stack = ToplevelStack();
    auto it = std::find_if(stack.begin(), stack.end(), [](const auto& m) { return m->opener; });
    if (it == stack.end()) return closed;
    std::shared_ptr<toplevel_menu_t> menu = *it;
    menu->close(flag);
    if (std::find(stack.begin(), stack.end(), menu) != stack.end()) RemoveToplevelMenu(menu.get());
    closed = true;
  }
}

bool IsToplevelMenuOpen() { return ToplevelStackHolds<save_load_menu_t>(); }
bool IsMessageBoxOpen() { return ToplevelStackHolds<messagebox_t>(); }
bool IsQuitBoxOpen() { return ToplevelStackHolds<end_messagebox_t>(); }
bool IsSystemMenuOpen() { return ToplevelStackHolds<system_menu_t>(); }

namespace {
bool CloseToplevelSlotScreen(bool saving) {
  for (const auto& m : ToplevelStack()) {
    auto* screen = dynamic_cast<save_load_menu_t*>(m.get());
    if (!screen || screen->opener || screen->saving() != saving) continue;
    std::shared_ptr<toplevel_menu_t> keep = m;
    keep->close(true);
    return true;
  }
  return false;
}
}  // namespace

bool CloseSaveScreen() { return CloseToplevelSlotScreen(true); }
bool CloseLoadScreen() { return CloseToplevelSlotScreen(false); }

const std::deque<std::shared_ptr<toplevel_menu_t>>& MenuStack() { return ToplevelStack(); }

void FlushKeyMessages() { FlushToplevelRange(0x100, 0x109); }
void FlushMouseMessages() { FlushToplevelRange(0x201, 0x20D); }

std::string NormalizeLineBreaks(const std::string& text) {
  // CR and LF are never the second byte of a double-byte character, so the bytes can be walked directly.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// ---- widget operations ----

menu2::CMenu2Item MakeColorItem(uint32_t flags, const char* text, uint32_t color, uint32_t user,
                                const char* balloon) {
  menu2::CMenu2Item item(flags, text, user, balloon);
  item.colors[0] = item.colors[1] = color;
  item.colors[2] = HalfColor(color);
  item.version = 1;
  return item;
}

void SetItemColor(menu2::CMenu2Item& item, uint32_t color) {
  const uint32_t wanted[3] = {color, color, HalfColor(color)};
  for (int i = 0; i < 3; ++i) {
    if (item.colors[i] == wanted[i]) continue;
    item.colors[i] = wanted[i];
    if (++item.version == 0) item.version = 1;
  }
}

int MenuFontHeight(float baseScale) { return std::max(10, int(baseScale * 20.0f + 0.5f)); }

}  // namespace sysmenu
