// The system menu over the player's main phase: its rows by the retry copy,
// the record and the difficulty, the title with the turn in kanji, the turn
// end, the status list, the force win and the retry with their questions.
#include "battle/turn/system_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/phase/message_phases.h"
#include "battle/system/action_request.h"
#include "battle/system/records.h"
#include "battle/turn/status_list.h"
#include "foundation/StringCast.h"
#include "tests/battle/turn/MainFixture.h"

namespace {

using namespace main_fixture;
namespace pi = kb::phase_input;

class SystemMenu : public MainFixture {
 protected:
  /// The menu pushed by cancel on the main phase and built.
  std::shared_ptr<kb::sys_command_phase_t> Open(kb::pc_main_phase_t& main) {
    // The first Tick lets the main phase see cancel and push the menu, the second builds its box.
    // Cancel is released in between, so the new menu does not take the same press as its own.
    Hold(pi::cancel);
    Tick();
    Hold(pi::cancel, false);
    auto menu = Newest<kb::sys_command_phase_t>(main);
    EXPECT_TRUE(menu);
    if (!menu) return nullptr;
    Tick();
    EXPECT_TRUE(menu->menu);
    return menu;
  }
  /// Decides the menu's row with the text, as the menu's callback does.
  static void Decide(kb::sys_command_phase_t& menu, const std::string& text) {
    for (const menu2::CMenu2Item& item : menu.menu->columns[0].items)
      if (item.text == text) {
        // Hands over the menu's own item and then returns at once: a decision may close the menu,
        // and the loop runs over its items.
        menu.on_menu_decided(&item);
        return;
      }
    ADD_FAILURE() << "no row " << text;
  }
};

TEST_F(SystemMenu, RowsFollowTheRetryCopyTheRecordAndTheDifficultyWrittenBackClamped) {
  // "battle win" needs difficulty -2 and a first record value of 0, "battle retry" a stored copy.
  // The difficulty is clamped to -2..1 before the rows are chosen: -5 becomes -2 and still offers
  // the win, 3 becomes 1.
  struct Case {
    const char* name;
    bool retry;
    int32_t record_first;
    int difficulty;
    std::vector<std::string> rows;
    int written;
  } cases[] = {
      {"plain", false, 0, 0, {"turn end", "status"}, 0},
      {"a retry copy", true, 0, 0, {"turn end", "status", "battle retry"}, 0},
      {"the easiest", false, 0, -2, {"turn end", "status", "battle win"}, -2},
      {"the easiest with a record value", false, 1, -2, {"turn end", "status"}, -2},
      {"below the easiest", true, 0, -5, {"turn end", "status", "battle retry", "battle win"}, -2},
      {"past the hardest", false, 0, 3, {"turn end", "status"}, 1},
  };
  Place(1, 0, {2, 2});
  for (const Case& c : cases) {
    // The stored copy outlives a pass of the loop, so it is dropped first; a case without a retry
    // would otherwise inherit the row from the one before.
    kestrin::discard_retry();
    if (c.retry) { ASSERT_TRUE(kestrin::store_retry()); }
    kestrin::battle_record()->value_a = c.record_first;
    Settings().BattleDifficulty = c.difficulty;
    auto main = Main();
    auto menu = Open(*main);
    ASSERT_TRUE(menu && menu->menu) << c.name;
    EXPECT_EQ(Rows(*menu->menu), c.rows) << c.name;
    EXPECT_EQ(Settings().BattleDifficulty, c.written) << c.name;
    // The height holds the title and the rows, each at the box row height.
    EXPECT_EQ(menu->menu->height, static_cast<float>(24 * (c.rows.size() + 1))) << c.name;
    // The title is the column's header and not one of its rows, hence the plus one in the height:
    // two rows give 24 * 3 = 72, four give 120.
    EXPECT_EQ(menu->menu->columns[0].header.colors[0], kb::system_title_colour) << c.name;
  }
}

TEST_F(SystemMenu, TheTitleWritesThePlayersTurnInKanjiThroughTheCheckedPattern) {
  Place(1, 0, {2, 2});
  struct Case {
    const char* pattern;
    int32_t turn;
    std::string title;
  } cases[] = {
      {"第%sターン", 12, sjis("第十二ターン")},
      {"第%sターン", 1, sjis("第一ターン")},
      // A pattern asking for a number gets none: the title stays empty, nothing is read past.
      {"第%dターン", 3, ""},
      {"%s%s", 3, ""},
  };
  for (const Case& c : cases) {
    // Pattern and turn are set before the menu opens, since the title is written while it is
    // built. The turn goes in as text, so a single %s fits, while %d or a second %s leads to an
    // empty title.
    tables.texts[kb::text_system_title] = sjis(c.pattern);
    battle->board.player_turn = c.turn;
    auto main = Main();
    auto menu = Open(*main);
    ASSERT_TRUE(menu && menu->menu);
    EXPECT_EQ(menu->menu->columns[0].header.text, c.title) << c.pattern;
  }
}

TEST(KanjiNumber, WritesTensHundredsAndThousandsWithoutAOneBeforeThem) {
  // Ten, hundred and thousand drop a leading one, but 10000 keeps it. Larger numbers split at
  // 10000: 120005 is 12 and 5, written 十二, 万, 五. Empty places are left out, like the hundreds of
  // 2024.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "〇"},       {1, "一"},
      {9, "九"},       {10, "十"},
      {12, "十二"},    {20, "二十"},
      {105, "百五"},   {111, "百十一"},
      {1000, "千"},    {2024, "二千二十四"},
      {10000, "一万"}, {120005, "十二万五"},
      {-3, "-三"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(kb::kanji_number(value), sjis(text)) << value;
}

TEST_F(SystemMenu, TurnEndAsksAndYesEndsTheTurnWhileNoComesBackOnTurnEnd) {
  Place(1, 0, {2, 2});
  auto main = Main();
  auto menu = Open(*main);
  ASSERT_TRUE(menu);
  // Down first, so the cursor's return to "turn end" is seen.
  menu->menu->SetCursor({0, 1}, false);
  Decide(*menu, "turn end");
  auto question = Newest<kb::yes_no_phase_t>(*main);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->title, "End turn ?");
  EXPECT_EQ(question->choice_mode, 1);
  Tick();
  question->on_no();
  Tick();
  ASSERT_TRUE(menu->menu) << "the menu is built again";
  EXPECT_EQ(menu->menu->cursor_.y, 0);

  Decide(*menu, "turn end");
  question = Newest<kb::yes_no_phase_t>(*main);
  ASSERT_TRUE(question);
  Tick();
  sounds.played.clear();
  question->on_yes();
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  EXPECT_TRUE(main->end_confirmed);
  // The phase change may take several ticks; the limit of 4 makes a turn that does not end fail in
  // the checks below instead of hanging the test.
  for (int i = 0; i < 4 && Current() != "pc_end"; ++i) Tick();
  EXPECT_FALSE(menu->parent()) << "the menu closed";
  EXPECT_EQ(Current(), "pc_end");
}

TEST_F(SystemMenu, StatusClosesTheMenuAndOpensTheListOnTheUnitUnderTheCursor) {
  auto unit = Place(5, 0, {3, 4});
  Place(6, 2, {8, 8});
  auto main = Main();
  battle->grid_cursor.active = true;
  battle->grid_cursor.cell = unit->cell;
  // With nullptr no unit is named, so the one under the grid cursor is taken; the cursor has to be
  // active and on the unit's cell before this call.
  auto menu = kb::push_sys_command(*main, nullptr);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->status_unit.lock(), unit) << "the unit under the grid cursor";
  Tick();
  ASSERT_TRUE(menu->menu);
  Decide(*menu, "status");
  EXPECT_FALSE(menu->parent());
  ASSERT_EQ(main->children.size(), 1u);
  auto list = Newest<kb::pc_all_status_phase_t>(*main);
  ASSERT_TRUE(list);
  // Unit 5 focused and no scroll. It is read before any Tick, because the list clears its position
  // once it has opened on it.
  EXPECT_EQ(list->position, (kb::asp_src_t{5, 0, 0}));
}

