#include "engine/Periodic.h"

#include <cmath>

namespace kestrin {

double wrap_to_period(double p, double x) {
  if (!(p > 0) || std::isnan(x)) return x;
  if (std::isinf(x)) return std::nan("");
  double r = std::fmod(x, p);
  if (r < 0) r += p;
  // A tiny negative remainder can round up to p itself.
  return r >= p ? 0.0 : r;
}

}  // namespace kestrin
