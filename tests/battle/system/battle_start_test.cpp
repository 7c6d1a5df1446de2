// Showing and starting the battle: the steps of the run in their order on
// recording stand-ins, the camera's first aim, the entrances, the battle
// record opened once, the settling of the pending units with their kind-56
// grants, and a stage shown and run headless through the real field scene.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "app/SettingValues.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_start.h"
#include "battle/system/effect_placement.h"
#include "battle/system/map_table.h"
#include "battle/system/queries.h"
#include "battle/system/script_entry.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"
#include "battle/system/unitinf.h"
#include "engine/InputBlock.h"
#include "field/FieldMapLink.h"
#include "field/FieldMapSeam.h"
#include "field/ViewSnapshot.h"
#include "foundation/Random.h"
#include "script/ScriptRunner.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleStart.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/BattleGrid.h"
#include "tests/testkit/BtlMapWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

/// What the stand-ins were asked, in order, and a check to run at each step.
struct start_log_t {
  std::vector<std::string> lines;
  // Called inside the step that logs the line, so a check sees the battle's state in the middle of
  // a run.
  std::function<void(const std::string&)> on_line;
  void add(const std::string& line) {
    lines.push_back(line);
    if (on_line) on_line(line);
  }
};

// The tag is the unit's race as text, set by the fixture's Add. The alpha jumps to its final value
// at once, and the duration is kept in the log line alone.
class logging_puppet_t : public testkit::GridTestPuppet {
 public:
  logging_puppet_t(start_log_t& log, std::string tag) : GridTestPuppet(2.0f), log_(log), tag_(std::move(tag)) {}
  void push_alpha(float value, double duration) override {
    alpha = value;
    log_.add("fade " + tag_ + " " + std::to_string(value) + " " + std::to_string(duration));
  }

 private:
  start_log_t& log_;
  std::string tag_;
};

class logging_catalogue_t : public kb::effect_catalogue_t {
 public:
  explicit logging_catalogue_t(start_log_t& log) : log_(log) {}
  // Returns true so the caller takes the effect as created, though nothing is drawn.
  bool create_by_number(const kb::effect_record_t& entry, bool, const kb::vec3_t&, const kb::vec3_t&, float,
                        kb::vec3_t*, bool, double) override {
    log_.add("effect " + std::to_string(entry.number));
    return true;
  }

 private:
  start_log_t& log_;
};

class logging_voices_t : public kb::battle_drawers_t {
 public:
  class queue_t : public kb::voice_queue_t {
   public:
    explicit queue_t(start_log_t& log) : log_(log) {}
    // Logs the key as number and variant, so race 10 in form 1 reads "voice 10,1".
    void push(kb::voice_key_t key, int32_t kind, bool flag) override {
      log_.add("voice " + std::to_string(key.number) + "," + std::to_string(key.variant) + " kind " +
               std::to_string(kind) + (flag ? " flagged" : ""));
    }
    void flush() override { log_.add("flush"); }

   private:
    start_log_t& log_;
  };
  explicit logging_voices_t(start_log_t& log) : log_(log) {}
  // A new queue writes to the shared log, which keeps voices in one sequence with fades, effects
  // and the start.
  std::unique_ptr<kb::voice_queue_t> make_voice_queue() override { return std::make_unique<queue_t>(log_); }

 private:
  start_log_t& log_;
};

class logging_phases_t : public kb::phase_services_t {
 public:
  explicit logging_phases_t(start_log_t& log) : log_(log) {}
  // Reports success without building a turn cycle, which lets the run go on while phases.root
  // stays empty.
  bool schedule_turn_cycle(kb::phase_manager_t&) override {
    log_.add("start");
    return true;
  }

 private:
  start_log_t& log_;
};

