// The battle's one seed source: numbered seeds repeat, private generators
// seed on first use and again under another source.

#include "battle/system/battle_seeds.h"

#include <gtest/gtest.h>

#include "foundation/Random.h"

namespace {

namespace kb = kestrin::battle;

// Compares the four words of state, so two generators that match here go on to give the same
// outputs.
bool SameState(const Random& a, const Random& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(BattleSeeds, ANumberGivesTheSameSeedsInTheSameOrder) {
  kb::numbered_seed_source_t a(7), b(7), c(8);
  Random a1, a2, b1, b2, c1;
  // The order of calls matters: a source hands out a sequence, so a1 is compared with b1 and a2
  // with b2.
  a.seed(a1);
  a.seed(a2);
  b.seed(b1);
  b.seed(b2);
  c.seed(c1);
  EXPECT_TRUE(SameState(a1, b1));
  EXPECT_TRUE(SameState(a2, b2));
  EXPECT_FALSE(SameState(a1, a2)) << "each seed is fresh";
  EXPECT_FALSE(SameState(a1, c1)) << "another number, other seeds";
  EXPECT_NE(a1.x | a1.y | a1.z | a1.w, 0u);
}

TEST(BattleSeeds, PrivateGeneratorsSeedOnFirstUseAndAgainUnderAnotherSource) {
  kb::numbered_seed_source_t source(42);
  kb::set_battle_seed_source(&source);
  kb::private_random_t first;
  // A second source with the same number gives the expected state without using up a seed of the
  // one under test.
  kb::numbered_seed_source_t expected(42);
  Random want;
  expected.seed(want);
  EXPECT_TRUE(SameState(first.get(), want)) << "seeded on first use";
  first.get().Next();
  Random advanced = want;
  advanced.Next();
  EXPECT_TRUE(SameState(first.get(), advanced)) << "then it runs on";

  // The number is the same but the object is another, so returning to want shows that the change
  // of source triggers the new seeding.
  kb::numbered_seed_source_t again(42);
  kb::set_battle_seed_source(&again);
  EXPECT_TRUE(SameState(first.get(), want)) << "a new source seeds it again";
  // The sources are locals of this test, so the global pointer must not outlive them.
  kb::set_battle_seed_source(nullptr);
}

}  // namespace
