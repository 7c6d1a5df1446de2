#pragma once
// The floating in-game menus: one global stack of top-level menus and the
// "SystemMenu" process that freezes the scene below them while any exists.
// The process is owned by the menus alone; the last one to go ends it and
// gives the scene back its sprites, balloons and list menus.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Process.h"
#include "menu/Menu2.h"
#include "platform/win32/Message.h"

class CListMenu;
class CBalloon;
class D3DPlane;
class ISprite;

namespace sysmenu {

/// The process's name.
inline constexpr const char* kSystemMenuProcessName = "SystemMenu";
/// The frame's update as a message to the menus (WM_USER + 80); lparam points at the seconds (double).
inline constexpr win32::UINT kMenuUpdateMessage = win32::WM_USER + 80;
/// A list menu's flag set while the process lives, beside the lock.
inline constexpr uint32_t kListMenuDimFlag = 0x0002;
/// A list menu's lock flag.
inline constexpr uint32_t kListMenuLockFlag = 0x8000;
/// A balloon's hidden flag.
inline constexpr uint32_t kBalloonHiddenFlag = 4;

/// A window-message handler: true passes the message on, false consumes it.
using MenuHandler = std::function<bool(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM)>;

/// Half-bright colour: red, green and blue halved, alpha kept.
inline uint32_t HalfColor(uint32_t color) { return ((color >> 1) & 0x7F7F7Fu) | (color & 0xFF000000u); }

/// The "SystemMenu" process.
class toplevel_t : public CProcess, public std::enable_shared_from_this<toplevel_t> {
 public:
  toplevel_t();
  ~toplevel_t() override;

  /// Draws the frozen frame on black.
  int Draw() override;
  void OnRelease() override {}

  /// Registers a handler; its key (0 and no entry for an empty function).
  int Register(MenuHandler handler);
  /// Removes a handler by key.
  void Unregister(int key);
  /// Walks the handlers newest first, stopping at the first false; whether all passed.
  bool Dispatch(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);

  /// Whether the frame was captured.
  bool HasBackground() const { return background != nullptr; }

  /// The saved state of one list menu.
  struct ListMenuEntry {
    bool applied = false;
    int savedDim = 1;                                        ///< -1 set, 1 clear
    int savedLock = 1;                                       ///< -1 set, 1 clear
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> colors;  ///< item key: colour before, dimmed colour
  };

  int registrationCounter = 0;
  std::map<int, MenuHandler> handlers;
  std::shared_ptr<D3DPlane> background;
  CListMenu* savedActive = nullptr;
  std::map<CListMenu*, ListMenuEntry> listMenus;
  std::shared_ptr<menu2::CMenu2> barrier;
  std::map<CBalloon*, bool> balloons;
  /// The saved sprite bits, with the serial that tells a reused address from the sprite it was.
  struct SpriteEntry {
    uint64_t serial = 0;
    bool shown = false, playing = false;
  };
  std::map<ISprite*, SpriteEntry> sprites;

 protected:
  /// Hands the update to the menus (message 1104); non-zero lets the process below update.
  int Update(double elapsedSeconds) override;
  /// Hands the message to the menus; 0 = consumed.
  int OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;

 private:
  void CaptureBackground();
  void DimListMenus();
  void RestoreListMenus();
};

/// The base of every floating menu.
class toplevel_menu_t : public std::enable_shared_from_this<toplevel_menu_t> {
 public:
  /// Takes the process, makes and raises the widget and gives it the menu font.
  explicit toplevel_menu_t(bool opener);
  virtual ~toplevel_menu_t();
  toplevel_menu_t(const toplevel_menu_t&) = delete;
  toplevel_menu_t& operator=(const toplevel_menu_t&) = delete;

  /// Stores the flag and leaves the stack.
  virtual void close(bool flag);
  /// The widget's decision (decided true, the cursor cell) or cancel.
  virtual void decide(menu2::CMenu2& widget, bool decided, const menu2::Cell* cell) = 0;

