// A unit's body as start-up makes it: the skin of its look on the field,
// the overlay drawers, the unit on a cell by the collision grid, and the
// unit's voices through the battle's sound services.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "battle/system/services.h"
#include "battle/system/unit.h"
#include "battle/system/unit_drawers.h"
#include "battle/system/unit_factory.h"
#include "battle/system/unit_puppet.h"
#include "engine/Skin.h"
#include "engine/SkinField.h"
#include "tests/battle/system/GridFixture.h"
#include "tests/battle/system/RunnersTestSupport.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;

class UnitBodyTest : public battle_test::GridTest {
 protected:
  void TearDown() override {
    // Both services are set outside the fixture, so one left in place would carry over to the next
    // test.
    kb::set_unit_body_services(nullptr);
    kb::set_battle_sound(nullptr);
    GridTest::TearDown();
  }
  // Describes a unit without making it. The look goes into the unit record as the word at byte 8,
  // which is how a test picks the skin to load.
  kb::unit_params_t Npc(kestrin::field::grid_2 cell, int32_t look = 7) {
    kb::unit_params_t p;
    p.battle = &battle_;
    p.group = 2;
    p.race = 9;
    p.raceinf = testkit::RaceInf(9, 0, 1);
    p.unitinf = testkit::UnitInf(9, 0, 0);
    testkit::PutRecordWord(p.unitinf->bytes.data() + 8, static_cast<uint32_t>(look));
    const float one = 1.0f;
    // The record is raw bytes, so the floats are copied in rather than written through a cast
    // pointer, which could break alignment and aliasing rules.
    for (size_t at : {12u, 16u, 24u}) std::memcpy(p.unitinf->bytes.data() + at, &one, 4);
    p.cell = cell;
    p.command_flags = kb::command_flag_17;  // no script values
    return p;
  }
  kb::battle_state_t battle_;
};

TEST_F(UnitBodyTest, SkinBodyStandsOnItsCellFacingAndTakesCommandsAtOnce) {
  battle_.field = std::make_shared<kestrin::field::skin_field_t>();
  constexpr float half_pi = std::numbers::pi_v<float> / 2;
  // The yaw is (1 - facing) times a quarter turn: facing 0 gives +pi/2, facing 3 gives -pi.
  const struct {
    int32_t facing;
    float yaw;
  } cases[] = {{0, half_pi}, {1, 0.0f}, {2, -half_pi}, {3, -2 * half_pi}};
  for (const auto& c : cases) {
    auto skin = kestrin::make_null_skin({1, true, "unit\\ch001", 0, battle_.field});
    kb::skin_puppet_t body(skin, {2, 1}, c.facing, 1.0f);
    EXPECT_FLOAT_EQ(skin->facing, c.yaw) << c.facing;
    EXPECT_EQ(skin->list, &battle_.field->draw_list()) << "the skin stands in the field's draw list";
    const D3DXVECTOR3 ground = kestrin::field::grid_2{2, 1}.to_world();
    EXPECT_EQ(skin->position, ground);
    body.set_elevation(1.5f);
    EXPECT_FLOAT_EQ(skin->position.y, ground.y + 1.5f);
    EXPECT_FLOAT_EQ(body.ground_position().y, ground.y + 1.5f);
    // 0.5 * 255 is 127.5 and becomes 128, so the alpha is rounded, not cut. The second argument
    // does not delay it: the skin has the value as soon as the call returns.
    body.push_alpha(0.5f, 0.5);
    EXPECT_EQ(skin->alpha, 128);
    EXPECT_FLOAT_EQ(skin->alpha_factor, 0.5f);
    body.push_alpha(2.0f, 0.0);
    EXPECT_EQ(skin->alpha, 255) << "clamped";
    bool ran = false;
    // The callback has to run inside this call, as nothing ticks the body afterwards.
    body.queue_callback([&] { ran = true; });
    EXPECT_TRUE(ran);
  }
}

TEST_F(UnitBodyTest, SkinReplacedForANewFormKeepsWhereItStands) {
  battle_.field = std::make_shared<kestrin::field::skin_field_t>();
  auto first = kestrin::make_null_skin({1, true, "unit\\ch001", 0, battle_.field});
  kb::skin_puppet_t body(first, {1, 1}, 2, 1.0f);
  // Alpha and elevation leave their starting values first; otherwise a new skin could match the
  // old one even if nothing were carried over.
  body.push_alpha(0.25f, 0.0);
  body.set_elevation(2.0f);
  auto second = kestrin::make_null_skin({1, true, "unit\\ch002", 0, battle_.field});
  EXPECT_EQ(body.replace_skin(second), first);
  EXPECT_EQ(second->position, first->position);
  EXPECT_FLOAT_EQ(second->facing, first->facing);
  EXPECT_EQ(second->alpha, first->alpha);
}

TEST_F(UnitBodyTest, ALookThatCannotLoadIsNeverStored) {
  kb::install_skin_body_services();
  try {
    // The skin's error must pass through the factory unchanged, so its exact text is compared;
    // FAIL is reached only if nothing was thrown.
    kb::make_npc_unit(Npc({1, 1}, 404));
    FAIL() << "no look ch404";
  } catch (const kestrin::initialize_error& e) {
    EXPECT_STREQ(e.what(), "kestrin::sprite_skin_t") << "the skin kind's own message passes out";
  }
  EXPECT_TRUE(battle_.units.empty());
}

