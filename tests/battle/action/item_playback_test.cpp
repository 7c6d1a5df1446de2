// The builder's items played on real units, bodies with scripted skins and a
// real battle process: what each item writes on the actor's timeline, and
// what its call-back then queues on the bodies it moves. The bodies' queues
// are held, so the traces list their commands and run the call-backs.

#include "battle/action/item_playback.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "battle/action/action_playback.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/system/helpers.h"
#include "battle/system/system.h"
#include "engine/SkinTable.h"
#include "foundation/Random.h"
#include "tests/battle/action/ActionFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleSpots.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ScriptedSkin.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;
using builder_t = kb::action_phase_t::builder_t;

// Prints four significant digits without trailing zeros, so 1.0 gives "1" and a volume of 0.6f,
// which is not exactly 0.6 as a double, still gives "0.6". The traces are compared as text and
// depend on this rounding.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// The rings and puffs the items start, with where and how large.
class effect_log_t : public kb::item_effects_t {
 public:
  void spawn_warp_ring(const kb::vec3_t& at, float size) override { rings.push_back({at, size}); }
  // The colour goes into its own list in step with puffs, so colours[i] belongs to puffs[i].
  void spawn_smoke(const kb::vec3_t& at, uint32_t colour, float size) override {
    puffs.push_back({at, size});
    colours.push_back(colour);
  }
  struct spawn_t {
    kb::vec3_t at;
    float size;
  };
  std::vector<spawn_t> rings;
  std::vector<spawn_t> puffs;
  std::vector<uint32_t> colours;
};

// The sounds played, with their volumes.
class sound_log_t : public kb::battle_sound_t {
 public:
  int32_t se_volume() const override { return 100; }
  // Keeps the name and the volume factor as one string, such as "sb006 0.6", and drops the other
  // arguments. Returning true tells the caller that the sound was played.
  bool play(const std::string& name, int32_t, int32_t, float factor, float) override {
    played.push_back(name + " " + Num(factor));
    return true;
  }
  std::vector<std::string> played;
};

// Serves twice: SetUp files the result in the ability tables under its id, and the called-unit
// test puts the same kind of record on a unit as a condition. Both uses therefore carry the same
// id in the first word.
kb::ability_record_t Condition(int32_t id) {
  kb::ability_record_t r;
  r.words[0] = id;
  r.words[2] = 50;
  return r;
}

// Tests usually make units with Unit, get a builder from Builder, fill it with items and call
// play_items, then read the bodies' queues with Trace. Trace also runs the call-backs, so what an
// item causes shows only after the actor has been traced.
class ItemPlaybackTest : public action_fixture::ActionFixture {
 public:
  // The services, tables and item playback are in place before StartBattle. The skin record is
  // filled in afterwards but before a test can make a unit that points to it.
  void SetUp() override {
    ActionFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be looked
    // for here before going on with a half-built fixture.
    if (HasFatalFailure()) return;
    kb::set_item_effects(&effects);
    kb::set_battle_sound(&sounds);
    for (int32_t id : {kb::arrival_ready_trait, kb::arrival_heal_trait})
      tables_.abilities[id] = Condition(id);
    kb::set_tables(&tables_);
    // Emptied first, so that what the tests find in the parts, such as the summon function, was
    // put there by the install call that follows.
    kb::action_parts() = {};
    kb::install_item_playback();
    StartBattle();
    skin_record_.size = 2.0f;
    skin_record_.height = 4.0f;
    skill.id = 24;
    skill.kind = 2;
  }
  // The fixture's units and phase are let go while the battle is still up. The service pointers
  // are cleared last, because effects and sounds are members and end with this object.
  void TearDown() override {
    units_.clear();
    phase_.reset();
    ActionFixture::TearDown();
    kb::set_battle_sound(nullptr);
    kb::set_item_effects(nullptr);
  }

