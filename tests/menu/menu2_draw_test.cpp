// The drawing helpers: state scopes and guards, clip records and the clip
// scope with its viewport fallback, item text alignment and its cache; and
// the menu fonts.

#include <limits>

#include "app/dx/D3DFont.h"
#include "menu/Menu2Draw.h"
#include "menu/Menu2Font.h"
#include "tests/menu/Menu2Fixture.h"

namespace {

using namespace menu2;
using namespace menu2test;

// The helpers ask the device itself, so the tests see the state that really applies and not what a
// scope believes it has set.
class DrawTest : public Menu2Test {
 protected:
  uint32_t State(D3DRENDERSTATETYPE s) {
    uint32_t v = 0;
    D3dapp->Device->GetRenderState(s, &v);
    return v;
  }
  uint32_t Sampler(D3DSAMPLERSTATETYPE s) {
    uint32_t v = 0;
    D3dapp->Device->GetSamplerState(0, s, &v);
    return v;
  }
};

TEST_F(DrawTest, DrawStateScopeSetsTheLibrarysStateAndRestoresIt) {
  auto* d = D3dapp->Device.get();
  // Each of these values differs from what the scope sets, so a value that is not restored shows
  // up afterwards.
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  d->SetRenderState(D3DRS_LIGHTING, 1);
  d->SetFVF(D3DFVF_XYZ);
  {
    DrawStateScope scope(false);
    EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), uint32_t(D3DTEXF_POINT));
    EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), uint32_t(D3DTEXF_POINT));
    EXPECT_EQ(State(D3DRS_ZFUNC), uint32_t(D3DCMP_ALWAYS));
    EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(State(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 1u);
    // The vertex format is changed by the code inside the scope and not by its constructor, and
    // still the scope has to put it back.
    d->SetFVF(kColorVertexFormat);
  }
  EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR));
  EXPECT_EQ(State(D3DRS_ZFUNC), uint32_t(D3DCMP_LESS));
  EXPECT_EQ(State(D3DRS_LIGHTING), 1u);
  uint32_t fvf = 0;
  d->GetFVF(&fvf);
  EXPECT_EQ(fvf, uint32_t(D3DFVF_XYZ));
  {
    // The argument chooses the filter: true gives linear sampling, false the nearest texel.
    DrawStateScope smooth(true);
    EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR));
  }
}

TEST_F(DrawTest, GuardsRestoreOnlyWhatTheyRead) {
  {
    RenderStateGuard guard(D3DRS_ALPHAREF, 0);
    // The write goes directly to the device, past the guard, which still has to undo it at the end
    // of its block.
    D3dapp->Device->SetRenderState(D3DRS_ALPHAREF, 77);
  }
  EXPECT_EQ(State(D3DRS_ALPHAREF), 0u);
}

// Record 0 is the clipped rectangle, 1 its rows across the full screen width, 2 its columns over
// the full height, and 3 the whole screen.
TEST_F(DrawTest, ClipRecordsClampToTheScreenAndKeepTheirBands) {
  ClipRect r;
  EXPECT_EQ(r.rects[3], (IntRect{0, 0, 1024, 576}));
  // The left edge -10 is raised to 0 and the right edge 2000 lowered to 1024. The rectangle then
  // fills the full width and equals its own row band.
  r.Set(IntRect{-10, 20, 2000, 100});
  EXPECT_EQ(r.rects[0], (IntRect{0, 20, 1024, 100}));
  EXPECT_EQ(r.rects[1], (IntRect{0, 20, 1024, 100}));
  r.Set(IntRect{100, 30, 200, 60});
  EXPECT_EQ(r.rects[1], (IntRect{0, 30, 1024, 60}));
  EXPECT_EQ(r.rects[2], (IntRect{100, 0, 200, 576}));
}

TEST_F(DrawTest, ClipScopeUsesTheScissorTestAndRestoresIt) {
  // The capability bit decides how ClipScope clips, so the test forces it on and does not depend
  // on the device.
  D3dapp->Caps.RasterCaps |= D3DPRASTERCAPS_SCISSORTEST;
  {
    ClipScope clip;
    ASSERT_TRUE(clip.Apply(IntRect{10, 20, 30, 40}));
    EXPECT_EQ(State(D3DRS_SCISSORTESTENABLE), 1u);
    RECT s;
    D3dapp->Device->GetScissorRect(&s);
    EXPECT_EQ(s.left, 10);
    EXPECT_EQ(s.bottom, 40);
  }
  EXPECT_EQ(State(D3DRS_SCISSORTESTENABLE), 0u);
}

