// The battle process: what construction leaves (state, generator, result
// word, drawers, tunables, textures, the process stack), storing the result
// once per run, and the destruction's rounds when units make units.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/phase_tree.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unitinf.h"
#include "engine/BillboardSkin.h"
#include "engine/FileTexture.h"
#include "foundation/Random.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;

/// A drawer maker that keeps what it was asked to make.
class recording_drawers_t : public kb::battle_drawers_t {
 public:
  // Runs while the battle is still being constructed, so the battle's address is only stored here
  // and compared after construction has returned. The arguments are copied before the plain drawer
  // is made from them.
  std::shared_ptr<kb::drawer_t> make(const kb::drawer_args_t& args, kb::system_t& battle) override {
    made.push_back(args);
    owners.push_back(&battle);
    return std::make_shared<kb::drawer_t>(args);
  }
  std::vector<kb::drawer_args_t> made;
  std::vector<kb::system_t*> owners;
};

/// Phase services that schedule a plain root and count it.
class counting_phases_t : public kb::phase_services_t {
 public:
  // The root becomes the manager's pending phase, which is where the destruction test picks it up
  // to see whether it is released.
  bool schedule_turn_cycle(kb::phase_manager_t& manager) override {
    ++asked;
    return manager.set_pending<kb::phase_t>(kb::phase_args_t{&manager, 0});
  }
  int asked = 0;
};

class BattleProcess : public ::testing::Test {
 protected:
  // MipMap is switched off before a test can build a battle, because construction loads two
  // textures when it is on. The test that wants them sets the global again itself.
  void SetUp() override {
    // Every engine-root scene keeps a graphics system over the application's device.
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ResetLog();
    kestrin::reset_battle_record();
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
  }
  // The battle goes first and the device last, since the battle's graphics system works over that
  // device. The globals in between are cleared because tests point them at their own local
  // objects, and the two unit tables go back to their named sources.
  void TearDown() override {
    // Destroy leaves the pointer null, so a battle that a test has already deleted is not deleted
    // a second time here.
    if (battle) DeleteProcess(battle);
    g_mipMap = saved_mipmap_;
    kb::set_battle_drawers(nullptr);
    kb::set_phase_services(nullptr);
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }
  // The fixture remembers one battle. Call Destroy before a second Make, or TearDown loses track
  // of the first battle.
  kb::system_t* Make() {
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
    return battle;
  }
  void Destroy() {
    DeleteProcess(battle);
    battle = nullptr;
  }
  kb::system_t* battle = nullptr;

 private:
  // The initial 1 matters when SetUp stops at its first assertion: TearDown still runs then and
  // writes this value to the global.
  int saved_mipmap_ = 1;
};

// An independent generator with the same four words predicts the result. Construction takes 30
// draws and the last one becomes the placement seed, so adding or removing a draw in the
// constructor changes both the seed and the state left behind, and with them everything drawn
// later.
TEST_F(BattleProcess, ConstructionUnderASeededGenerator) {
  CProcess* script = CreateProcess<CProcess>("Script");
  // The generator is seeded after the script process exists, so that whatever that creation does
  // cannot shift the count of 30.
  GlobalRandom() = Random{11, 22, 33, 44};
  Random expected{11, 22, 33, 44};
  uint32_t thirtieth = 0;
  // Each pass overwrites the value, which leaves the 30th draw in the variable and the predicted
  // generator state in the copy.
  for (int i = 0; i < 30; ++i) thirtieth = expected.Next();
  // The count is taken before construction and compared as a difference, so its absolute value
  // does not matter.
  const uint32_t instances = kb::battle_instance_count();

  Make();
  EXPECT_EQ(battle->state, 0);
  EXPECT_TRUE(battle->not_playing());
  EXPECT_EQ(battle->placement_seed, thirtieth);
  EXPECT_EQ(GlobalRandom().w, expected.w) << "the generator moved exactly 30 steps";
  EXPECT_EQ(GlobalRandom().x, expected.x);
  EXPECT_EQ(battle->result_value, -2);
  // With a null name the lookup gives the topmost process. The script was created before the
  // battle, so it is on top here only because construction raised it.
  EXPECT_EQ(FindProcess(nullptr), script) << "\"Script\" is raised to the top";
  EXPECT_FALSE(battle->updateEnabled);
  EXPECT_FALSE(battle->drawEnabled);
  EXPECT_EQ(battle->name, "battle");
  EXPECT_EQ(battle->default_script, "battle_script");
  EXPECT_EQ(kb::battle_instance_count(), instances + 1);
  EXPECT_EQ(battle->network->value, 0);
  EXPECT_EQ(battle->flag_a, 1);
  EXPECT_EQ(battle->stage_number, kb::none_value);
  EXPECT_EQ(battle->next_temp_unit_id, 0x40010000u);
  EXPECT_EQ(battle->at_end.code, 101);
  EXPECT_EQ(battle->at_end.conditions_b, (std::vector<int32_t>{2, 0x10, 0x40}));
  EXPECT_TRUE(battle->preloaded_textures.empty()) << "\"MipMap\" off holds no textures";
  EXPECT_EQ(kb::current_battle(), static_cast<kb::battle_host_t*>(battle)) << "the battle answers as the battle";
  // The fixture deletes the battle alone, so the extra process has to be removed by the test.
  DeleteProcess(script);
}

