/*
 * Shows the frame's dialogs through one replaceable host and keeps the nesting count that pauses
 * the game around them. The `Show...` functions and `OpenForPlayer` build the text, call the host
 * and act on its answer, while the host alone touches the screen, clipboard and desktop.
 * `EnableDialogBox` drives the shared globals `g_dialogBoxDepth`, `g_dialogBoxMode` and `g_pause`,
 * so each on needs its off. The crash notice has no owner window and stays outside that mode.
 */
#include "app/DialogBox.h"

#include <cctype>
#include <cstdio>

#include "app/Cursor.h"
#include "app/SettingQueries.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainWindow.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/ProgramVersion.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "foundation/TextEncoding.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "platform/win32/Shell.h"

namespace {

// Built on first call, so a host can be installed or used at any point of start-up.
std::shared_ptr<DialogHost>& HostSlot() {
  static std::shared_ptr<DialogHost> host = std::make_shared<DialogHost>();
  return host;
}

// The address support mail goes to.
constexpr char kSupportAddress[] = "support@feldspire.example";

}  // namespace

int DialogHost::CrashNotice(const std::string& text) {
  std::vector<win32::BoxButton> buttons = {
      {kCrashNoticeStart, sjis("ゲームを起動する(&S)")},
      {kCrashNoticeReturn, sjis("Windowsに戻る(&X)")},
      {kCrashNoticeManual, sjis("マニュアルの表示(&M)")},
      {kCrashNoticeMail, sjis("サポートにメールを送る(&S)")},
  };
  return win32::ButtonBox(nullptr, text.c_str(), sjis("お知らせ").c_str(), buttons, kCrashNoticeReturn);
}

void DialogHost::Version(const std::string& text) {
  win32::ButtonBox(g_mainWindow, text.c_str(), sjis("バージョン情報").c_str(), {{1, "OK"}}, 1);
}

int DialogHost::ModeError(const std::string& text) {
  std::vector<win32::BoxButton> buttons = {
      {kModeErrorResume, sjis("解像度を切り替えずに、ゲームを再開")},
      {kModeErrorQuit, sjis("ゲームを終了")},
  };
  // The last argument, 2, is neither button's id, which keeps it apart from resume (1) and quit
  // (7).
  return win32::ButtonBox(g_mainWindow, text.c_str(), GetProductCaption(), buttons, 2);
}

int DialogHost::MessageBox(win32::HWND owner, const std::string& text, const std::string& caption, unsigned type) {
  return win32::MessageBox(owner, text.c_str(), caption.c_str(), type);
}

bool DialogHost::SetClipboard(const std::string& cp932) { return win32::SetClipboardText(cp932); }

bool DialogHost::Open(const std::string& target) { return win32::ShellOpen(target); }

DialogHost& GetDialogHost() { return *HostSlot(); }

// A `DialogHost&` fetched earlier does not keep its host alive: it dangles once the slot gives up
// the last reference.
void SetDialogHost(std::shared_ptr<DialogHost> host) {
  HostSlot() = host ? std::move(host) : std::make_shared<DialogHost>();
}

// Nested calls on, on, off, off take the depth through 1, 2, 1, 0; the first and last of them
// switch the mode, the device and the cursor, and the inner pair returns early.
void EnableDialogBox(bool on) {
  if (on) {
    if (++g_dialogBoxDepth != 1) return;
    g_dialogBoxMode = 1;
    g_pause = 1;
  } else {
    if (g_dialogBoxDepth <= 0) return;  // an off without its on changes nothing
    if (--g_dialogBoxDepth != 0) return;
    g_dialogBoxMode = 0;
    // An active disguise needs the game to stay paused after the last dialog closes.
    if (!GetFrameServices().disguise->Active()) g_pause = 0;
  }
  int32_t hr = GetDialogHost().SetDeviceDialogMode(on);
  // A device failure is only logged; depth, mode and pause keep their new values, so the matching
  // off still balances.
  if (hr < 0)
    LogPrintf("EnableDialogBox(%s): %s", on ? "true" : "false", GetFrameServices().device->ErrorName(hr));
  GetFrameServices().cursor->SetState(kCursorStateRefresh);
}

// Inside an open dialog this only moves the depth up and back. With none open it runs a full
// switch, which leaves `g_pause` at 0 unless the disguise is active.
void PulseDialogBox() {
  EnableDialogBox(true);
  EnableDialogBox(false);
}

