// A headless render of missiles in flight: a sprite missile cut from the
// throw sheet, a glowing magic missile, an arrow with its trail and a magic
// bolt with its spray, compared with a kept reference picture.

#include <filesystem>

#include "effect/Arrow.h"
#include "effect/Projectile.h"
#include "tests/effect/EffectFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

constexpr uint32_t kWidth = 192, kHeight = 144;

class MissileRender : public EffectTest {
 protected:
  void SetUp() override {
    StartDrawing(screen_, kWidth, kHeight, 0xFF202040);
    // Battle distances: the missiles cross a few grid cells seen from afar.
    D3DXVECTOR3 eye(0, 0, -60), at(0, 0, 0), up(0, 1, 0);
    D3D_SetView(&eye, &at, &up);
  }
  testkit::ScreenWindow screen_;
};

TEST_F(MissileRender, MissilesAndArrowsInFlightMatchTheReference) {
  // Without props: the picture shows the sprites, trails and sparks alone (other tests may leave one).
  std::filesystem::remove(testkit::ProgramFolder() / "mesh" / "obj" / "arrow01.x");
  // The throw sheet: the first kind's cell orange, the rest of the sheet clear.
  std::vector<uint32_t> sheet(128 * 128, 0x00000000);
  for (uint32_t y = 6; y < 33; ++y)
    for (uint32_t x = 4; x < 28; ++x) sheet[y * 128 + x] = 0xFFFF8000;
  WriteEffectImage("throw", 128, 128, sheet);
  for (const char* name : {"ball_02", "shine_00", "cross_00", "hit1", "circle_11", "circle_04"})
    WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  WriteEffectImage("beam_02", 4, 4, 0xFF80FF80);
  WriteEffectImage("beam_00", 4, 4, 0xFF8080FF);

  new efEffect::CProjectile(6, D3DXVECTOR3(-24, 12, 0), D3DXVECTOR3(0, 18, 0), D3DXVECTOR3(24, 12, 0), 3,
                            0.5);
  efEffect::SpawnEffect207(D3DXVECTOR3(-24, 4, 0), D3DXVECTOR3(24, 4, 0), 1.5f, 0.5);
  efEffect::SpawnEffect353(D3DXVECTOR3(-24, -6, 0), D3DXVECTOR3(24, -6, 0), 3, 2, 0.5);
  efEffect::SpawnEffect356(D3DXVECTOR3(-24, -16, 0), D3DXVECTOR3(24, -16, 0), 1, 0.5);

  // Only the last frame is drawn, so that moving pieces leave no smear.
  recorder_.Run(15, {}, 1.0 / 64);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040, 1.0f, 0);
  recorder_.Run(1, {0, 3}, 1.0 / 64);
  auto frame = testkit::ReadFrame(*device_);
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
  // The software rasteriser may round a few edge pixels differently.
  EXPECT_TRUE(
      testkit::MatchesReference(*device_, frame, kWidth, kHeight, "effect_missiles", 6, frame.size() / 200));
}

}  // namespace
