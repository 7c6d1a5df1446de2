// The battle's shared operations: the period wrap and its edges, the group
// mask's containment with the viewer bits, the difficulty's bonus ratios,
// gains rounded to whole points, the per-turn reset of a
// unit and the area-pattern lock.

#include "battle/phase/utility.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "battle/system/difficulty.h"
#include "battle/system/services.h"
#include "battle/system/unit_body.h"
#include "tests/battle/phase/PhaseFixture.h"
#include "tests/battle/system/RecordingBody.h"

namespace {

using namespace phase_fixture;

constexpr float kInf = std::numeric_limits<float>::infinity();

// A negative x is brought up by whole periods, so -725 with period 360 gives -725 + 1080 = 355,
// and exact multiples such as 720 and -360 give 0. The infinities differ: minus infinity gives 0
// and plus infinity gives the period itself. A period of zero or less gives 0, while an infinite
// period or a NaN on either side gives NaN.
TEST(BattleUtility, WrapToPeriod) {
  const struct {
    float period;
    float x;
    float want;  // NaN: NaN
  } cases[] = {
      {360.0f, -10.0f, 350.0f}, {360.0f, 720.0f, 0.0f},  {360.0f, -kInf, 0.0f},     {360.0f, kInf, 360.0f},
      {360.0f, 370.0f, 10.0f},  {360.0f, -360.0f, 0.0f}, {360.0f, -725.0f, 355.0f}, {0.0f, 5.0f, 0.0f},
      {-4.0f, 5.0f, 0.0f},      {kInf, 5.0f, NAN},       {360.0f, NAN, NAN},        {NAN, 5.0f, NAN},
  };
  for (const auto& c : cases) {
    const float got = kb::wrap_to_period(c.period, c.x);
    // NaN compares unequal even to itself, so the expected NaN needs its own test instead of a
    // float comparison.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.period << " " << c.x;
    else
      EXPECT_FLOAT_EQ(got, c.want) << c.period << " " << c.x;
  }
}

TEST(BattleUtility, GroupMaskContainsWithTheViewersBits) {
  auto holder = [](int32_t g) { return kb::has_group_t(g); };
  // Every group but the viewer's.
  const kb::group_mask_t others{0, 0, 2};
  kb::group_mask_t m = others;
  m.mask = kb::mask_other_groups;
  m.extra = 2;
  // With the viewer in group 2, groups 0 to 15 are accepted except 2. Group -1 is refused below,
  // even under this mask.
  for (int32_t g = 0; g < 16; ++g) EXPECT_EQ(m.contains(holder(g)), g != 2) << g;
  EXPECT_FALSE(m.contains(holder(-1)));

  // The low bits name groups: 0x5 has bits 0 and 2 set, so group 2 passes and group 1 does not.
  // Bit 28 adds the viewer's own group, as in 0x10000000 with viewer 3. Bit 25 can take a group
  // away again: 0x02000001 with viewer 0 refuses group 0 although its low bit is set.
  const struct {
    uint32_t word;
    int32_t viewer;
    int32_t group;
    bool want;
  } cases[] = {
      {0xffff, 0, 9, true},      {0, 0, 0, false},         {0x10000000, 3, 3, true},
      {0x10000000, 3, 2, false}, {0x00000005, 0, 2, true}, {0x00000005, 0, 1, false},
      {0x02000001, 0, 0, false}, {0x22000000, 2, 0, true},  // bit 29 clears the summoned bits
      {0x12000000, 3, 3, false},                            // bit 28 alone keeps them
      {0x01000002, 0, 1, true},
  };
  for (const auto& c : cases) {
    // Each case starts from a new copy, so one row's word and viewer cannot reach the next.
    kb::group_mask_t g = others;
    g.mask = c.word;
    g.extra = c.viewer;
    EXPECT_EQ(g.contains(holder(c.group)), c.want)
        << std::hex << c.word << " viewer " << c.viewer << " group " << c.group;
  }
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A positive gain that would
// round to 0 becomes 1, as 0.3 and 0.5 do, while zero and negative values are not raised. The
// result is true in the rows where at least one gain is positive.
TEST(BattleUtility, GainsAreRoundedHalfToEvenAndRaisedToOne) {
  const struct {
    float a, b;
    float want_a, want_b;
    bool any;
  } cases[] = {
      {2.5f, 0.0f, 2.0f, 0.0f, true},  {3.5f, 0.5f, 4.0f, 1.0f, true},    {0.3f, -1.0f, 1.0f, -1.0f, true},
      {0.0f, 0.0f, 0.0f, 0.0f, false}, {-2.0f, 0.0f, -2.0f, 0.0f, false},
  };
  for (const auto& c : cases) {
    // The function writes its results back through its arguments, so it gets copies and the table
    // row stays as it was.
    float a = c.a, b = c.b;
    EXPECT_EQ(kb::normalize_gains(a, b), c.any) << c.a << " " << c.b;
    EXPECT_EQ(a, c.want_a);
    EXPECT_EQ(b, c.want_b);
  }
}

// The number is padded with zeros to three digits, but a longer one is not cut.
TEST(BattleUtility, CharacterImageNames) {
  EXPECT_EQ(kb::chara_image_name(7), "ch007");
  EXPECT_EQ(kb::chara_image_name(1234), "ch1234");
}

// The x values fit a dialog centred a quarter of the way across: 1024 / 4 - 200 / 2 = 156. A
// visual area starting at 128 moves that by half as much, to 220. A width of 600 would give -44,
// so the least edge of 38 is used, or 76 at menu scale 2.
TEST(BattleUtility, DialogPositionCentresLeftOfTheMiddleAndRoundsHalfToEven) {
  const struct {
    const char* what;
    kb::dialog_screen_t screen;
    // The y values fit half the screen height less 0.6 of the dialog's: 288 - 60 = 228, and 288.5
    // - 6 = 282.5, which rounds to 282. A NaN or a result outside the int range gives 0 for that
    // coordinate alone.
    double width, height;
    int32_t x, y;
  } cases[] = {
      {"plain", {1024, 576, 0, 1}, 200, 100, 156, 228},
      {"the visual area starts further right", {1024, 576, 128, 1}, 200, 100, 220, 228},
      {"too wide: the least left edge", {1024, 576, 0, 1}, 600, 100, 38, 228},
      {"the least edge scales with the menus", {1024, 576, 0, 2}, 600, 100, 76, 228},
      {"x halfway goes up to even", {1024, 576, 0, 1}, 201, 100, 156, 228},
      {"x halfway goes down to even", {1024, 576, 0, 1}, 203, 100, 154, 228},
      {"y halfway goes down to even", {1024, 577, 0, 1}, 200, 10, 156, 282},
      {"a NaN width", {1024, 576, 0, 1}, std::nan(""), 100, 0, 228},
      {"a height beyond int", {1024, 576, 0, 1}, 200, 1e12, 156, 0},
  };
  for (const auto& c : cases) {
    const auto [x, y] = kb::dialog_position(c.screen, c.width, c.height);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

TEST(BattleUtility, TheAreaPatternIsHeldWhileLocked) {
  // The count is compared with its value at the start, so the test does not depend on it being
  // zero.
  const int before = kb::area_pattern_use_count();
  {
    // The lock must be a named local: it holds the pattern until the inner block ends, and a
    // discarded temporary would release it at once.
    const kb::area_pattern_lock_t lock = kb::lock_area_pattern(1);
    EXPECT_EQ(kb::area_pattern_use_count(), before + 1);
    (void)lock.pattern;
  }
  EXPECT_EQ(kb::area_pattern_use_count(), before);
}

// The difficulty table of one record for setting 1.
class difficulty_tables_t : public kb::tables_t {
 public:
  // A reference to the member is returned, so a record edited after the table is installed shows
  // at the next read.
  const std::vector<kb::difficulty_record_t>& difficulty_records() override { return records; }
  std::vector<kb::difficulty_record_t> records;
};

TEST(BattleUtility, DifficultyBonusRatiosClampTheSettingAndAreKept) {
  difficulty_tables_t tables;
  kb::difficulty_record_t r;
  // Word 0 is the setting the record belongs to. Words 8 and 9 are the first and second ratio,
  // stored as float bit patterns; a plain assignment of 0.25 to the integer word would store 0.
  r.words[0] = 1;
  r.words[8] = std::bit_cast<uint32_t>(0.25f);
  r.words[9] = std::bit_cast<uint32_t>(0.5f);
  tables.records.push_back(r);
  kb::set_tables(&tables);
  kb::reset_difficulty_online();
  kb::reset_difficulty_bonus_ratios();
  const int saved = Settings().BattleDifficulty;

  // The only record is for setting 1, so 5 is clamped to 1 and that record's ratios are used.
  Settings().BattleDifficulty = 5;
  EXPECT_EQ(kb::difficulty_bonus_ratios(true), (std::pair<float, float>{0.0f, 0.0f}));
  EXPECT_EQ(kb::difficulty_bonus_ratios(false), (std::pair<float, float>{0.25f, 0.5f}));
  EXPECT_EQ(Settings().BattleDifficulty, 1) << "the clamped setting is written back";
  // Kept while the setting stays.
  tables.records[0].words[8] = std::bit_cast<uint32_t>(0.75f);
  // The record now says 0.75, but the kept 0.25 is returned until the ratios are reset.
  EXPECT_EQ(kb::difficulty_bonus_ratios(false).first, 0.25f);
  kb::reset_difficulty_bonus_ratios();
  EXPECT_EQ(kb::difficulty_bonus_ratios(false).first, 0.75f);

  Settings().BattleDifficulty = saved;
  kb::reset_difficulty_bonus_ratios();
  kb::reset_difficulty_online();
  // The table is a local of this test, so the pointer to it has to be withdrawn before it goes out
  // of scope.
  kb::set_tables(nullptr);
}

// ---- the per-turn reset, on a battle ----

class UnitSets : public PhaseFixture {};

// Each counter falls by one only if the unit was in the matching set, and not below zero: a unit
// that only moved goes from 2 moves to 1 and keeps its 1 action.
TEST_F(UnitSets, RemovingAUnitFromTheSetsLowersTheComputersCounters) {
  class body_t : public kb::puppet_t {
   public:
    kb::vec3_t attachment_point(int32_t) override { return position; }
  };
  const struct {
    const char* what;
    bool moved, acted;
    int32_t moves_before, actions_before, moves_after, actions_after;
  } cases[] = {
      {"both, counters at 0", true, true, 0, 0, 0, 0},
      {"both", true, true, 2, 1, 1, 0},
      {"moved only", true, false, 2, 1, 1, 1},
      {"neither", false, false, 2, 1, 2, 1},
  };
  // Every case takes a new id, 41 to 44, so sets and counters do not carry over between rows.
  int32_t id = 40;
  for (const auto& c : cases) {
    auto u = std::make_shared<kb::npc_unit_t>();
    u->id = ++id;
    u->body = std::make_shared<body_t>();
    if (c.moved) battle->board.moved.insert(u->id);
    if (c.acted) battle->board.acted.insert(u->id);
    kb::npc_ai_memory().counters[u->id].moves = c.moves_before;
    kb::npc_ai_memory().counters[u->id].actions = c.actions_before;
    battle_test::recording_body_services().requests.clear();
    kb::remove_unit_from_sets(*battle, u);
    EXPECT_FALSE(battle->board.moved.count(u->id)) << c.what;
    EXPECT_FALSE(battle->board.acted.count(u->id)) << c.what;
    EXPECT_EQ(kb::npc_ai_memory().counters[u->id].moves, c.moves_after) << c.what;
    EXPECT_EQ(kb::npc_ai_memory().counters[u->id].actions, c.actions_after) << c.what;
    // The body's look comes back: an empty passive animation and full lightness.
    const auto& asked = battle_test::recording_body_services().requests;
    // The test must stop here on a wrong count, because both entries are indexed next. The two
    // requests are expected even for a unit that was in neither set.
    ASSERT_EQ(asked.size(), 2u) << c.what;
    EXPECT_EQ(asked[0].kind, battle_test::body_request_t::kind_t::passive_anime);
    EXPECT_EQ(asked[0].anime, (kb::passive_anime_t{"", ""}));
    EXPECT_EQ(asked[1].kind, battle_test::body_request_t::kind_t::lightness);
    EXPECT_EQ(asked[1].lightness, 1.0f);
  }
  // A player unit has no counters.
  auto pc = std::make_shared<kb::pc_unit_t>();
  pc->id = 7;
  battle->board.moved.insert(7);
  kb::remove_unit_from_sets(*battle, pc);
  EXPECT_FALSE(battle->board.moved.count(7));
  // Looking up with count leaves the map unchanged, whereas indexing would create the very entry
  // whose absence is checked.
  EXPECT_FALSE(kb::npc_ai_memory().counters.count(7));
  kb::reset_npc_ai_memory();
}

}  // namespace
