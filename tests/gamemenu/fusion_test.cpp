// Fusion on real list menus over a fake battle side: the refusals and their
// messages, the picks of main and sub on a stand-in unit selection window,
// the preview's lines, the skill choice with its rows, the confirmation's
// lines by the inheritance rules, the steps back, and the cocoon message
// that leaves the unit data as it was.

#include <string>
#include <vector>

#include "gamemenu/GameMenuText.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/gamemenu/StatusFixture.h"

namespace {

using namespace gamemenu;
using gamemenutest::StatusScreenTest;

class FusionTest : public StatusScreenTest {
 protected:
  void SetUp() override {
    StatusScreenTest::SetUp();
    // The preview and the confirmation are expected to name the fused unit with kind 0's default
    // name.
    battle->defaultNames[0] = sjis("ヒトダマ");
    battle->defaultNames[205] = sjis("スズメ");
    battle->defaultNames[206] = sjis("カエル");
    battle->AddEntry(501, "かたい", "");
    battle->AddEntry(502, "すばやい", "");
    battle->AddEntry(601, "ひのこ", "");
    battle->AddEntry(602, "みずでっぽう", "");
    battle->AddEntry(603, "つるのムチ", "");
    // Skill 602 is the one with an element, which is why its expected lines start with "{0d}"
    // where the other skills have a full-width space.
    battle->skillElements[602] = 1;
    for (int32_t id : {1, 2, 3, 4, 5}) {
      UnitDetail& d = battle->AddUnit(id, id == 2 ? "カエルくん" : "スズメさん", id == 2 ? 206 : 205);
      d.level = 10;
      d.ability = 501;
    }
    // Levels 10 and 5 have the mean 7.5, so the expected 7 also pins the rounding down.
    battle->details[2].level = 5;
    battle->details[2].element = 1;

    // The fixture does not delete this window; the base TearDown closes the open game menus.
    select = new CGameMenu(nullptr);
    select->name = kUnitSelectWindow;
    GameMenuLayout layout;
    layout.title = "";
    layout.column = 1;
    layout.row = 2;
    layout.width = 10;
    layout.rows = 8;
    // Records the cursor rows the list reports. It captures the fixture, so the window must be
    // closed before the fixture goes, which TearDown does.
    layout.callback = [this](CListMenu*, int code, intptr_t index, CGameMenu*) {
      if (code == list_notify::kCursorMoved) cursorMoves.push_back(int(index));
      return 0;
    };
    select->Build(layout);
    for (int32_t unit : {1, 2, 3, 4, 5}) {
      // The item's value is the unit id, so row 0 holds unit 1 and row 4 holds unit 5.
      CListMenuItem item;
      item.value = unit;
      select->ItemList(0)->AddItem(item);
    }
    // The picks depend on this word: in main mode a pick sets the main, in sub mode the sub. It
    // has to be set before the first pick.
    select->args[kUnitSelectModeWord] = kFusionMainMode;
    select->SelectList(0);
    // Notes the mode at each refill and leaves the five items alone. The hook is shared beyond
    // this fixture and captures it, so the base TearDown sets it back to null.
    SetUnitSelectRefill([this](CGameMenu* w) { refills.push_back(w->args[kUnitSelectModeWord]); });
    OpenFusionPreview();
  }

  /// The message box under "UnitSelect" and its text, "" without one.
  std::string Message() {
    for (CGameMenu* w : ShownGameMenus())
      if (w->parent == select && w->name.empty()) {
        std::string text;
        for (const CListMenuItem& item : w->ItemList(0)->items) text += (text.empty() ? "" : "/") + item.text;
        return text;
      }
    return "";
  }
  // The confirmation has no name to find it by and is reached as the child of the skill selection.
  // The open check comes before the pointer is handed out, so a closed box gives null.
  CGameMenu* ConfirmBox() {
    CGameMenu* skills = Window(kSkillSelectWindow);
    return skills && IsOpenGameMenu(skills->child) ? skills->child : nullptr;
  }
  // Works from main mode: the first call takes the main and switches the mode, so the second call
  // takes the sub. If the main is refused, the second id is tried as the main instead.
  void Pick(int32_t main, int32_t sub) {
    FusionPick(main, 0);
    FusionPick(sub, 0);
  }

