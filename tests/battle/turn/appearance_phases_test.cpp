// The computer's appearance signs, the appearances they bring and the
// summoners' calls, on a real battle with its hot spots, units and event
// queue; every generator fixed.
#include "battle/turn/appearance_phases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"
#include "tests/battle/phase/PhaseFixture.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/BattleSpots.h"
#include "tests/testkit/UnitRecords.h"

namespace {

using namespace phase_fixture;
using kb::grid_2;

constexpr int32_t kNpc = kb::side_computer;

// Only indices a test has set have a value. Any other index reads as absent, which is different
// from a stored 0.
class ConfigTables : public kb::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    auto it = config.find(i);
    return it == config.end() ? std::nullopt : std::optional<float>(it->second);
  }
  std::map<int32_t, float> config;
};

// Each test gets a 16 x 16 battle in which race 77, variant 0, is the only one with both a race
// and a unit record. Tests fill the battle by hand, start a phase directly and then look at the
// spots or at the queued events.
class Appearance : public PhaseFixture {
 protected:
  void SetUp() override {
    PhaseFixture::SetUp();
    // The tables and the seed source are members of the fixture installed through global pointers,
    // so TearDown has to clear both before the fixture is destroyed.
    kb::set_tables(&tables);
    saved_random_ = GlobalRandom();
    GlobalRandom() = Random{0x1234, 0x5678, 0x9abc, 0xdef0};
    kb::set_battle_seed_source(&seeds);
    saved_grid_ = kestrin::field::battle_grid();
    kestrin::field::battle_grid().width = 16;
    kestrin::field::battle_grid().height = 16;
    // Every test is a battle of its own.
    kestrin::advance_battle_counter();
    std::vector<kestrin::raceinf_t> races{kestrin_race(77)};
    kb::race_table().replace(std::move(races));
    kb::unit_table().replace({testkit::UnitInf(77, 0, 0)});
    // With both turns at 1, the distance counts as one turn: an interval of 3 to 5 refuses it and
    // one of 1 to 1 accepts it.
    battle->board.computer_turn = 1;
    battle->last_popup_turn = 1;
  }
  // Gives the race and unit tables their file names back, so a later test does not find the
  // records for 77, and restores the saved globals before the base fixture is taken down.
  void TearDown() override {
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kestrin::field::battle_grid() = saved_grid_;
    kb::set_battle_seed_source(nullptr);
    GlobalRandom() = saved_random_;
    kb::set_tables(nullptr);
    PhaseFixture::TearDown();
  }
  static kestrin::raceinf_t kestrin_race(uint32_t race) {
    kestrin::raceinf_t r = testkit::RaceInf(race, 0, 1);
    r.bytes[16] = 3;  // a ground move
    return r;
  }
  std::shared_ptr<kb::hot_spot_t> HotSpot(grid_2 cell, int32_t group, uint32_t size = 1) {
    return testkit::OneCellHotSpot(*battle, cell, group, size);
  }
  // The entry is made from an empty cursor, so the race is the one field set by hand. The pool is
  // dropped together with the change to the list, so that nothing drawn from the old list stays in
  // use.
  void Entry(int32_t race) {
    kb::element_cursor_t none(nullptr);
    kb::stage_t::popup_t e(none);
    e.race = race;
    battle->popups.push_back(e);
    battle->popup_pool.reset();
  }
  // The stored ratio takes the two rates first and the interval after them, the other way round
  // from the parameters. Both the base and the working copy are set.
  void Ratio(int32_t min, int32_t max, float a, float b, int32_t mode) {
    battle->pop_ratio_base = {a, b, min, max, mode};
    battle->pop_ratio = battle->pop_ratio_base;
    // No difficulty is this, so the next look recomputes the ratio from the base.
    battle->pop_ratio_difficulty = std::numeric_limits<int32_t>::max();
  }
  // The unit goes to the end of the board's list, so a test can remove the latest one with
  // pop_back.
  std::shared_ptr<kb::unit_t> Place(int32_t id, int32_t group, grid_2 cell, int32_t race = 1,
                                    int32_t form = 0) {
    auto u = NamedUnit(group, "u" + std::to_string(id));
    u->id = id;
    u->group = group;
    u->race = race;
    u->form = form;
    u->life = u->max_life = 10.0f;
    u->cell = cell;
    u->system = &battle->board;
    battle->board.units.push_back(u);
    return u;
  }
  // Runs a new sign phase and counts every hot spot that holds a record afterwards. Records left
  // by an earlier call are counted too, so a test must clear the spots when it wants only the new
  // signs.
  int Signs() {
    kb::popnpcsign_phase_t p(kb::phase_args_t{&Manager(), kNpc});
    EXPECT_TRUE(p.start());
    int n = 0;
    for (const auto& [id, s] : battle->spots)
      if (auto h = std::dynamic_pointer_cast<kb::hot_spot_t>(s); h && h->popup) ++n;
    return n;
  }
  // Default stream formatting keeps six significant digits, so a float 0.3, which widens to about
  // 0.30000001, still prints as "0.3" and can be compared as text.
  static std::string Text(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
  }
  /// The queue as text, emptied.
  std::vector<std::string> Queue() {
    // Turns each waiting event into a line without executing it. A kind that is not listed becomes
    // "other", so an unexpected event breaks the comparison instead of going unnoticed.
    std::vector<std::string> out;
    for (const std::shared_ptr<kb::event_t>& e : battle->events) {
      if (auto* w = dynamic_cast<kb::time_wait_event_t*>(e.get()))
        out.push_back("wait " + Text(w->seconds));
      else if (dynamic_cast<kb::camera_at_event_t*>(e.get()))
        out.push_back("camera");
      else if (auto* p = dynamic_cast<kb::popup_event_t*>(e.get()))
        out.push_back("effect " + std::to_string(p->kind) + " " + Text(p->value));
      else if (auto* n = dynamic_cast<kb::popup_npc_event_t*>(e.get()))
        out.push_back("create " + std::to_string(n->cell.x) + "," + std::to_string(n->cell.y) + " facing " +
                      std::to_string(n->direction));
      else if (auto* r = dynamic_cast<kb::reentry_npc_event_t*>(e.get()))
        out.push_back("reentry facing " + std::to_string(r->direction));
      else if (dynamic_cast<kb::repatriation_npc_event_t*>(e.get()))
        out.push_back("home");
      else if (dynamic_cast<kb::callback_event_t*>(e.get()))
        out.push_back("callback");
      else
        out.push_back("other");
    }
    // Emptying the queue lets the next phase be compared alone. It also releases the events, so a
    // test that needs one afterwards must hold its own pointer.
    battle->events.clear();
    return out;
  }

