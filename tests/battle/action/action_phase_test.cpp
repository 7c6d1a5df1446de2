// The action phase and its builder on a fixture grid: requests with fake
// range, area and leap answers and fake abilities, the builder's result
// dumped (targets, waves, states, cost, items, events) and compared case by
// case; the phase's wait for the bodies, its after-steps and its hand-over;
// and the small helpers of the actions.

#include "battle/action/action_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/action/action_grid.h"
#include "battle/action/action_helpers.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/system/battle_events.h"
#include "battle/system/battle_record.h"
#include "battle/system/element.h"
#include "battle/system/ground.h"
#include "battle/system/records.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/voice_set.h"
#include "foundation/Random.h"
#include "tests/battle/action/ActionFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;
using builder_t = kb::action_phase_t::builder_t;

// The key the fake hit is registered under in action_parts().kinds. It has to equal the kind in
// words[2] of the ability a skill names, or the builder finds no handler for it.
constexpr int32_t kind_hit = 63;
constexpr int32_t kind_restore = 67;

using action_fixture::fake_body_t;
using action_fixture::fixture_tables_t;

// Fills the two words these tests need: words[0] is what id() later returns, words[2] selects the
// handler. A test that needs more, such as an ability made of others, writes the further words
// itself.
kb::ability_record_t Ability(int32_t id, int32_t kind) {
  kb::ability_record_t r;
  r.words[0] = static_cast<uint32_t>(id);
  r.words[2] = static_cast<uint32_t>(kind);
  return r;
}

// Range and leap answers from tables.
class fixture_grid_t : public kb::action_grid_t {
 public:
  // Ignores the actor and the skill, so a random aim can draw nothing but what the test put in
  // range. With one cell there the draw has a single outcome.
  std::vector<grid_2> range_cells(const std::shared_ptr<kb::unit_t>&, const kb::skill_record_t*) override {
    return range;
  }
  // Looks the leap up by the aimed cell alone. An aim without an entry answers nullopt, which the
  // phase takes as a leap that finds no place to land.
  std::optional<kb::leap_place_t> leap_destination(const std::shared_ptr<kb::unit_t>&, grid_2 aim) override {
    auto it = leaps.find({aim.x, aim.y});
    if (it == leaps.end()) return std::nullopt;
    return it->second;
  }
  std::vector<grid_2> range;
  std::map<std::pair<int32_t, int32_t>, kb::leap_place_t> leaps;
};

// Counts the ground queries.
class counting_ground_t : public kb::ground_source_t {
 public:
  // The height is fixed at 2 whatever the point, so a result that used the ground can be told from
  // one that did not, and the count shows whether it was asked at all.
  kb::ground_point_t ground_point(const D3DXVECTOR3& p) override {
    ++queries;
    return {D3DXVECTOR3(p.x, 2.0f, p.z), true};
  }
  int queries = 0;
};

std::string Cell(grid_2 c) { return "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")"; }

// What a built action left: dumped by the playback hook before the builder goes.
struct built_t {
  std::string aim;
  // The value -1 lies outside the facings 0 to 3, so it marks a result that no dump has filled.
  int32_t facing = -1;
  std::string targets;
  std::string waves;
  std::string items;
  std::string actor_cell;
  /// The builder's own voices and the phase's, as race:kind.
  std::string own_voices;
  std::string phase_voices;
};

// Reads the pending voices without taking them off the queue. A missing set or queue gives an
// empty string, and each entry ends in a space, which the expected strings must carry too.
std::string Voices(const kb::voice_set_t* set) {
  std::string out;
  if (set && set->queue)
    for (const auto& e : set->queue->pending)
      out += std::to_string(e.key.number) + ":" + std::to_string(e.kind) + " ";
  return out;
}

// A caption that keeps its text.
class recording_caption_t : public kb::drawer_t {
 public:
  recording_caption_t() : kb::drawer_t(kb::drawer_args_t{}) {}
  // Keeps the last text alone, so a test reads it before the next action writes its own caption.
  void set_text(const std::string& t) override { text = t; }
  std::string text;
};

// Plays actions on a real battle process with fake tables, grid answers and hit. A test fills
// tables_, grid_, outcomes, involve and steps first, because Push builds the action before it
// returns. During that build the playback hook copies the builder's state into built, while the
// action's events stay in battle->events for Events() to read. The root phase is the parent of the
// pushed actions and must exist before the first Push.
class ActionPhaseTest : public action_fixture::ActionFixture {
 public:
  void SetUp() override {
    ActionFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves that function only. Without this check the setup
    // would go on to make a battle without a device.
    if (HasFatalFailure()) return;
    // The tables and the grid are handed over by address and are members of the test, so TearDown
    // has to take them back before the fixture is destroyed.
    kb::set_tables(&tables_);
    kb::set_action_grid(&grid_);
    // Emptied before any handler is set, so nothing registered by an earlier test takes part. The
    // hit and playback handlers below have to come after this line.
    kb::action_parts() = {};
    kb::install_action_phase();
    StartBattle();
    // Made after StartBattle because it takes the address of the battle's phases. The test keeps
    // its own reference, to push on it and to look at its children.
    root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
    battle->phases.root = root;
    // The fake hit: each state takes its unit's table outcome, life loss and popup.
    kb::action_parts().kinds[kind_hit] = [this](builder_t& b, const kb::ability_record_t&,
                                                std::vector<kb::target_state_t>& wave) {
      for (kb::target_state_t& s : wave) {
        const auto it = outcomes.find(s.unit->id);
        // A unit without an entry is hit with result 6 for a loss of 1, which is why most expected
        // waves read ":6" and most popups "/1".
        const std::pair<int32_t, float> o = it == outcomes.end() ? std::make_pair(6, 1.0f) : it->second;
        s.result = o.first;
        b.popups_of(s.unit);
        // Results from 6 up count as hits here. Below that the unit keeps its life and the handler
        // adds no popup, so the 407 popup of an evaded hit comes from the builder.
        if (o.first >= 6) {
          s.unit->life -= o.second;
          // The popup shows whole points while the life falls by the exact loss: with 8.5 the unit
          // goes from 10 to 1.5 and the popup reads 8.
          b.popups_of(s.unit).popups.push_back(kb::make_popup(static_cast<int32_t>(o.second), false, 409));
        }
      }
    };
    // The builder does not outlive the push, so whatever a test wants to know of it must be copied
    // here. The hook captures the test itself; the base TearDown clears the parts before the test
    // object goes.
    kb::action_parts().playback = [this](kb::action_phase_t& phase, builder_t& b) { Dump(phase, b); };
  }
  void TearDown() override {
    kb::set_action_grid(nullptr);
    kb::set_ground_source(nullptr);
    // The root was given a pointer into the battle, so the test lets go of it before the base
    // TearDown deletes the process.
    root.reset();
    ActionFixture::TearDown();
  }

