/*
 * Runs the companion management screens: a top menu leads to a unit list window, and picking a
 * unit there opens a small box or goes on to the fusion. The same list window serves all its
 * modes; the mode kept in its argument words decides which units are collected, the title, the
 * help and what a pick does. Windows are looked up by name rather than held in pointers, so a box
 * can refresh its list after a change without knowing who opened it. The units on show are shared
 * through the listed-units functions, which the status screen setup and the summon level for
 * everyone also use. Name, arguments and lines must be set before a refresh, because the refresh
 * functions find and read the window through them.
 */
#include "gamemenu/Studio.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/EquipMenu.h"
#include "gamemenu/Fusion.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/MenuLines.h"
#include "gamemenu/NameInput.h"
#include "gamemenu/StatusMenu.h"
#include "gamemenu/TopMenu.h"
#include "gamemenu/UnitList.h"
#include "gamemenu/UnitPreview.h"
#include "menu/ListMenuModule.h"

namespace gamemenu {

namespace {

// Slots in the farewell box's args. OpenFarewellConfirm fills them and FarewellCallback reads them
// back, so both must use the same layout.
constexpr int kFarewellModeWord = 0, kFarewellUnitWord = 1;
// Slot in the summon level window's args; 0 stored there means that the window sets all the listed
// units at once.
constexpr int kFixLevelUnitWord = 0;
constexpr uint32_t kStudioGrey = 0xffa0a0a0;
// Put on lines that only show something: the notice of an empty list and levels that cannot be
// set.
constexpr uint32_t kStudioDisplayFlags = 10;
constexpr uint32_t kStudioWhite = 0xffffffff, kStudioYellow = 0xffffff20;
constexpr int kStudioMessageRowLimit = 16;

// The row of a line among the visible ones.
int StudioVisibleRow(CListMenu* list, intptr_t index) {
  // Whole lines scrolled off the top; a missing list or a zero height counts as not scrolled. With
  // offset 60 and height 24, two lines are gone, so index 5 is row 3.
  const int first = list && list->itemHeight > 0 ? list->scrollOffset / list->itemHeight : 0;
  return int(index) - first;
}

// The row for a box opened from a line: visible row 3 gives 9. The unit list shows 11 rows, so its
// last one, row 10, just reaches the cap of 16; the cap takes effect for taller lists.
int StudioMessageRow(CListMenu* list, intptr_t index) {
  return std::min(StudioVisibleRow(list, index) + 6, kStudioMessageRowLimit);
}

// The format is converted to Shift-JIS before the numbers go in. It may use at most two int
// arguments, and a result longer than 127 bytes is cut.
std::string StudioFormat(const char* utf8Format, int a, int b) {
  char text[128];
  std::snprintf(text, sizeof text, sjis(utf8Format).c_str(), a, b);
  return text;
}

CGameMenu* UnitSelectWindow() { return CGameMenu::Find(kUnitSelectWindow); }

std::string UnitLineName(int32_t unit) { return UnitGlyph(unit, -1) + GetBattleData().UnitName(unit); }

// A fusion candidate that cannot be picked now.
bool FusionUnavailable(const UnitDetail& d) { return d.cocoon >= 0 || d.level < d.gpBonus || d.fatigue > 0; }

bool FusionMode(int32_t mode) { return mode == kFusionMainMode || mode == kFusionSubMode; }

// The counts are read afresh at each call, and the format is the one the party entry of
// UnitSelectMode also holds; change both together.
void RefreshPartyTitle(CGameMenu* select) {
  BattleData& battle = GetBattleData();
  select->SetListTitle(
      StudioFormat("パーティ編成　%2d/%d", battle.CompanionCount(), battle.CompanionLimit()).c_str(), 0);
}

// Back from the list: the fusion's sub step goes to its main step, the script's farewell asks about the
// captured monster, anything else closes the window with its status screen.
int UnitSelectBack(CGameMenu* select) {
  const int32_t mode = select->args[kUnitSelectModeWord];
  if (mode == kFusionSubMode) {
    FusionBack();
  } else if (mode == unit_select_mode::kScriptFarewell) {
    // Unit 0 makes the box ask about the captured monster instead of a listed unit. This window
    // stays open until the box is answered.
    OpenFarewellConfirm(select, unit_select_mode::kScriptFarewell, 0);
  } else {
    CloseGameMenu(select);
  }
  return 1;
}

// Party check: a unit that would join beyond the limit is refused; whether it was.
bool PartyCheckRefuses(CGameMenu* select, int32_t unit, int row) {
  BattleData& battle = GetBattleData();
  // The limit holds only for units outside the party: at 4 of 4 a member still passes, while
  // another unit is refused.
  const bool member = (battle.MenuInfo(unit).flags & unit_info_flag::kPartyMember) != 0;
  if (!member && battle.CompanionCount() >= battle.CompanionLimit()) {
    Services().PlaySound("se003");
    OpenGameMenuMessage(select, 8, row, sjis("これ以上お供にできません").c_str(), nullptr, false);
    // True makes the caller return before its own decide sound and highlight, so only the refusal
    // is heard.
    return true;
  }
  RefreshPartyTitle(select);
  return false;
}

// Draws the marks left of the unit lines. It runs from the after-draw notice, when the lines have
// their places for this frame.
void DrawUnitSelectIcons(CListMenu* list, CGameMenu* select) {
  if (!list) return;
  const double s = Services().View().scale;
  const int32_t mode = select->args[kUnitSelectModeWord];
  const int32_t main = select->args[kUnitSelectMainWord], sub = select->args[kUnitSelectSubWord];
  BattleData& battle = GetBattleData();
  for (size_t i = 0; i < list->items.size(); ++i) {
    const int32_t unit = list->items[i].value;
    // The sort, "everyone" and exit lines carry no unit and get no marks.
    if (unit <= 0) continue;
    win32::RECT line{};
    // Lines scrolled out of view have no usable rectangle, so nothing is drawn for them.
    if (!list->GetItemRect(&line, int(i)) || line.bottom - line.top <= 0) continue;
    const bool chosen = unit == main || unit == sub;
    if (battle.MenuInfo(unit).flags & unit_info_flag::kPartyMember) {
      uint32_t colour = kStudioWhite;
      if (FusionMode(mode)) {
        const UnitDetail d = battle.Detail(unit);
        // Grey goes before yellow: a unit in a cocoon or tired is shown grey even if it is already
        // chosen for the fusion.
        colour = d.cocoon < 0 && d.fatigue <= 0 ? (chosen ? kStudioYellow : kStudioWhite) : kStudioGrey;
      }
      // A square standing on the line's bottom edge. At scale 1.5 and line height 36 its side is
      // 30, and it reaches from 27 pixels left of the line to 3 pixels inside it.
      const int32_t side = int32_t(list->itemHeight - 4 * s);
      const int32_t right = int32_t(line.left + 2 * s);
      Services().DrawIcon(kPartyIconCell, right - side, line.bottom - side, right, line.bottom, colour);
    }
    if (chosen) {
      // As high as the line and further left: at the same scale it covers 51 to 15 pixels left of
      // the line. It is drawn second, so it lies over the party mark where the two meet.
      const int32_t side = list->itemHeight;
      const int32_t right = int32_t(line.left - 10 * s);
      Services().DrawIcon(kChosenIconCell, right - side, line.bottom - side, right, line.bottom,
                          kStudioWhite);
    }
  }
}

// Leaving the studio ends all the game menus, not just its own window. The active list is cleared
// in between, so that it no longer names a list of the closed window.
void StudioClose(CGameMenu* studio) {
  CloseGameMenu(studio);
  ListMenus().active = nullptr;
  CloseAllGameMenus();
}

}  // namespace

// ---- the mode table ----

UnitSelectModeInfo UnitSelectMode(int32_t mode) {
  // The title doubles as the sign of a known mode: RefillUnitSelect collects no units when it is
  // null. The party title is a format with two numbers and must not be shown as it stands.
  switch (mode) {
    case kFusionMainMode:
      return {0x101, "メイン妖怪の選択", nullptr};
    case kFusionSubMode:
      return {0x101, "サブ妖怪の選択", nullptr};
    case unit_select_mode::kParty:
      return {0x5, "パーティ編成　%2d/%d",
              "パーティ編成\n　お供にしたい妖怪を選んでください。\n"
              "　お供にすると{07}マークが付きます。選択するたび切り替わります。"};
    case unit_select_mode::kRename:
      return {0x5, "名前の変更", "名前の変更\n　名前を変更したい妖怪を選んでください。"};
    case unit_select_mode::kFarewell:
      return {0x105, "お別れする", "お別れする\n　お別れしたい妖怪を選んでください。"};
    case unit_select_mode::kSummonLevel:
      return {0x5, "召喚レベル", "召喚レベル\n　召喚時のレベルを設定したい妖怪を選んでください。"};
    case unit_select_mode::kEquip:
      return {0x1, "準備する", "準備する\n　装備変更や道具を持たせたいユニットを選んでください。"};
    case unit_select_mode::kScriptFarewell:
      return {0x905, "誰とお別れする？", "お別れしたい妖怪を選んでください。"};
    case unit_select_mode::kScriptEquip:
      return {0x1, "準備する", "装備変更や道具を持たせたいユニットを選んでください。"};
    default:
      return {};
  }
}

// ---- the studio menu ----

namespace {

// Each line's value is the mode that StudioCallback passes on to OpenUnitSelectMenu, apart from
// the exit line. The table is built once and stays complete, whatever lines a menu was opened
// with.
const std::vector<TopMenuLine>& StudioLines() {
  static const std::vector<TopMenuLine> lines = {
      {"合成する", kFusionMainMode, "合成する\n　仲間妖怪の合成を行います。"},
      {"パーティ編成", unit_select_mode::kParty,
       "パーティ編成\n　お供にしたい仲間妖怪を変更します。\n　お供にするとバトル中に召喚できます。"},
      {"名前の変更", unit_select_mode::kRename, "名前の変更\n　仲間妖怪の名前を変更します。"},
      {"お別れする", unit_select_mode::kFarewell, "お別れする\n　仲間妖怪とお別れします。"},
      {"召喚レベル", unit_select_mode::kSummonLevel,
       "召喚レベル\n　召喚時のレベルを設定します。\n　本来より低いレベルを設定することができます。"},
      {"準備する", unit_select_mode::kEquip, "準備する\n　装備変更などを行います。"},
      {"-やめる-", kGameMenuExit, nullptr},
  };
  return lines;
}

}  // namespace

bool OpenStudioMenu(bool withSummonLevel) {
  LoadGameMenuData();
  // Works on a copy, since removing the summon level line from the shared table would also take
  // its help away from later menus.
  std::vector<TopMenuLine> lines = StudioLines();
  if (!withSummonLevel)
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const TopMenuLine& l) { return l.value == unit_select_mode::kSummonLevel; }),
                lines.end());
  OpenTopMenu(6, lines, StudioCallback);
  return true;
}

int StudioCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  switch (code) {
    case list_notify::kDecide: {
      // A line that cannot be decided still counts as handled, but makes no sound.
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      services.PlaySound("se001");
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      // The modes from kParty to kEquip are accepted as one range, so a new studio mode needs a
      // value inside it or a test of its own. The INT32_MIN fallback is no mode and opens nothing.
      if (value == kGameMenuExit)
        StudioClose(window);
      else if (value == kFusionMainMode ||
               (value >= unit_select_mode::kParty && value <= unit_select_mode::kEquip))
        OpenUnitSelectMenu(window, value);
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      StudioClose(window);
      return 1;
    case list_notify::kCursorMoved:
      ShowTopMenuHelp(window, list, index, StudioLines());
      return 0;
    case list_notify::kDestroyed:
      // Written on destruction rather than on the exit line, so the script gets its result
      // whichever way the window was closed.
      services.SetScriptVar("Result", kGameMenuExit);
      ReleaseMenuIcons();
      return 0;
    default:
      return 0;
  }
}

// ---- the unit selection ----

bool OpenUnitSelectFromScript(int32_t mode) {
  // The menu data is loaded and both script variables are zeroed before the window exists;
  // otherwise the script could read an answer left by an earlier run.
  LoadGameMenuData();
  Services().SetScriptVar("Result", 0);
  Services().SetScriptVar("Code", 0);
  return OpenUnitSelectMenu(nullptr, mode) != nullptr;
}

