#pragma once
// The program's one top-level window and its window procedure: framed with
// a menu bar, full screen, or a borderless window of the desktop's size;
// activation and pause, typed words, the user messages and the menu and
// accelerator commands.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowEvents.h"

/// The window is framed (window mode with caption and menu bar).
inline uint8_t g_windowed = 1;
/// The program is ending.
inline int g_closing = 0;
/// The device exists; from then on closing the window saves "WindowRect".
inline uint8_t g_windowReady = 0;
/// The window was activated by a click; the next button-down is swallowed.
inline int g_clickActivated = 0;
/// The primary screen's size at start.
inline int g_desktopWidth = 1024;
inline int g_desktopHeight = 576;
/// The menu bar is shown over a full-screen or desktop-sized window.
inline bool g_menuBarRevealed = false;

/// User messages of the main window.
namespace user_message {
inline constexpr win32::UINT kCloseNow = 1034;
inline constexpr win32::UINT kWait = 1036;
inline constexpr win32::UINT kRefit = 1040;
inline constexpr win32::UINT kMessageBox = 1041;
inline constexpr win32::UINT kActivation = 1042;
inline constexpr win32::UINT kModeError = 1043;
inline constexpr win32::UINT kReacquire = 1044;
inline constexpr win32::UINT kImeOff = 1045;
inline constexpr win32::UINT kMovieEvent = 1115;
}  // namespace user_message

/// Command ids of menu 102 and the accelerators.
namespace command {
inline constexpr int kLoadFirst = 40200;  ///< + slot 0-109
inline constexpr int kLoadSlots = 110;
inline constexpr int kSaveFirst = 40400;  ///< + slot 0-99
inline constexpr int kSaveSlots = 100;
inline constexpr int kQuickLoad = 41000;
inline constexpr int kQuickSave = 41001;
inline constexpr int kReturnToTitle = 41002;
inline constexpr int kExit = 41003;
inline constexpr int kToggleScreen = 41004;
inline constexpr int kScreenshot = 41005;
inline constexpr int kScreenshotPost = 41006;
inline constexpr int kCaptureJpeg = 41007;
inline constexpr int kCapturePng = 41008;
inline constexpr int kCaptureBmp = 41009;
inline constexpr int kOpenShotFolder = 41010;
inline constexpr int kConfigFirst = 41011;  ///< to 41015
inline constexpr int kConfigLast = 41015;
inline constexpr int kFrameRate = 41016;
inline constexpr int kFastForward = 41021;
inline constexpr int kAutoMode = 41022;
inline constexpr int kBacklog = 41023;
inline constexpr int kSystemMenu = 41024;
inline constexpr int kWebFirst = 41025;  ///< to 41029
inline constexpr int kWebLast = 41029;
inline constexpr int kSupportMail = 41032;
inline constexpr int kDisguise = 41033;
inline constexpr int kManual = 41034;
inline constexpr int kVersion = 41035;
inline constexpr int kDisguiseUndo = 41038;
}  // namespace command

/// The record of a message-box request (user message 1041), owned and freed by the window procedure.
struct MessageBoxRequest {
  win32::HWND owner = nullptr;
  std::string text;
  std::string caption;
  uint32_t type = 0;
  int32_t closingResult = 0;  ///< the answer that closes the program
};

/// What the window procedure reaches of the front end, the adventure layer,
/// the settings dialogs and the sound cache. Without the front end, quitting
/// ends the program without a question and save and load log one line.
class WindowCommands {
 public:
  virtual ~WindowCommands() = default;
  /// `ConfirmQuit`: ends the program (posts the close-now message) without asking.
  virtual void ConfirmQuit();
  /// `SaveOrLoadByCommand`: the slot commands (40200 + slot loads, 40400 + slot saves) with the question
  /// mode (ask) and the notice (notify); any other id is refused with "se003".
  virtual void SaveOrLoadByCommand(int id, int ask, int notify);
  virtual void ReturnToTitle() {}
  virtual void ToggleFastForward() {}
  virtual void ToggleAutoMode() {}
  virtual void OpenBacklog() {}
  virtual bool AllowsSystemMenu() { return false; }
  /// `ToggleSystemMenu`: true when it succeeded.
  virtual bool ToggleSystemMenu() { return false; }
  virtual void OpenConfigDialog(int /*id*/) {}
  virtual void ToggleScreenDisguise() {}
  virtual void LogAdventureState() {}
  virtual void ToggleFrameRateText() {}
  /// The posting dialog after a screenshot was saved.
  virtual void OfferPosting(const std::string& /*path*/) {}
  /// Plays a sound file once at the sound-effect level.
  virtual void PlaySound(const char* /*name*/) {}
  /// Takes a screenshot; the path saved, empty when it failed.
  virtual std::string TakeScreenshot();

