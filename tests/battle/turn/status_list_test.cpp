// The status list of all units over the player's main phase: its order, the
// three-column grid with the Left/Right wraps, the move area opened from it
// and cancelled back to the same unit and scroll, cancel into the system
// menu on "status", and the cell size rule.
#include "battle/turn/status_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/system/battle_drawer.h"
#include "battle/turn/system_menu.h"
#include "battle/turn/unit_command.h"
#include "tests/battle/turn/MainFixture.h"

namespace {

using namespace main_fixture;
namespace pi = kb::phase_input;

class StatusList : public MainFixture {
 protected:
  /// The list pushed on the main phase at the position and opened.
  std::shared_ptr<kb::pc_all_status_phase_t> Open(kb::pc_main_phase_t& main, kb::asp_src_t at = {}) {
    auto list = kb::push_status_list(main, at);
    EXPECT_TRUE(list);
    if (!list) return nullptr;
    Tick();
    EXPECT_TRUE(list->menu);
    return list;
  }
  /// The ids of the units in the cells, in list order.
  static std::vector<int32_t> Ids(const kb::pc_all_status_phase_t& list) {
    std::vector<int32_t> out;
    for (const auto& cell : list.cells) out.push_back(cell->unit.lock() ? cell->unit.lock()->id : 0);
    return out;
  }
  /// Units 1..n of group 0 on the grid's first rows.
  void PlaceMany(int n) {
    for (int i = 0; i < n; ++i) Place(i + 1, 0, {i % 16, i / 16});
  }
  /// The filter's answer to a key, with the list's own held inputs.
  int Press(kb::pc_all_status_phase_t& list, menu2::Input_ID key, bool repeat) {
    kb::on_box_menu_reject_shift filter(kb::held_inputs(*battle));
    return filter(*list.menu, key, repeat, false);
  }
};

TEST_F(StatusList, PlayersUnitsComeFirstAndCalledUnitsAfterTheOthersOfTheirGroup) {
  auto called = Place(1, 0, {1, 1});
  called->group_flag = 1;
  auto enemy_late = Place(2, 2, {2, 1});
  enemy_late->race = 30;
  auto own = Place(3, 0, {3, 1});
  own->race = 50;
  auto enemy_early = Place(4, 2, {4, 1});
  enemy_early->race = 20;
  auto twin = Place(5, 2, {5, 1});
  twin->race = 20;
  auto flagged = std::static_pointer_cast<kb::npc_unit_t>(Place(6, 2, {6, 1}));
  flagged->race = 90;
  flagged->stage_flag_16 = true;
  auto variant = Place(7, 2, {7, 1});
  variant->race = 10;
  variant->initial_form = 1;
  auto ally = Place(8, 1, {8, 1});

  auto main = Main();
  auto list = Open(*main);
  ASSERT_TRUE(list);
  // Group 0 with the called unit last; group 1; group 2 with the first flag first, then by the race
  // key, variant first, equal keys by id.
  EXPECT_EQ(Ids(*list), (std::vector<int32_t>{3, 1, 8, 6, 4, 5, 2, 7}));
  // The k-th unit goes to column k mod 3.
  ASSERT_EQ(list->menu->columns.size(), 3u);
  EXPECT_EQ(list->menu->columns[0].items.size(), 3u);
  EXPECT_EQ(list->menu->columns[1].items.size(), 3u);
  EXPECT_EQ(list->menu->columns[2].items.size(), 2u);
  EXPECT_EQ(list->cell_data(*list->menu, {1, 1})->unit.lock(), enemy_early);
  EXPECT_EQ(list->cell_data(*list->menu, {2, 1})->unit.lock(), twin);
}

TEST_F(StatusList, RightAndLeftWrapAcrossRowsAndAroundTheGridOnlyOnASinglePress) {
  PlaceMany(9);
  auto main = Main();
  auto list = Open(*main);
  ASSERT_TRUE(list);
  auto& menu = *list->menu;
  const int taken = -1;
  struct Case {
    const char* name;
    menu2::Cell from;
    menu2::Input_ID key;
    bool repeat;
    int answer;
    menu2::Cell to;
  } cases[] = {
      {"Right inside a row passes", {1, 0}, menu2::kInputRight, false, menu2::kInputRight, {1, 0}},
      {"Right on the third column goes to the next row", {2, 0}, menu2::kInputRight, false, taken, {0, 1}},
      {"the same while repeating", {2, 1}, menu2::kInputRight, true, taken, {0, 2}},
      {"Right from the last row goes to row 0", {2, 2}, menu2::kInputRight, false, taken, {0, 0}},
      {"not while repeating", {2, 2}, menu2::kInputRight, true, taken, {2, 2}},
      {"Left inside a row passes", {1, 1}, menu2::kInputLeft, false, menu2::kInputLeft, {1, 1}},
      {"Left on the first column goes to the row above", {0, 1}, menu2::kInputLeft, false, taken, {2, 0}},
      {"Left at the first cell wraps to the last", {0, 0}, menu2::kInputLeft, false, taken, {2, 2}},
      {"held, it stays", {0, 0}, menu2::kInputLeft, true, taken, {0, 0}},
      {"other keys pass", {0, 0}, menu2::kInputDown, false, menu2::kInputDown, {0, 0}},
  };
  for (const Case& c : cases) {
    menu.SetCursor(c.from, false);
    EXPECT_EQ(Press(*list, c.key, c.repeat), c.answer) << c.name;
    EXPECT_EQ(menu.cursor_, c.to) << c.name;
  }
  // The filter's moves take the field's cursor image along.
  menu.SetCursor({2, 0}, false);
  Press(*list, menu2::kInputRight, false);
  EXPECT_EQ(battle->grid_images[0]->cells,
            std::vector<kestrin::field::grid_2>{list->cells[3]->unit.lock()->cell});
  // While logical input 2 is held nothing is taken in.
  Hold(pi::shift);
  EXPECT_EQ(Press(*list, menu2::kInputRight, false), taken);
  EXPECT_EQ(Press(*list, menu2::kInputUp, false), taken);
}

TEST_F(StatusList, LeftAtTheFirstCellOfAShortLastRowLandsOnTheLastUnit) {
  PlaceMany(7);
  auto main = Main();
  auto list = Open(*main);
  ASSERT_TRUE(list);
  list->menu->SetCursor({0, 0}, false);
  Press(*list, menu2::kInputLeft, false);
  EXPECT_EQ(list->menu->cursor_, (menu2::Cell{0, 2}));
  EXPECT_EQ(list->cell_data(*list->menu, list->menu->cursor_)->unit.lock()->id, 7);
}

TEST_F(StatusList, CancellingTheMoveAreaOpenedFromTheListReopensItOnTheSameUnitAndScroll) {
  PlaceMany(200);
  auto main = Main();
  auto list = Open(*main);
  ASSERT_TRUE(list);
  // From the first cell Left goes to the last unit, far down the list.
  list->menu->SetCursor({0, 0}, false);
  Press(*list, menu2::kInputLeft, false);
  const kb::asp_src_t there = list->current_position();
  ASSERT_EQ(there.focused, 200);
  ASSERT_GT(there.scroll_row, 60) << "200 units scroll";
  const auto unit = list->cell_data(*list->menu, list->menu->cursor_)->unit.lock();

  sounds.played.clear();
  list->on_menu_result(*list->menu, true, &list->menu->cursor_);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  EXPECT_FALSE(list->parent());
  auto area = Newest<kb::pc_movearea_phase_t>(*main);
  ASSERT_TRUE(area);
  ASSERT_TRUE(area->list_position);
  EXPECT_EQ(*area->list_position, there);
  ASSERT_TRUE(main->unit_state);
  EXPECT_EQ(main->unit_state->unit, unit);
  Tick();

  Hold(pi::cancel);
  Tick();
  Hold(pi::cancel, false);
  EXPECT_FALSE(area->parent());
  EXPECT_FALSE(main->unit_state);
  auto again = Newest<kb::pc_all_status_phase_t>(*main);
  ASSERT_TRUE(again) << "the list opens again";
  Tick();
  ASSERT_TRUE(again->menu);
  EXPECT_EQ(again->current_position(), there);
  EXPECT_EQ(again->cell_data(*again->menu, again->menu->cursor_)->unit.lock(), unit);
}

TEST_F(StatusList, APositionKeptWhileCoveredAndAUnitGoneLeavesTheCursorAtTheStart) {
  PlaceMany(30);
  auto main = Main();
  auto list = Open(*main, {17, 0, 2});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->current_position(), (kb::asp_src_t{17, 0, 3}))
      << "the cursor's unit (row 5) scrolled into view";
  EXPECT_EQ(list->position, kb::asp_src_t{}) << "cleared once used";
  // A question over the list keeps where it stood.
  auto cover = main->push<kb::phase_t>(kb::phase_args_t{&Manager(), 1});
  Tick();
  EXPECT_FALSE(list->menu);
  EXPECT_EQ(list->position.focused, 17);
  cover->end();
  Tick();
  ASSERT_TRUE(list->menu);
  EXPECT_EQ(list->current_position().focused, 17);

