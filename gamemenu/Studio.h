#pragma once
// The studio menu and the unit selection window "UnitSelect": one list of
// the party's units whose mode decides who is listed and what choosing a
// unit does (fusion, party, rename, farewell, summon level, equipment). The
// status screen follows its cursor and the highlighted monster's model
// turns in the corner. The farewell box and the summon level window
// "FixLevel" live here too; party, farewell and summon level are only
// handed to the battle side, never changed by these screens.

#include <cstdint>

#include "gamemenu/GameMenu.h"

namespace gamemenu {

inline constexpr char kFixLevelWindow[] = "FixLevel";

/// The modes of "UnitSelect" (1 and 2 are the fusion's).
namespace unit_select_mode {
inline constexpr int32_t kParty = 3;
inline constexpr int32_t kRename = 4;
inline constexpr int32_t kFarewell = 5;
inline constexpr int32_t kSummonLevel = 6;
inline constexpr int32_t kEquip = 7;
inline constexpr int32_t kScriptFarewell = 100;
inline constexpr int32_t kScriptEquip = 101;
}  // namespace unit_select_mode

/// The values of the list's extra lines.
inline constexpr int32_t kUnitSelectSortLine = -1;
inline constexpr int32_t kUnitSelectAllLine = -2;
/// The icon cells the list draws beside its lines: the party mark and the chosen mark.
inline constexpr int kPartyIconCell = 7;
inline constexpr int kChosenIconCell = 0x23;

/// One row of the mode table; null title for a mode outside the table.
struct UnitSelectModeInfo {
  uint32_t filter = 0;
  const char* title = nullptr;  ///< UTF-8
  const char* help = nullptr;   ///< UTF-8, the help of "Status" on a unit line (null: the fusion's)
};
UnitSelectModeInfo UnitSelectMode(int32_t mode);

/// `GM_Studio`: the studio menu, with "召喚レベル" only when asked; true.
bool OpenStudioMenu(bool withSummonLevel);
/// `GM_LeaveUnit` and `GM_SetingUnit`: loads the data, clears "Result" and "Code", opens mode 100 or 101
/// without a parent; whether the window opened.
bool OpenUnitSelectFromScript(int32_t mode);
/// Opens "UnitSelect" under parent in a mode.
CGameMenu* OpenUnitSelectMenu(CGameMenu* parent, int32_t mode);
/// Refills the list for the current mode; with status the status screen opens on the first unit.
void RefillUnitSelect(bool withStatus);
/// The farewell box under parent (unit 0: the captured monster of the script).
CGameMenu* OpenFarewellConfirm(CGameMenu* parent, int32_t mode, int32_t unit);
/// "FixLevel" under parent for a unit (0: every listed unit), near a row.
CGameMenu* OpenSummonLevelMenu(CGameMenu* parent, int32_t unit, int row);
/// Rewrites the lines of "FixLevel".
void RefreshSummonLevel();

int StudioCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int UnitSelectCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int FarewellCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int SummonLevelCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);

/// Installs the unit selection as the fusion's refill (start-up and tests).
void InstallUnitSelectRefill();

}  // namespace gamemenu
