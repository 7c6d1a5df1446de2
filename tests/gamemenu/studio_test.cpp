// The studio menu and the unit selection on real list menus over a fake
// battle side: the menu's lines and help, the mode table (filter words,
// titles, extra lines, the empty list), the fusion's colours and marks, the
// party check at the limit, rename, farewell, the summon level window for
// one unit and for all, the equipment menu with its empty bag, and the step
// back of each mode.

#include <string>
#include <vector>

#include "gamemenu/EquipMenu.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/NameInput.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/gamemenu/StudioFixture.h"

namespace {

using namespace gamemenu;
using gamemenutest::StudioTest;

CGameMenu* StudioWindow() {
  for (CGameMenu* w : ShownGameMenus())
    if (w->callback && w->name.empty() && !w->parent) return w;
  return nullptr;
}

std::vector<std::string> LinesOf(CGameMenu* w) {
  std::vector<std::string> lines;
  if (CListMenu* list = w ? w->ItemList(0) : nullptr)
    for (const CListMenuItem& item : list->items) lines.push_back(item.text);
  return lines;
}

std::vector<std::string> Sjis(std::initializer_list<const char*> texts) {
  std::vector<std::string> out;
  for (const char* t : texts) out.push_back(sjis(t));
  return out;
}

TEST_F(StudioTest, TheStudioMenuHasTheSummonLevelOnlyWhenAskedAndLeavesWithResult) {
  ASSERT_TRUE(OpenStudioMenu(false));
  CGameMenu* menu = StudioWindow();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(LinesOf(menu),
            Sjis({"合成する", "パーティ編成", "名前の変更", "お別れする", "準備する", "-やめる-"}));
  EXPECT_EQ(menu->rows, 6);
  EXPECT_EQ(LastVar("Result"), 0);
  EXPECT_TRUE(services->sheetLoaded);

  ASSERT_TRUE(OpenStudioMenu(true));
  menu = StudioWindow();
  EXPECT_EQ(ShownGameMenus().size(), 1u) << "the studio closes whatever was open";
  EXPECT_EQ(LinesOf(menu), Sjis({"合成する", "パーティ編成", "名前の変更", "お別れする", "召喚レベル",
                                 "準備する", "-やめる-"}));
  EXPECT_EQ(menu->rows, 7);
  GameMenuListCallback(menu->ItemList(0), list_notify::kCursorMoved, 4, menu);
  EXPECT_EQ(
      menu->helpBalloon->body,
      sjis("召喚レベル\n　召喚時のレベルを設定します。\n　本来より低いレベルを設定することができます。"));

  services->sounds.clear();
  GameMenuListCallback(menu->ItemList(0), list_notify::kCancel, 0, menu);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(LastVar("Result"), kGameMenuExit);
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se002"});
  EXPECT_FALSE(services->sheetLoaded);
}

TEST_F(StudioTest, EachStudioItemOpensTheUnitListInItsMode) {
  struct Case {
    int32_t item;
    const char* title;
  };
  const Case cases[] = {{1, "メイン妖怪の選択"}, {3, "パーティ編成　 0/999"}, {4, "名前の変更"},
                        {5, "お別れする"},       {6, "召喚レベル"},           {7, "準備する"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(OpenStudioMenu(true));
    CGameMenu* menu = StudioWindow();
    DecideOn(menu, c.item);
    CGameMenu* select = Window(kUnitSelectWindow);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->parent, menu);
    EXPECT_EQ(select->args[0], c.item);
    EXPECT_EQ(Header(kUnitSelectWindow, 0), sjis(c.title));
    EXPECT_NE(Window(kStatusWindow), nullptr);
    EXPECT_EQ(Window(kResultMixWindow) != nullptr, c.item == 1);
    // Back closes the list with its status screen and the fusion's preview; the studio stays.
    Decide(kUnitSelectWindow, kGameMenuExit);
    EXPECT_EQ(Window(kUnitSelectWindow), nullptr);
    EXPECT_EQ(Window(kStatusWindow), nullptr);
    EXPECT_EQ(Window(kReadWindow), nullptr);
    EXPECT_EQ(Window(kResultMixWindow), nullptr);
    EXPECT_EQ(StudioWindow(), menu);
  }
}

TEST_F(StudioTest, TheModeTableGivesFilterTitleAndExtraLines) {
  struct Case {
    int32_t mode;
    uint32_t filter;
    const char* title;
    bool allLine;
  };
  const Case cases[] = {
      {1, 0x101, "メイン妖怪の選択", false},
      {2, 0x101, "サブ妖怪の選択", false},
      {3, 0x5, "パーティ編成　 4/999", false},
      {4, 0x5, "名前の変更", false},
      {5, 0x105, "お別れする", false},
      {6, 0x5, "召喚レベル", true},
      {7, 0x1, "準備する", false},
      {100, 0x905, "誰とお別れする？", false},
      {101, 0x1, "準備する", false},
  };
  studio->companions = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    studio->filters.clear();
    ASSERT_NE(OpenUnitSelectMenu(nullptr, c.mode), nullptr);
    ASSERT_FALSE(studio->filters.empty());
    EXPECT_EQ(studio->filters.front(), c.filter);
    EXPECT_EQ(Header(kUnitSelectWindow, 0), sjis(c.title));
    std::vector<std::string> expected = Sjis({"　整列する"});
    if (c.allLine) expected.push_back(sjis("　全員まとめて"));
    for (const char* name : {"アルファ", "ベータ", "ガンマ"})
      expected.push_back(UnitGlyph(1, -1) + sjis(name));
    expected.push_back(sjis("-やめる-"));
    EXPECT_EQ(Lines(kUnitSelectWindow), expected);
    // The cursor rests on the first unit, which is highlighted and shown on the status screen.
    CListMenu* list = FirstList(kUnitSelectWindow);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items[size_t(list->cursor)].value, 1);
    EXPECT_EQ(list->items[size_t(list->cursor)].color, kHighlightColour);
    EXPECT_EQ(Header(kStatusWindow, 0), ElementGlyph(0) + sjis("アルファ"));
    CloseAllGameMenus();
  }
}

