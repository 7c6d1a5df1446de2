#include "gamemenu/Announce.h"

#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/UnitList.h"

namespace gamemenu {

int32_t AnnounceNewUnit() {
  constexpr int32_t kNewUnit = 0;
  BattleData& battle = GetBattleData();
  const UnitMenuInfo info = battle.MenuInfo(kNewUnit);
  // A record without that unit would have the box welcome a companion with no name.
  if (!info.found) {
    LogPrintf("GM_AddUnit: the battle record holds no unit %d; no companion is announced.", int(kNewUnit));
    return 0;
  }
  std::string text = sjis("『") + UnitGlyph(kNewUnit, -1) + battle.UnitName(kNewUnit) + sjis("』が仲間になった！");
  if (!(info.flags & unit_info_flag::kPartyMember))
    text += sjis("\n　\nお供がいっぱいなので留守番を頼んだ");
  // The icon reference is taken after the box exists and given back by the box's own completion.
  if (OpenGameMenuMessage(nullptr, -1, -1, text.c_str(), ReleaseMenuIcons, false)) AcquireMenuIcons();
  return 0;
}

bool OpenCocoonResult() {
  SetListedUnits(GetBattleData().CollectUnitIds(kCocoonUnitFilter));
  BattleData& battle = GetBattleData();
  std::string text;
  for (int32_t unit : ListedUnits()) {
    if (battle.MenuInfo(unit).cocoon != 0) continue;
    if (!text.empty()) text += "\n";
    text += kColourWhite + sjis("『") + UnitGlyph(unit, -1) + battle.UnitName(unit) + sjis("』が繭から飛び出した！");
  }
  if (text.empty()) return false;
  AcquireMenuIcons();
  if (OpenGameMenuMessage(nullptr, -1, -1, text.c_str(), ReleaseMenuIcons, false)) return true;
  // No box means no completion to give the reference back.
  ReleaseMenuIcons();
  return false;
}

}  // namespace gamemenu
