#pragma once
// The main window's menu bar, drawn with Dear ImGui in the strip a framed
// window keeps above its client area (over the picture's top rows in full
// screen). Choosing an item (by the pointer, or by its access key: Alt with a
// menu's key, or Alt alone and then the key, opens that menu; in an open menu
// an item's key chooses it) posts WM_COMMAND with its id to the window;
// opening and closing a menu post WM_ENTERMENULOOP and WM_EXITMENULOOP, and
// each pop-up asks for its items' states as it opens.

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Window.h"

union SDL_Event;

namespace win32 {

/// One item of a menu: a command, a separator or a sub-menu (CP932 text; the bar drops its "&" marks and
/// keeps the marked key).
struct MenuItem {
  std::string text;
  int id = 0;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> children;
  bool bold = false;  ///< the pop-up's default item
  char accessKey = 0;  ///< the marked letter or digit, upper case (0 for none); set by SetMenu from the text
  int accessAt = -1;   ///< where the marked letter stands in the text the bar draws (its byte), -1 for none
};

/// Called as a top-level pop-up opens, with its index and items, to set their states.
using MenuPopupHook = std::function<void(int index, MenuItem& popup)>;

/// Attaches a menu bar to the window (an empty list removes it).
void SetMenu(HWND window, std::vector<MenuItem> menus, MenuPopupHook onPopup = {});
/// Removes the bar and lets go of its drawing objects; called while the window's
/// drawing context still exists.
void CloseMenuBar();
/// The window has a menu bar attached.
bool HasMenu(HWND window);
/// Whether an accelerator may send its command: the pop-up holding the command's item has its states set
/// (as it would be opened) and a greyed item lets nothing through, as the system's accelerators do. A
/// window without a bar, or a command without an item, always may.
bool AcceleratorAllowed(HWND window, int id);
/// An event as it is queued: true for a press, wheel turn or key that the bar will take (a press on the
/// bar's rows, anything while one of its menus is open, up to an Escape that closes it; Alt with a menu's
/// access key and what follows it; what follows Alt pressed and let go alone), so the game's input devices
/// do not record it. Window thread only.
bool MenuBarOwnsEvent(const SDL_Event& event);
/// How many times the bar has let go of the keys it held (a menu closed or an Escape queued that closes
/// it, a pop-up of TrackPopupMenu ended, the bar removed): each is a point in the queue's order, and the
/// game's keyboard keeps the keys typed after it. Window thread only.
uint64_t MenuBarKeysLetGo();
/// Hands an event to the menu bar; true when the bar takes it (the game does not see it).
bool MenuBarEvent(const SDL_Event& event);
/// Shows the bar's top-level pop-up `index` as a pop-up menu whose top edge is centred on a client
/// point, as a pop-up of the bar opens: its hook sets the states first, a chosen item posts
/// WM_COMMAND, and `onClose` runs once as it closes. False (and `onClose` not kept) when the window
/// has no such pop-up.
bool TrackPopupMenu(HWND window, int index, POINT at, std::function<void()> onClose = {});
/// A pop-up of TrackPopupMenu is waiting for a choice; its index and point.
bool TrackedPopupMenu(int* index = nullptr, POINT* at = nullptr);
/// Closes the tracked pop-up; an id of one of its enabled items is posted as WM_COMMAND, 0 posts nothing.
void EndTrackedPopupMenu(int id);
/// Draws the menu bar into the window's current frame (the device calls it before showing a frame).
void DrawWindowOverlay(SDL_Window* window, int width, int height);
/// The device's GL context (current) is about to be deleted: what the bar made in it goes with it, and
/// is made again in the next context it is drawn in.
void ReleaseWindowOverlay();

}  // namespace win32
