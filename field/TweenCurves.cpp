#include "field/TweenCurves.h"

#include "field/Tween.h"

namespace halvik {

namespace {

float Finished(double) { return 1.0f; }

// Numbers 1-22 share their formulas with the easing table's entries of the same place ("t_lerp" to
// "t_rpow4"); only number 0 differs from "t_none".
std::array<TweenCurve, kTweenCurveCount> BuildTable() {
  std::array<TweenCurve, kTweenCurveCount> table{};
  table[kTweenCurveNone] = Finished;
  const auto& named = EasingTable();
  for (size_t i = 1; i < kTweenCurveCount; ++i) table[i] = named[i].curve;
  return table;
}

}  // namespace

const std::array<TweenCurve, kTweenCurveCount>& TweenCurves() {
  static const std::array<TweenCurve, kTweenCurveCount> table = BuildTable();
  return table;
}

TweenCurve FindTweenCurve(int32_t number) {
  if (number < kTweenCurveNone || number > kTweenCurveLast) return nullptr;
  return TweenCurves()[size_t(number)];
}

}  // namespace halvik
