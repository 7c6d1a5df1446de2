#pragma once
// The xorshift128 generator: four 32-bit words, copied, saved and restored
// as they are so that a battle can replay its draws.

#include <cstdint>

/// Where seeds take their clock and process values: the system's until
/// another is installed (tests install fixed values).
class SeedSource {
 public:
  virtual ~SeedSource() = default;
  virtual uint64_t SystemFileTime();
  virtual uint32_t ThreadId();
  virtual uint32_t ProcessId();
  /// Milliseconds of a running clock.
  virtual uint32_t Milliseconds();
};
SeedSource& GetSeedSource();
/// Null restores the system's source.
void SetSeedSource(SeedSource* source);

struct Random {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
  uint32_t w = 0;

  /// Seeds from the time, a run-wide counter and the thread and process ids.
  void Seed();
  /// One step; returns the new w.
  uint32_t Next() {
    uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
  /// Two steps; a whole number below 2^53 (callers scale by 2^-53).
  double NextDouble() {
    uint32_t o1 = Next();
    uint32_t o2 = Next();
    return static_cast<double>(o1 >> 5) * 67108864.0 + static_cast<double>(o2 >> 6);
  }
  /// Two steps as a real in [0, 1) with 53 random bits.
  double NextDouble53() { return NextDouble() * (1.0 / 9007199254740992.0); }
};

/// The program-wide generator, seeded before start-up.
Random& GlobalRandom();

/// Two steps of the global generator; a whole number below 2^52 (callers
/// scale by 2^-52).
double RandomDouble();

/// One step w of the global generator as a real in [0, 1): (w >> 8) x 2^-24.
float RandomReal24();

/// One step w of the global generator as a real in [0, 1]: (w >> 8) / (2^24 - 1).
float RandomReal24Closed();