  ConfigTables tables;
  kb::numbered_seed_source_t seeds{75};

 private:
  Random saved_random_;
  kestrin::field::battle_grid_t saved_grid_;
};

TEST_F(Appearance, SignsFollowTheIntervalsTheModesAndTheHistory) {
  // Three spots are one more than the largest number of signs expected here, so the spots never
  // limit the count.
  HotSpot({14, 0}, 2);
  HotSpot({15, 0}, 2);
  HotSpot({15, 1}, 2);
  Entry(77);

  Ratio(3, 5, 1.0f, 1.0f, 0);
  EXPECT_EQ(Signs(), 0) << "one turn since the last appearance is below the minimum";

  // Both rates are 0, yet a sign comes because the interval has reached its maximum. The history
  // moves from 2, 2, 2 to 2, 2, 1, with the newest count last.
  Ratio(1, 1, 0.0f, 0.0f, 0);
  EXPECT_EQ(Signs(), 1) << "mode 0 at the maximum interval: exactly one";
  EXPECT_EQ(kb::sign_history(), (std::array<int32_t, 3>{2, 2, 1}));

  // Takes the signs off again so that the next count starts from zero.
  for (const auto& [id, s] : battle->spots)
    std::static_pointer_cast<kb::hot_spot_t>(s)->set_popup(nullptr, true);
  // Advancing the counter stands for a new battle and puts the history back to 2, 2, 2, which the
  // next case relies on.
  kestrin::advance_battle_counter();
  Ratio(1, 10, 0.0f, 1.0f, 0);
  EXPECT_EQ(Signs(), 1) << "a first two after the new battle's 2, 2, 2 is cut to one";

  for (const auto& [id, s] : battle->spots)
    std::static_pointer_cast<kb::hot_spot_t>(s)->set_popup(nullptr, true);
  kestrin::advance_battle_counter();
  Ratio(1, 1, 0.0f, 1.0f, 1);
  EXPECT_EQ(Signs(), 2) << "mode 1 with B at 0.9 or more keeps the two";
  EXPECT_EQ(kb::sign_history(), (std::array<int32_t, 3>{2, 2, 2}));

  // The 2 counted here are the signs left from the step before. The third spot is still free, so a
  // new sign would have made it 3.
  Ratio(1, 10, std::nanf(""), std::nanf(""), 0);
  EXPECT_EQ(Signs(), 2) << "NaN rates give no sign";
}

