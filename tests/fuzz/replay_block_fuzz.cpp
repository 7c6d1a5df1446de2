// The save-point replay block of a save slot.
#include "adv/SaveReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadReplayBlock(data, size);
  ResetReplayState();
  return 0;
}
