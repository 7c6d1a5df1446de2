/*
 * Turns a font size and view into pixel positions, fade values and band vertices for the message
 * windows. MessageMetricsFor gives h and r, ComputeMessageGeometry builds the points on them, and
 * the icon and band functions take that geometry as input. The show states are separate: Show and
 * Hide set them and start a timer, Advance runs it down, and FadeFraction turns it into the f that
 * FadeColours expects.
 */
#include "adv/MessageWindow.h"

#include <algorithm>
#include <cmath>

// Both products are cut to whole pixels, and r is taken from the already cut h: 24 gives 26
// (26.4), then 36 (36.4). Sizes below 1 count as 1.
MessageMetrics MessageMetricsFor(int fontSize) {
  MessageMetrics m;
  m.F = std::max(fontSize, 1);
  m.h = static_cast<int>(m.F * 1.1);
  m.r = static_cast<int>(m.h * 1.4);
  return m;
}

MessageGeometry ComputeMessageGeometry(int window, const MessageView& view, const MessageMetrics& m,
                                       const std::vector<MessagePoint>& framePoints) {
  const int h = m.h, r = m.r;
  MessageGeometry g;
  // The upper base line is chosen so that the default name point lands at T + 3·h. With h 26, r 36
  // and T 0 it is 227, and 227 − 162 + 13 = 78.
  g.BaseLine = window == kUpperWindow ? view.T + 4 * r + r / 2 + 3 * h - h / 2 : view.B;
  const int yb = g.BaseLine;
  // Centres a block 33·h wide: (1280 − 858) / 2 = 211 for h 26.
  const int x = (view.W - 33 * h) / 2;
  g.Frame = {view.L, yb};
  g.Points[0] = {x + 34 * h, static_cast<int>(yb - r / 2 + 2 * view.S)};
  g.Points[1] = {x, yb - 4 * r - r / 2 + h / 2};
  g.Points[2] = {x, yb - 3 * r - r / 2};
  g.Points[3] = {0, 0};
  const size_t n = std::min<size_t>(framePoints.size(), 4);
  for (size_t i = 0; i < n; ++i) {
    // The cast to 16 bits restores the sign, so a stored 65526 counts as −10 before scaling.
    const int px = static_cast<int>(static_cast<int16_t>(framePoints[i].X) * view.S);
    const int py = static_cast<int>(static_cast<int16_t>(framePoints[i].Y) * view.S);
    switch (i) {
      case 0:
      case 3:
        g.Points[i] = {view.L + px, yb + py};
        break;
      case 1:
        g.Points[i] = {px, yb + py - h / 2};
        break;
      case 2:
        g.Points[i] = {px, yb + py};
        break;
    }
  }
  return g;
}

void MessageWindowStates::Show(bool instant, bool effectsEnabled) {
  // A window set aside by Hide comes back in both-windows mode and is otherwise dropped to hidden.
  // The current one is shown last, whatever the loop made of it.
  for (int& s : State)
    if (s == kWindowHiddenByOther) s = BothWindows ? kWindowShown : kWindowHidden;
  State[Current] = kWindowShown;
  FadeLeft = (!instant && effectsEnabled) ? kMessageFadeSeconds : 0;
}

void MessageWindowStates::Hide(bool instant, bool effectsEnabled) {
  if (BothWindows) {
    // Read before the loop, which may overwrite the current window's state. With window 0 current,
    // {shown, hidden by other} becomes {hidden by other, hidden}.
    const bool currentShown = State[Current] == kWindowShown;
    for (int& s : State) {
      if (currentShown)
        s = s == kWindowShown ? kWindowHiddenByOther : kWindowHidden;
      else if (s == kWindowShown)
        s = kWindowHiddenByOther;
    }
  } else {
    State[0] = State[1] = kWindowHidden;
  }
  FadeLeft = (!instant && effectsEnabled) ? kMessageFadeSeconds : 0;
}

void MessageWindowStates::Advance(float seconds) { FadeLeft = std::max(0.0f, FadeLeft - seconds); }

// At rest a shown window gives 0 and any other gives 1, so f means how far the window is faded
// out.
float MessageWindowStates::FadeFraction(int window) const {
  const float t = FadeLeft / kMessageFadeSeconds;
  return State[window & 1] == kWindowShown ? t : 1.0f - t;
}

MessageFadeColours FadeColours(uint32_t windowColour, float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  // For f 0.5 this keeps 255 − 127 = 128, so a window alpha of 128 becomes 64 and the text grey
  // 0x80.
  const uint32_t kept = 255 - static_cast<uint32_t>(f * 255);
  const uint32_t alpha = (windowColour >> 24) * kept / 255;
  MessageFadeColours c;
  c.Background = (windowColour & 0x00FFFFFFu) | (alpha << 24);
  c.Text = 0xFF000000u | kept << 16 | kept << 8 | kept;
  c.Offset = 4 * f;
  return c;
}

ClickWaitPlacement PlaceClickWaitIcon(const MessageGeometry& g, const MessageMetrics& m, double S, bool follow,
                                      bool skipping, MessagePoint textEnd, bool haveSprite, bool faceOnRight,
                                      uint32_t milliseconds) {
  ClickWaitPlacement p;
  p.At = g.Points[0];
  if (follow && !skipping) {
    p.At = textEnd;
    if (haveSprite) p.At.Y += static_cast<int>(m.h * 0.35);
  }
  if (faceOnRight) p.At.X -= 3 * m.h;
  if (!haveSprite) {
    p.Glyph = true;
    p.At.X -= m.h / 2;
    // The glyph sits h above the point and bobs down from there; the sine's absolute value repeats
    // about every 1046 ms.
    p.At.Y += -m.h + static_cast<int>(4 * S * std::fabs(std::sin(milliseconds / 333.0)));
  }
  return p;
}

std::vector<BandVertex> MessageBandVertices(const MessageGeometry& g, const MessageView& view, uint32_t colour) {
  const float top = float(std::min(g.Points[1].Y, g.Points[2].Y));
  const float l = float(view.L), r = float(view.R), yb = float(g.BaseLine);
  // Keeps the red, green and blue and clears just the alpha, so the blend between the first two
  // rows changes opacity without shifting the hue.
  const uint32_t clear = colour & 0x00FFFFFFu;
  return {{l, top - kBandFadePixels, clear}, {r, top - kBandFadePixels, clear}, {l, top, colour},
          {r, top, colour},                  {l, yb, colour},                    {r, yb, colour}};
}