TEST_F(Appearance, ASpotWithAPendingRecordTakesNoSecondAndUsesNoSign) {
  auto pending = HotSpot({14, 0}, 2);
  auto free_spot = HotSpot({15, 0}, 2);
  Entry(77);
  auto kept = std::make_shared<kb::popup_record_t>();
  pending->set_popup(kept, true);
  // These settings give exactly one sign. It has to land on the free spot, which makes two records
  // in all; if the pending spot used it up, the count would stay at 1.
  Ratio(1, 1, 0.0f, 0.0f, 0);
  EXPECT_EQ(Signs(), 2);
  EXPECT_EQ(pending->popup, kept);
  auto record = std::dynamic_pointer_cast<kb::popup_record_t>(free_spot->popup);
  ASSERT_TRUE(record);
  ASSERT_TRUE(record->entry);
  EXPECT_EQ(record->entry->race, 77);
  EXPECT_TRUE(record->colour) << "the pulse shows the sign";
  EXPECT_EQ(record->choice_a, 0) << "the data offers no ability 957";
  EXPECT_EQ(record->choice_b, -1);
}

TEST_F(Appearance, AnAppearanceQueuesItsEventsInOrder) {
  // Differs from the last appearance turn of 1, so the check below can see that the phase moved
  // that turn to 4.
  battle->board.computer_turn = 4;
  auto spot = HotSpot({15, 0}, 2, 2);  // three turns to take it
  Entry(77);
  // The record is made by hand instead of by the sign phase, so this test depends on the
  // appearance phase alone.
  auto record = std::make_shared<kb::popup_record_t>();
  record->entry = std::make_shared<kb::stage_t::popup_t>(battle->popups[0]);
  spot->set_popup(record, true);

  kb::popnpc_phase_t p(kb::phase_args_t{&Manager(), kNpc});
  EXPECT_TRUE(p.start());
  EXPECT_FALSE(spot->popup) << "the record is used";
  EXPECT_EQ(battle->last_popup_turn, 4);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"camera", "effect 100 2.5", "wait 0.3",
                                               "create 15,0 facing -1", "wait 0.5"}))
      << "no opposing unit: facing -1";

  // Two turns to take it, a unit to send home, an opposing unit to face.
  auto spot2 = HotSpot({15, 1}, 2, 1);
  auto home = Place(5, 2, {3, 3});
  // This opposing unit is at y 5, seen from the spot at y 1, so facing 2 points towards larger y.
  Place(6, 0, {15, 5});
  record = std::make_shared<kb::popup_record_t>();
  record->entry = std::make_shared<kb::stage_t::popup_t>(battle->popups[0]);
  // A sign without this choice carries -1. Setting it adds "wait 0.4", "home" and "wait 0.3"
  // between the creation and the closing wait.
  record->choice_b = 1;
  spot2->set_popup(record, true);
  EXPECT_TRUE(p.start());
  EXPECT_EQ(Queue(), (std::vector<std::string>{"camera", "effect 100 3.5", "wait 0.3", "create 15,1 facing 2",
                                               "wait 0.4", "home", "wait 0.3", "wait 0.5"}));

  // A count of 0 gives the smallest effect; a unit that comes back faces 0 without anyone to face.
  battle->board.units.clear();
  spot2->capacity = 0;
  auto returning = Place(7, 2, {1, 1});
  // A record that names an existing unit queues a re-entry in place of a creation.
  returning->away = true;
  record = std::make_shared<kb::popup_record_t>();
  record->entry = std::make_shared<kb::stage_t::popup_t>(battle->popups[0]);
  record->unit = returning;
  spot2->set_popup(record, true);
  EXPECT_TRUE(p.start());
  // The size is asserted first because the next line indexes the fourth event. The pointer taken
  // there keeps the event alive when Queue empties the list.
  ASSERT_EQ(battle->events.size(), 5u);
  auto reentry = std::dynamic_pointer_cast<kb::reentry_npc_event_t>(battle->events[3]);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"camera", "effect 100 1", "wait 0.3", "reentry facing -1",
                                               "wait 0.5"}));
  ASSERT_TRUE(reentry);
  // Starting from 3 shows that the re-entry writes the facing: the queued -1 ends up as 0, and the
  // unit moves to the spot's cell.
  returning->facing = 3;
  reentry->execute();
  EXPECT_EQ(returning->facing, 0);
  EXPECT_EQ(returning->cell, (grid_2{15, 1}));
}

