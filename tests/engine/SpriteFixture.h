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
#include "tests/testkit/PictureFile.h"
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
    WriteImage(name, w, h, [color](uint32_t, uint32_t) { return color; });
  }
  /// The same with pixel(x, y) giving each texel.
  void WriteImage(const std::string& name, uint32_t w, uint32_t h, const testkit::PixelFunction& pixel) {
    testkit::WritePicture(testkit::ProgramFolder() / "sprite" / name, *D3dapp->Device, w, h, pixel);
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
