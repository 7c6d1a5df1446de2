#pragma once
// What the adventure asks of the floating in-game menus, which live on a
// higher floor: whether any is open, whether a slot screen is open, and
// closing them all before a reset. The front end installs the real one.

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
};

/// The installed seam (never null).
MenuSeam& Menus();
/// Installs a seam; null puts the default back.
void SetMenuSeam(std::shared_ptr<MenuSeam> seam);
