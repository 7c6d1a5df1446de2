#pragma once
// What the list menus and balloons read of the program around them: the
// window, pointer and cursor they talk to (their settings are the menus'
// one record). The defaults answer as a 1024 × 576 program with
// its settings at their defaults; start-up puts the real values in and
// tests install a fake host.

#include <memory>

#include "menu/MenuSettings.h"
#include "platform/win32/Window.h"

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
  /// Whether the pointer stands where the program itself last put it (a jump or a glide's step showing):
  /// no move of the player's since.
  virtual bool PutByProgram();
  /// `SetCursorState`.
  virtual void SetCursorState(int state);
};

/// The host in use (never null).
ListMenuHost& GetListMenuHost();
/// Replaces the host (null: the default one).
void SetListMenuHost(std::shared_ptr<ListMenuHost> host);
