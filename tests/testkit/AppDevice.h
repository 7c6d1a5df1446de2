#pragma once
// The application's Direct3D object with its device, as tests of the
// program's wrappers need it. Header-only: only binaries that link app_dx
// include it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "platform/win32/Window.h"

namespace testkit {

/// Screen settings of a windowed w × h back buffer with depth and stencil.
/// Without a window the device keeps state and records draws but draws nothing.
inline void SetScreenParameters(uint32_t width, uint32_t height, win32::HWND window = nullptr) {
  g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
  g_screenPresentParameters.BackBufferWidth = width;
  g_screenPresentParameters.BackBufferHeight = height;
  g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  g_screenPresentParameters.Windowed = 1;
  g_screenPresentParameters.EnableAutoDepthStencil = 1;
  g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
  g_screenPresentParameters.hDeviceWindow = window;
  // A hidden test window has no display to keep pace with: frames go as fast as they are drawn.
  g_screenPresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
}

/// A fresh application object on a 1024 × 768 desktop, without its device yet.
inline bool CreateApplication(uint32_t width, uint32_t height, win32::HWND window = nullptr) {
  if (!CreateD3DApplication()) return false;
  D3dapp->D3D->desktop_ = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
  SetScreenParameters(width, height, window);
  return true;
}

/// A fresh application object with its device made from the screen settings given.
inline ::testing::AssertionResult StartApplication(uint32_t width, uint32_t height, win32::HWND window = nullptr) {
  if (!CreateApplication(width, height, window)) return ::testing::AssertionFailure() << "no Direct3D object";
  HRESULT hr = D3DApp::SetDevice(0, D3DDEVTYPE_HAL);
  if (FAILED(hr)) return ::testing::AssertionFailure() << "no device: " << DXGetErrorString(hr);
  return ::testing::AssertionSuccess();
}

/// A hidden window that the next device draws into: opening it sets the
/// screen settings' size and device window. Closed when it goes.
struct ScreenWindow {
  win32::HWND window = nullptr;

  ScreenWindow() = default;
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;
  ~ScreenWindow() {
    if (window) win32::DestroyWindow(window);
  }
  /// `menu`: a framed window made to carry a menu bar, its strip above the client area.
  ::testing::AssertionResult Open(uint32_t width, uint32_t height, bool menu = false) {
    win32::WindowOptions options;
    options.hidden = true;
    options.menu = menu;
    window = win32::CreateGameWindow("test", int(width), int(height), options);
    if (!window) return ::testing::AssertionFailure() << "no window: " << win32::LastVideoError();
    g_screenPresentParameters.BackBufferWidth = width;
    g_screenPresentParameters.BackBufferHeight = height;
    g_screenPresentParameters.hDeviceWindow = window;
    return ::testing::AssertionSuccess();
  }
};

/// A hidden window and an application whose device draws into it, for tests
/// that read their frames back.
inline ::testing::AssertionResult StartDrawingApplication(ScreenWindow& screen, uint32_t width, uint32_t height,
                                                          bool menu = false) {
  if (auto opened = screen.Open(width, height, menu); !opened) return opened;
  if (auto started = StartApplication(width, height, screen.window); !started) return started;
  if (!D3dapp->Device->HasRenderer()) return ::testing::AssertionFailure() << "the device draws nothing";
  return ::testing::AssertionSuccess();
}

/// Ends the scene, reads the back buffer (top row first) and begins the scene again.
inline std::vector<uint32_t> ReadFrame(IDirect3DDevice9& device) {
  device.EndScene();
  std::vector<uint32_t> pixels;
  device.ReadBackBuffer(&pixels);
  device.BeginScene();
  return pixels;
}

}  // namespace testkit
