// The player's main phase through the real phase tree: the order units are
// offered in, the auto-next step by "BattleAutoNext", "End turn ?" and the
// end of the turn, deciding on own and enemy units; the menu frame's size
// rule and number keys; the yes/no builders.
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/unit_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/Startup.h"
#include "battle/phase/message_phases.h"
#include "battle/system/grid.h"
#include "battle/system/unit.h"
#include "battle/turn/command_menu.h"
#include "battle/turn/system_menu.h"
#include "battle/turn/turn_roots.h"
#include "menu/Menu2.h"
#include "tests/battle/phase/InputFixture.h"

namespace {

using namespace phase_fixture;
namespace pi = kb::phase_input;

// Fixture for the tests of the player's main phase on a 16 by 16 grid. The settings, the battle
// grid and the base font height outlive a test, so SetUp saves them and TearDown puts them back; a
// new test that changes further shared state must save that here too.
class PcMainPhase : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    // These tests drive the main phase themselves.
    end_player_turns = false;
    // The whole grid is copied before its size is changed, so TearDown can restore it with one
    // assignment.
    saved_grid_ = kestrin::field::battle_grid();
    kestrin::field::battle_grid().width = 16;
    kestrin::field::battle_grid().height = 16;
    saved_auto_next_ = Settings().BattleAutoNext;
    saved_font_ = g_baseFontHeight;
    // The menu width is derived from this height, so it is fixed here; the expected width of 60 in
    // the menu frame test holds for 20.
    g_baseFontHeight = 20;
    kb::install_turn_roots();
    // The input application is created once and kept: later tests find DIapp set and reuse it. A
    // failed assertion here leaves SetUp early.
    if (!DIapp) { ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK); }
  }
  void TearDown() override {
    Settings().BattleAutoNext = saved_auto_next_;
    kestrin::field::battle_grid() = saved_grid_;
    g_baseFontHeight = saved_font_;
    // Keys a test left pressed are released, also when an assertion ended it before its own
    // ClearKeys.
    ClearKeys();
    InputFixture::TearDown();
  }
  // Puts a unit straight into the board's list, with life and maximum life equal. Group 0 gives a
  // pc_unit_t and every other group an npc_unit_t; tests that cast the result to pc_unit_t depend
  // on that. Ids are not checked for duplicates, and since the moved and acted sets hold ids, two
  // living units with one id would share those marks.
  std::shared_ptr<kb::unit_t> Place(int32_t id, int32_t group, kestrin::field::grid_2 cell,
                                    float life = 10.0f) {
    // The two pointer types have no common type of their own, so one branch is cast to the base
    // pointer and the other then converts to it.
    std::shared_ptr<kb::unit_t> u =
        group == 0 ? std::static_pointer_cast<kb::unit_t>(std::make_shared<kb::pc_unit_t>())
                   : std::make_shared<kb::npc_unit_t>();
    u->id = id;
    u->group = group;
    u->life = u->max_life = life;
    u->cell = cell;
    u->system = &battle->board;
    battle->board.units.push_back(u);
    return u;
  }
  /// The player's main phase installed as the root, as the upkeep hands over.
  std::shared_ptr<kb::pc_main_phase_t> Main(std::shared_ptr<kb::unit_t> start = nullptr) {
    // Builds the arguments for a fresh main phase. The unit given as start is the one the phase
    // returns from, so the auto-next step goes on from it; null means a first entry.
    kb::pc_main_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.unit = std::move(start);
    // Both the fixture's own pointer and the manager's are dropped, so the old tree is not kept
    // alive by either. After Main() the fixture's root is null: a test that pushes onto root must
    // not call Main() first.
    root.reset();
    Manager().root.reset();
    EXPECT_TRUE(Manager().set_root<kb::pc_main_phase_t>(args));
    // The result is null if the root is not a main phase. The expectation above does not stop the
    // test, so a caller that can't go on without the phase asserts on the pointer.
    return std::dynamic_pointer_cast<kb::pc_main_phase_t>(Manager().root);
  }
  // Looks at the front child alone and gives null when there is no child or the front one has
  // another type. A null result therefore says nothing about children further back, which is why
  // the tests end one child before looking for the next.
  template <class T>
  static std::shared_ptr<T> Newest(kb::phase_t& p) {
    return p.children.empty() ? nullptr : std::dynamic_pointer_cast<T>(p.children.front());
  }
  kestrin::field::battle_grid_t saved_grid_;
  int saved_auto_next_ = 1;
  int saved_font_ = 20;
};

