#pragma once
// Dialog-box mode, which every modal dialog and message box of the running
// game is shown inside (it pauses the game and nests), and the dialogs of
// the application frame: the crash notice at start, the version dialog, the
// display-mode error dialog and the support mail they offer.

#include <memory>
#include <string>

#include "platform/win32/Window.h"

/// Dialog ids and their answers.
inline constexpr int kCrashNoticeDialog = 144;
inline constexpr int kVersionDialog = 105;
inline constexpr int kModeErrorDialog = 256;
inline constexpr int kCrashNoticeStart = 1;   ///< "ゲームを起動する(&S)"
inline constexpr int kCrashNoticeReturn = 2;  ///< "Windowsに戻る(&X)"
inline constexpr int kCrashNoticeMail = 1063;
inline constexpr int kCrashNoticeManual = 41034;
inline constexpr int kModeErrorResume = 1;
inline constexpr int kModeErrorQuit = 7;

/// How dialogs reach the screen. The default shows each as a box of buttons
/// (before the device exists in a window of its own); tests answer them.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  /// Shows the crash notice's text with its four buttons; the button pressed
  /// (1, 2, 1063 or 41034; 2 when it can't be shown).
  virtual int CrashNotice(const std::string& text);
  /// The version dialog with its text; its answer is not used.
  virtual void Version(const std::string& text);
  /// The display-mode error dialog showing the lines given; 1, 2 or 7.
  virtual int ModeError(const std::string& text);
  /// A message box (`win32::MessageBox` answers).
  virtual int MessageBox(win32::HWND owner, const std::string& text, const std::string& caption, unsigned type);
  /// Switches the device into or out of dialog-box mode; 0 or a failure code.
  virtual int32_t SetDeviceDialogMode(bool /*on*/) { return 0; }
  /// The clipboard and the desktop's handler, for the support mail and the manual.
  virtual bool SetClipboard(const std::string& cp932);
  virtual bool Open(const std::string& target);
};

/// The host in use (never null).
DialogHost& GetDialogHost();
/// Installs a host; null puts the default back.
void SetDialogHost(std::shared_ptr<DialogHost> host);

/// On increments the nesting, off decrements it; only 0 to 1 and 1 to 0 act.
void EnableDialogBox(bool on);
/// On immediately followed by off.
void PulseDialogBox();

/// The crash notice: "emergency.txt" of the documents shown; the mail and
/// manual buttons act and keep it open. Returns 1 (start, "SafetyQuit"
/// written 0) or 2 (return to the desktop).
int ShowCrashNotice();
/// The version dialog (inside dialog-box mode).
void ShowVersionDialog();
/// The display-mode error dialog; windowFailed is 1 when the switch to a window failed.
int ShowModeErrorDialog(int windowFailed);
/// Copies the last run's log and "support.txt" to the clipboard and opens the mail link.
void SendSupportMail();
/// The mail link that SendSupportMail opens.
std::string SupportMailLink();
/// Opens "manual.pdf" of the documents.
void OpenManual();
/// Opens a document, folder, mail or web address with the desktop; when that cannot be done here (no file,
/// no program to open it) the player is told in a message box (in dialog-box mode once the game runs), named
/// by `what` (CP932), as well as in the log. False when it was not opened.
bool OpenForPlayer(const std::string& target, const char* what);
