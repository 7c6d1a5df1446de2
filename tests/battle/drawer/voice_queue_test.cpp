// The voice queue with a recording voice player and fixed generator words:
// priorities of kinds and variants, refused voices, one voice per moment.

#include "battle/drawer/voice_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/drawer/drawer_bases.h"
#include "battle/system/services.h"
#include "foundation/Random.h"

namespace {

namespace kb = kestrin::battle;

/// Records every voice asked for and plays those the test accepts.
class recording_sound_t : public kb::battle_sound_t {
 public:
  // The call is recorded before the test decides on it, so refused voices are listed too. Without
  // an accept function every voice plays.
  bool play_voice(uint32_t key, int32_t number, float factor, bool flag) override {
    asked.push_back({key, number});
    flags.push_back(flag);
    EXPECT_EQ(factor, 1.0f);
    return accept ? accept(key, number) : true;
  }
  struct call_t {
    uint32_t key;
    int32_t kind;
    // Needed to compare whole lists of calls in one check.
    bool operator==(const call_t&) const = default;
  };
  std::vector<call_t> asked;
  /// The request's flag of each call, handed on to the player.
  std::vector<bool> flags;
  std::function<bool(uint32_t, int32_t)> accept;
};

// Queues made in a test body end before TearDown, so one that plays as it ends still finds the
// recording player.
class VoiceQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    kb::set_battle_sound(&sound);
    saved = GlobalRandom();
    // Fixed words make the shuffle of equal requests the same on every run.
    GlobalRandom() = Random{123456789u, 362436069u, 521288629u, 88675123u};
  }
  void TearDown() override {
    // The player is a member of the fixture, so the global pointer to it must not outlive the
    // test.
    kb::set_battle_sound(nullptr);
    GlobalRandom() = saved;
  }
  // What played: the last call the player accepted.
  recording_sound_t::call_t Played() const { return sound.asked.back(); }
  recording_sound_t sound;
  Random saved;
};

TEST_F(VoiceQueue, KindsAndVariantsGoInPriorityOrder) {
  {
    kb::played_voice_queue_t queue;
    queue.push({5, 0}, 2, false);
    // Kind 14 has priority 10 and the lower number goes first, so it overtakes kind 2 although
    // pushed later. Once it is accepted, kind 2 is not asked for.
    queue.push({5, 0}, 14, false);
    EXPECT_TRUE(queue.try_flush());
    EXPECT_EQ(sound.asked, (std::vector<recording_sound_t::call_t>{{kb::unit_voice_key(5, 0), 14}}));
  }
  sound.asked.clear();
  {
    kb::played_voice_queue_t queue;
    queue.push({5, 0}, 1, false);
    // Variant 3 ranks 25 against 100 for variant 0, so race 6 goes first.
    queue.push({6, 3}, 1, false);
    EXPECT_TRUE(queue.try_flush());
    ASSERT_EQ(sound.asked.size(), 1u);
    EXPECT_EQ(Played(), (recording_sound_t::call_t{kb::unit_voice_key(6, 0), 1})) << "variant 3 first, as 0";
  }
  // Lower numbers play earlier. Kinds without a rank of their own get 100, so 36, 37 and 44, at
  // 101 and 102, come even after those.
  const std::pair<int32_t, int32_t> kinds[] = {{14, 10}, {13, 20},  {24, 40},  {12, 50},  {42, 50},
                                               {19, 60}, {18, 80},  {37, 101}, {44, 101}, {36, 102},
                                               {0, 100}, {43, 100}, {45, 100}, {-1, 100}};
  for (const auto& [kind, priority] : kinds)
    EXPECT_EQ(kb::played_voice_queue_t::kind_priority(kind), priority) << kind;
  // Variants without a rank get the largest int32_t and so go last; 4 ranks with 0, and 10 with 1.
  const std::pair<int32_t, int32_t> variants[] = {{0, 100}, {1, 75},          {2, 50},
                                                  {3, 25},  {4, 100},         {7, 2147483647},
                                                  {10, 75}, {11, 2147483647}, {-1, 2147483647}};
  for (const auto& [variant, priority] : variants)
    EXPECT_EQ(kb::played_voice_queue_t::variant_priority(variant), priority) << variant;
}

TEST_F(VoiceQueue, ARepeatedPushUpdatesItsFlagAndRefusedVoicesAreSkipped) {
  kb::played_voice_queue_t queue;
  queue.push({5, 0}, 14, false);
  queue.push({5, 0}, 14, true);
  queue.push({5, 0}, 2, false);
  ASSERT_EQ(queue.groups.size(), 1u);
  const auto& kinds = queue.groups.begin()->second.kinds;
  // The requests are keyed by priority, so 10 here is the rank of kind 14. The second push of the
  // same voice left one entry, with the newer flag.
  ASSERT_EQ(kinds.at(10).size(), 1u);
  EXPECT_TRUE(kinds.at(10)[0].flag);

  // Refusing kind 14 makes the queue go on to kind 2, which it would otherwise not reach.
  sound.accept = [](uint32_t, int32_t kind) { return kind != 14; };
  EXPECT_TRUE(queue.try_flush());
  EXPECT_EQ(sound.asked, (std::vector<recording_sound_t::call_t>{{kb::unit_voice_key(5, 0), 14},
                                                                 {kb::unit_voice_key(5, 0), 2}}));
  EXPECT_EQ(sound.flags, (std::vector<bool>{true, false})) << "each request's own flag reaches the player";
}

