// A headless render of a few billboards, a band model and an effect light,
// compared with a kept reference picture.

#include "effect/EffectLight.h"
#include "effect/EffectModel.h"
#include "tests/effect/EffectFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

constexpr uint32_t kWidth = 96, kHeight = 72;

class EffectRender : public EffectTest {
 protected:
  void SetUp() override {
    StartDrawing(screen_, kWidth, kHeight, 0xFF202040);
  }
  // A member, so it outlives the test body and TearDown.
  testkit::ScreenWindow screen_;
};

TEST_F(EffectRender, BillboardsABandAndALightMatchTheReference) {
  // A 4 × 4 texture: left half orange, right half white.
  std::vector<uint32_t> pixels(16);
  // The column is i % 4. Two unlike halves make a turned or mirrored billboard show in the
  // picture.
  for (int i = 0; i < 16; ++i) pixels[size_t(i)] = (i % 4) < 2 ? 0xFFFF8000 : 0xFFFFFFFF;
  WriteEffectImage("halves", 4, 4, pixels);
  WriteEffectImage("band", 4, 4, 0xFF40C0FF);

  struct Spot {
    float x, y, size, angle;
    D3DCOLOR color;
    int32_t blend;
  } spots[] = {{-3, 2, 0.8f, 0, 0xFFFFFFFF, 2},
               {3, 2, 0.8f, 0.5f, 0xFFFFFFFF, 2},
               {-3, -2, 0.6f, 0, 0x80FFFFFF, 4},
               {3, -2, 0.6f, 0, 0xFF00FF00, 2}};
  for (const Spot& s : spots) {
    auto* b = CVertexMgr::Add(
        new CBillboard(10, MakeBillboardDesc(D3DXVECTOR3(s.x, s.y, 0), s.size, s.size, s.angle, s.color), s.blend));
    ASSERT_TRUE(LoadEffectTexture(b->texture_, "halves"));
  }
  EffectModelDesc d;
  d.position[1] = -1.5f;
  // The band runs from y = 0 to 1, so once scaled and lowered it spans −1.5 to 0.
  d.scale[0] = d.scale[1] = d.scale[2] = 1.5f;
  d.colorA = 0xFFFFFFFF;
  d.colorB = 0x00FFFFFF;
  auto* band = new CEffectModel(d, 3, 10);
  band->mesh_.CreateBand(0.5f, 24, 1.0f);
  float from[4] = {1, 1, 1, 1}, to[4] = {1, 1, 1, 0};
  // The first row is the top, so the band is opaque above and fades out towards its base.
  band->mesh_.SetColorGradient(T_LERP, from, to);
  ASSERT_TRUE(LoadEffectTexture(band->texture_, "band"));
  float at[3] = {0, 0, -2}, warm[4] = {1, 0.8f, 0.4f, 1};
  auto* light = new efEffect::CLight(at, warm, T_LERP, 0.5, 3);

  // Three frames of 0.25 s stay well within the band's life of 10. The band is in layer 3, and the
  // billboards use 2 and 4.
  recorder_.Run(3, {3, 2, 4}, 0.25);
  EXPECT_EQ(light->index_, 1);
  auto frame = testkit::ReadFrame(*device_);
  // 96 × 72 = 6,912 pixels; a wrong size stops the test before the comparison, whose last argument
  // comes to 6,912 / 200 = 34.
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);

  // The software rasteriser may round a few edge pixels differently.
  EXPECT_TRUE(testkit::MatchesReference(*device_, frame, kWidth, kHeight, "effect_scene", 6, frame.size() / 200));
}

}  // namespace
