// SPA/SPX sprite files and the sprite scripts inside them.
#include "engine/SpriteData.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string path = fuzz::WriteInput(data + 1, size - 1, (data[0] & 1) ? "fuzz.spx" : "fuzz.spa");
  LoadSpriteData(path.c_str(), 1);
  return 0;
}
