// The arguments of the game data requests the running battle answers.

#include "battle/system/battle_mk_requests.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

namespace kb = kestrin::battle;

const double kMkNaN = std::numeric_limits<double>::quiet_NaN();
const double kMkInf = std::numeric_limits<double>::infinity();

// The table covers which numbers name a unit: 1, 3 and 99 make a player unit, 200 and 3999 a
// computer one, and 0, -5, 100, 150 and 4000 make none. The two doubles are rounded to the nearest
// integer, ties to even, and the facing then wraps to 0..3, so -1 becomes 3 and 9 becomes 1.
TEST(BattleMkRequests, TheUnitToAddComesFromItsNumberCellAndFacing) {
  struct Case {
    const char* what;
    int32_t a, b;
    double d1, d2;
    kb::mk_added_unit_t kind;
    int32_t x, y, facing;
  };
  using k = kb::mk_added_unit_t;
  // The saturated facings follow from the wrap: minus infinity becomes the smallest int32, whose
  // low two bits are 0, while 1e300 becomes the largest, whose low two bits are 3.
  const Case cases[] = {
      {"a party unit", 1, 3, 4, 0, k::player, 3, 4, 0},
      {"the last party number", 99, 0, 0, 2, k::player, 0, 0, 2},
      {"a facing of -1 is 3", 3, 3, 4, -1, k::player, 3, 4, 3},
      {"facings wrap", 3, 3, 4, 9, k::player, 3, 4, 1},
      {"halves round to even", 3, 3, 4.5, 2.5, k::player, 3, 4, 2},
      {"and up to even", 3, 3, 5.5, 1.5, k::player, 3, 6, 2},
      {"a computer race", 200, 1, 2, 3, k::computer, 1, 2, 3},
      {"the last computer race", 3999, 1, 2, 3, k::computer, 1, 2, 3},
      {"not a number is 0", 200, 1, kMkNaN, kMkNaN, k::computer, 1, 0, 0},
      {"infinities saturate", 200, 1, kMkInf, -kMkInf, k::computer, 1, std::numeric_limits<int32_t>::max(), 0},
      {"huge values saturate", 200, 1, -1e300, 1e300, k::computer, 1, std::numeric_limits<int32_t>::min(), 3},
      {"0 adds nothing", 0, 150, 3, 4, k::none, 0, 0, 0},
      {"100 adds nothing", 100, 1, 2, 3, k::none, 0, 0, 0},
      {"150 adds nothing", 150, 1, 2, 3, k::none, 0, 0, 0},
      {"4000 adds nothing", 4000, 1, 2, 3, k::none, 0, 0, 0},
      {"negative numbers add nothing", -5, 1, 2, 3, k::none, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kb::mk_add_unit_request_t r = kb::mk_add_unit_request(c.a, c.b, c.d1, c.d2);
    EXPECT_EQ(r.kind, c.kind);
    // For kind none the other fields are left unchecked, so the zeros in those rows are fillers
    // and not expected values.
    if (c.kind == k::none) continue;
    EXPECT_EQ(r.number, c.a);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.facing, c.facing);
  }
}

// Zero counts as a usable time and a negative one clamps to it; NaN and infinity take the ten
// second default.
TEST(BattleMkRequests, CameraMovesTakeTenSecondsWithoutAUsableTime) {
  EXPECT_EQ(kb::mk_move_seconds(2.5), 2.5f);
  EXPECT_EQ(kb::mk_move_seconds(0), 0.0f);
  EXPECT_EQ(kb::mk_move_seconds(kMkNaN), 10.0f);
  EXPECT_EQ(kb::mk_move_seconds(kMkInf), 10.0f);
  EXPECT_EQ(kb::mk_move_seconds(-3), 0.0f);
}

TEST(BattleMkRequests, EffectsAndTheirFlag) {
  EXPECT_EQ(kb::mk_appear_effect(0), 101);
  EXPECT_EQ(kb::mk_appear_effect(2), 100);
  EXPECT_FALSE(kb::mk_effect_flag(0.5)) << "rounds to the even 0";
  EXPECT_TRUE(kb::mk_effect_flag(1.5));
  EXPECT_FALSE(kb::mk_effect_flag(kMkNaN));
  // Minus infinity saturates to a nonzero integer and so sets the flag, while NaN becomes 0 and
  // clears it.
  EXPECT_TRUE(kb::mk_effect_flag(-kMkInf));
}

}  // namespace
