#pragma once
// The main window's menu bar, drawn with Dear ImGui over the top of the
// game's picture. Choosing an item posts WM_COMMAND with its id to the
// window; opening and closing a menu post WM_ENTERMENULOOP and
// WM_EXITMENULOOP, and each pop-up asks for its items' states as it opens.

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Window.h"

union SDL_Event;

namespace win32 {

/// One item of a menu: a command, a separator or a sub-menu (CP932 text, "&" marks dropped).
struct MenuItem {
  std::string text;
  int id = 0;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> children;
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
/// Hands an event to the menu bar; true when the bar takes it (the game does not see it).
bool MenuBarEvent(const SDL_Event& event);
/// Draws the menu bar into the window's current frame (the device calls it before showing a frame).
void DrawWindowOverlay(SDL_Window* window, int width, int height);

}  // namespace win32