  // A unit made here has two lasting owners, battle->units and units_. A test that needs the unit
  // to be gone has to remove it from both and drop its own pointer as well.
  std::shared_ptr<kb::unit_t> Unit(int32_t id, int32_t group, grid_2 cell, bool with_record = true) {
    std::shared_ptr<kb::unit_t> u = action_fixture::NewUnit(id, group, cell);
    u->system = &battle->board;
    auto skin = std::make_shared<testkit::ScriptedSkin>();
    skin->motions = {{"stand", {1.0, {}}}, {"air", {1.0, {}}}};
    u->body = action_fixture::HeldBody(*battle, cell, skin);
    // The skin gets a plain pointer to the fixture's one record, so units made with a record share
    // its size and height, and the record must outlive their skins.
    skin->record = with_record ? &skin_record_ : nullptr;
    battle->units.push_back(u);
    units_.push_back(u);
    return u;
  }
  /// Lets the fixture's hold on a unit go.
  void ClearUnit(int32_t id) {
    // Removes every entry with this id, not just the first; a test may make several units under
    // one id. The hold in battle->units is not touched.
    std::erase_if(units_, [id](const std::shared_ptr<kb::unit_t>& u) { return u->id == id; });
  }
  // The cast is unchecked. It holds for units made by Unit, whose body comes from HeldBody, and
  // needs the unit to have a body.
  static kb::field_puppet_t& Body(const std::shared_ptr<kb::unit_t>& u) {
    return static_cast<kb::field_puppet_t&>(*u->body);
  }
  // Makes a new phase for each builder and keeps it in phase_. A second call replaces that phase,
  // so phase_ belongs with the latest builder and an earlier one should no longer be used. The
  // request aims at the actor's own cell.
  std::unique_ptr<builder_t> Builder(const std::shared_ptr<kb::unit_t>& actor) {
    kb::action_phase_args_t args;
    args.manager = &battle->phases;
    args.argument = 1;
    phase_ = std::make_shared<kb::action_phase_t>(args);
    kb::action_request_t r;
    r.actor = actor;
    r.skill = &skill;
    r.target_cell = actor->cell;
    return std::make_unique<builder_t>(*phase_, r);
  }

  /// The queue's commands with their moments; call-backs run as they are listed.
  std::vector<std::string> Trace(const std::shared_ptr<kb::unit_t>& u, bool anime = false) {
    kb::field_puppet_t& body = Body(u);
    std::vector<std::string> out;
    double t = 0.0;
    auto& queue = anime ? body.anime_queue : body.action_queue;
    // The commands are taken out before any call-back runs. What a call-back queues on the same
    // body then lands in the emptied queue and cannot disturb the loop; the next Trace lists it.
    // That is why several tests trace the same unit twice.
    auto commands = std::move(queue.commands);
    queue.commands.clear();
    for (auto& c : commands) {
      kb::puppet_command_t* p = c.get();
      const std::string at = Num(t) + " ";
      // Time moves on at waits alone. After a wait of 0.5 the next command is listed at 0.5, while
      // fades, warps and call-backs are listed without advancing the clock, even when they would
      // take time in play.
      if (auto* w = dynamic_cast<kb::time_wait_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "wait " + Num(w->seconds));
        t += w->seconds;
      } else if (auto* aw = dynamic_cast<kb::time_wait_command_t<kb::anime_command_t>*>(p)) {
        out.push_back(at + "wait " + Num(aw->seconds));
        t += aw->seconds;
      } else if (auto* warp = dynamic_cast<kb::warp_action_t*>(p)) {
        out.push_back(at + "warp to (" + std::to_string(warp->cell.x) + "," + std::to_string(warp->cell.y) +
                      ")" + (warp->speed == FLT_MAX ? " instantly" : "") + " trail " +
                      std::to_string(warp->trail));
      } else if (auto* alpha = dynamic_cast<kb::alpha_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "alpha " + Num(alpha->alpha) + " over " + Num(alpha->seconds));
      } else if (auto* call = dynamic_cast<kb::callback_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "call");
        call->function(body);
      } else if (auto* passive = dynamic_cast<kb::t_rawpassive_anime_t<0>*>(p)) {
        out.push_back(at + "idle " + passive->ground + "/" + passive->air);
      } else {
        // An unknown command is listed as "?" rather than skipped, so an unexpected one breaks the
        // comparison instead of passing unseen.
        out.push_back(at + "?");
      }
    }
    return out;
  }
  /// The callback events posted.
  int CallbackEvents() const {
    // The comparison with nullptr yields 0 or 1, so the sum counts the events of this type.
    int n = 0;
    for (const auto& e : battle->events) n += dynamic_cast<kb::callback_event_t*>(e.get()) != nullptr;
    return n;
  }
  /// The moved events posted, by unit id.
  std::vector<int32_t> MovedEvents() const {
    // The event holds its unit weakly. One whose unit is gone is left out, so a missing id can
    // mean either no event or no unit.
    std::vector<int32_t> ids;
    for (const auto& e : battle->events)
      if (auto* m = dynamic_cast<kb::moved_event_t*>(e.get()))
        if (auto u = m->unit.lock()) ids.push_back(u->id);
    return ids;
  }

  kb::skill_record_t skill;
  effect_log_t effects;
  sound_log_t sounds;
  std::shared_ptr<kb::action_phase_t> phase_;

 private:
  kestrin::btl_skin_record_t skin_record_;
  action_fixture::fixture_tables_t tables_;
  std::vector<std::shared_ptr<kb::unit_t>> units_;
};

