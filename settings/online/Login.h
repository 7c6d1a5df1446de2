#pragma once
// The account login: `LoginThread` asks the information server's login page
// on a thread of its own, one at a time. The thread touches nothing the
// window thread reads: its answer waits in a locked hand-over until the
// window thread takes it into the login parameters and the logged-in flag
// (`TakeLoginResult`), so the pointers `FindAccountValue` gave stay valid
// while the thread runs.

#include <chrono>
#include <optional>
#include <string>

namespace online {

/// The login page below the product's folder.
inline constexpr char kLoginPage[] = "../login.html";

/// A message for the settings page after its login test.
struct LoginMessage {
  std::string text;     ///< CP932
  std::string caption;  ///< CP932
  bool done = false;    ///< the login was accepted (information icon, else error)
};

/// Starts `LoginThread`; withPage: the settings page's login test, whose
/// message `TakeLoginResult` hands back. False (nothing started) while a login runs.
bool StartLogin(bool withPage);
/// Whether a login thread runs.
bool IsLoginRunning();
/// Waits at most the time for a running login to end; true when none runs then.
bool WaitForLogin(std::chrono::milliseconds most);
/// Window thread: moves the answer of a finished login into the login
/// parameters (`g_accountValues`) and sets the logged-in flag on status
/// 100; returns the page's message of a login test. Nothing while no
/// answer waits.
std::optional<LoginMessage> TakeLoginResult();
/// Window thread: moves the answer of a finished login into the login
/// parameters and the logged-in flag like `TakeLoginResult`, but leaves a
/// login test's message waiting for its page: what the scripts' questions
/// about the login use, which never show anything.
void TakeLoginState();
/// The login test button: "ログイン中です…" while a login runs, else "ログインテスト".
std::string LoginButtonText();
/// The login test button is usable with the network switch on and no login running.
bool IsLoginButtonEnabled();
/// "クリア": asks "本当にクリアしても良いですか？" (No the default); on Yes
/// the account and its password are gone. True when cleared.
bool AskAndClearAccount();
/// Exit: waits for a running login to end.
void JoinLogin();

/// The login when the game starts: waits 1 s for a running login, else,
/// with the network switch on and an account stored, starts one and waits
/// 5 s; when a login was made or still runs and the flag is still clear,
/// asks whether to start the game anyway. False: the player answered No.
bool RunStartLogin(std::chrono::milliseconds runningWait = std::chrono::seconds(1),
                   std::chrono::milliseconds loginWait = std::chrono::seconds(5));

}  // namespace online
