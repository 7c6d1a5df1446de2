// The online script functions: the login state and its answer's values, a
// request to the information server and the opening of a web page.

#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "script_api/GameScriptApi.h"
#include "settings/online/InfoAnswer.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Login.h"

// The scripts run on the window thread: a login that ended meanwhile is taken in first, without a
// word to the player (a login test's message is its page's to show).
bool GameScriptApi::IsLogin() {
  online::TakeLoginState();
  return IsOnlineLoggedIn();
}

std::optional<std::string> GameScriptApi::GetLoginParam(const char* key) {
  // Only a new search takes a new answer in, so that a search with nil goes on in the list it began in.
  if (key) online::TakeLoginState();
  const char* value = FindAccountValue(key);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string GameScriptApi::RequestGameServer(const char* path, const char* query) {
  // The one answer buffer of the scripts' requests, emptied before each.
  static char answer[online::kInfoAnswerSize];
  answer[0] = '\0';
  online::GetOnlineServices().RequestInfo(path, query, answer);
  return answer;
}

void GameScriptApi::ShowWebSite(int32_t page, const char* address) { OpenWebLink(page, address); }