// A unit's key is ten times its id, and a joined summon takes its partner's key plus one. Here the
// keys are 30 for unit 3, 31 for summon 9, 50 for unit 5 and 70 for unit 7, though the units were
// placed in the order 3, 7, 5, 9.
TEST_F(PcMainPhase, UnitsAreOfferedInKeyOrderWithALinkedSummonRightAfterItsUnit) {
  auto a = Place(3, 0, {1, 1});
  auto b = Place(7, 0, {2, 1});
  auto c = Place(5, 0, {3, 1});
  auto summon = std::static_pointer_cast<kb::pc_unit_t>(Place(9, 0, {4, 1}));
  summon->linked = a;
  summon->appear_turn = 2;
  battle->board.player_turn = 2;
  kb::ability_record_t joined;
  joined.words[0] = joined.words[2] = kb::joined_after_link_condition;
  summon->conditions.add(kb::source_action, {joined});
  // The order below depends on this condition, so a record that was not taken up fails here and
  // not as a puzzling order.
  ASSERT_TRUE(summon->has_condition(kb::joined_after_link_condition));

  std::vector<int32_t> order;
  std::shared_ptr<kb::unit_t> u = a;
  // Four units and five steps: the fifth entry shows the wrap from unit 7 back to unit 3.
  for (int i = 0; i < 5; ++i) {
    order.push_back(u->id);
    u = kb::next_unit(*battle, kb::side_player, u, false, false);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{3, 9, 5, 7, 3}));
  EXPECT_EQ(kb::next_unit(*battle, kb::side_player, a, true, false), b) << "reverse wraps to the last";
  // Without a starting unit the search begins at an end of the order: the lowest key going
  // forward, the highest in reverse.
  EXPECT_EQ(kb::next_unit(*battle, kb::side_player, nullptr, false, false), a);
  EXPECT_EQ(kb::next_unit(*battle, kb::side_player, nullptr, true, false), b);

  // Units that moved, acted or are down are not offered; the one left under the cursor moves nowhere.
  battle->board.moved.insert(5);
  battle->board.acted.insert(7);
  c->life = 0.0f;
  summon->life = 0.0f;
  // Unit 3 may still act, yet the answer is null, because the search never gives back the unit it
  // started from. Offering the sole remaining unit again is the work of the main phase's auto-next
  // step.
  EXPECT_EQ(kb::next_unit(*battle, kb::side_player, a, false, false), nullptr);
  EXPECT_EQ(kb::pick_unit(*battle, a, {a}, false, false), nullptr);
}

TEST_F(PcMainPhase, EqualKeysFallInUnitIdOrder) {
  auto late = Place(4, 0, {1, 1});
  auto early = Place(2, 0, {2, 1});
  auto twin = std::static_pointer_cast<kb::pc_unit_t>(Place(8, 0, {3, 1}));
  // A summon keyed right after unit 2 sorts by id among equal keys, whatever their addresses.
  twin->linked = early;
  kb::ability_record_t joined;
  joined.words[0] = joined.words[2] = kb::joined_after_link_condition;
  twin->conditions.add(kb::source_action, {joined});
  // The key comes from the partner's id and not from the summon's own: 2 * 10 + 1 = 21, where its
  // own id 8 plays no part.
  EXPECT_EQ(kb::unit_order_key(*battle, *twin), 21);
  EXPECT_EQ(kb::unit_order_key(*battle, *late), 40);
  // The candidates are handed over out of order, with keys 40, 21 and 20; the pick goes by key and
  // not by place in the list.
  EXPECT_EQ(kb::pick_unit(*battle, nullptr, {late, twin, early}, false, false), early);
}