CGameMenu* OpenUnitSelectMenu(CGameMenu* parent, int32_t mode) {
  InstallUnitSelectRefill();
  // Balanced by ReleaseMenuIcons in the window's destroyed notice.
  AcquireMenuIcons();
  auto* select = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  // Name and mode must be set before RefillUnitSelect, which finds the window by this name and
  // chooses the units by this mode.
  select->name = kUnitSelectWindow;
  select->args[kUnitSelectModeWord] = mode;
  GameMenuLayout layout;
  // Left empty here because RefillUnitSelect sets the title, which for the party mode depends on
  // the current counts.
  layout.title = "";
  layout.column = 2;
  layout.row = 5;
  layout.width = 9;
  layout.rows = 11;
  layout.callback = UnitSelectCallback;
  layout.style = 0;
  layout.listCount = 1;
  CListMenu* list = select->Build(layout);
  if (list) list->level = 1;
  RefillUnitSelect(true);
  if (mode == kFusionMainMode) OpenFusionPreview();
  // Comes last, after the status and preview windows have been opened, and only if the list window
  // is still there.
  if (IsOpenGameMenu(select)) select->SelectList(0);
  return select;
}

// Rebuilds the list from the battle record. With status it starts a new set of listed units and
// opens the status windows; without, it updates the existing set and rewrites those windows for
// the current unit. It does nothing when no list window is open.
void RefillUnitSelect(bool withStatus) {
  CGameMenu* select = UnitSelectWindow();
  if (!select) return;
  BattleData& battle = GetBattleData();
  const int32_t mode = select->args[kUnitSelectModeWord];
  const UnitSelectModeInfo info = UnitSelectMode(mode);
  // An unknown mode yields no units and so ends in the "no unit" list below, which can still be
  // left.
  std::vector<int32_t> units = info.title ? battle.CollectUnitIds(info.filter) : std::vector<int32_t>{};

  if (withStatus) {
    SetListedUnits(units);
    OpenStatusMenu(select, 0, units.empty() ? 0 : units.front());
  } else {
    RefillListedUnits(units);
    const int32_t unit = CurrentListedUnit();
    FillReadList(0, unit);
    RefreshStatus(unit);
  }
  // Opening or refreshing the other windows may have closed this one, so it is checked again
  // before use.
  if (!IsOpenGameMenu(select)) return;

  if (mode == unit_select_mode::kParty)
    RefreshPartyTitle(select);
  else
    select->SetListTitle(info.title ? sjis(info.title).c_str() : "", 0);

  CListMenu* list = select->ItemList(0);
  // The highlight belongs to the old lines, so it goes before they do; the end of the function
  // puts it on the current unit's new line.
  select->ClearHighlight();
  if (!list) return;
  list->ClearItems();
  if (units.empty()) {
    AddMenuLine(list, kStudioDisplayFlags, sjis("対象ユニットなし"), kUnitSelectAllLine, kStudioGrey);
    AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
    list->MoveCursorTo(1);
    return;
  }
  AddMenuLine(list, 0, sjis("　整列する"), kUnitSelectSortLine);
  if (mode == unit_select_mode::kSummonLevel)
    AddMenuLine(list, 0, sjis("　全員まとめて"), kUnitSelectAllLine);
  const int32_t main = select->args[kUnitSelectMainWord], sub = select->args[kUnitSelectSubWord];
  for (int32_t unit : units) {
    // The colour is a code put in front of the text. Being unavailable goes before being chosen,
    // and outside the fusion it stays empty.
    std::string colour;
    if (FusionMode(mode)) {
      if (FusionUnavailable(battle.Detail(unit)))
        colour = kColourDisabled;
      else if (unit == main || unit == sub)
        colour = kColourChosen;
    }
    AddMenuLine(list, 0, colour + UnitLineName(unit), unit);
  }
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  // Keeps the cursor on the same unit across a refill. If that unit is no longer listed, no line
  // matches and none is highlighted.
  const int32_t current = CurrentListedUnit();
  for (size_t i = 0; i < list->items.size(); ++i) {
    if (list->items[i].value != current) continue;
    list->MoveCursorTo(int(i));
    select->HighlightItem(list, int(i));
    break;
  }
}

