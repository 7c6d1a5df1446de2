// The online services as start-up installs them: the information server is
// reached over https only, and the scripts' requests go through it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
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

namespace {

TEST(OnlineWiring, StartUpInstallsTheInformationServerOverHttps) {
  InstallGameServices();
  const auto* info = dynamic_cast<const online::InfoServer*>(&online::GetOnlineServices());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->base(), online::kInfoServerBase);
  EXPECT_EQ(info->base().rfind("https://", 0), 0u);
  EXPECT_EQ(info->timeouts().total, online::RequestTimeouts{}.total);
}

TEST(OnlineWiring, WithTheSwitchOffTheScriptsRequestNothing) {
  InstallGameServices();
  const int savedSwitch = g_connectNetwork;
  const std::vector<uint8_t> savedAccount = g_userAccount;
  g_connectNetwork = 0;
  g_userAccount.assign(40, 'a');
  SetScriptApi(nullptr);
  EXPECT_EQ(CurrentScriptApi().RequestGameServer("x", ""), "");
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
  g_userAccount.clear();
  // A question here would block a headless run: none may come.
  EXPECT_EQ(RunGameStartLogin(), 1);
  EXPECT_FALSE(online::IsLoginRunning());
  online::SetSecretStore(nullptr);
  g_connectNetwork = savedSwitch;
}

TEST(OnlineWiring, StartUpsUpdateCheckTrustsOnlyTheMakersKeyOverHttps) {
  online::ResetUpdateConfig();
  EXPECT_EQ(online::GetUpdateConfig().base.rfind("https://", 0), 0u);
  EXPECT_EQ(online::GetUpdateConfig().publicKey, online::kUpdatePublicKey);
  // An offer signed by any other key is no offer: no question, nothing fetched, the game goes on.
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "101 update\nname=U\nmajor=99\nfile=" + server.Url("/a.bin") +
                                "\nsha256=" + std::string(64, '0') + "\nexec=a.bin\nsig=" + std::string(86, 'A') +
                                "==\n");
  online::GetUpdateConfig().base = server.Url("/update");
  testkit::ResetLog();
  EXPECT_FALSE(RunGameUpdateCheck());
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(testkit::LogText().find("not signed by the maker's key"), std::string::npos);
  online::ResetUpdateConfig();
}

TEST(OnlineWiring, PostingFollowsTheStorysFlagAndOpensThePostingDialog) {
  GameWindowCommands commands;
  for (bool allowed : {true, false}) {
    SetSystemFlag(kPostingAllowedFlag, allowed ? 1 : 0);
    EXPECT_EQ(commands.AllowsPosting(), allowed);
  }
  class RecordingPostHost : public screenshot_post_host_t {
   public:
    void Run(screenshot_post_t& dialog) override {
      ++runs;
      dialog.OnCommand(screenshot_post::kCancelButton);
    }
    int runs = 0;
  };
  // A server that gives its rules: the dialog the window's command opens is the posting dialog.
  class RulesServer : public online::OnlineServices {
   public:
    bool RequestInfo(const char* path, const char*, char* answer) override {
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
  EXPECT_EQ(server->asked, screenshot_post::kRegulationPage);
  SetScreenshotPostHost(nullptr);
  online::SetOnlineServices(nullptr);
}

TEST(OnlineWiring, TheLauncherStartUpShowsGivesItsResult) {
  class AnsweringLauncherHost : public launcher_host_t {
   public:
    void Run(launcher_dialog_t& dialog) override {
      ++runs;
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
  SetLauncherHost(nullptr);
  online::SetOnlineServices(nullptr);
  online::SetSecretStore(nullptr);
}

}  // namespace