TEST_F(PcMainPhase, AFirstEntryWithNoLivingUnitAsksEndTurnAndYesInstallsTheEndOfTurn) {
  Settings().BattleAutoNext = 1;
  // The question's title is read from the text table, so the text must be there before the phase
  // asks.
  tables.texts[kb::text_end_turn] = "End turn ?";
  auto main = Main();
  ASSERT_TRUE(main);
  Tick();
  Tick();
  auto question = Newest<kb::yes_no_phase_t>(*main);
  ASSERT_TRUE(question) << "asked at once";
  EXPECT_EQ(question->title, "End turn ?");
  EXPECT_EQ(question->choice_mode, 1);
  EXPECT_TRUE(question->centered);
  EXPECT_EQ(question->parent(), main);
  Tick();
  ASSERT_TRUE(question->menu);
  // The answer is given by a direct call, so the closed question and its sound can be checked
  // before another tick runs.
  question->on_yes();
  EXPECT_TRUE(main->children.empty()) << "the yes action ends the question itself";
  EXPECT_EQ(sounds.played.back(), "se001");
  // The end of the turn becomes current on a later tick. The loop stops as soon as it does, and
  // the bound of three keeps a failure from running on forever.
  for (int i = 0; i < 3 && Current() != "pc_end"; ++i) Tick();
  EXPECT_EQ(Current(), "pc_end");
}

TEST_F(PcMainPhase, BattleAutoNextDoesNothingShowsOrStartsWithTheNextUnit) {
  struct Case {
    int setting;
    bool command_menu;
  } cases[] = {{0, false}, {1, false}, {2, true}, {5, true}, {-3, false}};
  // Settings of 2 and above open the command menu, 1 just moves the cursor, and 0 or a negative
  // value does nothing.
  for (const Case& c : cases) {
    battle->board.units.clear();
    auto first = Place(1, 0, {2, 2});
    auto last = Place(2, 0, {5, 5});
    Settings().BattleAutoNext = c.setting;
    battle->cursor_controller = std::make_shared<kb::grid_cursor_base_t>();
    // No unit stands on this cell, so a cursor found on a unit's cell afterwards must have been
    // moved there by the step.
    battle->cursor_controller->set_cell({9, 9}, false);
    auto main = Main(last);
    // The first idle frame runs the step; the command dispatcher's stand-in ends in the next.
    Tick();
    EXPECT_EQ(Newest<kb::pc_command_menu_phase_t>(*main) != nullptr, c.command_menu) << c.setting;
    EXPECT_EQ(Newest<kb::yes_no_phase_t>(*main), nullptr) << c.setting;
    if (c.command_menu) {
      ASSERT_TRUE(main->unit_state);
      EXPECT_EQ(main->unit_state->unit, first) << "it starts with the unit after the last, wrapping";
    }
    if (c.setting != 1) continue;
    EXPECT_EQ(battle->cursor_controller->cell, first->cell) << "the cursor went on to the first unit";
    EXPECT_FALSE(battle->cursor_controller->repick);
  }
}

// The auto-next step from the only unit that may still act (a party of one at its turn's start, or the
// last unit left): that unit is offered again; only a unit that can no longer act leads to "End turn ?".
TEST_F(PcMainPhase, TheAutoNextStepOffersTheOnlyUnitLeftAndAsksEndTurnOnlyWhenNoneCanAct) {
  struct Case {
    const char* what;
    int setting;
    bool other;    // a second party unit, which has acted
    int state;     // of the returning unit: 0 may act, 1 moved, 2 acted, 3 down
    bool offered;  // the returning unit is offered (else "End turn ?" is asked)
  } cases[] = {
      {"a party of one at its turn's start", 1, false, 0, true},
      {"a party of one, started at once", 2, false, 0, true},
      {"the last unit left", 1, true, 0, true},
      {"a party of one that moved", 1, false, 1, false},
      {"a party of one that acted", 1, false, 2, false},
      {"a party of one that is down", 1, false, 3, false},
      {"the last unit left, acted", 2, true, 2, false},
  };
  tables.texts[kb::text_end_turn] = "End turn ?";
  for (const Case& c : cases) {
    battle->board.units.clear();
    // Each row uses id 4 again and the marks are kept by id, so a mark left from the row before
    // would make a free unit look spent.
    battle->board.moved.clear();
    battle->board.acted.clear();
    if (c.other) battle->board.acted.insert(Place(1, 0, {1, 1})->id);
    auto only = Place(4, 0, {6, 6});
    if (c.state == 1) battle->board.moved.insert(only->id);
    if (c.state == 2) battle->board.acted.insert(only->id);
    if (c.state == 3) only->life = 0.0f;
    Settings().BattleAutoNext = c.setting;
    battle->cursor_controller = std::make_shared<kb::grid_cursor_base_t>();
    battle->cursor_controller->set_cell({9, 9}, false);
    auto main = Main(only);
    Tick();
    // Both sides are booleans: the question must be absent exactly when the unit is offered.
    EXPECT_EQ(Newest<kb::yes_no_phase_t>(*main) == nullptr, c.offered) << c.what;
    if (!c.offered) continue;
    // From 2 up the unit is selected at once; with 1 the cursor goes from {9, 9} to the unit's
    // cell {6, 6} and nothing is selected yet.
    if (c.setting >= 2) {
      ASSERT_TRUE(main->unit_state) << c.what;
      EXPECT_EQ(main->unit_state->unit, only) << c.what;
    } else {
      EXPECT_EQ(battle->cursor_controller->cell, only->cell) << c.what;
    }
  }
}

