// The battle record: its slot format, seed rule, retry copy and party.
#include "battle/system/battle_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/MainSettings.h"
#include "app/Process.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/experience.h"
#include "foundation/Random.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::battle_record_t;

using testkit::PutRecordWord;

kestrin::raceinf_t Race(uint32_t race, uint32_t form, uint32_t level) { return testkit::RaceInf(race, form, level); }
kestrin::unitinf_t Unit(uint32_t race, uint32_t form, uint32_t flags) { return testkit::UnitInf(race, form, flags); }

// Entry 20 is the one tunable present, and its 40 is the level at which the rank test below tops
// out. Each other index reports a missing entry, so the code under test uses its defaults.
class record_tables_t : public kb::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    if (i == 20) return 40.0f;
    return std::nullopt;
  }
  const std::vector<kb::exp_record_t>& exp_records() override { return exp; }
  std::vector<kb::exp_record_t> exp{{1, 0, 100.0f}, {2, 51, 1.0f}};
};

// Constant answers make the seed rule computable. ExpectedSeed repeats both numbers, so a change
// here has to be made there as well.
class fixed_seed_source_t : public SeedSource {
 public:
  uint32_t ProcessId() override { return 0x1234; }
  uint32_t Milliseconds() override { return 0x00ABCDEF; }
};

// Builds the bytes of a slot record. The root object is opened before the callback runs, so a
// callback that writes nothing still yields an empty object and not an empty buffer.
std::vector<uint8_t> Bytes(const std::function<void(kestrin::serialize::container_t&)>& fill) {
  kestrin::serialize::writer_t writer;
  writer.put_tag(kestrin::serialize::kind_object);
  fill(writer);
  std::vector<uint8_t> out;
  writer.take_buffer(out);
  return out;
}

class BattleRecordTest : public ::testing::Test {
 protected:
  // The tables and the seed source are in place before the first record is made, since creating
  // one rebuilds the party from the tables. Units 3 and 5 have flag 1 in form 0 and join the
  // party; unit 8 has flag 2 and does not. The counter, the generator and the script variables
  // start from fixed values, so seeds, levels and counts can be predicted.
  void SetUp() override {
    kb::set_tables(&tables_);
    std::vector<kestrin::raceinf_t> races{Race(3, 0, 1), Race(5, 0, 1), Race(5, 1, 1), Race(8, 0, 4)};
    std::vector<kestrin::unitinf_t> units{Unit(3, 0, 1), Unit(5, 0, 1), Unit(5, 1, 0), Unit(8, 0, 2)};
    kestrin::sort_race_records(races);
    kestrin::sort_unit_records(units);
    kb::race_table().replace(std::move(races));
    kb::unit_table().replace(std::move(units));
    SetSeedSource(&seed_source_);
    kestrin::reset_battle_counter();
    kestrin::reset_battle_record();
    kestrin::discard_retry();
    GlobalRandom() = Random{1, 2, 3, 4};
    ScriptVars().clear();
  }
  // The tables and the seed source are members of the fixture, so the global pointers to them are
  // cleared before the fixture is destroyed.
  void TearDown() override {
    kestrin::reset_battle_record();
    kestrin::discard_retry();
    SetSeedSource(nullptr);
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    ScriptVars().clear();
  }
  // Computes the seed independently of the record: process id, milliseconds and one generator draw
  // are combined by exclusive or, then expanded to four words with the recurrence known from
  // seeding the Mersenne Twister. Each word feeds the next, so a different draw changes the whole
  // seed. Arithmetic is unsigned and wraps at 32 bits.
  static std::array<uint32_t, 4> ExpectedSeed(uint32_t w) {
    uint32_t v = 0x1234u ^ 0x00ABCDEFu ^ w;
    std::array<uint32_t, 4> s{};
    for (uint32_t i = 0; i < 4; ++i) s[i] = v = (v ^ (v >> 30)) * 1812433253u + i + 1;
    return s;
  }
  record_tables_t tables_;
  fixed_seed_source_t seed_source_;
};

