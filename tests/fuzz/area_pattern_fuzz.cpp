// The "btlBound" table of drawn area patterns: every pattern it defines is
// built, derived, joined and tested against cells around the centre; each
// list must stay sorted and inside its pattern's box.
#include <cstdint>
#include <cstdlib>
#include <set>

#include "battle/system/area_pattern.h"

using namespace kestrin::battle;

namespace {

void Check(const area_pattern_t& p) {
  for (int d = 0; d < area_directions; ++d) {
    const cell_list_t& cells = *p.cells[d];
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0 && !(cells[i - 1] < cells[i])) std::abort();
      const kestrin::field::grid_2& c = cells[i];
      if (c.x < p.min_x || c.x > p.max_x || c.y < p.min_y || c.y > p.max_y) std::abort();
      if (!pattern_contains(p, {7, -3}, d, {7 + c.x, -3 + c.y})) std::abort();
    }
  }
  for (int32_t y = -3; y <= 3; ++y)
    for (int32_t x = -3; x <= 3; ++x)
      for (int d = -1; d <= area_directions; ++d) pattern_contains(p, {0, 0}, d, {x, y});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  area_pattern_use_count() = 0;
  clear_area_pattern_caches();
  read_btl_bound_patterns(data, size);
  std::set<int32_t> numbers{0, 1, 150};
  for (const btl_bound_record_t& r : read_btl_bound_records(data, size)) numbers.insert(r.number);
  for (int32_t n : numbers) {
    // Large diamonds are valid but slow to walk in every input; the table's numbers above 99 are what is read.
    if (n >= 8 && n <= max_diamond_pattern) continue;
    const area_pattern_t& p = area_pattern(n);
    Check(p);
    Check(derived_area_pattern(p, derived_kind_t::grown));
    Check(derived_area_pattern(p, derived_kind_t::stretched));
    Check(all_directions_pattern(p));
  }
  area_pattern_use_count() = 0;
  clear_area_pattern_caches();
  return 0;
}
