// The online services as start-up installs them: the information server is
// reached over https only, and the scripts' requests go through it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "app/MainSettings.h"
#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "game/GameSeams.h"
#include "game/GameStartup.h"
#include "settings/Launcher.h"
#include "settings/ScreenshotPost.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptApiOperations.h"
#include "settings/online/InfoAnswer.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Login.h"
#include "settings/online/Update.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Shell.h"

namespace {

// The login when the game starts, on the services start-up installs: 1 starts the game, 2 quits.
int RunGameStartLogin() {
  InstallOnlineServices();
  // Comes after the install, which also sets the secret store that an account's password is kept
  // in.
  online::LoadStoredAccount();
  return online::RunStartLogin() ? 1 : 2;
}

void SetServerBase(const std::string& value) {
  // An empty value deletes the setting, so that the built-in servers apply again; the tests use
  // this to clean up.
  if (value.empty()) {
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, online::kServerBaseSetting);
    return;
  }
  // The size of a string value includes its closing zero, hence one more than the text's length.
  RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, online::kServerBaseSetting, win32::REG_SZ, value.c_str(),
                uint32_t(value.size() + 1));
}


TEST(OnlineWiring, StartUpInstallsTheInformationServerOverHttps) {
  InstallGameServices();
  // The cast proves that the real server class is installed and gives access to its address and
  // timeouts, which the general interface is not used for here.
  const auto* info = dynamic_cast<const online::InfoServer*>(&online::GetOnlineServices());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->base(), online::kInfoServerBase);
  // rfind with position 0 can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(info->base().rfind("https://", 0), 0u);
  EXPECT_EQ(info->timeouts().total, online::RequestTimeouts{}.total);
}

TEST(OnlineWiring, WithTheSwitchOffTheScriptsRequestNothing) {
  InstallGameServices();
  const int savedSwitch = g_connectNetwork;
  const std::vector<uint8_t> savedAccount = g_userAccount;
  g_connectNetwork = 0;
  // An account is present, so it is the switch and not a missing login that stops the requests.
  g_userAccount.assign(40, 'a');
  // With no script interface set, CurrentScriptApi still has to give a usable one, and its request
  // must come back empty.
  SetScriptApi(nullptr);
  EXPECT_EQ(CurrentScriptApi().RequestGameServer("x", ""), "");
  // A refused request must leave the caller's buffer alone, which the old text shows.
  char answer[online::kInfoAnswerSize] = "kept";
  EXPECT_FALSE(online::GetOnlineServices().RequestInfo("x", "", answer));
  EXPECT_STREQ(answer, "kept");
  g_connectNetwork = savedSwitch;
  g_userAccount = savedAccount;
}

TEST(OnlineWiring, StartUpKeepsThePasswordInTheDesktopsSecretStore) {
  InstallOnlineServices();
  EXPECT_NE(dynamic_cast<online::DesktopSecretStore*>(online::GetSecretStore().get()), nullptr);
  online::SetSecretStore(nullptr);
}

TEST(OnlineWiring, WithTheNetworkOffTheStartLoginStartsTheGameWithoutAsking) {
  const int savedSwitch = g_connectNetwork;
  g_connectNetwork = 0;
  // No account and no network: the login has nothing to try and still must let the game start,
  // which is result 1.
  g_userAccount.clear();
  // A question here would block a headless run: none may come.
  EXPECT_EQ(RunGameStartLogin(), 1);
  EXPECT_FALSE(online::IsLoginRunning());
  online::SetSecretStore(nullptr);
  g_connectNetwork = savedSwitch;
}

// Every message box a test meets, answered Yes.
class CountingDialogs : public DialogHost {
 public:
  // Keeps the text before answering, so that a test can check both how often the player was asked
  // and in what words.
  int MessageBox(win32::HWND, const std::string& text, const std::string&, unsigned) override {
    asked.push_back(text);
    return win32::IDYES;
  }
  std::vector<std::string> asked;
};

