#pragma once
// Input without devices: SDL events pushed as the system would queue them
// (keys, mouse, window focus) and virtual pads that tests move by hand.

#include <cstdint>
#include <vector>

#include "platform/win32/Window.h"

struct _SDL_Joystick;

namespace testkit {

/// Pushes a key event for an SDL scancode.
void PushKey(int sdlScancode, bool down);
/// Pushes a mouse button event (SDL numbering: 1 left, 2 middle, 3 right, 4, 5).
void PushMouseButton(int sdlButton, bool down);
/// Pushes the pointer's move to a point of a window (the window's own pixels, a menu bar's rows included), as
/// the video driver queues it.
void PushPointerMove(win32::HWND window, int x, int y);
/// Pushes a mouse button event at a point of a window, as the video driver queues it.
void PushMouseButtonAt(win32::HWND window, int sdlButton, bool down, int x, int y);
/// Pushes relative mouse motion.
void PushMouseMotion(int dx, int dy);
/// Pushes a wheel motion in notches (positive away from the user).
void PushWheel(int notches);
/// Pushes a focus gained or lost event for a window.
void PushFocus(win32::HWND window, bool gained);
/// Takes every queued message and returns the handles of the WM_INPUT ones, oldest first.
std::vector<intptr_t> TakeRawInputHandles();
/// Empties SDL's event queue and the window thread's message queue.
void ClearInputQueues();
/// A hidden offscreen window for devices that need one; null when video cannot start.
win32::HWND MakeInputWindow();

/// A virtual pad that lives as long as the object.
class VirtualPad {
 public:
  /// A game controller with SDL's standard layout (XInput's): 15 buttons, 6 axes.
  static VirtualPad GameController();
  /// A plain joystick.
  static VirtualPad Joystick(int axes, int buttons, int hats);
  VirtualPad(VirtualPad&& other) noexcept;
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  ~VirtualPad();

  /// True when SDL attached it.
  bool Attached() const { return joystick_ != nullptr; }
  void SetButton(int button, bool down);
  void SetAxis(int axis, int16_t value);
  /// SDL hat bits (1 up, 2 right, 4 down, 8 left).
  void SetHat(int hat, uint8_t value);
  /// Removes it now (as a pad pulled out).
  void Detach();

 private:
  explicit VirtualPad(int deviceIndex);
  _SDL_Joystick* joystick_ = nullptr;
  int32_t instanceId_ = -1;
};

}  // namespace testkit
