#pragma once
// The text balloon: a speech-bubble box cut from the 4 × 4-cell image
// "balloon", with a tail pointing at an anchor point, an optional coloured
// title, black body lines and an optional picture. Every live balloon is in
// one list; the frame step draws those their owners did not draw themselves.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/FontStyle.h"

class CBalloon;

/// Flags of a balloon.
namespace balloon_flag {
inline constexpr uint32_t kDrawn = 0x00000001;       ///< drawn in this frame
inline constexpr uint32_t kHidden = 0x00000004;      ///< not drawn
inline constexpr uint32_t kFree = 0x00010000;        ///< not kept inside the screen area
inline constexpr uint32_t kTailTop = 0x01000000;     ///< tail always on top
inline constexpr uint32_t kTailBottom = 0x02000000;  ///< tail always at the bottom
}  // namespace balloon_flag

/// Notification codes of a balloon's callback.
namespace balloon_notify {
inline constexpr int kBeforeDraw = 1;
inline constexpr int kAfterTexts = 2;  ///< argument: two ints, where the first text line starts
inline constexpr int kDestroyed = 3;
}  // namespace balloon_notify

/// Colours of the balloon's texts.
inline constexpr uint32_t kBalloonTitleColor = 0xFF40C0FF;
inline constexpr uint32_t kBalloonBodyColor = 0xFF000000;
/// Line height over the measured text height.
inline constexpr double kBalloonLineSpacing = 1.2;
/// The picture's bottom lies this many cell heights above the box's bottom.
inline constexpr double kBalloonPictureLift = 1.4;

/// The callback: (balloon, code, argument, user value) → non-zero when handled.
using CBalloonCallback = std::function<int(CBalloon* balloon, int code, intptr_t argument, void* user)>;

/// A text balloon.
class CBalloon {
 public:
  /// An empty box of an inner size; null when the frame image cannot be loaded.
  static std::shared_ptr<CBalloon> New(int anchorX, int anchorY, int innerWidth, int innerHeight);
  /// A text box; null when the frame image cannot be loaded. The style may be null.
  static std::shared_ptr<CBalloon> NewText(int anchorX, int anchorY, const char* text,
                                           const FontStyle* style);
  /// Destroys a balloon of the list (nothing for another pointer).
  static void Delete(CBalloon* balloon);
  /// Whether the pointer is a live balloon.
  static bool Exists(const CBalloon* balloon);
  /// The live balloons, oldest first.
  static std::vector<std::shared_ptr<CBalloon>> List();
  /// Clears the drawn mark of every balloon (the frame step, before drawing starts).
  static void ClearDrawnMarks();
  /// Draws every live balloon not hidden and not yet drawn in this frame.
  static void DrawAll();
  /// Empties the list at exit.
  static void ClearList();

  /// Sets up an empty box; false when the frame image cannot be loaded.
  bool Create(int anchorX, int anchorY, int innerWidth, int innerHeight);
  /// Sets up a text box; false when the frame image cannot be loaded.
  bool CreateText(int anchorX, int anchorY, const char* text, const FontStyle* style);
  /// Places the box again for a new anchor, keeping its size.
  void SetPosition(int anchorX, int anchorY);
  /// Replaces the body text (null clears it); the size is not recomputed.
  void SetText(const char* text);
  /// Draws the balloon; 1.
  int Draw();
  /// One text line: a black shadow (unless black), the text, and a quarter-alpha pass.
  void DrawShadowedText(int x, int y, const char* text, uint32_t color);
  /// Sends a notification; the callback's answer (0 without one).
  int Notify(int code, intptr_t argument);

  /// Cell width and height: a quarter of the frame image's (0 without it).
  int CellWidth() const;
  int CellHeight() const;

  D3DTextureHolder image;
  D3DTextureHolder picture;
  D3DFontHolder font;
  int textSwitch = 0;
  int textSwitchSpare = 0;
  int shown = 1;
  int noTail = 0;
  int noSlash = 0;
  uint32_t flags = 0;
  int anchorX = 0, anchorY = 0;
  int contentWidth = 0, contentHeight = 0;
  win32::RECT box{};
  int lineHeight = 1;
  std::string title;  ///< empty: none
  std::string body;   ///< empty: none
  CBalloonCallback callback;
  void* user = nullptr;

  CBalloon() = default;
  CBalloon(const CBalloon&) = delete;
  CBalloon& operator=(const CBalloon&) = delete;

 private:
  bool LoadImage();
  void Place();
  void Destroy();
};

/// Splits a balloon text into its lines: at line feeds and, unless noSlash, at "/" (double-byte characters
/// kept whole).
std::vector<std::string> SplitBalloonLines(const std::string& text, bool noSlash);
/// The bytes of a line outside bracketed spans ("[" to "]", brackets included).
int CountShownBytes(const std::string& line);
