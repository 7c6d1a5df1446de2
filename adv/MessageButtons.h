#pragma once
// The lower message window's bar of eight command buttons (skip, auto, log,
// system menu, save, quick save, load, quick load): their states and
// animations, when each is available, what each does, the bar that slides
// out of sight when the pointer leaves it, and keyboard, pad and mouse
// navigation while a page waits.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adv/AutoSkip.h"
#include "platform/win32/Window.h"

class ISprite;

inline constexpr int kButtonCount = 8;
/// No button (hover, pressed).
inline constexpr int kNoButton = 8;
/// The action with no button: skip to the next choice.
inline constexpr int kSkipToChoiceAction = 9;
/// Button states.
enum ButtonState : int { kButtonNormal = 0, kButtonOver = 1, kButtonDown = 2, kButtonHeldOn = 3 };
/// The button table's base names, by index.
extern const char* const kButtonNames[kButtonCount];
/// Quick save and quick load commands with their arguments.
inline constexpr int kSaveCommand = 40400, kLoadCommand = 40200;
/// The bar appears (and Return and Escape count) from this visibility on.
inline constexpr double kBarReadyVisibility = 0.9;
/// Seconds the bar takes to slide fully in or out.
inline constexpr double kBarSlideSeconds = 0.2;

/// The button sprites: animations, bounds and placement.
class ButtonSprites {
 public:
  virtual ~ButtonSprites() = default;
  virtual bool Exists(int index) = 0;
  virtual void SetAnimation(int index, const std::string& name) = 0;
  /// The sprite's bounds; when empty, measured once by a draw with alpha 0; false when still empty.
  virtual bool Bounds(int index, win32::RECT& out) = 0;
  virtual void Place(int index, float x, float y) = 0;
};
/// The adapter over the eight sprites made by the message window.
std::shared_ptr<ButtonSprites> MakeButtonSprites(const std::shared_ptr<ISprite> (&sprites)[kButtonCount]);

struct MessageButton {
  bool enabled = false;
  int state = kButtonNormal;
  int rectState = 0;  ///< 0 unset, 1 empty, 2 set
  win32::RECT rect{0, 0, 0, 0};
};

enum BarSide : int { kSideUnknown = 0, kSideTop = 1, kSideBottom = 2, kSideLeft = -2, kSideRight = -1 };

struct ButtonBarState {
  MessageButton buttons[kButtonCount];
  std::shared_ptr<ButtonSprites> sprites;
  bool barRectSet = false, sideSet = false, hotSet = false;
  win32::RECT barRect{0, 0, 0, 0}, hot{0, 0, 0, 0};
  int side = kSideUnknown;
  double visibility = 1;  ///< v
  int pressed = kNoButton;
  KeyRepeat repeat;
};
ButtonBarState& ButtonBar();
/// The message window made (or released, with null) its button sprites; states and enables survive.
void SetButtonSprites(std::shared_ptr<ButtonSprites> sprites);

void SetButtonState(int index, int state);
void InitButtonState(int index, bool enabled, int state);
bool IsButtonAvailable(int index);
void RefreshButtonEnables();
/// The button under a point (or kNoButton); sets every button's state from it.
int UpdateButtonHover(int x, int y, bool force, bool ignoreAvailability);
bool PerformButtonAction(int index, bool press);
bool CanToggleAuto();
bool CanToggleSkip();
bool ToggleBacklogFromMenu();
/// The main window's names for its menu states and its backlog command (41023).
inline bool CanUseFastForward() { return CanToggleSkip(); }
inline bool CanUseAutoMode() { return CanToggleAuto(); }
/// Opens the backlog from the window menu when it is available (closes an open one).
inline bool OpenBacklog() { return ToggleBacklogFromMenu(); }

/// A button's rectangle (false when it has none).
bool ButtonRect(int index, win32::RECT& out);
win32::RECT ButtonBarRect();
int ButtonBarSide();
win32::RECT ButtonBarHotRect();
/// Places the bar, shifted out by (1 − v) of its extent.
void PlaceButtonBar();
void UpdateButtonBarAutoHide(int x, int y, double elapsed);
/// Moves the pointer off a button to the point beside the bar; whether it did.
bool MoveCursorOffButtonBar(int x, int y, bool* inside);
/// The frame's keyboard, pad and mouse handling of the bar while a page waits; answers the hovered button.
int HandleButtonBarInput(double elapsed, bool& consumed, bool* inside,
                         const ReadingInput& in = CurrentReadingInput());

/// One item of a message box.
struct MessageBoxItem {
  std::string text;
  uint32_t flags = 2;
  uint32_t colour = 0;  ///< 0: the default colour
};
/// The colour of items marked "*".
inline constexpr uint32_t kMarkedItemColour = 0xFF0090FF;
/// The items of a message box text: split at "\r", "\n" and "/"; "*" and "+" mark an item.
std::vector<MessageBoxItem> SplitMessageBoxItems(const std::string& text);
/// The backlog's line of a message box: the items each followed by "\n", "{…}" groups removed.
std::string MessageBoxBacklogLine(const std::vector<MessageBoxItem>& items);

/// What the message box needs of the replay, the text layout and the message font.
class MessageBoxSeam {
 public:
  virtual ~MessageBoxSeam() = default;
  /// A save-point replay runs.
  virtual bool ReplayRunning() { return false; }
  /// Expands the global words of a text.
  virtual std::string ExpandWords(const std::string& text) { return text; }
  /// The message font size F.
  virtual int FontSize() { return 24; }
};
MessageBoxSeam& MessageBoxServices();
void SetMessageBoxSeam(MessageBoxSeam* seam);
/// `ShowMessageBox`: `_Message` (text, flag, position as a fraction of the view height).
bool ShowMessageBox(double position, const std::string& text, bool flag);
/// The message box's list-menu callback by notification code; `onFirst`/`onLast` tell where the cursor is.
int MessageBoxNotify(int code, bool onFirst, bool onLast, int wheelDirection);
