// The phase manager and the turn cycle: the waiting root, the run's pending
// start, the roots in their order with their arguments, the shared step
// machines, a game end over an open menu, bad roots, and two hundred frames
// through the turn roots with status doubles.
#include <gtest/gtest.h>

#include "battle/turn/appearance_phases.h"

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "battle/phase/command_phases.h"
#include "battle/phase/input_phase.h"
#include "battle/phase/poison_phases.h"
#include "battle/phase/trap_phases.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/spot.h"
#include "battle/system/unit_body.h"
#include "tests/battle/phase/PhaseFixture.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/testkit/UnitRecords.h"

namespace {

using namespace phase_fixture;

constexpr int32_t kPc = kb::side_player;
constexpr int32_t kNpc = kb::side_computer;

using TurnCycle = PhaseFixture;

TEST_F(TurnCycle, TheWaitingRootStaysUntilTheRunsStartOfATurnCycleReplacesIt) {
  EXPECT_TRUE(Manager().begin);
  ASSERT_EQ(Current(), "begin_wait");
  EXPECT_FALSE(Manager().begin);
  const std::shared_ptr<kb::phase_t> waiting = Manager().root;
  EXPECT_EQ(waiting->argument, 0);
  for (int i = 0; i < 100; ++i) Tick();
  EXPECT_EQ(Manager().root, waiting) << "it never ends by itself";
  EXPECT_TRUE(waiting->top && waiting->focus);

  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  EXPECT_EQ(Manager().root, waiting) << "the pending root waits for the next request";
  Tick();
  EXPECT_FALSE(waiting->top || waiting->focus) << "the waiting root got its end notifications";
  EXPECT_EQ(RootName(Manager().ended.get()), "beginturn")
      << "the start of the cycle was ticked in that frame and ended at its first update";
  EXPECT_FALSE(Manager().root);
  // The waiting root's own `next` never runs: the next root is the cycle start's successor.
  EXPECT_EQ(Current(), "pc_upkeep");
  EXPECT_EQ(Manager().root->argument, kPc);
  EXPECT_EQ(battle->board.player_turn, 1);
}

TEST_F(TurnCycle, ARootScheduledBeforeTheFirstRequestMakesNoWaitingRoot) {
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  EXPECT_FALSE(Manager().begin);
  EXPECT_EQ(Current(), "beginturn");
  Tick();
  EXPECT_EQ(Current(), "pc_upkeep") << "a waiting root here would never end";
}

TEST_F(TurnCycle, RunSchedulesTheFirstTurnCycleThroughTheInstalledServices) {
  Tick();
  ASSERT_EQ(RootName(Manager().root.get()), "begin_wait");
  battle->run();
  EXPECT_EQ(RootName(Manager().pending.get()), "beginturn");
  // The battle's own update drives the tick.
  battle->update(1.0 / 60.0);
  EXPECT_EQ(RootName(Manager().ended.get()), "beginturn");
  battle->update(1.0 / 60.0);
  EXPECT_EQ(Current(), "pc_upkeep") << "its first step's phase takes this frame";
  EXPECT_EQ(battle->player_turns, 1);
}

// The name of a child phase of the turn cycle's roots.
std::string ChildName(const kb::phase_t* p) {
  if (dynamic_cast<const kb::poison_phase_t*>(p)) return "poison";
  if (dynamic_cast<const kb::condition_phase_t*>(p)) return "condition";
  if (dynamic_cast<const kb::smelling_phase_t*>(p)) return "smelling";
  if (dynamic_cast<const kb::trap_phase_t*>(p)) return "trap";
  if (dynamic_cast<const kb::cleanup_phase_t*>(p)) return "cleanup";
  if (dynamic_cast<const kb::turn_command_phase_t*>(p)) return "turn_command";
  if (dynamic_cast<const kb::returned_heal_phase_t*>(p)) return "returned_heal";
  if (dynamic_cast<const kb::mapexp_phase_t*>(p)) return "mapexp";
  if (dynamic_cast<const kb::hotspot_phase_t*>(p)) return "hotspot";
  if (dynamic_cast<const kb::cure_phase_t*>(p)) return "cure";
  if (dynamic_cast<const kb::cost_phase_t*>(p)) return "cost";
  if (dynamic_cast<const kb::fallfar_phase_t*>(p)) return "fallfar";
  if (dynamic_cast<const kb::upkeep_turn_phase_t*>(p)) return "upkeep_turn";
  if (dynamic_cast<const kb::end_turn_phase_t*>(p)) return "end_turn";
  if (dynamic_cast<const kb::finalize_phase_t*>(p)) return "finalize";
  if (dynamic_cast<const kb::popnpc_phase_t*>(p)) return "popnpc";
  if (dynamic_cast<const kb::summon_phase_t*>(p)) return "summon";
  if (dynamic_cast<const kb::popnpcsign_phase_t*>(p)) return "popnpcsign";
  return "other";
}

TEST_F(TurnCycle, UpkeepStepsPushTheirPhaseAndKeepTheirStep) {
  struct plain_upkeep_t : kb::upkeep_phase_t {
    using upkeep_phase_t::upkeep_phase_t;
  };
  ASSERT_TRUE(Manager().set_root<plain_upkeep_t>(kb::phase_args_t{&Manager(), kPc}));
  auto& upkeep = static_cast<plain_upkeep_t&>(*Manager().root);
  while (!upkeep.children.empty()) upkeep.children.front()->end();
  const struct {
    int32_t step;
    const char* child;
  } rows[] = {{2, "turn_command"}, {7, "poison"}, {8, "upkeep_turn"}, {9, "condition"}, {15, "smelling"}};
  for (const auto& row : rows) {
    upkeep.step_index = row.step;
    EXPECT_FALSE(upkeep.step()) << row.step;
    ASSERT_EQ(upkeep.children.size(), 1u) << row.step;
    EXPECT_EQ(ChildName(upkeep.children.front().get()), row.child);
    EXPECT_EQ(upkeep.children.front()->argument, kPc);
    EXPECT_EQ(upkeep.step_index, row.step) << "the step stays, so a later step may offer it again";
    upkeep.children.front()->end();
  }
  upkeep.step_index = 16;
  EXPECT_FALSE(upkeep.step()) << "then the finalize, which every upkeep ends with";
  ASSERT_EQ(upkeep.children.size(), 1u);
  EXPECT_EQ(ChildName(upkeep.children.front().get()), "finalize");
  upkeep.children.front()->end();
  upkeep.step_index = 10;
  EXPECT_TRUE(upkeep.step()) << "a step that is no entry only asks for the children";
}

TEST_F(TurnCycle, EveryStatusStepOfBothSidesPushesItsPhaseInTurn) {
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  std::vector<std::string> pushed;
  const kb::phase_t* last = nullptr;
  int cycles = 0;
  for (int frame = 0; frame < 200 && cycles < 2; ++frame) {
    Tick();
    const kb::phase_t* root = Manager().root ? Manager().root.get() : Manager().ended.get();
    if (RootName(root) == "beginturn") ++cycles;
    const kb::phase_t* child = root && !root->children.empty() ? root->children.front().get() : nullptr;
    if (child && child != last) pushed.push_back(RootName(root) + ":" + ChildName(child));
    last = child;
  }
  // A root's first child starts with the root and ends in that frame, so it is not seen after a tick:
  // the stage commands of the upkeeps and the units' end of turn. With no unit of its own the player's
  // main phase asks "End turn ?" at once (the fixture then ends the turn, as the player would).
  EXPECT_EQ(pushed, (std::vector<std::string>{
                        "pc_upkeep:returned_heal", "pc_upkeep:hotspot", "pc_upkeep:cure", "pc_upkeep:cost",
                        "pc_upkeep:fallfar", "pc_upkeep:poison", "pc_upkeep:upkeep_turn", "pc_upkeep:condition",
                        "pc_upkeep:mapexp", "pc_upkeep:smelling", "pc_upkeep:finalize", "pc_main:other",
                        "pc_end:trap", "pc_end:cleanup",
                        "npc_upkeep:hotspot", "npc_upkeep:cure", "npc_upkeep:cost", "npc_upkeep:fallfar",
                        "npc_upkeep:poison", "npc_upkeep:upkeep_turn", "npc_upkeep:condition",
                        "npc_upkeep:popnpc", "npc_upkeep:summon", "npc_end:cleanup", "npc_end:popnpcsign"}))
      << "each phase once a turn, the cost's fall phase after it";
}

TEST_F(TurnCycle, OnlyThePlayersEndOfTurnPushesATrapPhase) {
  const struct {
    int32_t side;
    const char* child;
  } rows[] = {{kPc, "trap"}, {kNpc, "cleanup"}};
  for (const auto& row : rows) {
    if (row.side == kPc)
      ASSERT_TRUE(Manager().set_root<kb::pc_end_phase_t>(kb::phase_args_t{&Manager(), row.side}));
    else
      ASSERT_TRUE(Manager().set_root<kb::npc_end_phase_t>(kb::phase_args_t{&Manager(), row.side}));
    auto& end = static_cast<kb::end_phase_t&>(*Manager().root);
    ASSERT_EQ(end.children.size(), 1u) << "the units' end of turn always starts";
    EXPECT_EQ(ChildName(end.children.front().get()), "end_turn");
    end.children.front()->end();
    end.step_index = 1;
    end.step();
    ASSERT_EQ(end.children.size(), 1u) << row.side;
    EXPECT_EQ(ChildName(end.children.front().get()), row.child) << row.side;
  }
}

TEST_F(TurnCycle, AGameEndTakesOverUnderAnOpenMenuAtTheNextFrame) {
  // The main phase stays while a menu is open over it.
  kb::pc_main_args_t args;
  args.manager = &Manager();
  args.argument = kPc;
  ASSERT_TRUE(Manager().set_root<kb::pc_main_phase_t>(args));
  const std::shared_ptr<kb::phase_t> main = Manager().root;
  auto menu = Child(*main, "menu");
  auto submenu = Child(*menu, "submenu");
  Tick();
  ASSERT_TRUE(submenu->top);
  Calls().clear();

  ASSERT_TRUE(kb::schedule_gameend(Manager(), kPc));
  Tick();
  EXPECT_EQ(RootName(Manager().root.get()), "gameend") << "it took over in the next frame";
  EXPECT_EQ(Manager().root->stamp, Manager().stamp);
  EXPECT_EQ(menu->parent(), main) << "the menus stay on the ended root";
  EXPECT_EQ(submenu->parent(), menu);
  EXPECT_TRUE(Calls().empty()) << "and get no notification: " << (Calls().empty() ? "" : Calls().front());
  EXPECT_TRUE(submenu->top) << "its flags are as they were";
}

TEST_F(TurnCycle, TheGameEndStaysTheRootAndAsksTheBattleToEnd) {
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  Tick();
  ASSERT_TRUE(kb::schedule_gameend(Manager(), kPc));
  for (int i = 0; i < 10 && !battle->end_requested; ++i) Tick();
  EXPECT_TRUE(battle->end_requested);
  EXPECT_EQ(Current(), "gameend") << "it never ends itself";
  EXPECT_FALSE(Tick(1.0 / 60.0, false));
  EXPECT_TRUE(Tick(1.0 / 60.0, true));
}

TEST_F(TurnCycle, BadRootsLeaveNoRoot) {
  struct throwing_t : kb::phase_t {
    explicit throwing_t(const kb::phase_args_t& a) : phase_t(a) { throw std::runtime_error("no root"); }
  };
  struct declining_t : kb::phase_t {
    using phase_t::phase_t;
    bool start() override { return false; }
  };
  Manager().begin = false;
  EXPECT_FALSE(Manager().set_root<throwing_t>(kb::phase_args_t{&Manager(), 0}));
  EXPECT_FALSE(Manager().root);
  EXPECT_NE(testkit::LogText().find("error: no root"), std::string::npos);
  EXPECT_FALSE(Manager().set_root<declining_t>(kb::phase_args_t{&Manager(), 0}));
  EXPECT_FALSE(Manager().root);
  EXPECT_FALSE(Manager().set_pending<declining_t>(kb::phase_args_t{&Manager(), 0}));
  EXPECT_FALSE(Manager().pending);
  EXPECT_EQ(Current(), "");

  // A root whose next installs nothing leaves the manager empty.
  ASSERT_TRUE(Manager().set_root<recording_phase_t>(kb::phase_args_t{&Manager(), 0}, "R"));
  Calls().clear();
  EXPECT_TRUE(Manager().root->end());
  EXPECT_EQ(Calls(), std::vector<std::string>{"R on_end"});
  EXPECT_EQ(Current(), "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"R on_end", "R next"}));
  EXPECT_FALSE(Manager().ended);

  // A phase that is neither pending nor current is no root to end.
  auto stranger = std::make_shared<recording_phase_t>(kb::phase_args_t{&Manager(), 0}, "S");
  EXPECT_FALSE(Manager().end_root(stranger.get()));
  EXPECT_FALSE(Manager().end_root(nullptr));
  EXPECT_FALSE(stranger->end());
}

TEST_F(TurnCycle, ClearDropsEveryRootWithoutNotification) {
  ASSERT_TRUE(Manager().set_root<recording_phase_t>(kb::phase_args_t{&Manager(), 0}, "current"));
  std::weak_ptr<kb::phase_t> current = Manager().root;
  ASSERT_TRUE(Manager().set_pending<recording_phase_t>(kb::phase_args_t{&Manager(), 0}, "pending"));
  std::weak_ptr<kb::phase_t> pending = Manager().pending;
  Calls().clear();
  Manager().clear();
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(current.expired() && pending.expired());
}

TEST_F(TurnCycle, TheUpkeepsEndTakesTheHotSpotsVisitorsAndBringsEveryBodysLookBack) {
  struct looks_t : battle_test::recording_body_services_t {
    void queue_passive_anime(kb::puppet_t& body, const kb::passive_anime_t& names) override {
      log.push_back({&body, "anime '" + names.stand + "'"});
    }
    void queue_lightness(kb::puppet_t& body, float lightness, double) override {
      log.push_back({&body, "lightness " + std::to_string(lightness)});
    }
    std::vector<std::pair<kb::puppet_t*, std::string>> log;
  } looks;
  struct body_t : kb::puppet_t {
    explicit body_t(kestrin::field::grid_2 cell) {
      const auto& g = kestrin::field::battle_grid();
      position.x = g.origin[0] + (static_cast<float>(cell.x) + 0.5f) * g.cell_width;
      position.z = g.origin[2] + (static_cast<float>(g.height - cell.y) - 0.5f) * g.cell_depth;
    }
    kb::vec3_t attachment_point(int32_t) override { return position; }
  };
  const kestrin::field::battle_grid_t saved_grid = kestrin::field::battle_grid();
  kestrin::field::battle_grid() = {};
  kestrin::field::battle_grid().width = 10;
  kestrin::field::battle_grid().height = 10;
  kb::set_unit_body_services(&looks);

  const auto place = [&](int32_t id, int32_t group, float life, kestrin::field::grid_2 cell, bool with_body) {
    auto u = std::make_shared<kb::unit_t>();
    u->id = id;
    u->group = group;
    u->life = life;
    u->cell = cell;
    u->unitinf = testkit::UnitInf(9, 0, 0);
    if (with_body) u->body = std::make_shared<body_t>(cell);
    battle->board.units.push_back(u);
    return u;
  };
  auto player = place(1, 0, 5.0f, {2, 2}, true);
  place(2, 2, 5.0f, {3, 2}, true);   // the other side
  place(3, 0, 0.5f, {4, 2}, true);   // life below 1
  place(4, 0, 5.0f, {5, 5}, false);  // no body
  kb::spot_params_t p;
  p.battle = &battle->board;
  p.rects = {{2, 2, 5, 3}};
  p.target_mask = 0xffff;
  p.group = 0;
  auto hot = kb::make_hot_spot(p);
  battle->spots.insert(hot);
  hot->visitors = {99};

  struct plain_upkeep_t : kb::upkeep_phase_t {
    using upkeep_phase_t::upkeep_phase_t;
  };
  ASSERT_TRUE(Manager().set_root<plain_upkeep_t>(kb::phase_args_t{&Manager(), kPc}));
  Tick();
  EXPECT_EQ(hot->visitors, std::set<int32_t>{1});
  EXPECT_EQ(RootName(Manager().ended.get()), "other") << "it ended";
  ASSERT_EQ(looks.log.size(), 6u) << "two commands for each of the three bodies";
  EXPECT_EQ(looks.log[0].first, player->body.get());
  EXPECT_EQ(looks.log[0].second, "anime ''");
  EXPECT_EQ(looks.log[1].second, "lightness 1.000000");

  kb::set_unit_body_services(nullptr);
  kestrin::field::battle_grid() = saved_grid;
}

TEST_F(TurnCycle, TwoHundredFramesThroughTheTurnRootsTheStatusPhasesAndStatusDoubles) {
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  std::vector<std::string> roots;
  std::vector<std::string> started;
  const kb::phase_t* seen = nullptr;
  for (int frame = 1; frame <= 200; ++frame) {
    Tick();
    // The computer's appearance phases: seen as the root's newest child after the frame that pushed them.
    const kb::phase_t* root = Manager().root.get();
    const kb::phase_t* child = root && !root->children.empty() ? root->children.front().get() : nullptr;
    if (child && child != seen) {
      const std::string name = ChildName(child);
      if (name == "popnpc" || name == "summon" || name == "popnpcsign")
        started.push_back(name + "@" + std::to_string(child->argument));
    }
    seen = child;
    // The root ticked this frame: the current one, or the one that ended in it.
    const kb::phase_t* ticked = Manager().root ? Manager().root.get() : Manager().ended.get();
    roots.push_back(RootName(ticked) + "@" + std::to_string(ticked ? ticked->argument : -1));
  }
  // One cycle is 57 frames: each root ends once its children have, and each child takes a frame. Every
  // upkeep step from 9 on that finds nothing else to start offers the finalize, which always starts and
  // settles in a frame: the player's upkeep plays it three times here (its own later steps, the map
  // experience among them, run between), the computer's once. The computer's appearance and summoning
  // at its upkeep and its signs at its end start here and take a frame each.
  std::vector<std::string> cycle;
  for (const auto& [root, frames] : std::vector<std::pair<std::string, int>>{{"beginturn@0", 1},
                                                                             {"pc_upkeep@1", 23},
                                                                             {"pc_main@1", 1},
                                                                             {"pc_end@1", 6},
                                                                             {"npc_upkeep@65532", 19},
                                                                             {"npc_main@65532", 1},
                                                                             {"npc_end@65532", 6}})
    cycle.insert(cycle.end(), frames, root);
  ASSERT_EQ(cycle.size(), 57u);
  for (size_t frame = 0; frame < roots.size(); ++frame)
    ASSERT_EQ(roots[frame], cycle[frame % cycle.size()]) << "frame " << frame + 1;

  // The computer's appearance, summoning and signs start in every cycle.
  const std::vector<std::string> first_cycle{"popnpc@65532", "summon@65532", "popnpcsign@65532"};
  // Frame 200 is the 29th frame of the 4th cycle: the player side began four turns, the computer three.
  EXPECT_EQ(battle->board.player_turn, 4);
  EXPECT_EQ(battle->board.computer_turn, 3);
  ASSERT_EQ(started.size(), 3 * first_cycle.size()) << "the fourth computer turn has not begun";
  for (size_t i = 0; i < started.size(); ++i) EXPECT_EQ(started[i], first_cycle[i % first_cycle.size()]) << i;
}

TEST_F(TurnCycle, TheTurnsStageCommandsJudgeTheBattleFirstAndTheGameEndTakesOver) {
  // Won once the player side has begun three turns.
  battle->at_end.turns = 3;
  battle->at_end.conditions_a = {static_cast<int32_t>(kb::condition_bits::turn_limit)};
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  int frames = 0;
  while (battle->result_value != kestrin::BTLRESULT_Win && frames < 1000) {
    Tick();
    ++frames;
  }
  // The third player upkeep's stage commands judged it won and scheduled the game end.
  EXPECT_EQ(battle->board.player_turn, 3);
  EXPECT_EQ(battle->board.computer_turn, 2);
  EXPECT_TRUE(battle->result.ended) << "the lead unit was chosen";
  auto end = std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().pending);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->wait, 1.0);
  EXPECT_EQ(end->argument, kPc) << "with the upkeep's argument";
  EXPECT_FALSE(battle->end_requested) << "the closing show plays first";
  for (int i = 0; i < 600 && !battle->end_requested; ++i) {
    bool first = true;
    const std::shared_ptr<kb::phase_t> leaf = Manager().root ? Manager().root->first_leaf(first) : nullptr;
    if (auto box = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) box->on_decide();
    Tick();
  }
  EXPECT_TRUE(battle->end_requested);
  EXPECT_EQ(Current(), "gameend");
}

}  // namespace