TEST_F(StudioTest, AModeOutsideTheTableOrNoUnitListsNothing) {
  for (int32_t mode : {42, 3}) {
    SCOPED_TRACE(mode);
    studio->listed = mode == 3 ? std::vector<int32_t>{} : std::vector<int32_t>{1, 2};
    studio->filters.clear();
    ASSERT_NE(OpenUnitSelectMenu(nullptr, mode), nullptr);
    EXPECT_EQ(studio->filters.empty(), mode == 42) << "a mode outside the table asks for no units";
    EXPECT_EQ(Lines(kUnitSelectWindow), Sjis({"対象ユニットなし", "-やめる-"}));
    CListMenu* list = FirstList(kUnitSelectWindow);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->cursor, 1);
    EXPECT_EQ(list->items[0].color, 0xffa0a0a0u);
    // The placeholder is never taken for a line with a meaning.
    Send(kUnitSelectWindow, 0, list_notify::kDecide, 0);
    EXPECT_EQ(Window(kFixLevelWindow), nullptr);
    Decide(kUnitSelectWindow, kGameMenuExit);
    EXPECT_EQ(Window(kUnitSelectWindow), nullptr);
  }
}

TEST_F(StudioTest, FusionLinesAreGreyedAndTheChosenMarked) {
  studio->details[2].cocoon = 0;  // in a cocoon
  studio->details[3].fatigue = 1;
  studio->infos[1].flags = unit_info_flag::kPartyMember;
  studio->infos[3].flags = unit_info_flag::kPartyMember;
  ASSERT_NE(OpenUnitSelectMenu(nullptr, kFusionMainMode), nullptr);
  EXPECT_EQ(Line(kUnitSelectWindow, 2).substr(0, 8), kColourDisabled);
  EXPECT_EQ(Line(kUnitSelectWindow, 3).substr(0, 8), kColourDisabled);
  EXPECT_EQ(Line(kUnitSelectWindow, 1), UnitGlyph(1, -1) + sjis("アルファ"));

  // Choosing the first unit takes it as the main: mode 2, its line in yellow.
  services->sounds.clear();
  Decide(kUnitSelectWindow, 1);
  CGameMenu* select = Window(kUnitSelectWindow);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->args[kUnitSelectModeWord], kFusionSubMode);
  EXPECT_EQ(select->args[kUnitSelectMainWord], 1);
  EXPECT_EQ(Header(kUnitSelectWindow, 0), sjis("サブ妖怪の選択"));
  EXPECT_EQ(Line(kUnitSelectWindow, 1), kColourChosen + UnitGlyph(1, -1) + sjis("アルファ"));
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se001"});

  // After the list is drawn: the party mark in white for the chosen main, grey for the tired member, and the
  // chosen mark left of the main's line.
  services->icons.clear();
  Send(kUnitSelectWindow, 0, list_notify::kAfterDraw, 0);
  CListMenu* list = select->ItemList(0);
  win32::RECT line{};
  ASSERT_TRUE(list->GetItemRect(&line, RowOf(kUnitSelectWindow, 1)));
  ASSERT_EQ(services->icons.size(), 3u);
  EXPECT_EQ(services->icons[0].cell, kPartyIconCell);
  EXPECT_EQ(services->icons[0].colour, 0xffffff20u);
  EXPECT_EQ(services->icons[0].rect.right, line.left + 2);
  EXPECT_EQ(services->icons[0].rect.bottom, line.bottom);
  EXPECT_EQ(services->icons[0].rect.bottom - services->icons[0].rect.top, list->itemHeight - 4);
  EXPECT_EQ(services->icons[1].cell, kChosenIconCell);
  EXPECT_EQ(services->icons[1].rect.right, line.left - 10);
  EXPECT_EQ(services->icons[1].rect.bottom - services->icons[1].rect.top, list->itemHeight);
  EXPECT_EQ(services->icons[2].cell, kPartyIconCell);
  EXPECT_EQ(services->icons[2].colour, 0xffa0a0a0u);

  // Back from the sub step returns to the main step with the main cleared; back again closes the list and
  // the fusion's preview.
  Send(kUnitSelectWindow, 0, list_notify::kCancel, 0);
  EXPECT_EQ(select->args[kUnitSelectModeWord], kFusionMainMode);
  EXPECT_EQ(select->args[kUnitSelectMainWord], 0);
  EXPECT_EQ(Line(kUnitSelectWindow, 1), UnitGlyph(1, -1) + sjis("アルファ"));
  Send(kUnitSelectWindow, 0, list_notify::kCancel, 0);
  EXPECT_EQ(Window(kUnitSelectWindow), nullptr);
  EXPECT_EQ(Window(kResultMixWindow), nullptr);
}

