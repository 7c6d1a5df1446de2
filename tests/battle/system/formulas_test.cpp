/*
 * Pins down the battle formulas with small tables held in memory: number conversions, level
 * scaling, ability expansion and effects, ratios, costs, name texts and the one-line skill
 * summary. The fixture installs its fake tables before each test, and a test fills the maps and
 * compares what the formulas return. Tunables are kept after their first read, so a test that
 * changes config must call Reload before the new values count. Records are built as raw words and
 * parsed by the real reader, so the byte positions are tested along with the rules.
 */
#include "battle/system/formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "battle/system/helpers.h"
#include "tests/testkit/BattleDataWriter.h"

namespace {

namespace kb = kestrin::battle;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Tables backed by maps that a test fills directly. An id that is not in its map gives nullopt or
// a null pointer, which is how the tests reach the defaults and fallbacks.
class formula_tables_t : public kb::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    auto it = config.find(i);
    if (it == config.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    return it->second;
  }
  // The pointer leads into the map itself. Map nodes do not move when other ids are added, so it
  // stays good until that entry is erased.
  const kb::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  // Slot 0 holds the plain name and slot 2 the pattern that btl_name_format fills in. A second
  // call for the same id replaces the whole entry.
  void Name(int32_t id, const std::string& name, const std::string& pattern = "") {
    kb::name_entry_t e;
    e.texts[0] = name;
    e.texts[2] = pattern;
    names[id] = e;
  }
  std::map<int32_t, float> config;
  std::map<int32_t, std::string> texts;
  std::map<int32_t, kb::name_entry_t> names;
  std::map<int32_t, kb::ability_record_t> abilities;
};

