#pragma once
// The message windows' geometry and show states: where the frame, the name,
// the text and the click-wait icon go for a font size and view, how a frame
// sprite's reference points move them, the show/hide states of the lower and
// upper windows with their 0.2 s fade, and the fade's colours. The sprites,
// planes and canvas that draw with these numbers sit on top of this.

#include <cstdint>
#include <string>
#include <vector>

/// The seconds every show or hide fade runs.
inline constexpr float kMessageFadeSeconds = 0.2f;
/// The lower (normal) window.
inline constexpr int kLowerWindow = 0;
/// The window laid out near the top of the view.
inline constexpr int kUpperWindow = 1;
/// How far above the text area the background band fades in, pixels.
inline constexpr int kBandFadePixels = 32;

/// A point in back-buffer (or canvas) pixels.
struct MessagePoint {
  int X = 0, Y = 0;
  bool operator==(const MessagePoint&) const = default;
};

/// The view the windows are laid out in.
struct MessageView {
  int L = 0, T = 0, R = 1280, B = 720;  ///< view rectangle in the back buffer
  int W = 1280, H = 720;                ///< back-buffer size
  double S = 1.0;                       ///< view scale
};

/// Line height h and pitch r for a message font size F.
struct MessageMetrics {
  int F = 24;
  int h = 26;
  int r = 36;
};
/// h = truncate(1.1·F), r = truncate(1.4·h).
MessageMetrics MessageMetricsFor(int fontSize);

/// Show states of a window.
enum MessageShowState : int { kWindowHidden = 0, kWindowHiddenByOther = 1, kWindowShown = 2 };

/// Where a window's parts go.
struct MessageGeometry {
  MessagePoint Frame;
  MessagePoint Points[4];  ///< 0 icon, 1 name, 2 text, 3 kept for the adventure draw
  int BaseLine = 0;        ///< Yb
  bool NameCentred = false;
};

/// The default geometry of a window, with up to four frame reference points
/// (16-bit signed, in frame pixels) replacing the first points.
MessageGeometry ComputeMessageGeometry(int window, const MessageView& view, const MessageMetrics& m,
                                       const std::vector<MessagePoint>& framePoints = {});

/// The show states of both windows and the fade.
struct MessageWindowStates {
  int Current = kLowerWindow;
  bool BothWindows = false;
  int State[2] = {kWindowHidden, kWindowHidden};
  float FadeLeft = 0;

  /// Shows the current window; without `instant` (and with effects on) a fade starts.
  void Show(bool instant, bool effectsEnabled);
  /// Hides the current window (keeping a shown one as hidden-by-other in both-windows mode).
  void Hide(bool instant, bool effectsEnabled);
  /// Advances the fade by a frame.
  void Advance(float seconds);
  /// The fade fraction f of a window: t/0.2 while shown, 1 − t/0.2 otherwise.
  float FadeFraction(int window) const;
};

/// The fade's colours for a fraction f.
struct MessageFadeColours {
  uint32_t Background = 0;  ///< window colour with its alpha faded
  uint32_t Text = 0;        ///< opaque grey for the shadow, mask and word planes
  float Offset = 0;         ///< mask and word planes move by (+o, +o), the shadow by (−o, −o)
};
MessageFadeColours FadeColours(uint32_t windowColour, float f);

/// Where the click-wait icon goes this frame.
struct ClickWaitPlacement {
  MessagePoint At;
  bool Glyph = false;  ///< draw the "▼" glyph (at the bobbing point) instead of the sprite
};
/// The icon's point: point 0, or the text end when it follows the text (and skip is off),
/// moved for a sprite and for a face on the right; the glyph form bobs by up to 4·S.
ClickWaitPlacement PlaceClickWaitIcon(const MessageGeometry& g, const MessageMetrics& m, double S, bool follow,
                                      bool skipping, MessagePoint textEnd, bool haveSprite, bool faceOnRight,
                                      uint32_t milliseconds);

/// One vertex of the background band.
struct BandVertex {
  float X = 0, Y = 0;
  uint32_t Colour = 0;
};
/// The band's six-vertex strip from L to R: transparent at top − 32, the window colour from
/// top (the higher of the name and text points) down to the base line.
std::vector<BandVertex> MessageBandVertices(const MessageGeometry& g, const MessageView& view, uint32_t colour);