TEST_F(UnitBodyTest, InstalledServicesMakeTheOverlayDrawersAndDetachThem) {
  // Without the drawer maker's marks every mark is a keeper of a watcher that draws nothing.
  kb::skin_body_services_t services;
  // The drawers hold the unit weakly, so the test must own it for lock() to succeed.
  auto unit = std::make_shared<kb::npc_unit_t>();
  std::vector<std::shared_ptr<kestrin::virtual_t>> runners;
  for (auto make : {&kb::skin_body_services_t::make_group_drawer, &kb::skin_body_services_t::make_aura_drawer,
                    &kb::skin_body_services_t::make_condition_drawer}) {
    auto keeper = std::dynamic_pointer_cast<kb::auto_unit_watcher_drawer_t>((services.*make)(*unit));
    ASSERT_TRUE(keeper && keeper->drawer);
    EXPECT_EQ(keeper->drawer->unit.lock(), unit);
    EXPECT_EQ(keeper->hud_drawer(), nullptr) << "a plain watcher is no drawer";
    runners.push_back(keeper);
  }
  // Assigned as a copy, so runners still lists all three keepers after a tick has removed some
  // from the battle.
  battle_.runners = runners;
  tick_runners(battle_, 0.25);
  EXPECT_EQ(battle_.runners.size(), 3u);
  // Detached keepers are gone after the next tick, while the third, not detached, stays.
  for (size_t i : {0u, 1u}) services.detach_drawer(*runners[i]);
  tick_runners(battle_, 0.25);
  EXPECT_EQ(battle_.runners, (std::vector<std::shared_ptr<kestrin::virtual_t>>{runners[2]}));
}

TEST_F(UnitBodyTest, UnitOnACellComesFromTheCollisionGridWhenItsBodyIsThere) {
  Build({"    ", "    ", "    "});
  battle_.collision = kb::make_collision(kb::grid_units_of(battle_));
  ASSERT_TRUE(battle_.collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
  auto first = kb::make_npc_unit(Npc({0, 0}));
  auto second = kb::make_npc_unit(Npc({2, 1}));
  battle_.units = {first, second};
  battle_.collision->advance_units_stamp();
  // The first unit's body stands on (2, 1) though the unit is listed on (0, 0).
  const D3DXVECTOR3 at = kestrin::field::grid_2{2, 1}.to_world();
  // The body moves with no further stamp, so the grid still has second on (2, 1), while a walk
  // through the list would meet first there.
  first->body->position = {at.x, at.y, at.z};
  EXPECT_EQ(kb::unit_at_cell(battle_, {2, 1}), second) << "the grid's unit, not the table's first";
  EXPECT_EQ(kb::unit_of(battle_.collision->unit_at({2, 1}).get()), second);
  second->body->position = first->body->position;
  // One cell is 5.0 wide in x. The grid's answer is now out of date, so the lookup has to check
  // where the body really is and fall back to the list.
  second->body->position.x += 5.0f;  // its body walked on to (3, 1)
  EXPECT_EQ(kb::unit_at_cell(battle_, {2, 1}), first) << "the table decides when the grid's unit left";
  EXPECT_EQ(kb::unit_at_cell(battle_, {3, 1}), second);
  EXPECT_EQ(kb::unit_at_cell(battle_, {1, 2}), nullptr);
}

class recording_sound_t : public kb::battle_sound_t {
 public:
  bool play_voice(uint32_t key, int32_t number, float factor, bool) override {
    played.push_back({key, number});
    // Checked in here so that each voice reaching the service is covered; the true result lets the
    // unit's play_voice report success.
    EXPECT_EQ(factor, 1.0f);
    return true;
  }
  std::vector<std::pair<uint32_t, int32_t>> played;
};

TEST_F(UnitBodyTest, VoicesPlayByTheUnitsKeyAndItsState) {
  recording_sound_t sound;
  kb::set_battle_sound(&sound);
  auto unit = kb::make_npc_unit(Npc({0, 0}));
  unit->race = 0x12345;
  unit->form = 3;
  unit->life = 5.0f;
  EXPECT_TRUE(unit->play_voice(10, 1.0f));
  // The key's low half is the race cut to 16 bits, 0x12345 to 0x2345, and the form goes above it:
  // 3 adds nothing, 1 adds 0x10000.
  EXPECT_EQ(sound.played.back(), (std::pair<uint32_t, int32_t>{0x2345u, 10})) << "form 3 counts as 0";
  unit->form = 1;
  unit->life = 0.5f;
  const struct {
    int32_t number;
    bool plays;
  } down[] = {{10, false}, {30, false}, {13, true}, {14, true}};
  // At life 0.5 the unit already counts as down though life is above 0; it refuses numbers 10 and
  // 30 but lets 13 and 14 through.
  for (const auto& c : down) EXPECT_EQ(unit->play_voice(c.number, 1.0f), c.plays) << c.number;
  EXPECT_EQ(sound.played.back().first, 0x10000u | 0x2345u);
  kb::set_battle_sound(nullptr);
  EXPECT_FALSE(unit->play_voice(13, 1.0f)) << "the silent default plays nothing";
}

}  // namespace
