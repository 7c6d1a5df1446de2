// The party-monster status screen on real list menus over a fake battle
// side of four units: the lines of a unit with lowered and raised figures,
// hidden units (in a cocoon, without a record), the Gp line's forms, flying,
// paging by keys, edges and arrows in script mode with "Code", "Result" and
// the camera, one or no listed unit, the summoner and summoned monsters,
// the help texts, and the screen under the unit selection list.

#include <array>
#include <string>
#include <vector>

#include "gamemenu/GameMenuText.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/gamemenu/StatusFixture.h"

namespace {

using namespace gamemenu;
using gamemenutest::StatusScreenTest;

using Box = std::array<int32_t, 4>;
Box Corners(const win32::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

constexpr int32_t kLowered = 1, kCocoon = 2, kFlying = 3, kPlain = 4;

class StatusMenuTest : public StatusScreenTest {
 protected:
  void SetUp() override {
    StatusScreenTest::SetUp();
    battle->defaultNames[0] = sjis("ヒトダマ");
    battle->defaultNames[205] = sjis("スズメ");
    battle->AddEntry(501, "かたい", "体が硬い。\r\n打撃に強い。");
    battle->AddEntry(601, "ひのこ", "小さな火。");
    battle->AddEntry(701, "ながれ", "水の流れ。");

    UnitDetail& a = battle->AddUnit(kLowered, "アルファ", 205);
    a.rank = 3;
    a.element = a.effectiveElement = 1;
    a.life = 30, a.maxLife = 40, a.effectiveMaxLife = 40;
    a.spirit = 10, a.maxSpirit = 12, a.effectiveMaxSpirit = 12;
    a.attack = 20, a.effectiveAttack = 15;
    a.mind = 9, a.effectiveMind = 9;
    a.landMove = 4, a.effectiveLandMove = 5;
    a.waterMove = 2, a.effectiveWaterMove = 2;
    a.jump = 3, a.effectiveJump = 3;
    a.abilities = {2, 3, 40};
    a.ability = 501;
    a.flags = unit_info_flag::kGpBonus;
    a.gpBonus = 25;
    a.upkeep = 4;
    battle->skills[kLowered] = {601, 602};
    battle->costs[{601, kLowered}] = 5;
    battle->skillElements[601] = 1;

    UnitDetail& b = battle->AddUnit(kCocoon, "ベータ", 206);
    b.cocoon = 2;
    battle->infos[kCocoon].cocoon = 2;
    b.element = 2, b.effectiveElement = 3;
    b.rank = 4;
    b.flags = unit_info_flag::kGpBonus;
    b.gpBonus = 5;
    b.abilities = {2};
    battle->skills[kCocoon] = {601};

    UnitDetail& c = battle->AddUnit(kFlying, "ガンマ", 207);
    c.flags = unit_info_flag::kFlying;
    c.jump = 2, c.effectiveJump = 4;
    c.summoner = kLowered;
    c.upkeep = 3;
    battle->summoned[kLowered] = {kFlying};

    UnitDetail& d = battle->AddUnit(kPlain, "デルタ", 208);
    d.gpBonus = 30;  // without the flag: no Gp line
    battle->listed = {kLowered, kCocoon, kFlying, kPlain};
  }

  CListMenu* StatusList(int index) { return Window(kStatusWindow)->ItemList(index); }
  /// The index of the line with a value in a list of "Status".
  int IndexOf(int list, int32_t value) {
    CListMenu* l = StatusList(list);
    for (size_t i = 0; l && i < l->items.size(); ++i)
      if (l->items[i].value == value) return int(i);
    return -1;
  }
  int32_t Shown() { return Window(kStatusWindow)->args[1]; }
};

TEST_F(StatusMenuTest, TheScriptOpensTheScreenOnTheRunningBattlesPlayerSide) {
  ASSERT_TRUE(OpenStatusFromScript(kLowered));
  EXPECT_EQ(battle->filters, std::vector<uint32_t>{0x401});
  EXPECT_EQ(services->vars["Result"], std::vector<int32_t>{0});
  EXPECT_EQ(services->vars["Code"], std::vector<int32_t>{kLowered});
  EXPECT_EQ(ListedUnits(), battle->listed);
  CGameMenu* status = Window(kStatusWindow);
  CGameMenu* read = Window(kReadWindow);
  ASSERT_NE(status, nullptr);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(status->currentList, 1);
  EXPECT_EQ(CListMenu::Active(), status->ItemList(1));
  // The right column opens on its first line the cursor can take, the skill page's, with its help.
  EXPECT_EQ(status->ItemList(1)->cursor, IndexOf(1, 101));
  EXPECT_EQ(Help(kStatusWindow), sjis("使用できる技を閲覧します。"));
  EXPECT_EQ(read->args[0], 101);
  EXPECT_EQ(status->next, read);
  EXPECT_EQ(read->next, status);
  EXPECT_EQ(status->args[4], 1) << "the arrow picture is loaded in script mode";
  EXPECT_EQ(status->ItemList(0)->level, 1);
  EXPECT_EQ(read->ItemList(0)->level, 1);
  // Column 8 and 31 with half a column of offset (12 pixels at scale 1).
  EXPECT_EQ(status->ItemList(0)->xSetting, 8 * 20 + 12);
  EXPECT_EQ(status->ItemList(1)->xSetting, 18 * 20 + 12);
  EXPECT_EQ(read->ItemList(0)->xSetting, 31 * 20 + 12);
  EXPECT_EQ(status->ItemList(0)->items.size(), 8u);
  EXPECT_EQ(status->ItemList(1)->items.size(), 8u);
}

TEST_F(StatusMenuTest, OpeningAgainFromTheScriptLeavesOneScreenThatIsNotLeft) {
  ASSERT_TRUE(OpenStatusFromScript(kLowered));
  ASSERT_TRUE(OpenStatusFromScript(kFlying));
  EXPECT_EQ(LastVar("Result"), 0) << "the first screen's leaving comes before the second's start";
  EXPECT_EQ(LastVar("Code"), kFlying);
  int windows = 0;
  for (CGameMenu* w : ShownGameMenus()) windows += w->name == kStatusWindow || w->name == kReadWindow;
  EXPECT_EQ(windows, 2);
  EXPECT_EQ(status->loads - status->releases, 1);
  CloseAllGameMenus();
  EXPECT_FALSE(services->sheetLoaded);
  EXPECT_EQ(status->loads, status->releases);
}

TEST_F(StatusMenuTest, AUnitsLinesShowLoweredAndRaisedFigures) {
  ASSERT_TRUE(OpenStatusFromScript(kLowered));
  EXPECT_EQ(Header(kStatusWindow, 0), sjis("{0d}アルファ"));
  EXPECT_EQ(Header(kStatusWindow, 1), sjis("[ffffff]格参"));
  struct Case {
    int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {3, "[ffa000]Ｇｐ+25"},
      {4, "{10}{11}"},
      {5, "体力： 30/ 40"},
      {6, "霊力： 10/ 12"},
      {7, "攻撃力： 20 [40b0ff]  →  15"},
      {8, "精神力：  9"},
      {9, "能力：かたい"},
      {11, "召喚主：なし"},
      {13, "　陸移動：4 [ff7040]→ 5"},
      {14, "　水移動：2"},
      {15, "　跳躍力：3"},
      {101, "<<      技      >>"},
      {100, "<<   召喚妖怪   >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Line(kStatusWindow, c.value), sjis(c.text));
  }
  // The skill page: the element glyph, the name in 16 bytes and the cost, "---" when it is not usable; a
  // skill without a name entry has an empty name.
  EXPECT_EQ(Header(kReadWindow, 0), sjis(" 技　　　　　　　消費"));
  EXPECT_EQ(Lines(kReadWindow), (std::vector<std::string>{sjis("{0d}ひのこ") + std::string(10, ' ') + "  5",
                                                           sjis("　") + std::string(16, ' ') + "---"}));
  // The page line of the page shown is highlighted.
  EXPECT_EQ(Window(kStatusWindow)->FindItemByValue(101)->color, kHighlightColour);
}

TEST_F(StatusMenuTest, AHiddenUnitShowsNoFigures) {
  struct Case {
    const char* what;
    int32_t unit;
    const char* leftHeader;
    const char* gp;
  };
  const Case cases[] = {
      {"in a cocoon", kCocoon, "{0f}ベータ", "Ｇｐ+??"},
      {"without a record", 99, "[ffffff]格？　？？？？？", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenStatusFromScript(c.unit));
    EXPECT_EQ(Header(kStatusWindow, 0), sjis(c.leftHeader));
    EXPECT_EQ(Header(kStatusWindow, 1), sjis("[ffffff]格？"));
    EXPECT_EQ(Line(kStatusWindow, 3), sjis(c.gp));
    EXPECT_EQ(Line(kStatusWindow, 4), "");
    EXPECT_EQ(Line(kStatusWindow, 5), sjis("体力：???" "/???"));
    EXPECT_EQ(Line(kStatusWindow, 6), sjis("霊力：???" "/???"));
    EXPECT_EQ(Line(kStatusWindow, 7), sjis("攻撃力：???"));
    EXPECT_EQ(Line(kStatusWindow, 8), sjis("精神力：???"));
    EXPECT_EQ(Line(kStatusWindow, 9), sjis("能力：？？？？？"));
    EXPECT_EQ(Line(kStatusWindow, 13), sjis("　陸移動：?"));
    EXPECT_EQ(Line(kStatusWindow, 14), sjis("　水移動：?"));
    EXPECT_EQ(Line(kStatusWindow, 15), sjis("　跳躍力：?"));
    EXPECT_EQ(Lines(kReadWindow), std::vector<std::string>{sjis("？？？？？　　　　???")});
    // No help for the ability or a skill of a hidden unit.
    Send(kStatusWindow, 0, list_notify::kCursorMoved, IndexOf(0, 9));
    EXPECT_EQ(Help(kStatusWindow), "");
    Send(kReadWindow, 0, list_notify::kCursorMoved, 0);
    EXPECT_EQ(Help(kStatusWindow), "");
    CloseAllGameMenus();
  }
}

TEST_F(StatusMenuTest, TheGpLineHasItsFormsByFlagAndThreshold) {
  struct Case {
    uint32_t flags;
    int32_t bonus;
    const char* line;
  };
  const Case cases[] = {
      {unit_info_flag::kGpBonus, 25, "[ffa000]Ｇｐ+25"}, {unit_info_flag::kGpBonus, 20, "[ffa000]Ｇｐ+20"},
      {unit_info_flag::kGpBonus, 19, "Ｇｐ+19"},         {unit_info_flag::kGpBonus, 0, ""},
      {unit_info_flag::kGpBonus, -5, ""},                {0, 30, ""},
  };
  ASSERT_TRUE(OpenStatusFromScript(kLowered));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bonus);
    battle->details[kLowered].flags = c.flags;
    battle->details[kLowered].gpBonus = c.bonus;
    RefreshStatus(0);
    EXPECT_EQ(Line(kStatusWindow, 3), sjis(c.line));
  }
}

TEST_F(StatusMenuTest, AFlyingUnitFliesWhateverItsJump) {
  ASSERT_TRUE(OpenStatusFromScript(kFlying));
  EXPECT_EQ(Line(kStatusWindow, 15), sjis("　跳躍力：飛行"));
  EXPECT_EQ(Line(kStatusWindow, 11), sjis("召喚主：") + UnitGlyph(kLowered, -1) + sjis("アルファ"));
}

TEST_F(StatusMenuTest, ScriptModePagesWithKeysEdgesAndArrowsAndTellsTheScript) {
  ASSERT_TRUE(OpenStatusFromScript(kLowered));
  // Page keys: forwards, backwards, and round the end of the list.
  status->next = true;
  Send(kStatusWindow, 1, list_notify::kFrame, 0);
  EXPECT_EQ(Shown(), kCocoon);
  status->next = false;
  status->previous = true;
  Send(kReadWindow, 0, list_notify::kFrame, 0);  // "Read" hands its frames to "Status"
  EXPECT_EQ(Shown(), kLowered);
  Send(kStatusWindow, 1, list_notify::kFrame, 0);
  EXPECT_EQ(Shown(), kPlain);
  status->previous = false;
  EXPECT_EQ(Line(kReadWindow, -1), sjis("なし")) << "the read list follows the unit";

  // The left edge of "Status" shows the previous unit and puts the pointer on the left arrow.
  EXPECT_EQ(Send(kStatusWindow, 0, list_notify::kLeft, 1), 1);
  EXPECT_EQ(Shown(), kFlying);
  ASSERT_FALSE(host_->puts.empty());
  EXPECT_EQ(host_->puts.back().x, 80);
  EXPECT_EQ(host_->puts.back().y, 250);
  // The next move to the right only brings the pointer back to the cursor line.
  EXPECT_EQ(Send(kStatusWindow, 0, list_notify::kRight, 0), 1);
  EXPECT_NE(host_->puts.back().x, 80);
  EXPECT_EQ(Send(kStatusWindow, 0, list_notify::kRight, 0), 0) << "then the move goes to the other list";
  // The right edge of "Read" shows the next unit and puts the pointer on the right arrow.
  EXPECT_EQ(Send(kReadWindow, 0, list_notify::kRight, 1), 1);
  EXPECT_EQ(Shown(), kPlain);
  EXPECT_EQ(host_->puts.back().x, 944);

  // The pointer over an arrow takes shape 2, and a decide there pages.
  host_->pointer = {944, 250};
  host_->states.clear();
  Send(kStatusWindow, 1, list_notify::kFrame, 0);
  EXPECT_EQ(host_->states, std::vector<int>{kPagingPointerShape});
  EXPECT_EQ(Shown(), kPlain);
  status->decide = true;
  Send(kStatusWindow, 1, list_notify::kFrame, 0);
  EXPECT_EQ(Shown(), kLowered);
  host_->pointer = {80, 250};
  Send(kStatusWindow, 1, list_notify::kFrame, 0);
  EXPECT_EQ(Shown(), kPlain);
  status->decide = false;

  // Every shown unit went to "Code" and to the camera.
  const std::vector<int32_t> shown{kCocoon, kLowered, kPlain, kFlying, kPlain, kLowered, kPlain};
  EXPECT_EQ(battle->lookedAt, shown);
  std::vector<int32_t> codes{kLowered};
  codes.insert(codes.end(), shown.begin(), shown.end());
  EXPECT_EQ(services->vars["Code"], codes);

  // The arrows are drawn once a frame, after the first list, from the two cells of the picture.
  Send(kStatusWindow, 0, list_notify::kAfterDraw, 0);
  Send(kStatusWindow, 1, list_notify::kAfterDraw, 0);
  ASSERT_EQ(status->draws.size(), 2u);
  EXPECT_EQ(Corners(status->draws[0].first), (Box{44, 218, 116, 282}));
  EXPECT_EQ(Corners(status->draws[0].second), (Box{0, 0, 72, 64}));
  EXPECT_EQ(Corners(status->draws[1].first), (Box{908, 218, 980, 282}));
  EXPECT_EQ(Corners(status->draws[1].second), (Box{72, 0, 144, 64}));

  // Leaving: "se002", both windows close, "Result" -100, the picture and the icon sheet are let go.
  EXPECT_EQ(Send(kReadWindow, 0, list_notify::kCancel, 0), 1);
  EXPECT_EQ(Window(kStatusWindow), nullptr);
  EXPECT_EQ(Window(kReadWindow), nullptr);
  EXPECT_EQ(services->vars["Result"], (std::vector<int32_t>{0, kGameMenuExit}));
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se002"});
  EXPECT_EQ(status->releases, 1);
  EXPECT_FALSE(services->sheetLoaded);
}

TEST_F(StatusMenuTest, ArrowsFollowTheLayoutViewsScaleAndCorner) {
  services->view = {100, 50, 1536, 864, 1.5};
  battle->listed = {kLowered, kCocoon};
  ASSERT_TRUE(OpenStatusFromScript(kLowered));
  Send(kStatusWindow, 0, list_notify::kAfterDraw, 0);
  ASSERT_EQ(status->draws.size(), 2u);
  EXPECT_EQ(Corners(status->draws[0].first), (Box{166, 377, 274, 473}));
  EXPECT_EQ(Corners(status->draws[1].first), (Box{1462, 377, 1570, 473}));
}

TEST_F(StatusMenuTest, WithOneOrNoListedUnitNothingPages) {
  for (const std::vector<int32_t>& listed : {std::vector<int32_t>{kLowered}, std::vector<int32_t>{}}) {
    SCOPED_TRACE(listed.size());
    battle->listed = listed;
    ASSERT_TRUE(OpenStatusFromScript(kLowered));
    status->next = status->previous = status->decide = true;
    host_->pointer = {80, 250};
    host_->states.clear();
    Send(kStatusWindow, 1, list_notify::kFrame, 0);
    EXPECT_EQ(Send(kStatusWindow, 0, list_notify::kLeft, 1), 1);
    EXPECT_EQ(Send(kReadWindow, 0, list_notify::kRight, 1), 1);
    Send(kStatusWindow, 0, list_notify::kAfterDraw, 0);
    EXPECT_EQ(Shown(), kLowered);
    EXPECT_TRUE(status->draws.empty());
    EXPECT_TRUE(host_->states.empty());
    EXPECT_TRUE(battle->lookedAt.empty());
    status->next = status->previous = status->decide = false;
    CloseAllGameMenus();
  }
}

TEST_F(StatusMenuTest, TheSummonerAndTheSummonedMonstersLeadToTheirStatus) {
  ASSERT_TRUE(OpenStatusFromScript(kFlying));
  // The summoner line: its summary as help, and a decide shows it.
  Send(kStatusWindow, 0, list_notify::kCursorMoved, IndexOf(0, 11));
  EXPECT_EQ(Help(kStatusWindow), UnitSummaryText(kLowered));
  EXPECT_EQ(Send(kStatusWindow, 0, list_notify::kDecide, IndexOf(0, 11)), 1);
  EXPECT_EQ(Shown(), kLowered);
  EXPECT_EQ(services->sounds, std::vector<std::string>{"se001"});

  // The summoned page, chosen on its page line, lists the monsters with their upkeep.
  Send(kStatusWindow, 1, list_notify::kCursorMoved, IndexOf(1, 100));
  EXPECT_EQ(Help(kStatusWindow), sjis("召喚した妖怪を閲覧します。"));
  EXPECT_EQ(Header(kReadWindow, 0), sjis(" 召喚妖怪　　　　維持"));
  EXPECT_EQ(Lines(kReadWindow),
            std::vector<std::string>{UnitGlyph(kFlying, -1) + sjis("ガンマ") + std::string(10, ' ') + "  3"});
  EXPECT_EQ(Window(kStatusWindow)->FindItemByValue(100)->color, kHighlightColour);
  EXPECT_NE(Window(kStatusWindow)->FindItemByValue(101)->color, kHighlightColour);
  // The player moves over to the list (the status window's cursor stays on its page line).
  Window(kReadWindow)->SelectList(0);
  Send(kReadWindow, 0, list_notify::kCursorMoved, 0);
  EXPECT_EQ(Help(kStatusWindow), UnitSummaryText(kFlying));
  EXPECT_EQ(Send(kReadWindow, 0, list_notify::kDecide, 0), 1);
  EXPECT_EQ(Shown(), kFlying);
  EXPECT_EQ(Window(kReadWindow)->args[0], 100) << "the page stays";
  EXPECT_EQ(Lines(kReadWindow), std::vector<std::string>{sjis("なし")});
  // A decide on the placeholder line does nothing.
  EXPECT_EQ(Send(kReadWindow, 0, list_notify::kDecide, 0), 1);
  EXPECT_EQ(Shown(), kFlying);

  // A transformed unit's first line is its own form, with its upkeep.
  battle->infos[kLowered].flags = unit_info_flag::kTransformed;
  ShowUnitStatus(kLowered, 1);
  const std::vector<std::string> lines = Lines(kReadWindow);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], UnitGlyph(kLowered, -1) + sjis("スズメの変身") + std::string(4, ' ') + "  4");

  // A summoner or monster that is not listed is not shown.
  battle->listed = {kFlying};
  SetListedUnits(battle->listed);
  ShowUnitStatus(kFlying, 1);
  Send(kStatusWindow, 0, list_notify::kDecide, IndexOf(0, 11));
  EXPECT_EQ(Shown(), kFlying);
}