int ShowCrashNotice() {
  FileBuffer text = LoadFile(GetFilePath(file_kind::kDoc, "emergency.txt"));
  // A missing file gives an empty text, and the notice with its buttons still appears.
  std::string shown = text ? std::string(text.view()) : std::string();
  for (;;) {
    int answer = GetDialogHost().CrashNotice(shown);
    switch (answer) {
      case kCrashNoticeStart:
        RegWriteDword(0, kMainKey, "SafetyQuit");
        return kCrashNoticeStart;
      case kCrashNoticeMail:
        SendSupportMail();
        break;
      case kCrashNoticeManual:
        OpenManual();
        break;
      // Any answer other than the three above counts as returning to the desktop, so the game
      // starts only on an explicit choice.
      default:
        return kCrashNoticeReturn;
    }
  }
}

void ShowVersionDialog() {
  const std::u16string& about = GetAboutText();
  std::string text = WideToMultiByte(about.data(), static_cast<int>(about.size()));
  if (const char* nickname = FindAccountValue("nickname")) {
    char line[512];
    // A line that does not fit is cut at 511 bytes plus the terminator.
    std::snprintf(line, sizeof line, sjis("\r\n　'%s' でログインしています。").c_str(), nickname);
    text += line;
  }
  EnableDialogBox(true);
  GetDialogHost().Version(text);
  EnableDialogBox(false);
}

int ShowModeErrorDialog(int windowFailed) {
  std::string text;
  if (windowFailed) {
    text = sjis("ウィンドウモードへの切り替えに失敗しました。\r\n未対応の解像度である可能性があります。");
  } else {
    text = sjis(
        "フルスクリーンモードへの切り替えに失敗しました。\r\n未対応の解像度である可能性があります。\r\n"
        "起動時の環境設定で、「フルスクリーン不可」と　” 表示されていない ”　解像度で試してみてください。");
  }
  return GetDialogHost().ModeError(text);
}

std::string SupportMailLink() {
  // Subject and body as the mail program expects them: UTF-8, percent-encoded.
  auto encode = [](const std::string& utf8) {
    std::string out;
    // The bytes must be unsigned: `isalnum` is undefined for negative values, and a sign-extended
    // byte would print more than two hex digits. For example, "\r\n" becomes "%0D%0A" and the
    // UTF-8 bytes E3 82 B5 become "%E3%82%B5".
    for (unsigned char ch : utf8) {
      if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
        out.push_back(static_cast<char>(ch));
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", ch);
        out += hex;
      }
    }
    return out;
  };
  std::string subject = win32::AnsiToUtf8(GetProductCaption()) + ":サポート依頼";
  std::string body =
      "\r\nCtrlキーを押しながら、Vを押してください。\r\n前回動作時のレポートが貼り付けられます。\r\n";
  return std::string("mailto:") + kSupportAddress + "?subject=" + encode(subject) + "&body=" + encode(body);
}

bool OpenForPlayer(const std::string& target, const char* what) {
  if (GetDialogHost().Open(target)) return true;
  LogPrintf("Open: \"%s\" could not be opened.", target.c_str());
  // The player asked for it, so the player is told, not only the log.
  const bool dialogMode = g_windowReady != 0;
  if (dialogMode) EnableDialogBox(true);
  GetDialogHost().MessageBox(
      g_mainWindow, std::string(what) + sjis("を開けませんでした。\r\n開くためのプログラムがないか、ファイルが見つかりません。"),
      sjis("エラー"), win32::MB_OK | win32::MB_ICONEXCLAMATION);
  if (dialogMode) EnableDialogBox(false);
  return false;
}

void SendSupportMail() {
  // The clipboard is filled before the mail opens, because the mail's body asks the player to
  // paste the report with Ctrl+V.
  FileBuffer log = LoadFile(GetLogPath());
  if (log) {
    std::string report(log.view());
    FileBuffer support = LoadFile(GetFilePath(file_kind::kDoc, "support.txt"));
    if (support) report += support.view();
    GetDialogHost().SetClipboard(report);
  } else {
    // With no log, an empty text goes out in place of a report, and "support.txt" is not read.
    GetDialogHost().SetClipboard(std::string());
  }
  OpenForPlayer(SupportMailLink(), sjis("メール").c_str());
}

void OpenManual() {
  OpenForPlayer(win32::ToNativePath(GetFilePath(file_kind::kDoc, "manual.pdf")), sjis("マニュアル").c_str());
}
