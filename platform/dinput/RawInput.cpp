/*
 * Turns SDL mouse events into numbered records that a window procedure can fetch. Registration
 * checks the whole request, starts the event watch and sets the shared state. While the mouse is
 * registered, each motion, known button or wheel event given to RecordRawInput is stored under a
 * new handle and announced by WM_INPUT carrying that handle, which GetRawInputData looks up. One
 * mutex guards the registration and the stored records.
 */
#include "platform/dinput/RawInput.h"

#include <SDL.h>

#include <deque>
#include <mutex>

#include "platform/dinput/EventWatch.h"
#include "platform/win32/Window.h"

namespace dinput {
namespace {

// Records wait for the window procedure; a window that never reads them
// must not make the queue grow without end.
constexpr size_t kKeptRecords = 1024;

struct Records {
  std::mutex lock;
  bool mouseRegistered = false;
  // Null means no fixed target: each record is then announced to the window its event names.
  win32::HWND target = nullptr;
  HRAWINPUT lastHandle = 0;
  std::deque<std::pair<HRAWINPUT, RAWINPUT>> kept;
};

Records& TheRecords() {
  static Records records;
  return records;
}

// Returns 0 for a button without a flag; RecordRawInput drops such an event.
uint16_t ButtonFlags(uint8_t sdlButton, bool down) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return down ? RI_MOUSE_LEFT_BUTTON_DOWN : RI_MOUSE_LEFT_BUTTON_UP;
    case SDL_BUTTON_RIGHT:
      return down ? RI_MOUSE_RIGHT_BUTTON_DOWN : RI_MOUSE_RIGHT_BUTTON_UP;
    case SDL_BUTTON_MIDDLE:
      return down ? RI_MOUSE_MIDDLE_BUTTON_DOWN : RI_MOUSE_MIDDLE_BUTTON_UP;
    case SDL_BUTTON_X1:
      return down ? RI_MOUSE_BUTTON_4_DOWN : RI_MOUSE_BUTTON_4_UP;
    case SDL_BUTTON_X2:
      return down ? RI_MOUSE_BUTTON_5_DOWN : RI_MOUSE_BUTTON_5_UP;
    default:
      return 0;
  }
}

constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorInvalidParameter = 87;

// Kept per thread, so a failure on one thread does not overwrite another's error. Successful calls
// leave it as it was.
thread_local uint32_t t_lastError = 0;

bool Fail(uint32_t error) {
  t_lastError = error;
  return false;
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }

bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, uint32_t count) {
  if (!devices || count == 0) return Fail(kErrorInvalidParameter);
  // Every entry is checked before the second loop changes anything, so one bad entry leaves the
  // registration untouched.
  for (uint32_t i = 0; i < count; ++i) {
    const RAWINPUTDEVICE& d = devices[i];
    if (d.usUsagePage != HID_USAGE_PAGE_GENERIC || d.usUsage != HID_USAGE_GENERIC_MOUSE)
      return Fail(kErrorInvalidParameter);
    if ((d.dwFlags & RIDEV_REMOVE) && d.hwndTarget) return Fail(kErrorInvalidParameter);
  }
  if (!detail::StartInput()) return Fail(kErrorNotReady);
  Records& r = TheRecords();
  std::lock_guard guard(r.lock);
  // All entries concern the one mouse, so they apply in order and the last one decides. A removal
  // also discards the records still waiting.
  for (uint32_t i = 0; i < count; ++i) {
    bool remove = devices[i].dwFlags & RIDEV_REMOVE;
    r.mouseRegistered = !remove;
    r.target = remove ? nullptr : devices[i].hwndTarget;
    if (remove) r.kept.clear();
  }
  return true;
}

uint32_t GetRawInputData(HRAWINPUT handle, uint32_t command, RAWINPUT* data, uint32_t* size) {
  constexpr uint32_t kError = static_cast<uint32_t>(-1);
  if (command != RID_INPUT || !size) return kError;
  Records& r = TheRecords();
  std::lock_guard guard(r.lock);
  // Reading leaves the record in place, so the same handle serves first the size query and then
  // the copy.
  for (const auto& [h, record] : r.kept) {
    if (h != handle) continue;
    if (!data) {
      *size = record.header.dwSize;
      return 0;
    }
    if (*size < record.header.dwSize) return kError;
    *data = record;
    return record.header.dwSize;
  }
  return kError;
}

namespace detail {

void RecordRawInput(const SDL_Event& event) {
  RAWINPUT record;
  record.header.dwType = RIM_TYPEMOUSE;
  record.header.dwSize = kRawMouseRecordSize;
  record.header.hDevice = 1;
  uint32_t windowId = 0;
  switch (event.type) {
    case SDL_MOUSEMOTION:
      record.mouse.lLastX = event.motion.xrel;
      record.mouse.lLastY = event.motion.yrel;
      windowId = event.motion.windowID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      record.mouse.usButtonFlags = ButtonFlags(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
      if (record.mouse.usButtonFlags == 0) return;
      windowId = event.button.windowID;
      break;
    case SDL_MOUSEWHEEL: {
      // 120 units a notch, positive away from the user, whatever the system's scroll direction.
      int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      int units = notches * 120;
      if (units == 0) return;
      // The motion must fit a signed 16-bit field: 300 notches make 36000 units and are held at
      // 32767, while -2 notches make -240, stored as 0xFF10.
      if (units > 32767) units = 32767;
      if (units < -32768) units = -32768;
      record.mouse.usButtonFlags = RI_MOUSE_WHEEL;
      record.mouse.usButtonData = static_cast<uint16_t>(static_cast<int16_t>(units));
      windowId = event.wheel.windowID;
      break;
    }
    default:
      return;
  }
  Records& r = TheRecords();
  HRAWINPUT handle;
  win32::HWND target;
  {
    std::lock_guard guard(r.lock);
    if (!r.mouseRegistered) return;
    handle = ++r.lastHandle;
    if (handle <= 0) handle = r.lastHandle = 1;
    r.kept.emplace_back(handle, record);
    // The oldest record goes first; asking for its handle afterwards gives the error value.
    if (r.kept.size() > kKeptRecords) r.kept.pop_front();
    target = r.target;
  }
  // Looked up and posted after the lock is released, so no window code runs while the records are
  // held.
  if (!target && windowId != 0) target = win32::FindWindowBySdlId(windowId);
  win32::PostMessage(target, WM_INPUT, 0, handle);
}

}  // namespace detail
}  // namespace dinput