// ---- the order ----

TEST_F(ItemPlaybackTest, TheLastGroupPlaysFirstAndWithinAGroupTheLastItemFirst) {
  auto actor = Unit(1, 0, {1, 1});
  auto b = Builder(actor);
  std::vector<std::string> played;
  auto item = [&played](const char* name) {
    // The call-backs refer to the local list by reference and run inside Trace, so the list has to
    // outlive the queue's commands.
    return std::make_unique<builder_t::custom2_callback_t>([&played, name] { played.push_back(name); });
  };
  b->insert_item(item("a1"));
  b->insert_item(item("a2"));
  // Opens a second group behind the one that holds a1 and a2. Played from the back, the groups
  // give b1 first, and then a2 before a1.
  b->items.emplace_back();
  b->items.back().push_back(item("b1"));
  b->play_items();
  EXPECT_TRUE(b->items.empty());
  EXPECT_TRUE(played.empty()) << "call-backs run when the actor's timeline reaches them";
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 call", "0 call", "0 call"}));
  EXPECT_EQ(played, (std::vector<std::string>{"b1", "a2", "a1"}));
}

TEST_F(ItemPlaybackTest, ItemsOfAGoneUnitWriteNothing) {
  auto actor = Unit(1, 0, {1, 1});
  auto b = Builder(actor);
  {
    // The block drops its own hold on the unit at its end, before play_items runs. An item that
    // kept the unit alive by itself would still find it and write something, and the checks below
    // would fail.
    auto gone = std::make_shared<kb::npc_unit_t>();
    b->insert_item(std::make_unique<builder_t::custom2_swap_t>(gone, grid_2{2, 2}, true, false, true));
    b->insert_item(
        std::make_unique<builder_t::custom2_warp_t>(gone, grid_2{2, 2}, true, true, nullptr, grid_2{1, 1}));
    b->insert_item(std::make_unique<builder_t::custom2_pup_child_t>(gone));
    b->insert_item(std::make_unique<builder_t::custom2_update_level_t>(gone, 3));
  }
  b->play_items();
  EXPECT_TRUE(Trace(actor).empty());
  EXPECT_TRUE(b->after_steps.empty());
}

// ---- level changes ----

