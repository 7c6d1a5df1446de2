/*
 * Supplies the default seams that the frame step runs on until a subsystem puts its own into the
 * shared `FrameServices` object. `GetFrameServices` builds that object on first use and returns
 * the same one afterwards. Most defaults are neutral, but the clock, message posting and dialog
 * pulse do real work.
 */
#include "app/FrameServices.h"

#include <chrono>
#include <thread>

#include "app/FrameStep.h"
#include "foundation/Timer.h"

double FrameClock::Now() { return TimerSeconds(); }

void FrameClock::Sleep(uint32_t milliseconds) {
  // A yield offers the processor to other threads without asking for a timed wait.
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

const char* FrameDevice::ErrorName(int32_t result) {
  switch (result) {
    case frame_result::kOk: return "S_OK";
    case frame_result::kFail: return "E_FAIL";
    case frame_result::kDeviceLost: return "D3DERR_DEVICELOST";
    case frame_result::kDeviceNotReset: return "D3DERR_DEVICENOTRESET";
    case frame_result::kDriverInternalError: return "D3DERR_DRIVERINTERNALERROR";
    default: return "Unknown";
  }
}

void FrameWindow::Post(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  win32::PostMessage(nullptr, message, wParam, lParam);
}

// Sets the pause directly, without touching dialog depth, device or cursor.
void FrameDialogBox::Pulse(bool disguiseActive) {
  // With no dialog open, entering and leaving leaves the pause as the disguise wants it.
  g_pause = disguiseActive ? 1 : 0;
}

namespace {

FrameServices DefaultServices() {
  FrameServices s;
  s.clock = std::make_shared<FrameClock>();
  s.device = std::make_shared<FrameDevice>();
  s.window = std::make_shared<FrameWindow>();
  s.input = std::make_shared<FrameInput>();
  s.movie = std::make_shared<FrameMovie>();
  s.disguise = std::make_shared<FrameDisguise>();
  s.dialogBox = std::make_shared<FrameDialogBox>();
  // Three separate layers, so one can be replaced without affecting the others.
  s.sprites = std::make_shared<FrameLayer>();
  s.planes = std::make_shared<FrameLayer>();
  s.listMenus = std::make_shared<FrameLayer>();
  s.widgets = std::make_shared<FrameWidgets>();
  s.balloons = std::make_shared<FrameBalloons>();
  s.snapshot = std::make_shared<FrameSnapshot>();
  s.frameRate = std::make_shared<FrameRateText>();
  s.cursor = std::make_shared<FrameCursor>();
  s.scripts = std::make_shared<FrameScripts>();
  return s;
}

}  // namespace

FrameServices& GetFrameServices() {
  static FrameServices services = DefaultServices();
  return services;
}

// Assigns into the existing object, so a held `FrameServices&` stays valid and sees the defaults;
// raw references to the old members may dangle.
void ResetFrameServices() { GetFrameServices() = DefaultServices(); }