// The seed is drawn from the global generator, which the first battle has already moved on, so the
// second battle reads a different part of the sequence.
TEST_F(BattleProcess, TwoBattlesDrawDifferentPlacementSeeds) {
  Make();
  const uint32_t first = battle->placement_seed;
  Destroy();
  Make();
  EXPECT_NE(battle->placement_seed, first);
}

// A second source with the same number is asked twice in a row to get the two expected states.
// They match only if each battle takes exactly one seed from the installed source; an additional
// request in the constructor would already put the second battle out of step.
TEST_F(BattleProcess, TheComputersSavedSeedComesFromTheBattleSeedSource) {
  kb::numbered_seed_source_t source(2024);
  kb::set_battle_seed_source(&source);
  Random expected[2];
  kb::numbered_seed_source_t reference(2024);
  reference.seed(expected[0]);
  reference.seed(expected[1]);
  for (const Random& want : expected) {
    Make();
    const Random& got = kb::npc_stored_seed();
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.w, want.w);
    Destroy();
  }
  // The source is a local object and TearDown does not clear this pointer, so the test does it
  // before the source goes out of scope.
  kb::set_battle_seed_source(nullptr);
  Make();
  EXPECT_NE(kb::npc_stored_seed().x, expected[1].x) << "back to the clock";
}

// The maker has to be installed before the battle is built, because construction is when the
// drawers are requested.
TEST_F(BattleProcess, DrawersAreBuiltWithTheirLiftsColoursAndImages) {
  recording_drawers_t drawers;
  kb::set_battle_drawers(&drawers);
  Make();
  // The groups add up to 23 drawers. Adding a drawer to the battle means extending this sum.
  ASSERT_EQ(drawers.made.size(), 3u + 8u + 2u + 3u + 1u + 3u + 2u + 1u);
  for (kb::system_t* owner : drawers.owners) EXPECT_EQ(owner, battle);
  EXPECT_EQ(battle->grid_images[0]->args.lift, 0.10f);
  EXPECT_EQ(battle->grid_images[1]->args.image, 6);
  EXPECT_EQ(battle->grid_images[2]->args.lift, 0.08f);
  EXPECT_EQ(battle->grid_panels[0]->args.colour, 0x8000ff00u);
  EXPECT_EQ(battle->grid_panels[3]->args.colour, 0x90ff4040u);
  EXPECT_EQ(battle->grid_panels[7]->args.colour, 0x800000ffu);
  EXPECT_EQ(battle->geo_panel->args.lift, 0.07f);
  EXPECT_EQ(battle->shadows->args.lift, 0.06f);
  EXPECT_EQ(battle->captions[1]->args.value, 230.4f);
  EXPECT_FALSE(battle->text->visible) << "the text drawer starts hidden";
  EXPECT_EQ(battle->message_panel->args.kind, kb::drawer_kind_t::message_panel) << "made by the maker too";
}

// Ratios are taken over as floats while the limits are whole numbers, so 2.9 gives a minimum of 2.
// The table holds no entry for the maximum, which therefore stays at its default of 1. The
// tunables are read during construction and have to be installed before it.
TEST_F(BattleProcess, TheReinforcementParametersComeFromTheTunables) {
  testkit::AbilityTables tables;
  tables.config = {{70, 0.25f}, {71, 0.5f}, {72, 2.9f}};
  kb::set_tables(&tables);
  Make();
  EXPECT_EQ(battle->pop_ratio_base.ratio_a, 0.25f);
  EXPECT_EQ(battle->pop_ratio_base.ratio_b, 0.5f);
  EXPECT_EQ(battle->pop_ratio_base.min, 2) << "truncated";
  EXPECT_EQ(battle->pop_ratio_base.max, 1) << "absent: the default";
  // The working copy starts out equal to the base values.
  EXPECT_EQ(battle->pop_ratio.min, 2);
}

