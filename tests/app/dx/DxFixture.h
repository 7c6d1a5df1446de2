#pragma once
// An application object with a device that keeps state without drawing,
// and image files written into the sandbox.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "platform/d3dx9/D3DXImage.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

class DxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::CreateApplication(1024, 576));
    TextureReduction = 1;
    TextureMipLevels = 1;
    TextureFileCacheEnabled = false;
    TextureFileCacheLimit = 0;
    testkit::ResetLog();
  }
  void TearDown() override {
    DestroyD3DApplication();
    ClearTextureFileCache();
  }
  HRESULT SetDevice() { return D3DApp::SetDevice(0, D3DDEVTYPE_HAL); }

  /// Writes a w × h image file of the kind into the program folder; returns its path.
  std::string WriteImage(const std::string& name, uint32_t w, uint32_t h, D3DXIMAGE_FILEFORMAT kind = D3DXIFF_PNG,
                         uint32_t color = 0xFF336699) {
    auto path = testkit::ProgramFolder() / "image" / name;
    testkit::WritePicture(path, *D3dapp->Device, w, h, std::vector<uint32_t>(size_t(w) * h, color), kind);
    return path.string();
  }
};
