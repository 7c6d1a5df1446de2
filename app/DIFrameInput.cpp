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
  if (!DIapp || index < 0 || index >= 128) return false;
  return (DIapp->Pad.rgbButtons[index] & 0x80) && !(DIapp->PadPrevious.rgbButtons[index] & 0x80);
}

bool DIFrameInput::TakeChanged() {
  std::lock_guard lock(InputLock());
  if (!DIapp || !DIapp->InputChanged) return false;
  DIapp->InputChanged = false;
  return true;
}
