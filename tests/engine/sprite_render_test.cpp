// Sprites on the headless OpenGL path: a frame drawn flat lands on the
// expected pixels, mirrored under the flip flag.

#include "platform/win32/Window.h"
#include "tests/engine/SpriteFixture.h"

namespace {

class SpriteRenderTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // The window has to be open before the device is set up, because the test needs a device with
    // a renderer behind it. Without one there would be no pixels to read back.
    ASSERT_TRUE(screen_.Open(32, 32));
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
    device_ = D3dapp->Device.get();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->BeginScene();
    // Left half red, right half green.
    WriteImage("half.png", 8, 8, [](uint32_t x, uint32_t) { return x < 4 ? 0xFFFF0000u : 0xFF00FF00u; });
  }
  std::vector<uint32_t> Frame() { return testkit::ReadFrame(*device_); }

  testkit::ScreenWindow screen_;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(SpriteRenderTest, AFrameLandsOnItsPixelsAndMirrorsUnderFlipX) {
  testkit::SpriteFileLayout layout;
  layout.textures = {{"half.png", 0}};
  layout.parts = {{0, 1, 0, 0, 8, 8, -4, -4}};
  layout.animations = {{"a", "p1"}};
  WriteSprite("r", layout);
  auto sprite = CreateSprite("r", 1);
  ASSERT_NE(sprite, nullptr);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_VISIBLE | SPRITE_PLAYING));
  sprite->Position = D3DXVECTOR3(16, 16, 0);
  // The part is 8 × 8 with its offset at -4, so at scale 2 around 16 it covers 8 to 24 on both
  // axes. The halves meet at x 16: pixel 10 lies in the red one and 21 in the green.
  sprite->ScaleX = sprite->ScaleY = 2;
  DrawSprites();
  auto pixels = Frame();
  ASSERT_EQ(pixels.size(), 32u * 32u);
  auto at = [&](int x, int y) { return pixels[size_t(y) * 32 + size_t(x)] & 0xFFFFFF; };
  EXPECT_EQ(at(10, 16), 0xFF0000u);
  EXPECT_EQ(at(21, 16), 0x00FF00u);
  EXPECT_EQ(at(4, 16), 0u);  // outside the 16 × 16 quad
  EXPECT_EQ(sprite->Bounds.left, 8);
  EXPECT_EQ(sprite->Bounds.right, 24);

  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  sprite->Flags |= SPRITE_FLIP_X;
  // Draw is called directly because DrawSprites has already marked this sprite as drawn and would
  // pass over it until an update pass clears the mark.
  sprite->Draw(true);
  pixels = Frame();
  EXPECT_EQ(at(10, 16), 0x00FF00u);
  EXPECT_EQ(at(21, 16), 0xFF0000u);
}

}  // namespace