TEST_F(VoiceQueue, OneFlushPlaysAtMostOnceAndTheEndOfTheMomentFlushes) {
  {
    kb::played_voice_queue_t queue;
    queue.push({5, 0}, 1, false);
    EXPECT_TRUE(queue.try_flush());
    // The first flush used up the request, so neither this one, the next, nor the end of the scope
    // finds anything to play.
    EXPECT_FALSE(queue.try_flush());
    queue.flush();
  }
  EXPECT_EQ(sound.asked.size(), 1u) << "two flushes and the end play once";

  sound.asked.clear();
  {
    kb::played_voice_queue_t waiting;
    // No flush is called here; leaving the scope is what plays the voice.
    waiting.push({7, 1}, 3, false);
  }
  EXPECT_EQ(sound.asked.size(), 1u) << "a queue still waiting plays as it ends";

  sound.asked.clear();
  {
    kb::played_voice_queue_t queue;
    queue.push({7, 1}, 3, false);
    // Dropping the requests first leaves the end of the scope nothing to play.
    queue.destroy();
  }
  EXPECT_TRUE(sound.asked.empty()) << "destroy plays nothing";

  sound.accept = [](uint32_t, int32_t) { return false; };
  kb::played_voice_queue_t refused;
  refused.push({7, 1}, 3, false);
  refused.push({8, 2}, 3, false);
  EXPECT_FALSE(refused.try_flush());
  EXPECT_TRUE(refused.groups.empty()) << "nothing played: the requests are dropped";
  EXPECT_FALSE(kb::played_voice_queue_t().try_flush()) << "an empty queue plays nothing";
}

TEST_F(VoiceQueue, VariantsOfOnePriorityShareTheGroupOfTheFirst) {
  kb::played_voice_queue_t queue;
  // Variants 4 and 0 both rank 100, so the two requests fall into one group, which keeps the
  // variant pushed first.
  queue.push({5, 4}, 1, false);
  queue.push({6, 0}, 1, false);
  ASSERT_EQ(queue.groups.size(), 1u);
  EXPECT_EQ(queue.groups.begin()->second.variant, 4);
  // The low 16 bits of the key hold the race, so only race 6 is accepted. It was pushed with
  // variant 0 but is asked for with the group's 4.
  sound.accept = [](uint32_t key, int32_t) { return (key & 0xffff) == 6; };
  EXPECT_TRUE(queue.try_flush());
  EXPECT_EQ(Played(), (recording_sound_t::call_t{kb::unit_voice_key(6, 4), 1})) << "played as variant 4";
}

TEST_F(VoiceQueue, EqualRanksAreShuffledForwardOnTheGlobalGenerator) {
  kb::played_voice_queue_t queue;
  // Pushed out of order on purpose: the expected order below starts from 1, 2, 3, 4, so the queue
  // must sort by race before it shuffles.
  for (int32_t race : {3, 1, 2, 4}) queue.push({race, 0}, 1, false);
  // The same shuffle on a copy of the generator's words.
  Random copy = GlobalRandom();
  std::vector<int32_t> order{1, 2, 3, 4};
  // Place i swaps with one of the places 0 to i, so four entries take three draws. The copy is
  // taken before the flush, which moves the global generator on.
  for (size_t i = 1; i < order.size(); ++i) std::swap(order[i], order[copy.Next() % (i + 1)]);
  // With every voice refused, the queue asks for all four and so reveals its whole order.
  sound.accept = [](uint32_t, int32_t) { return false; };
  EXPECT_FALSE(queue.try_flush());
  ASSERT_EQ(sound.asked.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int32_t>(sound.asked[i].key & 0xffff), order[i]) << i;
  EXPECT_EQ(GlobalRandom().x, copy.x) << "three draws taken";
}

TEST_F(VoiceQueue, TheInstalledMakerGivesTheQueueThatPlays) {
  kb::install_battle_drawers();
  {
    std::unique_ptr<kb::voice_queue_t> queue = kb::battle_drawers().make_voice_queue();
    // The maker returns the base type, so the cast proves that the playing queue is the one
    // installed.
    ASSERT_NE(dynamic_cast<kb::played_voice_queue_t*>(queue.get()), nullptr);
    queue->push({9, 0}, 1, false);
    queue->flush();
  }
  // Removes the installed makers again, after the queue they made has ended with its scope.
  kb::set_battle_drawers(nullptr);
  // The flush and the queue's end together play the voice once.
  EXPECT_EQ(sound.asked.size(), 1u);
}

}  // namespace
