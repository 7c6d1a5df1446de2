// "ZF" blocks, plain and with the check trailer behind them.
#include <cstdlib>

#include "foundation/ZStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t out = 0;
  auto plain = DecompressZF(data, static_cast<uint32_t>(size), &out, 1u << 24);
  const ZfUnpacked checked = DecompressZFChecked(data, static_cast<uint32_t>(size), 1u << 24);
  // What a checked read takes, a plain read takes alike.
  if (checked.ok() && (!plain || out != checked.size)) std::abort();
  return 0;
}