TEST_F(PcMainPhase, DecidingOpensCommandsForOwnUnitsAndTheMoveAreaForOthers) {
  // With auto-next off the first idle tick opens nothing, so each child found below comes from the
  // decision under test.
  Settings().BattleAutoNext = 0;
  auto own = Place(1, 0, {2, 2});
  auto enemy = Place(2, 2, {4, 4});
  auto main = Main();
  Tick();
  ASSERT_TRUE(main->ready);
  EXPECT_TRUE(main->decide_unit(enemy, false));
  auto area = Newest<kb::pc_movearea_phase_t>(*main);
  ASSERT_TRUE(area) << "an enemy shows its move area, never the commands";
  EXPECT_EQ(area->unit.lock(), enemy);
  // Ended by hand so that the next lookup finds the child of the next decision at the front.
  area->end();

  EXPECT_TRUE(main->decide_unit(own, false));
  EXPECT_TRUE(Newest<kb::pc_command_menu_phase_t>(*main));
  ASSERT_TRUE(main->unit_state);
  EXPECT_EQ(main->unit_state->unit, own);
  main->children.front()->end();

  // The unit is marked as moved but not as acted; the move alone is enough to close the commands
  // to it.
  battle->board.moved.insert(own->id);
  EXPECT_TRUE(main->decide_unit(own, false));
  EXPECT_TRUE(Newest<kb::pc_movearea_phase_t>(*main)) << "a unit that moved only shows its area";
  main->children.front()->end();

  // A cell without a unit is refused.
  sounds.played.clear();
  // The call returns true even though the cell is refused; the refusal shows in the sound and in
  // the missing child.
  EXPECT_TRUE(main->on_decide({9, 9}));
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se003"});
  EXPECT_TRUE(main->children.empty());
}

TEST_F(PcMainPhase, CancelOpensTheSystemMenu) {
  Settings().BattleAutoNext = 0;
  Place(1, 0, {2, 2});
  auto main = Main();
  Tick();
  ASSERT_TRUE(main->ready);
  sounds.played.clear();
  Hold(pi::cancel);
  Tick();
  // Released after one tick, so the tick that follows does not find cancel still held while the
  // new menu is getting its rows.
  Hold(pi::cancel, false);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  auto menu = Newest<kb::sys_command_phase_t>(*main);
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->last_choice) << "the main phase starts it on its first row";
  Tick();
  ASSERT_TRUE(menu->menu);
  EXPECT_EQ(menu->menu->cursor_.y, 0);
  Hold(pi::cancel);
  Tick();
  Hold(pi::cancel, false);
  EXPECT_TRUE(main->children.empty()) << "cancel closes it";
  Tick();
  EXPECT_EQ(Current(), "pc_main") << "the turn goes on";
}

TEST_F(PcMainPhase, TheActedNoticeHandsTheCursorBack) {
  auto unit = Place(1, 0, {2, 2});
  auto main = Main();
  // Both fields start at values other than the expected ones, so the checks prove that the notice
  // itself set them. No tick runs in between: the change is immediate.
  main->return_pending = false;
  main->idle_state = 0;
  kb::notify_pc_main_acted_now(Manager(), unit);
  EXPECT_TRUE(main->return_pending);
  EXPECT_EQ(main->return_unit.lock(), unit);
  EXPECT_EQ(main->idle_state, 2);
}

// ---- the menu frame ----

