// A player unit's command through the real phase tree: the dispatcher of a
// unit that may not move, "return" for a called unit, the end of the walk
// (where the unit stands, the confirm sound) and the walk of a skill that
// moves before it acts.
#include "battle/turn/unit_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/Startup.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/message_phases.h"
#include "battle/phase/spot_phases.h"
#include "battle/system/formulas.h"
#include "battle/system/grid.h"
#include "battle/system/records.h"
#include "battle/system/unit.h"
#include "battle/turn/moved_menu.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/turn_roots.h"
#include "tests/battle/turn/MainFixture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

using namespace phase_fixture;
using kestrin::field::grid_2;

// A body the test moves and holds busy by hand; it keeps what it was given, in order.
class walk_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return position; }
  void queue_callback(std::function<void()> callback) override {
    given.push_back("callback");
    if (callback) callback();
  }
  void queue_wait(double seconds) override { given.push_back("wait " + std::to_string(seconds)); }
  void push_move(const grid_2& cell, float speed) override {
    given.push_back("move");
    moves.push_back(cell);
    speeds.push_back(speed);
  }
  bool is_busy() const override { return busy; }
  int32_t direction() const override { return facing; }
  /// Stands at a point given in cells (x across, y down the rows).
  void StandAt(double x, double y) {
    const kestrin::field::battle_grid_t& g = kestrin::field::battle_grid();
    position.x = static_cast<float>(g.origin[0] + x * g.cell_width);
    position.z = static_cast<float>(g.origin[2] + (g.height - y) * g.cell_depth);
  }

  bool busy = false;
  int32_t facing = 0;
  std::vector<std::string> given;
  std::vector<grid_2> moves;
  std::vector<float> speeds;
};

// A player unit whose conditions keep it from moving this turn.
class rooted_unit_t : public kb::pc_unit_t {
 public:
  kb::command_flags_t command_flags(bool moved, bool acted) override {
    kb::command_flags_t flags = kb::pc_unit_t::command_flags(moved, acted);
    flags[0] = 0;
    return flags;
  }
};

class UnitCommand : public main_fixture::MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    saved_hooks_ = kb::move_action_hooks();
  }
  void TearDown() override {
    kb::move_action_hooks() = saved_hooks_;
    ClearKeys();
    Manager().root.reset();
    MainFixture::TearDown();
  }
  template <class Unit = kb::pc_unit_t>
  std::shared_ptr<Unit> Place(int32_t id, grid_2 cell) {
    return PlaceUnit<Unit>(id, 0, cell, 10.0f);
  }
  /// The unit's dispatcher under the main phase, started on the unit as the decision makes it.
  std::shared_ptr<kb::pc_command_menu_phase_t> Dispatcher(kb::pc_main_phase_t& main,
                                                          const std::shared_ptr<kb::unit_t>& unit) {
    main.unit_state = std::make_unique<kb::unit_state_t>(unit);
    kb::pc_sub_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.main = std::static_pointer_cast<kb::pc_main_phase_t>(main.shared_from_this());
    return main.push<kb::pc_command_menu_phase_t>(args);
  }
  template <class T>
  static std::shared_ptr<T> Child(const kb::phase_t& p) {
    for (const auto& child : p.children)
      if (auto found = std::dynamic_pointer_cast<T>(child)) return found;
    return nullptr;
  }

  kb::move_action_hooks_t saved_hooks_;
};

// A unit that may not move goes straight to the command list, marked as having stayed, so that what
// it does next counts as its move; the dispatcher never shows a menu of its own.
TEST_F(UnitCommand, AUnitThatMayNotMoveOpensTheCommandListAsHavingStayed) {
  auto unit = Place<rooted_unit_t>(1, {4, 4});
  auto main = Main();
  ASSERT_TRUE(main->decide_unit(unit, false));
  auto dispatcher = Child<kb::pc_command_menu_phase_t>(*main);
  ASSERT_TRUE(dispatcher);
  Tick();
  ASSERT_TRUE(main->unit_state);
  EXPECT_FALSE(main->unit_state->may_do[0]);
  EXPECT_TRUE(Child<kb::pc_moved_menu_phase_t>(*main)) << "the command list, beside the dispatcher";
  EXPECT_FALSE(Child<kb::pc_point_phase_t>(*dispatcher)) << "no choice of a cell";
  EXPECT_TRUE(main->unit_state->post_move_menu);
  EXPECT_TRUE(dispatcher->auto_entered);
  EXPECT_EQ(dispatcher->dispatch_state, 0);
  EXPECT_FALSE(dispatcher->menu);
}

