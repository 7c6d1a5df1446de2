#pragma once
// A Direct3D device on a hidden window of SDL's offscreen driver (EGL on
// Mesa's software rasteriser), for render tests that read the frame back.
// Header-only: only test binaries that link platform_d3d9 include it.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/win32/Window.h"

namespace testkit {

/// A window with a device of the given back-buffer size (`menu`: made to carry a menu bar).
struct HeadlessDevice {
  win32::HWND window = nullptr;
  std::shared_ptr<IDirect3D9> d3d;
  std::shared_ptr<IDirect3DDevice9> device;
  D3DPRESENT_PARAMETERS parameters;
  std::string error;

  HeadlessDevice(uint32_t width, uint32_t height, bool depth = true, bool menu = false) {
    win32::WindowOptions options;
    options.hidden = true;
    options.menu = menu;
    window = win32::CreateGameWindow("test", int(width), int(height), options);
    if (!window) {
      error = "no window: " + win32::LastVideoError();
      return;
    }
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.Windowed = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.EnableAutoDepthStencil = depth;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.hDeviceWindow = window;
    HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
    if (FAILED(hr)) error = std::string("no device: ") + DXGetErrorString(hr);
  }
  ~HeadlessDevice() {
    device.reset();
    d3d.reset();
    if (window) win32::DestroyWindow(window);
  }
  explicit operator bool() const { return device != nullptr; }

  /// The back buffer as A8R8G8B8 words, top row first.
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    device->ReadBackBuffer(&pixels);
    return pixels;
  }
};

/// True when two colours differ by at most `tolerance` in every channel.
inline bool ColorNear(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

}  // namespace testkit