TEST_F(ItemPlaybackTest, ALevelChangeRegistersItsCaptionOnlyWhenTheEffectiveLevelMoves) {
  // With a base level of 5 and no bonus the effective level starts at 5, the value the later cases
  // move away from.
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 2, {3, 1});
  target->base_level = 5;
  target->level_bonus = 0;
  target->refresh_effective_level(true);
  ASSERT_EQ(target->effective_level, 5);

  // The same bonus again: nothing to show.
  auto b = Builder(actor);
  b->insert_item(std::make_unique<builder_t::custom2_update_level_t>(target, 0));
  b->play_items();
  EXPECT_TRUE(b->after_steps.empty());

  struct Case {
    int32_t bonus;
    int32_t level;
    int32_t text;
  };
  // The bonus is set, not added up: the first case gives 5 + 2 = 7, and the second gives 5 - 3 = 2
  // rather than 7 - 3 = 4. The cases depend on their order, since the caption's direction comes
  // from the level the target had just before.
  for (const Case& c : {Case{2, 7, kb::level_up_text_id}, Case{-3, 2, kb::level_down_text_id}}) {
    b = Builder(actor);
    b->insert_item(std::make_unique<builder_t::custom2_update_level_t>(target, c.bonus));
    b->play_items();
    EXPECT_EQ(target->level_bonus, c.bonus);
    EXPECT_EQ(target->effective_level, c.level) << "at once, not at the after-step";
    ASSERT_EQ(b->after_steps.size(), 1u);
    // Cleared so that the single event counted next can only come from the after-step, which the
    // test runs by hand.
    battle->events.clear();
    b->after_steps.front()(*phase_);
    ASSERT_EQ(battle->events.size(), 1u);
    auto* caption = dynamic_cast<kb::pop_special_event_t*>(battle->events.front().get());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->unit.lock(), target);
    EXPECT_EQ(caption->text, kb::unit_name_text(target.get(), c.text));
  }
  EXPECT_TRUE(Trace(actor).empty()) << "a level change writes nothing on the timeline";
}

// ---- warps and exchanges ----

TEST_F(ItemPlaybackTest, AWarpOntoItsOwnCellPlaysNoRingAndNoWarpButWaitsAndReports) {
  // The first trace runs the item's call-back, which writes its steps on the actor's own queue;
  // the second trace lists and runs those. The call at 0.5 is the report, as it is the one entry
  // missing when the item is built without it.
  auto actor = Unit(1, 0, {4, 4});
  auto b = Builder(actor);
  b->insert_item(
      std::make_unique<builder_t::custom2_warp_t>(actor, grid_2{4, 4}, true, true, nullptr, grid_2{4, 4}));
  b->play_items();
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 call"}));
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 call", "0 wait 0.5", "0.5 call", "0.5 wait 0.01"}));
  EXPECT_TRUE(effects.rings.empty());
  EXPECT_EQ(MovedEvents(), (std::vector<int32_t>{1}));

  // Without the report nothing is posted, the waits stay.
  battle->events.clear();
  b = Builder(actor);
  b->insert_item(
      std::make_unique<builder_t::custom2_warp_t>(actor, grid_2{4, 4}, false, true, nullptr, grid_2{4, 4}));
  b->play_items();
  // The result is not needed, but the call has to be made: it runs the item's call-back, and
  // without it the next trace would show just "0 call".
  Trace(actor);
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 call", "0 wait 0.5", "0.5 wait 0.01"}));
  EXPECT_TRUE(MovedEvents().empty());
}

