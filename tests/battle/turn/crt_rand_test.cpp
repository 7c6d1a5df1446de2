// The run-time library's sequence the computer's shuffles draw from, and its
// rejection shuffle.

#include "battle/turn/crt_rand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kestrin::battle::crt_rand_t;

// The state whose next step gives the new state `after`.
uint32_t StateBefore(uint32_t after) {
  // 214013 is odd, so it has an inverse modulo 2^32 (Newton's iteration doubles the good bits).
  uint32_t inverse = crt_rand_t::multiplier;
  for (int i = 0; i < 5; ++i) inverse *= 2u - crt_rand_t::multiplier * inverse;
  return (after - crt_rand_t::increment) * inverse;
}

TEST(CrtRand, FromStateOneGivesTheLibrarySequence) {
  crt_rand_t r;
  std::vector<uint32_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(r.next());
  EXPECT_EQ(got, (std::vector<uint32_t>{41, 18467, 6334, 26500, 19169, 15724}));
}

TEST(CrtRand, TheProgramsSequenceCanBeSetAndRunsOn) {
  crt_rand_t& r = kestrin::battle::crt_rand();
  const uint32_t saved = r.state;
  r.state = 1;
  EXPECT_EQ(r.next(), 41u);
  EXPECT_EQ(kestrin::battle::crt_rand().next(), 18467u) << "one sequence for the program";
  r.state = saved;
}

TEST(CrtRand, TheShuffleOfFiveFromStateOneIsPinned) {
  crt_rand_t r;
  std::vector<int> items{0, 1, 2, 3, 4};
  kestrin::battle::shuffle_with_crt_rand(items, r);
  // Draws 41, 18467, 6334, 26500 pick 41 % 2, 18467 % 3, 6334 % 4, 26500 % 5.
  EXPECT_EQ(items, (std::vector<int>{4, 1, 3, 2, 0}));
  crt_rand_t fourDraws;
  for (int i = 0; i < 4; ++i) fourDraws.next();
  EXPECT_EQ(r.state, fourDraws.state) << "one draw per swap, none thrown away";
}

TEST(CrtRand, ADrawInTheUnevenTopIsThrownAwayAndMadeAgain) {
  // For n = 3 the results 32766 and 32767 lie above the last whole run of three.
  crt_rand_t r;
  r.state = StateBefore(0x7FFE0000u);
  ASSERT_EQ(crt_rand_t{r}.next(), 32766u);
  crt_rand_t after = r;
  after.next();
  const uint32_t second = crt_rand_t{after}.next();
  EXPECT_EQ(kestrin::battle::crt_rand_below(r, 3), second % 3);
  after.next();
  EXPECT_EQ(r.state, after.state) << "exactly two draws";

  crt_rand_t plain;
  plain.state = StateBefore(0x7FFD0000u);  // 32765 is still in the last whole run
  EXPECT_EQ(kestrin::battle::crt_rand_below(plain, 3), 32765u % 3);
}

TEST(CrtRand, LargeCountsJoinFifteenBitResults) {
  crt_rand_t r;
  // n - 1 above 0x7FFF needs two results: (41 << 15) + 18467.
  EXPECT_EQ(kestrin::battle::crt_rand_below(r, 40000), ((41u << 15) + 18467u) % 40000u);
  crt_rand_t one;
  EXPECT_EQ(kestrin::battle::crt_rand_below(one, 1), 0u);
  EXPECT_EQ(one.state, crt_rand_t::initial_state) << "a count of one draws nothing";
}

}  // namespace