TEST_F(StatusMenuTest, HelpFollowsTheCursor) {
  ASSERT_TRUE(OpenStatusFromScript(kLowered));
  Send(kStatusWindow, 0, list_notify::kCursorMoved, IndexOf(0, 9));
  EXPECT_EQ(Help(kStatusWindow), EntryText(501));
  EXPECT_NE(Help(kStatusWindow).find(sjis("打撃に強い。")), std::string::npos);
  Send(kStatusWindow, 1, list_notify::kCursorMoved, IndexOf(1, 101));
  EXPECT_EQ(Help(kStatusWindow), sjis("使用できる技を閲覧します。"));
  Send(kReadWindow, 0, list_notify::kCursorMoved, 0);
  EXPECT_EQ(Help(kStatusWindow), SkillDescription(601, kLowered));
  Send(kReadWindow, 0, list_notify::kDecide, 1);  // a decide on the skill page is a cursor move
  EXPECT_EQ(Help(kStatusWindow), SkillDescription(602, kLowered));
  Send(kStatusWindow, 1, list_notify::kCursorMoved, IndexOf(1, 13));
  EXPECT_EQ(Help(kStatusWindow), "");
}

TEST_F(StatusMenuTest, UnderTheUnitSelectionTheScreenFollowsItsList) {
  auto* select = new CGameMenu(nullptr);
  select->name = kUnitSelectWindow;
  std::vector<int> heard;
  GameMenuLayout layout;
  layout.title = "";
  layout.column = 1;
  layout.row = 2;
  layout.width = 10;
  layout.rows = 8;
  layout.callback = [&](CListMenu*, int code, intptr_t, CGameMenu*) {
    if (code == kUnitSelectBackCode) heard.push_back(code);
    return 0;
  };
  select->Build(layout);
  for (int32_t unit : {kLowered, kCocoon, kFlying}) {
    CListMenuItem item;
    item.value = unit;
    select->ItemList(0)->AddItem(item);
  }
  SetListedUnits({kLowered, kCocoon, kFlying});

  for (int round = 0; round < 2; ++round) ASSERT_NE(OpenStatusMenu(select, 0, kFlying), nullptr);
  int statuses = 0;
  for (CGameMenu* w : ShownGameMenus()) statuses += w->name == kStatusWindow || w->name == kReadWindow;
  EXPECT_EQ(statuses, 2) << "opening again replaces the screen";
  ASSERT_TRUE(IsOpenGameMenu(select)) << "and leaves the unit selection open";
  CGameMenu* status = Window(kStatusWindow);
  EXPECT_EQ(select->next, status);
  EXPECT_EQ(status->next, Window(kReadWindow));
  EXPECT_EQ(Window(kReadWindow)->next, select);
  EXPECT_EQ(status->args[4], 0) << "no arrows outside script mode";
  EXPECT_EQ(status->ItemList(0)->xSetting, 15 * 20);
  EXPECT_EQ(Window(kReadWindow)->ItemList(0)->xSetting, 38 * 20);
  EXPECT_EQ(status->FindItemByValue(11), nullptr) << "no summoner line";
  EXPECT_EQ(status->FindItemByValue(100), nullptr) << "no summoned page";

  EXPECT_TRUE(ShowUnitStatus(kCocoon, 0));
  EXPECT_FALSE(ShowUnitStatus(0, 0));
  EXPECT_EQ(select->ItemList(0)->cursor, 1);
  EXPECT_EQ(select->ItemList(0)->items[1].color, kHighlightColour);
  EXPECT_TRUE(services->vars["Code"].empty());
  EXPECT_TRUE(battle->lookedAt.empty());

  // Cancel goes back to the list with code 23.
  EXPECT_EQ(Send(kStatusWindow, 0, list_notify::kCancel, 0), 1);
  EXPECT_EQ(heard, std::vector<int>{kUnitSelectBackCode});
  Send(kReadWindow, 0, list_notify::kCancel, 0);
  EXPECT_EQ(heard, (std::vector<int>{kUnitSelectBackCode, kUnitSelectBackCode}));
  EXPECT_NE(Window(kStatusWindow), nullptr);
  EXPECT_TRUE(services->vars["Result"].empty());
}

TEST_F(StatusMenuTest, TheUnitListWrapsAndSelects) {
  EXPECT_EQ(CurrentListedUnit(), 0);
  EXPECT_EQ(NextListedUnit(), 0);
  EXPECT_EQ(PrevListedUnit(), 0);
  EXPECT_FALSE(SelectListedUnit(5));
  SetListedUnits({5, 6, 7});
  EXPECT_EQ(CurrentListedUnit(), 5);
  EXPECT_EQ(PrevListedUnit(), 7);
  EXPECT_EQ(NextListedUnit(), 5);
  EXPECT_TRUE(SelectListedUnit(6));
  EXPECT_EQ(NextListedUnit(), 7);
  EXPECT_EQ(NextListedUnit(), 5);
  EXPECT_FALSE(SelectListedUnit(9));
  EXPECT_EQ(CurrentListedUnit(), 5);
}

}  // namespace
