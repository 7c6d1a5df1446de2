/*
 * Checks how double inputs become 32-bit integers, unsigned values, ids and floats, and how null
 * text is read. The tests call the conversion functions directly with values on and beyond the
 * limits of the target types, so no script state is set up or shared between them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "script_api/ScriptApiTypes.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ScriptConversion, IntegersTruncateTowardZeroAndSaturate) {
  EXPECT_EQ(ToScriptInt(2.9), 2);
  EXPECT_EQ(ToScriptInt(-2.9), -2);
  EXPECT_EQ(ToScriptInt(1e20), INT32_MAX);
  EXPECT_EQ(ToScriptInt(-1e20), INT32_MIN);
  EXPECT_EQ(ToScriptInt(3e9), INT32_MAX);
  EXPECT_EQ(ToScriptInt(kNaN), 0);
  EXPECT_EQ(ToScriptInt(INFINITY), INT32_MAX);
  EXPECT_EQ(ToScriptInt(-INFINITY), INT32_MIN);
  EXPECT_EQ(ToScriptInt(-2147483648.9), INT32_MIN);
}

TEST(ScriptConversion, UnsignedKeepsTheLow32BitsOfThe64BitTruncation) {
  EXPECT_EQ(ToScriptUnsigned(-1), 4294967295u);
  EXPECT_EQ(ToScriptUnsigned(2.9), 2u);
  EXPECT_EQ(ToScriptUnsigned(3e9), 3000000000u);
  // 4294967296 is 2^32 and its low 32 bits are zero, so just the 5 is left.
  EXPECT_EQ(ToScriptUnsigned(4294967296.0 + 5), 5u);
  EXPECT_EQ(ToScriptUnsigned(1e20), 4294967295u);  // saturated to INT64_MAX
  EXPECT_EQ(ToScriptUnsigned(-1e20), 0u);          // saturated to INT64_MIN
  EXPECT_EQ(ToScriptUnsigned(kNaN), 0u);
  EXPECT_EQ(ToScriptId(-3), -3);
  EXPECT_EQ(ToScriptId(7.9), 7);
  // Ids wrap where ToScriptInt saturates: 3000000000 - 4294967296 gives -1294967296.
  EXPECT_EQ(ToScriptId(3e9), static_cast<int32_t>(3000000000u));
}

TEST(ScriptConversion, FloatsRoundAndSaturateButKeepNaN) {
  EXPECT_EQ(ToScriptFloat(0.1), 0.1f);
  EXPECT_EQ(ToScriptFloat(1e20), 1e20f);
  EXPECT_EQ(ToScriptFloat(-1e20), -1e20f);
  EXPECT_EQ(ToScriptFloat(3e9), 3e9f);
  // 1e39 is above the largest float, about 3.4e38, so a plain cast could not hold it.
  EXPECT_EQ(ToScriptFloat(1e39), FLT_MAX);
  EXPECT_EQ(ToScriptFloat(-1e300), -FLT_MAX);
  EXPECT_EQ(ToScriptFloat(INFINITY), FLT_MAX);
  // NaN is how scene commands leave a component alone.
  EXPECT_TRUE(std::isnan(ToScriptFloat(kNaN)));
}

TEST(ScriptConversion, NilTextIsEmptyWhereItHasNoMeaning) {
  EXPECT_STREQ(ScriptText(nullptr), "");
  EXPECT_STREQ(ScriptText("a"), "a");
}

TEST(ScriptConversion, QuietNaNHasItsBitPattern) {
  uint64_t bits;
  // The bits are compared because a NaN is unequal to itself as a double.
  std::memcpy(&bits, &g_scriptNaN, sizeof bits);
  EXPECT_EQ(bits, 0x7FF8000000000000ull);
}

}  // namespace