  // Unlike AddGridUnit, it neither gives the unit a plain record nor tells the collision that the
  // units changed. Group 0 makes a player's unit and the rest a computer's, which the casts to
  // npc_unit_t in the tests rely on.
  std::shared_ptr<kb::unit_t> Unit(int32_t id, int32_t group, grid_2 cell, float life = 10.0f) {
    std::shared_ptr<kb::unit_t> u = action_fixture::NewUnit(id, group, cell, life);
    u->spirit = 5.0f;
    u->max_spirit = 5.0f;
    u->system = &battle->board;
    u->body = std::make_shared<fake_body_t>(cell);
    battle->units.push_back(u);
    return u;
  }
  // The cast is unchecked. It holds for units made by Unit(), whose body is a fake_body_t.
  fake_body_t& Body(const std::shared_ptr<kb::unit_t>& u) { return static_cast<fake_body_t&>(*u->body); }
  // The condition's number goes into the record's id; the 24 is the kind given to every such
  // record, not the number of a condition.
  static void Give(const std::shared_ptr<kb::unit_t>& u, int32_t condition) {
    u->conditions.add(1, {Ability(condition, 24)});
  }

  // A skill aimed at every other group, hostile unless told, with the fake hit.
  kb::skill_record_t Skill(uint32_t flags_a = kb::skill_flag_a::hostile, uint32_t flags_b = 0,
                           int32_t ability = 500) {
    kb::skill_record_t s;
    s.id = 7;
    s.kind = 2;
    s.target_mask = 1u << 29;
    // An ability of 0 has no record in the tables of these tests, so such a skill plays an action
    // without a hit. The tests of the cost, the caption and the camera use that.
    s.ability_id = ability;
    s.flags_a = flags_a;
    s.flags_b = flags_b;
    return s;
  }

  // Returns null when no request in the deque can be played. Otherwise the first whole request is
  // already built on return, and the ones after it wait in the phase's remaining.
  std::shared_ptr<kb::phase_t> Push(std::deque<kb::action_request_t> requests) {
    kb::action_phase_args_t args;
    args.manager = &battle->phases;
    args.argument = 1;
    args.requests = std::move(requests);
    return root->push_action_phase(args);
  }
  // Takes the skill by address, so the caller's record has to stay alive while the request is in
  // use. Without cells the target cell itself is hit.
  kb::action_request_t Request(const std::shared_ptr<kb::unit_t>& actor, const kb::skill_record_t* skill,
                               grid_2 target, std::vector<grid_2> cells = {}) {
    kb::action_request_t r;
    r.actor = actor;
    r.skill = skill;
    r.target_cell = target;
    r.cells = std::move(cells);
    return r;
  }

  void Dump(kb::action_phase_t& phase, builder_t& b) {
    built_t d;
    d.aim = Cell(b.aim);
    d.facing = b.facing;
    d.actor_cell = Cell(b.actor->cell);
    for (const auto& t : b.targets) d.targets += std::to_string(t->id) + " ";
    for (const auto& wave : b.waves) {
      d.waves += "[";
      for (const kb::target_state_t& s : wave) {
        d.waves += std::to_string(s.unit->id);
        if (s.first_target) d.waves += "<" + std::to_string(s.first_target->id);
        d.waves += ":" + std::to_string(s.result) + " ";
      }
      d.waves += "]";
    }
    // Writes out popup children and callbacks and passes over other kinds of item, so an expected
    // string does not prove that the groups hold nothing else.
    for (const auto& group : b.items)
      for (const auto& item : group)
        if (auto* p = dynamic_cast<builder_t::custom2_pup_child_t*>(item.get()))
          d.items += "pup" + std::to_string(p->unit.lock()->id) + " ";
        else if (dynamic_cast<builder_t::custom2_callback_t*>(item.get()))
          d.items += "callback ";
    // Besides reading, the hook feeds the test's own units and steps into the builder, which is
    // how a test makes the phase wait for chosen bodies. They are copied, so each further action
    // of the same test gets them again.
    for (const auto& u : involve) b.involved.push_back(u);
    for (auto& step : steps) b.after_steps.push_back(step);
    d.own_voices = Voices(b.own_voices.get());
    d.phase_voices = Voices(phase.voices.get());
    built = d;
  }