class menu_probe_t : public kb::command_phase_t {
 public:
  using command_phase_t::command_phase_t;
  // Keeps the address and not a copy, so a test can check that the very object given for a row
  // came back. The pointers own nothing and are good only while the test holds its data.
  void on_row_decided(kestrin::virtual_t& data) override { decided.push_back(&data); }
  std::vector<kestrin::virtual_t*> decided;
};

// Makes rows named row0, row1 and so on; the flags go to the first row alone. From eleven rows on
// the longest text has five characters, which is the 5 in the expected menu width.
std::deque<menu2::CMenu2Item> Rows(int n, uint32_t first_flags = 0) {
  std::deque<menu2::CMenu2Item> rows;
  for (int i = 0; i < n; ++i)
    rows.emplace_back(i == 0 ? first_flags : 0, ("row" + std::to_string(i)).c_str());
  return rows;
}

TEST_F(PcMainPhase, TheMenuFrameSizesByTheFontAndTakesNumberKeys) {
  auto probe = root->push<menu_probe_t>(kb::pc_sub_args_t{{&Manager(), 1}, {}});
  Tick();
  ASSERT_TRUE(probe->build_menu(Rows(20), {}));
  // At font height 20 a row takes 24, so the frame is 16 * 24 = 384 high, not the 480 that all
  // twenty rows would need.
  EXPECT_EQ(probe->menu->height, static_cast<float>(16 * 24)) << "20 rows show 16";
  EXPECT_EQ(probe->menu->width, static_cast<float>((5 + 1) * 20 / 2));

  std::vector<std::shared_ptr<kestrin::virtual_t>> data{std::make_shared<kb::enable_t>(),
                                                        std::make_shared<kb::enable_t>()};
  // Building again replaces the twenty-row menu. Data is matched to rows by index, so data[1]
  // belongs to the second row.
  ASSERT_TRUE(probe->build_menu(Rows(2, kb::menu_row_disabled), data));
  // "3" in a two-row menu does nothing and leaves the input.
  Key(0x04, true);
  bool consumed = false;
  // The two results are separate: consumed tells whether the key was used, and the return value
  // turns false when a row was decided. An unmatched digit gives true and unused, an enabled row
  // false and used, a disabled row true and used.
  EXPECT_TRUE(probe->on_shortcut(consumed, true));
  EXPECT_FALSE(consumed);
  // Without this the old digit would still be down when the next one is tried.
  ClearKeys();
  // "2" decides the second row at once.
  Key(0x03, true);
  consumed = false;
  EXPECT_FALSE(probe->on_shortcut(consumed, true));
  EXPECT_TRUE(consumed);
  ASSERT_EQ(probe->decided.size(), 1u);
  EXPECT_EQ(probe->decided[0], data[1].get());
  ClearKeys();
  // "1" on the disabled first row moves the cursor there without deciding.
  Key(0x02, true);
  consumed = false;
  EXPECT_TRUE(probe->on_shortcut(consumed, true));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(probe->menu->cursor_.y, 0);
  EXPECT_EQ(probe->decided.size(), 1u);
  ClearKeys();

  // A row without data is refused; a cancel row cancels.
  sounds.played.clear();
  menu2::CMenu2Item bare(0, "x");
  probe->on_menu_decided(&bare);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se003"});
  // The probe is detached by the cancel row, but the test's own pointer keeps it alive for the
  // parent check.
  ASSERT_TRUE(probe->build_menu(Rows(1), {std::make_shared<kb::cancel_t>()}));
  probe->on_menu_decided(&*probe->menu->current_items().begin());
  EXPECT_EQ(sounds.played.back(), "se002");
  EXPECT_FALSE(probe->parent());
}

TEST_F(PcMainPhase, TheBuildersAskWithTheirModesAndCaptions) {
  auto asking = root->push<kb::phase_t>(kb::phase_args_t{&Manager(), 1});
  // This phase is made but not installed as the root; it just serves as the parent to ask under.
  // The inner braces fill the base arguments.
  auto main = std::make_shared<kb::pc_main_phase_t>(kb::pc_main_args_t{{&Manager(), 1}, nullptr});
  auto mode = kb::ask_yes_no_mode(*main, *asking, "End battle ?", 2);
  ASSERT_TRUE(mode);
  // The question hangs under the first argument, not under the asking phase passed second.
  EXPECT_EQ(mode->parent(), main);
  EXPECT_EQ(mode->choice_mode, 2);
  EXPECT_TRUE(mode->caption.empty());
  auto captioned = kb::ask_with_caption(*root, *asking, "Caption", "Sure?");
  ASSERT_TRUE(captioned);
  EXPECT_EQ(captioned->caption, "Caption");
  EXPECT_EQ(captioned->title, "Sure?");
  EXPECT_EQ(captioned->choice_mode, 1);
  EXPECT_TRUE(captioned->centered);
  // The captioned question sits under root, so the tick reaches it and its menu can be checked.
  Tick();
  ASSERT_TRUE(captioned->menu);
}

}  // namespace