  bool opener = false;
  std::shared_ptr<toplevel_t> process;
  std::shared_ptr<menu2::CMenu2> widget;
  bool closeFlag = false;
};

/// A handler registration with the process; removes its key when it goes.
class menu_registration_t {
 public:
  menu_registration_t() = default;
  menu_registration_t(const std::shared_ptr<toplevel_t>& process, MenuHandler handler);
  ~menu_registration_t();
  menu_registration_t(const menu_registration_t&) = delete;
  menu_registration_t& operator=(const menu_registration_t&) = delete;

  std::weak_ptr<toplevel_t> process;
  int key = 0;
};

/// A floating menu that listens for window messages.
class toplevel_menu_ex : public toplevel_menu_t {
 public:
  explicit toplevel_menu_ex(bool opener);
  /// True passes the message on, false consumes it.
  virtual bool window_message(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                              win32::LPARAM lParam) = 0;

  menu_registration_t registration;
};

/// The base of the save and load slot screens; the mode tells them apart.
class save_load_menu_t : public toplevel_menu_t {
 public:
  using toplevel_menu_t::toplevel_menu_t;
  /// True for the save screen, false for the load screen.
  virtual bool saving() const = 0;
  /// The slot grid's frame with its separators, and its cursor (defined with the screen).
  class frame_appearance_t;
  class cursor_appearance_t;
};

/// The living process, or a new one on top of the process stack.
std::shared_ptr<toplevel_t> GetToplevelProcess();
/// The living process, or null (nothing is made).
std::shared_ptr<toplevel_t> FindToplevelProcess();
/// Pushes a menu at the top; null is ignored.
void PushToplevelMenu(std::shared_ptr<toplevel_menu_t> menu);
/// Removes the stack entry holding this menu; false when none.
bool RemoveToplevelMenu(const toplevel_menu_t* menu);
/// Closes the bottom menu with true until the stack is empty.
void CloseAllMenus();
/// Closes the menus of the system menu's group, bottom first, with the flag; whether any was closed.
bool CloseSystemMenuGroup(bool flag);
/// A slot screen is open.
bool IsToplevelMenuOpen();
/// A message box (the quit box included) is open.
bool IsMessageBoxOpen();
/// The quit box is open.
bool IsQuitBoxOpen();
/// The system menu is open.
bool IsSystemMenuOpen();
/// Closes the bottom-most save screen a script opened; whether one was closed.
bool CloseSaveScreen();
/// Closes the bottom-most load screen a script opened; whether one was closed.
bool CloseLoadScreen();
/// The menus on the stack, bottom first.
const std::deque<std::shared_ptr<toplevel_menu_t>>& MenuStack();

/// Drops every pending keyboard message of the main window (WM_QUIT is posted again).
void FlushKeyMessages();
/// Drops every pending mouse button and wheel message of the main window (moves stay).
void FlushMouseMessages();
/// Writes every line break (CR LF, CR, LF) as CR LF.
std::string NormalizeLineBreaks(const std::string& text);

// ---- widget operations ----
/// An item of one colour; the disabled colour is the colour halved.
menu2::CMenu2Item MakeColorItem(uint32_t flags, const char* text, uint32_t color, uint32_t user = 0,
                                const char* balloon = nullptr);
/// Sets both colours and the disabled colour, bumping the change counter (never 0) per changed field.
void SetItemColor(menu2::CMenu2Item& item, uint32_t color);
/// The menu font height for a base scale: scale × 20 + 0.5, at least 10.
int MenuFontHeight(float baseScale);
/// Gives the widget the menu font of kind 1 at a height.
void SetWidgetFont(menu2::CMenu2& widget, int height);

/// The frame metrics the slot screens start from: 18 × 18 cells, margins unset.
struct menu_frame_metrics_t {
  static constexpr int32_t kUnset = INT32_MIN;
  int32_t cellWidth = 18, cellHeight = 18;
  int32_t margins[4] = {kUnset, kUnset, kUnset, kUnset};  ///< left, top, right, bottom
};

/// One entry of a slot screen before it is filled: no slot, empty texts and lists.
struct slot_entry_record_t {
  int32_t index = -1;
  std::string number, caption, time, snapshotCaption, label;
  std::vector<std::string> lines, pictures;
};

}  // namespace sysmenu
