#pragma once
// Random draws for the scripts on the program-wide generator, and the lot
// table: (value, weight) pairs from which one value is drawn by weight.
// Sums and spans are taken in 64 bits, so no script value can overflow them.

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/Random.h"

/// a == b: 0 for 0, else (r >> 1) mod a; otherwise the smaller bound plus
/// (r >> 1) mod (span), both bounds included; a span of 2^32 gives the smaller
/// bound without a draw. r is one step of the generator.
int32_t RandomBetween(int32_t a, int32_t b);
// RandomReal24 (one step w: (w >> 8) x 2^-24, in [0, 1)) is the foundation's.
/// a == b: RandomReal24() x a; otherwise a + RandomReal24() x (b - a) in
/// single precision, or in double where that would overflow.
float RandomRealBetween(float a, float b);

/// The lot table, in the order added; it lives from start to exit.
std::vector<std::pair<int32_t, int32_t>>& LotTable();
/// The sum of all weights, held to the 32-bit range.
int32_t TotalLotWeight();
/// A value drawn by weight; -1 when the weights sum to 0 or less (no draw) or no pair is reached.
int32_t DrawLot();