TEST_F(ItemPlaybackTest, AnExchangeWarpRingsBothCellsAndMovesTheHotSpotVisits) {
  auto actor = Unit(1, 0, {2, 2});
  auto carried = Unit(2, 2, {5, 2});
  // The actor warps to the carried unit's cell; the carried unit takes the actor's.
  auto at_start = testkit::OneCellHotSpot(*battle, {2, 2}, -1);
  auto at_destination = testkit::OneCellHotSpot(*battle, {5, 2}, -1);
  // A spot that already counts both keeps its count as it is.
  auto both = testkit::OneCellHotSpot(*battle, {5, 2}, -1);
  // The visits start as the units stand: unit 1 is counted at (2,2) and unit 2 at (5,2). After the
  // exchange the two ids should have changed places.
  at_start->visitors = {1};
  at_destination->visitors = {2};
  both->visitors = {1, 2};
  auto b = Builder(actor);
  // The swap goes in first so that it plays second. Its flags ask for a ring but neither trail nor
  // report, which is why the carried unit's queue holds a warp with trail 0 and no call-back after
  // it.
  b->insert_item(std::make_unique<builder_t::custom2_swap_t>(carried, grid_2{2, 2}, true, false, false));
  b->insert_item(
      std::make_unique<builder_t::custom2_warp_t>(actor, grid_2{5, 2}, false, true, carried, grid_2{2, 2}));
  b->play_items();
  // The warp is played first (appended last), then the swap.
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 call", "0 call"}));
  EXPECT_EQ(Trace(carried), (std::vector<std::string>{"0 warp to (2,2) instantly trail 0"}));
  ASSERT_EQ(effects.rings.size(), 1u) << "the swap's ring, at once";
  EXPECT_FLOAT_EQ(effects.rings[0].size, 6.0f);
  EXPECT_EQ(at_start->visitors, (std::set<int32_t>{1})) << "nothing changes before the warp's own turn";
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 call", "0 warp to (5,2) instantly trail 0", "0 call",
                                                    "0 call", "0 wait 0.5", "0.5 wait 0.01"}));
  ASSERT_EQ(effects.rings.size(), 3u) << "at the actor and, with the ring, at its destination";
  // Ring 0 is the swap's, ring 1 the one at the actor and ring 2 the one at the destination. Only
  // the ground position is compared here, not the height.
  const D3DXVECTOR3 destination = grid_2{5, 2}.to_world();
  EXPECT_FLOAT_EQ(effects.rings[2].at.x, destination.x);
  EXPECT_FLOAT_EQ(effects.rings[2].at.z, destination.z);
  EXPECT_EQ(at_start->visitors, (std::set<int32_t>{2}));
  EXPECT_EQ(at_destination->visitors, (std::set<int32_t>{1}));
  EXPECT_EQ(both->visitors, (std::set<int32_t>{1, 2}));
}

TEST_F(ItemPlaybackTest, APushedUnitWarpsWithItsTrailAndReportsAndAUnitAlreadyThereStays) {
  auto actor = Unit(1, 0, {2, 2});
  auto pushed = Unit(2, 2, {3, 2});
  auto staying = Unit(3, 2, {6, 6});
  auto b = Builder(actor);
  // The three flags act as ring, trail and report: this item gives no ring, a warp with trail 1
  // and a call-back that posts the moved event.
  b->insert_item(std::make_unique<builder_t::custom2_swap_t>(pushed, grid_2{4, 2}, false, true, true));
  // Asks for a ring and a report, yet the unit already stands on (6,6), so neither appears and its
  // queue stays empty.
  b->insert_item(std::make_unique<builder_t::custom2_swap_t>(staying, grid_2{6, 6}, true, false, true));
  b->play_items();
  Trace(actor);
  EXPECT_EQ(Trace(pushed), (std::vector<std::string>{"0 warp to (4,2) instantly trail 1", "0 call"}));
  EXPECT_TRUE(Trace(staying).empty());
  EXPECT_TRUE(effects.rings.empty());
  EXPECT_EQ(MovedEvents(), (std::vector<int32_t>{2}));
}

// ---- quakes ----

TEST_F(ItemPlaybackTest, AQuakeShakesTheFieldUnlessItHasNoDirection) {
  auto actor = Unit(1, 0, {1, 1});
  auto b = Builder(actor);
  auto still = std::make_unique<builder_t::custom2_quake_t>(1.0);
  still->direction_x = 0.0f;
  still->direction_z = 0.0f;
  b->insert_item(std::move(still));
  b->play_items();
  // Anything recorded before the trace is dropped, so the check sees just what the item's
  // call-back does when it runs.
  battle->shakes.clear();
  Trace(actor);
  EXPECT_TRUE(battle->shakes.empty());

  // The same builder is used again. play_items has emptied its groups, and insert_item can start
  // over from there.
  b->insert_item(std::make_unique<builder_t::custom2_quake_t>(1.0));
  b->play_items();
  Trace(actor);
  EXPECT_EQ(battle->shakes.size(), 1u);
}

// ---- the drop ----

