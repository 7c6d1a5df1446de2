#include "battle/system/experience.h"

#include <algorithm>
#include <limits>

#include "battle/system/bytes.h"
#include "battle/system/formulas.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

namespace {

std::optional<experience_curve_t> g_curve;
uint32_t g_curve_generation = 0;

int32_t saturate(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::optional<exp_record_t> exp_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < exp_record_t::size) return std::nullopt;
  exp_record_t r;
  r.first = le_i32(bytes);
  r.end = le_i32(bytes + 4);
  r.factor = lef(bytes + 8);
  return r;
}

experience_curve_t build_experience_curve(const std::vector<exp_record_t>& records) {
  constexpr int32_t levels = max_level + 1;
  std::array<float, levels> need{};
  std::array<float, levels> total{};
  std::array<float, levels> factor{};
  need[1] = 1.0f;
  for (const exp_record_t& r : records) {
    if (r.is_level_one()) {
      need[1] = r.factor;
      continue;
    }
    // Only the curve's own levels are touched, whatever range the record names.
    const int32_t from = std::max(r.first, 0);
    const int32_t to = std::min(r.end, levels);
    for (int32_t i = from; i < to; ++i) factor[i] = r.factor;
  }
  for (int32_t i = 2; i <= max_level; ++i) {
    need[i] = factor[i] * need[i - 1];
    total[i] = total[i - 1] + need[i - 1];
  }
  need[max_level] = 0.0f;

  // Rounded, a total past the int range saturates and NaN gives 0; the
  // differences are taken in 64 bits so that saturated totals cannot wrap.
  experience_curve_t curve{};
  for (int32_t i = 0; i < levels; ++i)
    curve[i] = {round_half_even_saturating(need[i]), round_half_even_saturating(total[i])};
  for (int32_t i = 1; i < max_level; ++i)
    curve[i].to_next = saturate(static_cast<int64_t>(curve[i + 1].total) - curve[i].total);
  curve[max_level].to_next = 0;
  return curve;
}

level_experience_t experience_of_level(int32_t level) {
  if (level <= 0) return {0, 0};
  if (level > max_level) return {0, std::numeric_limits<int32_t>::max()};
  // Other table providers (tests, tools) bring their own curve.
  if (!g_curve || g_curve_generation != tables_generation()) {
    g_curve = build_experience_curve(tables().exp_records());
    g_curve_generation = tables_generation();
  }
  return (*g_curve)[level];
}

void reset_experience_curve() { g_curve.reset(); }

}  // namespace kestrin::battle