  CGameMenu* select = nullptr;
  std::vector<int32_t> refills;
  std::vector<int> cursorMoves;
};

// Runs three refusals on unit 3, then the accepted boundary case, then the same unit again as the
// sub. The box's row is the visible row plus 6, held at 16 at most: 2 gives 8, 9 gives 15, and 14
// would give 20 and becomes 16.
TEST_F(FusionTest, RefusalsOpenTheirMessagesAtTheLinesRow) {
  struct Case {
    const char* what;
    // A cocoon value of -1 means no cocoon, since 0 is already refused as being in one.
    int32_t level, gp, cocoon, fatigue;
    int visibleRow;
    const char* message;
    int row;
  };
  // Each case breaks one rule alone: level 29 is just under the limit for Gp 30, and the other two
  // use level 50 and Gp 0 to stay clear of it.
  const Case cases[] = {
      {"Gp 30 below level 30", 29, 30, -1, 0, 2, "Ｇｐ+30 の妖怪はレベルが 30 以上でないと合成できません", 8},
      {"in a cocoon", 50, 0, 0, 0, 9, "繭状態では合成できません", 15},
      {"tired", 50, 0, -1, 1, 14, "疲れていて合成できません", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitDetail& d = battle->details[3];
    d.level = c.level, d.gpBonus = c.gp, d.cocoon = c.cocoon, d.fatigue = c.fatigue;
    services->sounds.clear();
    FusionPick(3, c.visibleRow);
    EXPECT_EQ(Message(), sjis(c.message));
    EXPECT_EQ(services->sounds, std::vector<std::string>{"se003"});
    // A refusal leaves the mode as it was, so the player is still choosing the main.
    EXPECT_EQ(select->args[kUnitSelectModeWord], kFusionMainMode);
    CGameMenu* box = select->child;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->row, c.row);
    EXPECT_EQ(box->column, 8);
    // Closed before the next case, because Message returns the first box it meets.
    CloseGameMenu(box);
  }
  // At level 30 the Gp 30 monster is taken as the main.
  battle->details[3] = battle->details[1];
  // Copying unit 1 clears the cocoon and fatigue values of the last case but also brings unit 1's
  // id, so the id is put back.
  battle->details[3].unitId = 3;
  // Exactly 30 is accepted, so the limit is inclusive.
  battle->details[3].level = 30;
  battle->details[3].gpBonus = 30;
  services->sounds.clear();
  FusionPick(3, 0);
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(select->args[kUnitSelectModeWord], kFusionSubMode);
  EXPECT_EQ(select->args[kUnitSelectMainWord], 3);
  // The record is not cleared in this test, so a single entry also shows that the three refusals
  // refilled nothing.
  EXPECT_EQ(refills, std::vector<int32_t>{kFusionSubMode});
  EXPECT_FALSE(cursorMoves.empty()) << "the refilled list hears its cursor";
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se001"});
  // The main again as the sub is refused.
  FusionPick(3, 0);
  // The mode is now sub, so the same call that was accepted as the main is refused, and no skill
  // selection opens.
  EXPECT_EQ(Message(), sjis("すでに選択済みです"));
  EXPECT_EQ(Window(kSkillSelectWindow), nullptr);
}

TEST_F(FusionTest, ThePreviewShowsMainSubAndTheMeanLevel) {
  // Id 0 stands for no unit, so the three lines show question marks.
  UpdateFusionPreview(0, 0);
  EXPECT_EQ(Line(kResultMixWindow, 0), sjis("？？？？？") + std::string(8, ' ') + sjis(" × "));
  EXPECT_EQ(Line(kResultMixWindow, 1), sjis("？？？？？") + std::string(8, ' ') + sjis(" ＝ "));
  EXPECT_EQ(Line(kResultMixWindow, 2), sjis("？？？？？"));
  UpdateFusionPreview(1, 2);
  EXPECT_EQ(Line(kResultMixWindow, 0), sjis("　スズメLv10") + std::string(6, ' ') + sjis(" × "));
  EXPECT_EQ(Line(kResultMixWindow, 1), sjis("{0d}カエルLv5") + std::string(7, ' ') + sjis(" ＝ "));
  // (10 + 5) / 2 is 7.5, shown as 7.
  EXPECT_EQ(Line(kResultMixWindow, 2), sjis("　ヒトダマLv7"));
  EXPECT_EQ(Header(kResultMixWindow, 0), sjis("メイン妖怪"));
  EXPECT_EQ(Header(kResultMixWindow, 2), sjis("合成後の妖怪"));
  // Kinds 20 and 900 have no default name in the fake battle data, so these names do not come from
  // it. Kind 77 has a name in neither place and gives an empty string.
  EXPECT_EQ(FusionKindName(20), sjis("人間"));
  EXPECT_EQ(FusionKindName(900), sjis("九尾"));
  EXPECT_EQ(FusionKindName(77), "");

  // The cursor of the unit list drives the preview and the help, a cocoon line counts as none.
  ASSERT_NE(OpenStatusMenu(select, 0, 1), nullptr);
  battle->details[4].cocoon = 1;
  // The argument is a unit id and not a row: row 2 would be unit 3, a スズメ, while the expected line
  // shows unit 2.
  FusionCursorMoved(2);
  EXPECT_EQ(Line(kResultMixWindow, 0), sjis("{0d}カエルLv5") + std::string(7, ' ') + sjis(" × "));
  EXPECT_NE(Help(kStatusWindow).find(sjis("メイン妖怪の選択")), std::string::npos);
  // Unit 4 otherwise matches unit 1 in kind and level, so the question marks come from its cocoon.
  FusionCursorMoved(4);
  EXPECT_EQ(Line(kResultMixWindow, 0), sjis("？？？？？") + std::string(8, ' ') + sjis(" × "));
  FusionPick(1, 0);
  // With unit 1 taken as the main, the cursor's unit now fills in the sub, and the result line can
  // show a level.
  FusionCursorMoved(2);
  EXPECT_EQ(Line(kResultMixWindow, 2), sjis("　ヒトダマLv7"));
  EXPECT_NE(Help(kStatusWindow).find(sjis("サブ妖怪の選択")), std::string::npos);
  // Without a unit under the cursor there is no sub, so the result is unknown again although the
  // main stays picked.
  FusionCursorMoved(0);
  EXPECT_EQ(Line(kResultMixWindow, 2), sjis("？？？？？"));
}

// The main has 601 and 602 and the sub has 603 and 601. The shared 601 appears once, in the main's
// place, so the list holds three skills and the line to quit.
TEST_F(FusionTest, TheSkillChoiceListsTheMainsSkillsThenTheSubsOthers) {
  battle->skills[1] = {601, 602};
  battle->skills[2] = {603, 601};
  FusionPick(1, 0);
  FusionPick(2, 12);
  CGameMenu* skills = Window(kSkillSelectWindow);
  ASSERT_NE(skills, nullptr);
  EXPECT_EQ(skills->parent, select);
  EXPECT_EQ(select->args[kUnitSelectSubWord], 2);
  EXPECT_EQ(Header(kSkillSelectWindow, 0), sjis("どの技を継承しますか？"));
  // Names are padded to 18 columns as in the preview: 8 plus 10, 14 plus 4 and 12 plus 6.
  EXPECT_EQ(Lines(kSkillSelectWindow),
            (std::vector<std::string>{sjis("　ひのこ") + std::string(10, ' '), sjis("{0d}みずでっぽう") + "    ",
                                      sjis("　つるのムチ") + "      ", sjis("-やめる-")}));
  EXPECT_EQ(skills->rows, 4);
  // Visible row 12 plus 6 gives 18, but four rows must end by 16, so the window moves up to 12.
  EXPECT_EQ(skills->row, 12) << "row 18 lowered to 16 - 4";
  EXPECT_EQ(skills->ItemList(0)->level, 2);
  EXPECT_EQ(CListMenu::Active(), skills->ItemList(0));
  Send(kSkillSelectWindow, 0, list_notify::kCursorMoved, 1);
  EXPECT_EQ(Help(kSkillSelectWindow), SkillDescription(602, 0));
  // Row 3 is the line to quit, which has no skill to describe, so the help is emptied and does not
  // keep the last skill's text.
  Send(kSkillSelectWindow, 0, list_notify::kCursorMoved, 3);
  EXPECT_EQ(Help(kSkillSelectWindow), "");

  // A skill picked: highlighted, and the confirmation names it.
  Send(kSkillSelectWindow, 0, list_notify::kDecide, 1);
  EXPECT_EQ(skills->ItemList(0)->items[1].color, kHighlightColour);
  ASSERT_NE(ConfirmBox(), nullptr);
  // The box keeps the chosen skill's id in args[2]; 0 there means that nothing is inherited.
  EXPECT_EQ(ConfirmBox()->args[2], 602);
  EXPECT_EQ(Lines(kSkillSelectWindow).size(), 4u);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    for (const CListMenuItem& item : ConfirmBox()->ItemList(0)->items) out.push_back(item.text);
    return out;
  }();
  // Stops the test before lines[1] is read from a list that is too short.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], sjis("継承技　：{0d}みずでっぽう"));
}