TEST_F(SystemMenu, EndBattleNoComesBackOnBattleWinAndYesDecidesTheBattleWithTheGameEnd) {
  Settings().BattleDifficulty = -2;
  Place(1, 0, {2, 2});
  auto main = Main();
  auto menu = Open(*main);
  ASSERT_TRUE(menu);
  sounds.played.clear();
  Decide(*menu, "battle win");
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  auto question = Newest<kb::yes_no_phase_t>(*main);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->title, "End battle ?");
  EXPECT_EQ(question->choice_mode, 2) << "the cursor starts on no";
  Tick();
  question->on_no();
  Tick();
  ASSERT_TRUE(menu->menu);
  // Without a retry copy the rows are 0 "turn end", 1 "status" and 2 "battle win".
  EXPECT_EQ(menu->menu->cursor_.y, 2) << "back on \"battle win\"";
  EXPECT_EQ(battle->result_value, kb::result_undecided);

  Decide(*menu, "battle win");
  question = Newest<kb::yes_no_phase_t>(*main);
  ASSERT_TRUE(question);
  Tick();
  question->on_yes();
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win) << "a won battle, not one to fight again";
  EXPECT_TRUE(battle->result.ended) << "the lead unit was chosen";
  // Yes only leaves the game end pending; the manager makes it the root on the next Tick, so one
  // check stands on either side of it.
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().pending));
  Tick();
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().root))
      << "the game end replaced the turn";
}

