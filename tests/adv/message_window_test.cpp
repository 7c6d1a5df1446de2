/*
 * Checks the message window's arithmetic without drawing a frame: a font size gives metrics,
 * metrics and a view give a geometry, and that geometry places the click-wait mark and the
 * background band. Fades are checked apart from it, on a small state object that is shown, hidden
 * and advanced by hand and whose fraction is then turned into colours.
 */
#include "adv/MessageWindow.h"

#include <gtest/gtest.h>

TEST(MessageWindow, DefaultGeometryForFont24AtScale1) {
  const MessageMetrics m = MessageMetricsFor(24);
  EXPECT_EQ(m.h, 26);
  EXPECT_EQ(m.r, 36);
  MessageView view;  // 1280 × 720, scale 1
  const MessageGeometry g = ComputeMessageGeometry(kLowerWindow, view, m);
  // A block of 858, or 33 cells of 26, centred in 1280 gives x = 211. Points[2] then lies at Y 594
  // and Points[1] 23 higher, at 571.
  const int x = (1280 - 858) / 2;
  EXPECT_EQ(g.BaseLine, 720);
  EXPECT_EQ(g.Frame, (MessagePoint{0, 720}));
  EXPECT_EQ(g.Points[2], (MessagePoint{x, 720 - 126}));
  EXPECT_EQ(g.Points[1], (MessagePoint{x, 720 - 149}));
  EXPECT_EQ(g.Points[0], (MessagePoint{x + 884, 720 - 16}));

  const MessageGeometry upper = ComputeMessageGeometry(kUpperWindow, view, m);
  // The upper window counts down from the view's top: 144 + 18 + 78 - 13 = 227. Points[2] keeps
  // its distance of 126 above the base line, which puts it at 101.
  EXPECT_EQ(upper.BaseLine, 0 + 4 * 36 + 18 + 3 * 26 - 13);
  EXPECT_EQ(upper.Points[2].Y, upper.BaseLine - 126);
}

// Frame offsets are scaled by S and measured from the base line. The icon lands at 40 + 100 * 2 =
// 240 and 720 - 20 * 2 = 680; the name's X is 10 * 2 = 20, without L added.
TEST(MessageWindow, TwoFramePointsMoveOnlyTheIconAndTheName) {
  const MessageMetrics m = MessageMetricsFor(24);
  MessageView view;
  view.L = 40;
  view.S = 2.0;
  const MessageGeometry plain = ComputeMessageGeometry(kLowerWindow, view, m);
  const MessageGeometry g = ComputeMessageGeometry(kLowerWindow, view, m, {{100, -20}, {10, -200}});
  EXPECT_EQ(g.Points[0], (MessagePoint{40 + 200, 720 - 40}));
  EXPECT_EQ(g.Points[1], (MessagePoint{20, 720 - 400 - 13}));
  EXPECT_EQ(g.Points[2], plain.Points[2]);
}

// A fade starts when the first argument, instant, is false and the second, effects on, is true.
TEST(MessageWindow, ShowAndHideStates) {
  MessageWindowStates s;
  s.BothWindows = true;
  s.Show(false, true);
  EXPECT_EQ(s.State[0], kWindowShown);
  EXPECT_FLOAT_EQ(s.FadeLeft, kMessageFadeSeconds);
  s.Current = kUpperWindow;
  s.Show(true, true);
  EXPECT_EQ(s.FadeLeft, 0);
  // Hiding the upper window keeps the lower one as hidden by the other...
  s.Hide(false, true);
  EXPECT_EQ(s.State[0], kWindowHiddenByOther);
  EXPECT_EQ(s.State[1], kWindowHiddenByOther);
  // ...and the next show brings both back.
  s.Show(false, true);
  EXPECT_EQ(s.State[0], kWindowShown);
  EXPECT_EQ(s.State[1], kWindowShown);

  // With BothWindows left at its default, the same hide marks both windows kWindowHidden instead
  // of kWindowHiddenByOther.
  MessageWindowStates single;
  single.State[0] = single.State[1] = kWindowShown;
  single.Hide(false, false);
  EXPECT_EQ(single.State[0], kWindowHidden);
  EXPECT_EQ(single.State[1], kWindowHidden);
  EXPECT_EQ(single.FadeLeft, 0) << "no fade with effects off";
  single.Show(false, false);
  EXPECT_EQ(single.FadeLeft, 0);
}