// Race 5 has two forms in the tables but gives one party member. Unit 8 is outside the party, so
// its data appears only on request; it is then registered under its id with level 4 from the race
// table. Number 77 has no race record and gives null.
TEST_F(BattleRecordTest, CreationRebuildsTheParty) {
  battle_record_t* r = kestrin::battle_record();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->latest_r, kestrin::BTLRESULT_Error);
  EXPECT_EQ(r->units.size(), 2u) << "the party members with a race record";
  EXPECT_NE(r->units.find(3), nullptr);
  EXPECT_NE(r->units.find(5), nullptr);
  EXPECT_EQ(r->units.find(3)->owner, r);
  auto made = r->make_unit_data(8);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->level, 4) << "the level of the race's first record";
  EXPECT_EQ(r->units.find(made->id), made);
  EXPECT_EQ(r->make_unit_data(77), nullptr);
  EXPECT_EQ(kestrin::battle_record(), r) << "made once";
}

TEST_F(BattleRecordTest, SaveWritesTheTaggedRecord) {
  battle_record_t* r = kestrin::battle_record();
  // The last word does not fit in one byte, so the array covers both a short and a full-width
  // number. The -3 and the 0 further down do the same for signed values.
  r->seed = {1, 2, 3, 0x80000000u};
  // The stamp ties the seed to the current battle. With a different stamp the seed would count as
  // used up and a fresh one would be drawn in its place.
  r->seed_stamp = kestrin::battle_counter();
  r->latest_r = 1;
  r->latest_wr = 5;
  r->latest_ws = 1;
  r->latest_lr = -3;
  r->latest_ls = 0;
  r->battle_count = 7;
  r->won_count = 4;
  r->lost_count = 2;
  r->escape_count = 1;
  // The buffer starts with a byte of its own, because save must append and leave what is already
  // there.
  std::vector<uint8_t> out{0xEE};
  ASSERT_TRUE(r->save(out));
  // Tag bytes: kind in bits 0-3, width code in 4-6, 0x80 closing the open container.
  const std::vector<uint8_t> expected = {
      0x09,                                                              // {
      0x17, 4, 'm', 'o', 'd', 'e', 0x14, 0x01,                           // "mode": 1
      0x17, 2, 'r', 's', 0x08,                                           // "rs": [
      0x15, 0x01, 0x15, 0x02, 0x15, 0x03, 0x35, 0x00, 0x00, 0x00, 0x80,  // 1, 2, 3, 0x80000000 ]
      0x97, 6, 'l', 'a', 't', 'e', 's', 't', 0x09,                       // "latest": {
      0x17, 1, 'r', 0x14, 0x01, 0x17, 2, 'w', 'r', 0x14, 0x05,           // "r": 1, "wr": 5,
      0x17, 2, 'w', 's', 0x14, 0x01, 0x17, 2, 'l', 'r', 0x14, 0xFD,      // "ws": 1, "lr": -3,
      0x17, 2, 'l', 's', 0x04,                                           // "ls": 0 }
      0x97, 10, 'c', 'u', 'm', 'u', 'l', 'a', 't', 'i', 'v', 'e', 0x09,  // "cumulative": {
      0x17, 1, 'b', 0x15, 0x07, 0x17, 1, 'w', 0x15, 0x04,                // "b": 7, "w": 4,
      0x17, 1, 'l', 0x15, 0x02, 0x17, 1, 'e', 0x15, 0x01,                // "l": 2, "e": 1
      0x80, 0x80,                                                        // } }
  };
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()), expected);
  EXPECT_EQ(out[0], 0xEE) << "appended";
}

// The next draw is predicted on a copy, so the global generator is still unmoved when the record
// makes its own draw. Asking again within the same battle returns the stored seed; only a changed
// battle counter leads to a new one.
TEST_F(BattleRecordTest, SeedRule) {
  battle_record_t* r = kestrin::battle_record();
  Random copy = GlobalRandom();
  const uint32_t w = copy.Next();
  const auto seed = r->battle_seed();
  EXPECT_EQ(seed, ExpectedSeed(w));
  EXPECT_EQ(r->battle_seed(), seed) << "one draw per battle";
  kestrin::advance_battle_counter();
  EXPECT_NE(r->battle_seed(), seed) << "the next battle draws again";
}

