// The online script functions as the scripts call them: the login state and
// its answer's values, a request to the information server (here a loopback
// server), and the opening of web pages through the desktop.

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/DialogBox.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "foundation/RegistrySettings.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "settings/online/InfoServer.h"
#include "platform/win32/Shell.h"
#include "settings/online/Login.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/ZfBlockWriter.h"
#include "tests/script_api/ScriptApiFixtures.h"

namespace {

// Runs script text against the installed script functions with the network switch on, a made-up
// account, and a loopback server or a recording dialog host standing in for the outside. SetUp
// builds the script host and puts the account, switch and desktop in place; a test then sets the
// login globals or calls UseLoopback, evaluates an expression and compares its text. TearDown
// searches the log for the credentials before it puts the globals back, so each test of the
// fixture also checks that they stay out of the log.
constexpr char kOnlineUser[] = "mio_player";
constexpr char kOnlinePassword[] = "hunter2-secret";

// The desktop's handler, recording what it was asked to open.
class RecordingDesktop : public DialogHost {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  // Answers at once, so a box cannot hold up a test, and keeps the text so that a test can show
  // that none came up.
  int MessageBox(win32::HWND, const std::string& text, const std::string&, unsigned) override {
    boxes.push_back(text);
    return win32::IDOK;
  }
  std::vector<std::string> opened;
  std::vector<std::string> boxes;
};

class OnlineScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    testkit::ClearProgramFolder();
    OpenRegistrySettings();
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb",
                        "-- the API is there before this runs");
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    // Both globals outlive the test, so their values are kept here before the lines below
    // overwrite them, and TearDown puts them back.
    savedSwitch_ = g_connectNetwork;
    savedAccount_ = g_userAccount;
    std::string account = std::string("username=") + kOnlineUser + "&password=" + kOnlinePassword;
    // The closing NUL is part of the text that goes into the block, so it is added before
    // MakeZfBlock sees the string.
    account.push_back('\0');
    const std::string block = testkit::MakeZfBlock(account);
    g_userAccount.assign(block.begin(), block.end());
    g_connectNetwork = 1;
    desktop_ = std::make_shared<RecordingDesktop>();
    SetDialogHost(desktop_);
    // Comes last, so that the log a test reads holds nothing from the setup.
    testkit::ResetLog();
  }
  void TearDown() override {
    // Read before the cleanup below. It covers the lines since the last ResetLog; a test that
    // resets the log itself narrows the search to what came after.
    const std::string log = testkit::LogText();
    EXPECT_EQ(log.find(kOnlineUser), std::string::npos) << log;
    EXPECT_EQ(log.find(kOnlinePassword), std::string::npos) << log;
    EXPECT_EQ(log.find("account="), std::string::npos) << log;
    // A test's loopback server is a local of its body and is already gone here, so the services
    // that hold its address must not stay for the next test.
    online::SetOnlineServices(nullptr);
    SetDialogHost(nullptr);
    g_connectNetwork = savedSwitch_;
    g_userAccount = savedAccount_;
    g_accountLoggedIn = false;
    g_accountValues.clear();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
  }
  // Takes only the address from the server, which the test keeps owning and must keep alive while
  // it sends requests.
  void UseLoopback(const testkit::HttpTestServer& server) {
    online::SetOnlineServices(std::make_shared<online::InfoServer>(
        server.Url("/"), online::RequestTimeouts{2000, 1000, 2500, 2500}));
  }
  bool Run(const std::string& text) { return scriptapitest::RunInRunner(text); }
  // Gives the result as text: a boolean comes back as "true" or "false", and nil as "nil".
  std::string Eval(const std::string& expression) { return scriptapitest::EvalInRunner(expression); }

  std::shared_ptr<RecordingDesktop> desktop_;
  int savedSwitch_ = 0;
  std::vector<uint8_t> savedAccount_;
};

TEST_F(OnlineScriptTest, IsLoginNeedsTheSwitchAndALogin) {
  g_accountLoggedIn = false;
  EXPECT_EQ(Eval("IsLogin()"), "false");
  g_accountLoggedIn = true;
  EXPECT_EQ(Eval("IsLogin()"), "true");
  // The login flag is still true here, so the false answer comes from the switch alone.
  g_connectNetwork = 0;
  EXPECT_EQ(Eval("IsLogin()"), "false");
}

