#pragma once
// The screen values and settings every menu reads (list menus, balloons and
// the menu2 widgets), in one record that start-up fills from the screen and
// the registry sub-key "main". The defaults answer as a 1024 x 576 program
// with its settings at their defaults.

#include "platform/win32/Window.h"

/// Screen values and settings of the menus.
struct MenuSettings {
  /// `LogicalScreenSize`: the logical screen the menus are laid out on.
  int logicalWidth = 1024, logicalHeight = 576;
  /// `ScreenScale`: the back buffer over the logical screen (1.0 unscaled).
  double screenScale = 1.0;
  /// `ScreenAreaRect`: the screen area in logical coordinates.
  win32::RECT screenArea{0, 0, 1024, 576};
  /// `StandardFontHeight`.
  int standardFontHeight = 20;
  /// `g_wheelEnable` ("WheelEnable"): the mouse wheel produces menu events.
  int wheelEnable = 1;
  /// "BalloonEnable": tooltip balloons are shown.
  int balloonEnable = 1;
  /// "BalloonTime": milliseconds before a requested balloon shows (negative counts as 0).
  int balloonTime = 500;
};

/// The settings in use.
MenuSettings& GetMenuSettings();
