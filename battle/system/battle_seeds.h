#pragma once
// Where a battle's generators take their fresh seeds: the computer side's
// saved seed (filled when a battle is built) and the private generators that
// the battle's phases seed once on first use. One installable source serves
// them all, so a headless run can make every seed of a battle from one number;
// the default seeds from the clock as `Random::Seed` does.

#include <cstdint>

#include "foundation/Random.h"

namespace kestrin::battle {

/// Fills a generator with a fresh seed.
class battle_seed_source_t {
 public:
  virtual ~battle_seed_source_t() = default;
  /// The default: `Random::Seed` (the clock, a running counter, the thread and process).
  virtual void seed(Random& random) { random.Seed(); }
  /// The word a battle's own seed mixes in: the default, the process id and the clock's
  /// milliseconds of the installed `SeedSource`.
  virtual uint32_t mix_word();
};

/// Every seed drawn from one number: the same number gives the same seeds in the same order.
class numbered_seed_source_t : public battle_seed_source_t {
 public:
  explicit numbered_seed_source_t(uint64_t number) : state_(number) {}
  /// The next four words of a splitmix64 stream over the number; never all four zero.
  void seed(Random& random) override;
  /// The low word of the stream's next value.
  uint32_t mix_word() override;

 private:
  uint64_t state_;
};

/// The source in use (the clock's until another is installed).
battle_seed_source_t& battle_seed_source();
/// Installs a source (null restores the clock's); the caller keeps it alive. The private
/// generators seed again from it on their next use.
void set_battle_seed_source(battle_seed_source_t* source);
/// Raised by every `set_battle_seed_source` (never 0).
uint32_t battle_seed_generation();

/// A private generator of the battle: seeded from the source on its first use, and again on the
/// first use after another source was installed; otherwise it runs on for the program's life.
class private_random_t {
 public:
  Random& get();

 private:
  Random random_;
  uint32_t generation_ = 0;
};

}  // namespace kestrin::battle
