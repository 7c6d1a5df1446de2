// Every battle composition number of these groups runs by number, ends on
// its own and leaves nothing behind; numbers without a routine run nothing.

#include "effect/CompositionTable.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

class CompositionTable : public BattleEffectTest {};

// Builds the sorted list once and hands out the same vector afterwards. The ranges leave gaps on
// purpose to the tests here: 50 to 63 and then 66 to 83 skip 64 and 65, so those two are not run
// below.
const std::vector<int32_t>& Expected() {
  static const std::vector<int32_t> numbers = [] {
    std::vector<int32_t> n = {10,  11,  12,  13,  14,  20,  29,  100, 101, 102, 103,
                              133, 304, 305, 308, 310, 312, 313, 400, 401, 402};
    for (int32_t i = 21; i <= 27; ++i) n.push_back(i);
    for (int32_t i = 40; i <= 43; ++i) n.push_back(i);
    for (int32_t i = 50; i <= 63; ++i) n.push_back(i);
    for (int32_t i = 66; i <= 83; ++i) n.push_back(i);
    for (int32_t i = 110; i <= 118; ++i) n.push_back(i);
    std::sort(n.begin(), n.end());
    return n;
  }();
  return numbers;
}

TEST_F(CompositionTable, EveryNumberOfTheseGroupsIsRegistered) {
  std::vector<int32_t> have = efEffect::CompositionNumbers();
  // The binary search relies on CompositionNumbers() returning ascending order; an unsorted answer
  // would report registered numbers as absent.
  for (int32_t n : Expected()) EXPECT_TRUE(std::binary_search(have.begin(), have.end(), n)) << n;
}

TEST_F(CompositionTable, NumbersWithoutARoutineRunNothing) {
  efEffect::CompositionCall call;
  for (int32_t n : {9, 15, 150, 407, -1}) {
    EXPECT_FALSE(RunComposition(n, call)) << n;
    EXPECT_EQ(CEffect::LiveCount(), 0u) << n;
  }
}

TEST_F(CompositionTable, EveryNumberEndsOnItsOwnWithinTenSeconds) {
  for (int32_t n : Expected()) {
    // Leftovers of the previous number would spoil both the peak and the final count, so each
    // round starts from an empty table.
    CEffect::DeleteAll();
    efEffect::CompositionCall call;
    call.scale = 4;
    call.extent = 6;
    ASSERT_TRUE(RunComposition(n, call)) << n;
    size_t most = 0;
    // 640 steps of 1/64 s make the ten seconds.
    for (int f = 0; f < 64 * 10; ++f) {
      Frame(EffectRecorder::kStep, {0, 1, 3});
      most = std::max(most, CountAll());
    }
    EXPECT_EQ(CountAll(), 0u) << n;
    // The peak proves that something was made; without it a composition that does nothing would
    // pass the zero count at the end.
    EXPECT_GT(most, 0u) << n;
    EXPECT_LT(most, 2000u) << n;
    // Only the empty vertex managers may remain.
    size_t others = 0;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (CEffect* e = CEffect::At(i); e && !dynamic_cast<CVertexMgr*>(e)) ++others;
    EXPECT_EQ(others, 0u) << n;
    EXPECT_FALSE(CEffect::CreationGroupFlag()) << n;
  }
}

TEST_F(CompositionTable, ScaleZeroAndALongFirstFrameAreSafe) {
  for (int32_t n : Expected()) {
    CEffect::DeleteAll();
    efEffect::CompositionCall call;
    call.scale = 0;
    call.extent = 0;
    ASSERT_TRUE(RunComposition(n, call)) << n;
    Frame(EffectRecorder::kStep);
    // One five-second jump right after a normal step takes timelines past several of their moments
    // in a single update.
    Frame(5.0);
    for (int f = 0; f < 64 * 5; ++f) Frame(EffectRecorder::kStep);
    EXPECT_EQ(CountAll(), 0u) << n;
  }
}

}  // namespace
