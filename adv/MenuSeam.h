#pragma once
// What the adventure asks of the floating in-game menus and the system
// commands, which live on a higher floor: whether any menu is open, whether
// a slot screen is open, closing them all before a reset, and the commands
// of the message window's buttons. The front end installs the real one.

#include <memory>

/// The menu stack as the adventure sees it; the default has no menus.
class MenuSeam {
 public:
  virtual ~MenuSeam() = default;
  /// The menu stack is not empty.
  virtual bool AnyMenuOpen() { return false; }
  /// A save or load slot screen is open.
  virtual bool SlotScreenOpen() { return false; }
  /// Closes the slot screens scripts opened, then every menu.
  virtual void CloseMenusForReset() {}

  // ---- the system commands the message window's buttons reach ----
  /// The system-menu key may act now.
  virtual bool CanOpenSystemMenu() { return true; }
  /// Opens the system menu, or closes the open one; whether anything happened.
  virtual bool ToggleSystemMenu() { return false; }
  /// Closes the system menu's group; whether anything was closed.
  virtual bool CloseSystemMenuGroup() { return false; }
  /// Opens a slot screen for the player (not for a script); whether it opened.
  virtual bool OpenSaveMenu() { return false; }
  virtual bool OpenLoadMenu() { return false; }
  /// 40400 + slot saves, 40200 + slot loads, with the question mode and the notice.
  virtual void SaveOrLoadByCommand(int /*command*/, int /*ask*/, int /*notify*/) {}
  /// The quick slot (0) holds a save.
  virtual bool QuickSlotHoldsSave() { return false; }
};

/// The installed seam (never null).
MenuSeam& Menus();
/// Installs a seam; null puts the default back.
void SetMenuSeam(std::shared_ptr<MenuSeam> seam);
