/*
 * Holds the one replaceable BattleData, made on first use with the base class's default answers.
 */
#include "gamemenu/BattleData.h"

namespace gamemenu {

namespace {
std::shared_ptr<BattleData>& BattleDataSlot() {
  static std::shared_ptr<BattleData> slot = std::make_shared<BattleData>();
  return slot;
}
}  // namespace

BattleData& GetBattleData() { return *BattleDataSlot(); }

void SetBattleData(std::shared_ptr<BattleData> data) {
  // The swap may destroy the previous object, so hold no GetBattleData reference across it.
  BattleDataSlot() = data ? std::move(data) : std::make_shared<BattleData>();
}

}  // namespace gamemenu