// "return" sends a called unit away and gives its linked unit back spirit: btlConfig 29 (1 when absent
// or not a number) times the unit's level value, never above the linked unit's maximum; without a linked
// unit the rest still happens.
TEST_F(UnitCommand, ReturnSendsTheCalledUnitAwayAndRefundsItsLinkedUnitsSpirit) {
  tables.texts[kb::text_return_question] = "Send %s back?";
  struct Case {
    const char* name;
    std::optional<float> factor;
    bool linked;
    float spirit_before;
    float spirit_after;
    float popup;  // 0: none
  } cases[] = {
      {"absent factor", std::nullopt, true, 2.0f, 7.0f, 5.0f},
      {"factor 1.9 counts as 1", 1.9f, true, 2.0f, 7.0f, 5.0f},
      {"not a number counts as 1", std::numeric_limits<float>::quiet_NaN(), true, 2.0f, 7.0f, 5.0f},
      {"beyond an int counts as 1", 1e30f, true, 2.0f, 7.0f, 5.0f},
      {"factor 2 to full", 2.0f, true, 4.0f, 10.0f, 10.0f},
      {"full stays full", std::nullopt, true, 10.0f, 10.0f, 5.0f},
      {"factor 0 gives nothing", 0.0f, true, 2.0f, 2.0f, 0.0f},
      {"no linked unit", std::nullopt, false, 2.0f, 2.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    battle->board.units.clear();
    battle->events.clear();
    sounds.played.clear();
    tables.config.erase(kb::return_spirit_config);
    if (c.factor) tables.config[kb::return_spirit_config] = *c.factor;
    auto owner = Place(1, {2, 2});
    owner->spirit = c.spirit_before;
    auto called = Place(2, {3, 2});
    called->group_flag = 1;
    called->level = 3;
    // A level value of 5 at any level.
    kestrin::raceinf_t race = testkit::RaceInf(7, 0, 1);
    testkit::PutRecordWord(race.bytes.data() + 12, 0x2);
    const float value = 5.0f;
    std::memcpy(race.bytes.data() + kb::race_upkeep_base_at, &value, sizeof value);
    called->raceinf = race;
    ASSERT_EQ(kb::scaled_level_value(race, called->level), 5);
    if (c.linked) called->linked = owner;

    auto main = Main();
    auto dispatcher = Dispatcher(*main, called);
    ASSERT_TRUE(dispatcher);
    kb::cmd_enable_t off(5, false);
    EXPECT_FALSE(dispatcher->dispatch(off, *dispatcher, nullptr)) << "a disabled return asks nothing";
    kb::cmd_enable_t on(5, true);
    ASSERT_TRUE(dispatcher->dispatch(on, *dispatcher, nullptr));
    auto question = Child<kb::yes_no_phase_t>(*dispatcher);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->caption, "Send " + called->name() + " back?");
    EXPECT_EQ(main->command_memory.last_command, 5);

    ASSERT_TRUE(question->on_yes());
    EXPECT_TRUE(called->away) << "without a body it leaves at once";
    EXPECT_EQ(std::count(battle->board.units.begin(), battle->board.units.end(), called), 0);
    auto wait = Child<kb::wait_action_phase_t>(*dispatcher);
    ASSERT_TRUE(wait) << "the camera stays on the unit while it leaves";
    EXPECT_EQ(wait->unit.lock(), called);
    EXPECT_TRUE(wait->follow);
    EXPECT_EQ(wait->finish_flags, 3);
    EXPECT_FALSE(question->yes_action) << "the question lets go of what it held";
    EXPECT_FLOAT_EQ(owner->spirit, c.spirit_after);
    std::vector<const kb::popup_event_t*> popups;
    for (const auto& e : battle->events)
      if (auto* p = dynamic_cast<const kb::popup_event_t*>(e.get())) popups.push_back(p);
    if (c.popup > 0.0f) {
      ASSERT_EQ(popups.size(), 1u);
      EXPECT_EQ(popups[0]->unit.lock(), owner);
      EXPECT_EQ(popups[0]->kind, kb::popup_return_spirit);
      EXPECT_FLOAT_EQ(popups[0]->value, c.popup);
    } else {
      EXPECT_TRUE(popups.empty());
    }
    EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  }
}

TEST_F(UnitCommand, SayingNoToReturnKeepsTheUnit) {
  auto called = Place(2, {3, 2});
  called->group_flag = 1;
  auto main = Main();
  auto dispatcher = Dispatcher(*main, called);
  ASSERT_TRUE(dispatcher);
  kb::cmd_enable_t on(5, true);
  ASSERT_TRUE(dispatcher->dispatch(on, *dispatcher, nullptr));
  auto question = Child<kb::yes_no_phase_t>(*dispatcher);
  ASSERT_TRUE(question);
  sounds.played.clear();
  ASSERT_TRUE(question->on_no());
  EXPECT_FALSE(called->away);
  EXPECT_FALSE(Child<kb::wait_action_phase_t>(*dispatcher));
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se002"});
}

