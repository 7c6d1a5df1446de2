// X files: text, binary and compressed.
#include "platform/d3dx9/D3DXFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XFileData parsed;
  std::string error;
  D3DXParseXFile(data, size, &parsed, &error);
  return 0;
}