TEST_F(StudioTest, TheFusionRunsFromTheStudioToTheCocoonMessage) {
  ASSERT_TRUE(OpenStudioMenu(false));
  DecideOn(StudioWindow(), kFusionMainMode);
  Decide(kUnitSelectWindow, 1);
  // The cursor on the sub shows it and the result beside the main; choosing it keeps them in view while
  // the skill is asked (the list only loses its activation to the question).
  CListMenu* units = FirstList(kUnitSelectWindow);
  ASSERT_NE(units, nullptr);
  units->MoveCursor(RowOf(kUnitSelectWindow, 2) - units->cursor);
  const std::string sub = Line(kResultMixWindow, 1), result = Line(kResultMixWindow, 2);
  ASSERT_EQ(sub.find(sjis("？")), std::string::npos) << "the sub under the cursor";
  Decide(kUnitSelectWindow, 2);
  ASSERT_NE(Window(kSkillSelectWindow), nullptr);
  EXPECT_EQ(Line(kResultMixWindow, 1), sub);
  EXPECT_EQ(Line(kResultMixWindow, 2), result);
  Send(kSkillSelectWindow, 0, list_notify::kDecide, 1);  // "-ＯＫ-": no skill to inherit
  CGameMenu* confirm = ChildOf(kSkillSelectWindow);
  ASSERT_NE(confirm, nullptr);
  CListMenu* confirmList = confirm->ItemList(0);
  GameMenuListCallback(confirmList, list_notify::kDecide, confirmList->cursor, confirm);  // on "-ＯＫ-"
  EXPECT_EQ(Window(kSkillSelectWindow), nullptr);
  CGameMenu* select = Window(kUnitSelectWindow);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->args[kUnitSelectModeWord], kFusionMainMode);
  EXPECT_EQ(Text(select->child), sjis("　『") + UnitGlyph(1, -1) + sjis("アルファ』は『") + UnitGlyph(2, -1) +
                                     sjis("ベータ』の力を受けて繭になった……　　"));
  EXPECT_EQ(studio->details[1].level, 10) << "the unit data stays as it was";
}

