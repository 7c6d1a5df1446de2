// The looks: frame geometry, buttons, scroll bars, the cursor pulse, the
// transform helpers, the shared frame textures and the frame metrics.

#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/dx/D3DTexture.h"
#include "engine/LogStream.h"
#include "tests/menu/Menu2Fixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

using namespace menu2;
using namespace menu2test;

// Frame pictures and metrics come from files and stay loaded between tests, so the fixture clears
// both around each test. The expected geometry below holds for metrics without a data file.
class AppearanceTest : public Menu2Test {
 protected:
  void SetUp() override {
    Menu2Test::SetUp();
    std::filesystem::remove_all(testkit::ProgramFolder() / "data");
    // The metrics are kept in memory, so removing the folder has no effect until they are read
    // again.
    ReloadFrameMetrics();
  }
  void TearDown() override {
    RemoveFramePictures();
    std::filesystem::remove_all(testkit::ProgramFolder() / "data");
    // Values loaded by a test, such as the borders of 12 and 10 further down, must not reach the
    // next one.
    ReloadFrameMetrics();
    Menu2Test::TearDown();
  }
  /// The rectangle spanned by quad i of a list (pixel-aligned corners).
  static FRect Quad(const QuadList& q, int i) {
    // A quad takes four consecutive vertices. Numbers 0 and 2 are opposite corners, so they give
    // left, top, right and bottom.
    const auto& p = q.positions;
    return FRect{p[size_t(i) * 4].x, p[size_t(i) * 4].y, p[size_t(i) * 4 + 2].x, p[size_t(i) * 4 + 2].y};
  }
};

// Half of the 32-pixel corner picture makes 16-pixel corners around a content area of 100 × 40.
// Corner 2 starts at 100 - 0.5 = 99.5 and ends 16 later at 115.5. The half pixel lines texels up
// with pixels, as Direct3D 9 needs; GetFrameRect reports the area without it.
TEST_F(AppearanceTest, FrameOfHundredByFortyWithThirtyTwoPixelCorners) {
  WritePicture("frame0", 8, 8, [](int, int) { return 0xFF000080u; });
  WritePicture("frame1", 32, 32, [](int, int) { return 0xFF808080u; });
  WritePicture("frame2", 32, 32, [](int, int) { return 0xFF808080u; });
  WritePicture("frame3", 32, 32, [](int, int) { return 0xFFFFFFFFu; });
  CStandardFrameAppearance frame(100, 40);
  // At scale 1 the expected numbers are plain pixels.
  frame.scale = 1;
  float m[4];
  frame.GetMargins(m);
  // With E as half the corner size, the margins are E - 1 at left and top and E at right and
  // bottom: 15 and 16 here.
  EXPECT_EQ(std::vector<float>(m, m + 4), (std::vector<float>{15, 15, 16, 16}));
  frame.Rebuild();
  ASSERT_EQ(frame.corners.count, 4);
  EXPECT_EQ(Quad(frame.corners, 0), (FRect{-16.5f, -16.5f, -0.5f, -0.5f}));
  EXPECT_EQ(Quad(frame.corners, 2), (FRect{99.5f, 39.5f, 115.5f, 55.5f}));
  ASSERT_EQ(frame.background.count, 1);
  EXPECT_EQ(Quad(frame.background, 0), (FRect{-15.5f, -15.5f, 115.5f, 55.5f}));
  EXPECT_EQ(frame.verticalEdges.count, 2);
  EXPECT_EQ(frame.horizontalEdges.count, 2);
  AppearanceTransform t;
  EXPECT_EQ(frame.GetFrameRect(t), (FRect{-15, -15, 116, 56}));

  // Content size 0 × 0: corners and a background as large as the margins, no edges.
  CStandardFrameAppearance empty(0, 0);
  empty.scale = 1;
  empty.Rebuild();
  EXPECT_EQ(empty.corners.count, 4);
  EXPECT_EQ(empty.background.count, 1);
  EXPECT_EQ(empty.verticalEdges.count, 0);
  EXPECT_EQ(empty.horizontalEdges.count, 0);
}

