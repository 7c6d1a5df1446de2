#include "frontend/sysmenu/SystemMenu.h"

#include "foundation/StringCast.h"
#include "frontend/sysmenu/SysMenuServices.h"

namespace sysmenu {

namespace {

SlotScreenMaker& SystemMenuSlotScreenMaker() {
  static SlotScreenMaker maker;
  return maker;
}

void SystemMenuPost(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  win32::PostMessage(Services().MainWindow(), message, wParam, lParam);
}

// The display-mode entry names the mode the display is in as the menu is drawn, so that it follows a
// switch made any way: its own entry, Alt+Enter, the menu bar, a script, a switch that failed and fell back.
void NameDisplayModeEntry(menu2::CMenu2& widget, bool fullScreen) {
  const std::string text = DisplayModeText(fullScreen);
  bool renamed = false;
  for (auto& item : widget.current_items()) {
    if (item.get_user() != kEntryDisplayMode || item.text == text) continue;
    item.SetText(text.c_str());
    renamed = true;
  }
  if (!renamed) return;
  // Placed again for its new width (the menu was made with both coordinates automatic).
  widget.MoveTo(menu2::FitMarker, menu2::FitMarker);
  widget.dirty |= menu2::CMenu2::kDirtyLayout;
}

}  // namespace

std::string DisplayModeText(bool fullScreen) {
  return sjis(fullScreen ? "　ウィンドウ表示　" : "フルスクリーン表示");
}

void SetSlotScreenMaker(SlotScreenMaker maker) { SystemMenuSlotScreenMaker() = std::move(maker); }

system_menu_t::system_menu_t() : toplevel_menu_ex(true) {
  SysMenuServices& services = Services();
  const bool noSlotScreen = !IsToplevelMenuOpen();
  struct Entry {
    std::string text;
    uint32_t id;
    bool allowed;
  };
  // The flags are read once: the menu does not follow later changes.
  const Entry entries[] = {
      {sjis("セーブ"), kEntrySave, noSlotScreen && services.SystemFlag(1)},
      {sjis("ロード"), kEntryLoad, noSlotScreen && services.SystemFlag(0)},
      {DisplayModeText(services.FullScreen()), kEntryDisplayMode, true},
      {sjis("環境設定"), kEntrySettings, true},
      {sjis("タイトルに戻る"), kEntryTitle, services.SystemFlag(2)},
      {sjis("ゲーム終了"), kEntryQuit, true},
  };
  for (const Entry& e : entries)
    widget->AddItem(MakeColorItem(kSystemMenuEntryFlags, e.text.c_str(),
                                  e.allowed ? kEntryAllowedColor : kEntryRefusedColor,
                                  e.allowed ? e.id : kEntryRefused));
  // Named before the layout the draw brings up to date, which then measures the new text.
  widget->DrawOverride = [](menu2::CMenu2& w) {
    NameDisplayModeEntry(w, Services().FullScreen());
    return true;
  };
}

void system_menu_t::decide(menu2::CMenu2& w, bool decided, const menu2::Cell* cell) {
  SysMenuServices& services = Services();
  if (!decided) {
    services.PlaySound("se002");
    CloseSystemMenuGroup(false);
    return;
  }
  const int row = cell ? cell->y : -1;
  auto& items = w.current_items();
  if (static_cast<unsigned>(row) >= items.size()) return;
  const uint32_t id = items[size_t(row)].get_user();
  services.ResetMouseButtons();
  FlushKeyMessages();
  FlushMouseMessages();
  switch (id) {
    case kEntryRefused:
      services.PlaySound("se003");
      break;
    case kEntrySave:
    case kEntryLoad:
      services.PlaySound("se001");
      // The system menu stays under the slot screen.
      if (const SlotScreenMaker& maker = SystemMenuSlotScreenMaker())
        PushToplevelMenu(maker(id == kEntrySave));
      break;
    case kEntryDisplayMode:
      services.PlaySound("se001");
      SystemMenuPost(win32::WM_COMMAND, kCommandDisplayMode, 0);
      break;
    case kEntrySettings:
      services.PlaySound("se001");
      CloseSystemMenuGroup(false);
      SystemMenuPost(win32::WM_COMMAND, kCommandSettings, 0);
      break;
    case kEntryTitle:
      SystemMenuPost(win32::WM_COMMAND, kCommandTitle, 0);
      break;
    case kEntryQuit:
      SystemMenuPost(win32::WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

bool system_menu_t::window_message(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                   win32::LPARAM) {
  if (message == win32::WM_COMMAND && (wParam & 0xFFFF) == kCommandSettings) {
    // The settings dialog opens with no menu on the stack.
    int32_t x = 0, y = 0;
    Services().CursorClient(x, y);
    CloseAllMenus();
    win32::PostMessage(window, 0x0200, 0,
                       win32::LPARAM((uint32_t(y) & 0xFFFF) << 16 | (uint32_t(x) & 0xFFFF)));
    win32::PostMessage(window, win32::WM_COMMAND, kCommandSettings, 0);
    return false;
  }
  return true;
}

}  // namespace sysmenu
