// The script functions of the battle record.
#include "battle/system/battle_record.h"
#include "script_api/GameScriptApi.h"

void GameScriptApi::store_retry_data_() { kestrin::store_retry(); }

bool GameScriptApi::restore_retry_data_() {
  kestrin::terminate_battle();
  return kestrin::restore_retry();
}

void GameScriptApi::discard_retry_data_() { kestrin::discard_retry(); }

void GameScriptApi::inherit_unit_data_() { kestrin::inherit_unit_data(); }

void GameScriptApi::delete_unit_data_() { kestrin::delete_unit_data(); }