/// Tables with effect records and abilities.
class start_tables_t : public testkit::GridTables {
 public:
  // An unknown id gives null. The pointer stays good while other abilities are added, since map
  // nodes do not move.
  const kb::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  // Word 0 holds the id, word 2 the kind, word 4 the granted ability and word 7 the chance. The
  // chance is copied as bits, because a plain assignment to an integer word would turn 0.5 into 0.
  static kb::ability_record_t Ability(int32_t id, int32_t kind, int32_t grant = 0, float chance = 0.0f) {
    kb::ability_record_t r;
    r.words[0] = static_cast<uint32_t>(id);
    r.words[2] = static_cast<uint32_t>(kind);
    r.words[4] = static_cast<uint32_t>(grant);
    std::memcpy(&r.words[7], &chance, sizeof chance);
    return r;
  }
  // Keyed by the record's own id, so adding the same id again replaces the earlier record.
  void Add(const kb::ability_record_t& r) { abilities[r.id()] = r; }
  std::map<int32_t, kb::ability_record_t> abilities;
};

/// A computer unit whose new form has a name.
class renamed_unit_t : public kb::npc_unit_t {
 public:
  int32_t new_form_name_id() const override { return 77; }
};

class BattleStart : public ::testing::Test {
 protected:
  // The application must exist before the battle process is created on it. The global mipmap
  // setting, the generator and the battle record are saved or reset here so that tests do not
  // affect one another.
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ClearProgramFolder();
    kestrin::reset_battle_record();
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    saved_random_ = GlobalRandom();
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "s");
    grid = std::make_unique<testkit::BattleGrid>(std::vector<std::string>{"    ", "    ", "    ", "    "});
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    // The board and the battle share one collision object, so units entered through the board are
    // on the map the battle uses.
    battle->board.collision = battle->collision;
    // Set after the grid is built, so the fixture's tables are the ones in force; resetting the
    // grid in TearDown restores the earlier ones.
    kb::set_tables(&tables);
    kb::set_effect_catalogue(&catalogue);
    kb::set_battle_drawers(&voices);
    kb::set_phase_services(&phases);
    // The two entrance effects: the runs below log 101 for the group 0 unit and 100 for units of
    // other groups.
    tables.Effect(100, 0, 0.0f);
    tables.Effect(101, 0, 0.0f);
    testkit::ResetLog();
  }
  // The battle goes first, while the services it was given are still set. The services are then
  // cleared because they point at members of this fixture, which die with it.
  void TearDown() override {
    DeleteProcess(battle);
    kb::set_phase_services(nullptr);
    kb::set_battle_drawers(nullptr);
    kb::set_effect_catalogue(nullptr);
    grid.reset();  // puts the tables back too
    GlobalRandom() = saved_random_;
    g_mipMap = saved_mipmap_;
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }
  // The Unit type decides between a player's and a computer's unit. Group, cell and life are set
  // before the unit is inserted, and the collision's unit stamp is advanced afterwards, so that
  // the map takes note of the newcomer. Passing false for body leaves the unit without a puppet,
  // which entrances treat as nothing to show.
  template <class Unit = kb::npc_unit_t>
  std::shared_ptr<kb::unit_t> Add(grid_2 at, int32_t group, int32_t race, int32_t form, bool body = true) {
    auto u = std::make_shared<Unit>();
    u->set_system(&battle->board);
    u->set_group(group);
    u->cell = at;
    u->life = 10.0f;
    u->race = race;
    u->form = form;
    if (body) {
      auto b = std::make_shared<logging_puppet_t>(log, std::to_string(race));
      const D3DXVECTOR3 c = kb::grid_position_t(at).to_world();
      b->position = {c.x, c.y, c.z};
      u->body = b;
    }
    kb::insert_unit(battle->board, u);
    battle->collision->advance_units_stamp();
    return u;
  }
  // Makes the entrance list exist. Without this call the pointer is null, and play_entrance
  // refuses every unit then.
  void Enter(const std::vector<std::shared_ptr<kb::unit_t>>& list) {
    battle->entrance_units = std::make_unique<std::vector<std::shared_ptr<kb::unit_t>>>(list);
  }

  // Belongs to the process system and is released with DeleteProcess. A test that deletes it must
  // create another, as TearDown deletes it again.
  kb::system_t* battle = nullptr;
  std::unique_ptr<testkit::BattleGrid> grid;
  // Declared before the catalogue, voices and phases, which keep references to it from their
  // construction.
  start_log_t log;
  start_tables_t tables;
  logging_catalogue_t catalogue{log};
  logging_voices_t voices{log};
  logging_phases_t phases{log};

 private:
  int saved_mipmap_ = 1;
  Random saved_random_;
};