TEST(MessageWindow, FadeColours) {
  MessageWindowStates s;
  s.Show(false, true);
  EXPECT_FLOAT_EQ(s.FadeFraction(0), 1.0f);
  // The fraction is the share of the fade still to run, so 0.1 s of 0.2 s leaves 0.5, and an
  // overlong step stops at 0.
  s.Advance(0.1f);
  EXPECT_NEAR(s.FadeFraction(0), 0.5f, 1e-5);
  s.Advance(1.0f);
  EXPECT_EQ(s.FadeLeft, 0);
  EXPECT_EQ(s.FadeFraction(0), 0);
  EXPECT_EQ(s.FadeFraction(1), 1) << "a hidden window is fully faded";

  const MessageFadeColours none = FadeColours(0x80112233, 0);
  EXPECT_EQ(none.Background, 0x80112233u);
  EXPECT_EQ(none.Text, 0xFFFFFFFFu);
  EXPECT_EQ(none.Offset, 0);
  // The background keeps its RGB and halves its alpha, 0x80 to 0x40. The text does the reverse:
  // alpha stays full and 255 * 0.5 = 127.5 rounds up to 0x80.
  const MessageFadeColours half = FadeColours(0x80112233, 0.5f);
  EXPECT_EQ(half.Background, 0x40112233u);
  EXPECT_EQ(half.Text, 0xFF808080u);
  EXPECT_FLOAT_EQ(half.Offset, 2);
}

TEST(MessageWindow, ClickWaitIconPlacement) {
  const MessageMetrics m = MessageMetricsFor(24);
  const MessageGeometry g = ComputeMessageGeometry(kLowerWindow, MessageView{}, m);
  const MessagePoint end{300, 650};
  EXPECT_EQ(PlaceClickWaitIcon(g, m, 1, false, false, end, true, false, 0).At, g.Points[0]);
  EXPECT_EQ(PlaceClickWaitIcon(g, m, 1, true, false, end, true, false, 0).At, (MessagePoint{300, 650 + 9}));
  EXPECT_EQ(PlaceClickWaitIcon(g, m, 1, true, true, end, true, false, 0).At, g.Points[0]) << "skip ignores follow";
  // The shift of 78 is three cells of 26.
  EXPECT_EQ(PlaceClickWaitIcon(g, m, 1, false, false, end, true, true, 0).At.X, g.Points[0].X - 78);
  // Without a sprite ("plov" missing) the "▼" glyph bobs down by up to 4·S.
  const ClickWaitPlacement glyph = PlaceClickWaitIcon(g, m, 1, false, false, end, false, false, 0);
  EXPECT_TRUE(glyph.Glyph);
  EXPECT_EQ(glyph.At, (MessagePoint{g.Points[0].X - 13, g.Points[0].Y - 26}));
  const ClickWaitPlacement low = PlaceClickWaitIcon(g, m, 1, false, false, end, false, false, 523);
  EXPECT_EQ(low.At.Y, g.Points[0].Y - 26 + 3);
}

TEST(MessageWindow, BackgroundBandFadesInAboveTheText) {
  const MessageMetrics m = MessageMetricsFor(24);
  const MessageView view;
  const MessageGeometry g = ComputeMessageGeometry(kLowerWindow, view, m);
  const std::vector<BandVertex> band = MessageBandVertices(g, view, 0xC0102030);
  ASSERT_EQ(band.size(), 6u);
  EXPECT_FLOAT_EQ(band[0].Y, float(720 - 149 - 32));
  // The top edge has the band's RGB with zero alpha, so blending down to the opaque edge changes
  // the opacity and not the hue.
  EXPECT_EQ(band[0].Colour, 0x00102030u);
  EXPECT_FLOAT_EQ(band[3].Y, float(720 - 149));
  EXPECT_EQ(band[3].Colour, 0xC0102030u);
  EXPECT_FLOAT_EQ(band[5].X, 1280);
  EXPECT_FLOAT_EQ(band[5].Y, 720);
}