// A numbered battle seed source stands in for the process id and the clock: one number and one
// generator state give one battle seed.
TEST_F(BattleRecordTest, ANumberedSourceMakesTheSeedRepeatable) {
  battle_record_t* r = kestrin::battle_record();
  const Random start = GlobalRandom();
  std::array<uint32_t, 4> seeds[3];
  // Runs 0 and 1 use number 5 and run 2 uses number 6, so the first two seeds must agree and the
  // third must differ.
  for (int i = 0; i < 3; ++i) {
    kestrin::battle::numbered_seed_source_t source(i < 2 ? 5 : 6);
    kestrin::battle::set_battle_seed_source(&source);
    // Puts the generator back, as each seed also depends on one draw from it.
    GlobalRandom() = start;
    // Without a new battle number the record would return the seed of the first run three times,
    // and the test would not exercise the source.
    kestrin::advance_battle_counter();
    seeds[i] = r->battle_seed();
  }
  kestrin::battle::set_battle_seed_source(nullptr);
  EXPECT_EQ(seeds[0], seeds[1]);
  EXPECT_NE(seeds[0], seeds[2]);
}

// Four fresh records each read a different form of the seed array: none, complete, partly usable
// and all zero. What counts is the seed the next battle would get, so each is read through
// battle_seed.
TEST_F(BattleRecordTest, ReadSeed) {
  // No "rs": the next battle draws by the seed rule.
  battle_record_t a;
  auto none = Bytes([](auto& o) { o.put_int("mode", 1); });
  ASSERT_TRUE(a.read_bytes(none.data(), none.size()));
  Random copy = GlobalRandom();
  EXPECT_EQ(a.battle_seed(), ExpectedSeed(copy.Next()));

  // "rs" read: exactly what the next battle gets.
  battle_record_t b;
  auto with = Bytes([](auto& o) {
    auto rs = o.put_array("rs");
    for (uint32_t v : {11u, 22u, 33u, 44u}) rs.put_uint(v);
  });
  ASSERT_TRUE(b.read_bytes(with.data(), with.size()));
  EXPECT_EQ(b.battle_seed(), (std::array<uint32_t, 4>{11, 22, 33, 44}));

  // Three elements, or texts: the missing ones keep fresh values.
  battle_record_t c;
  auto three = Bytes([](auto& o) {
    auto rs = o.put_array("rs");
    rs.put_uint(11);
    rs.put_string("x", 1);
    rs.put_uint(33);
  });
  // The copy is made before the read, because reading an incomplete seed already uses up a draw to
  // fill the gaps.
  copy = GlobalRandom();
  const auto fresh = ExpectedSeed(copy.Next());
  ASSERT_TRUE(c.read_bytes(three.data(), three.size()));
  // Positions are kept: the text in the second place and the absent fourth element are filled with
  // the fresh words 1 and 3, and 33 stays third.
  EXPECT_EQ(c.battle_seed(), (std::array<uint32_t, 4>{11, fresh[1], 33, fresh[3]}));

  // An all-zero seed would stall the generator: drawn again.
  battle_record_t d;
  auto zero = Bytes([](auto& o) {
    auto rs = o.put_array("rs");
    for (int i = 0; i < 4; ++i) rs.put_uint(0);
  });
  ASSERT_TRUE(d.read_bytes(zero.data(), zero.size()));
  EXPECT_NE(d.battle_seed(), (std::array<uint32_t, 4>{}));
}

// Values are set beforehand and then read over. Numbers present in the bytes replace them; a text,
// or a key that is absent such as the win count, leaves the old value standing.
TEST_F(BattleRecordTest, ReadKeepsValuesThatAreNotNumbers) {
  battle_record_t r;
  r.latest_wr = 9;
  r.won_count = 6;
  auto good = Bytes([](auto& o) {
    {
      // Each nested object has a block of its own, so its writer is gone before the parent gets
      // its next key.
      auto latest = o.put_object("latest");
      latest.put_int("r", -1);
      latest.put_int("lr", 4);
      // Two plain strings written one after the other form a key and its text value, which gives
      // wr something that is not a number.
      latest.put_string("wr", 2);
      latest.put_string("abc", 3);
    }
    {
      auto c = o.put_object("cumulative");
      c.put_uint("b", 3);
    }
  });
  ASSERT_TRUE(r.read_bytes(good.data(), good.size()));
  EXPECT_EQ(r.latest_r, -1);
  EXPECT_EQ(r.latest_lr, 4);
  EXPECT_EQ(r.latest_wr, 9) << "missing: kept";
  EXPECT_EQ(r.battle_count, 3u);
  EXPECT_EQ(r.won_count, 6u);
}