// Handles all the modes of the list. A branch that may close the window must not touch it
// afterwards without checking that it is still open.
int UnitSelectCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  const int32_t mode = window->args[kUnitSelectModeWord];
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      if (value == kGameMenuExit) {
        services.PlaySound("se001");
        return UnitSelectBack(window);
      }
      if (value == kUnitSelectSortLine) {
        // The battle record's own order, from its first unit.
        SetListedUnits(ListedUnits());
        RefillUnitSelect(false);
        // The refill put the cursor on the current unit's line; this brings it back to the sort
        // line the player pressed.
        window->MoveCursorToValue(kUnitSelectSortLine);
        services.PlaySound("se001");
        return 1;
      }
      const int row = StudioMessageRow(list, index);
      // Unit 0 opens the level window for all the listed units.
      if (value == kUnitSelectAllLine) {
        OpenSummonLevelMenu(window, 0, row);
        services.PlaySound("se001");
        return 1;
      }
      // Beyond the special lines above only positive values name a unit; this also stops the
      // INT32_MIN fallback.
      if (value <= 0) return 1;
      switch (mode) {
        case kFusionMainMode:
        case kFusionSubMode:
          // The fusion plays its own sounds and refills the list.
          FusionPick(value, StudioVisibleRow(list, index));
          return 1;
        case unit_select_mode::kParty:
          if (PartyCheckRefuses(window, value, row)) return 1;
          break;
        case unit_select_mode::kRename:
          OpenNameInputMenu(window, value, -1, GetBattleData().UnitName(value).c_str(), false);
          break;
        case unit_select_mode::kFarewell:
        case unit_select_mode::kScriptFarewell:
          OpenFarewellConfirm(window, mode, value);
          break;
        case unit_select_mode::kSummonLevel:
          OpenSummonLevelMenu(window, value, row);
          break;
        case unit_select_mode::kEquip:
        case unit_select_mode::kScriptEquip:
          OpenEquipMenu(window, mode, value, row);
          break;
        default:
          break;
      }
      services.PlaySound("se001");
      // The step chosen above may have closed the window or its list, so both are checked before
      // the picked line is highlighted.
      if (IsOpenGameMenu(window) && KeepListMenu(list)) window->HighlightItem(list, int(index));
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      return UnitSelectBack(window);
    // Sent by the other screens to go back: the same way as cancel, but without its sound.
    case kUnitSelectBackCode:
      return UnitSelectBack(window);
    case list_notify::kCursorMoved: {
      // No line: the list lost its activation to a window over it (the skill question, a message), and
      // the preview and help keep what the last line under the cursor gave them.
      if (index < 0) return 0;
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      // On a line without a unit the status windows keep showing the last unit the cursor was on.
      if (value > 0) {
        window->HighlightItem(list, int(index));
        FillReadList(0, value);
        RefreshStatus(value);
        SelectListedUnit(value);
      }
      // The fusion is also told about lines without a unit, as 0. In the other modes the help goes
      // to the status window, and a mode without help clears it.
      if (FusionMode(mode)) {
        FusionCursorMoved(value > 0 ? value : 0);
      } else if (CGameMenu* status = CGameMenu::Find(kStatusWindow)) {
        const UnitSelectModeInfo info = UnitSelectMode(mode);
        status->SetHelpText(info.help ? sjis(info.help).c_str() : "");
      }
      return 0;
    }
    case list_notify::kFrame: {
      // Moves the preview on by the list's frame time, then hands the frame notice to the status
      // window together with that window's own current list.
      AdvanceUnitPreview(window, list ? list->frameTime : 0);
      if (CGameMenu* status = CGameMenu::Find(kStatusWindow))
        status->Notify(status->ItemList(status->currentList), list_notify::kFrame, index);
      return 0;
    }
    case list_notify::kAfterDraw:
      // Other lists can report to this callback too; the marks belong to the unit list alone.
      if (list == window->ItemList(0)) DrawUnitSelectIcons(list, window);
      return 0;
    case list_notify::kAfterAllDrawn:
      // Drawn after all the lists, so that the preview is not covered by them.
      DrawUnitPreview(window);
      return 0;
    case list_notify::kDestroyed:
      // Modes above 99 report the exit to the script here; for the lower ones the variable is left
      // alone.
      if (mode > 99) services.SetScriptVar("Result", kGameMenuExit);
      // The preview of the fusion goes with the list in both of its steps.
      if (FusionMode(mode))
        if (CGameMenu* preview = CGameMenu::Find(kResultMixWindow)) CloseGameMenu(preview);
      CloseUnitPreview(window);
      ReleaseMenuIcons();
      return 0;
    default:
      return 0;
  }
}

