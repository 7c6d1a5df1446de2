// The account login against a loopback server: one login thread at a time,
// its answer taken into the login parameters and the flag only on the window
// thread, the page's messages, the start login's question, and a login still
// running at exit joined.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/DialogBox.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "foundation/StringCast.h"
#include "platform/win32/Shell.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Login.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The odd spelling makes the password easy to find: TearDown searches the whole log for this text,
// so it must not be a word that a log line could hold by chance.
constexpr char kLoginPassword[] = "login-pass-77";

// Answers every message box and records it.
class AnsweringDialogHost : public DialogHost {
 public:
  // Read at each call, so a test can change it between two questions. The default is Yes, so a
  // test that depends on a refusal has to set IDNO itself.
  int answer = win32::IDYES;
  struct Shown {
    std::string text, caption;
    unsigned type;
  };
  std::vector<Shown> shown;
  int MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned type) override {
    shown.push_back({text, caption, type});
    return answer;
  }
};

// The login keeps its state in globals (the network switch, the logged-in flag, the account
// values) and in the online module. SetUp therefore puts all of it into a known state and TearDown
// undoes it; a test that changes more has to restore that itself.
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSwitch_ = g_connectNetwork;
    g_connectNetwork = 1;
    g_accountLoggedIn = false;
    g_accountValues.clear();
    // The store has to go before SetAccount is called, or the test's password would be handed to
    // whatever store was set.
    online::SetSecretStore(nullptr);  // the password stays in memory for the test
    online::SetAccount("tester", kLoginPassword);
    dialogs_ = std::make_shared<AnsweringDialogHost>();
    SetDialogHost(dialogs_);
    testkit::ResetLog();
  }
  void TearDown() override {
    // No login thread outlives its server or the test.
    online::JoinLogin();
    // Taking the result can write the flag and the account values, so it comes before both are
    // reset below. Otherwise a finished login could leak into the next test.
    online::TakeLoginResult();
    EXPECT_FALSE(online::IsLoginRunning());
    // The log was emptied in SetUp, so this covers everything the test logged, and every test of
    // the fixture checks it.
    EXPECT_EQ(testkit::LogText().find(kLoginPassword), std::string::npos);
    online::SetOnlineServices(nullptr);
    online::ClearAccount();
    SetDialogHost(nullptr);
    g_connectNetwork = savedSwitch_;
    g_accountLoggedIn = false;
    g_accountValues.clear();
  }
  // Replaces the server and points the online services at its new address. The former server is
  // destroyed here, so a test that calls this again must have joined its login first. The timeouts
  // are short enough that a login against a silent server ends within the five seconds
  // LoginToTheEnd allows.
  void Serve(const std::string& body, testkit::HttpTestServer::Mode mode = testkit::HttpTestServer::Mode::Reply) {
    server_ = std::make_unique<testkit::HttpTestServer>(mode);
    server_->SetReply("200 OK", body);
    online::SetOnlineServices(
        std::make_shared<online::InfoServer>(server_->Url("/"), online::RequestTimeouts{1000, 600, 1200, 1200}));
  }
  // One login test of the page, to its end; the message it leaves.
  std::optional<online::LoginMessage> LoginToTheEnd() {
    // True means the login was started by the page, so it leaves a message to show; one started
    // with false leaves none.
    EXPECT_TRUE(online::StartLogin(true));
    EXPECT_TRUE(online::WaitForLogin(5s));
    return online::TakeLoginResult();
  }

  std::unique_ptr<testkit::HttpTestServer> server_;
  std::shared_ptr<AnsweringDialogHost> dialogs_;
  int savedSwitch_ = 0;
};

TEST_F(LoginTest, AnAcceptedLoginSetsTheFlagAndTheParameters) {
  // The first line splits into the status, 100, and the text for the message, "welcome". Each line
  // after it is one name=value pair.
  Serve("100 welcome\r\nnickname=X\r\nrank=3\r\n");
  auto message = LoginToTheEnd();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->caption, sjis("ログインに成功しました"));
  EXPECT_EQ(message->text, "welcome");
  EXPECT_TRUE(g_accountLoggedIn);
  EXPECT_TRUE(IsOnlineLoggedIn());
  // The server sent "nickname" in small letters: the lookup ignores case.
  ASSERT_NE(FindAccountValue("NICKNAME"), nullptr);
  EXPECT_STREQ(FindAccountValue("NICKNAME"), "X");
  EXPECT_EQ(FindAccountValue(nullptr), nullptr);
  // The login page of the site, with the account as requests carry it.
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].requestLine.rfind("GET /login.html?", 0), 0u);
  EXPECT_NE(server_->Requests()[0].requestLine.find("&account="), std::string::npos);
}

