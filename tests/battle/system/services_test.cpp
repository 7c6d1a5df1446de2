/*
 * Checks free functions that find what they work on through global state: the current battle comes
 * from the process roots, while the tunables and the sound go through pointers that a test
 * installs. Small fakes take the place of the battle, the tables and the sound, and record calls
 * or throw on demand, so a test can compare the result, the recorded calls and the log text.
 * Random draws, group masks and the zero-one swap are compared with worked values. The two
 * pointers and the global random state are put back by the test that changes them, because they
 * outlive it.
 */
#include "battle/system/services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/Process.h"
#include "battle/system/tables.h"
#include "battle/system/tunables.h"
#include "engine/SystemRoot.h"
#include "foundation/Random.h"
#include "tests/testkit/BattleProcess.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;

// Two kinds of failure are kept apart. The named flags throw a std::runtime_error, whose text
// should reach the log, while throw_other throws an int, which no handler for std::exception
// catches. The named flag is tested first, so it must be cleared before throw_other can take
// effect.
class fake_battle_t : public kb::battle_host_t {
 public:
  void queue_quake(const kb::quake_entry_t& e) override {
    if (throw_on_queue) throw std::runtime_error("field lost");
    if (throw_other) throw 5;
    quakes.push_back(e);
  }
  void hold_camera() override { ++holds; }
  void release_camera() override {
    if (throw_on_release) throw std::runtime_error("camera lost");
    if (throw_other) throw 5;
    --holds;
  }
  int32_t side_scheme() const override { return scheme; }

  std::vector<kb::quake_entry_t> quakes;
  int holds = 0;
  bool throw_on_release = false;
  bool throw_on_queue = false;
  bool throw_other = false;
  int32_t scheme = 0;
};

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::ResetLog(); }
  // Constructed before SetUp runs, so whatever its start may log is wiped by ResetLog and cannot
  // disturb the exact log comparisons.
  testkit::BattleProcess<fake_battle_t> battle_;
};

TEST_F(ServicesTest, QuakeIsQueuedWithNormalisedWeights) {
  ASSERT_TRUE(kb::request_quake({1.0, 2.0f, 0.0f, 3.0f, -4.0f}));
  ASSERT_EQ(battle_.quakes.size(), 1u);
  const kb::quake_entry_t& e = battle_.quakes[0];
  EXPECT_EQ(e.elapsed, 0.0);
  EXPECT_EQ(e.duration, 1.0);
  EXPECT_EQ(e.strength, 2.0f);
  // A requested falloff of 0 arrives as the smallest normal float instead of zero.
  EXPECT_EQ(e.falloff, 1.1754944e-38f);
  // The request's last two values are 3 and -4, a vector of length 5. They become 3 / 5 = 0.6 and
  // 4 / 5 = 0.8, so the sign is dropped.
  EXPECT_FLOAT_EQ(e.weight_y, 0.8f);
  EXPECT_FLOAT_EQ(e.weight_x, 0.6f);
}

TEST_F(ServicesTest, InvalidQuakesAreRefusedSilently) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row breaks one condition, in order: no weight at all, zero duration, zero strength,
  // negative falloff, NaN strength, NaN weight. A falloff of 0 is legal and is not what fails
  // these rows.
  kb::quake_request_t bad[] = {
      {1.0, 2.0f, 0.0f, 0.0f, 0.0f},  {0.0, 2.0f, 0.0f, 1.0f, 0.0f}, {1.0, 0.0f, 0.0f, 1.0f, 0.0f},
      {1.0, 2.0f, -0.5f, 1.0f, 0.0f}, {1.0, nan, 0.0f, 1.0f, 0.0f},  {1.0, 2.0f, 0.0f, nan, 0.0f},
  };
  for (const auto& r : bad) EXPECT_FALSE(kb::request_quake(r));
  EXPECT_TRUE(battle_.quakes.empty());
  EXPECT_EQ(testkit::LogText(), "");
}

TEST(CurrentBattleTest, OutsideABattleBothEntryPointsLog) {
  testkit::ResetLog();
  EXPECT_FALSE(kb::request_quake({1.0, 2.0f, 0.0f, 3.0f, -4.0f}));
  EXPECT_FALSE(kb::hold_effect_camera(true));
  EXPECT_EQ(testkit::LogText(), "error: Battle doesn't do boot.\r\nerror: Battle doesn't do boot.\r\n");
}