// An ability record written as the table's bytes and read back: words by
// index, floats by their bits.
kb::ability_record_t Ability(int32_t id, int32_t kind, std::map<size_t, uint32_t> words) {
  // Word i lies at byte 4 * i, so the id is at byte 0 and the kind at byte 8. The given words are
  // written last and without a bounds check: an index must be below 14, and 0 or 2 would replace
  // the id or the kind.
  std::vector<uint32_t> w(14, 0);
  w[0] = static_cast<uint32_t>(id);
  w[2] = static_cast<uint32_t>(kind);
  for (const auto& [i, v] : words) w[i] = v;
  std::string bytes = testkit::WordRecord(w, kb::ability_record_t::size);
  return *kb::ability_record_t::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Keeps the bit pattern of a negative number, so -1 is stored as 0xffffffff and reads back as -1.
uint32_t I(int32_t v) { return static_cast<uint32_t>(v); }

// Kind 24: stat index at byte 16, factor at 28, addend at 32.
kb::ability_record_t Stat(int32_t index, float factor, float addend) {
  return Ability(900, 24, {{4, I(index)}, {7, testkit::FloatWord(factor)}, {8, testkit::FloatWord(addend)}});
}
// Kinds 8, 13, 22: value at byte 20; kind 61: jump change at byte 16.
kb::ability_record_t Move(int32_t kind, int32_t value) {
  return kind == 61 ? Ability(901, kind, {{4, I(value)}}) : Ability(901, kind, {{5, I(value)}});
}

class FormulasTest : public ::testing::Test {
 protected:
  void SetUp() override { kb::set_tables(&tables_); }
  // Both pointers are global and lead to objects owned by a test, so neither may outlive it.
  void TearDown() override {
    kb::set_tables(nullptr);
    kb::set_formula_services(nullptr);
  }
  // Installs the fake again so that kept tunables are read anew.
  void Reload() { kb::set_tables(&tables_); }
  formula_tables_t tables_;
};

// ---- conversions ----

TEST(FormulaConversionsTest, SaturateInsteadOfOverflowing) {
  // The plain conversion cuts toward zero, the other one rounds with ties going to the even
  // neighbour. NaN gives 0 in both, and a value past either end stops at that end, where a bare
  // cast would be undefined.
  EXPECT_EQ(kb::to_int_saturating(2.9), 2);
  EXPECT_EQ(kb::to_int_saturating(-2.9), -2);
  EXPECT_EQ(kb::to_int_saturating(std::nan("")), 0);
  EXPECT_EQ(kb::to_int_saturating(1e20), 2147483647);
  EXPECT_EQ(kb::to_int_saturating(-1e20), -2147483647 - 1);
  EXPECT_EQ(kb::round_half_even_saturating(2.5), 2);
  EXPECT_EQ(kb::round_half_even_saturating(3.5), 4);
  EXPECT_EQ(kb::round_half_even_saturating(-2.5), -2);
  EXPECT_EQ(kb::round_half_even_saturating(INFINITY), 2147483647);
  EXPECT_EQ(kb::round_half_even_saturating(std::nan("")), 0);
}

// ---- the level formula ----

TEST_F(FormulasTest, LevelFormulaWithDefaultTunables) {
  // T0 = T1 = T2..T5 = 1: b ((L - 1) g + 1 + (L - 1)) + e.
  EXPECT_FLOAT_EQ(kb::level_scaled_value(0, 5, 10.0f, 0.5f, 2.0f), 10.0f * (2.0f + 1.0f + 4.0f) + 2.0f);
  // With L = 1 both terms in L - 1 vanish: 10 * (0 + 1 + 0) + 2 = 12.
  EXPECT_FLOAT_EQ(kb::level_scaled_value(3, 1, 10.0f, 0.5f, 2.0f), 12.0f) << "level 1 is base plus added";
}

TEST_F(FormulasTest, LevelFormulaUsesEveryTunable) {
  // Tunable 0 divides the level term, 1 weights w, and 2 to 5 belong to kinds 0 to 3. The four
  // differ so that a mixed-up kind shows.
  tables_.config = {{0, 2.0f}, {1, 3.0f}, {2, 1.0f}, {3, 2.0f}, {4, 3.0f}, {5, 4.0f}};
  Reload();
  // ((3 w + f) T(2 + k) + b) ((L - 1) g + 1 + (L - 1) / 2) + e with w = f = 1, L = 5, g = 0.5.
  for (int32_t k = 0; k < 4; ++k) {
    const float tk = static_cast<float>(k + 1);
    // The level part is 4 * 0.5 + 1 + 4 / 2 = 5. For k = 1, tk is 2 and the result is (4 * 2 + 10)
    // * 5 + 2 = 92.
    EXPECT_FLOAT_EQ(kb::level_scaled_value(k, 5, 10.0f, 0.5f, 2.0f, 1.0f, 1.0f), (4.0f * tk + 10.0f) * 5.0f + 2.0f)
        << "kind " << k;
  }
  // With f = w = 0, as the status page passes them, the tunables of the kind do not matter.
  EXPECT_FLOAT_EQ(kb::level_scaled_value(2, 5, 10.0f, 0.5f, 2.0f), 52.0f);
}

TEST_F(FormulasTest, LevelFormulaWithoutAUsableDivisorDropsTheLevelTerm) {
  // Dividing by 0 or NaN would spoil the result, so the term (L - 1) / T0 is left out and 10 * (2
  // + 1) + 2 = 32 remains.
  for (float divisor : {0.0f, kNaN, INFINITY}) {
    tables_.config = {{0, divisor}};
    Reload();
    const float v = kb::level_scaled_value(0, 5, 10.0f, 0.5f, 2.0f);
    EXPECT_TRUE(std::isfinite(v)) << divisor;
    EXPECT_FLOAT_EQ(v, 10.0f * (2.0f + 1.0f) + 2.0f) << divisor;
  }
}

TEST_F(FormulasTest, TunablesAreReadOnceUntilOtherTablesAreInstalled) {
  tables_.config = {{0, 2.0f}};
  Reload();
  // With g = 0 and b = 1 only 1 + (L - 1) / T0 is left: 1 + 2 / 2 = 2, and 3 once T0 is 1.
  EXPECT_FLOAT_EQ(kb::level_scaled_value(0, 3, 1.0f, 0.0f, 0.0f), 2.0f);
  // Changed without Reload on purpose: the next call must still divide by 2.
  tables_.config = {{0, 1.0f}};
  EXPECT_FLOAT_EQ(kb::level_scaled_value(0, 3, 1.0f, 0.0f, 0.0f), 2.0f) << "kept from the first call";
  Reload();
  EXPECT_FLOAT_EQ(kb::level_scaled_value(0, 3, 1.0f, 0.0f, 0.0f), 3.0f);
}

// ---- ability expansion ----

TEST_F(FormulasTest, ExpansionGivesTheTableRecordsDepthFirstEachOnce) {
  // 1 = group {2, 3, 1}, next 6; 2 = group {4, 5}; 3 leaf; 4 leaf, next 7; 5 leaf; 6 leaf; 7 leaf.
  tables_.abilities[1] = Ability(1, 0, {{3, 2}, {4, 3}, {5, 1}, {13, 6}});
  tables_.abilities[2] = Ability(2, 0, {{3, 4}, {4, 5}});
  tables_.abilities[3] = Ability(3, 24, {});
  tables_.abilities[4] = Ability(4, 24, {{13, 7}});
  tables_.abilities[5] = Ability(5, 8, {});
  tables_.abilities[6] = Ability(6, 13, {});
  tables_.abilities[7] = Ability(7, 22, {});
  std::vector<const kb::ability_record_t*> out;
  std::set<int32_t> visited;
  kb::expand_abilities(1, out, visited);
  std::vector<int32_t> ids;
  for (const kb::ability_record_t* r : out) {
    ids.push_back(r->id());
    EXPECT_EQ(r, &tables_.abilities[r->id()]) << "records are the table's, not copies";
  }
  // Record 1 opens group 2, whose member 4 is followed by its own next, 7, before member 5. Then
  // come 3 and, after the members of 1, its next, 6. The groups themselves are not put out.
  EXPECT_EQ(ids, (std::vector<int32_t>{4, 7, 5, 3, 6}));

  // Only out is cleared; visited still holds 3 from the first expansion, so asking for 3 again
  // yields nothing.
  out.clear();
  kb::expand_abilities(3, out, visited);
  EXPECT_TRUE(out.empty()) << "an id already visited adds nothing";
}

TEST_F(FormulasTest, ExpansionEndsOnAChainThatLoopsBack) {
  // 1 -> 2 -> 3 -> 2 through their next ids.
  tables_.abilities[1] = Ability(1, 24, {{13, 2}});
  tables_.abilities[2] = Ability(2, 24, {{13, 3}});
  tables_.abilities[3] = Ability(3, 24, {{13, 2}});
  // Record 3 points back to 2, which is in visited by then, so the walk stops after three records.
  std::vector<const kb::ability_record_t*> out;
  std::set<int32_t> visited;
  kb::expand_abilities(1, out, visited);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2]->id(), 3);
}