TEST_F(ItemPlaybackTest, TheDropsArcCoversThreeQuartersInHalfTheTimeThenHops) {
  // The first half covers way at 1.5 times the pace of time, 0.25 giving 0.375, and the second
  // half at 0.5 times, 0.75 giving 0.75 + 0.125 = 0.875. The raise is zero at the start, the
  // touchdown and the end.
  struct Case {
    double p;
    double way;
    float raise;
  };
  // Rise 3: the first arc peaks at (3 + 5) / 2 = 4 halfway through its way, the hop at 1.25.
  for (const Case& c : {Case{0.0, 0.0, 0.0f}, Case{0.25, 0.375, 4.0f}, Case{0.5, 0.75, 0.0f},
                        Case{0.75, 0.875, 1.25f}, Case{1.0, 1.0, 0.0f}}) {
    const kb::drop_arc_t arc = kb::drop_arc(c.p, 3.0f);
    EXPECT_DOUBLE_EQ(arc.way, c.way) << c.p;
    EXPECT_NEAR(arc.raise, c.raise, 1e-5f) << c.p;
  }
}

TEST_F(ItemPlaybackTest, TheFlightFollowsTheCurveTouchesDownOnceAndLandsWithItsSound) {
  auto child = Unit(2, 2, {5, 5});
  // Making the unit may leave commands on the animation queue. They are removed so that the trace
  // at the end shows what the landing alone wrote.
  Body(child).anime_queue.commands.clear();
  const kb::vec3_t start{10.0f, 3.0f, 20.0f};
  const kb::vec3_t end{30.0f, 0.0f, 20.0f};
  kb::pup_t flight(child, start, end);
  battle->events.clear();
  // A fixed seed and a copy taken before the flight: the copy later gives the same numbers the
  // flight drew, provided the flight draws nothing else first.
  GlobalRandom() = Random{7u, 362436069u, 521288629u, 88675123u};
  Random draws = GlobalRandom();

  // A quarter of the time: d = 0.375 of the way, raised by (3 + 5) / 2 at the first arc's top.
  ASSERT_TRUE(flight(0.175));
  kb::vec3_t at = kb::to_vec3(Body(child).grid.to_world());
  EXPECT_NEAR(at.x, 17.5f, 1e-3f);
  EXPECT_NEAR(at.y, 3.0f - 3.0f * 0.375f + 4.0f, 1e-3f);
  EXPECT_TRUE(effects.puffs.empty());
  EXPECT_TRUE(sounds.played.empty());

  // Half the time: three quarters of the way, the touchdown with its sound and two puffs.
  ASSERT_TRUE(flight(0.175));
  at = kb::to_vec3(Body(child).grid.to_world());
  EXPECT_NEAR(at.x, 25.0f, 1e-3f);
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"sb006 0.6"}));
  ASSERT_EQ(effects.puffs.size(), 2u);
  EXPECT_NEAR(effects.puffs[0].at.y, at.y + 1.25f, 1e-3f);
  EXPECT_FLOAT_EQ(effects.puffs[0].size, 5.0f);
  EXPECT_EQ(effects.colours[0], 0xa0f0f0f0u);
  // The draws r1, r2, r3 in that order place and size the second puff.
  const float r1 = static_cast<float>((draws.Next() >> 8) / 16777215.0);
  const float r2 = static_cast<float>((draws.Next() >> 8) * (1.0 / 16777216.0));
  const float r3 = static_cast<float>((draws.Next() >> 8) / 16777215.0);
  const float reach = 5.0f * (0.7f - 0.2f * r1);
  EXPECT_NEAR(effects.puffs[1].at.x, effects.puffs[0].at.x + reach * std::cos(2.0f * float(M_PI) * r2),
              1e-3f);
  EXPECT_NEAR(effects.puffs[1].at.z, effects.puffs[0].at.z + reach * std::sin(2.0f * float(M_PI) * r2),
              1e-3f);
  EXPECT_NEAR(effects.puffs[1].size, 5.0f * (0.5f + 0.2f * r3), 1e-5f);

  // Further on the hop: no second touchdown.
  ASSERT_TRUE(flight(0.1));
  EXPECT_EQ(effects.puffs.size(), 2u);
  EXPECT_EQ(sounds.played.size(), 1u);

  // The time is up: at the end point, the landing sound, the rest and the idle animation, the report.
  EXPECT_FALSE(flight(0.5));
  at = kb::to_vec3(Body(child).grid.to_world());
  EXPECT_NEAR(at.x, 30.0f, 1e-3f);
  EXPECT_NEAR(at.z, 20.0f, 1e-3f);
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"sb006 0.6", "sb006 0.4"}));
  EXPECT_EQ(Trace(child, true), (std::vector<std::string>{"0 wait 0.25", "0.25 idle @stand/@air"}));
  EXPECT_EQ(MovedEvents(), (std::vector<int32_t>{2}));
}

