#pragma once
// A device that keeps state and records draws, with sprite files and their
// images written into the program folder's "sprite" folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "engine/Sprite.h"
#include "platform/d3dx9/D3DXImage.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SpriteWriter.h"

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::CreateApplication(1024, 576));
    TextureReduction = 1;
    TextureMipLevels = 1;
    TextureFileCacheEnabled = false;
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    D3dapp->Device->SetRecordDraws(true);
    D3dapp->Device->BeginScene();
    g_mipMap = 1;
    g_soundLevel = 10000;
    testkit::ResetLog();
    WriteImage("tex.png", 64, 32);
  }
  void TearDown() override {
    DestroyD3DApplication();
    ClearTextureFileCache();
  }

  /// Writes a w × h image into the sprite folder (sub-folders allowed).
  void WriteImage(const std::string& name, uint32_t w, uint32_t h, uint32_t color = 0xFF336699) {
    std::shared_ptr<IDirect3DSurface9> surface;
    D3dapp->Device->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr);
    std::vector<uint32_t> pixels(size_t(w) * h, color);
    WriteSurfaceArgb(*surface, pixels.data());
    std::vector<uint8_t> file;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&file, D3DXIFF_PNG, surface.get(), nullptr, nullptr), S_OK);
    testkit::WriteBytes(testkit::ProgramFolder() / "sprite" / name, std::string(file.begin(), file.end()));
  }
  /// Writes a sprite file "sprite/<name>.spr".
  void WriteSprite(const std::string& name, const testkit::SpriteFileLayout& layout) {
    testkit::WriteBytes(testkit::ProgramFolder() / "sprite" / (name + ".spr"), testkit::SpriteFile(layout));
  }
  /// One texture, one 16 × 8 part per frame 0-9 at offset (-8, -4), and the animations given.
  static testkit::SpriteFileLayout Simple(std::vector<testkit::SpriteAnimationSpec> animations,
                                        const std::string& magic = "SPA5") {
    testkit::SpriteFileLayout layout;
    layout.magic = magic;
    layout.textures = {{"tex.png", 0}};
    for (int16_t f = 0; f < 10; ++f) layout.parts.push_back({0, f, int16_t(f * 4), 0, 16, 8, -8, -4});
    layout.animations = std::move(animations);
    return layout;
  }
  std::vector<DrawRecord>& Draws() { return D3dapp->Device->DrawRecords(); }
};