// The same margin rule with E = 0 gives -1, -1, 0, 0, so code that uses the margins has to cope
// with negative ones.
TEST_F(AppearanceTest, FrameWithoutPicturesHasNothingToDrawAndNoMargins) {
  CStandardFrameAppearance frame(100, 40);
  frame.scale = 1;
  float m[4];
  frame.GetMargins(m);
  EXPECT_EQ(std::vector<float>(m, m + 4), (std::vector<float>{-1, -1, 0, 0}));
  frame.Rebuild();
  EXPECT_EQ(frame.corners.count + frame.background.count + frame.verticalEdges.count, 0);
  AppearanceTransform t;
  // The device notes each draw call while recording, so an empty list after Draw shows that
  // nothing was submitted.
  D3dapp->Device->SetRecordDraws(true);
  D3dapp->Device->DrawRecords().clear();
  frame.Draw(t);
  EXPECT_TRUE(D3dapp->Device->DrawRecords().empty());
}

TEST_F(AppearanceTest, SetSizeWithTheSameSizeKeepsTheDirtyFlag) {
  CStandardFrameAppearance frame(10, 20);
  // Cleared by hand, so that SetSize is the one thing that can set it again.
  frame.dirty = false;
  frame.SetSize(10, 20);
  EXPECT_FALSE(frame.dirty);
  frame.SetSize(11, 20);
  EXPECT_TRUE(frame.dirty);
}

TEST_F(AppearanceTest, ButtonKindsAndTheUntexturedKind) {
  WritePicture("frame4", 32, 32, [](int, int) { return 0xFFFFFFFFu; });
  CStandardButtonAppearance up(0);
  AppearanceTransform t;
  // Kind 0: (E + 1, ih / 2 + 1, 2E − 1, ih − 1) = (17, 17, 31, 31), centred.
  EXPECT_EQ(up.images[0]->source, (FRect{17, 17, 31, 31}));
  // The source is 31 - 17 = 14 pixels wide and high, so centring puts its edges at -7 and 7.
  EXPECT_EQ(up.GetRect(t), (FRect{-7, -7, 7, 7}));
  EXPECT_TRUE(up.HitTest(0, 0, t));
  // The right edge is exclusive: x = 7 is already outside.
  EXPECT_FALSE(up.HitTest(7, 0, t));
  EXPECT_FLOAT_EQ(up.images[1]->x, -6);
  EXPECT_FLOAT_EQ(up.images[2]->y, -9);
  // A kind without a picture part is a valid object that has an empty rectangle, takes no hits and
  // draws nothing.
  CStandardButtonAppearance none(5);
  EXPECT_FALSE(none.images[0]->Usable());
  EXPECT_EQ(none.GetRect(t), (FRect{0, 0, 0, 0}));
  EXPECT_FALSE(none.HitTest(0, 0, t));
  D3dapp->Device->SetRecordDraws(true);
  D3dapp->Device->DrawRecords().clear();
  none.Draw(t);
  EXPECT_TRUE(D3dapp->Device->DrawRecords().empty());
}

TEST_F(AppearanceTest, ScrollBarRangeThumbAndParts) {
  auto bar = MakeStandardScrollBarAppearance(100, 0);
  EXPECT_EQ(bar->minimum, 0);
  EXPECT_EQ(bar->maximum, 100);
  // The position is clamped into the range, so 500 becomes the maximum of 100.
  bar->SetPosition(500);
  EXPECT_EQ(bar->position, 100);
  // Writing the fields directly goes round the clamping and leaves values that SetRange then has
  // to bring back: the maximum ends at 1000 and the position follows it down.
  bar->maximum = 2000;
  bar->position = 1500;
  bar->SetRange();
  EXPECT_EQ(bar->maximum, 1000);
  EXPECT_EQ(bar->position, 1000);
  bar->dirty = false;
  bar->SetThumbRatio(2);
  EXPECT_FLOAT_EQ(bar->thumbRatio, 1);
  EXPECT_TRUE(bar->dirty);
  // A quarter of the length of 100 gives a thumb of 25 and leaves 75 to travel. Position 500 of
  // 1000 moves it by 37.5, so with the offset of 20 and the extents of 2 it spans 55.5 to 84.5.
  bar->SetThumbRatio(0.25f);
  bar->SetPosition(500);
  AppearanceTransform t;
  t.SetOffset(10, 20);
  // 16 × 16 without a texture: half extents 2; thumb offset 500 × 75 / 1000.
  EXPECT_EQ(bar->ThumbRect(t), (FRect{8, 20 + 37.5f - 2, 12, 20 + 37.5f + 2 + 25}));
  EXPECT_EQ(bar->TrackRect(t), (FRect{8, 18, 12, 122}));
  // The track runs from 18 to 122. Point 30 lies above the thumb and 110 below it, so each falls
  // into its own part.
  EXPECT_TRUE(bar->HitBeforeThumb(10, 30, t));
  EXPECT_TRUE(bar->HitAfterThumb(10, 110, t));
  // Direction 1 lays the same track along x, with the half extent of 2 added at both ends.
  auto across = MakeStandardScrollBarAppearance(100, 1);
  AppearanceTransform origin;
  FRect track = across->TrackRect(origin);
  EXPECT_FLOAT_EQ(track.left, -2);
  EXPECT_FLOAT_EQ(track.right, 102);
}