// ---- a called unit ----

TEST_F(ItemPlaybackTest, ACalledUnitShows957WhenItMayActAnd981WhenItWasHealed) {
  struct Case {
    const char* name;
    bool may_act;
    bool with_981;
    float life;
    int texts;
    float life_after;
  };
  for (const Case& c :
       {Case{"entered as moved and acted", false, false, 4.0f, 0, 4.0f},
        Case{"957 took effect", true, false, 4.0f, 1, 4.0f},
        Case{"981 below full life", false, true, 4.0f, 1, 10.0f},
        Case{"981 at full life", false, true, 10.0f, 0, 10.0f}, Case{"both", true, true, 4.0f, 2, 10.0f}}) {
    battle->events.clear();
    // Each round makes a new unit with the same id 5. Without clearing, the entry an earlier round
    // left in the moved set would count against the next unit.
    battle->board.moved.clear();
    auto u = Unit(5, 0, {3, 3});
    u->life = c.life;
    // Being in the moved set is what marks a unit as having moved and acted. A unit that is absent
    // from it may act and gets the text for 957.
    if (!c.may_act) battle->board.moved.insert(u->id);
    if (c.with_981) u->conditions.add(1, {Condition(kb::arrival_heal_trait)});
    ASSERT_EQ(u->has_condition(kb::arrival_heal_trait), c.with_981);
    // keep_own for both gauges leaves the unit's values as they are, so a change of life in these
    // cases comes from the healing: 4 rises to the full 10, and at 10 nothing is healed and no
    // text appears.
    kb::welcome_called_unit(u, builder_t::custom2_call_t::keep_own, builder_t::custom2_call_t::keep_own,
                            nullptr);
    EXPECT_EQ(CallbackEvents(), c.texts) << c.name;
    EXPECT_FLOAT_EQ(u->life, c.life_after) << c.name;
    EXPECT_EQ(MovedEvents(), (std::vector<int32_t>{5})) << c.name;
    // The unit arrives fully transparent and the queued command brings it to full alpha over half
    // a second.
    EXPECT_FLOAT_EQ(Body(u).alpha_fade.current, 0.0f) << c.name;
    EXPECT_EQ(Trace(u), (std::vector<std::string>{"0 alpha 1 over 0.5"})) << c.name;
  }
}

TEST_F(ItemPlaybackTest, ACalledUnitsGaugesAreClampedToItsMaximaAndHeldAtOne) {
  auto u = Unit(5, 0, {3, 3});
  u->spirit = 3.0f;
  u->max_spirit = 8.0f;
  battle->board.moved.insert(u->id);
  // The life asked for, 25, is cut to the maximum of 10, and the spirit of 0.25 is raised to 1
  // although the maximum is 8. Marking the unit as moved keeps the 957 text out of this test.
  kb::welcome_called_unit(u, 25.0f, 0.25f, nullptr);
  EXPECT_FLOAT_EQ(u->life, 10.0f);
  EXPECT_FLOAT_EQ(u->spirit, 1.0f);
}