TEST(OnlineWiring, StartUpsUpdateCheckTrustsOnlyTheMakersKeyOverHttps) {
  online::ResetUpdateConfig();
  EXPECT_EQ(online::GetUpdateConfig().base.rfind("https://", 0), 0u);
  // The key the program's start-up names (game/main.cpp).
  online::GetUpdateConfig().publicKey = online::kUpdatePublicKey;
  // An offer signed by any other key is no offer: nothing fetched, the game goes on, the player told why.
  auto dialogs = std::make_shared<CountingDialogs>();
  SetDialogHost(dialogs);
  testkit::HttpTestServer server;
  // The offer is complete in form, so that only its signature can be at fault: 86 letters and two
  // equals signs are 88 characters, the base64 length of 64 bytes. The high major number makes it
  // look newer.
  server.SetReply("200 OK", "101 update\nname=U\nmajor=99\nfile=" + server.Url("/a.bin") +
                                "\nsha256=" + std::string(64, '0') + "\nexec=a.bin\nsig=" + std::string(86, 'A') +
                                "==\n");
  // Start-up reads the servers' setting before its update check.
  SetServerBase(server.Url("/"));
  testkit::ResetLog();
  // False means that no update was started and the game goes on.
  EXPECT_FALSE(RunGameUpdateCheck());
  // The single request is the question for an update. A second one would mean that a.bin was
  // fetched in spite of the signature.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(testkit::LogText().find("not signed by the maker's key"), std::string::npos);
  EXPECT_NE(server.Requests()[0].requestLine.find("/update/?product=Velmo"), std::string::npos);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  // The dialogs get their text in the ANSI code page, so it is converted before the comparison
  // with this file's UTF-8 literal.
  EXPECT_NE(win32::AnsiToUtf8(dialogs->asked[0]).find("署名と一致しない"), std::string::npos);
  SetDialogHost(nullptr);
  SetServerBase("");
  online::ResetUpdateConfig();
}

TEST(OnlineWiring, PostingFollowsTheStorysFlagAndOpensThePostingDialog) {
  GameWindowCommands commands;
  for (bool allowed : {true, false}) {
    // The flag is set by hand here; the command has to read it anew at each call, since one object
    // answers both rounds.
    SetSystemFlag(kPostingAllowedFlag, allowed ? 1 : 0);
    EXPECT_EQ(commands.AllowsPosting(), allowed);
  }
  class RecordingPostHost : public screenshot_post_host_t {
   public:
    void Run(screenshot_post_t& dialog) override {
      ++runs;
      // Cancels from inside Run, so the dialog ends without posting and the test needs no picture
      // at the path it passes.
      dialog.OnCommand(screenshot_post::kCancelButton);
    }
    int runs = 0;
  };
  // A server that gives its rules: the dialog the window's command opens is the posting dialog.
  class RulesServer : public online::OnlineServices {
   public:
    bool RequestInfo(const char* path, const char*, char* answer) override {
      // A std::string must not be built from a null pointer, so a missing path is kept as an empty
      // one.
      asked = path ? path : "";
      std::strcpy(answer, "*rules");
      return true;
    }
    std::string asked;
  };
  auto server = std::make_shared<RulesServer>();
  online::SetOnlineServices(server);
  auto host = std::make_shared<RecordingPostHost>();
  SetScreenshotPostHost(host);
  commands.OfferPosting("/tmp/shot.bmp");
  EXPECT_EQ(host->runs, 1);
  // Opening the dialog asks for the page of rules and for no later page, since the last path asked
  // is the one kept.
  EXPECT_EQ(server->asked, screenshot_post::kRegulationPage);
  SetScreenshotPostHost(nullptr);
  online::SetOnlineServices(nullptr);
}

TEST(OnlineWiring, TheLauncherStartUpShowsGivesItsResult) {
  class AnsweringLauncherHost : public launcher_host_t {
   public:
    void Run(launcher_dialog_t& dialog) override {
      ++runs;
      // The close button is what turns into the result kQuit below, so the test covers the way
      // from the dialog to the value start-up receives.
      dialog.OnCommand(launcher::kCloseButton);
    }
    int runs = 0;
  };
  auto host = std::make_shared<AnsweringLauncherHost>();
  SetLauncherHost(host);
  EXPECT_EQ(RunGameLauncher(), launcher::kQuit);
  EXPECT_EQ(host->runs, 1);
  // The launcher's pages and its start login reach the real information server.
  EXPECT_NE(dynamic_cast<const online::InfoServer*>(&online::GetOnlineServices()), nullptr);
  // The host, the services and the secret store are globals set during this test; each is taken
  // out again.
  SetLauncherHost(nullptr);
  online::SetOnlineServices(nullptr);
  online::SetSecretStore(nullptr);
}