// Both texture globals get known values first, so a constructor that changed them for its own
// loading and did not put them back would show up. The files are absent, yet two texture objects
// are still kept, each in the failed state.
TEST_F(BattleProcess, MipMapOnKeepsBothTexturesAndPutsTheSettingsBack) {
  g_mipMap = 1;
  TextureReduction = 4;
  TextureMipLevels = 1;
  Make();
  ASSERT_EQ(battle->preloaded_textures.size(), 2u);
  for (const auto& t : battle->preloaded_textures) {
    ASSERT_TRUE(t);
    EXPECT_EQ(t->state(), kestrin::graphic::file_texture_t::kFailed) << "no file: the texture holds nothing";
  }
  EXPECT_EQ(TextureReduction, 4u);
  EXPECT_EQ(TextureMipLevels, 1u);
  // The fixture does not restore this global, so the test resets it for those that follow.
  TextureReduction = 1;
}

TEST_F(BattleProcess, TheShadowsDrawInPassOneOnlyWhenTheyAsk) {
  class shadows_t : public kb::drawer_t {
   public:
    using drawer_t::drawer_t;
    bool wants_draw(int32_t pass, int32_t, int32_t) override { return wants && pass == 1; }
    void draw(int32_t pass, int32_t, int32_t) override { drawn.push_back(pass); }
    bool wants = false;
    std::vector<int32_t> drawn;
  };
  Make();
  // The replacement takes over the arguments of the drawer it displaces, so the battle finds the
  // same settings in it.
  auto s = std::make_shared<shadows_t>(battle->shadows->args);
  battle->shadows = s;
  // Through the hook the field's pass 1 calls.
  kestrin::field::system_t& field = *battle;
  field.draw_shadows();
  EXPECT_TRUE(s->drawn.empty());
  s->wants = true;
  field.draw_shadows();
  // One entry means that the second call drew once, in pass 1, and that the first call left
  // nothing behind.
  EXPECT_EQ(s->drawn, (std::vector<int32_t>{1}));
}

// ---- storing the result ----

TEST_F(BattleProcess, ABattleDestroyedWithoutAnEndStoresUndecidedOnce) {
  kestrin::battle_record_t* record = kestrin::battle_record();
  ASSERT_NE(record, nullptr);
  record->latest_r = kestrin::BTLRESULT_Win;
  record->won_count = 3;
  Make();
  // Running takes the state from 0 to 1, which is what makes the battle eligible for storing a
  // result when it is destroyed.
  battle->run();
  EXPECT_EQ(battle->state, 1);
  EXPECT_FALSE(battle->not_playing());
  Destroy();
  EXPECT_EQ(record->latest_r, -2);
  EXPECT_EQ(record->won_count + record->lost_count + record->escape_count, 3u) << "-2 counts nothing";
}

// The result is set by hand but the state is still 0, so destruction must leave the record alone,
// including the 9 that no battle would have put there.
TEST_F(BattleProcess, ABattleNeverRunStoresNothing) {
  kestrin::battle_record_t* record = kestrin::battle_record();
  record->latest_r = kestrin::BTLRESULT_Win;
  record->latest_wr = 9;
  Make();
  battle->result_value = kestrin::BTLRESULT_Lose;
  Destroy();
  EXPECT_EQ(record->latest_r, kestrin::BTLRESULT_Win);
  EXPECT_EQ(record->latest_wr, 9);
  EXPECT_EQ(record->lost_count, 0u);
}

// Three stores are attempted: two explicit calls and the one in destruction. The first wins, so
// the later change to a loss reaches neither the latest result nor the counters. On a win the
// actor's race and form go to wr and ws (12 and 1) and the fallen unit's to lr and ls (14 and 2).
TEST_F(BattleProcess, StoringTwiceStoresOnceWithTheActorAndTheLead) {
  kestrin::battle_record_t* record = kestrin::battle_record();
  Make();
  battle->run();
  auto actor = std::make_shared<kb::npc_unit_t>();
  actor->race = 12;
  actor->form = 1;
  auto fallen = std::make_shared<kb::npc_unit_t>();
  fallen->race = 14;
  fallen->form = 2;
  battle->result.record_actor_and_target(actor, fallen);
  battle->result_value = kestrin::BTLRESULT_Win;
  // The lead is chosen after the actor, the target and the result are known, and before the store
  // that writes it to the record.
  battle->result.choose_lead_unit_once();
  kb::store_battle_result(*battle);
  battle->result_value = kestrin::BTLRESULT_Lose;
  kb::store_battle_result(*battle);
  Destroy();
  EXPECT_EQ(record->latest_r, kestrin::BTLRESULT_Win);
  EXPECT_EQ(record->won_count, 1u);
  EXPECT_EQ(record->lost_count, 0u);
  EXPECT_EQ(record->latest_wr, 12);
  EXPECT_EQ(record->latest_ws, 1);
  EXPECT_EQ(record->latest_lr, 14);
  EXPECT_EQ(record->latest_ls, 2);
}

