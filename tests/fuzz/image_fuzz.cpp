// Images (through the decoder library) and DDS (our own reader).
#include "platform/d3dx9/D3DXImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  D3DXIMAGE_INFO info;
  D3DXGetImageInfoFromFileInMemory(data, static_cast<uint32_t>(size), &info);
  D3DXDecodedImage image;
  D3DXDecodeImage(data, static_cast<uint32_t>(size), &image);
  return 0;
}
