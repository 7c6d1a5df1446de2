#pragma once
// The settings dialogs' tool tips: a control's tip shows once the pointer has
// rested on it (or the keyboard's focus has stayed on it) for "BalloonTime"
// milliseconds, and only while the setting "BalloonEnable" is on.

#include <string>

/// Shows a tool tip (UTF-8) for the control drawn last when the pointer is over it or `focused`, has been
/// for "BalloonTime" milliseconds of frames (a negative setting counts as 0), and "BalloonEnable" is on;
/// true when it was shown.
bool ShowControlToolTip(const std::string& utf8, bool focused);