TEST_F(LoginTest, OtherAnswersKeepAnEarlierFlag) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
    // Pairs held after the login. The seeded "old" pair is replaced, not added to: the refusal
    // leaves 1 and not 2, the empty reply 0.
    size_t pairs;
  } cases[] = {
      {"a refusal", "300 wrong password\r\nreason=pw\r\n", "wrong password", 1},
      {"no status word", "", sjis("サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_accountLoggedIn = true;
    g_accountValues = {{"nickname", "old"}};
    Serve(c.body);
    auto message = LoginToTheEnd();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->caption, sjis("エラー"));
    EXPECT_EQ(message->text, c.text);
    EXPECT_TRUE(g_accountLoggedIn);
    // The parameters are the answer's, whatever its status.
    EXPECT_EQ(g_accountValues.size(), c.pairs);
  }
}

// Pairs beyond the limit are dropped from the end, and the login still counts as accepted: of k0
// to k199 at most 128 stay, starting with k0.
TEST_F(LoginTest, AnAnswerWithTwoHundredPairsKeepsTheFirstOnes) {
  std::string body = "100 ok\r\n";
  for (int i = 0; i < 200; ++i) body += "k" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
  Serve(body);
  LoginToTheEnd();
  EXPECT_TRUE(g_accountLoggedIn);
  ASSERT_FALSE(g_accountValues.empty());
  EXPECT_LE(g_accountValues.size(), 128u);
  EXPECT_EQ(g_accountValues[0], (std::pair<std::string, std::string>("k0", "v0")));
}

// Unlike an empty reply, which clears the account values, no reply at all leaves them as they
// were.
TEST_F(LoginTest, NoAnswerShowsTheConnectionFailureAndKeepsTheParameters) {
  Serve("", testkit::HttpTestServer::Mode::NeverAnswer);
  g_accountValues = {{"nickname", "old"}};
  auto message = LoginToTheEnd();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->caption, sjis("エラー"));
  EXPECT_EQ(message->text.rfind(sjis("サーバーとの接続に失敗しました。"), 0), 0u);
  EXPECT_EQ(g_accountValues.size(), 1u);
  EXPECT_FALSE(g_accountLoggedIn);
}

TEST_F(LoginTest, TheAnswerWaitsForTheWindowThreadAndOnlyOneLoginRuns) {
  Serve("", testkit::HttpTestServer::Mode::NeverAnswer);
  ASSERT_TRUE(online::StartLogin(false));
  EXPECT_TRUE(online::IsLoginRunning());
  EXPECT_FALSE(online::StartLogin(false));
  // A wait that runs out returns false and leaves the login running; it does not cancel it.
  EXPECT_FALSE(online::WaitForLogin(50ms));
  // A login running at exit is waited for.
  online::JoinLogin();
  EXPECT_FALSE(online::IsLoginRunning());
  // Without a page there is nothing to show.
  EXPECT_FALSE(online::TakeLoginResult());
  EXPECT_TRUE(dialogs_->shown.empty());
}

TEST_F(LoginTest, TheButtonFollowsARunningLogin) {
  Serve("", testkit::HttpTestServer::Mode::NeverAnswer);
  EXPECT_EQ(online::LoginButtonText(), sjis("ログインテスト"));
  EXPECT_TRUE(online::IsLoginButtonEnabled());
  ASSERT_TRUE(online::StartLogin(true));
  EXPECT_EQ(online::LoginButtonText(), sjis("ログイン中です…"));
  EXPECT_FALSE(online::IsLoginButtonEnabled());
  online::JoinLogin();
  // The button is back as soon as the thread has ended, even though nobody has taken its result
  // yet.
  EXPECT_EQ(online::LoginButtonText(), sjis("ログインテスト"));
  g_connectNetwork = 0;
  EXPECT_FALSE(online::IsLoginButtonEnabled());
}

TEST_F(LoginTest, ClearingAsksFirst) {
  dialogs_->answer = win32::IDNO;
  EXPECT_FALSE(online::AskAndClearAccount());
  EXPECT_TRUE(online::HasStoredAccount());
  dialogs_->answer = win32::IDYES;
  EXPECT_TRUE(online::AskAndClearAccount());
  EXPECT_FALSE(online::HasStoredAccount());
  ASSERT_EQ(dialogs_->shown.size(), 2u);
  EXPECT_EQ(dialogs_->shown[0].text, sjis("本当にクリアしても良いですか？"));
  EXPECT_EQ(dialogs_->shown[0].caption, sjis("確認"));
  // The second button, No, is the default, so a hasty Enter clears nothing.
  EXPECT_EQ(dialogs_->shown[0].type, win32::MB_YESNO | win32::MB_ICONQUESTION | win32::MB_DEFBUTTON2);
}

