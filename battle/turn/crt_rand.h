#pragma once
// The run-time library's `rand` sequence as an object of its own, so that
// nothing else that draws numbers can disturb the computer side's shuffles
// and a test or a headless run can set its state; with the two shuffles the
// computer's turns make: the rejection shuffle on this sequence and the plain
// one on an xorshift generator.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/Random.h"

namespace kestrin::battle {

/// The linear congruential sequence: state x 214013 + 2531011 (mod 2^32), result bits 16 to 30.
class crt_rand_t {
 public:
  static constexpr uint32_t initial_state = 1;
  static constexpr uint32_t multiplier = 214013;
  static constexpr uint32_t increment = 2531011;
  /// The largest result.
  static constexpr uint32_t max_result = 0x7FFF;

  /// One step; a result from 0 to 0x7FFF.
  uint32_t next() {
    state = state * multiplier + increment;
    return (state >> 16) & max_result;
  }

  uint32_t state = initial_state;
};

/// The program's one sequence: state 1 at start, never reseeded by the program (tests and
/// headless runs set its state).
crt_rand_t& crt_rand();

/// An index below n (n at least 1) drawn by rejection: 15-bit results are joined until they can
/// reach n - 1, and a draw in the uneven top part is thrown away and made again.
uint32_t crt_rand_below(crt_rand_t& rand, uint32_t n);

/// Shuffles with the sequence: element i (from the second on) is swapped with the element at an
/// index below i + 1 drawn by `crt_rand_below`.
template <class T>
void shuffle_with_crt_rand(std::vector<T>& items, crt_rand_t& rand = crt_rand()) {
  for (size_t i = 1; i < items.size(); ++i) {
    const uint32_t j = crt_rand_below(rand, static_cast<uint32_t>(i + 1));
    if (j != i) std::swap(items[i], items[j]);
  }
}

/// Shuffles with an xorshift generator: element i (from the second on) is swapped with the element
/// at (next output mod (i + 1)).
template <class T>
void shuffle_with_random(std::vector<T>& items, Random& random) {
  for (size_t i = 1; i < items.size(); ++i) {
    const size_t j = random.Next() % static_cast<uint32_t>(i + 1);
    if (j != i) std::swap(items[i], items[j]);
  }
}

}  // namespace kestrin::battle
