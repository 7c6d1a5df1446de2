/*
 * Takes one message per turn and runs a frame step when the queue is empty or a message changed a
 * mouse button.
 */
#include "app/MessageLoop.h"

#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "platform/win32/Message.h"

int RunMessageLoop() {
  g_framesStarted = 1;
  win32::MSG msg;
  for (;;) {
    // PM_NOREMOVE leaves the message queued, so GetMessage takes it and can report WM_QUIT.
    if (g_pause || win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_NOREMOVE)) {
      int result = win32::GetMessage(&msg, nullptr, 0, 0);
      if (result == 0) return static_cast<int>(msg.wParam);
      if (result == -1) return -1;
      if (!GetFrameServices().window->TranslateAccelerator(msg)) {
        win32::TranslateMessage(&msg);
        win32::DispatchMessage(&msg);
      }
      // A mouse button change runs a frame even while paused.
      if (!GetFrameServices().input->TakeChanged()) continue;
    }
    RunFrame(1);
  }
}
