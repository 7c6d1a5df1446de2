#pragma once
// Picture files for tests, made the way the program saves its own: the
// pixels go into a device surface and the image layer encodes it. A failed
// encode is a test failure and gives no bytes. Header-only: only binaries
// that link the device and image layers include it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Resources.h"
#include "platform/d3dx9/D3DXImage.h"
#include "tests/testkit/Sandbox.h"

namespace testkit {

/// A picture's colour (ARGB) at (x, y), counted from its top left.
using PixelFunction = std::function<uint32_t(uint32_t x, uint32_t y)>;

/// width × height pixels (ARGB, row by row) as a file of the kind.
inline std::string EncodePicture(IDirect3DDevice9& device, uint32_t width, uint32_t height,
                                 const std::vector<uint32_t>& pixels, D3DXIMAGE_FILEFORMAT kind = D3DXIFF_PNG) {
  if (pixels.size() != size_t(width) * height) {
    ADD_FAILURE() << pixels.size() << " pixels for a " << width << " x " << height << " picture";
    return {};
  }
  std::shared_ptr<IDirect3DSurface9> surface;
  if (FAILED(device.CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                nullptr)) ||
      !surface || !WriteSurfaceArgb(*surface, pixels.data())) {
    ADD_FAILURE() << "no " << width << " x " << height << " surface for a picture";
    return {};
  }
  std::vector<uint8_t> file;
  const HRESULT saved = D3DXSaveSurfaceToFileInMemory(&file, kind, surface.get(), nullptr, nullptr);
  if (saved != S_OK) {
    ADD_FAILURE() << "a picture of file kind " << int(kind) << " did not encode: " << std::hex << saved;
    return {};
  }
  return std::string(file.begin(), file.end());
}

/// width × height pixels given by `pixel` as a file of the kind.
inline std::string EncodePicture(IDirect3DDevice9& device, uint32_t width, uint32_t height,
                                 const PixelFunction& pixel, D3DXIMAGE_FILEFORMAT kind = D3DXIFF_PNG) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = pixel(x, y);
  return EncodePicture(device, width, height, pixels, kind);
}

/// Encodes a picture (pixel array or function) and writes it to `path`.
template <typename Pixels>
void WritePicture(const std::filesystem::path& path, IDirect3DDevice9& device, uint32_t width, uint32_t height,
                  const Pixels& pixels, D3DXIMAGE_FILEFORMAT kind = D3DXIFF_PNG) {
  WriteBytes(path, EncodePicture(device, width, height, pixels, kind));
}

}  // namespace testkit
