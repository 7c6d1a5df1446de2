/*
 * Checks how variant_t converts, copies and reads its values. Conversions return a new variant and
 * leave the source as it was, so the tests look at the kind of the result before reading it.
 * Numbers held in an any_body_t are a second route beside the plain int, uint and float kinds, and
 * Holder builds those for the tests.
 */
#include "foundation/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

using any::variant_t;

template <class T>
variant_t Holder(T v) {
  // The number goes in as a heap body, whose ownership passes to the variant.
  return variant_t(std::make_unique<any::detail::any_body_t<T>>(v));
}

TEST(Variant, ToBool) {
  struct Case {
    const char* what;
    variant_t in;
    bool expected;
  };
  // The limit is 0.5, not zero: 0.25 and 0.49 are false, 0.5 and 0.7 true. Text counts by its
  // leading number after blanks, so "  2x" reads as 2, and text without a number is false, as are
  // NaN and null text.
  Case cases[] = {
      {"int 0", variant_t(int32_t{0}), false},
      {"int -3", variant_t(int32_t{-3}), true},
      {"uint 1", variant_t(uint32_t{1}), true},
      {"float 0.49", variant_t(0.49f), false},
      {"float 0.5", variant_t(0.5f), true},
      {"float NaN", variant_t(std::numeric_limits<float>::quiet_NaN()), false},
      {"string 0.7", variant_t("0.7"), true},
      {"string abc", variant_t("abc"), false},
      {"string  2x", variant_t("  2x"), true},
      {"null text", variant_t(static_cast<const char*>(nullptr)), false},
      {"int64 holder", Holder<int64_t>(-1), true},
      {"uint64 holder 0", Holder<uint64_t>(0), false},
      {"double holder 0.5", Holder<double>(0.5), true},
      {"long double holder 0.25", Holder<long double>(0.25L), false},
  };
  for (const Case& c : cases) {
    variant_t out = c.in.to_bool();
    ASSERT_EQ(out.kind(), variant_t::kind_bool) << c.what;
    EXPECT_EQ(out.as_bool(), c.expected) << c.what;
  }
}

TEST(Variant, ToFloat) {
  struct Case {
    const char* what;
    variant_t in;
    float expected;
  };
  // The comparison is exact, so the expected values are the rounded ones: a float keeps 24 bits,
  // and 4294967295 becomes 4294967296.
  Case cases[] = {
      {"true", variant_t(true), 1.0f},
      {"false", variant_t(false), 0.0f},
      {"int -7", variant_t(int32_t{-7}), -7.0f},
      {"uint max", variant_t(uint32_t{4294967295u}), 4294967296.0f},
      {"string", variant_t(" 1.25e1xyz"), 12.5f},
      {"string none", variant_t("x"), 0.0f},
      {"int64 holder", Holder<int64_t>(-5), -5.0f},
      {"uint64 holder", Holder<uint64_t>(18446744073709551615ull), 18446744073709551616.0f},
      {"double holder", Holder<double>(0.1), 0.1f},
      {"long double holder", Holder<long double>(2.5L), 2.5f},
  };
  for (const Case& c : cases) {
    variant_t out = c.in.to_float();
    ASSERT_EQ(out.kind(), variant_t::kind_float) << c.what;
    EXPECT_EQ(out.as_float(), c.expected) << c.what;
  }
}

// What does not convert comes back as an unchanged copy of its own kind.
TEST(Variant, UnconvertibleValuesAreCopied) {
  variant_t f(2.75f);
  EXPECT_EQ(f.to_float().kind(), variant_t::kind_float);
  EXPECT_EQ(f.to_float().as_float(), 2.75f);
  variant_t b(true);
  EXPECT_EQ(b.to_bool().kind(), variant_t::kind_bool);
  EXPECT_TRUE(b.to_bool().as_bool());
  variant_t a(any::array_t{variant_t("x"), variant_t(int32_t{3})});
  // An array has no bool form, so the result is a second array; its size and first item show that
  // the content came along.
  variant_t ab = a.to_bool();
  ASSERT_EQ(ab.kind(), variant_t::kind_array);
  EXPECT_EQ(ab.array()->size(), 2u);
  EXPECT_EQ(*(*ab.array())[0].string(), "x");
  EXPECT_EQ(variant_t().to_bool().kind(), variant_t::kind_nothing);
  EXPECT_EQ(variant_t(any::map_t{}).to_float().kind(), variant_t::kind_map);
}

TEST(Variant, CopiesAreDeep) {
  any::map_t m;
  m["list"] = variant_t(any::array_t{variant_t("one"), variant_t("two")});
  m["n"] = variant_t(int32_t{4});
  m["h"] = Holder<double>(1.5);
  variant_t source(std::move(m));
  {
    // The copy is changed and then destroyed before the source is looked at again. Shared items
    // would show up there as a third entry or as freed memory.
    variant_t copy(source);
    (*copy.map())["list"].array()->push_back(variant_t("three"));
    EXPECT_EQ((*copy.map())["list"].array()->size(), 3u);
    EXPECT_TRUE(copy.map()->at("h").holds_double());
  }
  ASSERT_EQ(source.map()->at("list").array()->size(), 2u);
  EXPECT_EQ(*source.map()->at("list").array()->at(1).string(), "two");
  EXPECT_EQ(source.map()->at("n").as_int(), 4);
  EXPECT_EQ(source.map()->at("h").holder_double(), 1.5);
  variant_t assigned;
  assigned = source;
  EXPECT_EQ(assigned.map()->size(), 3u);
  variant_t moved(std::move(assigned));
  // A moved-from variant_t is expected to hold nothing, so its kind can still be read here.
  EXPECT_EQ(assigned.kind(), variant_t::kind_nothing);
  EXPECT_EQ(moved.map()->size(), 3u);
}

TEST(Variant, HolderTestsAndReads) {
  variant_t i = Holder<int64_t>(-9), u = Holder<uint64_t>(9), d = Holder<double>(0.5),
            l = Holder<long double>(1.0L);
  EXPECT_TRUE(i.holds_int64());
  EXPECT_FALSE(i.holds_uint64());
  EXPECT_TRUE(u.holds_uint64());
  EXPECT_TRUE(d.holds_double());
  EXPECT_FALSE(d.holds_long_double());
  EXPECT_TRUE(l.holds_long_double());
  EXPECT_FALSE(variant_t(int32_t{1}).holds_int64());
  EXPECT_EQ(i.holder_int64(), -9);
  EXPECT_EQ(u.holder_int64(), 9) << "either integer holder reads as a 64-bit integer";
  // The holder reads convert no further than that: a double is not read as a long double, nor an
  // int64 as a double, although to_float takes them all.
  EXPECT_THROW(d.holder_int64(), std::bad_cast);
  EXPECT_THROW(i.holder_double(), std::bad_cast);
  EXPECT_THROW(d.holder_long_double(), std::bad_cast);
  EXPECT_THROW(variant_t("s").holder_double(), std::bad_cast);
}

}  // namespace
