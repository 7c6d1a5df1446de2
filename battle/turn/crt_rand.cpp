#include "battle/turn/crt_rand.h"

namespace kestrin::battle {

crt_rand_t& crt_rand() {
  static crt_rand_t sequence;
  return sequence;
}

uint32_t crt_rand_below(crt_rand_t& rand, uint32_t n) {
  if (n <= 1) return 0;
  // 64 bits hold three joined results, enough for any 32-bit n without wrapping.
  for (;;) {
    uint64_t v = 0, m = 0;
    while (m < n - 1) {
      v = (v << 15) + rand.next();
      m = (m << 15) + crt_rand_t::max_result;
    }
    if (v / n < m / n || m % n == n - 1) return static_cast<uint32_t>(v % n);
  }
}

}  // namespace kestrin::battle