TEST_F(BattleStart, RunTakesItsStepsInOrder) {
  tables.Add(start_tables_t::Ability(16, 0));
  // Word 3 points ability 16 at ability 900, and 900 is the condition the player unit is later
  // found to carry.
  const_cast<kb::ability_record_t&>(tables.abilities[16]).words[3] = 900;  // a group of one member
  tables.Add(start_tables_t::Ability(900, 3));
  // Race 10 in form 1 is the key that ability 16 applies to; the foe's key (21, 0) keeps it from
  // getting condition 900.
  const auto player = Add<kb::pc_unit_t>({0, 0}, 0, 10, 1);
  const auto foe = Add({1, 0}, 2, 21, 0);
  const auto silent = Add({2, 0}, 2, 22, 0, false);
  // Units 22 and 23 leave no line in the expected log. This one has no body and carries a kind-3
  // condition, and the other has no life.
  silent->conditions.add(kb::source_action, {start_tables_t::Ability(7, 3)});
  const auto fallen = Add({3, 0}, 2, 23, 0);
  fallen->life = 0.0f;
  Enter({player, foe, silent, fallen});
  battle->pending_units = {foe};
  // Set by hand because show() needs a field map, which this fixture does not load.
  battle->state = kb::battle_states::shown;
  // Baselines taken before the run, so the checks test a change of one and do not depend on
  // absolute counts.
  const int32_t resets = battle->input->reset_counter;
  const int32_t blocks = kestrin::input::block_count();

  // The final log proves the order of the logged steps; this hook proves what has already happened
  // at each of them. The pending units and the input update come before the first fade, the block
  // and the record before the start, and the playing state before the flush.
  log.on_line = [&](const std::string& line) {
    if (line.rfind("fade", 0) == 0) {
      EXPECT_EQ(battle->input->reset_counter, resets + 1) << "one input update before the entrances";
      EXPECT_TRUE(battle->pending_units.empty()) << "the pending units are settled first";
    } else if (line == "start") {
      EXPECT_EQ(kestrin::input::block_count(), blocks + 1);
      EXPECT_TRUE(IsTopProcess("battle")) << "the battle is on top when its manager starts";
      EXPECT_EQ(kestrin::battle_record()->latest_r, kestrin::BTLRESULT_Error);
      EXPECT_EQ(kestrin::battle_record()->battle_count, 1u);
      // The result is already pending while the state is still shown; the state moves to playing
      // between the start and the flush.
      EXPECT_EQ(battle->result_pending, 1);
      EXPECT_EQ(battle->state, kb::battle_states::shown);
    } else if (line == "flush") {
      EXPECT_EQ(battle->state, kb::battle_states::playing);
      EXPECT_TRUE(player->has_condition(900)) << "ability 16 before the voices play";
    }
  };
  // Leftovers of an earlier battle, set so that the run can be seen to overwrite them: latest_r
  // reads Error by the start, and latest_wr is 0 at the end.
  kestrin::battle_record()->latest_r = kestrin::BTLRESULT_Win;
  kestrin::battle_record()->latest_wr = 5;
  battle->run();

  // A unit's effect follows its own fade, and the entrances are finished before any voice is
  // queued. std::to_string prints six decimals, hence 0.500000 for half a second.
  const std::vector<std::string> expect{
      "fade 10 1.000000 0.500000", "effect 101", "fade 21 1.000000 0.500000", "effect 100",
      "voice 10,1 kind 1", "voice 21,0 kind 1", "start", "flush"};
  EXPECT_EQ(log.lines, expect);
  EXPECT_FALSE(battle->entrance_units) << "the entrance list is gone";
  EXPECT_EQ(kestrin::battle_record()->latest_wr, 0);
  EXPECT_FALSE(foe->has_condition(900)) << "only the units of key (10, 1)";
  EXPECT_EQ(battle->running, 1);
  EXPECT_FALSE(battle->phases.root) << "the first turn cycle is only scheduled";

  // A second run opens the record no second time and holds one block only.
  log.on_line = nullptr;
  // The hook is removed first because its checks fit the first run: they expect the shown state
  // and one input update since the baseline, and the battle is now playing.
  battle->run();
  EXPECT_EQ(kestrin::battle_record()->battle_count, 1u);
  EXPECT_EQ(kestrin::input::block_count(), blocks + 1);
  EXPECT_EQ(battle->state, kb::battle_states::playing);
  DeleteProcess(battle);
  battle = nullptr;
  EXPECT_EQ(kestrin::input::block_count(), blocks) << "the hold goes with the battle";
  // Leaves TearDown a live process to delete.
  battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "s");
}

