/*
 * Seeds the xorshift generator and turns its steps into real numbers. Seed mixes clock, counter
 * and process values from the installed source into one word, then spreads that over the four
 * state words. The global draws share one generator, seeded on first use, so a replacement source
 * must be installed before then to affect it.
 */
#include "foundation/Random.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/win32/Process.h"

namespace {

std::atomic<uint32_t> g_seedCounter{0};
std::once_flag g_processWordOnce;
uint32_t g_processWord = 0;

// The zero case is split off because shifting a 32-bit value by 32 is undefined.
uint32_t Rotl(uint32_t v, uint32_t n) { return n == 0 ? v : (v << n) | (v >> (32 - n)); }
uint32_t Rotr(uint32_t v, uint32_t n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

uint32_t Spread(uint32_t prev, uint32_t add) { return ((prev ^ (prev >> 30)) * 1812433253u) + add; }

SeedSource g_systemSeedSource;
SeedSource* g_seedSource = &g_systemSeedSource;

}  // namespace

uint64_t SeedSource::SystemFileTime() { return win32::GetSystemTimeAsFileTime(); }
uint32_t SeedSource::ThreadId() { return win32::GetCurrentThreadId(); }
uint32_t SeedSource::ProcessId() { return win32::GetCurrentProcessId(); }
uint32_t SeedSource::Milliseconds() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
SeedSource& GetSeedSource() { return *g_seedSource; }
// The pointer is borrowed, so the source must outlive its use here.
void SetSeedSource(SeedSource* source) { g_seedSource = source ? source : &g_systemSeedSource; }

void Random::Seed() {
  uint64_t fileTime = GetSeedSource().SystemFileTime();
  uint32_t low = static_cast<uint32_t>(fileTime);
  uint32_t high = static_cast<uint32_t>(fileTime >> 32);
  // The counter makes seedings within one clock tick differ.
  uint32_t a = ++g_seedCounter;
  // The first seeding fixes this word for the run; sources installed later change only the time
  // part.
  std::call_once(g_processWordOnce, [] {
    g_processWord = GetSeedSource().ThreadId() ^ GetSeedSource().ProcessId();
  });
  uint32_t s = g_processWord ^ Rotl(a, a % 32) ^ Rotl(low, (a + 4) % 32) ^ Rotr(high, (a + 4) % 32);
  x = Spread(s, 1);
  y = Spread(x, 2);
  z = Spread(y, 3);
  w = Spread(z, 4);
  for (int i = 0; i < 4; ++i) Next();
}

Random& GlobalRandom() {
  static Random random = [] {
    Random r;
    r.Seed();
    return r;
  }();
  return random;
}

double RandomDouble() {
  Random& r = GlobalRandom();
  uint32_t o1 = r.Next();
  uint32_t o2 = r.Next();
  // Two 26-bit halves, first draw on top, give at most 2^52 - 1.
  return static_cast<double>(o1 >> 6) * 67108864.0 + static_cast<double>(o2 >> 6);
}

float RandomReal24() { return static_cast<float>(GlobalRandom().Next() >> 8) * (1.0f / 16777216.0f); }

float RandomReal24Closed() {
  // The largest draw, 16777215, maps to 1.
  return static_cast<float>(static_cast<double>(GlobalRandom().Next() >> 8) * (1.0 / 16777215.0));
}
