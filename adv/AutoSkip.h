#pragma once
// Auto and skip: when skip counts as requested this frame (toggle, held Ctrl,
// the skip key or pad button), the wheel fast-forward, and the click-wait
// icon's mode animations. The settings and the frame's input snapshot that
// the reading comforts (auto, skip, backlog, window buttons) share live here.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class ISprite;

/// The settings the reading comforts read, as they are stored (defaults when absent).
struct ReadingSettings {
  bool msgSkipUnseen = false;       ///< skip may pass pages not read before
  bool msgAlreadyColor = false;     ///< read lines drawn in kReadLineColour
  int32_t msgAutoInterval = 1000;   ///< milliseconds an auto wait starts with
  int32_t msgAutoUnit = 60;         ///< milliseconds per full-width character
  bool msgAutoNoVoiceToSkip = false;
  bool voiceSkip = false;           ///< stop voices on a page turn or when the backlog opens
  bool pauseInactive = true;
  bool msgBtnAutoHide = false;
  bool cursorAutoMove = false;      ///< the pointer glides instead of jumping
  int32_t padSkipButton = 2;        ///< held: skip (0-127, other: none)
  int32_t padBacklogCloseButton = 1;
  int32_t padSkipToggleButton = -1;  ///< pressed: skip mode on or off (0-127, other: none)
  int32_t padHideButton = -1;        ///< pressed: hide or show the window (0-127, other: none)
};
ReadingSettings& AdvReadingSettings();
/// Reads the settings from the "main" settings.
void LoadReadingSettings();

/// The colour of a line already read when "MsgAlreadyColor" is on.
inline constexpr uint32_t kReadLineColour = 0xFF00C0FF;

/// Key codes (DirectInput numbering) the reading comforts use.
namespace reading_key {
inline constexpr int kEscape = 1, kBackSpace = 14, kReturn = 28, kLeftCtrl = 29, kRightCtrl = 157;
inline constexpr int kPadEnter = 156, kHome = 199, kUp = 200, kPageUp = 201, kLeft = 203, kRight = 205;
inline constexpr int kEnd = 207, kDown = 208, kPageDown = 209;
inline constexpr int kPad2 = 80, kPad4 = 75, kPad6 = 77, kPad8 = 72;
}  // namespace reading_key

/// The custom key bindings used here (slots of "KeyCustom").
inline constexpr int kBindingDecide = 4, kBindingCancel = 5, kBindingSkip = 6;

/// One frame's input as the reading comforts see it.
struct ReadingInput {
  /// Bit 7 = down. "Before" is down in the poll before, or a press the input object no longer holds (taken,
  /// or of a poll that read no keys): a went-down is a press no reader took.
  std::array<uint8_t, 256> keys{}, keysBefore{};
  bool leftDown = false, leftBefore = false;
  int32_t wheel = 0;            ///< this poll's wheel turn, positive away from the player
  int32_t wheelThreshold = 60;  ///< a turn beyond this counts
  int32_t pointerX = 0x7FFFFFFF, pointerY = 0x7FFFFFFF;
  bool pointerInside = false;
  int32_t axisX = 0, axisY = 0, axisRange = 1000;
  std::array<uint8_t, 128> pad{}, padBefore{};
  std::array<bool, 12> bindingWentDown{};
  bool ctrlHeld = false;
  bool mainForeground = true;  ///< the main window is the foreground window
  bool mainActive = true;
  double firstRepeat = 0.4, repeatInterval = 0.1;

  bool Held(int key) const { return key >= 0 && key < 256 && (keys[size_t(key)] & 0x80); }
  bool WentDown(int key) const {
    return key >= 0 && key < 256 && (keys[size_t(key)] & 0x80) && !(keysBefore[size_t(key)] & 0x80);
  }
  bool PadHeld(int b) const { return b >= 0 && b < 128 && (pad[size_t(b)] & 0x80); }
  bool PadWentDown(int b) const { return PadHeld(b) && !(padBefore[size_t(b)] & 0x80); }
  bool LeftWentDown() const { return leftDown && !leftBefore; }
  /// The stick's dead zone: 9/10 of the axis range, at least 1.
  int32_t DeadZone() const { return std::max<int32_t>(1, axisRange * 9 / 10); }
};
/// The snapshot of the current frame.
ReadingInput& CurrentReadingInput();
/// Fills the snapshot from the input layer (keyboard, mouse, pad) and the main window.
void CaptureReadingInput();

/// Whether skip runs this frame: evaluated once a frame; clears the Ctrl latch once Ctrl is up.
bool IsSkipRequested(const ReadingInput& in = CurrentReadingInput());
/// The wheel towards the player fast-forwards the text.
bool IsWheelFastForward(const ReadingInput& in = CurrentReadingInput());

/// What the mode animations need of the click-wait icon.
class ModeIconSprite {
 public:
  virtual ~ModeIconSprite() = default;
  /// The sprite exists and is shown.
  virtual bool Shown() = 0;
  /// The current animation's name.
  virtual std::string Animation() = 0;
  /// An animation is playing.
  virtual bool Playing() = 0;
  virtual void Play(const char* name, uint32_t flags) = 0;
};
/// The sprite flags the mode animations play with.
inline constexpr uint32_t kModeIconOnce = 25, kModeIconLoop = 24;

/// The icon's mode state.
struct ModeIconState {
  enum class EndHook { kNone, kLoop, kStandard };
  EndHook endHook = EndHook::kNone;
  bool frameHook = false;  ///< the mode-switch check runs every frame
  bool showsAuto = false;
  bool lastAuto = false;
};
ModeIconState& ModeIcon();
/// The icon the animations go to (null: no mode display, as with the glyph fallback).
void SetModeIconSprite(std::shared_ptr<ModeIconSprite> icon);
/// An adapter that plays the animations on a click-wait icon sprite and calls the hooks below from its
/// end and per-frame callbacks.
std::shared_ptr<ModeIconSprite> MakeSpriteModeIcon(std::weak_ptr<ISprite> sprite);

void ShowModeIconBegin();
void ShowModeIconEnd();
/// The icon's animation ended (the end hook) and a frame passed (the per-frame hook).
void OnModeIconEnd();
void OnModeIconFrame();

/// The auto wait growth of one `_text` call: when it grew, at least max("MsgAutoInterval", 200) ms.
uint32_t RaiseAutoWaitGrowth(uint32_t growthMilliseconds);

/// The key repeat of the backlog and the button bar: a new code fires at once and waits the first
/// repeat delay; a held code fires again each time the interval runs out; code 0 resets.
struct KeyRepeat {
  int last = 0;
  double countdown = 0;
  /// The code when it fires this frame, else 0.
  int Update(double elapsed, int code, double firstDelay, double interval);
};