namespace {

TEST_F(PcMainPhase, RefreshPutsAPreviewedUnitBackAndTheMemoryKeepsTheMenuRow) {
  Settings().BattleAutoNext = 0;
  auto unit = Place(1, 0, {2, 2});
  // Set before the decision, because deciding records the unit's cell and facing, and refresh puts
  // back what was recorded.
  unit->facing = 3;
  auto main = Main();
  Tick();
  ASSERT_TRUE(main->decide_unit(unit, false));
  auto menu = Newest<kb::pc_command_menu_phase_t>(*main);
  ASSERT_TRUE(menu);
  // A move preview carried the unit off.
  unit->cell = {6, 6};
  unit->facing = 1;
  menu->refresh();
  EXPECT_EQ(unit->cell, (kestrin::field::grid_2{2, 2}));
  EXPECT_EQ(unit->facing, 3);

  // Any non-null address serves here: the test compares the pointer with null and never reads
  // through it.
  main->unit_state->action = reinterpret_cast<const kb::skill_record_t*>(main.get());
  main->unit_state->choice[1] = 4;
  main->unit_state->caption = "x";
  main->unit_state->clear_choice();
  EXPECT_EQ(main->unit_state->action, nullptr);
  EXPECT_EQ(main->unit_state->choice[1], 0);
  EXPECT_TRUE(main->unit_state->caption.empty());
  EXPECT_EQ(main->unit_state->target_cell.x, kestrin::field::no_cell_x);
  EXPECT_EQ(main->unit_state->unit, unit) << "the unit and its cell stay";

  kb::command_memory_t memory;
  memory.skill_choices[1].skill = main->unit_state->action;
  kb::remember_menu_cursor(memory, 0, nullptr);
  EXPECT_EQ(memory.saved_item, 0u) << "nothing without an item";
  // The item number is kept even with a null last argument, but no scroll position is marked as
  // saved.
  kb::remember_menu_cursor(memory, 3, nullptr);
  EXPECT_EQ(memory.saved_item, 3u);
  EXPECT_FALSE(memory.scroll_saved);
}

TEST_F(PcMainPhase, MenuCellsHoldATextOrAPicture) {
  kb::menu_items_t::cell_t cell;
  // A nonzero mark in the layout, so the zero found after set_text shows that the old layout was
  // thrown away.
  cell.layout[2] = 9;
  cell.set_text("Fire", 2, 7);
  ASSERT_TRUE(cell.text);
  EXPECT_EQ(cell.text->value, 7);
  // With no fourth argument the second value is NaN, which equals nothing, itself included, so it
  // needs isnan and not a comparison.
  EXPECT_TRUE(std::isnan(cell.text->second));
  EXPECT_EQ(cell.layout[2], 0) << "a new content is laid out again";
  cell.set_text("Fire", 2, 7, 1.5f);
  EXPECT_EQ(cell.text->second, 1.5f);
  cell.set_image(kestrin::image_t());
  EXPECT_FALSE(cell.text);
  EXPECT_TRUE(cell.image);
  cell.set_icon_by_id(123456);
  EXPECT_FALSE(cell.image) << "an id without a record clears the cell";
}

}  // namespace

