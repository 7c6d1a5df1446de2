#pragma once
// The in-game message box: a text with the buttons of a Windows message-box
// type, answered by pointer, Space or the button letters, reporting the
// Windows answer code to a callback. While the program closes or a movie
// plays it shows the platform's message box instead.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/sysmenu/Toplevel.h"

namespace sysmenu {

/// The fallback's answer comes back on this message (WM_USER + 86).
inline constexpr win32::UINT kMessageBoxAnswerMessage = win32::WM_USER + 86;
/// Type bit 28: the box plays no cancel sound of its own.
inline constexpr unsigned kMessageBoxSilent = 0x10000000;
/// The button set (type bits 0-3) and the default button (bits 8-11).
inline constexpr unsigned kMessageBoxSetMask = 0xF, kMessageBoxDefaultMask = 0xF00;
/// Windows answer codes.
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
                     IDCLOSE = 8, IDHELP = 9, IDTRYAGAIN = 10, IDCONTINUE = 11;
/// Colour of the lines of a box with buttons.
inline constexpr uint32_t kMessageLineColor = 0xFF7FF4FF;
/// Item flags of lines without and with buttons, and of buttons.
inline constexpr uint32_t kMessageLineFlagsPlain = 2, kMessageLineFlagsButtons = 26,
                          kMessageButtonFlags = 0x10000;
/// The caption of the fallback when none is given (UTF-8 in the source).
extern const char* const kMessageBoxDefaultCaption;

/// One button: its text (UTF-8 in the source, converted when the item is made) and answer code.
struct message_button_t {
  const char* utf8;
  int answer;
};
/// The buttons of a set (0-6); empty for set 0 and sets past 6.
std::vector<message_button_t> MessageBoxButtons(unsigned set);

/// An answer key: DirectInput code and answer.
struct answer_key_t {
  uint8_t code;
  int answer;
};
/// The eight answer keys in their order.
extern const std::array<answer_key_t, 8> kAnswerKeys;
/// The decide key (Space).
inline constexpr uint8_t kDecideKey = 0x39;
/// Edge states of a key.
enum key_edge_t : int { kKeyPressed = 0, kKeyHeld = 1, kKeyReleased = 2, kKeyUp = 3, kKeyUnseen = 4 };
/// Next edge state from whether the key is down now.
int NextKeyEdge(int state, bool down);
/// The process-wide edge states: the eight answer keys, then the decide key.
std::array<int, 9>& AnswerKeyEdges();

/// Cuts a text into its non-empty lines (CR and LF end a line; double-byte characters are kept whole).
std::vector<std::string> CutMessageLines(const char* text);

/// The in-game message box.
class messagebox_t : public toplevel_menu_ex {
 public:
  using Callback = std::function<void(int)>;
  /// Builds the box, or shows the platform box when menus cannot be shown.
  messagebox_t(bool opener, const char* text, const char* caption, unsigned type, Callback callback);

  /// Closes the box, then hands the code to the callback.
  void answer(int code);
  void decide(menu2::CMenu2& widget, bool decided, const menu2::Cell* cell) override;
  bool window_message(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                      win32::LPARAM lParam) override;

  Callback callback;
  int systemAnswer = 0;
  bool noButtons = false;
  bool silent = false;
  bool systemDialog = false;
  bool hasCancel = false;
  bool hasNo = false;
  int decideRow = -1;
};

/// The quit question; only its class tells it apart.
class end_messagebox_t : public messagebox_t {
 public:
  using messagebox_t::messagebox_t;
};

}  // namespace sysmenu