// With the bit cleared, clipping narrows the viewport instead: 30 - 10 = 20 wide and 60 - 20 = 40
// high. The scissor test stays off, and the old viewport size returns with the end of the scope.
TEST_F(DrawTest, WithoutScissorSupportTheViewportClipsAndKeepsItsDepthRange) {
  D3dapp->Caps.RasterCaps &= ~D3DPRASTERCAPS_SCISSORTEST;
  D3DVIEWPORT9 before;
  D3dapp->Device->GetViewport(&before);
  {
    ClipScope clip;
    ASSERT_TRUE(clip.Apply(IntRect{10, 20, 30, 60}));
    D3DVIEWPORT9 v;
    D3dapp->Device->GetViewport(&v);
    EXPECT_EQ(v.X, 10u);
    EXPECT_EQ(v.Y, 20u);
    EXPECT_EQ(v.Width, 20u);
    EXPECT_EQ(v.Height, 40u);
    // The saved depth range, not 0..1000: a range beyond 1 is no valid depth mapping.
    EXPECT_FLOAT_EQ(v.MinZ, 0);
    EXPECT_FLOAT_EQ(v.MaxZ, 1);
    EXPECT_EQ(State(D3DRS_SCISSORTESTENABLE), 0u);
  }
  D3DVIEWPORT9 after;
  D3dapp->Device->GetViewport(&after);
  EXPECT_EQ(after.Width, before.Width);
  EXPECT_EQ(after.Height, before.Height);
}

// Aligned text needs its size for the shift, so the result is kept with the item and reused while
// the text version, font and cell size stay the same.
TEST_F(DrawTest, AlignedTextIsMeasuredOncePerChange) {
  auto font = GetMenuFont(20, 1, false, false, 0, 0);
  ASSERT_NE(font, nullptr);
  CMenu2Item left(item_flag::kVTop, "abc");
  // No vertical flag is given, and the vertical shift checked below is still the centred one, so
  // centring is the vertical default.
  CMenu2Item centred(item_flag::kHCentre, "abcd");
  CMenu2Item::SDrawParam p;
  p.font = font.get();
  p.item = &left;
  p.left = 10;
  p.top = 20;
  p.width = 100;
  p.height = 24;
  DrawText(p, 0xFFFF0000u, nullptr);
  EXPECT_EQ(left.layout, nullptr);  // top-left needs no layout
  // The colour reaches the font through its DefaultColor, which keeps the last value after the
  // draw.
  EXPECT_EQ(font->DefaultColor, 0xFFFF0000u);
  p.item = &centred;
  DrawText(p, 0xFFFFFFFFu, nullptr);
  ASSERT_NE(centred.layout, nullptr);
  win32::SIZE size{};
  font->MeasureText(&size, "abcd");
  // Half the space that the text leaves free: a text 40 wide in a cell of 100 would start at 30.
  EXPECT_FLOAT_EQ(centred.layout->xShift, (100 - float(size.cx)) / 2);
  EXPECT_FLOAT_EQ(centred.layout->yShift, (24 - float(size.cy)) / 2);
  // Nothing but the text version, the font or the cell size refreshes it.
  centred.layout->xShift = 1234;
  // The planted 1234 is no value that measuring would give. It survives a draw in another colour,
  // so the layout was reused.
  DrawText(p, 0xFF00FF00u, nullptr);
  EXPECT_FLOAT_EQ(centred.layout->xShift, 1234);
  p.width = 60;
  DrawText(p, 0xFF00FF00u, nullptr);
  EXPECT_FLOAT_EQ(centred.layout->xShift, (60 - float(size.cx)) / 2);
  centred.layout->xShift = 1234;
  // Setting the same text again still counts as a change, because the version is compared and not
  // the characters.
  centred.SetText("abcd");
  DrawText(p, 0xFF00FF00u, nullptr);
  EXPECT_FLOAT_EQ(centred.layout->xShift, (60 - float(size.cx)) / 2);
  CMenu2Item right(item_flag::kHRight | item_flag::kVBottom, "abcd");
  p.item = &right;
  DrawText(p, 0xFF00FF00u, nullptr);
  // Right and bottom alignment use all of the free space, not half of it.
  EXPECT_FLOAT_EQ(right.layout->xShift, 60 - float(size.cx));
  EXPECT_FLOAT_EQ(right.layout->yShift, 24 - float(size.cy));
}