TEST_F(StudioTest, ThePartyCheckRefusesANewCompanionAtTheLimit) {
  studio->infos[2].flags = unit_info_flag::kPartyMember;
  studio->companions = 999;
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kParty), nullptr);
  services->sounds.clear();
  Decide(kUnitSelectWindow, 1);
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(Text(ChildOf(kUnitSelectWindow)), sjis("これ以上お供にできません"));
  EXPECT_EQ(ChildOf(kUnitSelectWindow)->column, 8);
  EXPECT_EQ(ChildOf(kUnitSelectWindow)->row, RowOf(kUnitSelectWindow, 1) + 6);
  CloseGameMenu(ChildOf(kUnitSelectWindow));

  // A member may always be chosen; below the limit anyone may, and the title shows the count again.
  services->sounds.clear();
  Decide(kUnitSelectWindow, 2);
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(ChildOf(kUnitSelectWindow), nullptr);
  studio->companions = 998;
  Decide(kUnitSelectWindow, 1);
  EXPECT_EQ(ChildOf(kUnitSelectWindow), nullptr);
  EXPECT_EQ(Header(kUnitSelectWindow, 0), sjis("パーティ編成　998/999"));
}

TEST_F(StudioTest, RenameOpensTheNameEntryOnTheUnitsName) {
  InputNameRow row;
  row.fill(' ');
  const std::string a = sjis("あ");
  row[0] = a[0], row[1] = a[1];
  Tables().inputRows = {row};
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kRename), nullptr);
  Decide(kUnitSelectWindow, 2);
  EXPECT_EQ(InputNameBuffer(), sjis("ベータ"));
  EXPECT_NE(Window("Input"), nullptr);
  Tables().inputRows.clear();
}

TEST_F(StudioTest, FarewellInTheStudioSaysGoodbyeOverTheRefilledList) {
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kFarewell), nullptr);
  Decide(kUnitSelectWindow, 3);
  CGameMenu* box = ChildOf(kUnitSelectWindow);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Title(box), sjis("『") + UnitGlyph(3, -1) +
                            sjis("ガンマ』とお別れすると二度と会えませんが、本当によろしいですか？"));
  EXPECT_EQ(LinesOf(box), Sjis({"はい", "いいえ"}));
  EXPECT_EQ(box->ItemList(0)->cursor, 1) << "the cursor starts on いいえ";
  // "いいえ" goes back to the list; "はい" says goodbye and the unit stays in the record.
  DecideOn(box, kGameMenuExit);
  EXPECT_EQ(ChildOf(kUnitSelectWindow), nullptr);
  Decide(kUnitSelectWindow, 3);
  studio->filters.clear();
  DecideOn(ChildOf(kUnitSelectWindow), 1);
  EXPECT_EQ(studio->filters, std::vector<uint32_t>{0x105}) << "the list is refilled";
  EXPECT_EQ(Text(ChildOf(kUnitSelectWindow)), sjis("　さようなら、ガンマ……　"));
  EXPECT_EQ(LastVar("Code"), INT32_MIN) << "the studio's farewell tells the script nothing";
  EXPECT_EQ(studio->details.count(3), 1u);
}

TEST_F(StudioTest, TheScriptsFarewellAsksAboutTheCapturedMonsterOnTheWayOut) {
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kScriptFarewell), nullptr);
  Decide(kUnitSelectWindow, kGameMenuExit);
  CGameMenu* box = ChildOf(kUnitSelectWindow);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Title(box), sjis("捕縛した妖怪を諦めますか？"));
  EXPECT_EQ(box->width, 14);
  // Cancel goes back to the list, "はい" leaves with Code 0 and no goodbye.
  CancelOn(box);
  EXPECT_NE(Window(kUnitSelectWindow), nullptr);
  Decide(kUnitSelectWindow, kGameMenuExit);
  DecideOn(ChildOf(kUnitSelectWindow), 1);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(LastVar("Code"), 0);
  EXPECT_EQ(LastVar("Result"), kGameMenuExit);
}