namespace {

// The unit's turn end: a unit that stayed (acting from where it stands) counts as moved with a moved
// event; one that neither moved nor stayed is only recorded as acted; both leave only the unit and its
// start position in the selection.
TEST_F(PcMainPhase, TheTurnEndRecordsAMoveOnlyForAUnitThatMovedOrStayed) {
  Settings().BattleAutoNext = 0;
  for (const bool stayed : {true, false}) {
    // Both rounds use id 1 and count marks and events, so what the first round left would falsify
    // the second.
    battle->board.units.clear();
    battle->board.moved.clear();
    battle->board.acted.clear();
    battle->events.clear();
    auto unit = Place(1, 0, {2, 2});
    auto main = Main();
    Tick();
    ASSERT_TRUE(main->ready);
    main->unit_state = std::make_unique<kb::unit_state_t>(unit);
    // This flag is what the turn end takes as having stayed: with it set the unit is also entered
    // as moved and one event is added; without it the unit is just marked as acted.
    main->unit_state->post_move_menu = stayed;
    main->unit_state->caption = "x";
    kb::pc_turn_phase_t::args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.unit = unit;
    args.main = main;
    auto turn_end = main->push<kb::pc_turn_phase_t>(args);
    ASSERT_TRUE(turn_end);
    EXPECT_TRUE(turn_end->auto_decide);
    // Decided by hand, although auto_decide is set, so the records can be checked without a tick.
    ASSERT_TRUE(turn_end->on_decide());
    EXPECT_EQ(battle->board.moved.count(unit->id), stayed ? 1u : 0u) << stayed;
    EXPECT_EQ(battle->board.acted.count(unit->id), 1u) << stayed;
    EXPECT_EQ(battle->events.size(), stayed ? 1u : 0u) << "the moved event, " << stayed;
    ASSERT_TRUE(main->unit_state);
    EXPECT_EQ(main->unit_state->unit, unit);
    EXPECT_EQ(main->unit_state->caption, "");
    EXPECT_TRUE(main->children.size() <= 1u) << "only the finalize stays under the main phase";
  }
  // Without a selection the turn end does not start.
  auto unit = Place(2, 0, {3, 3});
  auto main = Main();
  Tick();
  // Removes any selection the new phase may hold; the push then gives null, so callers must be
  // ready for a turn end that did not start.
  main->unit_state.reset();
  kb::pc_turn_phase_t::args_t args;
  args.manager = &Manager();
  args.argument = kb::side_player;
  args.unit = unit;
  args.main = main;
  EXPECT_FALSE(main->push<kb::pc_turn_phase_t>(args));
}

// Captions are cut at 1023 bytes, never inside a two-byte character.
TEST(UnitCommandCaption, LongCaptionsAreCutOnACharacterBoundary) {
  struct Case {
    std::string text;
    size_t expected;
  } cases[] = {
      {std::string(10, 'a'), 10},
      {std::string(1023, 'a'), 1023},
      {std::string(1030, 'a'), 1023},
      // A two-byte character would straddle the limit: it goes whole.
      {std::string(1022, 'a') + "\x82\xa0" + "b", 1022},
      {std::string(1021, 'a') + "\x82\xa0" + "b", 1023},
  };
  // With 1022 single bytes in front, the two-byte character takes bytes 1023 and 1024, so a plain
  // cut would keep half of it and the result is 1022. With 1021 it ends exactly at 1023 and stays.
  // A failure prints the input's length, as the text itself would flood the log.
  for (const Case& c : cases) EXPECT_EQ(kb::cut_caption(c.text).size(), c.expected) << c.text.size();
}

// The player's turn shows the units' condition marks whatever its upkeep left: the status phases hide them
// while their popups play, the computer's turn leaves them on, and a fresh battle starts with them off.
TEST_F(PcMainPhase, TheMainPhaseShowsTheConditionMarksAndRenewsThem) {
  struct case_t {
    bool shown, ended;
    int32_t counter, next_counter;
  };
  for (const case_t c : {case_t{false, false, 0, 1}, case_t{true, false, 4, 5}, case_t{false, true, -1, 1},
                         case_t{true, true, 7, 8}}) {
    battle->board.cockpit_shown = c.shown;
    battle->board.action_ended = c.ended;
    battle->board.action_counter = c.counter;
    // Installing the phase is enough; no tick is needed for the marks and the counter to change.
    ASSERT_TRUE(Main());
    EXPECT_TRUE(battle->board.cockpit_shown) << c.shown << c.ended;
    EXPECT_TRUE(battle->board.action_ended) << c.shown << c.ended;
    // The counter goes up by one, and a result of 0 is passed over: 4 gives 5, while -1 would give
    // 0 and so becomes 1.
    EXPECT_EQ(battle->board.action_counter, c.next_counter) << "the counter skips 0";
  }
}

}  // namespace
