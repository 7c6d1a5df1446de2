// "ZF" blocks.
#include "foundation/ZStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t out = 0;
  DecompressZF(data, static_cast<uint32_t>(size), &out, 1u << 24);
  return 0;
}
