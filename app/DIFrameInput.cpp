/*
 * Forwards the frame step's input questions to `DIapp` under the input lock, taken before the
 * pointer is tested; without an input object the answers are false and the actions do nothing.
 */
#include "app/DIFrameInput.h"

#include "app/dx/DIApplication.h"

bool DIFrameInput::PadInUse() {
  std::lock_guard lock(InputLock());
  return DIapp && (DIapp->DeviceFlags & kInputPadSetUp);
}

void DIFrameInput::AdvanceClock(double seconds) {
  std::lock_guard lock(InputLock());
  if (DIapp) DIapp->InputClock += seconds;
}

void DIFrameInput::Poll() {
  std::lock_guard lock(InputLock());
  if (DIapp) DIapp->Poll();
}

bool DIFrameInput::PadButtonWentDown(int index) {
  std::lock_guard lock(InputLock());
  return DIapp && DIapp->PeekPress(PressKind::kPadButton, index);
}

bool DIFrameInput::TakeChanged() {
  std::lock_guard lock(InputLock());
  // Test and clear share one lock, so each change is reported once.
  if (!DIapp || !DIapp->InputChanged) return false;
  DIapp->InputChanged = false;
  return true;
}
