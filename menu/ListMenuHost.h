#pragma once
// What the list menus and balloons read of the program around them: the
// screen values and settings start-up fills in, and the window, pointer and
// cursor they talk to. The defaults answer as a 1024 × 576 program with
// its settings at their defaults; start-up puts the real values in and
// tests install a fake host.

#include <memory>

#include "platform/win32/Window.h"

/// Screen values and settings of the list menus and balloons.
struct ListMenuSettings {
  /// `LogicalScreenSize`.
  int logicalWidth = 1024, logicalHeight = 576;
  /// `ScreenScale`: the back buffer over the logical screen (1.0 unscaled).
  double screenScale = 1.0;
  /// `ScreenAreaRect`: the screen area in logical coordinates.
  win32::RECT screenArea{0, 0, 1024, 576};
  /// `StandardFontHeight`.
  int standardFontHeight = 20;
  /// `g_wheelEnable` ("WheelEnable").
  int wheelEnable = 1;
  /// "BalloonEnable".
  int balloonEnable = 1;
  /// "BalloonTime", milliseconds.
  int balloonTime = 500;
};

/// The settings in use.
ListMenuSettings& GetListMenuSettings();

/// The window, the pointer and the mouse cursor as the list menus use them.
class ListMenuHost {
 public:
  virtual ~ListMenuHost() = default;
  /// `IsMainWindowActive`.
  virtual bool WindowActive();
  /// The pointer in client coordinates.
  virtual win32::POINT Pointer();
  /// Puts the system pointer at once (client coordinates).
  virtual void PutPointer(win32::POINT at);
  /// `SetCursorState`.
  virtual void SetCursorState(int state);
};

/// The host in use (never null).
ListMenuHost& GetListMenuHost();
/// Replaces the host (null: the default one).
void SetListMenuHost(std::shared_ptr<ListMenuHost> host);