void InstallUnitSelectRefill() {
  // The window passed in is not needed, since RefillUnitSelect finds the list by name. False keeps
  // the listed units and the status windows already open.
  SetUnitSelectRefill([](CGameMenu*) { RefillUnitSelect(false); });
}

// ---- farewell ----

CGameMenu* OpenFarewellConfirm(CGameMenu* parent, int32_t mode, int32_t unit) {
  auto* box = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  box->args[kFarewellModeWord] = mode;
  box->args[kFarewellUnitWord] = unit;
  const std::string title = unit ? sjis("+『") + UnitLineName(unit) +
                                       sjis("』とお別れすると二度と会えませんが、本当によろしいですか？")
                                 : sjis("+捕縛した妖怪を諦めますか？");
  GameMenuLayout layout;
  layout.title = title.c_str();
  layout.column = -1;
  layout.row = -1;
  // A full-width character takes two bytes in Shift-JIS, so half the byte length is the width in
  // such characters: a 60-byte title gives 30.
  layout.width = unit ? int(title.size() / 2) : 14;
  layout.rows = 2;
  layout.callback = FarewellCallback;
  layout.style = 0;
  layout.listCount = 1;
  CListMenu* list = box->Build(layout);
  if (list) list->level = 2;
  AddMenuLine(list, game_item_flag::kCentred, sjis("はい"), 1);
  AddMenuLine(list, game_item_flag::kCentred, sjis("いいえ"), kGameMenuExit);
  // The cursor starts on "no", so pressing decide at once gives nobody up.
  if (list) list->MoveCursorTo(1);
  box->SelectList(0);
  return box;
}

int FarewellCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  CGameMenu* parent = IsOpenGameMenu(window->parent) ? window->parent : nullptr;
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      services.PlaySound("se001");
      if (MenuLineValue(list, index, INT32_MIN) == kGameMenuExit) {
        // The list gets its selection back before the box goes, and its lines need no refill
        // because nothing changed.
        if (parent) parent->SelectList(parent->currentList);
        CloseGameMenu(window);
        return 1;
      }
      // Mode, unit and the goodbye text are all taken before any window is closed, since the box's
      // args cannot be read after that.
      const int32_t mode = window->args[kFarewellModeWord], unit = window->args[kFarewellUnitWord];
      // The unit stays in the record: the goodbye is only said.
      const std::string goodbye =
          unit ? sjis("　さようなら、") + GetBattleData().UnitName(unit) + sjis("……　") : "";
      CGameMenu* over = nullptr;
      if (mode == unit_select_mode::kScriptFarewell) {
        // The script learns the choice from this variable: the unit's id, or 0 for the captured
        // monster.
        services.SetScriptVar("Code", unit);
        if (CGameMenu* select = UnitSelectWindow()) CloseGameMenu(select);
        // Closing the list may already have taken this box with it, as its child, so it is closed
        // only if still open.
        if (IsOpenGameMenu(window)) CloseGameMenu(window);
      } else {
        // Here the list stays: the box goes first, then the lines are rebuilt and the message
        // opens over the list. In the script's case that window is gone and the message has no
        // parent.
        CloseGameMenu(window);
        RefillUnitSelect(false);
        over = UnitSelectWindow();
      }
      if (unit) OpenGameMenuMessage(over, -1, -1, goodbye.c_str(), nullptr, false);
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      if (parent) parent->ReactivateList();
      CloseGameMenu(window);
      return 1;
    default:
      return 0;
  }
}