// Four battles leave three counters at 1 each: a draw becomes the latest result but raises none of
// them. The same record object serves all four battles.
TEST_F(BattleProcess, EachResultRaisesItsOwnCounter) {
  kestrin::battle_record_t* record = kestrin::battle_record();
  for (int32_t r : {kestrin::BTLRESULT_Lose, kestrin::BTLRESULT_Escape, kestrin::BTLRESULT_Win,
                    kestrin::BTLRESULT_Draw}) {
    Make();
    battle->run();
    battle->result_value = r;
    Destroy();
    EXPECT_EQ(record->latest_r, r);
  }
  EXPECT_EQ(record->lost_count, 1u);
  EXPECT_EQ(record->escape_count, 1u);
  EXPECT_EQ(record->won_count, 1u);
}

// Snapshots are keyed by unit id. Unit 7 stands in both lists and still gives one entry, unit 8
// keeps its earlier level 40 although it is now at 2, the monster is passed over, and the null
// entry in the unit list has to be tolerated.
TEST_F(BattleProcess, StoringSnapshotsThePlayerUnitsWithoutOne) {
  Make();
  battle->run();
  auto player = std::make_shared<kb::pc_unit_t>();
  player->id = 7;
  player->group = 0;
  player->level = 5;
  auto joined = std::make_shared<kb::pc_unit_t>();
  joined->id = 8;
  joined->group = 3;
  joined->level = 2;
  auto monster = std::make_shared<kb::npc_unit_t>();
  monster->id = 9;
  monster->group = 2;
  battle->units = {player, monster, nullptr};
  battle->board.away = {joined, player};
  battle->recorded_units[8] = kb::skill_memo_t{40, {1}};
  kb::store_battle_result(*battle);
  ASSERT_EQ(battle->recorded_units.size(), 2u);
  EXPECT_EQ(battle->recorded_units[7].level, 5);
  EXPECT_EQ(battle->recorded_units[8].level, 40) << "an earlier snapshot stays";
  EXPECT_FALSE(battle->recorded_units.count(9));
}

// The result pages read the gains: each party member's experience since its start snapshot and its
// level then, in id order, members off the field at the end among them.
TEST_F(BattleProcess, TheGainsAreEachMembersExperienceSinceItsStartSnapshot) {
  // Race 5 needs a record in these tables, or the unit data made for the members below would be
  // null.
  kb::race_table().replace({testkit::RaceInf(5, 0, 1)});
  kb::unit_table().replace({testkit::UnitInf(5, 0, 0)});
  Make();
  battle->run();
  auto member = [](int32_t id, int32_t experience_now) {
    auto u = std::make_shared<kb::pc_unit_t>();
    u->id = id;
    u->group = 0;
    u->level = 6;
    u->data = kestrin::battle_record()->make_unit_data(5);
    if (u->data) u->data->experience = experience_now;
    return u;
  };
  // The ids are deliberately out of order across the two lists: 9, 10, 7 on the field and 8 away.
  // The gains must still come out as 7, 8, 9, without the monster.
  auto standing = member(7, 30), away = member(8, 25), late = member(9, 40);
  auto monster = std::make_shared<kb::npc_unit_t>();
  monster->id = 10;
  monster->group = 2;
  battle->units = {late, monster, standing};
  battle->board.away = {away};
  // The last number is the experience at the start. Member 7 goes from 10 to 30 and member 8 from
  // 5 to 25, so both gain 20. Member 9 has no snapshot, so its current 40 serves as the start and
  // the gain is 0.
  battle->recorded_units[7] = kb::skill_memo_t{3, {}, 10};
  battle->recorded_units[8] = kb::skill_memo_t{4, {}, 5};
  // The expected rows read the id through each data pointer, so a missing one has to stop the test
  // here.
  ASSERT_TRUE(standing->data && away->data && late->data);
  const kb::result_gains_t& gains = kb::store_battle_result(*battle);
  struct Row {
    int32_t unit_id, experience, start_level;
  };
  const Row expected[] = {
      {static_cast<int32_t>(standing->data->id), 20, 3},
      {static_cast<int32_t>(away->data->id), 20, 4},
      {static_cast<int32_t>(late->data->id), 0, 6},  // no start snapshot: it is taken now
  };
  ASSERT_EQ(gains.entries.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(gains.entries[i].unit_id, expected[i].unit_id) << i;
    EXPECT_EQ(gains.entries[i].experience, expected[i].experience) << i;
    EXPECT_EQ(gains.entries[i].start_level, expected[i].start_level) << i;
  }
}