TEST_F(BattleStart, ShowAimsAtTheFirstPlayerUnitAtOnceAndRunOverTime) {
  battle->camera_.emplace();
  const auto foe = Add({1, 1}, 2, 21, 0);
  // show() throws without a field map. The ADD_FAILURE is reached when it returns normally, and
  // the two checks after the handler make sure that the state and the camera's aim were left as
  // they were.
  try {
    battle->show();
    ADD_FAILURE() << "no field map";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "field is not loaded.");
  }
  EXPECT_EQ(battle->state, kb::battle_states::built) << "a failed show changes nothing";
  EXPECT_EQ(battle->camera_->target().target, battle->camera_->current().target);

  // With no player unit on the board, the aim falls back to the foe. Nothing has been drawn yet,
  // so the current view takes the target at once and does not glide there.
  battle->aim_camera_at_start();
  const kb::vec3_t at = foe->puppet()->point_at_height(0.5f);
  EXPECT_EQ(battle->camera_->current().target, D3DXVECTOR3(at.x, at.y, at.z))
      << "no player unit: the first unit, at once before the first draw";
  EXPECT_TRUE(battle->drawEnabled);
  EXPECT_TRUE(battle->updateEnabled);

  // Added after the foe and still chosen, so the player's unit wins by its side and not by its
  // place in the list.
  const auto player = Add<kb::pc_unit_t>({2, 3}, 0, 5, 0);
  battle->aim_camera_at_start();
  const kb::vec3_t half = player->puppet()->point_at_height(0.5f);
  EXPECT_EQ(battle->camera_->target().target, D3DXVECTOR3(half.x, half.y, half.z));
  EXPECT_EQ(battle->camera_->speeds[kestrin::field::camera_target_t::kAt], 10.0f) << "drawn: over time";
  // The current view still lags behind, as no time has passed since the target moved.
  EXPECT_NE(battle->camera_->current().target, battle->camera_->target().target);
}

