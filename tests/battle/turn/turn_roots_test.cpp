// The sides' turn roots through the real phase manager, with the main phases
// still stand-ins: three cycles with their banners, steps, sets, computer
// memory, greeting voices and the camera's turn to the player's side.
#include "battle/turn/turn_roots.h"

#include "battle/turn/appearance_phases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/drawer/modeless_drawer.h"
#include "battle/phase/trap_phases.h"
#include "battle/system/npc_memory.h"
#include "battle/system/posting.h"
#include "battle/system/records.h"
#include "battle/system/system.h"
#include "tests/battle/turn/autoplay.h"
#include "field/SceneObject.h"
#include "tests/battle/phase/PhaseFixture.h"

namespace {

using namespace phase_fixture;

constexpr int32_t kPc = kb::side_player;
constexpr int32_t kNpc = kb::side_computer;

/// The real banner drawer, writing down every banner it is asked for.
class banner_log_t : public kb::modeless_drawer_t {
 public:
  explicit banner_log_t(kb::system_t* battle)
      : modeless_drawer_t(kb::drawer_args_t{kb::drawer_kind_t::modeless}, battle) {}
  void show_turn(int32_t side, int32_t number) override {
    owner->first_frame = false;
    modeless_drawer_t::show_turn(side, number);
    shown.push_back("side " + std::to_string(side) + " turn " + std::to_string(number) +
                    (owner->first_frame ? " fixed" : ""));
  }
  std::vector<std::string> shown;
};

/// Voice queues that write down what each turn start pushed.
struct voice_log_t : kb::battle_drawers_t {
  struct queue_t : kb::voice_queue_t {
    explicit queue_t(voice_log_t& l) : log(l) {}
    void flush() override {
      std::string line;
      for (const entry_t& e : pending)
        line += std::to_string(e.key.number) + ":" + std::to_string(e.kind) + (e.flag ? "!" : "") + " ";
      log.flushed.push_back(line);
      pending.clear();
    }
    voice_log_t& log;
  };
  std::unique_ptr<kb::voice_queue_t> make_voice_queue() override { return std::make_unique<queue_t>(*this); }
  std::vector<std::string> flushed;
};

class TurnRoots : public PhaseFixture {
 protected:
  void SetUp() override {
    PhaseFixture::SetUp();
    kb::set_battle_drawers(&voices);
    banners = std::make_shared<banner_log_t>(battle);
    battle->modeless = banners;
  }
  void TearDown() override {
    kb::set_battle_drawers(nullptr);
    PhaseFixture::TearDown();
  }
  std::shared_ptr<kb::unit_t> Place(int32_t id, int32_t group, int32_t race, float life,
                                    kestrin::field::grid_2 cell) {
    auto u = NamedUnit(group, "u" + std::to_string(id));
    u->id = id;
    u->group = group;
    u->race = race;
    u->life = u->max_life = life;
    u->cell = cell;
    battle->board.units.push_back(u);
    return u;
  }
  /// The current root, or the one that ended in the last tick.
  std::shared_ptr<kb::phase_t> Ticked() { return Manager().root ? Manager().root : Manager().ended; }