// ---- destruction ----

/// A unit whose going puts a new unit of its kind into the battle's table while its budget lasts.
class breeding_unit_t : public kb::npc_unit_t {
 public:
  breeding_unit_t(kb::system_t* b, int* budget, int* gone) : battle_(b), budget_(budget), gone_(gone) {}
  // Pushes into the very table that is being emptied, so the code that empties it must cope with
  // the table growing under it. The budget is lowered before the new unit is made, which bounds
  // the chain.
  ~breeding_unit_t() override {
    ++*gone_;
    if (*budget_ > 0) {
      --*budget_;
      battle_->units.push_back(std::make_shared<breeding_unit_t>(battle_, budget_, gone_));
    }
  }

 private:
  // The battle and both counters are borrowed and shared by all descendants, so they must outlive
  // the last unit of the chain.
  kb::system_t* battle_;
  int* budget_;
  int* gone_;
};

TEST_F(BattleProcess, DestroyingUnitsThatMakeUnitsEndsWithinTenRounds) {
  Make();
  // With a budget of 3 the first three rounds each destroy one unit and get a new one. The fourth
  // destroys the last without a successor and the fifth finds the table empty.
  int budget = 3, gone = 0;
  battle->units.push_back(std::make_shared<breeding_unit_t>(battle, &budget, &gone));
  EXPECT_EQ(battle->empty_tables(), 5) << "four rounds that found units, one that found none";
  EXPECT_EQ(gone, 4);

  // A budget of 30 outlasts the limit: ten rounds destroy ten units and the eleventh, made in the
  // last round, stays in the table.
  budget = 30;
  gone = 0;
  battle->units.push_back(std::make_shared<breeding_unit_t>(battle, &budget, &gone));
  EXPECT_EQ(battle->empty_tables(), 10);
  EXPECT_EQ(gone, 10) << "the tenth round ends the loop";
  // Without this the destruction of the battle would go on breeding from the 20 still left, and
  // the count of 11 would not hold.
  budget = 0;
  // Destroyed here and not in TearDown, because the remaining unit writes to counters that are
  // locals of this test.
  Destroy();
  EXPECT_EQ(gone, 11) << "what is left goes with the battle";
}

// Weak pointers watch the pending phase root and one unit, so the test sees whether the battle
// really lets go of them and does not merely clear its own tables.
TEST_F(BattleProcess, DestructionDropsThePhaseRootsAndEmptiesTheTables) {
  counting_phases_t phases;
  kb::set_phase_services(&phases);
  Make();
  battle->run();
  EXPECT_EQ(phases.asked, 1) << "run schedules the first turn cycle";
  std::weak_ptr<kb::phase_t> root = battle->phases.pending;
  EXPECT_FALSE(root.expired());
  auto unit = std::make_shared<kb::npc_unit_t>();
  std::weak_ptr<kb::unit_t> watched = unit;
  battle->units.push_back(unit);
  battle->board.away.push_back(std::make_shared<kb::pc_unit_t>());
  // Drops the test's own reference; otherwise the unit would survive the battle and the check
  // below would fail.
  unit.reset();
  Destroy();
  EXPECT_TRUE(root.expired());
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(kb::current_battle(), nullptr);
}

}  // namespace

namespace {

// Repeated lookups of a skin share one map, so the mode written through the first handle is kept
// until the cache is deleted. The next lookup then makes a new, empty map.
TEST(BattleCache, EmptyingItForgetsTheSkinsDirectionModes) {
  auto before = kestrin::direction_modes_of("bat");
  (*before)["wait"] = kestrin::kDirectionEight;
  EXPECT_EQ(kestrin::direction_modes_of("bat"), before);
  kestrin::delete_battle_cache();
  auto after = kestrin::direction_modes_of("bat");
  EXPECT_NE(after, before);
  EXPECT_TRUE(after->empty());
}

}  // namespace
