#pragma once
// The settings and screen values the menu2 widgets read, as start-up loads
// them from the registry sub-key "main" and the screen settings.

#include "engine/InputSystem.h"

namespace menu2 {

/// "BalloonEnable": tooltip balloons are shown.
inline int g_balloonEnable = 1;
/// "BalloonTime": milliseconds before a requested balloon shows (negative counts as 0).
inline int g_balloonTime = 500;
/// "WheelEnable": the mouse wheel produces menu events (one switch with the engine's input).
using ::g_wheelEnable;

/// The logical screen the menus are laid out on.
inline int g_logicalScreenWidth = 1024;
inline int g_logicalScreenHeight = 576;
/// The back buffer's size over the logical screen's (the standard frame's default scale).
inline float g_screenScale = 1.0f;

}  // namespace menu2