// Reading a record rebuilds the party at the level of the script variable, held between 1 and 40:
// rank 0 gives 1, rank 30 gives 30 and rank 1000 gives 40. The variable has to be set before the
// read.
TEST_F(BattleRecordTest, GameRankSetsLevels) {
  auto bytes = Bytes([](auto& o) { o.put_int("mode", 1); });
  struct rank_case_t {
    int32_t rank;
    int32_t level;
  } cases[] = {{0, 1}, {1, 1}, {30, 30}, {1000, 40}};
  for (const rank_case_t& c : cases) {
    SetScriptVar("GameRank", c.rank);
    battle_record_t r;
    ASSERT_TRUE(r.read_bytes(bytes.data(), bytes.size()));
    for (const auto& [id, unit] : r.units) EXPECT_EQ(unit->level, c.level) << "rank " << c.rank;
  }
}

// Mode 1 is accepted at version 0. Mode 0 needs at least version 0x1000000, and 0xFFFFFF, one
// below, is refused. A missing mode is refused at version 0 as well, mode 2 is refused even at
// 0x2000000, and so is an empty buffer.
TEST_F(BattleRecordTest, SlotChecks) {
  struct slot_case_t {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t version;
    bool accepted;
  } cases[] = {
      {"mode 1", Bytes([](auto& o) { o.put_int("mode", 1); }), 0, true},
      {"mode 0, new version", Bytes([](auto& o) { o.put_int("mode", 0); }), 0x1000000, true},
      {"mode 0, old version", Bytes([](auto& o) { o.put_int("mode", 0); }), 0xFFFFFF, false},
      {"no mode, old version", Bytes([](auto&) {}), 0, false},
      {"mode 2", Bytes([](auto& o) { o.put_int("mode", 2); }), 0x2000000, false},
      {"empty", {}, 0x2000000, false},
      {"root array", {0x08, 0x80}, 0x2000000, true},
  };
  for (const slot_case_t& c : cases)
    EXPECT_EQ(kestrin::check_record_bytes(c.bytes.data(), c.bytes.size(), c.version), c.accepted) << c.what;
}

// A refused load must leave the very same object in place, which the pointer comparison checks
// along with the count.
TEST_F(BattleRecordTest, RefusedSlotKeepsTheRecord) {
  battle_record_t* r = kestrin::battle_record();
  r->won_count = 12;
  auto old = Bytes([](auto& o) { o.put_int("mode", 0); });
  EXPECT_FALSE(kestrin::load(old.data(), old.size(), 0x10000));
  EXPECT_EQ(kestrin::battle_record(), r);
  EXPECT_EQ(kestrin::battle_record()->won_count, 12u);

  // Cut short at every length: never a crash, the record stays or is replaced whole.
  std::vector<uint8_t> full;
  r->save(full);
  // The results are ignored on purpose, since a prefix may or may not be accepted. The count is
  // checked once the complete bytes have been loaded, through a newly fetched record because a
  // load may replace the object.
  for (size_t n = 0; n < full.size(); ++n) kestrin::load(full.data(), n, 0);
  EXPECT_TRUE(kestrin::load(full.data(), full.size(), 0));
  EXPECT_EQ(kestrin::battle_record()->won_count, 12u);
}

