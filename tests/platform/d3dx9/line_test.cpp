// The line object on a headless device: antialiased coverage across a
// diagonal line, the transformed draw against the projected one, clipping at
// the eye, the depth test of transformed lines, the states it sets and puts
// back, and drawing on after a device reset.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXLine.h"
#include "tests/testkit/HeadlessDevice.h"

namespace {

// Draws lines into a 32 by 32 headless target and judges them by the pixels read back, or by the
// device's list of recorded draws where pixels would not tell. A test draws inside the scene that
// Clear opened; Frame closes that scene and returns the picture, so a second picture needs another
// Clear first. SetUp turns the depth test and lighting off, and the test that needs depth turns it
// on itself. Each test gets its own fixture, so states left changed do not reach the next one.
constexpr uint32_t kBlack = 0xff000000u;

uint32_t Red(uint32_t argb) { return (argb >> 16) & 0xffu; }

// Members are destroyed in reverse order, so line_ is released before h_, which holds the device
// it was created on. d_ is a plain pointer into h_ and owns nothing.
class LineObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so d_ is not used while it is null.
    ASSERT_TRUE(h_) << h_.error;
    d_ = h_.device.get();
    ASSERT_EQ(D3DXCreateLine(h_.device, &line_), S_OK);
    d_->SetRenderState(D3DRS_ZENABLE, 0);
    d_->SetRenderState(D3DRS_LIGHTING, 0);
    Clear();
  }
  // Leaves the scene open for drawing. Frame holds the matching EndScene, so the two must
  // alternate.
  void Clear() {
    d_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    d_->BeginScene();
  }
  std::vector<uint32_t> Frame() {
    d_->EndScene();
    return h_.Pixels();
  }
  // Pixels lie row by row: (16, 16) is element 16 * 32 + 16 = 528. The indices are not
  // range-checked.
  uint32_t At(const std::vector<uint32_t>& p, int x, int y) const {
    return p[static_cast<size_t>(y) * kSide + x];
  }

  static constexpr int kSide = 32;
  testkit::HeadlessDevice h_{kSide, kSide};
  IDirect3DDevice9* d_ = nullptr;
  std::shared_ptr<ID3DXLine> line_;
};

// Coverage falls linearly with the distance from the line, so the neighbours should read about 128
// * 0.29 = 37, well apart from both 128 and 0.
TEST_F(LineObject, ADiagonalLineOfWidthOneFallsOffOverAPixelAndKeepsTheColoursAlpha) {
  line_->SetAntialias(1);
  ASSERT_EQ(line_->SetWidth(1.0f), S_OK);
  const D3DXVECTOR2 ends[2] = {{4, 4}, {27, 27}};
  ASSERT_EQ(line_->Draw(ends, 2, 0x80ff0000u), S_OK);
  const std::vector<uint32_t> p = Frame();
  // Staying two pixels inside the end points 4 and 27 keeps the line's ends out of the measured
  // profile.
  for (int i = 6; i <= 25; ++i) {
    // On the line: the colour at its own alpha over black.
    EXPECT_NEAR(Red(At(p, i, i)), 128.0, 6.0) << i;
    // A pixel beside it lies 0.71 pixels off: about 0.29 of the coverage.
    EXPECT_NEAR(Red(At(p, i + 1, i)), 128.0 * (1.0 - std::sqrt(0.5)), 10.0) << i;
    EXPECT_NEAR(Red(At(p, i, i + 1)), 128.0 * (1.0 - std::sqrt(0.5)), 10.0) << i;
    // Two pixels over it is 1.41 pixels off: untouched.
    EXPECT_EQ(At(p, i + 2, i), kBlack) << i;
    EXPECT_EQ(At(p, i, i + 2), kBlack) << i;
  }
  EXPECT_EQ(At(p, 1, 1), kBlack) << "past the start";
  EXPECT_EQ(At(p, 30, 30), kBlack) << "past the end";
  EXPECT_EQ(At(p, 20, 5), kBlack);
}

TEST_F(LineObject, WithoutAntialiasingTheEdgesAreHard) {
  // Antialiasing is off on a new line object, and SetUp does not touch it.
  ASSERT_EQ(line_->GetAntialias(), 0);
  const D3DXVECTOR2 ends[2] = {{4, 4}, {27, 27}};
  line_->Draw(ends, 2, 0xffff0000u);
  const std::vector<uint32_t> p = Frame();
  for (int i = 6; i <= 25; ++i) {
    EXPECT_EQ(Red(At(p, i, i)), 255u) << i;
    EXPECT_EQ(At(p, i + 1, i), kBlack) << i;
  }
}