TEST_F(SystemMenu, AForceWinOrRetryDecidedAfterItsConditionLapsedIsRefused) {
  Settings().BattleDifficulty = -2;
  ASSERT_TRUE(kestrin::store_retry());
  Place(1, 0, {2, 2});
  auto main = Main();
  auto menu = Open(*main);
  ASSERT_TRUE(menu);
  ASSERT_EQ(Rows(*menu->menu).size(), 4u);
  // The conditions lapse while the built menu still shows its four rows, as no Tick runs in
  // between. The decision has to test them again itself; each refusal plays se003 and leaves the
  // menu as the only child.
  Settings().BattleDifficulty = 0;
  kestrin::discard_retry();
  sounds.played.clear();
  Decide(*menu, "battle win");
  Decide(*menu, "battle retry");
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"se003", "se003"}));
  EXPECT_EQ(main->children.size(), 1u) << "no question";
  EXPECT_EQ(battle->result_value, kb::result_undecided);
}

TEST_F(SystemMenu, RetryYesClearsTheRootPutsTheFinalizeOnItAndEndsTheBattle) {
  ASSERT_TRUE(kestrin::store_retry());
  Place(1, 0, {2, 2});
  auto main = Main();
  auto menu = Open(*main);
  ASSERT_TRUE(menu);
  Decide(*menu, "battle retry");
  auto question = Newest<kb::yes_no_phase_t>(*main);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->title, "Retry battle ?");
  EXPECT_EQ(question->choice_mode, 2);
  Tick();
  question->on_yes();
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Retry) << "a battle to be fought again";
  // Menu and question both leave the main phase within the call, before any Tick, so the finalize
  // phase is its only child and neither of them runs on beside it.
  EXPECT_FALSE(menu->parent());
  EXPECT_FALSE(question->parent());
  ASSERT_EQ(main->children.size(), 1u);
  EXPECT_TRUE(Newest<kb::finalize_phase_t>(*main));
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().pending))
      << "the judge leaves a retry undecided: the end of the battle comes by itself";
}

}  // namespace
