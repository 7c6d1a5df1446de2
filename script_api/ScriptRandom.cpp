/*
 * Draws integers, reals and weighted lots for the scripts. TotalLotWeight and DrawLot share one
 * 64-bit sum, but only the former clamps it, so a draw still works with the full total.
 */
#include "script_api/ScriptRandom.h"

#include <algorithm>
#include <cmath>

#include "foundation/Random.h"

namespace {

int64_t LotWeightSum() {
  int64_t sum = 0;
  for (const auto& [value, weight] : LotTable()) sum += weight;
  return sum;
}

}  // namespace

int32_t RandomBetween(int32_t a, int32_t b) {
  if (a == b) {
    // Equal bounds make a the divisor below, so zero must leave first.
    if (a == 0) return 0;
    const int64_t r = GlobalRandom().Next() >> 1;
    return static_cast<int32_t>(r % a);
  }
  const int64_t low = std::min(a, b), high = std::max(a, b);
  // Bounds 5 and 2 give low 2 and span 4; r = 10 then yields 2 + 10 % 4 = 4.
  const int64_t span = high - low + 1;
  if (span == (int64_t{1} << 32)) return static_cast<int32_t>(low);
  const int64_t r = GlobalRandom().Next() >> 1;
  return static_cast<int32_t>(low + r % span);
}

float RandomRealBetween(float a, float b) {
  const float r = RandomReal24();
  if (a == b) return r * a;
  const float value = a + r * (b - a);
  // Bounds far apart overflow b - a in single precision (giving an infinity,
  // or NaN for r = 0); the same draw in double lands between the bounds.
  if (!std::isfinite(value)) return static_cast<float>(double(a) + double(r) * (double(b) - double(a)));
  return value;
}

std::vector<std::pair<int32_t, int32_t>>& LotTable() {
  static std::vector<std::pair<int32_t, int32_t>> table;
  return table;
}

int32_t TotalLotWeight() {
  return static_cast<int32_t>(std::clamp<int64_t>(LotWeightSum(), INT32_MIN, INT32_MAX));
}

int32_t DrawLot() {
  const int64_t total = LotWeightSum();
  if (total <= 0) return -1;
  // With weights 2, 0 and 3 the total is 5: d of 0 or 1 picks the first value, 2 to 4 the third.
  const int64_t d = (GlobalRandom().Next() >> 1) % total;
  int64_t running = 0;
  for (const auto& [value, weight] : LotTable()) {
    if (weight == 0) continue;
    running += weight;
    if (running > d) return value;
  }
  return -1;
}
