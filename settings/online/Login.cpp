/*
 * Runs the account login on a worker thread and hands its result to the window thread. StartLogin
 * launches LoginThread, which turns the login page's answer into a LoginOutcome and stores it in
 * the one LoginHandOver under its lock. TakeLoginState and TakeLoginResult later move it into
 * g_accountValues and g_accountLoggedIn, so a finished login has no effect until one of them is
 * called. RunStartLogin joins these steps with bounded waits for the start of the game.
 */
#include "settings/online/Login.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "foundation/StringCast.h"
#include "platform/win32/Process.h"
#include "platform/win32/Shell.h"
#include "settings/online/Account.h"
#include "settings/online/InfoAnswer.h"
#include "settings/online/InfoServer.h"

namespace online {

namespace {

// What a finished login leaves for the window thread.
struct LoginOutcome {
  // True once the page replied, whatever its status; TakeLoginState changes the globals only for
  // such an outcome. One that carries just a message keeps this false.
  bool answered = false;
  int status = kInfoStatusNone;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<LoginMessage> message;
};

// The running login and its hand-over. The thread object stays here until
// the next login or the exit joins it.
struct LoginHandOver {
  std::mutex lock;
  std::condition_variable ended;
  std::thread thread;
  bool running = false;
  std::optional<LoginOutcome> outcome;
};

// Never destroyed: a login still running when the program ends without its
// orderly shut-down must not meet a destroyed hand-over.
LoginHandOver& Login() {
  static LoginHandOver* handOver = new LoginHandOver;
  return *handOver;
}

std::string LoginFailureText() {
  return sjis("サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。");
}

LoginOutcome AskLoginPage(OnlineServices& services, bool withPage) {
  LoginOutcome outcome;
  char answer[kInfoAnswerSize] = {};
  if (!services.RequestInfo(kLoginPage, "", answer)) {
    if (withPage) outcome.message = LoginMessage{LoginFailureText(), sjis("エラー"), false};
    return outcome;
  }
  outcome.answered = true;
  const char* text = "";
  auto pairs = std::make_unique<InfoAnswerPairs>();
  int count = 0;
  outcome.status = ParseInfoAnswer(answer, &text, pairs.get(), &count);
  if (outcome.status == kInfoStatusNone) count = 0;
  // The pairs point into the local answer buffer, so they are copied into strings before it goes
  // out of scope.
  for (int i = 0; i < count; ++i)
    outcome.pairs.emplace_back((*pairs)[i].key ? (*pairs)[i].key : "", (*pairs)[i].value ? (*pairs)[i].value : "");
  if (withPage) {
    bool done = outcome.status == kInfoStatusDone;
    // An answer without any status word has no text of its own to show.
    std::string shown = outcome.status == kInfoStatusNone ? LoginFailureText() : std::string(text ? text : "");
    outcome.message = LoginMessage{shown, sjis(done ? "ログインに成功しました" : "エラー"), done};
  }
  return outcome;
}

void LoginThread(std::shared_ptr<OnlineServices> services, bool withPage) {
  LoginOutcome outcome = AskLoginPage(*services, withPage);
  LoginHandOver& login = Login();
  // Outcome and flag change under one lock, so whoever sees running false also finds the outcome.
  std::lock_guard<std::mutex> hold(login.lock);
  login.outcome = std::move(outcome);
  login.running = false;
  login.ended.notify_all();
}

}  // namespace

bool StartLogin(bool withPage) {
  LoginHandOver& login = Login();
  std::unique_lock<std::mutex> hold(login.lock);
  if (login.running) return false;
  // The thread of the last login has ended: it is joined before a new one starts.
  std::thread finished = std::move(login.thread);
  hold.unlock();
  if (finished.joinable()) finished.join();
  hold.lock();
  // The lock was released during the join, so another caller may have started a login meanwhile.
  if (login.running) return false;
  login.running = true;
  // The new thread needs the lock held here to report, so it cannot clear running too early. The
  // shared pointer keeps the services alive even if SetOnlineServices installs others meanwhile.
  login.thread = std::thread(LoginThread, OnlineServicesInUse(), withPage);
  static std::once_flag added;
  std::call_once(added, [] { win32::AtProgramEnd(JoinLogin); });
  return true;
}

bool IsLoginRunning() {
  LoginHandOver& login = Login();
  std::lock_guard<std::mutex> hold(login.lock);
  return login.running;
}

bool WaitForLogin(std::chrono::milliseconds most) {
  LoginHandOver& login = Login();
  std::unique_lock<std::mutex> hold(login.lock);
  return login.ended.wait_for(hold, most, [&] { return !login.running; });
}

void TakeLoginState() {
  std::optional<LoginOutcome> outcome;
  {
    LoginHandOver& login = Login();
    std::lock_guard<std::mutex> hold(login.lock);
    if (!login.outcome || !login.outcome->answered) return;
    outcome = std::move(login.outcome);
    // The login test's message stays for the page that asked.
    login.outcome.reset();
    // Put back with answered false, so a second TakeLoginState leaves it alone and TakeLoginResult
    // can still fetch the message.
    if (outcome->message) login.outcome = LoginOutcome{false, kInfoStatusNone, {}, std::move(outcome->message)};
  }
  g_accountValues = std::move(outcome->pairs);
  if (outcome->status == kInfoStatusDone) g_accountLoggedIn = true;
}

std::optional<LoginMessage> TakeLoginResult() {
  TakeLoginState();
  LoginHandOver& login = Login();
  std::lock_guard<std::mutex> hold(login.lock);
  // What is left here is a test's message or an outcome without an answer; both are removed, so
  // the next call returns nothing.
  std::optional<LoginOutcome> outcome = std::move(login.outcome);
  login.outcome.reset();
  if (!outcome) return std::nullopt;
  return std::move(outcome->message);
}

std::string LoginButtonText() { return sjis(IsLoginRunning() ? "ログイン中です…" : "ログインテスト"); }

bool IsLoginButtonEnabled() { return g_connectNetwork != 0 && !IsLoginRunning(); }

bool AskAndClearAccount() {
  if (GetDialogHost().MessageBox(g_mainWindow, sjis("本当にクリアしても良いですか？"), sjis("確認"),
                                 win32::MB_YESNO | win32::MB_ICONQUESTION | win32::MB_DEFBUTTON2) != win32::IDYES)
    return false;
  ClearAccount();
  return true;
}

void JoinLogin() {
  LoginHandOver& login = Login();
  std::thread running;
  {
    std::lock_guard<std::mutex> hold(login.lock);
    // Moved out under the lock but joined without it: LoginThread needs the same lock to store its
    // outcome, and a join holding it would never return.
    running = std::move(login.thread);
  }
  if (running.joinable()) running.join();
}

bool RunStartLogin(std::chrono::milliseconds runningWait, std::chrono::milliseconds loginWait) {
  bool made = false;
  if (IsLoginRunning()) {
    WaitForLogin(runningWait);
    made = true;
  } else if (g_connectNetwork && HasStoredAccount() && StartLogin(false)) {
    WaitForLogin(loginWait);
    made = true;
  }
  TakeLoginResult();
  // Without an attempt there is nothing to ask about. A login still running after the wait leaves
  // the flag as it was, so a clear flag leads to the question while the thread goes on.
  if (!made || g_accountLoggedIn) return true;
  return GetDialogHost().MessageBox(
             g_mainWindow,
             sjis("ログインに失敗しました。\nユーザー名とパスワードをご確認ください。\nこのままゲームを起動しますか？"),
             sjis("エラー"), win32::MB_YESNO | win32::MB_ICONEXCLAMATION | win32::MB_DEFBUTTON2) == win32::IDYES;
}

}  // namespace online
