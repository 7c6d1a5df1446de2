#pragma once

#include <typeinfo>

#include "gamemenu/BattleData.h"

/// Whether anything but the default battle data is installed.
inline bool BattleDataInstalled() {
  const gamemenu::BattleData& installed = gamemenu::GetBattleData();
  return typeid(installed) != typeid(gamemenu::BattleData);
}