// No mode has the number 12345, so the selection falls back to a default record, and the battle
// record points to the same object that is returned. Specter number 0 is refused; the others form
// an ordered set, so adding 9 and then 4 gives 4, 9.
TEST_F(BattleRecordTest, SelectModeAndSpecters) {
  battle_record_t r;
  const kestrin::mode_record_t& m = r.select_mode(12345);
  const kestrin::mode_record_t expected{0, 1, 1, 1, 0.0f, 0, 120.0f, 30.0f, 100, 10, 5};
  EXPECT_EQ(m, expected);
  EXPECT_EQ(r.mode, &m);
  EXPECT_FALSE(r.set_specter(0, true));
  EXPECT_TRUE(r.set_specter(9, true));
  EXPECT_TRUE(r.set_specter(4, true));
  EXPECT_EQ(r.specters, (std::set<int32_t>{4, 9}));
  EXPECT_TRUE(r.set_specter(9, false));
  EXPECT_EQ(r.specters, (std::set<int32_t>{4}));
}

// The copy is a snapshot: it keeps the 3 wins from the moment of storing, and the later 9 is lost
// on restoring. The record is fetched again afterwards, since the old pointer may no longer be the
// current one.
TEST_F(BattleRecordTest, RetryCopy) {
  EXPECT_FALSE(kestrin::restore_retry()) << "empty buffer";
  battle_record_t* r = kestrin::battle_record();
  r->won_count = 3;
  EXPECT_EQ(kestrin::battle_record(), r) << "unchanged";
  ASSERT_TRUE(kestrin::store_retry());
  EXPECT_FALSE(kestrin::retry_bytes().empty());
  r->won_count = 9;
  ASSERT_TRUE(kestrin::restore_retry());
  EXPECT_EQ(kestrin::battle_record()->won_count, 3u);
  kestrin::discard_retry();
  EXPECT_TRUE(kestrin::retry_bytes().empty());
}

// Form 1 of unit 5 is in the tables, so the change succeeds and there is something to undo.
// Inheriting keeps the unit, returns it to form 0 and clears the latest result and the counters.
TEST_F(BattleRecordTest, Inherit) {
  battle_record_t* r = kestrin::battle_record();
  ASSERT_TRUE(r->units.find(5)->change_form(1));
  r->latest_r = 1;
  r->latest_lr = 4;
  r->battle_count = 5;
  r->inherit();
  EXPECT_EQ(r->units.find(5)->form, 0);
  EXPECT_EQ(r->latest_r, kestrin::BTLRESULT_Error);
  EXPECT_EQ(r->latest_lr, 0);
  EXPECT_EQ(r->battle_count, 0u);
}

// Settings outside -2..1 are pulled to the nearer end, so -5 becomes -2 and 4 becomes 1. Reading
// the difficulty also changes the stored setting, so the getter has a side effect.
TEST_F(BattleRecordTest, DifficultyClamped) {
  struct difficulty_case_t {
    int set, got;
  } cases[] = {{-5, -2}, {-2, -2}, {0, 0}, {1, 1}, {4, 1}};
  for (const difficulty_case_t& c : cases) {
    Settings().BattleDifficulty = c.set;
    EXPECT_EQ(kestrin::battle_difficulty(), c.got);
    EXPECT_EQ(Settings().BattleDifficulty, c.got) << "written back";
  }
  // The settings are global and the fixture does not restore them.
  Settings().BattleDifficulty = 0;
}

// Goes through the installed save seams instead of calling the record directly. The record is
// dropped between saving and loading, so the 8 losses can come only from the block.
TEST_F(BattleRecordTest, ThroughTheSaveLayer) {
  kestrin::install_battle_record_save_link();
  battle_record_t* r = kestrin::battle_record();
  r->lost_count = 8;
  std::vector<uint8_t> block;
  SaveSeams().AppendBattleRecord(block);
  kestrin::reset_battle_record();
  ASSERT_TRUE(SaveSeams().CheckBattleRecord(block.data(), block.size(), 0));
  SaveSeams().LoadBattleRecord(block.data(), block.size(), 0);
  EXPECT_EQ(kestrin::battle_record()->lost_count, 8u);
  // Removes the link, so that later tests start without it.
  SetSaveLayerSeams(nullptr);
}

}  // namespace