TEST_F(Appearance, ACreationThatThrowsIsLoggedAndTheQueueGoesOn) {
  auto spot = HotSpot({15, 0}, 2);
  Entry(4242);  // no race or unit record
  auto record = std::make_shared<kb::popup_record_t>();
  record->entry = std::make_shared<kb::stage_t::popup_t>(battle->popups[0]);
  spot->set_popup(record, true);
  ASSERT_TRUE(Manager().set_root<kb::popnpc_phase_t>(kb::phase_args_t{&Manager(), kNpc}));
  // The phase runs under the manager here, so the events are executed. The frame limit ends the
  // loop if the queue gets stuck; the waits of 0.3 and 0.5 need far fewer than 400 steps of 0.05.
  for (int frame = 0; frame < 400 && !battle->events.empty(); ++frame) Tick(0.05);
  EXPECT_TRUE(battle->events.empty()) << "every wait after the failed creation ran";
  // The message also proves that the creation was attempted, since an empty queue alone would look
  // the same if nothing had ever been queued.
  EXPECT_NE(testkit::LogText().find("error: popup npc: "), std::string::npos) << testkit::LogText();
  EXPECT_NE(testkit::LogText().find("unit:4242"), std::string::npos);
}

// Adds minion lists for summoners of race 900 and 920 to the battle. Both lists offer race 77, the
// one with records, so a planned summon can succeed.
class Summoning : public Appearance {
 protected:
  void SetUp() override {
    Appearance::SetUp();
    // Entry 120 is the number of summons tried in one phase.
    tables.config[120] = 3;
    tables.config[121] = 20;
    kb::element_cursor_t none(nullptr);
    kb::stage_t::minion_t m(none);
    m.race = 77;
    battle->minions[900].list = {m};
    battle->minions[920].list = {m};
  }
  /// A summoner at (5, 5) with every neighbour taken but (5, 4) and (5, 6); a player unit beside it.
  std::shared_ptr<kb::unit_t> Summoner(int32_t race = 900) {
    // Of the eight neighbours, (4, 5) goes to the player and five more to group 2, which leaves
    // two free cells. A third summon therefore has no free neighbour.
    auto s = Place(1, 2, {5, 5}, race, 0);
    Place(2, 0, {4, 5});
    int id = 10;
    for (grid_2 c : {grid_2{6, 5}, grid_2{4, 4}, grid_2{6, 4}, grid_2{4, 6}, grid_2{6, 6}}) Place(id++, 2, c);
    return s;
  }
  // Each call uses a new phase object, so the blocked turn that carries over between calls is kept
  // outside the phase.
  std::vector<std::string> Summon() {
    kb::summon_phase_t p(kb::phase_args_t{&Manager(), kNpc});
    EXPECT_TRUE(p.start());
    return Queue();
  }
};