TEST_F(BattleStart, ABattleWithoutUnitsAimsAtTheCellUnderTheMouse) {
  battle->camera_.emplace();
  auto& snap = kestrin::graphic::view_snapshot();
  // The same size as the application's window, so the mouse's pixel and the projection agree.
  snap.viewport = D3DVIEWPORT9{0, 0, 1024, 576, 0, 1};
  D3DXMatrixPerspectiveFovLH(&snap.projection, 0.5f, 1024.0f / 576.0f, 1.0f, 1000.0f);
  // The cell under the mouse's pixel, on its centre.
  const D3DXVECTOR3 eye(7, 60, 12), at(7, 0, 12), up(0, 0, 1);
  D3DXMatrixLookAtLH(&snap.view, &eye, &at, &up);
  // Picked with the same snapshot that the aim is about to use, so both see the same point.
  const kestrin::field::cursor_pick_t mouse = battle->pick_at_cursor();
  battle->aim_camera_at_start();
  // The point is turned into a cell and back into a world position, so the camera is expected on
  // the cell's own position and not on the exact point hit.
  const grid_2 cell = kb::cell_of(kb::grid_position_t(mouse.point));
  EXPECT_EQ(battle->camera_->current().target, kb::grid_position_t(cell).to_world());
  // The snapshot is shared by the whole program, so it is put back to its default for later tests.
  snap = kestrin::graphic::view_snapshot_t{};
}

// The return value says whether the unit was queued, not whether something was shown. A successful
// call takes the unit off the list, so a second call for it fails.
TEST_F(BattleStart, EntrancesNeedABodyAndPlayEntranceTakesOnlyQueuedUnits) {
  const auto bodiless = Add({0, 0}, 2, 21, 0, false);
  const auto other = Add({1, 0}, 1, 22, 0);
  const auto stranger = Add({2, 0}, 0, 23, 0);
  EXPECT_FALSE(battle->play_entrance(other, 0.0)) << "no list";
  Enter({bodiless, other});
  EXPECT_TRUE(battle->play_entrance(bodiless, 0.0)) << "queued, though it has no body";
  EXPECT_TRUE(log.lines.empty()) << "no body: no fade and no effect";
  EXPECT_FALSE(battle->play_entrance(stranger, 0.0));
  // The logged fade still lasts 0.5, so the 0.25 passed here does not change its length.
  EXPECT_TRUE(battle->play_entrance(other, 0.25));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"fade 22 1.000000 0.500000", "effect 100"}));
  // The list is empty but still exists; play_entrance leaves it in place, while run() removes it.
  EXPECT_TRUE(battle->entrance_units->empty());
  EXPECT_FALSE(battle->play_entrance(other, 0.0)) << "played once";

  // Without the "btlEffect" records the fade alone.
  tables.effects.clear();
  log.lines.clear();
  Enter({stranger});
  battle->run();
  EXPECT_EQ(log.lines.front(), "fade 23 1.000000 0.500000");
  // rfind with position 0 tests for a prefix: it gives 0 when the line starts with "effect" and
  // something else otherwise.
  EXPECT_NE(log.lines[1].rfind("effect", 0), 0u);
}

