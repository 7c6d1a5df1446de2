#pragma once
// Fusion: the unit selection list picks a main monster (mode 1) and a sub
// monster (mode 2) with its refusals, "ResultMix" previews the two and the
// result, "SkillSelect" offers the skill to inherit and a confirmation box
// shows what the fusion gives. Confirming shows the cocoon message and
// starts over; the unit data is not changed here.

#include <cstdint>
#include <functional>
#include <string>

#include "gamemenu/GameMenu.h"

namespace gamemenu {

inline constexpr char kResultMixWindow[] = "ResultMix";
inline constexpr char kSkillSelectWindow[] = "SkillSelect";
/// The words of "UnitSelect" the fusion uses.
inline constexpr int kUnitSelectModeWord = 0, kUnitSelectMainWord = 1, kUnitSelectSubWord = 2;
/// The modes of "UnitSelect" that pick for a fusion.
inline constexpr int32_t kFusionMainMode = 1, kFusionSubMode = 2;

/// "人間" for the human kinds, "九尾" for kind 900, else the kind's default name (CP932).
std::string FusionKindName(int32_t kind);

/// Opens "ResultMix".
CGameMenu* OpenFusionPreview();
/// Rewrites its three lines (0 for no unit).
void UpdateFusionPreview(int32_t main, int32_t sub);
/// The decide on a unit line of "UnitSelect" in mode 1 or 2; `visibleRow` places the messages.
void FusionPick(int32_t unit, int visibleRow);
/// The cursor of "UnitSelect" moved onto a line in mode 1 or 2 (0: not a unit line): help and preview.
void FusionCursorMoved(int32_t lineUnit);
/// Back (code 23) on "UnitSelect": from mode 2 to mode 1 with the main cleared; whether it was handled.
bool FusionBack();
/// Opens "SkillSelect" under parent; a row of 0 or more is lowered to fit.
CGameMenu* OpenSkillSelect(CGameMenu* parent, int32_t main, int32_t sub, int row);
/// Opens the confirmation box under parent.
CGameMenu* OpenFusionConfirm(CGameMenu* parent, int32_t main, int32_t sub, int32_t skill);
int SkillSelectCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int FusionConfirmCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);

/// How "UnitSelect" refills its list for its mode; the unit selection screen installs it (none: nothing).
void SetUnitSelectRefill(std::function<void(CGameMenu*)> refill);

}  // namespace gamemenu
