// Headless renders of what the popups and the ambient scene draw, compared
// with kept reference pictures: a row of digits and a miss sign over a
// unit's position, and fireflies seen through the scene's own camera.

#include <cmath>

#include "effect/AmbientScene.h"
#include "effect/Popup.h"
#include "tests/effect/EffectFixture.h"
#include "tests/effect/SceneParticles.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

constexpr uint32_t kWidth = 128, kHeight = 96;

class PopupSceneRender : public EffectTest {
 protected:
  void SetUp() override {
    StartDrawing(screen_, kWidth, kHeight, 0xFF203040);
    SceneInfo() = SceneInfoRecord{};
    SceneCamera() = SceneCameraRecord{};
  }
  testkit::ScreenWindow screen_;
};

TEST_F(PopupSceneRender, DigitsAndAMissSignMatchTheReference) {
  // A digit sheet whose cells tell the digits apart: digit d is d + 1 bars
  // high in its cell, its row's colour; the rest clear.
  std::vector<uint32_t> sheet(320 * 192, 0);
  const uint32_t rowColors[4] = {0xFFFFFFFF, 0xFF60FF60, 0xFFFF6060, 0xFF60A0FF};
  for (uint32_t y = 0; y < 192; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      const uint32_t row = y / 40, digit = x / 32, cy = y % 40, cx = x % 32;
      if (row < 4 && cx >= 6 && cx < 26 && cy >= 4 && cy < 4 + 3 * (digit + 1) && (cy - 4) % 3 < 2)
        sheet[y * 320 + x] = rowColors[row];
    }
  WriteEffectImage("bt_number", 320, 192, sheet);
  WriteEffectImage("bt_miss", 32, 16, 0xFFFFC040);

  D3DXVECTOR3 eye(0, 0, -24), at(0, 0, 0), up(0, 1, 0);
  D3D_SetView(&eye, &at, &up);
  new efEffect::CPopup(D3DXVECTOR3(-4, 4, 0), 1234, 0, false);
  new efEffect::CPopup(D3DXVECTOR3(-3, -5, 0), -907, 2, true);
  new efEffect::CPopup(D3DXVECTOR3(7, -1, 0));
  recorder_.Run(4, {6}, 0.125);
  auto frame = testkit::ReadFrame(*device_);
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
  EXPECT_TRUE(testkit::MatchesReference(*device_, frame, kWidth, kHeight, "effect_popups", 6, frame.size() / 200));
}

TEST_F(PopupSceneRender, FirefliesThroughTheScenesCameraMatchTheReference) {
  // A round glow: opaque in the middle, fading out to the edge.
  std::vector<uint32_t> glow(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float d = std::hypot(x - 7.5f, y - 7.5f) / 8;
      const uint32_t alpha = d >= 1 ? 0 : uint32_t((1 - d) * 255);
      glow[size_t(y * 16 + x)] = (alpha << 24) | 0x70FF40;
    }
  WriteEffectImage("firefly", 16, 16, glow);
  CSceneMgr::SetInfo(kSceneFireflies, 1, 0.6f, 8, "*");
  CSceneMgr::SetArea(12, 6, -6);
  CSceneMgr::SetCamera(0, 0, 0, 0);
  CSceneMgr::Exec(true);
  ASSERT_GT(LiveParticles(*CSceneMgr::Current()), 0u);
  recorder_.Run(2, {3}, 0.0625);
  auto frame = testkit::ReadFrame(*device_);
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
  EXPECT_TRUE(
      testkit::MatchesReference(*device_, frame, kWidth, kHeight, "effect_fireflies", 6, frame.size() / 200));
}

}  // namespace
