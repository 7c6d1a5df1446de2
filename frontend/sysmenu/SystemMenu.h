#pragma once
// The six-entry in-game system menu: save, load, display mode, settings,
// return to the title and quit. Entries not allowed when it opens are grey
// and refused.

#include <functional>
#include <memory>

#include "frontend/sysmenu/Toplevel.h"

namespace sysmenu {

/// Menu commands the system menu posts or listens for.
inline constexpr win32::WPARAM kCommandDisplayMode = 41004, kCommandSettings = 41012, kCommandTitle = 41002;
/// Colours of allowed and refused entries.
inline constexpr uint32_t kEntryAllowedColor = 0xFFFFFFFFu, kEntryRefusedColor = 0xFF808080u;
/// Item flags of the entries.
inline constexpr uint32_t kSystemMenuEntryFlags = 0x10000;
/// The entry ids (0 = refused).
enum system_menu_id_t : uint32_t {
  kEntryRefused = 0,
  kEntrySave = 1,
  kEntryLoad = 2,
  kEntryDisplayMode = 3,
  kEntrySettings = 4,
  kEntryTitle = 5,
  kEntryQuit = 6,
};

/// The display-mode entry's text (CP932) for the display's mode: it names the mode it switches to.
std::string DisplayModeText(bool fullScreen);

/// Makes a slot screen of the system menu's group (true: save); set by the slot screens.
using SlotScreenMaker = std::function<std::shared_ptr<toplevel_menu_t>(bool saving)>;
void SetSlotScreenMaker(SlotScreenMaker maker);

/// The system menu.
class system_menu_t : public toplevel_menu_ex {
 public:
  system_menu_t();
  void decide(menu2::CMenu2& widget, bool decided, const menu2::Cell* cell) override;
  bool window_message(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                      win32::LPARAM lParam) override;
};

}  // namespace sysmenu
