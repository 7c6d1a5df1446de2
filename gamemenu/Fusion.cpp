/*
 * Drives the fusion of two units as a chain of windows around "UnitSelect", whose words hold the
 * mode, the main unit and the sub unit. A pick in main mode stores the unit and switches to sub
 * mode; a pick in sub mode opens the skill list, which in turn opens the confirmation. Going back
 * clears the last choice, and confirming clears them all and returns to main mode. After a change
 * of mode the words are written first, then the installed refill runs, then the cursor is reported
 * again so that help and preview follow. Windows are found by name, so a step whose window is
 * absent does nothing.
 */
#include "gamemenu/Fusion.h"

#include <algorithm>
#include <vector>

#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/MenuLines.h"
#include "gamemenu/StatusMenu.h"

namespace gamemenu {

namespace {

constexpr int kSkillSelectMainWord = 0, kSkillSelectSubWord = 1;
constexpr int kConfirmMainWord = 0, kConfirmSubWord = 1, kConfirmSkillWord = 2;
constexpr uint32_t kFusionDisplayFlags = 10;
constexpr uint32_t kFusionGreyColour = 0xffa0a0a0;

// One callback for the whole program, constructed on first use, so SetUnitSelectRefill can be
// called at any time, even during static initialisation.
std::function<void(CGameMenu*)>& FusionRefill() {
  static std::function<void(CGameMenu*)> refill;
  return refill;
}

CGameMenu* FusionUnitSelect() { return CGameMenu::Find(kUnitSelectWindow); }

void FusionRefillList(CGameMenu* select) {
  if (select && FusionRefill()) FusionRefill()(select);
}

// The current list of "UnitSelect" hears that its cursor is where it is.
void FusionNotifyCursor(CGameMenu* select) {
  // Callers run the refill callback just before this. IsOpenGameMenu only compares the pointer, so
  // a window that was closed meanwhile is not dereferenced.
  if (!IsOpenGameMenu(select)) return;
  CListMenu* list = select->ItemList(select->currentList);
  if (list) select->Notify(list, list_notify::kCursorMoved, list->cursor);
}

std::string FusionLevelText(const std::string& name, int32_t level) { return name + "Lv" + std::to_string(level); }

// The mean of both levels, rounded down by integer division: 12 and 7 give 9. The preview and the
// confirmation box both use it, so they show the same number.
int32_t FusionResultLevel(const UnitDetail& main, const UnitDetail& sub) { return (main.level + sub.level) / 2; }

void FusionRefuse(CGameMenu* select, int row, const std::string& text) {
  Services().PlaySound("se003");
  OpenGameMenuMessage(select, 8, row, text.c_str(), nullptr, false);
}

// Back from "SkillSelect" to the choice of the sub monster.
int SkillSelectBack(CGameMenu* window) {
  // Only the sub word is cleared. The mode and the main unit stay, so the player picks another sub
  // monster for the same main. "UnitSelect" takes the input back before the skill window closes.
  if (CGameMenu* select = FusionUnitSelect()) {
    select->args[kUnitSelectSubWord] = 0;
    FusionRefillList(select);
    FusionNotifyCursor(select);
    if (IsOpenGameMenu(select)) select->SelectList(select->currentList);
  }
  if (IsOpenGameMenu(window)) CloseGameMenu(window);
  return 1;
}

}  // namespace

void SetUnitSelectRefill(std::function<void(CGameMenu*)> refill) { FusionRefill() = std::move(refill); }

std::string FusionKindName(int32_t kind) {
  if (kind == 10 || kind == 20 || kind == 30) return sjis("人間");
  if (kind == 900) return sjis("九尾");
  return GetBattleData().UnitDefaultName(kind);
}

CGameMenu* OpenFusionPreview() {
  auto* preview = new CGameMenu(nullptr);
  preview->name = kResultMixWindow;
  GameMenuLayout layout;
  layout.title = "";
  layout.column = 15;
  layout.row = 2;
  layout.width = 11;
  layout.rows = 1;
  layout.style = 0;
  layout.listCount = 3;
  // Shifts the three boxes up by a fraction of a row: at scale 1, -0.6 * 24 is cut to -14 pixels.
  layout.rowOffset = -0.6f;
  preview->Build(layout);
  const char* titles[] = {"メイン妖怪", "サブ妖怪", "合成後の妖怪"};
  for (int i = 0; i < 3; ++i) {
    preview->SetListTitle(sjis(titles[i]).c_str(), i);
    // The value i is the key by which UpdateFusionPreview finds the line: 0 for main, 1 for sub, 2
    // for the result.
    AddMenuLine(preview->ItemList(i), kFusionDisplayFlags, "", i);
  }
  if (CListMenu* first = preview->ItemList(0)) first->level = 1;
  return preview;
}

void UpdateFusionPreview(int32_t main, int32_t sub) {
  CGameMenu* preview = CGameMenu::Find(kResultMixWindow);
  if (!preview) return;
  BattleData& battle = GetBattleData();
  // Unit 0 means none chosen, so its details are not asked for and a default record stands in.
  const UnitDetail m = main ? battle.Detail(main) : UnitDetail{};
  const UnitDetail s = sub ? battle.Detail(sub) : UnitDetail{};
  // Builds one side of the formula. The name is padded to 16 so that the joint sign stays in place
  // whatever the name's length, and an absent unit shows question marks of the same padded width.
  auto side = [](int32_t unit, const UnitDetail& d, const char* joint) {
    if (!unit) return sjis("？") + PadText(sjis("？？？？"), 16) + sjis(joint);
    return ElementGlyph(d.element) + PadText(FusionLevelText(FusionKindName(d.kind), d.level), 16) + sjis(joint);
  };
  preview->SetItemText(0, side(main, m, " × ").c_str());
  preview->SetItemText(1, side(sub, s, " ＝ ").c_str());
  // The result depends on sub alone: FusionCursorMoved passes sub 0 while the main unit is still
  // being chosen, and in sub mode the main is already stored.
  const std::string result =
      sub ? sjis("　") + FusionLevelText(battle.UnitDefaultName(0), FusionResultLevel(m, s)) : sjis("？？？？？");
  preview->SetItemText(2, result.c_str());
}

void FusionPick(int32_t unit, int visibleRow) {
  CGameMenu* select = FusionUnitSelect();
  if (!select) return;
  // Places messages and the skill list six rows below the picked line, at most at row 16: visible
  // row 4 gives 10, row 12 gives 16.
  const int row = std::min(visibleRow + 6, 16);
  const UnitDetail d = GetBattleData().Detail(unit);
  // A cocoon value of 0 or more means the unit is in its cocoon; a negative one means it is not.
  // This and the next two refusals apply to main and sub alike, and the first that matches is the
  // one shown.
  if (d.cocoon >= 0) return FusionRefuse(select, row, sjis("繭状態では合成できません"));
  // With a bonus of 5, level 4 is refused and level 5 passes.
  if (d.level < d.gpBonus) {
    const std::string gp = std::to_string(d.gpBonus);
    return FusionRefuse(select, row,
                        sjis("Ｇｐ+") + gp + sjis(" の妖怪はレベルが ") + gp + sjis(" 以上でないと合成できません"));
  }
  if (d.fatigue >= 1) return FusionRefuse(select, row, sjis("疲れていて合成できません"));
  if (select->args[kUnitSelectModeWord] == kFusionMainMode) {
    select->args[kUnitSelectMainWord] = unit;
    // The mode has to change before the refill, which builds the list for the current mode, and
    // before the cursor report, which leads to the help text for it.
    select->args[kUnitSelectModeWord] = kFusionSubMode;
    FusionRefillList(select);
    FusionNotifyCursor(select);
    Services().PlaySound("se001");
    return;
  }
  if (select->args[kUnitSelectModeWord] != kFusionSubMode) return;
  // The main unit cannot also be its own sub. This comes after the mode test because in main mode
  // the word does not yet hold a choice to compare with.
  if (unit == select->args[kUnitSelectMainWord]) return FusionRefuse(select, row, sjis("すでに選択済みです"));
  select->args[kUnitSelectSubWord] = unit;
  FusionRefillList(select);
  OpenSkillSelect(select, select->args[kUnitSelectMainWord], unit, row);
  Services().PlaySound("se001");
}

void FusionCursorMoved(int32_t lineUnit) {
  CGameMenu* select = FusionUnitSelect();
  if (!select) return;
  const int32_t mode = select->args[kUnitSelectModeWord];
  if (mode != kFusionMainMode && mode != kFusionSubMode) return;
  // Lines without a unit and units in a cocoon count as no unit, so the preview shows question
  // marks for them. The test for a positive number runs first, so details are asked only for a
  // real unit.
  const int32_t unit = lineUnit > 0 && GetBattleData().Detail(lineUnit).cocoon < 0 ? lineUnit : 0;
  // Without an open status window only the help is left out; the preview below is still updated.
  if (CGameMenu* status = CGameMenu::Find(kStatusWindow)) {
    const char* help =
        mode == kFusionMainMode
            ? "[a0a0a0]合成する[] → メイン妖怪の選択\n　基本となる妖怪（メイン妖怪）を選んでください。\n"
              "　ここで選んだ妖怪が生まれ変わることになります。"
            : "[a0a0a0]合成する[] → [a0a0a0]メイン妖怪の選択[] → サブ妖怪の選択\n"
              "　力を分け与える側の妖怪（サブ妖怪）を選んでください。\n　ここで選んだ妖怪はレベル１になります。";
    status->SetHelpText(sjis(help).c_str());
  }
  if (mode == kFusionMainMode)
    UpdateFusionPreview(unit, 0);
  else
    UpdateFusionPreview(select->args[kUnitSelectMainWord], unit);
}

bool FusionBack() {
  CGameMenu* select = FusionUnitSelect();
  // False tells the caller that the fusion had nothing to step back from, which is the case in
  // main mode, in other modes and without "UnitSelect".
  if (!select || select->args[kUnitSelectModeWord] != kFusionSubMode) return false;
  select->args[kUnitSelectModeWord] = kFusionMainMode;
  select->args[kUnitSelectMainWord] = 0;
  FusionRefillList(select);
  FusionNotifyCursor(select);
  return true;
}

CGameMenu* OpenSkillSelect(CGameMenu* parent, int32_t main, int32_t sub, int row) {
  // The main's skills come first, then those of the sub that are not yet in the list: main 3, 5
  // and sub 5, 8 give 3, 5, 8. A skill both units know is offered once.
  std::vector<int32_t> skills = StatusSkillList(main);
  for (int32_t skill : StatusSkillList(sub))
    if (std::find(skills.begin(), skills.end(), skill) == skills.end()) skills.push_back(skill);
  // One row per skill plus the cancel line. Without skills there are three: the notice, "-ＯＫ-" and
  // the cancel line.
  const int rows = skills.empty() ? 3 : int(skills.size()) + 1;
  // Keeps the bottom at or above row 16: five skills need 6 rows, so the row becomes at most 10. A
  // negative row is left alone, since PlaceGameMenu centres the window for it.
  if (row >= 0) row = std::min(row, 16 - rows);

  auto* window = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  window->name = kSkillSelectWindow;
  window->args[kSkillSelectMainWord] = main;
  window->args[kSkillSelectSubWord] = sub;
  // The layout stores only a pointer to the text, so the string has to outlive the Build call.
  const std::string title = sjis("どの技を継承しますか？");
  GameMenuLayout layout;
  layout.title = title.c_str();
  layout.column = 8;
  layout.row = row;
  layout.width = 12;
  layout.rows = rows;
  layout.callback = SkillSelectCallback;
  layout.style = 0;
  layout.listCount = 1;
  CListMenu* list = window->Build(layout);
  if (list) list->level = 2;
  BattleData& battle = GetBattleData();
  for (int32_t skill : skills)
    AddMenuLine(list, 0, ElementGlyph(battle.SkillElement(skill)) + PadText(EntryName(skill), 16), skill);
  if (skills.empty()) {
    // Both lines carry value 0, which the confirmation box takes as inheriting no skill.
    AddMenuLine(list, kFusionDisplayFlags, sjis("継承できる技がありません"), 0, kFusionGreyColour);
    AddMenuLine(list, game_item_flag::kCentred, sjis("-ＯＫ-"), 0);
  }
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  if (list && skills.empty()) list->MoveCursor(1 - list->cursor);
  window->CreateHelpBalloon();
  window->SelectList(0);
  return window;
}

int SkillSelectCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      Services().PlaySound("se001");
      const int32_t value = MenuLineValue(list, index, -1);
      if (value == kGameMenuExit) return SkillSelectBack(window);
      // The line stays highlighted under the confirmation box until that box is cancelled and
      // calls ReactivateList.
      window->HighlightItem(list, int(index));
      OpenFusionConfirm(window, window->args[kSkillSelectMainWord], window->args[kSkillSelectSubWord], value);
      return 1;
    }
    case list_notify::kCancel:
      Services().PlaySound("se002");
      return SkillSelectBack(window);
    case kUnitSelectBackCode:
      return SkillSelectBack(window);
    case list_notify::kCursorMoved: {
      const int32_t value = MenuLineValue(list, index, -1);
      window->SetHelpText(value >= 0 ? SkillDescription(value, 0).c_str() : "");
      return 0;
    }
    default:
      return 0;
  }
}