namespace {

// The running record is changed after saving, so getting 5 back shows that the saved bytes
// replaced it. Deleting the unit data then leaves a record with its counter at zero.
TEST_F(BattleRecordTest, LoadedGameAndDeletedUnitData) {
  battle_record_t* r = kestrin::battle_record();
  r->escape_count = 5;
  std::vector<uint8_t> saved;
  r->save(saved);
  r->escape_count = 1;
  EXPECT_TRUE(kestrin::reset_for_loaded_game(saved.data(), saved.size(), 0));
  EXPECT_EQ(kestrin::battle_record()->escape_count, 5u);
  kestrin::delete_unit_data();
  EXPECT_EQ(kestrin::battle_record()->escape_count, 0u);
}

}  // namespace

namespace {

/// A save layer below the record's link: slots load without a story to run.
struct plain_save_seams_t : SaveLayerSeams {
  bool ExecScript(const std::string&, const std::string&) override { return true; }
  std::vector<uint8_t> record;  ///< appended in place of the battle record when the link is not there
  void AppendBattleRecord(std::vector<uint8_t>& out) override { out.insert(out.end(), record.begin(), record.end()); }
};

// Adds real slots on disk to the record fixture. The save folder is emptied and the save layer
// reset before each test, so no slot from an earlier one can be picked up.
class BattleRecordSlotTest : public BattleRecordTest {
 protected:
  void SetUp() override {
    BattleRecordTest::SetUp();
    std::filesystem::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    // The plain seams are installed before a test adds the record link, because the link goes on
    // top of whatever is there.
    SetSaveLayerSeams(&plain_);
  }
  void TearDown() override {
    // Detached first, since the seams object is a member of this fixture and goes away with it.
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    BattleRecordTest::TearDown();
  }
  plain_save_seams_t plain_;
};

TEST_F(BattleRecordSlotTest, SavedAndLoadedThroughTheSlots) {
  kestrin::install_battle_record_save_link();
  battle_record_t* r = kestrin::battle_record();
  r->latest_r = kestrin::BTLRESULT_Win;
  r->latest_wr = 5;
  r->battle_count = 11;
  r->won_count = 7;
  // Asks for the seed before saving, so the slot carries a seed that is already known here.
  const auto seed = r->battle_seed();
  ASSERT_EQ(PushGameData("camp", "top", false), 0);
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");  // the script a save point names
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 37, false, true), kSaveLoadDone);

  // A fresh run on the same folder.
  kestrin::reset_battle_record();
  ResetSaveLayer();
  LoadSlotTable();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 37, false), kSaveLoadDone);
  battle_record_t* loaded = kestrin::battle_record();
  EXPECT_EQ(loaded->latest_r, kestrin::BTLRESULT_Win);
  EXPECT_EQ(loaded->latest_wr, 5);
  EXPECT_EQ(loaded->battle_count, 11u);
  EXPECT_EQ(loaded->won_count, 7u);
  // The loaded seed counts as already drawn for the next battle, so asking for it returns the
  // saved words and makes no new draw.
  EXPECT_EQ(loaded->battle_seed(), seed) << "the next battle repeats the saved seed";
  EXPECT_EQ(loaded->units.size(), 2u);
}

/// The record fields a slot carries, as one line of text.
std::string SlotFields(kestrin::battle_record_t& r) {
  std::ostringstream out;
  out << r.latest_r << ' ' << r.latest_wr << ' ' << r.latest_ws << ' ' << r.latest_lr << ' ' << r.latest_ls << ' '
      << r.battle_count << ' ' << r.won_count << ' ' << r.lost_count << ' ' << r.escape_count;
  for (uint32_t v : r.battle_seed()) out << ' ' << v;
  return out.str();
}

// These environment variables pass the slot folder and the expected field text to the child
// process, which inherits them. Their absence tells the loading test that it was not started this
// way.
constexpr char kOtherProcessSlots[] = "VELMO_RECORD_TEST_SLOTS";
constexpr char kOtherProcessFields[] = "VELMO_RECORD_TEST_FIELDS";