  // The events the action queued, by kind.
  std::string Events() {
    // Popups read as unit, kind and value, so "pop2:409/1" is a popup of kind 409 and value 1 on
    // unit 2. Waits are in tenths of a second, cut to a whole number: 0.4 gives "wait4". Events of
    // other types are passed over.
    std::string out;
    for (const auto& e : battle->events) {
      if (auto* p = dynamic_cast<kb::popup_event_t*>(e.get()))
        out += "pop" + std::to_string(p->unit.lock()->id) + ":" + std::to_string(p->kind) + "/" +
               std::to_string(static_cast<int>(p->value)) + " ";
      else if (auto* w = dynamic_cast<kb::time_wait_event_t*>(e.get()))
        out += "wait" + std::to_string(static_cast<int>(w->seconds * 10)) + " ";
      else if (dynamic_cast<kb::kill_event_ex*>(e.get()))
        out += "kill ";
      else if (dynamic_cast<kb::static_exp_money_event_t*>(e.get()))
        out += "money ";
      else if (dynamic_cast<kb::static_named_exp_event_t*>(e.get()))
        out += "exp ";
      else if (dynamic_cast<kb::static_message_phase_event_t*>(e.get()))
        out += "messages";
    }
    return out;
  }

  std::shared_ptr<kb::phase_t> root;
  fixture_tables_t tables_;
  fixture_grid_t grid_;
  /// Per unit id: the fake hit's result and life loss (default: hit for 1).
  std::map<int32_t, std::pair<int32_t, float>> outcomes;
  built_t built;
  // Held weakly, so listing a unit here does not keep it alive.
  std::vector<std::weak_ptr<kb::unit_t>> involve;
  std::deque<kb::action_phase_t::after_step_t> steps;
  // Set anew for each case of the request table, so that the case functions, which capture
  // nothing, can reach the actor through Unit1().
  std::shared_ptr<kb::unit_t> actor_;
  std::shared_ptr<kb::unit_t> Unit1() { return actor_; }
};

// ---- requests on the fixture grid ----

