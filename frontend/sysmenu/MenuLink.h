#pragma once
// Start-up's link between the adventure and the menu stack.

namespace sysmenu {

/// Lets the adventure see the menu stack and close it on a reset.
void InstallMenuLink();

}  // namespace sysmenu
