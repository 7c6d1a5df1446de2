// The menu after moving through the real phase tree: the command rows each
// unit gets, clicks on the field while the default action is highlighted,
// the grid cursor's image and caption, the cursor holds it takes and gives
// back, cancelling the move and the number keys.
#include "battle/turn/moved_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/dx/DIApplication.h"
#include "battle/drawer/grid_check.h"
#include "battle/drawer/grid_cursor.h"
#include "battle/system/frame_update.h"
#include "battle/system/grid.h"
#include "battle/system/unit.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/skill_menu.h"
#include "battle/turn/turn_roots.h"
#include "menu/Menu2.h"
#include "tests/battle/phase/InputFixture.h"

namespace {

using namespace phase_fixture;
using kestrin::field::grid_2;

// A drawer that keeps the text it is given (the cockpit's caption).
class text_drawer_t : public kb::drawer_t {
 public:
  text_drawer_t() : kb::drawer_t(kb::drawer_args_t{}) {}
  void set_text(const std::string& value) override { text = value; }
  std::string text;
};

// A drawer that keeps the unit it is shown (the small status panel).
class status_drawer_t : public kb::drawer_t {
 public:
  status_drawer_t() : kb::drawer_t(kb::drawer_args_t{}) {}
  void set_status_unit(const std::shared_ptr<kb::unit_t>& shown) override { unit = shown; }
  std::shared_ptr<kb::unit_t> unit;
};

class MovedMenu : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    end_player_turns = false;
    saved_grid_ = kestrin::field::battle_grid();
    kestrin::field::battle_grid().width = 16;
    kestrin::field::battle_grid().height = 16;
    saved_switch_ = kb::developer_switches()[1];
    kb::developer_switches()[1] = 0;
    kb::install_turn_roots();
    for (auto& panel : battle->grid_panels) panel = std::make_shared<kb::drawer_t>(kb::drawer_args_t{});
    for (auto& image : battle->grid_images) image = std::make_shared<kb::drawer_t>(kb::drawer_args_t{});
    // The real grid cursor: it has the stick lock.
    cursor = std::make_shared<kb::grid_cursor_t>(battle);
    battle->cursor_controller = cursor;
    caption = std::make_shared<text_drawer_t>();
    battle->captions[0] = caption;
    status = std::make_shared<status_drawer_t>();
    battle->small_status = status;
    if (!DIapp) { ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK); }
  }
  void TearDown() override {
    kb::developer_switches()[1] = saved_switch_;
    kestrin::field::battle_grid() = saved_grid_;
    ClearKeys();
    // The phases go before the battle they point into.
    Manager().root.reset();
    main.reset();
    dispatcher.reset();
    InputFixture::TearDown();
  }

  /// A skill record of the id and kind, aimed at foes one cell away.
  const kb::skill_record_t* Skill(int32_t id, int32_t kind, uint32_t flags_a = 0) {
    kb::skill_record_t s;
    s.id = id;
    s.kind = kind;
    s.flags_a = flags_a;
    s.target_mask = 0xffff;
    const float cost = 0.0f;
    uint32_t word;
    std::memcpy(&word, &cost, sizeof word);
    testkit::PutRecordWord(s.bytes.data(), static_cast<uint32_t>(id));
    testkit::PutRecordWord(s.bytes.data() + 20, 1u);
    testkit::PutRecordWord(s.bytes.data() + 24, 1u);
    testkit::PutRecordWord(s.bytes.data() + 28, word);
    testkit::PutRecordWord(s.bytes.data() + 128, flags_a);
    tables.skills[id] = s;
    tables.names[id] = "skill" + std::to_string(id);
    return &tables.skills[id];
  }

  /// A unit on the board; the commanded one (id 1) has the default action 1 and the skill 2.
  std::shared_ptr<kb::unit_t> Place(int32_t id, int32_t group, grid_2 cell) {
    return PlaceUnit<kb::npc_unit_t>(id, group, cell, 10.0f);
  }
  std::shared_ptr<kb::unit_t> Commanded(bool called = false) {
    auto u = Place(1, 0, {4, 4});
    u->group_flag = called ? 1 : 0;
    u->actions.push_back({Skill(1, 1), 0, 0});
    u->actions.push_back({Skill(2, 2), 0, 0});
    return u;
  }

  /// The main phase commanding the unit with the command flags, a dispatcher and the menu on top.
  std::shared_ptr<kb::pc_moved_menu_phase_t> Open(const std::shared_ptr<kb::unit_t>& unit,
                                                  std::vector<size_t> off = {}) {
    kb::pc_main_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.unit = unit;
    root.reset();
    Manager().root.reset();
    EXPECT_TRUE(Manager().set_root<kb::pc_main_phase_t>(args));
    main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(Manager().root);
    main->unit_state = std::make_unique<kb::unit_state_t>(unit);
    std::fill(std::begin(main->unit_state->may_do), std::end(main->unit_state->may_do), true);
    for (size_t entry : off) main->unit_state->may_do[entry] = false;
    kb::pc_sub_args_t dispatcher_args;
    dispatcher_args.manager = &Manager();
    dispatcher_args.argument = kb::side_player;
    dispatcher_args.main = main;
    dispatcher = std::make_shared<kb::pc_command_menu_phase_t>(dispatcher_args);
    kb::pc_step_args_t step;
    step.manager = &Manager();
    step.argument = kb::side_player;
    step.main = main;
    step.dispatcher = dispatcher;
    auto menu = main->push<kb::pc_moved_menu_phase_t>(step);
    Tick();
    Tick();
    return menu;
  }

  /// The texts of the rows after the skill rows.
  static std::vector<std::string> CommandTexts(const kb::pc_moved_menu_phase_t& menu) {
    std::vector<std::string> texts;
    for (const menu2::CMenu2Item& item : menu.menu->current_items())
      if (!menu.row_of(&item)) texts.push_back(item.text);
    return texts;
  }
  static const menu2::CMenu2Item* ItemOf(const kb::pc_moved_menu_phase_t& menu,
                                         const std::shared_ptr<kb::cmd_enable_t>& record) {
    for (const menu2::CMenu2Item& item : menu.menu->current_items())
      if (menu.row_data(&item) == record) return &item;
    return nullptr;
  }
  /// The preview's target panel shows the cell (this board has no collision to find targets by).
  void ShowTarget(const std::shared_ptr<kb::unit_t>& u, grid_2 cell) {
    kb::drawer_t& targets = *battle->grid_panels[kb::moved_target_panel];
    targets.set_cells(u->cell, {cell});
    targets.set_visible(true);
  }
  /// The pointer over the cell (the grid cursor is then what the battle reads).
  void PointAt(grid_2 cell) {
    battle->grid_cursor.active = true;
    battle->grid_cursor.cell = cell;
  }
  bool HasChild(const kb::phase_t& phase, const std::string& kind) const {
    for (const auto& child : phase.children) {
      if (kind == "turn" && std::dynamic_pointer_cast<kb::pc_turn_phase_t>(child)) return true;
      if (kind == "skills" && std::dynamic_pointer_cast<kb::pc_skill_menu_phase_t>(child)) return true;
    }
    return false;
  }

  std::shared_ptr<kb::grid_cursor_t> cursor;
  std::shared_ptr<text_drawer_t> caption;
  std::shared_ptr<status_drawer_t> status;
  std::shared_ptr<kb::pc_main_phase_t> main;
  std::shared_ptr<kb::pc_command_menu_phase_t> dispatcher;
  kestrin::field::battle_grid_t saved_grid_;
  uint8_t saved_switch_ = 0;
};