TEST_F(OnlineScriptTest, GetLoginParamFindsKeysWithoutRegardToCaseAndContinues) {
  // Two keys differ only in case. 'NICKNAME' stops at the first entry; nil goes on with the same
  // key from there, passes "rank" and finds "Second"; the next nil has nothing left and gives nil.
  g_accountValues = {{"nickname", "Aoi"}, {"rank", "3"}, {"NickName", "Second"}};
  EXPECT_EQ(Eval("_GetLoginParam('NICKNAME')"), "Aoi");
  EXPECT_EQ(Eval("_GetLoginParam(nil)"), "Second");
  EXPECT_EQ(Eval("_GetLoginParam(nil)"), "nil");
  EXPECT_EQ(Eval("_GetLoginParam('missing')"), "nil");
}

// A login that ended on its own thread reaches the scripts on their next question.
TEST_F(OnlineScriptTest, ALoginThatEndedReachesTheScripts) {
  testkit::HttpTestServer server;
  // The first line holds the answer's code and message, and the lines after it hold the key=value
  // pairs that the scripts can ask for.
  server.SetReply("200 OK", "100 welcome\r\nnickname=X\r\n");
  UseLoopback(server);
  ASSERT_TRUE(online::StartLogin(false));
  ASSERT_TRUE(online::WaitForLogin(std::chrono::seconds(5)));
  // The login runs on its own thread, so it is waited for and joined before a script asks;
  // otherwise the answer would depend on timing.
  online::JoinLogin();
  EXPECT_EQ(Eval("IsLogin()"), "true");
  EXPECT_EQ(Eval("_GetLoginParam('NICKNAME')"), "X");
  EXPECT_EQ(Eval("_GetLoginParam(nil)"), "nil");
}

// The settings page's login test ended while a script asks: the script gets the login state, the
// player sees no box in the middle of play, and the test's message still waits for its page.
TEST_F(OnlineScriptTest, TheLoginQuestionsShowNothingAndLeaveALoginTestsMessage) {
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "100 welcome\r\nnickname=Y\r\n");
  UseLoopback(server);
  ASSERT_TRUE(online::StartLogin(true));
  ASSERT_TRUE(online::WaitForLogin(std::chrono::seconds(5)));
  online::JoinLogin();
  // Here the value is asked for before the state, so _GetLoginParam must take in the ended login
  // without IsLogin having run first.
  EXPECT_EQ(Eval("_GetLoginParam('nickname')"), "Y");
  EXPECT_EQ(Eval("IsLogin()"), "true");
  EXPECT_TRUE(desktop_->boxes.empty());
  // Taken only after both questions, which shows that they left the message in place. Its text is
  // the reply's first line without the code: "100 welcome" gives "welcome".
  std::optional<online::LoginMessage> message = online::TakeLoginResult();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text, "welcome");
  EXPECT_TRUE(message->done);
}

TEST_F(OnlineScriptTest, RequestGameServerReturnsTheAnswer) {
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "100 OK\r\nnickname=abc\r\n");
  UseLoopback(server);
  EXPECT_EQ(Eval("_RequestGameServer('news.php?id=2', 'a=1')"), "100 OK\r\nnickname=abc\r\n");
  std::vector<testkit::HttpRequestRecord> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  // The script's path already has its "?", so the program's own parameters follow with "&".
  EXPECT_EQ(requests[0].requestLine.rfind("GET /Velmo/news.php?id=2&product=Velmo&type=release&", 0), 0u);
  // With the protocol version right behind it, the script's second argument must be the last part
  // of the query.
  EXPECT_NE(requests[0].requestLine.find("&a=1 HTTP/1.1"), std::string::npos);
}

