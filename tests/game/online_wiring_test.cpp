// The online services as start-up installs them: the information server is
// reached over https only, and the scripts' requests go through it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "game/GameStartup.h"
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

}  // namespace