TEST_F(ActionPhaseTest, RequestsBuildTheirAimTargetsWavesAndEvents) {
  // Each make function may change the skill's flags, the grid's answers and the outcomes before
  // the push. It passes a null skill, since the loop puts the case's own skill into the request
  // afterwards.
  struct case_t {
    const char* name;
    std::function<kb::action_request_t(ActionPhaseTest&, kb::skill_record_t&)> make;
    const char* aim;
    const char* targets;
    const char* waves;
    const char* events;
  };
  // The actor (1) stands at (1,1); the enemies 2 at (3,1), 3 at (6,1), 4 at (1,4); a friend 5 at (2,2).
  const std::vector<case_t> cases = {
      {"an empty cell list hits the aim cell",
       [](ActionPhaseTest& t, kb::skill_record_t&) {
         return t.Request(t.Unit1(), nullptr, {3, 1});
       },
       "(3,1)", "2 ", "[2:6 ]", "pop2:409/1 wait4 money exp messages"},
      {"a unit listed on two cells is hit twice",
       [](ActionPhaseTest& t, kb::skill_record_t&) {
         // Two popups of one unit cannot share a pass, so the second follows in a pass of its own
         // with its own wait.
         return t.Request(t.Unit1(), nullptr, {3, 1}, {{3, 1}, {3, 1}});
       },
       "(3,1)", "2 2 ", "[2:6 2:6 ]", "pop2:409/1 wait4 pop2:409/1 wait4 money exp messages"},
      {"cells outside the grid, empty or of the actor's own side give no target",
       [](ActionPhaseTest& t, kb::skill_record_t&) {
         // The first two cells lie outside the 10 x 10 grid, (5,5) is empty and (2,2) holds the
         // friend 5. One empty wave is still built and the closing events are still queued.
         return t.Request(t.Unit1(), nullptr, {3, 1}, {{-1, 0}, {20, 3}, {5, 5}, {2, 2}});
       },
       "(3,1)", "", "[]", "money exp messages"},
      {"scatter over one cell draws that cell",
       [](ActionPhaseTest& t, kb::skill_record_t& s) {
         // Scatter picks at random among the listed cells, so a single cell keeps the expected
         // result free of the draw.
         s.flags_a |= kb::skill_flag_a::scatter;
         return t.Request(t.Unit1(), nullptr, {6, 1}, {{6, 1}});
       },
       "(6,1)", "3 ", "[3:6 ]", "pop3:409/1 wait4 money exp messages"},
      {"the farthest cell becomes the aim",
       [](ActionPhaseTest& t, kb::skill_record_t& s) {
         // From the actor at (1,1) the cells are 2, 5 and 3 away, so the aim moves to (6,1). The
         // targets keep the order of the list.
         s.flags_a |= kb::skill_flag_a::farthest;
         return t.Request(t.Unit1(), nullptr, {3, 1}, {{3, 1}, {6, 1}, {1, 4}});
       },
       "(6,1)", "2 3 4 ", "[2:6 3:6 4:6 ]", "pop2:409/1 pop3:409/1 pop4:409/1 wait4 money exp messages"},
      {"the targets sorted farthest first, equal distances in list order",
       [](ActionPhaseTest& t, kb::skill_record_t& s) {
         // The distances are 2, 3 and 5, giving the units 3, 4, 2. The aim stays where it was
         // asked, and the popups come out as 2, 3, 4 rather than in the order of the wave.
         s.flags_b |= kb::skill_flag_b::sort_farthest;
         return t.Request(t.Unit1(), nullptr, {3, 1}, {{3, 1}, {1, 4}, {6, 1}});
       },
       "(3,1)", "3 4 2 ", "[3:6 4:6 2:6 ]", "pop2:409/1 pop3:409/1 pop4:409/1 wait4 money exp messages"},
      {"a random aim is drawn from the range",
       [](ActionPhaseTest& t, kb::skill_record_t& s) {
         s.flags_a |= kb::skill_flag_a::random_aim;
         t.grid_.range = {{1, 4}};
         return t.Request(t.Unit1(), nullptr, {3, 1});
       },
       "(1,4)", "4 ", "[4:6 ]", "pop4:409/1 wait4 money exp messages"},
      {"a leap without a place has no target",
       [](ActionPhaseTest& t, kb::skill_record_t& s) {
         // Unit 3 stands on the aimed cell, but the grid has no leap for it, so the unit is not
         // hit and the aim is kept.
         s.flags_b |= kb::skill_flag_b::leap;
         return t.Request(t.Unit1(), nullptr, {6, 1});
       },
       "(6,1)", "", "[]", "money exp messages"},
      {"a leap lands before its target",
       [](ActionPhaseTest& t, kb::skill_record_t& s) {
         s.flags_b |= kb::skill_flag_b::leap;
         // The answer for the aim (6,1) pairs the cell before it, (5,1), with the aimed cell. The
         // hit still goes to unit 3 on (6,1).
         t.grid_.leaps[{6, 1}] = {{5, 1}, {6, 1}};
         return t.Request(t.Unit1(), nullptr, {6, 1});
       },
       "(6,1)", "3 ", "[3:6 ]", "pop3:409/1 wait4 money exp messages"},
      {"an evaded hit gets a miss popup and two units pop in one pass",
       [](ActionPhaseTest& t, kb::skill_record_t&) {
         t.outcomes[2] = {2, 0.0f};
         t.outcomes[3] = {6, 3.0f};
         return t.Request(t.Unit1(), nullptr, {3, 1}, {{3, 1}, {6, 1}});
       },
       "(3,1)", "2 3 ", "[2:2 3:6 ]", "pop2:407/0 pop3:409/3 wait4 money exp messages"},
      {"a felled target is killed after the popups",
       [](ActionPhaseTest& t, kb::skill_record_t&) {
         // The loss equals the full life of 10, so unit 2 is left at 0. The kill is queued after
         // the wait, once the popup has been shown.
         t.outcomes[2] = {6, 10.0f};
         return t.Request(t.Unit1(), nullptr, {3, 1});
       },
       "(3,1)", "2 ", "[2:6 ]", "pop2:409/10 wait4 kill money exp messages"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes its units under the same ids again, and Events() reads the whole queue, so
    // both must be empty before a case starts.
    battle->units.clear();
    battle->events.clear();
    outcomes.clear();
    grid_ = {};
    // A fixed seed gives every case the same draws, whatever ran before it.
    GlobalRandom() = Random{1, 2, 3, 4};
    tables_.abilities[500] = Ability(500, kind_hit);
    actor_ = Unit(1, 0, {1, 1});
    Unit(2, 1, {3, 1});
    Unit(3, 1, {6, 1});
    Unit(4, 1, {1, 4});
    Unit(5, 0, {2, 2});
    kb::skill_record_t skill = Skill();
    kb::action_request_t r = c.make(*this, skill);
    r.skill = &skill;
    // Cleared so that a push which builds nothing cannot pass on the dump of the case before.
    built = {};
    std::shared_ptr<kb::phase_t> phase = Push({r});
    ASSERT_TRUE(phase);
    EXPECT_EQ(built.aim, c.aim);
    EXPECT_EQ(built.targets, c.targets);
    EXPECT_EQ(built.waves, c.waves);
    EXPECT_EQ(Events(), c.events);
    phase->end();
  }
}

TEST_F(ActionPhaseTest, RequestsWithoutAnActorAndASkillPushNothing) {
  tables_.abilities[500] = Ability(500, kind_hit);
  auto actor = Unit(1, 0, {1, 1});
  Unit(2, 1, {3, 1});
  kb::skill_record_t skill = Skill();
  // Nothing to play, so no phase is made and the root gets no child.
  EXPECT_FALSE(Push({})) << "an empty deque";
  EXPECT_FALSE(Push({Request(nullptr, nullptr, {3, 1})})) << "neither an actor nor a skill";
  EXPECT_TRUE(root->children.empty());
  // The log was reset in SetUp, so any such line would have come from the pushes above.
  EXPECT_EQ(testkit::LogText().find("dropped"), std::string::npos) << "an empty request is dropped quietly";

  // Half a request is dropped with a log line; the next whole one plays.
  auto phase = Push(
      {Request(actor, nullptr, {3, 1}), Request(nullptr, &skill, {3, 1}), Request(actor, &skill, {3, 1})});
  ASSERT_TRUE(phase);
  EXPECT_EQ(built.targets, "2 ");
  EXPECT_NE(testkit::LogText().find("warning: action: a request without a skill is dropped."),
            std::string::npos);
  EXPECT_NE(testkit::LogText().find("warning: action: a request without an actor is dropped."),
            std::string::npos);
  // The dropped requests are used up along with the one that plays, so nothing is left to hand on.
  EXPECT_TRUE(std::static_pointer_cast<kb::action_phase_t>(phase)->remaining.empty());
}

TEST_F(ActionPhaseTest, TheCostIsPaidOnceAndARemainderBelowOneIsNothing) {
  struct case_t {
    float spirit;
    float cost;
    float left;
  };
  // A spirit of 5 less 9 stops at 0; less 4.5 it would leave 0.5, which is below 1 and becomes 0;
  // less 3.5 it keeps 1.5; a cost of 0 leaves it alone.
  for (const case_t& c : {case_t{5.0f, 9.0f, 0.0f}, case_t{5.0f, 4.5f, 0.0f}, case_t{5.0f, 3.5f, 1.5f},
                          case_t{5.0f, 0.0f, 5.0f}}) {
    battle->units.clear();
    auto actor = Unit(1, 0, {1, 1});
    actor->spirit = c.spirit;
    kb::skill_record_t skill = Skill(0, 0, 0);
    kb::action_request_t r = Request(actor, &skill, {3, 1});
    // The payer is a field of its own, and the actor pays here because it is named as payer too.
    r.cost_unit = actor;
    r.cost = c.cost;
    auto phase = Push({r});
    ASSERT_TRUE(phase);
    EXPECT_FLOAT_EQ(actor->spirit, c.left) << c.cost;
    phase->end();
  }
  // The helper clears the payer, so a second payment changes nothing.
  auto payer = Unit(9, 0, {0, 0});
  payer->spirit = 5.0f;
  kb::action_request_t r;
  r.cost_unit = payer;
  r.cost = 2.0f;
  kb::pay_action_cost(r);
  // The first payment leaves 5 - 2 = 3. If the payer were not cleared, this one would bring it to
  // 1.
  kb::pay_action_cost(r);
  EXPECT_FLOAT_EQ(payer->spirit, 3.0f);
}

TEST_F(ActionPhaseTest, AGuardedUnitIsStoodInForByALivingGuardWithoutAGuard) {
  tables_.abilities[500] = Ability(500, kind_hit);
  auto actor = Unit(1, 0, {1, 1});
  auto guarded = Unit(2, 1, {3, 1});
  auto guard = Unit(3, 1, {6, 1});
  Give(guarded, 24);
  // The guard stands on (6,1), outside the aimed cell, so it can come into the wave only by
  // standing in.
  guarded->guards = {guard};
  kb::skill_record_t skill = Skill();
  auto phase = Push({Request(actor, &skill, {3, 1})});
  ASSERT_TRUE(phase);
  EXPECT_EQ(built.waves, "[3<2:6 ]") << "the guard takes the hit and keeps the unit first aimed at";
  phase->end();

  // A guard that holds a guard itself, or one that is down, does not stand in.
  Give(guard, 4);
  auto fallen = Unit(4, 1, {1, 4}, 0.0f);
  // Both candidates are ruled out, one for each reason, so the hit falls back on the unit aimed
  // at.
  guarded->guards = {guard, fallen};
  phase = Push({Request(actor, &skill, {3, 1})});
  ASSERT_TRUE(phase);
  EXPECT_EQ(built.waves, "[2:6 ]");
  phase->end();

  // A skill that is not hostile reaches the unit itself.
  kb::skill_record_t kind = Skill(0);
  // This guard is alive and holds no guard itself, so the missing hostile flag is the one thing
  // that keeps it from standing in.
  guarded->guards = {Unit(5, 1, {5, 5})};
  phase = Push({Request(actor, &kind, {3, 1})});
  ASSERT_TRUE(phase);
  EXPECT_EQ(built.waves, "[2:6 ]");
}

TEST_F(ActionPhaseTest, AHostileActionMarksTheComputerUnitsAndLowLifeReactsOnce) {
  tables_.abilities[500] = Ability(500, kind_hit);
  auto actor = Unit(1, 0, {1, 1});
  auto npc = Unit(2, 1, {3, 1});
  auto other = Unit(3, 1, {6, 1});
  npc->raceinf.emplace();
  // Both units get the same race data, so it cannot explain why one reacts and the other does not.
  npc->raceinf->bytes[12] = 1;
  other->raceinf.emplace();
  other->raceinf->bytes[12] = 1;
  outcomes[3] = {6, 10.0f};  // felled: no reaction
  kb::skill_record_t skill = Skill();
  auto phase = Push({Request(actor, &skill, {3, 1}, {{3, 1}, {6, 1}})});
  ASSERT_TRUE(phase);
  // The cast relies on group 1 having made the unit a computer's.
  EXPECT_TRUE(std::static_pointer_cast<kb::npc_unit_t>(npc)->attacked);
  EXPECT_EQ(built.items, "pup2 ") << "only the unit still standing below its start reacts";
}

TEST_F(ActionPhaseTest, AHostileActionQueuesTheVoicesOfItsOutcomes) {
  tables_.abilities[500] = Ability(500, kind_hit);
  auto actor = Unit(1, 0, {1, 1});
  Unit(2, 1, {3, 1});              // evades
  Unit(3, 1, {6, 1});              // a light hit
  Unit(4, 1, {1, 4});              // a heavy hit that leaves it low
  auto mute = Unit(5, 1, {5, 5});  // hit hard but mute
  Unit(6, 1, {6, 6});              // felled
  Give(mute, 7);
  outcomes[2] = {2, 0.0f};
  outcomes[3] = {6, 1.0f};
  // Leaves 10 - 8.5 = 1.5, which gives unit 4 two voices: the heavy hit among the builder's own
  // and the low life among the phase's.
  outcomes[4] = {6, 8.5f};
  outcomes[5] = {6, 5.0f};
  outcomes[6] = {6, 10.0f};
  kb::skill_record_t skill = Skill();
  auto phase = Push({Request(actor, &skill, {3, 1}, {{3, 1}, {6, 1}, {1, 4}, {5, 5}, {6, 6}})});
  ASSERT_TRUE(phase);
  // NewUnit makes the race equal to the id, so the first number names the unit. The mute unit 5 is
  // absent, and the felled unit 6 speaks through the phase's voices instead.
  EXPECT_EQ(built.own_voices, "2:9 3:10 4:11 1:15 ") << "the evasion counts as a miss of the actor";
  // The two expected entries are exactly 10 characters long; whatever the phase queued after them
  // is not compared.
  EXPECT_EQ(built.phase_voices.substr(0, 10), "4:12 6:13 ") << "low life, then the felled unit";
}

TEST_F(ActionPhaseTest, TheActorsAfterEffectConditionsApplyInTheirOrderOnlyWithTheFlag) {
  tables_.abilities[500] = Ability(500, kind_hit);
  auto actor = Unit(1, 0, {1, 1});
  Unit(2, 1, {3, 1});
  // Given in the reverse of the expected order, so the result 950, 953 shows that they apply by
  // number and not by when they were added.
  Give(actor, 953);
  Give(actor, 950);
  Give(actor, 957);  // past the after-effects
  std::vector<int32_t> applied;
  // The handler stands in for the real after-effects and notes the condition's number. It captures
  // the local list by reference, so the pushes must happen while this test runs.
  kb::action_parts().after_effect = [&applied](builder_t&, const kb::condition_entry_t& entry,
                                               std::vector<kb::target_state_t>& wave) {
    applied.push_back(entry.record.id());
    EXPECT_EQ(wave.size(), 1u);
  };
  kb::skill_record_t plain = Skill();
  ASSERT_TRUE(Push({Request(actor, &plain, {3, 1})}));
  EXPECT_TRUE(applied.empty());
  kb::skill_record_t skill = Skill(kb::skill_flag_a::hostile | kb::skill_flag_a::after_effects);
  ASSERT_TRUE(Push({Request(actor, &skill, {3, 1})}));
  EXPECT_EQ(applied, (std::vector<int32_t>{950, 953}));
}

TEST_F(ActionPhaseTest, AnActionWithoutTargetsStillRunsItsFriendlyAbilitiesAndEvents) {
  int restored = 0;
  kb::action_parts().kinds[kind_restore] = [&restored](builder_t&, const kb::ability_record_t&,
                                                       std::vector<kb::target_state_t>&) { ++restored; };
  tables_.abilities[600] = Ability(600, kind_restore);
  tables_.abilities[601] = Ability(601, 76);  // a kind that does nothing
  tables_.abilities[602] = Ability(602, 0);
  // Ability 602 holds the ids of others from words[3] on. The skill names 602 alone, so the
  // restore can only run if the builder follows these ids.
  tables_.abilities[602].words[3] = 600;
  tables_.abilities[602].words[4] = 601;
  auto actor = Unit(1, 0, {1, 1});
  kb::skill_record_t skill = Skill(0, 0, 602);
  auto phase = Push({Request(actor, &skill, {5, 5})});
  ASSERT_TRUE(phase);
  // The handler runs once although there is no target: it is called for the action's wave, not for
  // each unit in it.
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(built.targets, "");
  EXPECT_EQ(Events(), "money exp messages");
}

TEST_F(ActionPhaseTest, ACallAskingForAnAppearanceDrawsAMinionOfTheCallersKindAndTheUnitMakingWay) {
  // The party's own kind of the minion holds the set 982: a friend of the caller makes way for it.
  kb::race_table().replace({testkit::RaceInf(40, 0, 0)});
  // The race and unit tables outlive the test, so they are emptied again at its end, together with
  // the battle record.
  kb::unit_table().replace({testkit::UnitInf(40, 0, 1, 982, 0)});
  kestrin::reset_battle_record();
  kb::element_cursor_t none(nullptr);
  kb::stage_t::minion_t minion(none);
  minion.race = 40;
  // The caller and the other two units share group 2, which makes them friends and computer units.
  // That is also what allows the cast on unit 3 below.
  auto actor = Unit(1, 2, {1, 1});
  auto plain = Unit(2, 2, {5, 5});
  auto kept = Unit(3, 2, {6, 6});
  // This flag keeps unit 3 on the field, which leaves unit 2 as the one that can make way.
  static_cast<kb::npc_unit_t&>(*kept).stage_flag_16 = true;
  // The list is found under the caller's race, which is its id of 1. With one minion in it the
  // draw has one outcome.
  battle->minions[1].list = {minion};  // the caller's kind (its race)
  tables_.abilities[720] = Ability(720, 72);
  kb::skill_record_t skill = Skill(0, 0, 720);
  kb::action_request_t request = Request(actor, &skill, {2, 1});
  request.called_appearance_raw = &minion;  // asked for, none chosen
  auto phase = std::dynamic_pointer_cast<kb::action_phase_t>(Push({request}));
  ASSERT_TRUE(phase);
  EXPECT_EQ(built.items, "callback ");
  std::vector<int32_t> involved;
  // The phase holds its units weakly, so those that have gone are passed over.
  for (const auto& ref : *phase->involved)
    if (auto u = ref.lock()) involved.push_back(u->id);
  EXPECT_NE(std::find(involved.begin(), involved.end(), 2), involved.end())
      << "the unit making way waits too";
  EXPECT_EQ(std::find(involved.begin(), involved.end(), 3), involved.end());

  kb::race_table().replace({});
  kb::unit_table().replace({});
  kestrin::reset_battle_record();
}

TEST_F(ActionPhaseTest, TheCaptionFormatsTheSkillsNameThroughTheCheckedFormatter) {
  auto actor = Unit(1, 0, {1, 1});
  kb::skill_record_t skill = Skill(0, 0, 0);
  // Skill() gives every skill the id 7, so this is the name the caption looks up.
  tables_.names[7] = "Fire";
  auto caption = std::make_shared<recording_caption_t>();
  battle->captions[0] = caption;
  struct case_t {
    std::optional<std::string> text;
    bool named;
    std::string caption;
  };
  // A plain %s takes the name; conversions that do not fit the one text argument leave nothing, so
  // "%d%n%s" gives just "Fire"; without a text the bare name is shown; without a name %s becomes
  // empty and "!" remains.
  for (const case_t& c : {case_t{"%s!", true, "Fire!"}, case_t{"%d%n%s", true, "Fire"},
                          case_t{std::nullopt, true, "Fire"}, case_t{"%s!", false, "!"}}) {
    if (c.text)
      tables_.texts[101] = *c.text;
    else
      tables_.texts.erase(101);
    // Nothing puts the name back, so the nameless case has to stay the last one.
    if (!c.named) tables_.names.erase(7);
    auto phase = Push({Request(actor, &skill, {3, 1})});
    ASSERT_TRUE(phase);
    EXPECT_EQ(caption->text, c.caption);
    phase->end();
  }
}

// ---- the phase's frames ----

TEST_F(ActionPhaseTest, ThePhaseWaitsForItsBodiesThenRunsOneAfterStepAFrameAndHandsOver) {
  tables_.abilities[500] = Ability(500, kind_hit);
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  kb::skill_record_t skill = Skill();
  std::vector<std::string> trace;
  // Dump hands these to the builder, which makes the phase wait for both bodies. They have to be
  // set before the push.
  involve = {actor, target};
  steps = {[&trace](kb::action_phase_t&) { trace.push_back("a"); },
           [&trace](kb::action_phase_t&) { trace.push_back("b"); }};
  kb::action_request_t next = Request(actor, &skill, {3, 1});
  auto phase = std::static_pointer_cast<kb::action_phase_t>(Push({Request(actor, &skill, {3, 1}), next}));
  ASSERT_TRUE(phase);
  // The first request is being played; the second waits to be handed over at the end.
  EXPECT_EQ(phase->remaining.size(), 1u);

  // The target's body walks on: not done, and no cell changes.
  Body(target).busy = true;
  // Moves the body alone. The unit's cell stays (3,1) until the phase finds the bodies idle and
  // reads it from them.
  Body(target).place({4, 1});
  EXPECT_FALSE(phase->update(0.1, false, true));
  EXPECT_FALSE(phase->update(0.1, false, true));
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(target->cell, grid_2(3, 1));
  // A hold keeps it waiting as well.
  Body(target).busy = false;
  {
    // The body is idle by now, so the hold alone keeps the phase waiting until this block ends.
    kb::unit_hold_t hold(target);
    EXPECT_FALSE(phase->update(0.1, false, true));
    EXPECT_TRUE(trace.empty());
  }
  // Not top: nothing.
  EXPECT_FALSE(phase->update(0.1, false, false));
  EXPECT_TRUE(trace.empty());

  // Idle: the cells follow the bodies, then one after-step a frame.
  Body(target).facing = 3;
  // One idle frame both takes over cell and facing and runs the first step. It returns false,
  // since a step is still to come.
  EXPECT_FALSE(phase->update(0.1, false, true));
  EXPECT_EQ(target->cell, grid_2(4, 1));
  EXPECT_EQ(target->facing, 3);
  EXPECT_EQ(trace, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(phase->update(0.1, false, true));
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));

  // Over: the root's children end and a finalize phase takes the rest of the requests.
  battle->board.action_counter = -1;
  // No after-step is left, so this frame ends the action. The counter goes from -1 past 0 to 1.
  EXPECT_TRUE(phase->update(0.1, false, true));
  ASSERT_EQ(root->children.size(), 1u);
  auto finalize = std::dynamic_pointer_cast<kb::finalize_phase_t>(root->children.front());
  ASSERT_TRUE(finalize);
  EXPECT_EQ(finalize->acting_unit.lock(), actor);
  // The second request has moved on unplayed, for the finalize phase to deal with.
  EXPECT_EQ(finalize->queued_requests.size(), 1u);
  EXPECT_TRUE(finalize->voices);
  EXPECT_TRUE(battle->board.action_ended);
  EXPECT_EQ(battle->board.action_counter, 1) << "the counter skips 0";
  // Destroying the phase must not mark the end again, or the counter would read 2.
  phase.reset();
  EXPECT_EQ(battle->board.action_counter, 1) << "the end is marked once";
}