TEST_F(AppearanceTest, CursorPulseAndInvisibleStates) {
  auto cursor = MakeStandardCursorAppearance();
  cursor->width = 50;
  cursor->height = 20;
  AppearanceTransform t;
  // In state 1 the cursor is invisible and must not issue a draw call, even with a size set.
  cursor->state = 1;
  cursor->Rewind();
  D3dapp->Device->SetRecordDraws(true);
  D3dapp->Device->DrawRecords().clear();
  cursor->Draw(t);
  EXPECT_TRUE(D3dapp->Device->DrawRecords().empty());
  cursor->state = 0;
  cursor->Rewind();
  // The clock is driven through the shared list, not by a call on the cursor, which proves that
  // the cursor registered itself there.
  CAdvancables::AdvanceAll(0.3);  // the cursor is an advancable
  EXPECT_DOUBLE_EQ(cursor->clock, 0.3);
  cursor->Draw(t);
  ASSERT_EQ(D3dapp->Device->DrawRecords().size(), 1u);
  const auto& rec = D3dapp->Device->DrawRecords()[0];
  ASSERT_EQ(rec.stride, sizeof(ColorVertex));
  ColorVertex v;
  // The recorder keeps raw bytes, so the first vertex is copied out of them.
  std::memcpy(&v, rec.vertices.data(), sizeof v);
  // The alpha follows the absolute cosine of twice the clock: cos(0.6) is about 0.825, times 255
  // plus 0.5 is 210.96, cut to 210. The absolute value makes it pulse without going negative.
  EXPECT_EQ(v.color >> 24, uint32_t(std::clamp(int(std::fabs(std::cos(0.6)) * 255 + 0.5), 0, 255)));
  EXPECT_EQ(v.color & 0xFFFFFF, 0x0000A0u);
  EXPECT_FLOAT_EQ(v.x, -0.5f);
  uint32_t dest = 0;
  D3dapp->Device->GetRenderState(D3DRS_DESTBLEND, &dest);
  EXPECT_NE(dest, uint32_t(D3DBLEND_ONE));  // the additive blend is restored
}

TEST_F(AppearanceTest, TransformHelpers) {
  AppearanceTransform t;
  t.SetOffset(10, 5);
  t.scale = 2;
  // The scale is a plain field, so the transform has to be told that it changed before it is used
  // again.
  t.Invalidate();
  // Each edge is scaled first and moved afterwards: 1 × 2 + 10 = 12 for the left, 3 × 2 + 5 = 11
  // for the bottom.
  EXPECT_EQ(t.TransformRect(1, 1, 2, 3), (FRect{12, 7, 14, 11}));
  uint32_t colors[2];
  t.opacity = 0;
  t.FillAlpha(colors, 2);
  EXPECT_EQ(colors[0], 0x00FFFFFFu);
  t.opacity = 0.5f;
  // Half of 255 is 127.5, rounded up to 128, which is 0x80.
  t.FillAlpha(colors, 1);
  EXPECT_EQ(colors[0], 0x80FFFFFFu);
  const uint32_t in[4] = {0xFF102030u, 0x80102030u, 0, 0xFFFFFFFFu};
  uint32_t out[4];
  // Here the opacity multiplies the alpha that each colour already has, so 0x80 becomes 0x40, and
  // the colour channels stay as they are.
  t.ModulateColors(out, in);
  EXPECT_EQ(out[0], 0x80102030u);
  EXPECT_EQ(out[1], 0x40102030u);
  // ApplyAlpha replaces the alpha instead of multiplying it, and limits the factor to 1: the old
  // 0x12 is gone and 2.0 gives 0xFF.
  EXPECT_EQ(ApplyAlpha(0x12345678u, 2.0f), 0xFF345678u);
  // Adding a half and rounding down would give -1 here, so negative halves need their own
  // treatment.
  EXPECT_FLOAT_EQ(RoundHalfAway(-1.5f), -2);
  EXPECT_FLOAT_EQ(RoundHalfAway(1.5f), 2);
}

