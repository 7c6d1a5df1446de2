#pragma once
// What the program asks of the desktop: message boxes, opening documents,
// folders and links, the clipboard, and the lock that keeps a second copy
// of the program from starting.

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Window.h"

namespace win32 {

/// Message-box types and answers (the Win32 values).
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_ICONERROR = 0x0010;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_DEFBUTTON2 = 0x0100;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

/// Shows a message box (CP932 texts); the answer, or the Escape answer (No, or OK) when no box can be shown.
int MessageBox(HWND owner, const char* text, const char* caption, unsigned type);

/// One button of a box of buttons: its id and its CP932 text.
struct BoxButton {
  int id = 0;
  std::string text;
};
/// Shows a box with the buttons given, the first one the default; the id of
/// the one pressed, or `escapeId` when closed otherwise or when no box can be shown.
int ButtonBox(HWND owner, const char* text, const char* caption, const std::vector<BoxButton>& buttons,
              int escapeId);

/// Opens a document, folder or link with the desktop's handler (xdg-open,
/// started with an argument vector, never a shell). Only http, https and
/// mailto links, "file://" addresses of an existing file and existing
/// absolute paths are opened, and nothing with a control byte; false otherwise.
bool ShellOpen(const std::string& target);
/// The local path a "file://" address names (its query and fragment left
/// out, "%XX" decoded); "" when it names no absolute local path.
std::string FileUrlPath(std::string_view url);
/// Puts CP932 text on the clipboard; false when there is no clipboard.
bool SetClipboardText(const std::string& cp932);

/// What taking the instance lock came to.
enum class InstanceLockResult {
  kTaken,        ///< this process holds it for the rest of the run
  kHeld,         ///< another running process holds it
  kUnavailable,  ///< the file cannot be made or locked (read-only or missing folder)
};
/// Takes the lock file at the path for the rest of the run; the system frees
/// it when the process ends, however it ends.
InstanceLockResult TryInstanceLock(const std::string& path);
/// TryInstanceLock answering true only when the lock was taken.
bool AcquireInstanceLock(const std::string& path);
/// Lets go of the lock (tests).
void ReleaseInstanceLock();

}  // namespace win32