// A kind-56 entry may grant another ability by chance. A chance of 1 or more is sure, while zero
// and NaN are refused, and neither touches the generator. In the second case both 500 and 501 are
// chosen, and the later one is granted.
TEST_F(BattleStart, PendingComputerUnitsTakeTheirKind56Grants) {
  tables.Add(start_tables_t::Ability(500, 3));
  tables.Add(start_tables_t::Ability(501, 3));
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<kb::ability_record_t> records;
    std::optional<int32_t> granted;
  } cases[] = {
      {"a sure chance", {start_tables_t::Ability(60, 56, 500, 1.0f)}, 500},
      {"a later chosen entry replaces an earlier one",
       {start_tables_t::Ability(60, 56, 500, 2.0f), start_tables_t::Ability(61, 56, 501, 1.0f)}, 501},
      {"grant 0 is passed over", {start_tables_t::Ability(60, 56, 0, 1.0f)}, std::nullopt},
      {"a zero chance", {start_tables_t::Ability(60, 56, 500, 0.0f)}, std::nullopt},
      {"a NaN chance", {start_tables_t::Ability(60, 56, 500, nan)}, std::nullopt},
      {"another kind", {start_tables_t::Ability(60, 55, 500, 1.0f)}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh unit for each case, so that grants of an earlier case cannot be mistaken for this
    // one's. It has no body, as the grants do not need one.
    const auto u = Add({1, 1}, 2, 21, 0, false);
    u->conditions.add(kb::source_action, c.records);
    battle->pending_units = {u};
    const Random before = GlobalRandom();
    battle->drain_pending_units();
    EXPECT_TRUE(battle->pending_units.empty()) << c.name;
    // The first check ties having a grant to expecting one; the next names which ability it must
    // be.
    EXPECT_EQ(u->has_condition(500) || u->has_condition(501), c.granted.has_value()) << c.name;
    if (c.granted) {
      EXPECT_TRUE(u->has_condition(*c.granted)) << c.name;
    }
    EXPECT_EQ(GlobalRandom().x, before.x) << c.name << ": only a chance between 0 and 1 draws";
  }

  // A chance between 0 and 1 draws once and compares.
  const auto drawn = Add({2, 2}, 2, 21, 0, false);
  drawn->conditions.add(kb::source_action, {start_tables_t::Ability(60, 56, 500, 0.5f)});
  GlobalRandom() = Random{1, 2, 3, 4};
  Random copy = GlobalRandom();
  // Works out the outcome ahead of the call. RandomReal24 advances the global generator from the
  // fixed state, and the second swap puts the undrawn state back and leaves the advanced one in
  // copy. The battle then draws the same number, so chosen is the right answer and copy.x is the
  // state expected after one draw.
  std::swap(copy, GlobalRandom());
  // The comparison is strict, so a draw of exactly 0.5 would not be chosen.
  const bool chosen = RandomReal24() < 0.5f;
  std::swap(copy, GlobalRandom());
  battle->pending_units = {drawn};
  battle->drain_pending_units();
  EXPECT_EQ(drawn->has_condition(500), chosen);
  EXPECT_EQ(GlobalRandom().x, copy.x) << "one draw";

  // A player unit gets nothing; a gone unit is skipped; a new form's name shows over the unit.
  const auto player = Add<kb::pc_unit_t>({3, 3}, 0, 5, 0, false);
  // The same sure entry that grants 500 to a computer's unit, so the missing condition can be put
  // down to the unit's side.
  player->conditions.add(kb::source_action, {start_tables_t::Ability(60, 56, 500, 1.0f)});
  const auto renamed = Add<renamed_unit_t>({3, 2}, 2, 21, 0, false);
  renamed->conditions.add(kb::source_action, {start_tables_t::Ability(60, 56, 501, 1.0f)});
  std::weak_ptr<kb::unit_t> gone;
  {
    // Destroyed at the end of the block, which leaves an expired weak pointer in the pending list.
    auto temporary = std::make_shared<kb::npc_unit_t>();
    gone = temporary;
  }
  const size_t popups = battle_test::recording_body_services().requests.size();
  battle->pending_units = {renamed, gone, player};
  battle->drain_pending_units();
  EXPECT_FALSE(player->has_condition(500)) << "a player unit takes no kind-56 grant";
  EXPECT_TRUE(renamed->has_condition(501));
  ASSERT_FALSE(battle_test::recording_body_services().requests.empty());
  // The renamed unit is the one with a name id for its new form, and its popup is the last request
  // made.
  EXPECT_EQ(battle_test::recording_body_services().requests.back().kind,
            battle_test::body_request_t::kind_t::popup);
  EXPECT_LE(popups, battle_test::recording_body_services().requests.size());
}

// The presence of field_state is itself the flag. Filling it with zeros first means that the
// counts of 1 must come from the rebuild.
TEST_F(BattleStart, TheFieldStateIsRebuiltOnlyWhenFlagged) {
  const auto player = Add<kb::pc_unit_t>({0, 0}, 0, 5, 0, false);
  const auto foe = Add({1, 1}, 2, 21, 0, false);
  battle->drain_pending_units();
  EXPECT_FALSE(battle->field_state) << "not flagged: nothing built";
  battle->field_state.emplace();
  battle->field_state->fill(0);
  battle->drain_pending_units();
  ASSERT_TRUE(battle->field_state);
  EXPECT_EQ((*battle->field_state)[0], 1) << "one living player unit";
  EXPECT_EQ((*battle->field_state)[6], 1) << "one living unit of another side";
}

