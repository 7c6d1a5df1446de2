// The experience curve from "btlExp" records: levels 0 to 50 only, the
// experience to the next level adding up to each total, and saturation
// where the float curve leaves the int range.

#include "battle/system/experience.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "battle/system/tables.h"

namespace {

namespace kb = kestrin::battle;
using rec = kb::exp_record_t;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The totals are the running sums of the experience to the next level.
void ExpectSums(const kb::experience_curve_t& c) {
  for (int32_t l = 1; l < kb::max_level; ++l)
    EXPECT_EQ(static_cast<int64_t>(c[l].total) + c[l].to_next, c[l + 1].total) << "level " << l;
  EXPECT_EQ(c[kb::max_level].to_next, 0);
}

TEST(ExperienceTest, CurveOfFactors) {
  // 10 at level 1, x1.5 up to 10, x1.1 from 10 on; the first record is overwritten by the later ones.
  const kb::experience_curve_t c =
      kb::build_experience_curve({{0, 51, 9.0f}, {1, 0, 10.0f}, {2, 10, 1.5f}, {10, 51, 1.1f}});
  EXPECT_EQ(c[0], (kb::level_experience_t{0, 0}));
  EXPECT_EQ(c[1], (kb::level_experience_t{10, 0}));
  EXPECT_EQ(c[2], (kb::level_experience_t{15, 10}));
  EXPECT_EQ(c[3].total, 25);
  EXPECT_EQ(c[50].to_next, 0);
  ExpectSums(c);
}

TEST(ExperienceTest, RoundingKeepsTheSums) {
  // Needs of 1.5, 2.25, 3.375 ... rounded alone would not add up to the rounded totals.
  const kb::experience_curve_t c = kb::build_experience_curve({{1, 0, 1.5f}, {2, 51, 1.5f}});
  ExpectSums(c);
  EXPECT_EQ(c[1].to_next, 2) << "total 2 (1.5 rounded to even) minus 0";
  EXPECT_EQ(c[2].to_next, 2) << "total 4 (3.75) minus total 2";
}

TEST(ExperienceTest, RecordsOutsideTheLevels) {
  struct Case {
    const char* what;
    std::vector<rec> records;
  } cases[] = {
      {"end below first", {{30, 5, 2.0f}}},
      {"levels below 0 and past 50", {{-100, 0, 3.0f}, {51, 1000, 3.0f}}},
      {"the widest range", {{INT32_MIN, INT32_MAX, 1.0f}}},
  };
  for (const Case& c : cases) {
    const kb::experience_curve_t curve = kb::build_experience_curve(c.records);
    ExpectSums(curve);
    if (std::string(c.what) == "the widest range") {
      EXPECT_EQ(curve[50].total, 49) << c.what;
    } else {
      EXPECT_EQ(curve[1].to_next, 1) << c.what;
      EXPECT_EQ(curve[2].total, 1) << c.what << ": factors stay 0 from level 2 on";
      EXPECT_EQ(curve[50].total, 1) << c.what;
    }
  }
}

TEST(ExperienceTest, HugeAndBrokenFactorsSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Doubling from 1e9 leaves the int range at level 3.
  kb::experience_curve_t c = kb::build_experience_curve({{1, 0, 1e9f}, {2, 51, 2.0f}});
  EXPECT_EQ(c[2].total, 1000000000);
  EXPECT_EQ(c[3].total, kMax);
  EXPECT_EQ(c[50].total, kMax);
  EXPECT_EQ(c[49].to_next, 0) << "saturated totals do not wrap their difference";
  EXPECT_EQ(c[2].to_next, kMax - 1000000000);

  c = kb::build_experience_curve({{1, 0, -1e10f}});
  EXPECT_EQ(c[2].total, std::numeric_limits<int32_t>::min());
  ExpectSums(c);

  c = kb::build_experience_curve({{1, 0, 10.0f}, {2, 51, nan}});
  EXPECT_EQ(c[2].total, 10);
  EXPECT_EQ(c[3].total, 0) << "a total that is not a number gives 0";
  ExpectSums(c);
  c = kb::build_experience_curve({{1, 0, 10.0f}, {2, 51, inf}});
  EXPECT_EQ(c[3].total, kMax);
  ExpectSums(c);
  c = kb::build_experience_curve({{1, 0, 10.0f}, {2, 51, -inf}});
  EXPECT_EQ(c[3].total, std::numeric_limits<int32_t>::min());
}

// The curve of the installed tables, built at the first query.
class curve_tables_t : public kb::tables_t {
 public:
  const std::vector<kb::exp_record_t>& exp_records() override { return records; }
  std::vector<kb::exp_record_t> records;
};

TEST(ExperienceTest, LevelsOfTheInstalledTables) {
  curve_tables_t tables;
  tables.records = {{1, 0, 100.0f}, {2, 51, 1.0f}};
  kb::set_tables(&tables);
  EXPECT_EQ(kb::experience_of_level(0), (kb::level_experience_t{0, 0}));
  EXPECT_EQ(kb::experience_of_level(-5), (kb::level_experience_t{0, 0}));
  EXPECT_EQ(kb::experience_of_level(1), (kb::level_experience_t{100, 0}));
  EXPECT_EQ(kb::experience_of_level(50), (kb::level_experience_t{0, 4900}));
  EXPECT_EQ(kb::experience_of_level(51), (kb::level_experience_t{0, kMax}));
  // Kept: a change of the records is not seen...
  tables.records = {{1, 0, 7.0f}};
  EXPECT_EQ(kb::experience_of_level(1).to_next, 100);
  // ...until other providers come.
  kb::set_tables(&tables);
  EXPECT_EQ(kb::experience_of_level(1).to_next, 7);
  kb::set_tables(nullptr);
  EXPECT_EQ(kb::experience_of_level(1), (kb::level_experience_t{1, 0})) << "no records: level 1 needs 1";
}

}  // namespace
