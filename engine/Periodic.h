#pragma once
// Wrapping of periodic values such as angles.

namespace kestrin {

/// x wrapped into [0, p); NaN stays NaN, an infinity gives NaN, p <= 0 gives x unchanged.
double wrap_to_period(double p, double x);

}  // namespace kestrin
