#pragma once
// One frame of the game's loop as a test runs it through the program's own window and input object.

#include <functional>

#include "app/dx/DIApplication.h"
#include "platform/win32/Message.h"

namespace testkit {

/// The game's loop: each message in turn, a frame (`step`) at once after one that changed the input, and a
/// frame when the queue is empty.
inline void RunLoopFrame(const std::function<void()>& step) {
  win32::MSG msg;
  while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
    win32::TranslateMessage(&msg);
    win32::DispatchMessage(&msg);
    if (DIapp->InputChanged) {
      DIapp->InputChanged = false;
      step();
    }
  }
  step();
}

}  // namespace testkit