TEST_F(ActionPhaseTest, TheTopPhaseHoldsTheCameraCountsAndGivesThemBack) {
  auto actor = Unit(1, 0, {1, 1});
  kb::skill_record_t skill = Skill(0, 0, 0);
  ASSERT_TRUE(battle->camera_controller);
  // The counts are compared with these starting values, since the battle may already hold the
  // camera for reasons of its own.
  const int32_t active = battle->camera_controller->active_count,
                zoom = battle->camera_controller->zoom_count;
  {
    auto phase = std::static_pointer_cast<kb::action_phase_t>(Push({Request(actor, &skill, {3, 1})}));
    ASSERT_TRUE(phase);
    phase->on_top(true);
    // Being told twice that it is on top must take the camera once only, or the later release
    // would leave a count behind.
    phase->on_top(true);
    EXPECT_EQ(battle->camera_controller->active_count, active + 1);
    EXPECT_EQ(battle->camera_controller->zoom_count, zoom + 1);
    phase->on_top(false);
    EXPECT_EQ(battle->camera_controller->active_count, active);
    // Takes the camera again, so the action ends while holding it. The checks after the block show
    // that ending and destroying the phase together give it back exactly once.
    phase->on_top(true);
    EXPECT_EQ(battle->board.action_ended, false) << "cleared when the action was built";
    phase->end();
    EXPECT_TRUE(battle->board.action_ended);
  }
  EXPECT_EQ(battle->camera_controller->active_count, active);
  EXPECT_EQ(battle->camera_controller->zoom_count, zoom);
}