TEST_F(LineObject, ATransformedSegmentMatchesItsProjectedDraw) {
  D3DXMATRIX view, projection, world;
  D3DXMatrixIdentity(&world);
  const D3DXVECTOR3 eye(1.0f, 3.0f, -6.0f), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.0f, 0.5f, 50.0f);
  // Vectors are rows, so the view matrix stands first in the product and is applied first.
  const D3DXMATRIX view_projection = view * projection;
  D3DXVECTOR3 ends[2] = {{-2.0f, 0.0f, 1.0f}, {2.5f, 0.5f, -1.5f}};
  line_->SetAntialias(1);
  ASSERT_EQ(line_->DrawTransform(ends, 2, &view_projection, 0xc0ffffffu), S_OK);
  const std::vector<uint32_t> transformed = Frame();

  Clear();
  D3DVIEWPORT9 viewport{};
  d_->GetViewport(&viewport);
  D3DXVECTOR3 screen[2];
  // World is the identity because DrawTransform got view times projection alone; the result is in
  // pixels of the viewport.
  D3DXVec3ProjectArray(screen, sizeof(D3DXVECTOR3), ends, sizeof(D3DXVECTOR3), &viewport, &projection, &view,
                       &world, 2);
  const D3DXVECTOR2 flat[2] = {{screen[0].x, screen[0].y}, {screen[1].x, screen[1].y}};
  line_->Draw(flat, 2, 0xc0ffffffu);
  const std::vector<uint32_t> projected = Frame();

  int lit = 0;
  for (size_t i = 0; i < projected.size(); ++i) {
    // Two steps of tolerance absorb rounding between the two paths; the message turns index 70
    // into 6, 2.
    EXPECT_TRUE(testkit::ColorNear(transformed[i], projected[i], 2)) << i % kSide << ", " << i / kSide;
    lit += projected[i] != kBlack;
  }
  // Two black pictures would match as well, so the segment must be seen to light pixels.
  EXPECT_GT(lit, 20) << "the segment crosses the picture";
}

TEST_F(LineObject, TransformedSegmentsAreClippedAtTheEyeAndMeetTheDepthTest) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 1.0f, 20.0f);
  const D3DXMATRIX m = view * projection;
  // Behind the eye altogether: nothing.
  const D3DXVECTOR3 behind[2] = {{-1, 0, -3}, {1, 0.5f, -4}};
  // Recording shows that no draw was issued at all, which a black picture alone would not prove.
  d_->SetRecordDraws(true);
  line_->DrawTransform(behind, 2, &m, 0xffffffffu);
  EXPECT_TRUE(d_->DrawRecords().empty());
  // From before the eye to behind it: only the part before the near plane shows, in the lower half.
  const D3DXVECTOR3 through[2] = {{0, -1, 5}, {0, -1, -5}};
  line_->DrawTransform(through, 2, &m, 0xffffffffu);
  std::vector<uint32_t> p = Frame();
  int upper = 0, lower = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (At(p, x, y) != kBlack) ++(y < kSide / 2 ? upper : lower);
  // Unclipped, the end at z = -5 would be divided by a negative w, which turns y = -1 into a point
  // above the middle.
  EXPECT_EQ(upper, 0) << "the part behind the eye is not folded over the picture";
  EXPECT_GT(lower, 5);

  // A near wall at depth 0.3 in the depth buffer: a transformed line beyond it is hidden, the
  // flat line (depth 0) shows.
  Clear();
  d_->SetRenderState(D3DRS_ZENABLE, 1);
  d_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Only depth is cleared, so the target stays black. The line at z = 10 has depth 20/19 * (1 -
  // 1/10) = 0.95, which fails LESSEQUAL against 0.3.
  d_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0);
  const D3DXVECTOR3 far_line[2] = {{-3, 0, 10}, {3, 0, 10}};
  line_->DrawTransform(far_line, 2, &m, 0xffffffffu);
  p = Frame();
  for (uint32_t c : p) EXPECT_EQ(c, kBlack);
  Clear();
  // Clear has just put depth back to 1.0, so the wall has to be laid again.
  d_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0);
  const D3DXVECTOR2 flat[2] = {{2, 16}, {29, 16}};
  line_->Draw(flat, 2, 0xffffffffu);
  p = Frame();
  EXPECT_EQ(At(p, 16, 16), 0xffffffffu);
}