// ---- stat and move abilities ----

TEST_F(FormulasTest, StatAbilities) {
  const kb::stats_t base{100.0f, 50.0f, 20.0f, 10.0f};
  // A factor applies to the base value, not to the running one: two factors of 0.5 on 50 give 50 +
  // 25 + 25 = 100, where compounding would give 112.5. Factor and addend together give 100 + 50 -
  // 10 = 140. The limits come last: life 100 - 200 stops at 1, spirit 50 - 80 at 0, while attack
  // 20 - 30 stays at -10.
  struct Case {
    const char* what;
    std::vector<kb::ability_record_t> abilities;
    kb::stats_t expect;
  } cases[] = {
      {"none", {}, base},
      {"factor of the base", {Stat(2, 0.5f, 0.0f)}, {100.0f, 50.0f, 30.0f, 10.0f}},
      {"addend", {Stat(3, 0.0f, 4.0f)}, {100.0f, 50.0f, 20.0f, 14.0f}},
      {"factor and addend", {Stat(0, 0.5f, -10.0f)}, {140.0f, 50.0f, 20.0f, 10.0f}},
      {"factors add up on the base", {Stat(1, 0.5f, 0.0f), Stat(1, 0.5f, 0.0f)}, {100.0f, 100.0f, 20.0f, 10.0f}},
      {"NaN factor and addend are skipped", {Stat(2, kNaN, kNaN)}, base},
      {"index out of range", {Stat(4, 1.0f, 1.0f), Stat(-1, 1.0f, 1.0f)}, base},
      {"other kinds", {Ability(9, 13, {{4, 0}, {7, testkit::FloatWord(1.0f)}})}, base},
      {"life at least 1", {Stat(0, -2.0f, 0.0f)}, {1.0f, 50.0f, 20.0f, 10.0f}},
      {"spirit at least 0", {Stat(1, 0.0f, -80.0f)}, {100.0f, 0.0f, 20.0f, 10.0f}},
      {"attack may go below 0", {Stat(2, 0.0f, -30.0f)}, {100.0f, 50.0f, -10.0f, 10.0f}},
  };
  for (const Case& c : cases) {
    std::vector<const kb::ability_record_t*> list;
    // The list points into the case's own vector, so the loop takes the case by reference and the
    // vector must not change before the call.
    for (const auto& a : c.abilities) list.push_back(&a);
    // Starts at zero, so the unchanged stats in the expected values prove that the base is copied
    // into the result.
    kb::stats_t out{};
    kb::apply_stat_abilities(list, base, out);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.expect[i]) << c.what << " stat " << i;
  }
}