CGameMenu* OpenFusionConfirm(CGameMenu* parent, int32_t main, int32_t sub, int32_t skill) {
  BattleData& battle = GetBattleData();
  const UnitDetail m = battle.Detail(main);
  const UnitDetail s = battle.Detail(sub);
  const bool c = battle.AbilityInheritable(m.ability);
  const bool d = battle.AbilityInheritable(s.ability);
  const bool e = battle.EquipmentGrantsInheritance(sub);
  const bool n = s.kind == 0 && s.element == 0;
  // The sub's ability is certain to pass only if the equipment check succeeds and, in addition,
  // its ability is inheritable or the sub has kind 0 and element 0. In other cases both abilities
  // are listed as mere possibilities.
  const bool certain = e && (d || n);
  const bool differ = m.ability != s.ability;
  // Has to match the lines added below: target, skill, one ability, result, "-ＯＫ-" and cancel make
  // 6, and a second ability line makes 7.
  const int rows = !certain && differ ? 7 : 6;

  auto* box = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  box->args[kConfirmMainWord] = main;
  box->args[kConfirmSubWord] = sub;
  box->args[kConfirmSkillWord] = skill;
  // The leading '+' asks for a centred title; Build strips it before showing the text.
  const std::string title = sjis("+本当に合成をしてもよろしいですか？");
  GameMenuLayout layout;
  layout.title = title.c_str();
  layout.column = 14;
  layout.row = -1;
  layout.width = 25;
  layout.rows = rows;
  layout.callback = FusionConfirmCallback;
  layout.style = 0;
  layout.listCount = 1;
  CListMenu* list = box->Build(layout);
  if (list) list->level = 3;

  AddMenuLine(list, kFusionDisplayFlags, sjis("対象　　：") + UnitGlyph(main, -1) + m.name, 0);
  if (skill)
    AddMenuLine(list, kFusionDisplayFlags,
                  sjis("継承技　：") + ElementGlyph(battle.SkillElement(skill)) + EntryName(skill), 0);
  else
    AddMenuLine(list, kFusionDisplayFlags, sjis("継承技　：　") + kColourDisabled + sjis("なし"), 0);
  auto chance = [](bool possible) { return sjis("（継承する可能性") + sjis(possible ? "あり" : "なし") + sjis("）"); };
  if (certain) {
    AddMenuLine(list, kFusionDisplayFlags, sjis("継承能力：　") + EntryName(s.ability), 0);
  } else {
    AddMenuLine(list, kFusionDisplayFlags,
                  sjis("継承能力：　") + (c ? "" : kColourDisabled) + EntryName(m.ability) + chance(c), 0);
    // When both units share the ability, the line above already covers it.
    if (differ)
      AddMenuLine(list, kFusionDisplayFlags,
                    sjis("　　　　：　") + (d ? "" : kColourDisabled) + EntryName(s.ability) + chance(d), 0);
  }
  AddMenuLine(list, kFusionDisplayFlags,
                sjis("合成後　：") + ElementGlyph(m.element) + FusionLevelText(FusionKindName(m.kind), m.level) +
                    sjis(" → ") + sjis("　") + FusionLevelText(battle.UnitDefaultName(0), FusionResultLevel(m, s)),
                0);
  AddMenuLine(list, game_item_flag::kCentred, sjis("-ＯＫ-"), 0);
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  // Three lines down from the first: the move skips the display lines and rests on "-ＯＫ-".
  if (list) list->MoveCursor(3);
  box->CreateHelpBalloon();
  box->SelectList(0);
  return box;
}

int FusionConfirmCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      Services().PlaySound("se001");
      CGameMenu* parent = IsOpenGameMenu(window->parent) ? window->parent : nullptr;
      if (MenuLineValue(list, index, -1) == kGameMenuExit) {
        if (parent) parent->ReactivateList();
        CloseGameMenu(window);
        return 1;
      }
      // Copied out now, because the window that holds these words is deleted below, before the
      // message is composed.
      const int32_t main = window->args[kConfirmMainWord], sub = window->args[kConfirmSubWord];
      if (CGameMenu* skills = CGameMenu::Find(kSkillSelectWindow))
        CloseGameMenu(skills);
      // The box is normally a child of "SkillSelect" and has then already been closed along with
      // it, hence the check before closing it here.
      if (IsOpenGameMenu(window)) CloseGameMenu(window);
      BattleData& battle = GetBattleData();
      const std::string text = sjis("　『") + UnitGlyph(main, -1) + battle.Detail(main).name + sjis("』は『") +
                               UnitGlyph(sub, -1) + battle.Detail(sub).name + sjis("』の力を受けて繭になった……　　");
      CGameMenu* select = FusionUnitSelect();
      OpenGameMenuMessage(select, -1, -1, text.c_str(), nullptr, false);
      // Starts over in main mode with both choices cleared. The refill has to come after that, so
      // that it no longer sees the old pair.
      if (select) {
        select->args[kUnitSelectModeWord] = kFusionMainMode;
        select->args[kUnitSelectMainWord] = 0;
        select->args[kUnitSelectSubWord] = 0;
        FusionRefillList(select);
        FusionNotifyCursor(select);
      }
      return 1;
    }
    case list_notify::kCancel: {
      Services().PlaySound("se002");
      if (CGameMenu* parent = IsOpenGameMenu(window->parent) ? window->parent : nullptr) parent->ReactivateList();
      CloseGameMenu(window);
      return 1;
    }
    case list_notify::kCursorMoved:
      window->SetHelpText(sjis("　合成するとしばらくの間『繭』状態となります。\n"
                               "　その間は召喚できなくなるので注意してください。\n"
                               "　何回かバトルに勝利すれば、繭から出てきます。")
                              .c_str());
      return 0;
    default:
      return 0;
  }
}

}  // namespace gamemenu