// ---- helpers ----

TEST(ActionHelpersTest, FacingBetweenCells) {
  struct case_t {
    grid_2 to;
    int32_t facing;
  };
  // From (5,5): straight up (a smaller row) is 0; the diagonals round up to the next facing.
  for (const case_t& c :
       {case_t{{5, 2}, 0}, case_t{{8, 5}, 1}, case_t{{5, 8}, 2}, case_t{{2, 5}, 3}, case_t{{6, 4}, 1},
        case_t{{6, 6}, 2}, case_t{{4, 6}, 3}, case_t{{4, 4}, 0}, case_t{{5, 5}, 1}}) {
    // The target comes first and the origin second. Up and right, (6,4), lies between 0 and 1 and
    // gives 1; up and left, (4,4), lies between 3 and 0 and wraps to 0; the origin itself gives 1.
    EXPECT_EQ(kb::facing_between(c.to, {5, 5}), c.facing) << Cell(c.to);
  }
}

TEST(ActionHelpersTest, ACellPositionAtTheFloatMaximumMakesNoGroundQuery) {
  struct Case {
    float x, y;
    int queries;
    kb::cell_point_t point;
  };
  const Case cases[] = {
      {FLT_MAX, FLT_MAX, 0, {}},
      {2.5f, 3.5f, 1, {2.5f, 3.5f, 3.0f, 2.5f, 3.5f, 2.0f}},
      {FLT_MAX, 3.5f, 1, {FLT_MAX, 3.5f, 3.0f, FLT_MAX, 3.5f, 2.0f}},
  };
  for (const Case& c : cases) {
    // A new source for each case starts the count at 0.
    auto ground = std::make_shared<counting_ground_t>();
    kb::set_ground_source(ground);
    // The height of 1 is added to the ground's 2, giving a z of 3, while the bare 2 is kept as the
    // ground. The query is left out only when both coordinates are the maximum; one alone still
    // makes it.
    const kb::cell_point_t p = kb::make_cell_position(c.x, c.y, 1.0f);
    EXPECT_EQ(ground->queries, c.queries) << c.x << "," << c.y;
    EXPECT_EQ(std::vector<float>({p.x, p.y, p.z, p.x2, p.y2, p.ground}),
              std::vector<float>({c.point.x, c.point.y, c.point.z, c.point.x2, c.point.y2, c.point.ground}))
        << c.x << "," << c.y;
  }
  // The source is shared beyond this test, so it is taken away again.
  kb::set_ground_source(nullptr);
}