// ---- summon level ----

namespace {

// The top level to offer for everyone; 0 when no unit is listed.
int32_t HighestListedLevel() {
  int32_t highest = 0;
  for (int32_t unit : ListedUnits()) highest = std::max(highest, GetBattleData().UnitLevel(unit));
  return highest;
}

}  // namespace

CGameMenu* OpenSummonLevelMenu(CGameMenu* parent, int32_t unit, int row) {
  BattleData& battle = GetBattleData();
  auto* window = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  window->name = kFixLevelWindow;
  window->args[kFixLevelUnitWord] = unit;
  // Never below 0. At 0 the window offers only "not set" and the exit line.
  const int32_t n = std::max(0, unit ? battle.UnitLevel(unit) : HighestListedLevel());
  const std::string title = sjis("召喚レベル") + sjis(unit ? "　　　　 召喚 維持" : "（全員まとめて）");
  // One line for "not set", n for the levels and one for the exit, with at most 12 showing; the
  // rest is reached by scrolling.
  const int rows = std::min(n + 2, 12);
  GameMenuLayout layout;
  layout.title = title.c_str();
  layout.column = 7;
  // Moves the window up when it would run too low. With 5 rows, row 6 fits and gives 11; row 9
  // does not, as 9 + 5 is not below 13, so 12 - 5 + 5 gives 12.
  layout.row = (row + rows < 13 ? row : 12 - rows) + 5;
  layout.width = 14;
  layout.rows = rows;
  layout.callback = SummonLevelCallback;
  layout.style = 0;
  layout.listCount = 1;
  CListMenu* list = window->Build(layout);
  if (list) list->level = 2;
  // The level lines get only their values here; RefreshSummonLevel writes the texts, so it must
  // run after they have all been added.
  AddMenuLine(list, 0, "", 0);
  for (int32_t level = n; level >= 1; --level) AddMenuLine(list, 0, "", level);
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  window->MoveCursorToValue(unit ? battle.SummonLevelSetting(unit) : 0);
  RefreshSummonLevel();
  window->CreateHelpBalloon();
  window->SelectList(0);
  return window;
}

// Rewrites the texts in place without rebuilding the list, so the cursor and scroll position are
// kept after a choice.
void RefreshSummonLevel() {
  CGameMenu* window = CGameMenu::Find(kFixLevelWindow);
  CListMenu* list = window ? window->ItemList(0) : nullptr;
  if (!list) return;
  BattleData& battle = GetBattleData();
  const int32_t unit = window->args[kFixLevelUnitWord];
  if (unit) {
    const int32_t setting = battle.SummonLevelSetting(unit);
    const int32_t own = battle.UnitLevel(unit);
    for (CListMenuItem& item : list->items) {
      const int32_t value = item.value;
      // Negative values are not levels, and their lines keep their text.
      if (value < 0) continue;
      // "Not set" shows the figures for the unit's own level: for a level 12 unit, the same cost
      // and upkeep as the line for level 12.
      const auto [cost, upkeep] = battle.SummonCostAndUpkeep(unit, value == 0 ? own : value);
      const char* chosen = value == setting ? kColourChosen : "";
      const std::string text = value == 0 ? " " + std::string(chosen) + sjis("設定しない　　　　 ") +
                                                PadNumber(cost, 2) + sjis("　 ") + PadNumber(upkeep, 2)
                                          : " " + std::string(chosen) + sjis("Ｌｖ") + PadNumber(value, 2) +
                                                sjis("で召喚する　 ") + PadNumber(cost, 2) + sjis("　 ") +
                                                PadNumber(upkeep, 2);
      item.SetText(text.c_str());
    }
    return;
  }
  // For everyone there is no single cost or current setting to show, so the lines carry only the
  // level.
  const int32_t count = battle.SummonLevelCount();
  for (CListMenuItem& item : list->items) {
    const int32_t value = item.value;
    if (value == 0) {
      item.SetText(sjis(" 設定しない").c_str());
    } else if (value > 0 && value <= count) {
      item.SetText((sjis(" Ｌｖ") + PadNumber(value, 2) + sjis("で召喚する")).c_str());
    } else if (value > 0) {
      // Beyond the tunables' level count there is no setting to offer: the line stays blank and is passed
      // over.
      item.SetText("");
      item.flags = kStudioDisplayFlags;
    }
  }
}

int SummonLevelCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  const int32_t unit = window->args[kFixLevelUnitWord];
  BattleData& battle = GetBattleData();
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      if (value == kGameMenuExit) {
        services.PlaySound("se001");
        CloseGameMenu(window);
        return 1;
      }
      if (unit) {
        battle.SetSummonLevel(unit, value);
        // The window stays open after a choice; the refresh moves the colour to the new line, and
        // the icon follows at the next draw.
        RefreshSummonLevel();
        services.PlaySound("se001");
        return 1;
      }
      // No unit is set above its own level: choosing 10 gives a level 7 unit 7 and a level 14 unit
      // 10, and the message then says "as near as possible". Choosing 0 clears the setting for
      // all, since the minimum is 0.
      bool someBelow = false;
      for (int32_t listed : ListedUnits()) {
        const int32_t level = battle.UnitLevel(listed);
        if (level < value) someBelow = true;
        battle.SetSummonLevel(listed, std::min(level, value));
      }
      window->HighlightItem(list, int(index));
      services.PlaySound("se001");
      std::string message;
      // 0 is tested first, because it means "not set" and has no level to name in the message.
      if (value == 0)
        message = sjis("全員の召喚レベルを「設定しない」にしました");
      else if (someBelow)
        message =
            sjis("全員の召喚レベルをなるべく「Ｌｖ") + std::to_string(value) + sjis("」に近い値にしました");
      else
        message = sjis("全員の召喚レベルを「Ｌｖ") + std::to_string(value) + sjis("」にしました");
      OpenGameMenuMessage(window, -1, StudioMessageRow(list, index), message.c_str(), nullptr, true);
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      CloseGameMenu(window);
      return 1;
    case list_notify::kCursorMoved:
      window->SetHelpText(sjis(unit ? "召喚レベル\n　召喚時のレベルを設定したい妖怪を選んでください。\n"
                                      "　「設定しない」を選ぶと常に最高レベルで召喚されます。"
                                    : "召喚レベル\n　召喚時のレベルを全員まとめて設定できます。\n"
                                      "　「設定しない」を選ぶと常に最高レベルで召喚されます。")
                              .c_str());
      return 0;
    case list_notify::kAfterDraw: {
      // For everyone there is no common setting to mark, so the icon is drawn only in a single
      // unit's window.
      if (!unit || !list) return 0;
      const int32_t setting = battle.SummonLevelSetting(unit);
      const double s = Services().View().scale;
      for (size_t i = 0; i < list->items.size(); ++i) {
        win32::RECT line{};
        if (list->items[i].value != setting || !list->GetItemRect(&line, int(i)) || line.bottom <= line.top)
          continue;
        const int32_t right = int32_t(line.left + 4 * s), side = list->itemHeight;
        services.DrawIcon(kChosenIconCell, right - side, line.bottom - side, right, line.bottom,
                          kStudioWhite);
        // Each level has one line, so the search ends at the first visible match.
        break;
      }
      return 0;
    }
    case list_notify::kDestroyed:
      // Done on destruction so that the parent's list is selected again on cancel, on exit and
      // when the window is closed from elsewhere, provided the parent is still open.
      if (CGameMenu* parent = IsOpenGameMenu(window->parent) ? window->parent : nullptr)
        parent->SelectList(0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace gamemenu