TEST_F(StudioTest, SummonLevelForOneUnitShowsCostsAndHandsTheSettingOver) {
  studio->details[2].level = 3;
  studio->summonSettings[2] = 2;
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kSummonLevel), nullptr);
  Decide(kUnitSelectWindow, 2);
  CGameMenu* fix = Window(kFixLevelWindow);
  ASSERT_NE(fix, nullptr);
  EXPECT_EQ(Header(kFixLevelWindow, 0), sjis("召喚レベル　　　　 召喚 維持"));
  EXPECT_EQ(fix->rows, 5);
  EXPECT_EQ(
      Lines(kFixLevelWindow),
      (std::vector<std::string>{sjis(" 設定しない　　　　 23　  1"), sjis(" Ｌｖ 3で召喚する　 23　  1"),
                                sjis(" [ffff20]Ｌｖ 2で召喚する　 22　  1"),
                                sjis(" Ｌｖ 1で召喚する　 21　  0"), sjis("-やめる-")}));
  EXPECT_EQ(fix->ItemList(0)->items[size_t(fix->ItemList(0)->cursor)].value, 2)
      << "the cursor on the setting";
  Decide(kFixLevelWindow, 0);
  EXPECT_EQ(studio->summonRequests, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
  EXPECT_EQ(Line(kFixLevelWindow, 0), sjis(" [ffff20]設定しない　　　　 23　  1"));
  // A refused setting (as in a battle) leaves the lines on the battle side's answer.
  studio->refuseSummonLevel = true;
  Decide(kFixLevelWindow, 3);
  EXPECT_EQ(Line(kFixLevelWindow, 3), sjis(" Ｌｖ 3で召喚する　 23　  1"));
  EXPECT_EQ(Line(kFixLevelWindow, 0), sjis(" [ffff20]設定しない　　　　 23　  1"));
  // The chosen mark beside the current setting's line.
  services->icons.clear();
  Send(kFixLevelWindow, 0, list_notify::kAfterDraw, 0);
  ASSERT_EQ(services->icons.size(), 1u);
  win32::RECT line{};
  fix->ItemList(0)->GetItemRect(&line, 0);
  EXPECT_EQ(services->icons[0].rect.right, line.left + 4);
  // Closing gives the list back.
  Decide(kFixLevelWindow, kGameMenuExit);
  EXPECT_EQ(Window(kFixLevelWindow), nullptr);
  EXPECT_EQ(CListMenu::Active(), FirstList(kUnitSelectWindow));
}

TEST_F(StudioTest, SummonLevelForAllUnitsSaysHowItWent) {
  struct Case {
    int32_t value;
    const char* message;
    std::vector<std::pair<int32_t, int32_t>> requests;
  };
  studio->details[2].level = 3;
  const Case cases[] = {
      {5, "全員の召喚レベルをなるべく「Ｌｖ5」に近い値にしました", {{1, 5}, {2, 3}, {3, 5}}},
      {3, "全員の召喚レベルを「Ｌｖ3」にしました", {{1, 3}, {2, 3}, {3, 3}}},
      {0, "全員の召喚レベルを「設定しない」にしました", {{1, 0}, {2, 0}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kSummonLevel), nullptr);
    Decide(kUnitSelectWindow, kUnitSelectAllLine);
    ASSERT_NE(Window(kFixLevelWindow), nullptr);
    EXPECT_EQ(Header(kFixLevelWindow, 0), sjis("召喚レベル（全員まとめて）"));
    EXPECT_EQ(Line(kFixLevelWindow, 0), sjis(" 設定しない"));
    EXPECT_EQ(Line(kFixLevelWindow, 10), sjis(" Ｌｖ10で召喚する"));
    studio->summonRequests.clear();
    Decide(kFixLevelWindow, c.value);
    EXPECT_EQ(studio->summonRequests, c.requests);
    CGameMenu* message = ChildOf(kFixLevelWindow);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Text(message), sjis(c.message));
    // Closing the message closes the level window too.
    GameMenuListCallback(message->ItemList(0), list_notify::kDecide, 0, message);
    EXPECT_EQ(Window(kFixLevelWindow), nullptr);
    EXPECT_NE(Window(kUnitSelectWindow), nullptr);
    CloseAllGameMenus();
  }
}

TEST_F(StudioTest, ALevelCountOfZeroOffersNoLevelToAll) {
  studio->levelCount = 0;
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kSummonLevel), nullptr);
  Decide(kUnitSelectWindow, kUnitSelectAllLine);
  EXPECT_EQ(Line(kFixLevelWindow, 0), sjis(" 設定しない"));
  EXPECT_EQ(Line(kFixLevelWindow, 4), "");
  studio->summonRequests.clear();
  Decide(kFixLevelWindow, 4);
  EXPECT_TRUE(studio->summonRequests.empty()) << "a blank line is not a setting";
}