// Saves a slot, then starts this same test binary as a second process to load it. Nothing held in
// memory can help there, so the slot alone has to carry every field. The path of the binary comes
// from the Linux proc file system.
TEST_F(BattleRecordSlotTest, ASlotSavedInOneProcessLoadsInAnother) {
  kestrin::install_battle_record_save_link();
  battle_record_t* r = kestrin::battle_record();
  r->latest_r = kestrin::BTLRESULT_Lose;
  r->latest_wr = 5;
  r->latest_ws = 1;
  r->latest_lr = 8;
  r->latest_ls = 2;
  r->battle_count = 21;
  r->won_count = 13;
  r->lost_count = 5;
  r->escape_count = 2;
  ASSERT_EQ(PushGameData("camp", "top", false), 0);
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");  // the script a save point names
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 37, false, true), kSaveLoadDone);

  // The same test binary started again runs only the loading half, in a sandbox of its own.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  ::setenv(kOtherProcessSlots, (testkit::WriteFolder() / "save").c_str(), 1);
  ::setenv(kOtherProcessFields, SlotFields(*r).c_str(), 1);
  // The filter names the loading test by its full name, so renaming either one requires a change
  // here. The output goes to a file so that it can be searched and shown on failure.
  const std::string command = "'" + self.string() +
                              "' --gtest_filter=BattleRecordSlotTest.LoadsTheSlotOfAnotherProcess"
                              " > '" +
                              (testkit::SandboxRoot() / "other_process.txt").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ::unsetenv(kOtherProcessSlots);
  ::unsetenv(kOtherProcessFields);
  EXPECT_EQ(status, 0) << testkit::ReadBytes(testkit::SandboxRoot() / "other_process.txt");
  // Exit status 0 is not enough, as a skipped test or a filter that matches nothing also ends with
  // it. The summary counts one passed test only when the loading half really ran.
  EXPECT_NE(testkit::ReadBytes(testkit::SandboxRoot() / "other_process.txt").find("[  PASSED  ] 1 test"),
            std::string::npos)
      << testkit::ReadBytes(testkit::SandboxRoot() / "other_process.txt");
}

// In an ordinary run the variables are unset and the test skips itself. As the child it copies the
// slots into its own save folder, which SetUp has just removed, and reads the slot table only
// after that.
TEST_F(BattleRecordSlotTest, LoadsTheSlotOfAnotherProcess) {
  const char* slots = std::getenv(kOtherProcessSlots);
  const char* fields = std::getenv(kOtherProcessFields);
  if (!slots || !fields) GTEST_SKIP() << "the loading half of ASlotSavedInOneProcessLoadsInAnother";
  std::filesystem::create_directories(testkit::WriteFolder() / "save");
  std::filesystem::copy(slots, testkit::WriteFolder() / "save", std::filesystem::copy_options::recursive);
  kestrin::install_battle_record_save_link();
  LoadSlotTable();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 37, false), kSaveLoadDone);
  EXPECT_EQ(SlotFields(*kestrin::battle_record()), fields);
  EXPECT_EQ(kestrin::battle_record()->units.size(), 2u) << "the party rebuilt";
}

// The bad slot is made by saving without the record link, so that the plain seams put a record of
// mode 2 into it. The link is installed only afterwards, and loading then refuses that record.
TEST_F(BattleRecordSlotTest, ARefusedSlotLeavesTheRunningRecord) {
  plain_.record = Bytes([](auto& o) { o.put_int("mode", 2); });
  ASSERT_EQ(PushGameData("camp", "top", false), 0);
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");  // the script a save point names
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 4, false, true), kSaveLoadDone);

  kestrin::install_battle_record_save_link();
  battle_record_t* r = kestrin::battle_record();
  r->lost_count = 6;
  EXPECT_NE(LoadGameData(kLoadCommandBase + 4, false), kSaveLoadDone);
  // The refusal has to come before the running record is touched, so both the object and its count
  // are unchanged.
  EXPECT_EQ(kestrin::battle_record(), r);
  EXPECT_EQ(kestrin::battle_record()->lost_count, 6u);
}

}  // namespace

