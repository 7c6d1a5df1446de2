/*
 * Holds the one installed menu seam and swaps a default in when null is set, so Menus() keeps
 * working.
 */
#include "adv/MenuSeam.h"

namespace {
std::shared_ptr<MenuSeam>& MenuSeamSlot() {
  static std::shared_ptr<MenuSeam> slot = std::make_shared<MenuSeam>();
  return slot;
}
}  // namespace

MenuSeam& Menus() { return *MenuSeamSlot(); }

void SetMenuSeam(std::shared_ptr<MenuSeam> seam) {
  MenuSeamSlot() = seam ? std::move(seam) : std::make_shared<MenuSeam>();
}