TEST_F(StudioTest, TheEquipmentMenuRefusesEquippingAndShowsTheEmptyBag) {
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kScriptEquip), nullptr);
  Decide(kUnitSelectWindow, 2);
  CGameMenu* equip = ChildOf(kUnitSelectWindow);
  ASSERT_NE(equip, nullptr);
  EXPECT_EQ(LinesOf(equip), Sjis({"装備する", "使う", "-やめる-"}));
  EXPECT_EQ(equip->ItemList(0)->items[0].color, 0xffa0a0a0u);
  EXPECT_EQ(equip->column, 7);
  EXPECT_EQ(equip->row, std::min(RowOf(kUnitSelectWindow, 2) + 6 + 7, 14));
  services->sounds.clear();
  DecideOn(equip, kEquipLine);
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(equip->child, nullptr);

  DecideOn(equip, kUseLine);
  CGameMenu* carry = Window(kEquipCarryWindow);
  ASSERT_NE(carry, nullptr);
  EXPECT_EQ(carry->width, 13);
  EXPECT_EQ(Lines(kEquipCarryWindow), Sjis({"使える道具を持っていません", "-やめる-"}));
  EXPECT_EQ(carry->ItemList(0)->cursor, 1);
  EXPECT_EQ(Header(kEquipCarryWindow, 0), " " + PadText(sjis("使う"), 18) + sjis("保管"));
  // Cancel goes back to the equipment menu, closing that gives the unit list back.
  CancelOn(carry);
  EXPECT_EQ(Window(kEquipCarryWindow), nullptr);
  EXPECT_EQ(CListMenu::Active(), equip->ItemList(0));
  DecideOn(equip, kGameMenuExit);
  EXPECT_EQ(ChildOf(kUnitSelectWindow), nullptr);
  EXPECT_EQ(CListMenu::Active(), FirstList(kUnitSelectWindow));
}

// The sort line names no unit: the cursor on it shows the fusion's preview without the unit of the step,
// in both steps, and keeps the main chosen before.
TEST_F(StudioTest, TheFusionPreviewShowsNoUnitWithTheCursorOnTheSortLine) {
  ASSERT_TRUE(OpenStudioMenu(false));
  DecideOn(StudioWindow(), kFusionMainMode);
  const std::string none = sjis("？？？？？");
  auto shows_unit = [&](int32_t line) {
    return Line(kResultMixWindow, line).find(none) == std::string::npos;
  };
  auto cursor_on = [&](int32_t value) {
    const int row = RowOf(kUnitSelectWindow, value);
    ASSERT_GE(row, 0) << value;
    Send(kUnitSelectWindow, 0, list_notify::kCursorMoved, row);
  };
  cursor_on(1);
  ASSERT_TRUE(shows_unit(0)) << "the main under the cursor";
  cursor_on(kUnitSelectSortLine);
  EXPECT_FALSE(shows_unit(0));

  Decide(kUnitSelectWindow, 1);
  cursor_on(2);
  ASSERT_TRUE(shows_unit(1)) << "the sub under the cursor";
  cursor_on(kUnitSelectSortLine);
  EXPECT_FALSE(shows_unit(1));
  EXPECT_FALSE(shows_unit(2));
  EXPECT_TRUE(shows_unit(0)) << "the chosen main stays";
}

TEST_F(StudioTest, TheCursorShowsItsUnitAndTheModesHelp) {
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kParty), nullptr);
  const int row = RowOf(kUnitSelectWindow, 3);
  Send(kUnitSelectWindow, 0, list_notify::kCursorMoved, row);
  EXPECT_EQ(CurrentListedUnit(), 3);
  EXPECT_EQ(Header(kStatusWindow, 0), ElementGlyph(0) + sjis("ガンマ"));
  CListMenu* shown = FirstList(kUnitSelectWindow);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(Line(kUnitSelectWindow, 3), shown->items[size_t(row)].text);
  EXPECT_EQ(shown->items[size_t(row)].color, kHighlightColour);
  EXPECT_EQ(Help(kStatusWindow), sjis("パーティ編成\n　お供にしたい妖怪を選んでください。\n"
                                      "　お供にすると{07}マークが付きます。選択するたび切り替わります。"));
  // "整列する" starts again from the record's first unit with the cursor on itself.
  Decide(kUnitSelectWindow, kUnitSelectSortLine);
  EXPECT_EQ(CurrentListedUnit(), 1);
  CListMenu* list = FirstList(kUnitSelectWindow);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->items[size_t(list->cursor)].value, kUnitSelectSortLine);
  // A unit that leaves the list: the index stays within it.
  Send(kUnitSelectWindow, 0, list_notify::kCursorMoved, RowOf(kUnitSelectWindow, 3));
  studio->listed = {1, 2};
  RefillUnitSelect(false);
  EXPECT_EQ(CurrentListedUnit(), 2);
  EXPECT_EQ(RowOf(kUnitSelectWindow, 3), -1);
}

}  // namespace
