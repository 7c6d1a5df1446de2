#pragma once
// A small gallery scene of the menu2 widgets for people to try them with
// keyboard, mouse and pad: a grid menu with row and column headers, a scroll
// bar and tooltips, a one-column command menu beside it (Tab and Shift+Tab
// move the focus between them), and a yes/no box raised above both.

#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "menu/Menu2.h"

struct lua_State;

namespace menu2 {

/// The gallery's scene process ("Menu2Gallery"): clears the screen and owns the menus.
class GalleryProcess : public CProcess {
 public:
  GalleryProcess();
  ~GalleryProcess() override;
  int Draw() override;

  std::shared_ptr<CMenu2> table;     ///< the grid with headers, scroll bar and tooltips
  std::shared_ptr<CMenu2> commands;  ///< one column, same group
  std::shared_ptr<CMenu2> question;  ///< yes/no, raised in front while open
  /// What the player chose, newest last ("decided 2,5", "cancelled", ...).
  std::vector<std::string> log;
};

/// Opens the gallery on top of the process stack (or returns the open one).
GalleryProcess* OpenGallery();
/// Registers the script function `menu2_gallery` (opens the gallery) in a Lua state.
void RegisterGalleryScriptFunction(lua_State* L);

}  // namespace menu2