  auto gone = Open(*main, {999, 0, 0});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->menu->cursor_, (menu2::Cell{0, 0}));
}

TEST_F(StatusList, CancelOpensTheSystemMenuOnStatusAndAGoneUnitIsRefused) {
  auto unit = Place(1, 0, {2, 2});
  Place(2, 2, {5, 5});
  auto main = Main();
  auto list = Open(*main);
  ASSERT_TRUE(list);
  list->menu->SetCursor({0, 0}, false);
  // The unit leaves the table: a decision on its cell is refused.
  battle->board.units.erase(battle->board.units.begin());
  std::weak_ptr<kb::unit_t> weak = unit;
  unit.reset();
  ASSERT_TRUE(weak.expired());
  sounds.played.clear();
  list->on_menu_result(*list->menu, true, &list->menu->cursor_);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se003"});
  EXPECT_TRUE(list->parent());
  list->on_menu_result(*list->menu, false, nullptr);
  EXPECT_TRUE(list->parent()) << "a result that is no decision does nothing";

  sounds.played.clear();
  Hold(pi::cancel);
  Tick();
  Hold(pi::cancel, false);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se002"});
  EXPECT_FALSE(list->parent());
  auto menu = Newest<kb::sys_command_phase_t>(*main);
  ASSERT_TRUE(menu);
  Tick();
  ASSERT_TRUE(menu->menu);
  EXPECT_EQ(menu->menu->columns[0].items[menu->menu->cursor_.y].text, "status");
}

TEST(StatusListSize, CellsShareTheLayoutByTheScaleAndPanelsTakeTheirFrameValue) {
  struct Case {
    int32_t width, height;
    double scale;
    float cell_w, cell_h, frame;
  } cases[] = {
      {1024, 576, 1.0, 332.0f, 190.0f, 0.9f},
      {2048, 1152, 2.0, 673.0f, 380.0f, 1.0f},
      {1280, 720, 1.25, 417.0f, 238.0f, 1.0f},
      {1126, 634, 1.1, 366.0f, 209.0f, 0.95f},
      // 16.5 rounds to the even 16; a small scale keeps the lowest factor.
      {1024, 50, 0.5, 332.0f, 16.0f, 0.9f},
  };
  for (const Case& c : cases) {
    const auto [w, h] = kb::status_cell_size(c.width, c.height, c.scale);
    EXPECT_EQ(w, c.cell_w) << c.width;
    EXPECT_EQ(h, c.cell_h) << c.width;
    EXPECT_NEAR(kb::status_frame_value(c.scale), c.frame, 1e-6f) << c.scale;
  }
}

}  // namespace
