#pragma once
// What the title process needs of the program around it: the main window's
// queue and pointer, sounds, the cursor look, the input devices, the script
// runner and the adventure's layers. The default talks to the real program;
// tests put in a fake.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/Message.h"
#include "platform/win32/Window.h"

/// One poll of the inputs `PadToKeys` reads.
struct TitlePadInput {
  bool padAttached = false;
  /// The pad's stick axes and their range's upper end.
  int32_t axisX = 0, axisY = 0, axisRange = 0;
  /// Pad buttons 0-7 down now and one poll earlier.
  std::array<bool, 8> pad{}, padBefore{};
  /// Wheel motion of this poll (positive: a forward turn) and whether the mouse has a wheel.
  int32_t wheel = 0;
  bool hasWheel = false;
  /// "WheelEnable".
  bool wheelEnabled = false;
  /// The fourth and fifth mouse buttons, now and before.
  bool mouse4 = false, mouse4Before = false, mouse5 = false, mouse5Before = false;
  /// The keyboard's numeric-pad Enter, Backspace and Space, now and before.
  bool padEnter = false, padEnterBefore = false;
  bool backspace = false, backspaceBefore = false;
  bool space = false, spaceBefore = false;
  /// The keyboard's repeat delay and interval, seconds.
  double repeatDelay = 0.25, repeatInterval = 0.033;
};

/// The program's services as the title uses them.
class TitleServices {
 public:
  virtual ~TitleServices() = default;
  /// The main window (may be null).
  virtual win32::HWND Window();
  /// Posts a message to the main window.
  virtual void Post(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
  /// The pointer in client coordinates: where the last move message or warp put it, else the system's
  /// answer; false when it cannot be read.
  virtual bool PointerClient(win32::POINT& point);
  /// Puts the system pointer at a client point.
  virtual void MovePointerClient(win32::POINT point);
  /// A move message reported the pointer at a client point.
  virtual void NotePointer(win32::POINT point);
  /// Forgets the noted place: the next read asks the system.
  virtual void ForgetPointer();
  /// Plays a sound effect once at the sound-effect volume.
  virtual void PlaySound(const char* name);
  /// `SetCursorState`.
  virtual void SetCursorLook(int state);
  /// The program is paused.
  virtual bool Paused();
  /// Ctrl, the key of custom key slot 6 or pad button 2 is down.
  virtual bool SpeedUpHeld();
  /// `MatchTypedWord`.
  virtual bool TypedWord(const char* word);
  /// This poll's pad, wheel and keys.
  virtual TitlePadInput ReadPadInput();
  /// `CallScript`: pushes a frame of the script at the label; false when it could not.
  virtual bool CallScript(const std::string& script, const std::string& label);
  /// `ScriptHasLabel`.
  virtual bool ScriptHasLabel(const std::string& script, const std::string& label);
  /// Captures the back buffer into the named adventure layer.
  virtual void CaptureToLayer(const char* name);
  /// A list menu is the active one.
  virtual bool ListMenuActive();
  /// Shows the window menu's File pop-up at the pointer (message 1024).
  virtual void ShowWindowMenu();
};

/// The installed services (never null).
TitleServices& GetTitleServices();
/// Installs services; null puts the defaults back.
void SetTitleServices(std::shared_ptr<TitleServices> services);