namespace {

// The seed is set by hand and stamped with the current battle, so it counts as drawn. Starting the
// battle loads it into the global generator, advances that by 40 steps and raises the counter from
// 1 to 2. The stamp is then out of date, so the second start draws a new seed, stamps it 2 and
// moves the counter to 3.
TEST_F(BattleRecordTest, ANewBattleTakesTheSeedAndCountsItself) {
  battle_record_t* r = kestrin::battle_record();
  r->seed = {11, 22, 33, 44};
  r->seed_stamp = kestrin::battle_counter();
  kestrin::seed_battle_random();
  Random expected{11, 22, 33, 44};
  for (int i = 0; i < 40; ++i) expected.Next();
  const Random& got = GlobalRandom();
  EXPECT_EQ((std::array<uint32_t, 4>{got.x, got.y, got.z, got.w}),
            (std::array<uint32_t, 4>{expected.x, expected.y, expected.z, expected.w}));
  EXPECT_EQ(kestrin::battle_counter(), 2u);
  // The next battle draws a seed of its own.
  kestrin::seed_battle_random();
  EXPECT_NE(r->seed, (std::array<uint32_t, 4>{11, 22, 33, 44}));
  EXPECT_EQ(r->seed_stamp, 2u);
  EXPECT_EQ(kestrin::battle_counter(), 3u);
}

// Two battle processes are created above another one, because every process named battle has to
// end and not just the topmost. The process count must fall by exactly two and the script process
// below must survive.
TEST_F(BattleRecordTest, UnitDataFunctionsEndEveryBattleProcessAndMarkTheState) {
  kestrin::inherit_unit_data();  // without a script state: nothing to mark
  ASSERT_TRUE(CreateScriptHost());
  lua_State* L = GetScriptRunner()->host.state;
  // Tells whether the mark, a light userdata among the script globals, is there. It pops the value
  // it fetched, so the check leaves the Lua stack balanced and does not disturb the comparison of
  // stack heights.
  auto marked = [L] {
    lua_getfield(L, LUA_GLOBALSINDEX, "__registered_ks");
    const bool mark = lua_type(L, -1) == LUA_TLIGHTUSERDATA;
    lua_pop(L, 1);
    return mark;
  };
  EXPECT_FALSE(marked());
  CProcess* below = CreateProcess<CProcess>("Script");
  CreateProcess<CProcess>("battle");
  CreateProcess<CProcess>("battle");
  const size_t before = ProcessCount();
  const int top = lua_gettop(L);
  kestrin::delete_unit_data();
  EXPECT_TRUE(marked());
  EXPECT_EQ(lua_gettop(L), top) << "the stack as found";
  EXPECT_EQ(FindProcess("battle"), nullptr);
  EXPECT_EQ(FindProcess("Script"), below);
  EXPECT_EQ(ProcessCount(), before - 2);
  DeleteProcess(below);
  // Ends the script host along with its Lua state, so neither the state pointer nor the helper
  // above may be used after this.
  ReleaseScriptRunner();
}

// The buffer holds one complete record and three bytes more, which must not become a second one.
// Four fields spread over the record are filled in, so a shifted offset shows up as a wrong value.
TEST(ModeRecordTest, WholeRecordsOnly) {
  std::vector<uint8_t> bytes(kestrin::mode_record_t::size + 3, 0);
  PutRecordWord(bytes.data(), 4);
  PutRecordWord(bytes.data() + 12, 9);
  const float spirit = 2.5f;
  uint32_t bits;
  // Copies the bit pattern of the float into an integer, since the helper writes whole words; a
  // plain conversion would store 2 instead.
  std::memcpy(&bits, &spirit, sizeof bits);
  PutRecordWord(bytes.data() + 16, bits);
  PutRecordWord(bytes.data() + 40, 77);
  const auto records = kestrin::read_table_records<kestrin::mode_record_t>(bytes.data(), bytes.size());
  ASSERT_EQ(records.size(), 1u) << "the partial record after it is dropped";
  EXPECT_EQ(records[0].number, 4);
  EXPECT_EQ(records[0].item_limit, 9);
  EXPECT_EQ(records[0].spirit_base, 2.5f);
  EXPECT_EQ(records[0].value_h, 77);
  // One byte less than a full record gives no record at all, where a reader without a length check
  // would run past the end.
  EXPECT_FALSE(kestrin::mode_record_t::read(bytes.data(), kestrin::mode_record_t::size - 1));
}

}  // namespace
