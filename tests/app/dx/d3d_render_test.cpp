// The application's drawing helpers on the headless OpenGL path: the colour
// fill, a texture drawn on exact pixels and a texture render target.

#include "platform/win32/Window.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/testkit/PictureFile.h"

namespace {

class DxRenderTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_TRUE(screen_.Open(16, 16));
    ASSERT_EQ(SetDevice(), S_OK);
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
    device_ = D3dapp->Device.get();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->BeginScene();
  }
  std::vector<uint32_t> Frame() { return testkit::ReadFrame(*device_); }

  testkit::ScreenWindow screen_;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(DxRenderTest, ColorFillOfARectangleAndOfTheWholeBackBuffer) {
  RECT r{2, 3, 6, 7};
  ASSERT_EQ(D3D_ColorFillRect(&r, 0xFF00FF00), S_OK);
  auto p = Frame();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
      EXPECT_EQ(p[y * 16 + x], inside ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
  // Null fills the whole back buffer, even with a smaller viewport set.
  D3DVIEWPORT9 small{4, 4, 4, 4, 0, 1};
  D3D_SetViewport(&small);
  ASSERT_EQ(D3D_ColorFill(nullptr, 0xFFFF0000), S_OK);
  p = Frame();
  EXPECT_EQ(p[0], 0xFFFF0000u);
  EXPECT_EQ(p[255], 0xFFFF0000u);
}

TEST_F(DxRenderTest, TextureDrawLandsOnExactPixels) {
  // A 3 × 2 image: its used part is drawn texel for pixel.
  const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  const std::string file = testkit::EncodePicture(*device_, 3, 2, texels);
  ASSERT_FALSE(file.empty());
  D3DTexture* t = nullptr;
  ASSERT_EQ(CreateTextureFromMemory(file.data(), uint32_t(file.size()), &t, D3DFMT_UNKNOWN), S_OK);
  EXPECT_EQ(t->TextureWidth, 4u);
  RECT dest{5, 6, 8, 8};
  ASSERT_EQ(t->Draw(&dest, nullptr, 0xFFFFFFFF), S_OK);
  auto p = Frame();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(p[(6 + y) * 16 + 5 + x], texels[y * 3 + x]) << x << "," << y;
  EXPECT_EQ(p[6 * 16 + 8], 0xFF000000u);
  EXPECT_EQ(p[8 * 16 + 5], 0xFF000000u);
  t->Release();
}

TEST_F(DxRenderTest, TextureRenderTargetDrawnBackOntoTheScreen) {
  D3DTexture* target = nullptr;
  ASSERT_EQ(CreateTexture(&target, 8, 8, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), S_OK);
  ASSERT_EQ(D3D_SetRenderTarget(target), S_OK);
  EXPECT_EQ(D3dapp->Viewport.Width, 8u);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  const float square[4] = {1, 1, 3, 3};
  D3D_ColorFill(square, 0xFFFFFFFF);
  ASSERT_EQ(D3D_SetRenderTarget(nullptr), S_OK);
  EXPECT_EQ(D3dapp->Viewport.Width, 16u);
  RECT dest{8, 8, 16, 16};
  ASSERT_EQ(target->Draw(&dest, nullptr, 0xFFFFFFFF), S_OK);
  auto p = Frame();
  EXPECT_EQ(p[8 * 16 + 8], 0xFF0000FFu);
  EXPECT_EQ(p[9 * 16 + 9], 0xFFFFFFFFu);
  EXPECT_EQ(p[10 * 16 + 10], 0xFFFFFFFFu);
  EXPECT_EQ(p[11 * 16 + 11], 0xFF0000FFu);
  EXPECT_EQ(p[7 * 16 + 7], 0xFF000000u);
  // And the reset carries it across with its pixels.
  device_->EndScene();
  device_->SimulateDeviceLost();
  device_->SimulateDeviceRegained();
  ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
  std::shared_ptr<IDirect3DSurface9> level;
  target->Texture2D()->GetSurfaceLevel(0, &level);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(ReadSurfaceArgb(*level, &pixels));
  EXPECT_EQ(pixels[1 * 8 + 1], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[0], 0xFF0000FFu);
  device_->BeginScene();
}

// The picture's place in a target: the largest 16:9 area, centred, the same rule the screen values keep.
TEST(PictureRect, TheLargestSixteenByNineAreaCentred) {
  struct Case {
    uint32_t width, height;
    RECT want;
  } cases[] = {{1024, 576, {0, 0, 1024, 576}},
               {800, 600, {0, 75, 800, 525}},
               {1280, 576, {128, 0, 1152, 576}},
               {994, 768, {0, 104, 994, 663}},
               {16, 12, {0, 1, 16, 10}}};
  for (const Case& c : cases) {
    const RECT r = D3D_PictureRect(c.width, c.height);
    EXPECT_EQ(r.left, c.want.left) << c.width << "x" << c.height;
    EXPECT_EQ(r.top, c.want.top) << c.width << "x" << c.height;
    EXPECT_EQ(r.right, c.want.right) << c.width << "x" << c.height;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.width << "x" << c.height;
  }
}

// A scene held to the picture of a 4:3 back buffer draws nothing in the margins, a screen-space quad over the
// whole target included; its viewport is the picture.
class DxPictureTest : public DxTest {
 protected:
  testkit::ScreenWindow screen_;
};

TEST_F(DxPictureTest, AHeldSceneLeavesTheMarginsBlack) {
  ASSERT_TRUE(screen_.Open(16, 12));
  ASSERT_EQ(SetDevice(), S_OK);
  ASSERT_TRUE(D3dapp->Device->HasRenderer());
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  ASSERT_EQ(D3D_HoldSceneToPicture(), S_OK);
  EXPECT_EQ(D3dapp->Viewport.Y, 1u);
  EXPECT_EQ(D3dapp->Viewport.Height, 9u);
  EXPECT_EQ(D3dapp->Viewport.Width, 16u);
  ASSERT_EQ(D3D_ColorFill(nullptr, 0xFFFFFFFF), S_OK);
  const auto p = testkit::ReadFrame(device);
  device.EndScene();
  for (int y = 0; y < 12; ++y) {
    const bool picture = y >= 1 && y < 10;
    for (int x = 0; x < 16; ++x) EXPECT_EQ(p[y * 16 + x], picture ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
  }
}

}  // namespace