TEST_F(Summoning, ThreeSummonsFillTheFarCellThenTheNearOneThenTheSummonersOwn) {
  Summoner();
  // The spot is two cells from (5, 4) and four from (5, 6), so (5, 6) is filled first. No creation
  // is executed here, so the phase itself has to treat a planned cell as taken to reach (5, 4) and
  // then (5, 5).
  HotSpot({5, 2}, 0);  // the player's: (5, 4) is nearer to it than (5, 6)
  battle->board.computer_turn = 2;
  EXPECT_EQ(Summon(),
            (std::vector<std::string>{"callback", "camera", "wait 0.5", "effect 100 2.5", "wait 0.3",
                                      "create 5,6 facing 2", "wait 0.5", "effect 100 2.5", "wait 0.3",
                                      "create 5,4 facing 0", "wait 0.5", "effect 100 2.5", "wait 0.3",
                                      "create 5,5 facing 1", "wait 0.5", "wait 0.5", "callback"}));
  EXPECT_EQ(kb::summon_blocked_turn(), 3);

  battle->board.computer_turn = 3;
  EXPECT_TRUE(Summon().empty()) << "never two computer turns in a row";
  battle->board.computer_turn = 4;
  EXPECT_FALSE(Summon().empty());

  // Summoning on turn 4 blocked turn 5, so this call would be refused without the counter being
  // advanced.
  battle->board.computer_turn = 5;
  kestrin::advance_battle_counter();
  EXPECT_FALSE(Summon().empty()) << "a new battle forgets the blocked turn";
  EXPECT_EQ(kb::summon_blocked_turn(), 6);
}

TEST_F(Summoning, ABlockingUnitStopsTheSecondGroupAndBadCountsStaySafe) {
  Summoner(920);
  Place(30, 2, {12, 12}, 929, 0);
  EXPECT_TRUE(Summon().empty()) << "929 variant 0 stops 920";

  // Removes the 929 unit, which was placed last, so that only the count can stop the next call.
  battle->board.units.pop_back();
  tables.config[120] = -1;
  kestrin::advance_battle_counter();
  EXPECT_TRUE(Summon().empty()) << "a negative count summons nothing";

  tables.config[120] = 1e9f;
  // Failed attempts use up the limit as well, so the huge count ends with an empty queue instead
  // of a near-endless loop.
  battle->minions[920].list[0].race = 4242;  // no records: every attempt counts, none is planned
  EXPECT_TRUE(Summon().empty());
  battle->minions[920].list[0].race = 77;
  const std::vector<std::string> q = Summon();
  // Each summon queues one "wait 0.3", so counting them counts the summons. Two of the ten go to
  // the free cells (5, 4) and (5, 6), which leaves eight for the summoner's own cell.
  EXPECT_EQ(std::count(q.begin(), q.end(), "wait 0.3"), 10) << "at most ten attempts";
  EXPECT_EQ(std::count(q.begin(), q.end(), "create 5,5 facing 1"), 8)
      << "the summoner's own cell when none is free";
}

}  // namespace