  voice_log_t voices;
  std::shared_ptr<banner_log_t> banners;
};

TEST_F(TurnRoots, ThreeCyclesShowEachSidesBannerKeepTheirStepsAndStartEveryTurnAfresh) {
  Place(1, 0, 30, 10.0f, {1, 1});
  Place(2, 0, 20, 10.0f, {2, 1});  // the smaller race number: the camera's unit
  auto npc_a = Place(4, 2, 40, 10.0f, {1, 5});
  auto npc_silent = Place(5, 3, 41, 10.0f, {2, 5});
  Place(6, 2, 42, 0.5f, {3, 5});  // life below 1: silent
  kb::ability_record_t silence;
  silence.words[0] = silence.words[2] = 7;
  npc_silent->conditions.add(kb::source_action, {silence});
  ASSERT_TRUE(npc_silent->has_condition(7));
  battle->grid_cursor.active = true;

  // Each main phase leaves marks that the next turn start must clear.
  int32_t main_phases = 0;
  player_main_body = [&](kb::phase_t& p) {
    ++main_phases;
    battle->board.moved.insert(1);
    battle->board.acted.insert(4);
    kb::npc_ai_memory().counters[p.argument].moves = 1;
  };

  std::vector<std::string> upkeep_ends;
  std::vector<std::string> cursor_moves;
  auto follower = std::make_shared<halvik::CObject>();
  // Held, so that a root gone since is not mistaken for a new one made in its place.
  std::shared_ptr<kb::phase_t> previous;
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  for (int frame = 0; frame < 400 && battle->board.player_turn <= 3; ++frame) {
    // The third player turn's camera step finds the camera following a body.
    if (auto* up = dynamic_cast<kb::pc_upkeep_phase_t*>(Manager().root.get());
        up && battle->board.player_turn == 3 && up->step_index == kb::pc_upkeep_phase_t::step_mapexp)
      battle->follow(follower, 1.0f);
    battle->grid_cursor.cell = {9, 9};
    Tick();
    const std::shared_ptr<kb::phase_t> now_held = Ticked();
    const kb::phase_t* now = now_held.get();
    // The upkeep's moves only: the main phase puts the cursor on its units by itself.
    if (battle->grid_cursor.cell != kestrin::field::grid_2{9, 9} && RootName(now) == "pc_upkeep")
      cursor_moves.push_back("turn " + std::to_string(battle->board.player_turn) + " at " +
                             std::to_string(battle->grid_cursor.cell.x));
    if (now != previous.get()) {
      // A root begun this frame: its side's sets and the computer's memory are fresh.
      if (RootName(now) == "pc_upkeep" || RootName(now) == "npc_upkeep") {
        EXPECT_TRUE(battle->board.moved.empty() && battle->board.acted.empty()) << RootName(now);
      }
      if (RootName(now) == "npc_upkeep" || RootName(now) == "npc_end") {
        EXPECT_TRUE(kb::npc_ai_memory().counters.empty()) << RootName(now);
        kb::npc_ai_memory().counters[99].moves = 1;
      }
      const std::string before = RootName(previous.get());
      // The upkeep that ended, held here: the step it finished at.
      if (auto* ended = dynamic_cast<const kb::upkeep_phase_t*>(previous.get()))
        upkeep_ends.push_back(before + " " + std::to_string(ended->step_index));
    }
    previous = now_held;
  }
  EXPECT_EQ(banners->shown,
            (std::vector<std::string>{"side 0 turn 1 fixed", "side 2 turn 1 fixed", "side 0 turn 2 fixed",
                                      "side 2 turn 2 fixed", "side 0 turn 3 fixed", "side 2 turn 3 fixed",
                                      "side 0 turn 4 fixed"}));
  ASSERT_GE(upkeep_ends.size(), 2u) << testing::PrintToString(upkeep_ends);
  // The player's upkeep finishes the step after its finalize step (16), or at it while the upkeep's
  // finalize, with nothing to settle, is not kept.
  kb::finalize_args_t empty;
  const bool finalize_kept = kb::finalize_phase_t(empty).start();
  EXPECT_EQ(
      std::vector<std::string>(upkeep_ends.begin(), upkeep_ends.begin() + 2),
      (std::vector<std::string>{"pc_upkeep " + std::to_string(finalize_kept ? 17 : 16), "npc_upkeep 13"}));
  // The camera turns to the race-20 unit at the second player turn only: the first has no camera
  // step and at the third the camera follows a body.
  EXPECT_EQ(cursor_moves, (std::vector<std::string>{"turn 2 at 2"}));
  // Each computer turn start queued the one living, unsilenced unit's greeting (kind 2, flag set).
  ASSERT_EQ(voices.flushed.size(), 3u);
  for (const std::string& line : voices.flushed) EXPECT_EQ(line, "40:2! ");
  // The player's three main phases ran the body; the computer's main phase is a phase of its own.
  EXPECT_EQ(main_phases, 3);
  EXPECT_EQ(npc_a->race, 40);
}

TEST_F(TurnRoots, TrapsComeOnlyAtThePlayersEndAndTheComputersEndShowsTheSigns) {
  std::vector<std::string> offered;
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  // The traps, the clean-up and the appearance phases are real phases: seen as the root's newest
  // child after a frame.
  const kb::phase_t* seen = nullptr;
  for (int frame = 0; frame < 200 && battle->board.player_turn < 2; ++frame) {
    Tick();
    const kb::phase_t* root = Manager().root.get();
    const kb::phase_t* child = root && !root->children.empty() ? root->children.front().get() : nullptr;
    if (child && child != seen) {
      if (dynamic_cast<const kb::trap_phase_t*>(child))
        offered.push_back("trap@" + std::to_string(child->argument));
      else if (dynamic_cast<const kb::cleanup_phase_t*>(child))
        offered.push_back("cleanup@" + std::to_string(child->argument));
      else if (dynamic_cast<const kb::popnpc_phase_t*>(child))
        offered.push_back("popnpc@" + std::to_string(child->argument));
      else if (dynamic_cast<const kb::summon_phase_t*>(child))
        offered.push_back("summon@" + std::to_string(child->argument));
      else if (dynamic_cast<const kb::popnpcsign_phase_t*>(child))
        offered.push_back("popnpcsign@" + std::to_string(child->argument));
    }
    seen = child;
  }
  std::vector<std::string> ends;
  for (const std::string& o : offered)
    if (o.rfind("trap", 0) == 0 || o.rfind("cleanup", 0) == 0 || o.rfind("pop", 0) == 0 ||
        o.rfind("summon", 0) == 0)
      ends.push_back(o);
  EXPECT_EQ(ends, (std::vector<std::string>{"trap@1", "cleanup@1", "popnpc@65532", "summon@65532",
                                            "cleanup@65532", "popnpcsign@65532"}));
}

TEST_F(TurnRoots, AComputerSideWithoutUnitsStillGetsItsBannerAndMainPhaseAndNoVoice) {
  Place(1, 0, 1, 10.0f, {1, 1});
  bool computer_main = false;
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  for (int frame = 0; frame < 200 && !computer_main; ++frame) {
    Tick();
    computer_main = std::dynamic_pointer_cast<kb::npc_main_phase_t>(Ticked()) != nullptr;
  }
  EXPECT_TRUE(computer_main);
  EXPECT_EQ(banners->shown, (std::vector<std::string>{"side 0 turn 1 fixed", "side 2 turn 1 fixed"}));
  EXPECT_EQ(voices.flushed, (std::vector<std::string>{""})) << "an empty queue, flushed once";
}

TEST_F(TurnRoots, ThePlayersCursorStartsFromTheLastUnitThatMayStillAct) {
  Place(7, 0, 1, 10.0f, {1, 1});
  auto last = Place(9, 0, 1, 10.0f, {2, 1});
  Place(12, 0, 1, 0.5f, {3, 1});  // fallen
  Place(3, 2, 1, 10.0f, {4, 1});  // the other side
  EXPECT_EQ(kb::player_start_unit(*battle, kPc), last);
  battle->board.acted.insert(9);
  EXPECT_EQ(kb::player_start_unit(*battle, kPc)->id, 7);
  battle->board.moved.insert(7);
  EXPECT_EQ(kb::player_start_unit(*battle, kPc), nullptr);
}

// Under autoplay the player's upkeep hands over to the computer's main phase for the player's side,
// which ends (no unit to move) in the player's end of turn; stopping it gives the player's own back.
TEST_F(TurnRoots, AutoplayPlaysThePlayersMainPhaseAndEndsInThePlayersEndOfTurn) {
  kb::start_autoplay();
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  bool autoplay = false, player_end = false;
  for (int frame = 0; frame < 200 && !player_end; ++frame) {
    Tick();
    const std::shared_ptr<kb::phase_t> now = Ticked();
    EXPECT_FALSE(std::dynamic_pointer_cast<kb::pc_main_phase_t>(now)) << "the player's own main phase";
    if (auto a = std::dynamic_pointer_cast<kb::autoplay_main_phase_t>(now)) {
      autoplay = true;
      EXPECT_EQ(a->argument, kb::side_player);
    }
    if (std::dynamic_pointer_cast<kb::pc_end_phase_t>(now)) player_end = autoplay;
  }
  kb::stop_autoplay();
  EXPECT_TRUE(autoplay);
  EXPECT_TRUE(player_end);
}

// A player unit that falls in its own side's main phase is due back once the other side plays
// (its turn counter not yet raised) and stays due through the next cycle; the side playing is read
// from the real roots as the fall marked it.
TEST_F(TurnRoots, AUnitFallenInThePlayersTurnIsDueBackFromTheComputersTurnOn) {
  auto fallen = std::dynamic_pointer_cast<kb::pc_unit_t>(Place(1, 0, 1, 10.0f, {1, 1}));
  ASSERT_TRUE(fallen);
  fallen->system = &battle->board;
  ASSERT_EQ(battle->board.process, battle);
  // It falls in the player's first main phase, marked as a fall marks it.
  player_main_body = [&](kb::phase_t&) {
    if (battle->board.player_turn != 1) return;
    fallen->life = 0.0f;
    fallen->set_earliest_turn(battle->board.side_turn(0), kb::root_side_marker(Manager().root.get()));
  };
  std::vector<std::string> seen;
  std::shared_ptr<kb::phase_t> previous;
  ASSERT_TRUE(kb::schedule_beginturn(Manager()));
  for (int frame = 0; frame < 400 && battle->board.player_turn <= 2; ++frame) {
    Tick();
    const std::shared_ptr<kb::phase_t> now = Manager().root;
    if (now && now != previous && fallen->earliest_turn.first != 0)
      seen.push_back(RootName(now.get()) + (fallen->return_due() ? " due" : " waits"));
    if (now) previous = now;
  }
  ASSERT_EQ(fallen->earliest_turn, (std::pair<int32_t, int32_t>{1, 0}));
  // The roots as the ticks find them (a root that hands over within its tick is not seen).
  EXPECT_EQ(seen, (std::vector<std::string>{"pc_end waits", "npc_upkeep due", "npc_end due", "pc_upkeep due",
                                            "pc_main due", "pc_end due", "npc_upkeep due", "npc_end due",
                                            "pc_upkeep due"}));
}

}  // namespace