TEST(OnlineWiring, OneSettingMovesBothServersAndABadOneKeepsTheBuiltInServers) {
  // The update address is the base with update/ added. A base without a closing slash gets one
  // first, so g becomes g/ and then g/update/. An empty value counts as not set and logs nothing,
  // while an unusable one falls back to both built-in servers and is logged.
  struct Case {
    const char* value;
    const char* info;
    const char* update;
    bool logged;
  } cases[] = {
      {"", online::kInfoServerBase, online::kUpdateServerBase, false},
      {"http://127.0.0.1:8123/site/", "http://127.0.0.1:8123/site/", "http://127.0.0.1:8123/site/update/", false},
      {"https://example.org/g", "https://example.org/g/", "https://example.org/g/update/", false},
      {"ftp://example.org/", online::kInfoServerBase, online::kUpdateServerBase, true},
      {"not an address", online::kInfoServerBase, online::kUpdateServerBase, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SetServerBase(c.value);
    testkit::ResetLog();
    // The setting is read during this call, so it has to be written before, and the log is cleared
    // just ahead to hold only this row's lines.
    InstallOnlineServices();
    EXPECT_EQ(online::InfoServerBase(), c.info);
    EXPECT_EQ(online::GetUpdateConfig().base, c.update);
    EXPECT_EQ(testkit::LogText().find("ServerBase") != std::string::npos, c.logged) << testkit::LogText();
  }
  SetServerBase("");
  online::ResetUpdateConfig();
  online::SetOnlineServices(nullptr);
  online::SetSecretStore(nullptr);
}

// The start login as the launcher's start button runs it, against the server the setting names.
class StartLoginWiring : public ::testing::Test {
 protected:
  // The switch is on and nobody is logged in, so a login has to go to the server. Questions go to
  // the counting dialogs, since a real box would stop the run.
  void SetUp() override {
    savedSwitch_ = g_connectNetwork;
    g_connectNetwork = 1;
    g_accountLoggedIn = false;
    SetDialogHost(dialogs_);
  }
  void TearDown() override {
    // The login is waited for and its result taken before the account and the services it uses are
    // removed.
    online::JoinLogin();
    online::TakeLoginResult();
    online::SetSecretStore(nullptr);
    online::ClearAccount();
    online::SetOnlineServices(nullptr);
    SetServerBase("");
    SetDialogHost(nullptr);
    g_connectNetwork = savedSwitch_;
    g_accountLoggedIn = false;
  }
  // Start-up's reading of the settings and its start login with an account stored.
  int StartLogin() {
    InstallOnlineServices();
    // The install has just set the desktop's secret store; it is taken out so that SetAccount runs
    // without one.
    online::SetSecretStore(nullptr);
    online::SetAccount("tester", "pass-word");
    return RunGameStartLogin();
  }
  std::shared_ptr<CountingDialogs> dialogs_ = std::make_shared<CountingDialogs>();
  int savedSwitch_ = 0;
};

TEST_F(StartLoginWiring, AServerThatAcceptsLogsInWithoutAQuestion) {
  testkit::HttpTestServer server;
  // The answer's first line begins with the code 100, which accepts the login; the lines after it
  // carry named values.
  server.SetReply("200 OK", "100 welcome\r\nnickname=tester\r\n");
  SetServerBase(server.Url("/"));
  EXPECT_EQ(StartLogin(), 1);
  EXPECT_TRUE(g_accountLoggedIn);
  EXPECT_TRUE(dialogs_->asked.empty());
  // One request is enough: an accepted login is not repeated. The ASSERT also protects the index
  // that follows.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].requestLine.find("login.html?product=Velmo"), std::string::npos)
      << server.Requests()[0].requestLine;
}

TEST_F(StartLoginWiring, AServerThatCannotBeReachedIsOneFailedLoginAskedOnce) {
  // A port nobody listens on: the connection fails at once, as for a host that does not resolve.
  uint16_t port = 0;
  {
    // The server takes a free port and gives it up at the end of the block, so the port is known
    // but no longer served.
    testkit::HttpTestServer gone;
    port = gone.port();
  }
  SetServerBase("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(StartLogin(), 1);
  EXPECT_FALSE(g_accountLoggedIn);
  // Exactly one question: the failure must neither pass in silence nor be asked about twice.
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  // Compared in the dialog's own encoding, so here the literal is converted and not the recorded
  // text.
  EXPECT_NE(dialogs_->asked[0].find(sjis("ログインに失敗しました。")), std::string::npos);
}

}  // namespace