TEST(CurrentBattleTest, TheNewestRootWhenItIsABattle) {
  EXPECT_EQ(kb::current_battle(), nullptr);
  {
    CProcess named("battle");
    EXPECT_EQ(kb::current_battle(), nullptr) << "a process of that name that is no root";
    testkit::BattleProcess<fake_battle_t> battle;
    EXPECT_EQ(kb::current_battle(), static_cast<kb::battle_host_t*>(&battle));
    EXPECT_TRUE(kb::request_quake({1.0, 2.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(battle.quakes.size(), 1u);
    {
      kestrin::system::system_t field;
      EXPECT_EQ(kb::current_battle(), nullptr) << "a field scene of the same name, the newer root";
    }
    // With the newer root destroyed the battle is found again, so the null answer given inside the
    // scope must not be remembered.
    EXPECT_EQ(kb::current_battle(), static_cast<kb::battle_host_t*>(&battle));
  }
  EXPECT_EQ(kb::current_battle(), nullptr);
}

TEST_F(ServicesTest, AFieldThatFailsTheQuakeIsLoggedAndRefused) {
  const kb::quake_request_t quake{1.0, 2.0f, 0.0f, 1.0f, 0.0f};
  battle_.throw_on_queue = true;
  EXPECT_FALSE(kb::request_quake(quake));
  battle_.throw_on_queue = false;
  battle_.throw_other = true;
  EXPECT_FALSE(kb::request_quake(quake));
  EXPECT_TRUE(battle_.quakes.empty());
  EXPECT_EQ(testkit::LogText(), "error: field lost\r\nerror: unknown exception.\r\n");
}

TEST_F(ServicesTest, CameraHoldAndReleaseFailures) {
  EXPECT_TRUE(kb::hold_effect_camera(true));
  EXPECT_EQ(battle_.holds, 1);
  EXPECT_TRUE(kb::hold_effect_camera(false));
  EXPECT_EQ(battle_.holds, 0);
  battle_.throw_on_release = true;
  EXPECT_FALSE(kb::hold_effect_camera(false));
  battle_.throw_on_release = false;
  battle_.throw_other = true;
  EXPECT_FALSE(kb::hold_effect_camera(false));
  EXPECT_EQ(testkit::LogText(), "error: camera lost\r\nerror: unknown exception.\r\n");
}

TEST(RandomTest, StepAndRealDraws) {
  Random r{1, 2, 3, 4};
  // The step worked out: t = 1 ^ (1 << 11) = 2049, then 4 ^ (4 >> 19) ^ t ^ (t >> 8) = 4 ^ 2049 ^
  // 8 = 2061.
  EXPECT_EQ(r.Next(), 2061u);
  Random saved = GlobalRandom();
  GlobalRandom() = Random{0, 0, 0, 0xffffffffu};
  // w = 0xffffffff ^ (0xffffffff >> 19) with t = 0: its top 24 bits.
  uint32_t w = 0xffffffffu ^ (0xffffffffu >> 19);
  // The closed draw divides by 2^24 - 1, so 24 set bits would give exactly 1.
  EXPECT_EQ(RandomReal24Closed(), static_cast<float>((w >> 8) / 16777215.0));
  GlobalRandom() = Random{0, 0, 0, 0xffffffffu};
  // Dividing by 2^24 keeps this draw below 1. The state is set again first, so both draws see the
  // same w.
  EXPECT_EQ(RandomReal24(), static_cast<float>(w >> 8) / 16777216.0f);
  GlobalRandom() = saved;

  Random a{5, 6, 7, 8};
  Random b = a;
  uint32_t o1 = b.Next();
  uint32_t o2 = b.Next();
  // 53 bits come from two draws: the top 27 bits of the first times 2^26, plus the top 26 bits of
  // the second, over 2^53. Swapping the draws would change the result.
  double expect =
      (static_cast<double>(o1 >> 5) * 67108864.0 + static_cast<double>(o2 >> 6)) / 9007199254740992.0;
  EXPECT_EQ(a.NextDouble53(), expect);
}

class config_t : public kb::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    if (i == 1) return 2.9f;
    if (i == 2) return -2.9f;
    if (i == 3) return std::nanf("");
    if (i == 4) return 1e20f;
    return std::nullopt;
  }
};

TEST(TunablesTest, TruncatesTowardZeroOrGivesTheDefault) {
  config_t t;
  kb::set_tables(&t);
  EXPECT_EQ(kb::btl_config_int(1, 7), 2);
  // Truncation gives -2 here, where rounding down would give -3.
  EXPECT_EQ(kb::btl_config_int(2, 7), -2);
  EXPECT_EQ(kb::btl_config_int(5, 7), 7);
  EXPECT_EQ(kb::btl_config_int(3, 7), 7) << "NaN has no int";
  EXPECT_EQ(kb::btl_config_int(4, 7), 7) << "beyond int range";
  EXPECT_EQ(kb::btl_config(1, 0.0f), 2.9f);
  EXPECT_EQ(kb::btl_config(5, 0.5f), 0.5f);
  // This also drops the pointer to t, which dies with the test.
  kb::set_tables(nullptr);
  EXPECT_EQ(kb::btl_config_int(1, 9), 9) << "no table, the default";
}

class sound_t : public kb::battle_sound_t {
 public:
  int32_t se_volume() const override { return volume; }
  bool play(const std::string& name, int32_t channel, int32_t v, float f1, float f2) override {
    played.push_back(name + "/" + std::to_string(channel) + "/" + std::to_string(v) + "/" +
                     std::to_string(f1) + "/" + std::to_string(f2));
    return true;
  }
  int32_t volume = 80;
  std::vector<std::string> played;
};

TEST(PlaySeTest, NeedsAFactorAndAVolume) {
  sound_t s;
  kb::set_battle_sound(&s);
  EXPECT_FALSE(kb::play_se("hit", 0.0f, 1.0f));
  EXPECT_TRUE(s.played.empty());
  EXPECT_TRUE(kb::play_se("hit", 0.5f, 2.0f));
  // The volume of 80 is passed on unscaled, with the two factors beside it.
  EXPECT_EQ(s.played, (std::vector<std::string>{"hit/0/80/0.500000/2.000000"}));
  s.volume = 0;
  EXPECT_FALSE(kb::play_se("hit", 0.5f, 2.0f));
  kb::set_battle_sound(nullptr);
  EXPECT_FALSE(kb::play_se("hit", 1.0f, 1.0f));
}

TEST(GroupMaskTest, SchemesAndLowFiveBits) {
  // The mask is 1 << (group & 31) plus a scheme bit: 0x1000000 for scheme 0, 0x2000000 for 1, none
  // for 2, and 7 acts like 0. Group 33 under scheme 2 gives 1 << 1 = 2. Group -1 sets no group
  // bit, although -2 sets bit 30.
  struct Case {
    int32_t group, scheme;
    uint32_t mask;
  } cases[] = {
      {-1, 1, 0x2000000}, {0, 0, 0x1000001}, {3, 2, 8},           {-1, 2, 0},
      {3, 1, 0x2000008},  {33, 2, 2},        {-2, 2, 0x40000000}, {31, 7, 0x81000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kb::make_group_mask(c.group, c.scheme), c.mask) << c.group << "/" << c.scheme;

  testkit::BattleProcess<fake_battle_t> b;
  b.scheme = 2;
  // No scheme is passed, so the mask takes it from the current battle. That is why changing
  // b.scheme changes the next mask.
  kb::group_mask_t none(-1, -1);
  EXPECT_EQ(none.mask, 0u);
  EXPECT_EQ(none.extra, -1);
  b.scheme = 1;
  EXPECT_EQ(kb::group_mask_t(3, -1).mask, 0x2000008u);
}

TEST(GroupMaskTest, Matching) {
  // A unit needs its own group bit or a fitting viewer bit, and must then also pass the summoned
  // bits. With mask 0x12000000, group 2 fits viewer 2, but the unit is refused unless it is
  // summoned.
  struct Case {
    int32_t group;
    uint8_t summoned;
    uint32_t mask;
    int32_t viewer;
    bool matches;
    const char* why;
  } cases[] = {
      {5, 0, 0xffff, 0, true, "every unit"},
      {5, 0, 0, 5, false, "no unit"},
      {5, 0, 0x20000000, 0, true, "another group than the viewer's"},
      {0, 0, 0x20000000, 0, false, "the viewer's own group"},
      {2, 0, 0x20000000, 2, false, "the viewer's own group"},
      {0, 0, 0x20000000, 2, true, "another group than the viewer's"},
      {2, 0, 0x10000000, 2, true, "the viewer's group"},
      {3, 0, 0x10000000, 2, false, "not the viewer's group"},
      {2, 1, 0x1000004, 0, false, "0x1000000 needs the flag clear"},
      {2, 0, 0x1000004, 0, true, "flag clear"},
      {2, 0, 0x2000004, 0, false, "0x2000000 needs the flag set"},
      {2, 1, 0x2000004, 0, true, "flag set"},
      {0, 1, 0x1000001, 0, false, "a summoned player unit"},
      {3, 0, 4, 0, false, "group bit clear"},
      // The summoned bits keep counting beside the viewer bits.
      {0, 1, 0x21000000, 2, false, "a summoned unit of another group"},
      {0, 0, 0x21000000, 2, true, "a unit of another group, not summoned"},
      {2, 1, 0x12000000, 2, true, "a summoned unit of the viewer's group"},
      {2, 0, 0x12000000, 2, false, "the viewer's group, not summoned"},
      // Group and viewer count by their low five bits.
      {34, 0, 0x10000000, 2, true, "group 34 is group 2"},
      {-1, 0, 0x80000000, 0, true, "group -1 takes bit 31"},
      {-1, 0, 0x20000000, 0, false, "bit 31 is no group bit of the others"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kb::group_mask_matches(c.group, c.summoned, c.mask, c.viewer), c.matches)
        << c.why << ": group " << c.group << " mask " << std::hex << c.mask << " viewer " << c.viewer;
}

TEST(SwapTest, ZeroOneAndOthers) {
  struct Case {
    int32_t in, out;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 2}}) EXPECT_EQ(kb::swap_zero_one(c.in), c.out) << c.in;
}

}  // namespace
