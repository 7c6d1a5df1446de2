/*
 * Supplies seeds through one replaceable source and tells generators when to seed again.
 * Installing a source raises a generation number, which each private generator compares with its
 * own on use.
 */
#include "battle/system/battle_seeds.h"

namespace kestrin::battle {

namespace {

battle_seed_source_t g_clock_seed_source;
battle_seed_source_t* g_battle_seed_source = &g_clock_seed_source;
uint32_t g_battle_seed_generation = 1;

uint64_t splitmix64_next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

uint32_t battle_seed_source_t::mix_word() {
  return GetSeedSource().ProcessId() ^ GetSeedSource().Milliseconds();
}

// Takes one step of the same stream as seed, so the order of calls decides which values each gets.
uint32_t numbered_seed_source_t::mix_word() { return static_cast<uint32_t>(splitmix64_next(state_)); }

void numbered_seed_source_t::seed(Random& random) {
  // An all-zero state would give zeros for ever.
  do {
    const uint64_t a = splitmix64_next(state_);
    const uint64_t b = splitmix64_next(state_);
    random = Random{static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b),
                    static_cast<uint32_t>(b >> 32)};
  } while ((random.x | random.y | random.z | random.w) == 0);
}

battle_seed_source_t& battle_seed_source() { return *g_battle_seed_source; }

void set_battle_seed_source(battle_seed_source_t* source) {
  g_battle_seed_source = source ? source : &g_clock_seed_source;
  // Skips 0 on wrapping, because 0 marks a private generator not yet seeded. Installing the same
  // source again also counts as a change.
  if (++g_battle_seed_generation == 0) g_battle_seed_generation = 1;
}

uint32_t battle_seed_generation() { return g_battle_seed_generation; }

Random& private_random_t::get() {
  // The stored 0 differs from the starting generation 1, which forces the first seeding.
  if (generation_ != g_battle_seed_generation) {
    generation_ = g_battle_seed_generation;
    battle_seed_source().seed(random_);
  }
  return random_;
}

}  // namespace kestrin::battle