// The walk ends where the body stands: the cell is the floor of its position (3.99 is still column 3),
// a body at no usable point leaves the unit where it was; the confirm sound follows the volume setting.
TEST_F(UnitCommand, TheWalkEndsInTheCellTheBodyStandsInWithTheConfirmSoundAtTheVolume) {
  struct Case {
    const char* name;
    double x;
    int32_t volume;
    grid_2 cell;
  } cases[] = {
      {"short of column 4", 3.99, 100, {3, 5}},
      {"silent at volume 0", 3.99, 0, {3, 5}},
      {"no usable point", std::numeric_limits<double>::quiet_NaN(), 100, {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    battle->board.units.clear();
    auto unit = Place(1, {8, 8});
    auto body = std::make_shared<walk_body_t>();
    body->StandAt(c.x, 5.5);
    body->facing = 3;
    unit->body = body;
    auto main = Main();
    auto dispatcher = Dispatcher(*main, unit);
    ASSERT_TRUE(dispatcher);
    main->unit_state->list_b = {{7, 8}, {6, 8}};
    kb::pc_step_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.main = main;
    args.dispatcher = dispatcher;
    body->busy = true;
    auto walk = dispatcher->push<kb::pc_move_phase_t>(args);
    ASSERT_TRUE(walk);
    EXPECT_EQ(body->speeds, (std::vector<float>{kb::move_action_speed, kb::move_action_speed}))
        << "btlConfig 46 is absent";
    sounds.volume = c.volume;
    sounds.played.clear();
    walk->update(1.0 / 60.0, false, true);
    EXPECT_EQ(unit->cell, grid_2(8, 8)) << "not while the body walks";
    body->busy = false;
    walk->update(1.0 / 60.0, false, true);
    EXPECT_EQ(unit->cell, c.cell);
    EXPECT_EQ(unit->facing, std::isfinite(c.x) ? 3 : 0);
    EXPECT_EQ(sounds.played, c.volume > 0 ? std::vector<std::string>{"se001"} : std::vector<std::string>{});
    EXPECT_TRUE(Child<kb::pc_moved_menu_phase_t>(*dispatcher)) << "the command list follows";
  }
  sounds.volume = 100;
}

// A skill that moves before it acts: the caption, the gauges, the voice, the start effect and its wait,
// then the walk; the turn end follows once the body has played it all, and comes back whenever the walk
// is top again. An actor that died or is gone by then ends in a finalize without a unit.
TEST_F(UnitCommand, TheMoveThenActWalkHandsToTheTurnEndOrWithoutItsActorToAFinalize) {
  tables.texts[kb::text_move_action] = "%s!";
  tables.Skill(30, 1);
  tables.names[30] = "Leap";
  std::vector<std::string> order;
  std::shared_ptr<walk_body_t> body;
  kb::move_action_hooks().voice_kind = [](const kb::skill_record_t&) { return 9; };
  kb::move_action_hooks().start_effect = [&order](const std::shared_ptr<kb::unit_t>&,
                                                  const kb::skill_record_t&) {
    order.push_back("effect");
    return 0.5;
  };
  kb::move_action_hooks().fade_unit_gauge = [&order, &body](const std::shared_ptr<kb::unit_t>& u) {
    order.push_back("gauges of " + std::to_string(u ? u->id : 0) + " after " +
                    std::to_string(body->given.size()));
  };
  for (const char* ending : {"lives", "died", "gone"}) {
    SCOPED_TRACE(ending);
    order.clear();
    battle->board.units.clear();
    std::shared_ptr<kb::unit_t> unit = Place(1, {4, 4});
    body = std::make_shared<walk_body_t>();
    body->StandAt(4.5, 4.5);
    unit->body = body;
    auto main = Main();
    main->unit_state = std::make_unique<kb::unit_state_t>(unit);
    kb::pc_move_action_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.main = main;
    kb::action_request_t request;
    request.actor = unit;
    request.skill = tables.skill_record(30);
    request.optional_cell = grid_2{5, 4};
    args.requests = {request};
    request = {};
    body->busy = true;
    auto walk = main->push<kb::pc_move_action_phase_t>(args);
    ASSERT_TRUE(walk);
    args.requests.clear();
    EXPECT_EQ(order, (std::vector<std::string>{"gauges of 1 after 0", "effect"}));
    EXPECT_EQ(body->given, (std::vector<std::string>{"callback", "wait 0.500000"}))
        << "the voice, then the wait for the start effect";
    EXPECT_EQ(walk->skill_id, 30);
    Tick();
    EXPECT_FALSE(Child<kb::pc_turn_phase_t>(*walk)) << "not while the body plays";

    if (std::string(ending) == "died") unit->life = 0.0f;
    if (std::string(ending) == "gone") {
      battle->board.units.clear();
      main->unit_state.reset();
      unit.reset();
      ASSERT_TRUE(walk->acting.expired()) << "the walk holds its actor weakly";
    }
    body->busy = false;
    Tick();
    if (std::string(ending) == "lives") {
      auto turn_end = Child<kb::pc_turn_phase_t>(*walk);
      ASSERT_TRUE(turn_end) << "the turn end, as the walk's child";
      EXPECT_EQ(turn_end->unit, unit);
      EXPECT_EQ(turn_end->value, 30);
      // The turn end gone without the chain cleared: the walk is top again and opens it again.
      walk->children.clear();
      Tick();
      EXPECT_TRUE(Child<kb::pc_turn_phase_t>(*walk)) << "it reopens";
      continue;
    }
    ASSERT_EQ(main->children.size(), 1u) << "the walk went";
    auto finalize = Child<kb::finalize_phase_t>(*main);
    ASSERT_TRUE(finalize);
    EXPECT_TRUE(finalize->acting_unit.expired()) << "a finalize without a unit";
  }
}

}  // namespace