TEST(ActionHelpersTest, AHoldCountsWhileItLives) {
  auto unit = std::make_shared<kb::unit_t>();
  {
    kb::unit_hold_t a(unit);
    EXPECT_EQ(unit->hold_count, 1);
    kb::unit_hold_t b(a);
    EXPECT_EQ(unit->hold_count, 2);
    // Assignment gives up b's hold and takes one on a's unit. Both are the same unit here, so the
    // count stays at 2.
    b = a;
    EXPECT_EQ(unit->hold_count, 2);
  }
  EXPECT_EQ(unit->hold_count, 0);
  std::weak_ptr<kb::unit_t> gone;
  {
    auto temp = std::make_shared<kb::unit_t>();
    kb::unit_hold_t h(temp);
    // Drops the test's owning pointer while the hold is still alive, so the hold is destroyed
    // after its unit.
    temp.reset();
  }  // a hold on a unit that went gives nothing back
}

TEST(ActionHelpersTest, ABodyThatHasGoneOrIsNoFieldPuppetTakesNoCommand) {
  EXPECT_FALSE(kb::push_turn(nullptr, 1));
  // A fake_body_t is a puppet but not a field puppet, so it has no queue to take the command and
  // the push answers false.
  EXPECT_FALSE(kb::push_anime_wait(std::make_shared<fake_body_t>(grid_2{0, 0}), 0.5));
  kb::action_request_t r;
  // The request has no actor, so this passes a null body, and the callback must not be run.
  EXPECT_FALSE(kb::push_callback(r.actor ? r.actor->puppet() : nullptr, [](kb::field_puppet_t&) {}));
}

TEST(ActionHelpersTest, ItemsGoToOneGroupInOrder) {
  // A builder is not needed for the group rule: the items keep their order in the first group.
  std::deque<builder_t::item_group_t> items;
  auto u = std::make_shared<kb::unit_t>();
  builder_t::item_group_t group;
  group.push_back(std::make_unique<builder_t::custom2_pup_child_t>(u));
  group.push_back(std::make_unique<builder_t::custom2_quake_t>(0.5));
  // The group owns its items through unique pointers, so it can be moved into the list but not
  // copied.
  items.push_back(std::move(group));
  // The quake was added second, so finding it at the back shows that the order was kept.
  auto* quake = dynamic_cast<builder_t::custom2_quake_t*>(items.front().back().get());
  ASSERT_TRUE(quake);
  // The constructor was given 0.5 alone, so the amplitude of 1 is its default.
  EXPECT_EQ(quake->amplitude, 1.0f);
  builder_t::custom2_call_t call(u, u, nullptr, {1, 1}, 2);
  EXPECT_EQ(call.life, 3.4028235e38f) << "the float maximum keeps the called unit's own life";
}

}  // namespace
