// Headless renders of the directed blast and the god power's strike,
// compared with kept reference pictures. Their cones are turned around along
// the direction (negative height), so their wide rings trail behind; what
// leads is the blast's point and the strike's orbs.

#include <algorithm>
#include <array>
#include <cmath>

#include "effect/GodPower.h"
#include "effect/Impact.h"
#include "tests/effect/EffectFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

constexpr uint32_t kWidth = 96, kHeight = 72;

class GodPowerRender : public EffectTest {
 protected:
  void SetUp() override {
    StartDrawing(screen_, kWidth, kHeight, 0xFF101020);
    // Soft round spots for the billboards, plain white for the cone bands.
    std::vector<uint32_t> spot(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        float dx = (float(x) - 7.5f) / 8, dy = (float(y) - 7.5f) / 8;
        float a = std::max(0.0f, 1 - (dx * dx + dy * dy));
        spot[y * 16 + x] = (uint32_t(a * 255) << 24) | 0xFFFFFFu;
      }
    for (const char* name : {"ball_02", "circle_11", "spark_ball", "explo_00"})
      WriteEffectImage(name, 16, 16, spot);
    for (const char* name : {"effect06", "effect09", "effect01"}) WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
  /// The bounds of the lit pixels: leftmost, topmost, rightmost, bottommost (−1 with none lit).
  static std::array<int, 4> LitBounds(const std::vector<uint32_t>& frame) {
    std::array<int, 4> b = {-1, -1, -1, -1};
    for (int y = 0; y < int(kHeight); ++y)
      for (int x = 0; x < int(kWidth); ++x) {
        uint32_t p = frame[size_t(y) * kWidth + size_t(x)];
        if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x40) continue;
        if (b[0] < 0 || x < b[0]) b[0] = x;
        if (b[1] < 0 || y < b[1]) b[1] = y;
        b[2] = std::max(b[2], x);
        b[3] = std::max(b[3], y);
      }
    return b;
  }
  /// The screen column and row of a point on the plane z = 0 seen by the fixture's camera.
  static std::pair<float, float> Screen(float x, float y) {
    const float half = 10 * std::tan(D3DX_PI / 8);
    return {(x / (half * kWidth / kHeight) + 1) / 2 * kWidth, (1 - y / half) / 2 * kHeight};
  }
  testkit::ScreenWindow screen_;
};

TEST_F(GodPowerRender, TheBlastLeadsWithItsPointAlongItsDirection) {
  // From the left edge towards +x; the camera looks down +z at the origin.
  auto* blast = new efEffect::CDirImpact(2, D3DXVECTOR3(-4, 0, 0), D3DXVECTOR3(1, 0, 0));
  blast->age_ = 0;
  recorder_.Run(12, {3}, 1.0 / 64);
  auto frame = testkit::ReadFrame(*device_);
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
  // Its point leads well ahead of the source, on the source's line.
  const auto bounds = LitBounds(frame);
  const auto source = Screen(-4, 0);
  EXPECT_GT(bounds[2], source.first + 10);
  EXPECT_LT(bounds[1], source.second);
  EXPECT_GT(bounds[3], source.second);
  // The software rasteriser may round a few edge pixels differently.
  EXPECT_TRUE(testkit::MatchesReference(*device_, frame, kWidth, kHeight, "effect_dir_impact", 6,
                                        frame.size() / 200));
}

TEST_F(GodPowerRender, TheStrikeStreamsItsOrbsUpAndItsConesTrailBelow) {
  auto* g = new efEffect::CGodPower(0.8f, D3DXVECTOR3(0, -3, 0), D3DXVECTOR3(0, 1, 0));
  g->age_ = 0.9;
  recorder_.Run(14, {3}, 1.0 / 64);
  auto frame = testkit::ReadFrame(*device_);
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
  // The orbs have risen well above the origin, centred on it.
  const auto bounds = LitBounds(frame);
  const auto origin = Screen(0, -3);
  EXPECT_LT(bounds[1], origin.second - 10);
  EXPECT_NEAR((bounds[0] + bounds[2]) / 2.0, origin.first, 2);
  // Above the origin the narrow stream of orbs, below it the wide trailing cones.
  auto litWidth = [&](int row) {
    int n = 0;
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t p = frame[size_t(row) * kWidth + x];
      if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) >= 3 * 0x40) ++n;
    }
    return n;
  };
  const int row = int(origin.second);
  EXPECT_GT(litWidth(row - 8), 0);
  EXPECT_GT(litWidth(row + 8), 2 * litWidth(row - 8));
  EXPECT_TRUE(
      testkit::MatchesReference(*device_, frame, kWidth, kHeight, "effect_god_power", 6, frame.size() / 200));
}

}  // namespace