TEST_F(MovedMenu, CommandRowsFollowTheCommandFlagsTheCalledFlagAndTheDeveloperSwitch) {
  struct case_t {
    const char* name;
    bool called;
    bool developer;
    std::vector<size_t> off;
    std::vector<std::string> rows;
    bool finish_enabled;
  };
  const std::vector<case_t> cases{
      {"plain", false, false, {}, {"finish"}, true},
      {"may not finish", false, false, {5}, {"finish"}, false},
      {"called", true, false, {}, {"return", "finish"}, true},
      {"developer", false, true, {}, {"all", "finish"}, true},
      {"everything", true, true, {}, {"return", "all", "finish"}, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    battle->board.units.clear();
    kb::developer_switches()[1] = c.developer ? 1 : 0;
    auto menu = Open(Commanded(c.called), c.off);
    ASSERT_TRUE(menu && menu->menu);
    EXPECT_EQ(CommandTexts(*menu), c.rows);
    EXPECT_EQ(menu->extra_rows, static_cast<int32_t>(c.rows.size()));
    const menu2::CMenu2Item* finish = ItemOf(*menu, menu->finish_record);
    ASSERT_TRUE(finish);
    EXPECT_EQ(menu->finish_record->enabled, c.finish_enabled);
    EXPECT_EQ(finish->colors[0], c.finish_enabled ? 0xffffffffu : 0xff606060u);
    EXPECT_EQ((finish->flags & kb::menu_row_disabled) != 0, !c.finish_enabled);
    EXPECT_EQ(menu->row_usable(*finish, true), c.finish_enabled);
    sounds.played.clear();
    menu->on_menu_decided(finish);
    EXPECT_EQ(HasChild(*menu, "turn"), c.finish_enabled);
    EXPECT_EQ(sounds.played, std::vector<std::string>{c.finish_enabled ? "se001" : "se003"});
  }
  // With the switch, "all" opens the list of every skill over the dispatcher.
  battle->board.units.clear();
  kb::developer_switches()[1] = 1;
  auto menu = Open(Commanded());
  ASSERT_TRUE(menu && menu->menu);
  menu->on_menu_decided(ItemOf(*menu, menu->all_record));
  EXPECT_TRUE(HasChild(*menu, "skills"));
}

// A decided command row is what the command memory keeps: the row's own user value and the list's
// scroll, for "finish" and "all" alike, not a row remembered before; the skill choices are forgotten.
TEST_F(MovedMenu, ADecidedCommandRowIsRememberedAsTheRowJustDecided) {
  for (const char* which : {"finish", "all"}) {
    SCOPED_TRACE(which);
    battle->board.units.clear();
    kb::developer_switches()[1] = 1;
    auto menu = Open(Commanded());
    ASSERT_TRUE(menu && menu->menu);
    const std::shared_ptr<kb::cmd_enable_t>& record =
        std::string(which) == "finish" ? menu->finish_record : menu->all_record;
    const menu2::CMenu2Item* row = ItemOf(*menu, record);
    ASSERT_TRUE(row && row->user != 0);
    kb::command_memory_t& memory = main->command_memory;
    memory.saved_item = 999;
    memory.scroll_saved = false;
    static const kb::skill_record_t remembered{};
    memory.skill_choices[1].skill = &remembered;
    menu->on_menu_decided(row);
    EXPECT_EQ(memory.saved_item, row->user);
    EXPECT_TRUE(memory.scroll_saved);
    EXPECT_EQ(memory.skill_choices[1].skill, nullptr);
  }
}

TEST_F(MovedMenu, WithTheDefaultActionHighlightedAClickOnATargetUsesItAndOnTheOwnCellFinishes) {
  auto u = Commanded();
  auto foe = Place(2, 2, {4, 5});
  auto menu = Open(u);
  ASSERT_TRUE(menu && menu->menu);
  ASSERT_NE(menu->highlighted, nullptr);
  ShowTarget(u, foe->cell);
  EXPECT_TRUE(battle->grid_panels[kb::own_cell_panel]->visible);

  // A cell that is neither: refused and left to the grid.
  sounds.played.clear();
  PointAt({9, 9});
  EXPECT_FALSE(menu->on_decide());
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se003"});
  EXPECT_EQ(menu->parent(), main);

  // The unit's own cell finishes its turn.
  sounds.played.clear();
  PointAt(u->cell);
  EXPECT_TRUE(menu->on_decide());
  EXPECT_TRUE(HasChild(*menu, "turn"));
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  menu->children.clear();

  // The target cell commits the default action there: the menu is gone and the unit has acted.
  sounds.played.clear();
  PointAt(foe->cell);
  EXPECT_TRUE(menu->on_decide());
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  EXPECT_EQ(menu->parent(), nullptr);
  EXPECT_EQ(battle->board.acted.count(u->id), 1u);
}

TEST_F(MovedMenu, AClickWhileAnotherSkillIsHighlightedIsRefused) {
  auto u = Commanded();
  auto foe = Place(2, 2, {4, 5});
  auto menu = Open(u);
  ASSERT_TRUE(menu && menu->menu);
  ShowTarget(u, foe->cell);
  // Row 1 is the unit's other skill, aimed at the same foe.
  ASSERT_TRUE(menu->menu->SetCursor(menu2::Cell{0, 1}, true));
  EXPECT_EQ(menu->highlighted, nullptr);
  sounds.played.clear();
  PointAt(foe->cell);
  EXPECT_FALSE(menu->on_decide());
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se003"});
  EXPECT_EQ(battle->board.acted.count(u->id), 0u);
}

TEST_F(MovedMenu, TheCursorShowsImageSixAndTheNameOverATargetAndTheReasonOverARefusedCell) {
  auto u = Commanded();
  auto foe = Place(2, 2, {4, 5});
  auto menu = Open(u);
  ASSERT_TRUE(menu && menu->menu && menu->range_errors);
  ShowTarget(u, foe->cell);
  // A friend in reach: a cell the default action refuses.
  (*menu->range_errors)[grid_2{3, 4}] = kb::grid_error_t::mismatch_group;
  battle->grid_cursor.active = false;
  cursor->set_cell(foe->cell, true);
  EXPECT_EQ(battle->grid_cursor.image, kb::moved_cursor_on_target);
  EXPECT_EQ(caption->text, u->name());

  const auto refused = menu->range_errors->find(grid_2{3, 4});
  ASSERT_NE(refused, menu->range_errors->end());
  const std::string reason = kb::grid_error_text(static_cast<int32_t>(refused->second));
  ASSERT_FALSE(reason.empty());
  cursor->set_cell({3, 4}, true);
  EXPECT_EQ(caption->text, reason);
  EXPECT_EQ(battle->grid_cursor.image, kb::moved_cursor_off_target);
}

TEST_F(MovedMenu, HighlightingAnotherSkillOrLosingTheTopGivesBackTheCursorHolds) {
  auto u = Commanded();
  Place(2, 2, {4, 5});
  // What the main phase alone holds once a menu has come and gone.
  auto menu = Open(u);
  menu->end();
  menu.reset();
  Tick();
  const int32_t before = cursor->active_count;
  menu = Open(u);
  ASSERT_TRUE(menu && menu->menu);
  ASSERT_NE(menu->highlighted, nullptr);
  EXPECT_GE(cursor->active_count, 1);
  EXPECT_TRUE(menu->stick_hold);
  EXPECT_EQ(cursor->stick_lock(), menu->stick_hold) << "the live lock is the menu's";
  EXPECT_TRUE(battle->grid_panels[kb::own_cell_panel]->visible);
  EXPECT_TRUE(battle->grid_images[kb::own_cell_marker]->visible);
  EXPECT_EQ(battle->grid_images[kb::own_cell_marker]->cells, std::vector<grid_2>{u->cell});
  const int32_t held = cursor->active_count;
  const int32_t requests = static_cast<int32_t>(menu->cursor_requests.size());

  ASSERT_TRUE(menu->menu->SetCursor(menu2::Cell{0, 1}, true));
  EXPECT_EQ(menu->highlighted, nullptr);
  EXPECT_FALSE(battle->grid_panels[kb::own_cell_panel]->visible);
  EXPECT_FALSE(battle->grid_images[kb::own_cell_marker]->visible);
  EXPECT_TRUE(menu->cursor_requests.empty());
  EXPECT_EQ(cursor->active_count, held - requests);
  EXPECT_FALSE(menu->stick_hold);
  EXPECT_EQ(caption->text, u->name());
  EXPECT_EQ(status->unit, u);
  EXPECT_TRUE(status->visible);

  // Back on the default action, then a child takes the top: the holds go again.
  ASSERT_TRUE(menu->menu->SetCursor(menu2::Cell{0, 0}, true));
  EXPECT_TRUE(menu->stick_hold);
  menu->on_top(false);
  EXPECT_TRUE(menu->cursor_requests.empty());
  EXPECT_FALSE(menu->stick_hold);
  EXPECT_EQ(menu->highlighted, nullptr);

  // The phase going away gives back what it holds.
  menu->on_top(true);
  EXPECT_TRUE(menu->stick_hold);
  std::weak_ptr<kb::pc_moved_menu_phase_t> gone = menu;
  std::weak_ptr<int> lock = menu->stick_hold;
  menu->end();
  menu.reset();
  Tick();
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(lock.expired()) << "the stick moves the grid cursor again";
  EXPECT_EQ(cursor->active_count, before);
}

TEST_F(MovedMenu, CancelPutsTheUnitBackWhereItStoodAndPlaysTheCancelSound) {
  auto u = Commanded();
  u->facing = 2;
  auto menu = Open(u);
  ASSERT_TRUE(menu);
  // The walk moved and turned the unit after its undo position was recorded.
  u->cell = {6, 7};
  u->facing = 0;
  sounds.played.clear();
  EXPECT_TRUE(menu->on_cancel());
  EXPECT_EQ(u->cell, (grid_2{4, 4}));
  EXPECT_EQ(u->facing, 2);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se002"});
  EXPECT_EQ(menu->parent(), nullptr);
}

TEST_F(MovedMenu, NumberKeysChooseRowsHereButNotInTheSkillMenu) {
  auto u = Commanded();
  auto menu = Open(u);
  ASSERT_TRUE(menu && menu->menu);
  // "3": the third row, "finish".
  ASSERT_EQ(menu->menu->GetRowCount(), 3u);
  Key(0x04, true);
  bool consumed = false;
  EXPECT_FALSE(menu->on_shortcut(consumed, true));
  EXPECT_TRUE(consumed);
  EXPECT_TRUE(HasChild(*menu, "turn"));
  ClearKeys();

  kb::pc_skillitem_menu_args_t args;
  args.manager = &Manager();
  args.argument = kb::side_player;
  args.main = main;
  args.kind = kb::skill_menu_kind_own;
  auto skills = main->push<kb::pc_skill_menu_phase_t>(args);
  Tick();
  Tick();
  ASSERT_TRUE(skills && skills->menu);
  Key(0x03, true);
  consumed = false;
  EXPECT_TRUE(skills->on_shortcut(consumed, true));
  EXPECT_FALSE(consumed);
  EXPECT_TRUE(skills->children.empty());
}

}  // namespace