TEST_F(DrawTest, MenuFontsAreSharedWhileHeldAndMadeAgainAfterRelease) {
  auto a = GetMenuFont(22, 1, false, false, 0, 0);
  // The fourth argument differs from the call above and the same font still comes back, while a
  // change of the third, below, gives another one.
  auto b = GetMenuFont(22, 1, false, true, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // As with the frame textures, the cache must not keep the font alive by itself.
  std::weak_ptr<D3DFont> weak = a;
  a.reset();
  b.reset();
  EXPECT_TRUE(weak.expired());
  auto c = GetMenuFont(22, 1, false, false, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(GetMenuFont(22, 1, true, false, 0, 0), c);
}

// A plain < on floats would make NaN equivalent to both -1 and 0.5, though these two differ from
// each other. An ordered container requires a strict weak order, so the key comparison has to give
// NaN a fixed place.
TEST_F(DrawTest, MenuFontKeysOrderStrictlyEvenWithANaNExtra) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto key = [](float extra) {
    MenuFontKey k;
    k.height = 20;
    k.extra = extra;
    return k;
  };
  const float extras[] = {nan, -1.0f, 0.0f, 0.5f, nan, std::numeric_limits<float>::infinity()};
  for (float a : extras) {
    EXPECT_FALSE(key(a) < key(a)) << a;  // irreflexive
    for (float b : extras) {
      EXPECT_FALSE(key(a) < key(b) && key(b) < key(a)) << a << " " << b;  // asymmetric
      // Equivalence is exact equality, NaN with NaN included.
      const bool same = (a == b) || (a != a && b != b);
      // Two keys are equivalent when neither is less than the other, the way an ordered container
      // decides that a key is already there.
      EXPECT_EQ(!(key(a) < key(b)) && !(key(b) < key(a)), same) << a << " " << b;
    }
  }
  // The cache finds the NaN key's font again instead of losing it in a broken order.
  auto first = GetMenuFont(20, 1, false, false, 0, nan);
  ASSERT_NE(first, nullptr);
  auto plain = GetMenuFont(20, 1, false, false, 0, 0);
  // Both fonts are still held here, so a different pointer would mean that the lookup missed an
  // existing entry.
  EXPECT_EQ(GetMenuFont(20, 1, false, false, 0, nan), first);
  EXPECT_EQ(GetMenuFont(20, 1, false, false, 0, 0), plain);
}

TEST_F(DrawTest, MenuFontFacesAndWeights) {
  auto arial = GetMenuFont(18, 0, false, false, 0, 0);
  ASSERT_NE(arial, nullptr);
  EXPECT_STREQ(arial->LogFont.lfFaceName, "Arial");
  EXPECT_EQ(arial->LogFont.lfCharSet, 0);
  auto meiryo = GetMenuFont(18, 4, false, false, 0, 0);
  ASSERT_NE(meiryo, nullptr);
  EXPECT_STREQ(meiryo->LogFont.lfFaceName, font_face::kMeiryo);
  auto bold = GetMenuFont(18, 1, true, false, 0, 0);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->LogFont.lfWeight, 700);
  EXPECT_EQ(bold->LogFont.lfQuality, win32::ANTIALIASED_QUALITY);
  MenuFontKey plain;
  plain.height = 18;
  plain.face = 1;
  // The flag in the key decides the font quality: cleared, it asks for a font without smoothing.
  plain.antialiased = 0;
  auto aliased = FindMenuFont(plain);
  ASSERT_NE(aliased, nullptr);
  EXPECT_EQ(aliased->LogFont.lfQuality, win32::NONANTIALIASED_QUALITY);
  MenuFontKey bad;
  bad.height = 18;
  // An unknown face number gives null and not a substitute font, so callers have to check the
  // result.
  bad.face = 7;
  EXPECT_EQ(FindMenuFont(bad), nullptr);
  MenuFontKey k1, k2;
  k1.height = 10;
  k2.height = 10;
  // With all other fields equal, the extra value alone decides the order, so fonts that differ
  // only there stay separate.
  k2.extra = 0.5f;
  EXPECT_TRUE(k1 < k2);
  EXPECT_FALSE(k2 < k1);
}

}  // namespace