// ---- a stage shown and run headless through the real field scene ----

kestrin::raceinf_t StartWalkingRace(int32_t race) {
  kestrin::raceinf_t r = testkit::RaceInf(static_cast<uint32_t>(race), 0, 1);
  r.bytes[16] = 4;
  r.bytes[20] = 1;
  return r;
}

// Unlike BattleStart, this fixture goes through the real field scene, with sample meshes, the map
// link and a script host. They have to be in place before StartStage1 loads the stage.
class StageStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ClearProgramFolder();
    kestrin::reset_battle_record();
    namespace fs = std::filesystem;
    fs::create_directories(testkit::ProgramFolder() / "mesh" / "map");
    // The program folder has just been cleared, so the sample's map meshes are copied in for the
    // field to load.
    fs::copy(testkit::SourceDir() / "sample" / "mesh" / "map", testkit::ProgramFolder() / "mesh" / "map",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    SetFieldMapSeam(std::make_shared<FieldMapLink>());
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    // Races 5 and 6 are the ones the stage text names, and both tables need a row for each.
    kb::race_table().replace({StartWalkingRace(5), StartWalkingRace(6)});
    kb::unit_table().replace({testkit::UnitInf(5, 0, 0), testkit::UnitInf(6, 0, 0)});
    // The story's script answers the computer units' individual values.
    ASSERT_TRUE(CreateScriptHost());
    const std::string chunk = "function GetIndividualParam() return {1, 2, 3, 4} end";
    // Running the buffer defines GetIndividualParam in the host, so it can be called when the
    // stage's units are made.
    ASSERT_TRUE(GetScriptRunner()->host.RunBuffer(chunk.data(), chunk.size(), "t"));
    testkit::ResetLog();
  }
  // The battle ends first, while the scripts, tables and map link it was built on still exist.
  void TearDown() override {
    kestrin::terminate_battle();
    ReleaseScriptRunner();
    kb::reset_btl_map_table(std::nullopt);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    SetFieldMapSeam(nullptr);
    g_mipMap = saved_mipmap_;
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }

  // Puts stage 1 on the sample's field and creates, loads, shows and runs it as the story does.
  void StartStage1() {
    const std::string table = testkit::MakeBtlMap({testkit::MapBlock(1, "field_sample")});
    kb::reset_btl_map_table(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
    // Makes data for unit 5, the number the last row of the stage text also uses.
    ASSERT_TRUE(kestrin::battle_record()->make_unit_data(5));
    testkit::PutDataFile("btlS0001",
                         testkit::TaggedFromText("[[100, 1, 2], [201, 6, 0, 0, [12, 12], 0, 1, 2],"
                                                 " [200, 5, 0, 0x400000, [3, 3], 2]]"));
    // The steps build on one another: the process must exist before a stage is loaded into it, the
    // stage must be loaded before it is shown, and it must be shown before it runs. The collected
    // log is attached to a failure, since these calls return just true or false.
    ASSERT_TRUE(kb::create_battle_guarded("s"));
    battle = kb::find_battle_process();
    ASSERT_TRUE(battle);
    ASSERT_TRUE(kb::load_battle_stage(1, false)) << testkit::LogText();
    ASSERT_TRUE(kb::show_battle()) << testkit::LogText();
    EXPECT_EQ(battle->state, kb::battle_states::shown);
    ASSERT_TRUE(kb::run_battle()) << testkit::LogText();
    EXPECT_EQ(battle->state, kb::battle_states::playing);
  }
  kb::system_t* battle = nullptr;

 private:
  int saved_mipmap_ = 1;
};

