#pragma once
// A Direct3D device without a window, for the tests of the state tracker,
// resources and D3DX: it keeps every state and records its draws.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/d3d9/Device.h"

namespace testkit {

/// A device without a window: it keeps every state and records its draws, but draws nothing.
inline std::shared_ptr<IDirect3DDevice9> MakeStateDevice(uint32_t width, uint32_t height, bool depth) {
  auto d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.Windowed = 1;
  pp.EnableAutoDepthStencil = depth;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  std::shared_ptr<IDirect3DDevice9> device;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
            S_OK);
  return device;
}

}  // namespace testkit