TEST_F(FormulasTest, MoveAbilities) {
  // A cap (kind 8) discards any bonus and ends the work: moves 5 and 2 under a cap of 4 become 4
  // and 2, and the jump change behind it is not reached. Without a cap the larger of the kind 13
  // and kind 22 bonuses is added to ground and water moves that are not 0, and a repeated kind
  // counts with its last value. A jump change (kind 61) also ends the scan, but the bonus found
  // before it still applies. A bonus result is held between 0 and 65535.
  struct Case {
    const char* what;
    kb::moves_t base;
    std::vector<kb::ability_record_t> abilities;
    kb::moves_t expect;
  } cases[] = {
      {"none", {5, 2, 3}, {}, {5, 2, 3}},
      {"cap lowers a larger move only", {5, 2, 3}, {Move(8, 3)}, {3, 2, 3}},
      {"cap keeps 0", {0, 4, 3}, {Move(8, 3)}, {0, 3, 3}},
      {"cap of 0 leaves 1", {5, 2, 3}, {Move(8, 0)}, {1, 1, 3}},
      {"cap ends the work", {5, 2, 3}, {Move(13, 2), Move(8, 4), Move(61, 1)}, {4, 2, 3}},
      {"bonus on non-zero moves", {5, 0, 3}, {Move(13, 2)}, {7, 0, 3}},
      {"the last of a kind counts", {5, 2, 3}, {Move(22, 4), Move(22, 1)}, {6, 3, 3}},
      {"the larger of the two kinds", {5, 2, 3}, {Move(22, 1), Move(13, 3)}, {8, 5, 3}},
      {"negative bonus", {5, 2, 3}, {Move(13, -1)}, {4, 1, 3}},
      {"a bonus below 0 stops at 0", {5, 2, 3}, {Move(13, -10)}, {0, 0, 3}},
      {"a bonus past the width stops at its top", {5, 2, 3}, {Move(13, 70000)}, {65535, 65535, 3}},
      {"jump change", {5, 2, 3}, {Move(61, 2)}, {5, 2, 5}},
      {"jump at least 0", {5, 2, 3}, {Move(61, -7)}, {5, 2, 0}},
      {"jump ends the scan", {5, 2, 3}, {Move(13, 1), Move(61, 1), Move(13, 5), Move(8, 1)}, {6, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<const kb::ability_record_t*> list;
    for (const auto& a : c.abilities) list.push_back(&a);
    kb::moves_t out{};
    kb::apply_move_abilities(list, c.base, out);
    EXPECT_EQ(out.ground, c.expect.ground) << c.what;
    EXPECT_EQ(out.water, c.expect.water) << c.what;
    EXPECT_EQ(out.jump, c.expect.jump) << c.what;
  }
}

// ---- ratios ----

TEST_F(FormulasTest, AffinityRatio) {
  tables_.config = {{51, 0.25f}, {52, -0.5f}};
  Reload();
  // Attributes 1 to 3 beat one another in a ring: (1, 2), (2, 3) and (3, 1) take tunable 52, the
  // reversed pairs take 51, and equal or outside values give 0. The first flag raises a negative
  // ratio from 52 to 0, the second lowers a positive ratio from 51 to 0.
  struct Case {
    int32_t x, y;
    float plain, clamp_b, clamp_a;
  } cases[] = {
      {1, 2, -0.5f, 0.0f, -0.5f}, {2, 3, -0.5f, 0.0f, -0.5f}, {3, 1, -0.5f, 0.0f, -0.5f},
      {1, 3, 0.25f, 0.25f, 0.0f}, {2, 1, 0.25f, 0.25f, 0.0f}, {3, 2, 0.25f, 0.25f, 0.0f},
      {1, 1, 0.0f, 0.0f, 0.0f},   {0, 2, 0.0f, 0.0f, 0.0f},   {4, 1, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(kb::affinity_ratio(c.x, c.y, false, false), c.plain) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(kb::affinity_ratio(c.x, c.y, true, false), c.clamp_b) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(kb::affinity_ratio(c.x, c.y, false, true), c.clamp_a) << c.x << "," << c.y;
  }
  // The flags clamp only their own sign.
  tables_.config = {{51, -0.25f}, {52, 0.5f}};
  Reload();
  // Both flags are set and each ratio has the sign the other flag would remove, yet both come
  // through: a flag belongs to its own tunable as well as to a sign.
  EXPECT_FLOAT_EQ(kb::affinity_ratio(1, 2, true, true), 0.5f);
  EXPECT_FLOAT_EQ(kb::affinity_ratio(2, 1, true, true), -0.25f);
}

TEST_F(FormulasTest, AttributeKindPairAndKind3Ratios) {
  EXPECT_FLOAT_EQ(kb::attribute_ratio(1, false), 0.0f) << "default 0";
  tables_.config = {{56, -0.3f}, {57, 0.2f}, {58, 0.4f}};
  Reload();
  // Kinds 1 to 3 share tunable 56, and with the flag set its -0.3 becomes 0.
  for (int32_t k : {1, 2, 3}) {
    EXPECT_FLOAT_EQ(kb::attribute_ratio(k, false), -0.3f);
    EXPECT_FLOAT_EQ(kb::attribute_ratio(k, true), 0.0f);
  }
  EXPECT_FLOAT_EQ(kb::attribute_ratio(0, false), 0.0f);
  EXPECT_FLOAT_EQ(kb::attribute_ratio(4, false), 0.0f);

  // Tunable 57 counts when the first kind is 1, the last is 3 and the middle one is 1 or -1. The
  // three zero cases each break one or more of these conditions.
  EXPECT_FLOAT_EQ(kb::kind_pair_ratio(1, -1, 3), 0.2f);
  EXPECT_FLOAT_EQ(kb::kind_pair_ratio(1, 1, 3), 0.2f);
  EXPECT_FLOAT_EQ(kb::kind_pair_ratio(1, 2, 3), 0.0f);
  EXPECT_FLOAT_EQ(kb::kind_pair_ratio(1, -1, 2), 0.0f);
  EXPECT_FLOAT_EQ(kb::kind_pair_ratio(2, 2, 3), 0.0f);

  EXPECT_FLOAT_EQ(kb::kind3_ratio(3), 0.4f);
  EXPECT_FLOAT_EQ(kb::kind3_ratio(1), 0.0f);
}

TEST_F(FormulasTest, ScaledRecordValue) {
  kestrin::unitinf_t u;
  // Writes the word low byte first whatever the host's byte order, into the raw bytes of the unit
  // record.
  auto put = [&u](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) u.bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(12, testkit::FloatWord(1.5f));
  EXPECT_FLOAT_EQ(kb::scaled_record_value(u, true), 1.5f) << "flag word without bit 8";
  // 0x100 is bit 8 alone. The factor from tunable 84 applies only with this bit and a true second
  // argument: 1.5 * 2 = 3.
  put(60, 0x100);
  EXPECT_FLOAT_EQ(kb::scaled_record_value(u, true), 1.5f) << "tunable 84 defaults to 1";
  tables_.config = {{84, 2.0f}};
  Reload();
  EXPECT_FLOAT_EQ(kb::scaled_record_value(u, true), 3.0f);
  EXPECT_FLOAT_EQ(kb::scaled_record_value(u, false), 1.5f);
  // Sets the other fifteen low bits and leaves bit 8 clear, so a test for any flag at all would
  // fail here.
  put(60, 0xfeff);
  EXPECT_FLOAT_EQ(kb::scaled_record_value(u, true), 1.5f);
}

// ---- the cost rule ----

class fixed_cost_t : public kb::cost_source_t {
 public:
  // Ten times the key, so the 70 expected for key 7 shows that the key arrived unchanged.
  int32_t cost(int32_t key) const override { return key * 10; }
};

TEST_F(FormulasTest, CostRule) {
  fixed_cost_t source;
  // A field of 0 or more is the cost itself, rounded half to even. After rounding, -102 asks the
  // source, or gives the largest int without one, and -101 takes the given value with its fraction
  // cut, so 37.9 gives 37. Other negative fields are a percentage of the base: -50 of 30 is 15.
  // The -101 and percentage results are at least 1, NaN gives 0, and a product too large for an
  // int stops at the top.
  struct Case {
    float field, given, base;
    bool with_source;
    int32_t expect;
  } cases[] = {
      {12.0f, 0, 0, false, 12},
      {2.5f, 0, 0, false, 2},
      {3.5f, 0, 0, false, 4},
      {0.0f, 0, 0, false, 0},
      {-102.0f, 0, 0, true, 70},
      {-102.0f, 0, 0, false, 2147483647},
      {-101.6f, 0, 0, true, 70},  // rounds to -102
      {-101.0f, 0.4f, 0, false, 1},
      {-101.0f, 37.9f, 0, false, 37},
      {-50.0f, 0, 30.0f, false, 15},
      {-50.0f, 0, 1.0f, false, 1},
      {-50.0f, 0, 5.0f, false, 2},  // 2.5 to the even neighbour
      {-100.0f, 0, 0.0f, false, 1},
      {kNaN, 0, 0, false, 0},
      {-1e30f, 0, 1e30f, false, 2147483647},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kb::resolve_cost(c.field, c.given, c.base, c.with_source ? &source : nullptr, 7), c.expect)
        << c.field << " " << c.given << " " << c.base;
}

// ---- name texts ----

TEST_F(FormulasTest, NameFormatTakesOnlyOneTextArgument) {
  // A pattern may hold one %s, with an optional minus and a modest width, and any number of %%.
  // Anything else, such as a second argument, a precision, a zero flag, a star or a lone percent
  // sign at the end, is not formatted, and the argument comes back alone. Width is a minimum, so
  // %2s does not cut Ria.
  struct Case {
    const char* pattern;
    const char* expect;
  } cases[] = {
      {"%s's Flame", "Ria's Flame"},
      {"Flame of %s (100%%)", "Flame of Ria (100%)"},
      {"no argument", "no argument"},
      {"[%6s]", "[   Ria]"},
      {"[%-6s]", "[Ria   ]"},
      {"[%2s]", "[Ria]"},
      {"%s and %s", "Ria"},
      {"%d", "Ria"},
      {"%n%s", "Ria"},
      {"%.2s", "Ria"},
      {"%*s", "Ria"},
      {"%06s", "Ria"},
      {"%99999s", "Ria"},
      {"100%", "Ria"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Replaces the entry for 600 on each pass without Reload: name entries, unlike tunables, are
    // looked up anew.
    tables_.Name(600, "Flame", c.pattern);
    EXPECT_EQ(kb::btl_name_format(600, "Ria"), c.expect) << c.pattern;
  }
  EXPECT_EQ(kb::btl_name_format(601, "Ria"), "Ria") << "no entry";
}

TEST_F(FormulasTest, RecordNames) {
  tables_.Name(42, "Guard");
  EXPECT_EQ(kb::record_name(Ability(42, 4, {})), "Guard");
  EXPECT_EQ(kb::record_name(Ability(43, 4, {})), "");
  const std::string bytes = testkit::WordRecord({42, 7}, 136);
  EXPECT_EQ(kb::record_name(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "Guard");
  // The number takes the first four bytes, so a length of 3 must give an empty name instead of a
  // read past the end.
  EXPECT_EQ(kb::record_name(reinterpret_cast<const uint8_t*>(bytes.data()), 3), "") << "too short for a number";
  EXPECT_EQ(kb::record_name(nullptr, 0), "");
}

TEST_F(FormulasTest, UnitRecordNameEntryFallsBackToFormZero) {
  kestrin::unitinf_t u;
  u.race = 12;
  u.variant = 3;
  // The entry id is 2000 + 10 * race + variant, so race 12 with variant 3 asks for 2123 first and
  // then for 2120, its form 0.
  EXPECT_FALSE(kb::unit_record_name_entry(u));
  tables_.Name(2120, "Wolf");
  ASSERT_TRUE(kb::unit_record_name_entry(u));
  EXPECT_EQ(kb::unit_record_name_entry(u)->texts[0], "Wolf");
  tables_.Name(2123, "Dire Wolf");
  EXPECT_EQ(kb::unit_record_name_entry(u)->texts[0], "Dire Wolf");
  EXPECT_EQ(u.name(), "Dire Wolf");
}

// ---- the skill summary ----

kb::skill_view_t Skill(std::vector<kb::skill_effect_t> effects, uint8_t flags = 0) {
  kb::skill_view_t s;
  s.flag_byte = flags;
  s.effects = std::move(effects);
  s.description = "Strikes one foe.";
  return s;
}

class SkillSummaryTest : public FormulasTest {
 protected:
  void SetUp() override {
    FormulasTest::SetUp();
    // Entry 5 is the sign put after a ratio and 72 the label of the cost line; 81 to 86 are the
    // words that open an effect line.
    tables_.texts = {{5, "%"},    {72, "SP"},   {81, "Atk+"}, {82, "Atk-"}, {83, "Def+"},
                     {84, "Def-"}, {85, "Heal"}, {86, "Mend"}};
  }
};

TEST_F(SkillSummaryTest, TheFirstDecidingEffectGivesTheLine) {
  // An effect is given as kind, sub-kind, ratio and flat value. The ratio becomes a percentage
  // rounded half to even, so 0.125 gives 12, and the flat value follows with its sign unless it is
  // 0. Text and colour are decided separately: a '?' with sub-kind 2 gives no line but still sets
  // the raise colour for the '@' line after it. A deciding effect with both values 0 ends the
  // search with an empty line.
  struct Case {
    const char* what;
    std::vector<kb::skill_effect_t> effects;
    const char* text;
    uint32_t colour;
  } cases[] = {
      {"raise, sub-kind 0", {{'?', 0, 0.25f, 0.0f}}, "Atk+ 25%", kb::summary_colour_raise},
      {"raise, sub-kind 1", {{'?', 1, 0.25f, 3.0f}}, "Def+ 25%+3", kb::summary_colour_raise},
      {"raise, sub-kind 3", {{'?', 3, 0.0f, -4.0f}}, "Def+ 0%-4", kb::summary_colour_raise},
      {"lower, sub-kind 0", {{'@', 0, 0.1f, 0.0f}}, "Atk- 10%", kb::summary_colour_lower},
      {"lower, sub-kind 1", {{'@', 1, 0.1f, 0.0f}}, "Def- 10%", kb::summary_colour_lower},
      {"C sub-kinds", {{'C', 0, 0.5f, 0.0f}}, "Heal 50%", kb::summary_colour_plain},
      {"C 1", {{'C', 1, 0.5f, 0.0f}}, "Mend 50%", kb::summary_colour_plain},
      {"C 2", {{'C', 2, 0.5f, 0.0f}}, "Atk+ 50%", kb::summary_colour_plain},
      {"C other", {{'C', 7, 0.5f, 0.0f}}, "Atk- 50%", kb::summary_colour_plain},
      {"ratio to the even percent", {{'C', 0, 0.125f, 0.0f}}, "Heal 12%", kb::summary_colour_plain},
      {"sub-kind 2 of '?' is passed over",
       {{'?', 2, 0.9f, 0.0f}, {'@', 0, 0.2f, 0.0f}},
       "Atk- 20%",
       kb::summary_colour_raise},
      {"other kinds are passed over", {{'x', 0, 0.9f, 0.0f}, {'C', 1, 0.3f, 0.0f}}, "Mend 30%", kb::summary_colour_plain},
      {"both 0 gives an empty line", {{'?', 0, 0.0f, 0.0f}, {'C', 0, 0.5f, 0.0f}}, "", kb::summary_colour_raise},
      {"no deciding effect: the description", {{'?', 2, 0.5f, 0.0f}}, "Strikes one foe.", kb::summary_colour_raise},
      {"no effects", {}, "Strikes one foe.", kb::summary_colour_plain},
  };
  for (const Case& c : cases) {
    kb::skill_summary_t s = kb::skill_summary(Skill(c.effects), std::nullopt, 0);
    EXPECT_EQ(s.text, c.text) << c.what;
    EXPECT_EQ(s.colour, c.colour) << c.what;
  }
}

TEST_F(SkillSummaryTest, ALevelRecordScalesTheFlatValueExceptForC) {
  // The flat value is scaled by 1 + 0.5 and then 1.0 is added: 4 becomes 7 and -4 becomes -5. The
  // C effect keeps its 4.
  const kb::level_record_t level{0.5f, 1.0f};
  EXPECT_EQ(kb::skill_summary(Skill({{'?', 0, 0.0f, 4.0f}}), std::nullopt, 0, &level).text, "Atk+ 0%+7");
  EXPECT_EQ(kb::skill_summary(Skill({{'@', 1, 0.2f, -4.0f}}), std::nullopt, 0, &level).text, "Def- 20%-5");
  EXPECT_EQ(kb::skill_summary(Skill({{'C', 0, 0.0f, 4.0f}}), std::nullopt, 0, &level).text, "Heal 0%+4");
}

TEST_F(SkillSummaryTest, BitSixSkipsTheEffectLine) {
  auto s = kb::skill_summary(Skill({{'?', 0, 0.25f, 0.0f}}, kb::skill_view_t::flag_no_effect_line), std::nullopt, 0);
  EXPECT_EQ(s.text, "Strikes one foe.");
  EXPECT_EQ(s.colour, kb::summary_colour_raise) << "the colour still follows the effects";
}

// Adds the level to byte 12 of the race record, so the figure in the line shows both which record
// was found and which level was passed.
class race_cost_services_t : public kb::formula_services_t {
 public:
  std::optional<int32_t> race_cost(const kestrin::raceinf_t& r, int32_t level) override {
    asked_level = level;
    return static_cast<int32_t>(r.bytes[12]) + level;
  }
  int32_t asked_level = 0;
};

TEST_F(SkillSummaryTest, RaceCostLine) {
  // The last argument lands in byte 12, where the service reads it: 30 at level 4 gives 34, and 50
  // at level 2 gives 52.
  const std::string payload = testkit::RaceRecord(7, 1, 1, 30) + testkit::RaceRecord(9, 0, 1, 50);
  auto races = kestrin::read_race_records(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  kestrin::sort_race_records(races);
  kb::race_table().replace(races);
  race_cost_services_t services;
  kb::set_formula_services(&services);
  const kb::skill_view_t skill = Skill({}, kb::skill_view_t::flag_race_cost);

  EXPECT_EQ(kb::skill_summary(skill, 7, 4).text, "SP 34");
  EXPECT_EQ(services.asked_level, 4);
  EXPECT_EQ(kb::skill_summary(skill, 9, 2).text, "SP 52") << "the race record falls back to form 0";
  EXPECT_EQ(kb::skill_summary(skill, 8, 2).text, "Strikes one foe.") << "no record of the race";
  EXPECT_EQ(kb::skill_summary(skill, 7, 0).text, "Strikes one foe.") << "level 0";
  EXPECT_EQ(kb::skill_summary(skill, std::nullopt, 4).text, "Strikes one foe.") << "no unit";
  EXPECT_EQ(kb::skill_summary(Skill({}), 7, 4).text, "Strikes one foe.") << "without bit 1";
  // Without text 72 the label falls back to the built-in word Cost.
  tables_.texts.erase(72);
  EXPECT_EQ(kb::skill_summary(skill, 7, 4).text, "Cost 34");
  EXPECT_EQ(kb::skill_summary(Skill({{'C', 0, 0.5f, 0.0f}}, kb::skill_view_t::flag_race_cost), 7, 4).text,
            "Heal 50%")
      << "an effect line comes first";

  kb::set_formula_services(nullptr);
  EXPECT_EQ(kb::skill_summary(skill, 7, 4).text, "Strikes one foe.") << "no cost figure without the services";
  // The race table is global and the fixture's TearDown does not touch it, so the test gives up
  // its own records here.
  kb::race_table().reset("btlRace");
}

}  // namespace
