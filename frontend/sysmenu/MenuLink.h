#pragma once
// Start-up's link between the adventure and the menu stack.

namespace sysmenu {

/// Lets the adventure see the menu stack, close it on a reset and reach the system commands.
void InstallMenuLink();

}  // namespace sysmenu
