#pragma once
// The tween curves by number, as scripts and data files name them with the
// T_ constants. Apart from the named easing table of the director lists:
// here number 0 means "no tween" and gives the end factor at once.

#include <array>
#include <cstddef>
#include <cstdint>

namespace halvik {

/// A tween curve: progress (0..1) to a single-precision factor.
using TweenCurve = float (*)(double progress);

/// The numbers of the first and last curves (T_NONE and T_RPOW4).
inline constexpr int32_t kTweenCurveNone = 0;
inline constexpr int32_t kTweenCurveLast = 22;
/// How many numbered curves there are.
inline constexpr std::size_t kTweenCurveCount = std::size_t(kTweenCurveLast) + 1;

/// The curve functions of the numbers T_NONE (0) to T_RPOW4 (22); number 0 gives 1 for every progress.
const std::array<TweenCurve, kTweenCurveCount>& TweenCurves();
/// The curve of a number, or null outside 0..22 (the T_PI curves and T_SIZE have none here).
TweenCurve FindTweenCurve(int32_t number);

}  // namespace halvik
