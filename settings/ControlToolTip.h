#pragma once
// The settings dialogs' tool tips: a control's tip shows while the pointer
// rests on it (or the keyboard's focus is on it), and only while the setting
// "BalloonEnable" is on.

#include <string>

/// Shows a tool tip (UTF-8) for the control drawn last when the pointer is over it or `focused`, and
/// "BalloonEnable" is on; true when it was shown.
bool ShowControlToolTip(const std::string& utf8, bool focused);
