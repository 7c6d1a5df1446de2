// The playback abilities through the installed action phase on a small grid
// with a real collision: push-backs and exchanges with the actor's warp,
// escape, act again, the chance roll and the message for computer units.
// The builder's items and results are dumped by the playback hook.

#include "battle/action/playback_abilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/action/action_grid.h"
#include "battle/action/action_helpers.h"
#include "battle/system/battle_record.h"
#include "battle/system/collision.h"
#include "battle/system/phase_manager.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "foundation/Random.h"
#include "tests/battle/action/ActionFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleGrid.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;
using builder_t = kb::action_phase_t::builder_t;

// Skill() files the ability under this key and puts the same key in the skill's ability_id, so the
// two have to agree for the skill to find its ability.
constexpr int32_t kAbility = 500;

// The ability words are 32-bit integers, so float parameters go in as their bit pattern. A numeric
// cast would turn 0.5 into 0, and memcpy does the copy without breaking the aliasing rules.
uint32_t FloatWord(float v) {
  uint32_t w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

// Words not set here keep the record's defaults. The alternate goes into words[1]: Ability(30, 36,
// -1.0f, 0.0f, 31) stores 31 there, the key under which the chance test files the name "failed".
kb::ability_record_t Ability(int32_t id, int32_t kind, float a = 0.0f, float b = 0.0f,
                             int32_t alternate = 0) {
  kb::ability_record_t r;
  r.words[0] = static_cast<uint32_t>(id);
  r.words[1] = static_cast<uint32_t>(alternate);
  r.words[2] = static_cast<uint32_t>(kind);
  r.words[7] = FloatWord(a);
  r.words[8] = FloatWord(b);
  return r;
}

using action_fixture::fixture_tables_t;

// Keeps the lines of the modal messages pushed.
class recording_services_t : public kb::phase_services_t {
 public:
  // Lines pile up over all pushes and are never cleared here; a message that is not modal leaves
  // no trace. No phase is created for the message.
  std::shared_ptr<kb::phase_t> push_message(kb::phase_t&, const kb::message_args_t& args,
                                            bool modal) override {
    if (modal) lines.insert(lines.end(), args.lines.begin(), args.lines.end());
    return nullptr;
  }
  std::vector<std::string> lines;
};

std::string Cell(grid_2 c) { return "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")"; }

// A test places units, builds a skill with Skill() and hands it to Run(), which pushes an action
// phase under root. The playback hook calls Dump() before Run() returns, so the expectations can
// read the fields at once. Reading results or shown with [] adds an entry of 0 or false for a unit
// that was not dumped, so a missing unit looks like a real value.
class PlaybackAbilitiesTest : public action_fixture::ActionFixture {
 public:
  // The grid is the map's.
  PlaybackAbilitiesTest() : ActionFixture(0) {}
  void SetUp() override {
    ActionFixture::SetUp();
    // An ASSERT in the base set-up only returns from that function, so the failure has to be
    // checked before going on.
    if (HasFatalFailure()) return;
    // The map rows and ground of a 6 x 6 grid whose cell (2,0) is closed and whose cell (0,2)
    // stands high.
    grid_ = std::make_unique<testkit::BattleGrid>(
        std::vector<std::string>{"  x   ", "      ", "      ", "      ", "      ", "      "},
        std::vector<std::vector<float>>{{0, 0, 0, 0, 0, 0},
                                        {0, 0, 0, 0, 0, 0},
                                        {500.0f, 0, 0, 0, 0, 0},
                                        {0, 0, 0, 0, 0, 0},
                                        {0, 0, 0, 0, 0, 0},
                                        {0, 0, 0, 0, 0, 0}});
    // The globals get raw pointers to members of this fixture, so they are valid only while the
    // test object lives.
    kb::set_tables(&tables_);
    kb::set_action_grid(&action_grid_);
    kb::set_phase_services(&services_);
    // The parts are emptied first so that no hook of an earlier test stays; such a hook would hold
    // a this pointer to a destroyed fixture. The hook of this test is set after the install.
    kb::action_parts() = {};
    kb::install_action_phase();
    kb::action_parts().playback = [this](kb::action_phase_t& phase, builder_t& b) { Dump(phase, b); };
    StartBattle();
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    battle->board.collision = battle->collision;
    root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
    battle->phases.root = root;
    // Taken last, so that draws made during the set-up do not count in Draws().
    saved_random_ = GlobalRandom();
  }
  // The phases go before the base tear-down because they were built on the battle's phase manager.
  // The map grid goes last.
  void TearDown() override {
    kb::set_action_grid(nullptr);
    kb::set_phase_services(nullptr);
    phase.reset();
    root.reset();
    ActionFixture::TearDown();
    grid_.reset();
  }

  std::shared_ptr<kb::unit_t> Unit(int32_t id, int32_t group, grid_2 cell, float life = 10.0f) {
    return action_fixture::AddGridUnit(*battle, id, group, cell, life);
  }

  // A skill of the one ability, aimed at every other group.
  kb::skill_record_t Skill(const kb::ability_record_t& ability, uint32_t flags_b = 0, uint32_t flags_a = 0) {
    // There is a single slot: a second call replaces the ability that earlier skill records refer
    // to.
    tables_.abilities[kAbility] = ability;
    kb::skill_record_t s;
    s.id = 7;
    s.kind = 2;
    s.target_mask = 1u << 29;
    s.ability_id = kAbility;
    s.flags_a = flags_a;
    s.flags_b = flags_b;
    return s;
  }

  // The request carries only a pointer to the skill, so callers keep the record in a local while
  // they work with the phase. False means that no phase was pushed.
  bool Run(const std::shared_ptr<kb::unit_t>& actor, const kb::skill_record_t* skill, grid_2 aim,
           std::vector<grid_2> cells) {
    kb::action_request_t r;
    r.actor = actor;
    r.skill = skill;
    r.target_cell = aim;
    r.cells = std::move(cells);
    kb::action_phase_args_t args;
    args.manager = &battle->phases;
    args.argument = 1;
    args.requests = {r};
    phase = root->push_action_phase(args);
    return phase != nullptr;
  }
  // Takes the action phase out again before the next case.
  void Clear() {
    // The phase has to leave root's children as well; dropping the pointer alone would not detach
    // it.
    if (phase) root->remove_child(phase.get(), false);
    phase.reset();
  }

  // Writes one token per item, with flag letters in a fixed order that the expected strings rely
  // on. "swap2(4,2)tp" is unit 2 going to (4,2) with trail and report but no ring;
  // "warp1(2,3)pc2from(2,2)" is unit 1 reported, carrying unit 2. An item of another type adds
  // nothing.
  void Dump(kb::action_phase_t&, builder_t& b) {
    items.clear();
    results.clear();
    shown.clear();
    after_steps = b.after_steps.size();
    // Items as they are played: the last group first, the last item first.
    for (auto g = b.items.rbegin(); g != b.items.rend(); ++g)
      for (auto i = g->rbegin(); i != g->rend(); ++i) {
        const builder_t::custom2_t* item = i->get();
        if (auto* s = dynamic_cast<const builder_t::custom2_swap_t*>(item))
          items += "swap" + std::to_string(s->unit.lock()->id) + Cell(s->destination) + (s->ring ? "r" : "") +
                   (s->trail ? "t" : "") + (s->report ? "p" : "") + " ";
        else if (auto* w = dynamic_cast<const builder_t::custom2_warp_t*>(item)) {
          const auto carried = w->carried.lock();
          items += "warp" + std::to_string(w->unit.lock()->id) + Cell(w->destination) +
                   (w->report ? "p" : "") + (w->ring ? "r" : "") +
                   (carried ? "c" + std::to_string(carried->id) : "") + "from" + Cell(w->start) + " ";
        } else if (dynamic_cast<const builder_t::custom2_quake_t*>(item))
          items += "quake ";
        else if (dynamic_cast<const builder_t::custom2_callback_t*>(item))
          items += "callback ";
      }
    for (const auto& wave : b.waves)
      for (const kb::target_state_t& s : wave) {
        // A unit that appears in several waves keeps the result of the last one.
        results[s.unit->id] = s.result;
        auto it = b.popup_lists.find(s.unit);
        // A unit without a popup list counts as shown.
        shown[s.unit->id] = it == b.popup_lists.end() || it->second.show;
      }
    notices.clear();
    if (b.notices)
      for (const kb::notice_t& n : *b.notices) notices += n.text + "/" + std::to_string(n.count) + " ";
    callbacks.clear();
    // Unlike the item string, this keeps the order in which the items were built. The functions
    // are copied, so a test can call them after the dump.
    for (auto& g : b.items)
      for (auto& i : g)
        if (auto* c = dynamic_cast<builder_t::custom2_callback_t*>(i.get())) callbacks.push_back(c->function);
  }

  // Global draws taken since the set-up.
  int Draws() {
    // Steps a copy of the saved generator until its bytes match the global one. After one draw the
    // states differ at n = 0 and match at n = 1, so the answer is 1. It finds up to 63 draws and
    // returns -1 beyond that.
    Random probe = saved_random_;
    for (int n = 0; n < 64; ++n) {
      if (std::memcmp(&probe, &GlobalRandom(), sizeof probe) == 0) return n;
      probe.Next();
    }
    return -1;
  }

  std::shared_ptr<kb::phase_t> root;
  std::shared_ptr<kb::phase_t> phase;
  std::unique_ptr<testkit::BattleGrid> grid_;
  fixture_tables_t tables_;
  action_fixture::whole_grid_t action_grid_;
  recording_services_t services_;
  Random saved_random_;
  std::string items;
  std::string notices;
  std::map<int32_t, int32_t> results;
  std::map<int32_t, bool> shown;
  size_t after_steps = 0;
  std::vector<std::function<void()>> callbacks;
};

// ---- kind 75 ----

TEST_F(PlaybackAbilitiesTest, PushBacksExchangesAndTheActorsWarp) {
  namespace F = kb::move_ability_flag;
  struct case_t {
    const char* name;
    uint32_t flags_b;
    std::vector<std::pair<int32_t, grid_2>> targets;  // id, cell (group 1)
    // Played order, the reverse of the built order. In "line vacated" unit 3 is moved to (5,2)
    // first and unit 2 then to (4,2), yet swap2 stands before swap3.
    std::string items;
    std::map<int32_t, bool> shown;
  };
  // The warp goes to aim, but pushes are measured from actor_at. A target on (3,2) shares the
  // actor's row and is pushed to (4,2); seen from aim it would lie on a diagonal and stay.
  const grid_2 actor_at{2, 2}, aim{2, 3};
  const std::vector<case_t> cases = {
      // Nothing moves on a diagonal: one quake, the actor warps with the ring, the popups show.
      {"diagonal",
       F::push_back,
       {{2, {3, 3}}},
       "warp1(2,3)pr"
       "from(2,2) quake ",
       {{2, true}}},
      // In a line, farthest first: the farther one vacates its cell for the nearer one.
      {"line vacated",
       F::push_back | kb::skill_flag_b::sort_farthest,
       {{2, {3, 2}}, {3, {4, 2}}},
       "warp1(2,3)pfrom(2,2) swap2(4,2)tp swap3(5,2)tp quake ",
       {{2, false}, {3, false}}},
      // Without the flag the nearer one stays: its cell ahead is taken.
      {"line occupied",
       F::push_back,
       {{2, {3, 2}}, {3, {4, 2}}},
       "warp1(2,3)pfrom(2,2) swap3(5,2)tp quake ",
       {{2, true}, {3, false}}},
      // Along the column, downward; the actor's move is not reported.
      {"column",
       F::push_back | F::no_report,
       {{2, {2, 4}}},
       "warp1(2,3)from(2,2) swap2(2,5)tp quake ",
       {{2, false}}},
      // Off the grid, onto a closed cell, up a cliff: nothing moves.
      {"edge", F::push_back, {{2, {5, 2}}}, "warp1(2,3)prfrom(2,2) quake ", {{2, true}}},
      {"closed", F::push_back, {{2, {2, 1}}}, "warp1(2,3)prfrom(2,2) quake ", {{2, true}}},
      {"cliff", F::push_back, {{2, {1, 2}}}, "warp1(2,3)prfrom(2,2) quake ", {{2, true}}},
      // Exchange: the target goes to the actor's cell with the ring and is carried by the warp.
      {"exchange", 0, {{2, {3, 3}}}, "warp1(2,3)pc2from(2,2) swap2(2,2)r ", {{2, false}}},
      // The actor stays: no warp.
      {"stays", F::push_back | F::actor_stays, {{2, {3, 2}}}, "swap2(4,2)tp quake ", {{2, false}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the ids 1 to 3, so the units of the previous case have to go.
    battle->units.clear();
    const auto actor = Unit(1, 0, actor_at);
    std::vector<grid_2> cells;
    for (const auto& [id, at] : c.targets) {
      Unit(id, 1, at);
      // Cells go in as listed, nearest first. Only sort_farthest lets unit 3 leave (4,2) before
      // unit 2 needs it.
      cells.push_back(at);
    }
    const kb::skill_record_t skill = Skill(Ability(kAbility, 75), c.flags_b);
    ASSERT_TRUE(Run(actor, &skill, aim, cells));
    EXPECT_EQ(items, c.items);
    for (const auto& [id, s] : c.shown) {
      // A target that could not be pushed still counts as affected; only its popup tells it from
      // one that moved.
      EXPECT_EQ(results[id], kb::hit_result::affected) << id;
      EXPECT_EQ(shown[id], s) << id;
    }
    Clear();
  }
}

TEST_F(PlaybackAbilitiesTest, ACountedSkillLowersTheComputerActorsStock) {
  // The cast is unchecked and relies on the fixture making a computer unit for group 1.
  const auto actor = std::static_pointer_cast<kb::npc_unit_t>(Unit(1, 1, {2, 2}));
  Unit(2, 0, {3, 3});
  kb::skill_record_t skill = Skill(Ability(kAbility, 75), kb::move_ability_flag::push_back);
  skill.usage = kb::usage_counted | 5;
  ASSERT_TRUE(Run(actor, &skill, {2, 3}, {{3, 3}}));
  // The test sets no stock beforehand; the count may fall below zero.
  EXPECT_EQ(actor->stock_count, -1);
  // This is 98.95 * 2.5 = 247.375, less than the 500 of cell (0,2), which is why the "cliff" case
  // above does not move.
  EXPECT_NEAR(kb::push_climb_limit(), (99.0f - 0.05f) * 2.5f, 1e-3f);
}

// ---- kinds 74 and 77 ----

TEST_F(PlaybackAbilitiesTest, EscapeEndsTheBattleOnlyWhereTheStageAllowsIt) {
  const auto actor = Unit(1, 0, {2, 2});
  const auto friend_unit = Unit(3, 0, {1, 1});
  const auto enemy = Unit(2, 1, {3, 3});
  const kb::skill_record_t skill = Skill(Ability(kAbility, 74));
  // A marker value, so that the refused escape can be seen to leave the result alone.
  battle->result_value = -3;

  ASSERT_TRUE(Run(actor, &skill, {3, 3}, {{3, 3}}));
  EXPECT_EQ(results[2], kb::hit_result::unaffected);
  EXPECT_TRUE(shown[2]);
  EXPECT_EQ(items, "");
  EXPECT_EQ(battle->result_value, -3);
  Clear();

  battle->retire_allowed = 1;
  ASSERT_TRUE(Run(actor, &skill, {3, 3}, {{3, 3}}));
  EXPECT_EQ(results[2], kb::hit_result::affected);
  EXPECT_FALSE(shown[2]);
  // The result is already set when the phase has been built; the units leave only when the
  // callback runs.
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Escape);
  EXPECT_TRUE(battle->result.ended);
  ASSERT_EQ(callbacks.size(), 1u);
  // Without bodies the withdrawal is at once: the player's side leaves, the other stays.
  for (const auto& u : {actor, friend_unit, enemy}) u->body.reset();
  // The friend was not among the target cells, so the withdrawal goes by side and not by target.
  callbacks[0]();
  EXPECT_TRUE(actor->away);
  EXPECT_TRUE(friend_unit->away);
  EXPECT_FALSE(enemy->away);
}

TEST_F(PlaybackAbilitiesTest, ActAgainLetsAUnitThatMovedAndActedActAgain) {
  const auto actor = Unit(1, 0, {2, 2});
  const auto other = Unit(2, 1, {3, 3});
  // Both lists hold unit ids, and the target has to leave both of them to get its turn back.
  battle->board.moved = {2};
  battle->board.acted = {2};
  const kb::skill_record_t skill = Skill(Ability(kAbility, 77));
  ASSERT_TRUE(Run(actor, &skill, {3, 3}, {{3, 3}}));
  EXPECT_EQ(results[2], kb::hit_result::affected);
  EXPECT_FALSE(shown[2]);
  EXPECT_TRUE(battle->board.moved.empty());
  EXPECT_TRUE(battle->board.acted.empty());
}

// ---- kind 78 ----

TEST_F(PlaybackAbilitiesTest, TheChanceRollDrawsOnlyBetweenZeroAndOne) {
  tables_.abilities[17] = Ability(17, 24);
  tables_.names[31] = "failed";
  struct case_t {
    const char* name;
    float a;
    bool evasion;
    float bonus;  // a kind-36 entry, 0: none
    // Apart from the evasion every case ends unaffected, so the number of draws is what tells a
    // roll from a chance settled without one. A chance of exactly 1 still rolls; 0 and 1.5 do not.
    int draws;
    int32_t result;
    std::string notices;
  };
  // Evasion is settled before the roll, hence no draw even at chance 1. The bonus is added: 0.5 -
  // 1 = -0.5 and 0.5 + 1 = 1.5 both fall outside the range that rolls.
  const std::vector<case_t> cases = {
      {"evasion", 1.0f, true, 0.0f, 0, kb::hit_result::evaded, ""},
      {"exactly one", 1.0f, false, 0.0f, 1, kb::hit_result::unaffected, ""},
      {"above one", 1.5f, false, 0.0f, 0, kb::hit_result::unaffected, ""},
      {"zero", 0.0f, false, 0.0f, 0, kb::hit_result::unaffected, ""},
      // A negative term makes the chance nothing and names the failure.
      {"lowered", 0.5f, false, -1.0f, 0, kb::hit_result::unaffected, "failed/0 "},
      {"raised", 0.5f, false, 1.0f, 0, kb::hit_result::unaffected, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    battle->units.clear();
    const auto actor = Unit(1, 0, {2, 2});
    const auto target = Unit(2, 1, {3, 3});
    if (c.evasion) target->conditions.add(1, {Ability(17, 24)});
    if (c.bonus != 0.0f) target->conditions.add(1, {Ability(30, 36, c.bonus, 0.0f, 31)});
    const kb::skill_record_t skill = Skill(Ability(kAbility, 78, c.a, 0.0f));
    // Taken again for each case, after the units and conditions are in place, so that only draws
    // made by the action count.
    saved_random_ = GlobalRandom();
    ASSERT_TRUE(Run(actor, &skill, {3, 3}, {{3, 3}}));
    EXPECT_EQ(Draws(), c.draws);
    EXPECT_EQ(results[2], c.result);
    EXPECT_EQ(notices, c.notices);
    // Evading uses the condition up.
    if (c.evasion) { EXPECT_FALSE(target->has_condition(17)); }
    Clear();
  }
}

// ---- kind 73 ----

TEST_F(PlaybackAbilitiesTest, TheMessageForComputerUnitsShowsItsTextAsItStands) {
  // The percent signs would be altered or read as arguments if the text went through a formatter.
  tables_.texts[kb::computer_message_text_id] = "100% sure %s";
  const auto actor = Unit(1, 0, {2, 2});
  Unit(2, 1, {3, 3});
  Unit(3, 0, {3, 2});
  kb::skill_record_t skill = Skill(Ability(kAbility, 73));
  // Widens the mask so that unit 3, on the actor's own side, is reached too.
  skill.target_mask = 0xffff;
  ASSERT_TRUE(Run(actor, &skill, {3, 3}, {{3, 3}, {3, 2}}));
  EXPECT_EQ(results[2], kb::hit_result::unaffected);
  EXPECT_EQ(results[3], kb::hit_result::unaffected);
  EXPECT_FALSE(shown[2]);
  EXPECT_TRUE(shown[3]);
  // Two targets still give a single step, so the message comes once and not once per target.
  ASSERT_EQ(after_steps, 1u);
  // The phase runs its after-steps once the bodies are still.
  for (int i = 0; i < 5 && services_.lines.empty(); ++i) phase->update(1.0 / 60.0, false, true);
  // The loop stops after five updates at most, so a message that never comes fails here instead of
  // hanging the test.
  ASSERT_EQ(services_.lines.size(), 1u);
  EXPECT_EQ(services_.lines[0], "100% sure %s");
}

}  // namespace
