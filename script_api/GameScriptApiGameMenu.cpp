// The script functions of the module gmenu that run on the game menus: the
// shop's list of items on sale, resuming suspended menus, the name and
// password entry and the default unit names; the party-monster status screen;
// the studio and the unit selection of the script; the shop and the
// companion announcements.
#include "gamemenu/Announce.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/NameInput.h"
#include "gamemenu/Shop.h"
#include "gamemenu/StatusMenu.h"
#include "gamemenu/Studio.h"
#include "script_api/GameScriptApi.h"

void GameScriptApi::GM_ClearItemList() {
  gamemenu::LoadGameMenuData();
  gamemenu::ShopItemList().clear();
}

void GameScriptApi::GM_AddItemList(int32_t item) { gamemenu::ShopItemList().push_back(item); }

void GameScriptApi::GM_Restore() { gamemenu::RestoreGameMenus(); }

std::optional<std::string> GameScriptApi::GM_GetRandomUnitDefName(int32_t kind) {
  return gamemenu::RandomDefaultUnitName(kind);
}

std::optional<std::string> GameScriptApi::GM_GetUnitDefName(int32_t kind, int32_t index) {
  return gamemenu::DefaultUnitName(kind, index);
}

bool GameScriptApi::GM_InputName(int32_t unit, int32_t variant, const char* text) {
  gamemenu::LoadGameMenuData();
  return gamemenu::OpenNameInputMenu(nullptr, unit, variant, text ? text : "", false) != nullptr;
}

bool GameScriptApi::GM_InputPass() {
  gamemenu::LoadGameMenuData();
  return gamemenu::OpenNameInputMenu(nullptr, 0, 0, "", true) != nullptr;
}

std::string GameScriptApi::GM_GetInputName() { return gamemenu::InputNameBuffer(); }

bool GameScriptApi::GM_StatusMenu(int32_t unit) { return gamemenu::OpenStatusFromScript(unit); }

bool GameScriptApi::GM_LeaveUnit() {
  return gamemenu::OpenUnitSelectFromScript(gamemenu::unit_select_mode::kScriptFarewell);
}

bool GameScriptApi::GM_SetingUnit() {
  return gamemenu::OpenUnitSelectFromScript(gamemenu::unit_select_mode::kScriptEquip);
}

bool GameScriptApi::GM_Studio(bool flag) { return gamemenu::OpenStudioMenu(flag); }

bool GameScriptApi::GM_Store() { return gamemenu::OpenShopMenu(); }

bool GameScriptApi::GM_Buy() {
  gamemenu::Services().SetScriptVar("Result", 0);
  return gamemenu::OpenShopTradeMenu(gamemenu::CGameMenu::Find(gamemenu::kShopWindow), false) != nullptr;
}

bool GameScriptApi::GM_Sell() {
  gamemenu::Services().SetScriptVar("Result", 0);
  return gamemenu::OpenShopTradeMenu(gamemenu::CGameMenu::Find(gamemenu::kShopWindow), true) != nullptr;
}

bool GameScriptApi::GM_CocoonFinal() { return gamemenu::OpenCocoonResult(); }

// The announcement names no unit of its own: both arguments are checked by the binding and go no further.
int32_t GameScriptApi::GM_AddUnit(int32_t, const char*) { return gamemenu::AnnounceNewUnit(); }
