// Save files: a "ZF" block unpacked and split into header, block and replay block.
#include <memory>

#include "foundation/ZStream.h"
#include "script/SaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SaveRecord record;
  // The body as it lies in a file, and the same bytes taken as an already unpacked body.
  uint32_t bodySize = 0;
  if (auto body = DecompressZF(data, static_cast<uint32_t>(size), &bodySize, 1u << 22))
    SplitSaveBody(body.get(), bodySize, record);
  SplitSaveBody(data, size, record);
  ReplayBlockFits(data, size);
  return 0;
}
