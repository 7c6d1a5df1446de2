/*
 * Draws small shapes into a 16 by 16 image and reads the pixels back. Setup clears the image to
 * one known colour, sets the 2D states and opens a scene, so a test can draw at once. Reading a
 * frame closes the scene, copies the pixels out and opens a new scene without clearing, so earlier
 * drawing stays until it is cleared or drawn over.
 */
#pragma once
// The render-test fixture: a 16 × 16 headless device in the 2D states of the
// program's screen pass, inside a scene, and small drawing helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/Device.h"
#include "tests/testkit/HeadlessDevice.h"

namespace render_test {

using testkit::ColorNear;
using testkit::HeadlessDevice;

constexpr uint32_t kTL = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr uint32_t kBackground = 0xFF204080;

// The field order and size must match kTL, because DrawQuad passes sizeof(TLVertex) as the stride.
struct TLVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// A pre-transformed quad from (l, t) to (r, b) in strip order.
inline void DrawQuad(IDirect3DDevice9& d, float l, float t, float r, float b, uint32_t color, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1) {
  TLVertex q[4] = {{l, t, 0, 1, color, u0, v0}, {r, t, 0, 1, color, u1, v0}, {l, b, 0, 1, color, u0, v1},
                   {r, b, 0, 1, color, u1, v1}};
  d.SetFVF(kTL);
  ASSERT_EQ(d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), S_OK);
}

inline std::shared_ptr<IDirect3DTexture9> MakeTexture(IDirect3DDevice9& d, uint32_t w, uint32_t h,
                                               const std::vector<uint32_t>& argb) {
  std::shared_ptr<IDirect3DTexture9> texture;
  EXPECT_EQ(d.CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  // Copied row by row because the locked pitch may be wider than w * 4 bytes; argb must hold w * h
  // texels, top row first.
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &argb[y * w], w * 4);
  texture->UnlockRect(0);
  return texture;
}

// The 2D state the program's screen pass uses.
inline void Set2DStates(IDirect3DDevice9& d) {
  d.SetRenderState(D3DRS_LIGHTING, 0);
  d.SetRenderState(D3DRS_ZENABLE, 0);
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
}

class D3D9Render : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h_) << h_.error;
    d_ = h_.device.get();
    ASSERT_TRUE(d_->HasRenderer());
    d_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    Set2DStates(*d_);
    d_->BeginScene();
  }
  std::vector<uint32_t> Frame() {
    d_->EndScene();
    auto pixels = h_.Pixels();
    d_->BeginScene();
    return pixels;
  }
  // The stride of 16 must match the width given to h_, and x and y must stay below 16.
  uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[y * 16 + x]; }

  HeadlessDevice h_{16, 16};
  // Borrowed from h_, which owns the device; null until SetUp has run.
  IDirect3DDevice9* d_ = nullptr;
};

}  // namespace render_test