// With no skills the list holds a grey notice, OK and the line to quit. The cursor starts on row
// 1, past the notice, and deciding there goes on to the confirmation with skill 0.
TEST_F(FusionTest, TwoUnitsWithoutSkillsInheritNothing) {
  Pick(1, 2);
  EXPECT_EQ(Lines(kSkillSelectWindow), (std::vector<std::string>{sjis("継承できる技がありません"), sjis("-ＯＫ-"),
                                                                  sjis("-やめる-")}));
  CGameMenu* skills = Window(kSkillSelectWindow);
  EXPECT_EQ(skills->rows, 3);
  EXPECT_EQ(skills->ItemList(0)->cursor, 1);
  EXPECT_EQ(skills->ItemList(0)->items[0].color, 0xffa0a0a0u);
  Send(kSkillSelectWindow, 0, list_notify::kDecide, 1);
  CGameMenu* box = ConfirmBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->args[2], 0);
  EXPECT_EQ(box->ItemList(0)->items[1].text, sjis("継承技　：　[a0a0a0]なし"));
}

// Opens the confirmation directly for main 1 and sub 2 and compares its full text. The main keeps
// ability 501 throughout, and the cases vary the sub's ability, kind and equipment.
TEST_F(FusionTest, TheConfirmationFollowsTheInheritanceRules) {
  struct Case {
    const char* what;
    int32_t subAbility;
    bool mainInherits, subInherits, equipment;
    int32_t subKind, subElement;
    // Just the lines between the inherited skill and the result; the loop adds the lines around
    // them.
    std::vector<std::string> abilityLines;
  };
  const std::string grey = "[a0a0a0]";
  // Equal abilities share one line. The sub's ability is certain, and stands alone, when its
  // equipment grants inheritance and either the ability is inheritable or the sub has kind 0.
  // Otherwise each ability has a line saying whether it may pass on, greyed when it cannot: in the
  // second case the equipment is there, but 502 is not inheritable and the sub has kind 206.
  const Case cases[] = {
      {"same abilities, not certain", 501, false, false, false, 206, 0,
       {sjis("継承能力：　") + grey + sjis("かたい（継承する可能性なし）")}},
      {"different abilities, not certain", 502, true, false, true, 206, 0,
       {sjis("継承能力：　かたい（継承する可能性あり）"),
        sjis("　　　　：　") + grey + sjis("すばやい（継承する可能性なし）")}},
      {"certain by equipment and the sub's ability", 502, false, true, true, 206, 0,
       {sjis("継承能力：　すばやい")}},
      {"certain by equipment and a plain sub", 502, false, false, true, 0, 0, {sjis("継承能力：　すばやい")}},
      {"a plain sub without the equipment", 502, false, false, false, 0, 0,
       {sjis("継承能力：　") + grey + sjis("かたい（継承する可能性なし）"),
        sjis("　　　　：　") + grey + sjis("すばやい（継承する可能性なし）")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitDetail& sub = battle->details[2];
    sub.ability = c.subAbility;
    sub.kind = c.subKind;
    // Clears the element the fixture gave unit 2.
    sub.element = c.subElement;
    battle->inheritable[501] = c.mainInherits;
    // When both units share ability 501 this writes the same key as the line above and wins, so
    // such a case needs equal flags.
    battle->inheritable[c.subAbility] = c.subInherits;
    // Set for unit 2, since it is the sub's equipment that counts.
    battle->equipmentInherits[2] = c.equipment;
    battle->skills[1] = {601};
    CGameMenu* box = OpenFusionConfirm(nullptr, 1, 2, 601);
    ASSERT_NE(box, nullptr);
    std::vector<std::string> lines;
    for (const CListMenuItem& item : box->ItemList(0)->items) lines.push_back(item.text);
    std::vector<std::string> expected{sjis("対象　　：") + UnitGlyph(1, -1) + sjis("スズメさん"),
                                      sjis("継承技　：　ひのこ")};
    expected.insert(expected.end(), c.abilityLines.begin(), c.abilityLines.end());
    expected.push_back(sjis("合成後　：　スズメLv10 → 　ヒトダマLv7"));
    expected.push_back(sjis("-ＯＫ-"));
    expected.push_back(sjis("-やめる-"));
    EXPECT_EQ(lines, expected);
    // The window grows with the ability lines: six rows with one of them, seven with two.
    EXPECT_EQ(box->rows, int(lines.size()));
    // The row of OK shifts with the number of ability lines, so the text under the cursor is
    // compared and not an index.
    EXPECT_EQ(box->ItemList(0)->items[box->ItemList(0)->cursor].text, sjis("-ＯＫ-"));
    EXPECT_EQ(box->ItemList(0)->level, 3);
    CloseGameMenu(box);
  }
}

// Walks back one step at a time, first by cancelling and then through the quit lines. Each step
// undoes its own choice and leaves the earlier ones in place.
TEST_F(FusionTest, CancelStepsBackToTheChoiceOfTheMain) {
  battle->skills[1] = {601};
  Pick(1, 2);
  Send(kSkillSelectWindow, 0, list_notify::kDecide, 0);
  CGameMenu* skills = Window(kSkillSelectWindow);
  CGameMenu* box = ConfirmBox();
  ASSERT_NE(box, nullptr);
  services->sounds.clear();
  // The box: back to the skills, the highlight gone.
  EXPECT_EQ(gamemenu::GameMenuListCallback(box->ItemList(0), list_notify::kCancel, 0, box), 1);
  // The box is closed here, so the pointer may be checked for being open but not read; it is
  // fetched again further down.
  EXPECT_FALSE(IsOpenGameMenu(box));
  EXPECT_EQ(CListMenu::Active(), skills->ItemList(0));
  EXPECT_NE(skills->ItemList(0)->items[0].color, kHighlightColour);
  // The skills: back to the choice of the sub.
  EXPECT_EQ(Send(kSkillSelectWindow, 0, list_notify::kCancel, 0), 1);
  EXPECT_EQ(Window(kSkillSelectWindow), nullptr);
  // Leaving the skill selection clears the sub and keeps the main, so the player can pick another
  // sub.
  EXPECT_EQ(select->args[kUnitSelectSubWord], 0);
  EXPECT_EQ(select->args[kUnitSelectMainWord], 1);
  EXPECT_EQ(CListMenu::Active(), select->ItemList(0));
  // The record was cleared after the box opened, so it holds one sound for each of the two
  // cancels.
  EXPECT_EQ(services->sounds, (std::vector<std::string>{"se002", "se002"}));
  // The choice of the sub: back to the main's, the main cleared.
  EXPECT_TRUE(FusionBack());
  EXPECT_EQ(select->args[kUnitSelectModeWord], kFusionMainMode);
  EXPECT_EQ(select->args[kUnitSelectMainWord], 0);
  EXPECT_FALSE(FusionBack()) << "mode 1 is left by the unit selection itself";
  // "-やめる-" on the skills and on the box step back the same way.
  Pick(1, 2);
  Send(kSkillSelectWindow, 0, list_notify::kDecide, 0);
  box = ConfirmBox();
  // The line to quit is last in the box, at a row that depends on the ability lines, so it is
  // found from the item count.
  EXPECT_EQ(gamemenu::GameMenuListCallback(box->ItemList(0), list_notify::kDecide,
                                           int(box->ItemList(0)->items.size()) - 1, box),
            1);
  EXPECT_FALSE(IsOpenGameMenu(box));
  // The main has one skill and the sub none, so row 1 is the line to quit.
  Send(kSkillSelectWindow, 0, list_notify::kDecide, 1);
  EXPECT_EQ(Window(kSkillSelectWindow), nullptr);
  EXPECT_EQ(select->args[kUnitSelectSubWord], 0);
}

TEST_F(FusionTest, ConfirmingShowsTheCocoonMessageAndChangesNoUnit) {
  battle->skills[1] = {601};
  // Copies and not references, so they keep the values from before the fusion for the comparison
  // at the end.
  const UnitDetail mainBefore = battle->details[1], subBefore = battle->details[2];
  Pick(1, 2);
  Send(kSkillSelectWindow, 0, list_notify::kDecide, 0);
  CGameMenu* box = ConfirmBox();
  ASSERT_NE(box, nullptr);
  CListMenu* list = box->ItemList(0);
  // Picking the main has already caused a refill in sub mode; clearing it leaves the refill made
  // by the confirmation.
  refills.clear();
  // The cursor starts on OK. Deciding closes the box and the skill selection, so the list must not
  // be used after this call.
  EXPECT_EQ(gamemenu::GameMenuListCallback(list, list_notify::kDecide, list->cursor, box), 1);
  EXPECT_EQ(Window(kSkillSelectWindow), nullptr);
  EXPECT_FALSE(IsOpenGameMenu(box));
  // The message hangs under the unit selection, which outlives the two closed windows, and it
  // names both units with their glyphs.
  EXPECT_EQ(Message(), sjis("　『") + UnitGlyph(1, -1) + sjis("スズメさん』は『") + UnitGlyph(2, -1) +
                           sjis("カエルくん』の力を受けて繭になった……　　"));
  EXPECT_EQ(select->args[kUnitSelectModeWord], kFusionMainMode);
  EXPECT_EQ(select->args[kUnitSelectMainWord], 0);
  EXPECT_EQ(select->args[kUnitSelectSubWord], 0);
  EXPECT_EQ(refills, std::vector<int32_t>{kFusionMainMode});
  EXPECT_EQ(battle->details[1].level, mainBefore.level);
  EXPECT_EQ(battle->details[1].cocoon, mainBefore.cocoon);
  EXPECT_EQ(battle->details[2].level, subBefore.level);
  EXPECT_EQ(battle->details[2].cocoon, subBefore.cocoon);
}

}  // namespace