TEST_F(LoginTest, ThePagesMessageWaitsForThePageWhileTheStateIsTakenIn) {
  Serve("100 hello\r\n");
  ASSERT_TRUE(online::StartLogin(true));
  ASSERT_TRUE(online::WaitForLogin(5s));
  // Takes in the flag and the values but leaves the message, which TakeLoginResult then hands out
  // exactly once.
  online::TakeLoginState();
  EXPECT_TRUE(g_accountLoggedIn);
  std::optional<online::LoginMessage> message = online::TakeLoginResult();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->caption, sjis("ログインに成功しました"));
  EXPECT_EQ(message->text, "hello");
  EXPECT_FALSE(online::TakeLoginResult());
  EXPECT_TRUE(dialogs_->shown.empty());
}

TEST_F(LoginTest, TheStartLoginAsksOnlyWhenALoginFailedOrStillRuns) {
  const std::string question =
      sjis("ログインに失敗しました。\nユーザー名とパスワードをご確認ください。\nこのままゲームを起動しますか？");
  struct Case {
    const char* name;
    std::string body;
    testkit::HttpTestServer::Mode mode;
    int networkSwitch;
    bool account;
    // Rows that expect no question answer No, so a box shown by mistake would also turn the
    // expected start into a refusal.
    int answer;
    bool asked;
    bool starts;
  } cases[] = {
      {"accepted", "100 ok\r\n", testkit::HttpTestServer::Mode::Reply, 1, true, win32::IDNO, false, true},
      {"refused, Yes", "300 no\r\n", testkit::HttpTestServer::Mode::Reply, 1, true, win32::IDYES, true, true},
      {"refused, No", "300 no\r\n", testkit::HttpTestServer::Mode::Reply, 1, true, win32::IDNO, true, false},
      {"a silent server, Yes", "", testkit::HttpTestServer::Mode::NeverAnswer, 1, true, win32::IDYES, true, true},
      {"network off", "100 ok\r\n", testkit::HttpTestServer::Mode::Reply, 0, true, win32::IDNO, false, true},
      {"no account", "100 ok\r\n", testkit::HttpTestServer::Mode::Reply, 1, false, win32::IDNO, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The silent case may leave its login running after the short wait. It is joined and its
    // answer taken before the flag, the account and the server are set up for the next case.
    online::JoinLogin();
    online::TakeLoginResult();
    g_accountLoggedIn = false;
    g_connectNetwork = c.networkSwitch;
    if (c.account)
      online::SetAccount("tester", kLoginPassword);
    else
      online::ClearAccount();
    Serve(c.body, c.mode);
    dialogs_->shown.clear();
    dialogs_->answer = c.answer;
    // A server that answers is waited for as long as a loaded machine needs (the wait ends with the
    // login); only the silent one runs into the short wait, which must bound the start.
    const bool silent = c.mode == testkit::HttpTestServer::Mode::NeverAnswer;
    const auto start = Clock::now();
    EXPECT_EQ(online::RunStartLogin(100ms, silent ? 300ms : 60s), c.starts);
    // Stops the test here on a wrong count, since the lines below read the first entry.
    ASSERT_EQ(dialogs_->shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(dialogs_->shown[0].text, question);
      EXPECT_EQ(dialogs_->shown[0].caption, sjis("エラー"));
      EXPECT_EQ(dialogs_->shown[0].type, win32::MB_YESNO | win32::MB_ICONEXCLAMATION | win32::MB_DEFBUTTON2);
    }
    if (silent) { EXPECT_LT(Clock::now() - start, 10s); }
  }
  // A login still running when the game starts: no second one, and the question.
  g_connectNetwork = 1;
  online::SetAccount("tester", kLoginPassword);
  online::JoinLogin();
  Serve("", testkit::HttpTestServer::Mode::NeverAnswer);
  ASSERT_TRUE(online::StartLogin(false));
  dialogs_->shown.clear();
  dialogs_->answer = win32::IDYES;
  EXPECT_TRUE(online::RunStartLogin(100ms, 300ms));
  EXPECT_EQ(dialogs_->shown.size(), 1u);
  // The test does not wait for the request to arrive, so none may be recorded yet; two would mean
  // a second login was started.
  EXPECT_LE(server_->Requests().size(), 1u);
}

}  // namespace
