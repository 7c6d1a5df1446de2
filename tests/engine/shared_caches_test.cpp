#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/SharedCaches.h"

using kestrin::has_gc_t;
using kestrin::shared_caches_t;

namespace {

using texture_like_t = shared_caches_t<std::string, int, 2>;
using sound_like_t = shared_caches_t<int, int, 8>;

std::shared_ptr<int> Value(int v) { return std::make_shared<int>(v); }

}  // namespace

TEST(SharedCachesTest, FindMissesThenHitsTheInsertedValue) {
  texture_like_t cache;
  EXPECT_FALSE(cache.find("a"));
  auto a = Value(1);
  cache.insert("a", a, 100);
  EXPECT_EQ(cache.find("a"), a);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(SharedCachesTest, InsertionErasesTheMostRecentlyStampedEntry) {
  texture_like_t cache;
  cache.insert("A", Value(1), 100);
  cache.insert("B", Value(2), 200);
  cache.insert("C", Value(3), 150);
  EXPECT_TRUE(cache.find("A"));
  EXPECT_FALSE(cache.find("B")) << "B had the larger stamp";
  EXPECT_TRUE(cache.find("C"));
}

TEST(SharedCachesTest, ALookUpRefreshesTheStampSoTheEntryLookedUpGoesFirst) {
  texture_like_t cache;
  // Stamps below any "now", so the look-up's fresh stamp is the largest.
  cache.insert("A", Value(1), -200);
  cache.insert("B", Value(2), -100);
  ASSERT_TRUE(cache.find("A"));
  cache.insert("C", Value(3), -300);
  EXPECT_FALSE(cache.find("A"));
  EXPECT_TRUE(cache.find("B"));
}

TEST(SharedCachesTest, InsertingAnExistingKeyIntoAFullCacheStillEvicts) {
  texture_like_t cache;
  cache.insert("A", Value(1), 100);
  cache.insert("B", Value(2), 200);
  auto again = Value(10);
  cache.insert("A", again, 50);
  EXPECT_EQ(cache.size(), 1u) << "B was erased before A was replaced";
  EXPECT_EQ(cache.find("A"), again);
}

TEST(SharedCachesTest, CapacityEightErasesOneWhenFullAndNoneBelow) {
  struct case_t {
    int held;
    int erased;
  };
  for (auto [held, erased] : {case_t{8, 1}, case_t{7, 0}}) {
    sound_like_t cache;
    for (int i = 0; i < held; ++i) cache.insert(i, Value(i), i);
    cache.insert(100, Value(100), -1);
    EXPECT_EQ(cache.size(), size_t(held - erased + 1)) << held;
    int survivors = 0;
    for (int i = 0; i < held; ++i) survivors += cache.find(i) ? 1 : 0;
    EXPECT_EQ(survivors, held - erased) << held;
    if (erased) {
      EXPECT_FALSE(cache.find(held - 1)) << "the largest stamp goes";
    }
  }
}

TEST(SharedCachesTest, CachedValuesOutliveEvictionWhileHeld) {
  texture_like_t cache;
  auto held = Value(5);
  std::weak_ptr<int> watch = held;
  cache.insert("A", held, 300);
  cache.insert("B", Value(6), 100);
  cache.insert("C", Value(7), 100);  // erases A
  EXPECT_FALSE(cache.find("A"));
  EXPECT_FALSE(watch.expired());
  held.reset();
  EXPECT_TRUE(watch.expired());
}

namespace {
// A collectable that counts how often it was collected, to see who gc_all reaches.
struct counted_t : has_gc_t {
  explicit counted_t(int* collected) : collected(collected) {}
  void collect() override { ++*collected; }
  int* collected;
};
}  // namespace

// A value's last holder may release a device object under that object's own lock, which other code holds
// while it looks a texture up in the cache: the cache must have let go of its lock by the time a value it
// drops leaves, or the two locks are taken in both orders (a deadlock once two threads do it). Each value here
// asks, as it leaves, whether another thread can reach the cache.
TEST(SharedCachesTest, ValuesLeaveOnlyAfterTheCacheLetsGoOfItsLock) {
  texture_like_t cache;
  std::vector<std::future<size_t>> asks;
  const auto value = [&](int v) {
    return std::shared_ptr<int>(new int(v), [&](int* p) {
      asks.push_back(std::async(std::launch::async, [&] { return cache.size(); }));
      asks.back().wait_for(std::chrono::seconds(5));
      delete p;
    });
  };
  struct Case {
    const char* what;
    std::function<void()> drop;
  };
  const Case cases[] = {
      {"evicted by an insertion", [&] { cache.insert("C", value(3), 300); }},
      {"replaced under its key", [&] { cache.insert("A", value(4), 100); }},
      {"collected", [&] { cache.collect(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cache.collect();
    asks.clear();
    cache.insert("A", value(1), 100);
    cache.insert("B", value(2), 200);
    c.drop();
    ASSERT_FALSE(asks.empty()) << "no value left";
    for (std::future<size_t>& ask : asks)
      EXPECT_EQ(ask.wait_for(std::chrono::seconds(0)), std::future_status::ready)
          << "a value left while the cache held its lock";
  }
  cache.collect();
  asks.clear();
}

TEST(SharedCachesTest, GcAllEmptiesEveryRegisteredCache) {
  int collected = 0;
  {
    texture_like_t a;
    sound_like_t b;
    counted_t counted(&collected);
    has_gc_t::gc_all();
    EXPECT_EQ(collected, 1);
    a.insert("x", Value(1), 0);
    b.insert(1, Value(2), 0);
    has_gc_t::gc_all();
    EXPECT_FALSE(a.find("x"));
    EXPECT_FALSE(b.find(1));
    a.insert("y", Value(3), 0);
    EXPECT_TRUE(a.find("y")) << "a collected cache takes entries again";
  }
  has_gc_t::gc_all();
  EXPECT_EQ(collected, 2) << "a destroyed collectable leaves the registry";
}

TEST(SharedCachesTest, GcAllCallsGcInRegistrationOrder) {
  struct probe_t : has_gc_t {
    std::string* log;
    char name;
    probe_t(std::string* l, char n) : log(l), name(n) {}
    void collect() override { *log += name; }
  };
  std::string log;
  {
    probe_t first(&log, 'a'), second(&log, 'b');
    { probe_t third(&log, 'c'); }
    probe_t fourth(&log, 'd');
    has_gc_t::gc_all();
  }
  // Other registered caches (the texture cache) add nothing to the log.
  EXPECT_EQ(log, "abd");
}

TEST(SharedCachesTest, GcAllSurvivesAGcThatDestroysOtherCaches) {
  struct probe_t : has_gc_t {
    std::string* log;
    char name;
    std::function<void()> on_gc;
    probe_t(std::string* l, char n) : log(l), name(n) {}
    void collect() override {
      *log += name;
      if (on_gc) on_gc();
    }
  };
  std::string log;
  auto second = std::make_unique<probe_t>(&log, 'b');
  auto third = std::make_unique<probe_t>(&log, 'c');
  probe_t first(&log, 'a');
  probe_t fourth(&log, 'd');
  // Registered in the order b, c, a, d: b's collection destroys c, which is then skipped.
  second->on_gc = [&] { third.reset(); };
  has_gc_t::gc_all();
  EXPECT_EQ(log, "bad");
  second.reset();
  log.clear();
  has_gc_t::gc_all();
  EXPECT_EQ(log, "ad");
}

TEST(SharedCachesTest, StampsCountMillisecondsFromTheFirstRequest) {
  int32_t a = kestrin::cache_stamp_now();
  int32_t b = kestrin::cache_stamp_now();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
}