// Written against a stage built here; "btlS0001" of the sample is the same road.
TEST_F(StageStart, StageBtlS0001ShownAndRunHeadless) {
  StartStage1();
  // A failed ASSERT inside StartStage1 leaves that helper alone, so the test has to stop itself
  // before using a battle that may be null.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(testkit::CameraOnFirstPlayerUnit(*battle));
  const std::shared_ptr<kb::unit_t> first_player = testkit::FirstPlayerUnit(*battle);
  ASSERT_TRUE(first_player);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();

  // The pick walks the field's own walk mesh: straight down onto the player unit's cell.
  auto& snap = kestrin::graphic::view_snapshot();
  // Saved because the pick reads the shared snapshot; it is put back straight after the pick.
  const kestrin::graphic::view_snapshot_t saved = snap;
  // A square viewport goes with the aspect ratio of 1, and pixel (50, 50) is its centre, so the
  // ray runs along the line from eye to target.
  snap.viewport = D3DVIEWPORT9{0, 0, 100, 100, 0, 1};
  D3DXMatrixPerspectiveFovLH(&snap.projection, 0.5f, 1.0f, 1.0f, 1000.0f);
  const D3DXVECTOR3 centre = kb::grid_position_t(first_player->cell).to_world();
  // The eye is above the cell and looks straight down, so up has to be z; a y axis would be
  // parallel to the view and give no valid matrix.
  const D3DXVECTOR3 eye(centre.x, 50, centre.z), up(0, 0, 1);
  D3DXMatrixLookAtLH(&snap.view, &eye, &centre, &up);
  const kestrin::field::pick_t picked = battle->pick(50, 50);
  snap = saved;
  EXPECT_TRUE(picked.hit);
  EXPECT_EQ(kb::cell_of(kb::grid_position_t(picked.point)), first_player->cell);
  // The height comes from the walk mesh through float arithmetic, so it is compared with a small
  // tolerance.
  EXPECT_NEAR(picked.point.y, centre.y, 1e-3);
}

// An effect that holds the battle's camera draws its frames from its own view: the field leaves
// the view alone while held, and the release hands the camera that view so nothing jumps.
TEST_F(StageStart, AnEffectsCameraHoldKeepsItsViewUntilReleased) {
  StartStage1();
  ASSERT_FALSE(HasFatalFailure());
  const D3DXVECTOR3 eye(2, 40, -30), at(2, 3, 4), up(0, 1, 0);
  D3DXVECTOR3 e, a, u;
  // Not held, a frame puts the camera's view back over the effect's.
  ASSERT_EQ(D3D_SetView(&eye, &at, &up), S_OK);
  battle->draw_scene();
  D3D_GetView(&e, &a, &u);
  // Confirms that the camera's own view differs from the effect's; without that, the held check
  // below would prove nothing.
  ASSERT_NE(a, at);

  ASSERT_TRUE(kb::hold_effect_camera(true));
  EXPECT_EQ(battle->external_camera_count, 1);
  // Set again because the frame drawn before the hold replaced the effect's view.
  ASSERT_EQ(D3D_SetView(&eye, &at, &up), S_OK);
  battle->draw_scene();
  D3D_GetView(&e, &a, &u);
  EXPECT_EQ(a, at) << "held, the frame keeps the effect's view";
  EXPECT_EQ(e, eye);
  const std::string text = battle->debug_text_camera();
  EXPECT_NE(text.find(" external"), std::string::npos) << text;

  // The release brings the count back to 0 and copies the view last set into the camera, so the
  // next frame starts from where the effect left off.
  ASSERT_TRUE(kb::hold_effect_camera(false));
  EXPECT_EQ(battle->external_camera_count, 0);
  EXPECT_EQ(battle->camera().current().target, at) << "the camera takes the effect's last view";
  battle->draw_scene();
  D3D_GetView(&e, &a, &u);
  EXPECT_EQ(a, battle->camera().current().target) << "released, the camera draws again";
  EXPECT_EQ(battle->debug_text_camera().find(" external"), std::string::npos);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

}  // namespace
