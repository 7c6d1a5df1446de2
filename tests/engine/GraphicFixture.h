#pragma once
// The application's window-less device for the engine's graphics tests, with
// the screen layout, texture cache and filter hook put back after each test.

#include <gtest/gtest.h>

#include "engine/FileTexture.h"
#include "engine/RenderStateScope.h"
#include "engine/ScreenLayout.h"
#include "tests/app/dx/DxFixture.h"

class GraphicTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_EQ(SetDevice(), S_OK);
    device = D3dapp->Device.get();
    g_screenLayout = kestrin::screen_layout_t{};
    kestrin::graphic::texture_filters_hook() = nullptr;
    kestrin::graphic::texture_cache().collect();
  }
  void TearDown() override {
    kestrin::graphic::texture_filters_hook() = nullptr;
    kestrin::graphic::texture_cache().collect();
    g_screenLayout = kestrin::screen_layout_t{};
    device = nullptr;
    DxTest::TearDown();
  }
  uint32_t RenderState(D3DRENDERSTATETYPE state) {
    uint32_t value = 0;
    EXPECT_EQ(device->GetRenderState(state, &value), S_OK);
    return value;
  }
  uint32_t SamplerState(uint32_t stage, D3DSAMPLERSTATETYPE type) {
    uint32_t value = 0;
    EXPECT_EQ(device->GetSamplerState(stage, type, &value), S_OK);
    return value;
  }

  IDirect3DDevice9* device = nullptr;
};