TEST_F(ItemPlaybackTest, TheCompanionMakesWayAfterTheNewcomerArrivesAndWithdrawsEvenWhenItIsGone) {
  auto companion = Unit(6, 0, {7, 7});
  auto u = Unit(5, 0, {3, 3});
  battle->board.moved.insert(u->id);
  kb::welcome_called_unit(u, builder_t::custom2_call_t::keep_own, builder_t::custom2_call_t::keep_own,
                          companion);
  EXPECT_FALSE(companion->away);
  // The trace runs the call at 0.4, and that is what makes the companion leave. Until then nothing
  // has happened to it, as the check before shows.
  EXPECT_EQ(Trace(u), (std::vector<std::string>{"0 alpha 1 over 0.5", "0 wait 0.4", "0.4 call"}));
  // Its body plays the leaving to its end, then it is off the field.
  EXPECT_FALSE(Trace(companion).empty());
  EXPECT_TRUE(companion->away) << "it leaves the field";

  // A newcomer gone before the delay: no caption, but the companion still leaves.
  auto other = Unit(8, 0, {8, 8});
  auto v = Unit(9, 0, {2, 2});
  battle->board.moved.insert(v->id);
  kb::welcome_called_unit(v, builder_t::custom2_call_t::keep_own, builder_t::custom2_call_t::keep_own, other);
  // The commands and the body are taken from the newcomer first, because they would go with it.
  // Then its owners are removed one after another: the battle's list, the local pointer and the
  // fixture's list.
  auto commands = std::move(Body(v).action_queue.commands);
  const std::shared_ptr<kb::puppet_t> kept_body = v->body;
  auto& body = static_cast<kb::field_puppet_t&>(*kept_body);
  battle->units.erase(std::find(battle->units.begin(), battle->units.end(), v));
  v.reset();
  ClearUnit(9);
  // Trace needs a living unit, so the call-backs are run by hand on the kept body; waits and fades
  // are passed over.
  for (auto& c : commands)
    if (auto* call = dynamic_cast<kb::callback_command_t<kb::action_command_t>*>(c.get()))
      call->function(body);
  EXPECT_FALSE(Trace(other).empty());
  EXPECT_TRUE(other->away);
}

TEST_F(ItemPlaybackTest, ACallOrDropWhosePlacementThrowsLogsTheErrorAndWritesNothingFurther) {
  auto actor = Unit(1, 0, {1, 1});
  auto hurt = Unit(2, 2, {4, 4});
  auto called = std::make_shared<kb::pc_unit_t>();
  // The tables have no data for race 77, which makes placing this unit throw. The error has to be
  // caught inside the call-back, or it would leave Trace and end the test.
  called->race = 77;
  auto b = Builder(actor);
  b->insert_item(std::make_unique<builder_t::custom2_pup_child_t>(hurt));
  // Added last, so the call fails first and the drop still gets its turn. Both log lines below
  // show that one failure does not stop the next item.
  b->insert_item(std::make_unique<builder_t::custom2_call_t>(actor, called, nullptr, grid_2{2, 2}, 0));
  b->play_items();
  const size_t units = battle->units.size();
  battle->events.clear();
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 call", "0 call"}));
  EXPECT_EQ(battle->units.size(), units);
  EXPECT_TRUE(battle->events.empty());
  EXPECT_TRUE(battle->timed_runners.empty());
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("error: unit data not found. race:77"), std::string::npos) << log;
  EXPECT_NE(log.find("error: raceinf is not found race:2"), std::string::npos) << log;
}

TEST_F(ItemPlaybackTest, ASummonWhosePlacementThrowsLogsTheErrorAndPlacesNothing) {
  auto actor = Unit(1, 2, {1, 1});
  kb::element_cursor_t none(nullptr);
  kb::summon_call_t call;
  call.battle = battle;
  // Built from a cursor that points at no element, so the race has to be set by hand. 88 is one
  // the tables do not know.
  call.appearance = std::make_shared<kb::stage_t::minion_t>(none);
  call.appearance->race = 88;
  call.actor = actor;
  call.skill = &skill;
  const size_t units = battle->units.size();
  // Stops the test here if the summon part was not installed, before the next line tries to call
  // it.
  ASSERT_TRUE(kb::action_parts().summon);
  kb::action_parts().summon(call);
  EXPECT_EQ(battle->units.size(), units);
  EXPECT_TRUE(battle->events.empty());
  EXPECT_NE(testkit::LogText().find("error: raceinf is not found race:88"), std::string::npos);
}

}  // namespace