TEST_F(OnlineScriptTest, RequestGameServerGivesTheEmptyTextWhenNoRequestIsMade) {
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "100 OK\r\n");
  UseLoopback(server);
  // A first answer fills the buffer; every later failure must not hand it out again.
  ASSERT_EQ(Eval("_RequestGameServer('x', '')"), "100 OK\r\n");
  // With the switch off the call gives the empty text and not the "100 OK" left from the answer
  // above.
  g_connectNetwork = 0;
  EXPECT_EQ(Eval("_RequestGameServer('x', '')"), "");
  g_connectNetwork = 1;
  // Spaces and line ends would break up the request line, and "#" would start a fragment, so
  // either argument is refused for such a character. The doubled backslashes leave the escape for
  // the script to decode, so the function gets the real control character.
  const char* refused[] = {
      "_RequestGameServer('a b', '')",    "_RequestGameServer('a\\rb', '')",
      "_RequestGameServer('a\\nb', '')",  "_RequestGameServer('a#b', '')",
      "_RequestGameServer('a\\0b', '')",  "_RequestGameServer('x', 'q=1\\0&z=2')",
      "_RequestGameServer('x', 'q=1 2')", "_RequestGameServer('x', 'q=#')",
  };
  for (const char* call : refused) {
    // Emptied for each call, so that the line looked for must come from this call and not from an
    // earlier one.
    testkit::ResetLog();
    EXPECT_EQ(Eval(call), "") << call;
    EXPECT_NE(testkit::LogText().find("it is not sent"), std::string::npos) << call;
  }
  g_userAccount.clear();
  EXPECT_EQ(Eval("_RequestGameServer('x', '')"), "");
  // Of the eleven calls only the first one reached the server; the switch, the eight bad texts and
  // the empty account each stopped theirs before sending.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(OnlineScriptTest, RequestGameServerKeepsItsArgumentChecks) {
  // A missing argument fails the script itself, unlike a refused text, which gives an empty answer
  // and lets the script go on.
  EXPECT_FALSE(Run("_RequestGameServer('x')"));
  EXPECT_NE(testkit::LogText().find("_RequestGameServer"), std::string::npos);
}

TEST_F(OnlineScriptTest, ShowWebSiteOpensOnlyWebPages) {
  // Page 0 takes the address from the second argument. The scheme matches in either case and the
  // address is passed on as written; 6 and -1 lie outside the pages and open nothing.
  struct Case {
    const char* call;
    bool opens;
    std::string target;
  } cases[] = {
      {"_ShowWebSite(0, 'https://example.org/page?a=1')", true, "https://example.org/page?a=1"},
      {"_ShowWebSite(0, 'HTTP://example.org/')", true, "HTTP://example.org/"},
      {"_ShowWebSite(0, 'file:///etc/passwd')", false, ""},
      {"_ShowWebSite(0, 'mailto:someone@example.org')", false, ""},
      {"_ShowWebSite(0, '/etc/passwd')", false, ""},
      {"_ShowWebSite(0, '--help')", false, ""},
      {"_ShowWebSite(0, 'https://')", false, ""},
      {"_ShowWebSite(0, 'https:///etc/passwd')", false, ""},
      {"_ShowWebSite(0, 'https://a.example/ b')", false, ""},
      {"_ShowWebSite(0, nil)", false, ""},
      {"_ShowWebSite(6, 'https://example.org/')", false, ""},
      {"_ShowWebSite(-1, 'https://example.org/')", false, ""},
  };
  for (const Case& c : cases) {
    desktop_->opened.clear();
    // A refused address is not a script error: the call must still succeed, and only the desktop's
    // list shows that nothing opened.
    ASSERT_TRUE(Run(c.call)) << c.call;
    if (c.opens)
      EXPECT_EQ(desktop_->opened, std::vector<std::string>{c.target}) << c.call;
    else
      EXPECT_TRUE(desktop_->opened.empty()) << c.call;
  }
  // The maker's fixed pages open whatever the address says.
  for (int page = 1; page <= 5; ++page) {
    desktop_->opened.clear();
    ASSERT_TRUE(Run("_ShowWebSite(" + std::to_string(page) + ", 'file:///x')"));
    ASSERT_EQ(desktop_->opened.size(), 1u);
    EXPECT_EQ(desktop_->opened[0].rfind("https://", 0), 0u);
  }
}

}  // namespace