TEST_F(LineObject, BeginSetsItsStatesAndEndPutsBackWhatWasThere) {
  // Blending starts at 0 because Begin turns it on; a state that already had Begin's value could
  // not show that End restores it.
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  d_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d_->SetFVF(0x142);
  ASSERT_EQ(line_->Begin(), S_OK);
  EXPECT_TRUE(line_->InBegin());
  // The refused second call leaves the first Begin in force: the Draw and the single End below
  // still succeed.
  EXPECT_EQ(line_->Begin(), D3DERR_INVALIDCALL) << "already begun";
  uint32_t value = 0;
  d_->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 1u);
  d_->GetFVF(&value);
  EXPECT_EQ(value, ID3DXLine::kVertexFormat);
  const D3DXVECTOR2 ends[2] = {{1, 1}, {9, 3}};
  EXPECT_EQ(line_->Draw(ends, 2, 0xffffffffu), S_OK);
  EXPECT_EQ(line_->End(), S_OK);
  EXPECT_EQ(line_->End(), D3DERR_INVALIDCALL) << "not begun";
  d_->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 0u);
  d_->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, uint32_t(D3DCULL_CW));
  d_->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, uint32_t(D3DTOP_MODULATE));
  d_->GetFVF(&value);
  EXPECT_EQ(value, 0x142u);

  // NaN compares false with everything, so a plain test for a width below zero would let it
  // through.
  EXPECT_EQ(line_->SetWidth(NAN), D3DERR_INVALIDCALL);
  EXPECT_EQ(line_->SetWidth(-1.0f), D3DERR_INVALIDCALL);
  // Refused widths leave the old value, here the 1.0 a new object starts with.
  EXPECT_FLOAT_EQ(line_->GetWidth(), 1.0f);
  std::shared_ptr<ID3DXLine> none;
  EXPECT_EQ(D3DXCreateLine(nullptr, &none), D3DERR_INVALIDCALL);
  EXPECT_FALSE(none);
}

TEST_F(LineObject, SegmentsBetweenBeginAndEndAreDrawnTogether) {
  d_->SetRecordDraws(true);
  line_->SetAntialias(1);
  ASSERT_EQ(line_->Begin(), S_OK);
  // A strip of n points gives n - 1 segments: one from a, two from b.
  const D3DXVECTOR2 a[2] = {{1, 1}, {9, 3}}, b[3] = {{2, 20}, {12, 25}, {20, 20}};
  line_->Draw(a, 2, 0xffffffffu);
  line_->Draw(b, 3, 0xff00ff00u);
  EXPECT_TRUE(d_->DrawRecords().empty()) << "gathered until End";
  line_->End();
  // The two strips differ in colour and still share one draw call.
  ASSERT_EQ(d_->DrawRecords().size(), 1u);
  EXPECT_EQ(d_->DrawRecords()[0].fvf, ID3DXLine::kVertexFormat);
  EXPECT_EQ(d_->DrawRecords()[0].vertexCount, 3u * 8u) << "three segments of eight vertices";
}

TEST_F(LineObject, TheSameObjectDrawsOnAfterTheDeviceIsLostAndReset) {
  const D3DXVECTOR2 ends[2] = {{2, 16}, {29, 16}};
  line_->Draw(ends, 2, 0xffffffffu);
  EXPECT_EQ(At(Frame(), 16, 16), 0xffffffffu);

  d_->SimulateDeviceLost();
  d_->SimulateDeviceRegained();
  ASSERT_EQ(d_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(d_->Reset(&h_.parameters), S_OK);
  // Reset returns render states to their defaults, so the two from SetUp are set again.
  d_->SetRenderState(D3DRS_ZENABLE, 0);
  d_->SetRenderState(D3DRS_LIGHTING, 0);
  Clear();
  // A new colour proves that this pixel comes from the second draw and not from the first picture.
  line_->Draw(ends, 2, 0xff00ff00u);
  EXPECT_EQ(At(Frame(), 16, 16), 0xff00ff00u);
}

}  // namespace