TEST_F(AppearanceTest, FrameTexturesLiveWhileHeldAndLoadAgain) {
  WritePicture("frame5", 4, 4, [](int, int) { return 0xFFFFFFFFu; });
  auto first = GetFrameTexture(5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetFrameTexture(5), first);
  // The weak pointer shows that the cache itself does not own the texture: when the last user lets
  // go it is freed, and the next request loads the file again.
  std::weak_ptr<D3DTexture> weak = first;
  first.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_NE(GetFrameTexture(5), nullptr);
  EXPECT_EQ(GetFrameTexture(6), nullptr);
  RemoveFramePictures();
  EXPECT_EQ(GetFrameTexture(4), nullptr);  // missing: no texture, no crash
}

TEST_F(AppearanceTest, FrameMetricsReadFieldByFieldAndAWrongSizeIsLoggedAndIgnored) {
  std::string bytes(64, '\0');
  auto put = [&](int offset, int32_t v) {
    // Writes the value with its low byte first. Converting to unsigned before the shift gives
    // negative numbers their two's complement bytes: -4 becomes FC FF FF FF.
    for (int i = 0; i < 4; ++i) bytes[size_t(offset + i)] = char(uint32_t(v) >> (8 * i));
  };
  put(0, 12);
  put(4, 10);
  put(8, 3);
  put(24, -4);
  put(28, 6);
  put(56, 7);
  put(60, -8);
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "mainFrame.dat", bytes);
  ReloadFrameMetrics();
  const FrameMetrics& m = GetFrameMetrics();
  EXPECT_EQ(m.borderWidth, 12);
  EXPECT_EQ(m.borderHeight, 10);
  EXPECT_EQ(m.insets[0], 3);
  EXPECT_EQ(m.barAcross, -4);
  EXPECT_EQ(m.barAlong, 6);
  EXPECT_EQ(m.arrows[3][0], 7);
  EXPECT_EQ(m.arrows[3][1], -8);
  testkit::ResetLog();
  // One byte too many makes 65. The file is rejected as a whole, so the values read before stay in
  // force.
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "mainFrame.dat", bytes + "x");
  ReloadFrameMetrics();
  EXPECT_EQ(GetFrameMetrics().borderWidth, 12);  // kept
  // The message may still sit in the stream's buffer, and LogText would miss it without the flush.
  kestrin::log().flush();
  EXPECT_NE(testkit::LogText().find("error: mainFrame size error. 64 != 65"), std::string::npos)
      << testkit::LogText();
}

TEST_F(AppearanceTest, ImageAppearanceUsesTheSourceRectangle) {
  WritePicture("img", 16, 8, [](int, int) { return 0xFFFFFFFFu; });
  auto tex = LoadTexture("img");
  ASSERT_NE(tex, nullptr);
  const float at[2] = {2.3f, 4.0f};
  CImageAppearance image(at);
  FRect src{4, 2, 12, 6};
  image.SetTexture(tex, &src);
  // An explicit source rectangle turns off the use of the whole picture.
  EXPECT_EQ(image.wholeImage, 0);
  image.Rebuild();
  // The position 2.3 is rounded to 2 and moved by half a pixel to 1.5. The right edge adds the
  // source width, 12 - 4 = 8, not the width of the picture.
  EXPECT_FLOAT_EQ(image.corners[0].x, 1.5f);
  EXPECT_FLOAT_EQ(image.corners[2].x, 9.5f);
  EXPECT_FLOAT_EQ(image.vertices[0].u, 4.0f / 16);
  // Taking the texture away also resets the source, so no old rectangle is applied to a later
  // texture.
  image.SetTexture(nullptr, nullptr);
  EXPECT_FALSE(image.Usable());
  EXPECT_EQ(image.source, (FRect{}));
}

}  // namespace