  // What the menu states ask (the adventure layer's and the front end's
  // answers); until they exist, nothing of the game's own is offered.
  virtual bool AllowsLoad() { return false; }
  virtual bool AllowsSave() { return false; }
  virtual bool QuickSaveExists() { return false; }
  virtual bool TopLevelMenuOpen() { return false; }
  /// The front end's answer whether a top-level menu blocks the file commands.
  virtual bool FileCommandsBlocked() { return false; }
  virtual bool AllowsReturnToTitle() { return false; }
  virtual bool ExitGreyed() { return false; }
  virtual bool CanOpenBacklog() { return false; }
  virtual bool CanOpenSystemMenu() { return false; }
  virtual bool CanUseAutoMode() { return false; }
  virtual bool CanUseFastForward() { return false; }
  virtual bool AutoModeOn() { return false; }
  virtual bool FastForwardOn() { return false; }
  /// The story allows posting screenshots (the adventure's system flag 13).
  virtual bool AllowsPosting() { return false; }
};

/// The commands in use (never null).
WindowCommands& GetWindowCommands();
/// Installs commands; null puts the default back.
void SetWindowCommands(std::shared_ptr<WindowCommands> commands);

/// The window's position after the placement rules: centred on the primary
/// screen (primary), moved to the saved left and top when given, then clamped
/// into the monitor. `edgesWin` chooses the rule for a window larger than the
/// monitor: true keeps its left and top edges on the monitor's
/// (`RestoreWindowPosition`), false lets the far edges win (`CreateMainWindow`).
win32::POINT PlaceWindow(const win32::RECT& primary, const win32::RECT& monitor, int width, int height,
                         const win32::RECT* saved, bool edgesWin);
/// The monitor rectangle nearest to a rectangle, from the list (the primary first).
win32::RECT NearestMonitor(const std::vector<win32::RECT>& monitors, const win32::RECT& rect);
/// `SetWindowMode`'s framed position: centred, or the saved left and top,
/// clamped to [0, screen - size] with 0 winning.
win32::POINT PlaceFramedWindow(int screenWidth, int screenHeight, int width, int height, const win32::RECT* saved);
/// The saved "WindowRect" (exactly 16 bytes), or false.
bool ReadWindowRect(win32::RECT* rect);

/// Creates the framed main window (null on failure, logged) and installs the window procedure.
win32::HWND CreateMainWindow();
/// 0 as the present parameters say, 1 full screen, 2 desktop-sized.
void SetWindowMode(int mode);
/// Moves the framed window back to its saved place on its monitor.
void RestoreWindowPosition();
/// Saves the framed window's rectangle as "WindowRect".
void SaveWindowRect();
/// Switches display mode (0 window, 1 full screen, 2 desktop-sized), resetting the device.
bool SwitchDisplayMode(int mode, uint8_t* sizeChanged = nullptr);
bool ToggleDisplayMode();
/// Opens a link: index 0 the text itself, 1-5 the maker's site, the product's
/// page, the add-on's page, the registration page and the shop; others nothing.
void OpenWebLink(int index, const char* text);
/// Closes the input method's composition.
void ImeOff();

/// Appends a typed character, dropping the oldest when 79 are held.
void AppendTypedChar(char c);
/// Compares the tail of the typed characters with the word, ignoring case; a
/// match (and a null word) empties the buffer.
bool MatchTypedWord(const char* word);
/// The typed characters (at most 79).
const std::string& TypedKeys();

/// The main window's procedure.
win32::LRESULT MainWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
/// The accelerator table 104: the command of a key message with exactly its modifiers, or 0.
int AcceleratorCommand(const win32::MSG& msg, bool shift, bool alt, bool ctrl = false);

/// `FrameWindow` over the main window.
class MainFrameWindow : public FrameWindow {
 public:
  bool Shown() override;
  bool Windowed() override { return g_windowed != 0; }
  void Post(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;
  bool TranslateAccelerator(const win32::MSG& msg) override;
};

/// Puts every window value back to its start value (tests).
void ResetMainWindowState();
