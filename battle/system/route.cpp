#include "battle/system/route.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>

#include "battle/system/collision.h"
#include "foundation/Random.h"

namespace kestrin::battle {
namespace {

size_t slot_of(uint64_t key, size_t mask) {
  // The product's top bits: they depend on every bit of the key.
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(uint64_t(mask) + 1)));
}

// Twice the slots, the taken ones placed again.
__attribute__((noinline)) void grow_visited(route_pool_t& p) {
  using visited_t = route_pool_t::visited_t;
  std::vector<visited_t> old(p.visited.size() ? p.visited.size() * 2 : 1024);
  old.swap(p.visited);
  const size_t mask = p.visited.size() - 1;
  std::vector<uint32_t> taken;
  taken.swap(p.taken);
  for (uint32_t i : taken) {
    size_t j = slot_of(old[i].key, mask);
    while (p.visited[j].key != visited_t::empty) j = (j + 1) & mask;
    p.visited[j] = old[i];
    p.taken.push_back(static_cast<uint32_t>(j));
  }
}

// Marks a (cell, cost, steps) state visited; false when it already was.
// Costs are never negative, a grid has at most 2^18 cells and a way is
// shorter than that, so cell, steps and cost / 64 pack into 62 bits.
// Inline: the search asks this for every node it enters.
inline __attribute__((always_inline)) bool mark_visited(route_pool_t& p, int32_t cell, int32_t cost,
                                                        uint32_t steps) {
  using visited_t = route_pool_t::visited_t;
  const uint64_t key = (uint64_t(static_cast<uint32_t>(cell)) << 18 | steps) << 26 | static_cast<uint32_t>(cost) >> 6;
  const uint64_t bit = uint64_t(1) << (cost & 63);
  if ((p.taken.size() + 1) * 4 > p.visited.size()) [[unlikely]]
    grow_visited(p);
  const size_t mask = p.visited.size() - 1;
  for (size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
    visited_t& v = p.visited[i];
    if (v.key == key) {
      if (v.bits & bit) return false;
      v.bits |= bit;
      return true;
    }
    if (v.key == visited_t::empty) {
      v.key = key;
      v.bits = bit;
      p.taken.push_back(static_cast<uint32_t>(i));
      return true;
    }
  }
}

int32_t sign_of(int32_t v) { return (v > 0) - (v < 0); }

// a + b, saturating at INT32_MAX: route costs, slopes and surcharges are never negative.
int32_t add_capped(int32_t a, int32_t b) {
  const int64_t v = int64_t(a) + b;
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// The surcharge of a height step, truncated toward zero in single precision.
int64_t height_term(float v) {
  float t = std::trunc(v);
  if (std::isnan(t)) return 0;
  if (t >= 9.0e18f) return INT64_MAX / 4;
  if (t <= -9.0e18f) return INT64_MIN / 4;
  return static_cast<int64_t>(t);
}

}  // namespace

// ---- move budget ----

move_budget_t collision_t::move_budget(const std::shared_ptr<grid_unit_t>& unit, int32_t flags) {
  if (!unit || !unit->cell().in_grid()) return {};
  refresh_if_stale();
  const int64_t g = unit->ground_move(), w = unit->water_move();
  move_budget_t b;
  b.ok = true;
  if (g == 0 && w > 0) {
    // A water-only unit: water steps cost 1 and ground is closed to it, so
    // its range is bounded by its water move rather than free.
    b.ground_cost = closed_cost;
    b.water_cost = 1;
  } else {
    b.ground_cost = w == 0 ? 1 : static_cast<int32_t>(w);
    b.water_cost = w != 0 ? static_cast<int32_t>(g) : closed_cost;
  }
  const field::battle_grid_t& grid = field::battle_grid();
  const int64_t u = (flags & move_flag::unlimited) ? int64_t(grid.width) * int64_t(grid.height) * 4 : 0;
  // 64-bit so that large moves or a large grid cannot overflow; clamped.
  const int64_t budget = int64_t(std::min(b.ground_cost, b.water_cost)) * std::max({g, w, u});
  b.budget = budget > INT32_MAX ? INT32_MAX : static_cast<int32_t>(budget);
  return b;
}

namespace {

// What a unit's own moves allow at each step of a flood: the whole range and the search for the nearest
// of some cells take the same steps.
struct step_rules_t {
  int32_t own_group;
  bool flies;
  float climb_limit;
  int32_t kind_cost[5];  // entering a cell of each kind
};

step_rules_t step_rules(const grid_unit_t& unit, const move_budget_t& budget) {
  step_rules_t r;
  r.own_group = unit.group();
  r.flies = unit.flies();
  r.climb_limit = static_cast<float>(unit.jump()) * 2.5f + 0.1f;
  const bool water_only = unit.ground_move() == 0 && unit.water_move() > 0;
  const int32_t cheaper = std::min(budget.ground_cost, budget.water_cost);
  for (int32_t k = 0; k < 5; ++k) switch (k) {
      case cell_kind::ground: r.kind_cost[k] = budget.ground_cost; break;
      case cell_kind::water: r.kind_cost[k] = budget.water_cost; break;
      // Mixed cells are stood on with a ground move: closed to a water-only unit.
      case cell_kind::mixed: r.kind_cost[k] = water_only ? closed_cost : cheaper; break;
      case cell_kind::flying: r.kind_cost[k] = r.flies ? cheaper : closed_cost; break;
      default: r.kind_cost[k] = closed_cost; break;
    }
  return r;
}

}  // namespace

// ---- group lookup ----

int32_t collision_t::lookup_group(int32_t index, int32_t flags) const {
  std::shared_ptr<grid_unit_t> u = cells_[static_cast<size_t>(index)].unit.lock();
  if (!u) return -1;
  if (u->stays_when_fainted()) {
    if ((flags & move_flag::skip_fainted_staying) && u->is_fainted()) return -1;
    return u->group();
  }
  return u->life() >= 1.0f ? u->group() : -1;
}

// ---- move range ----

std::vector<move_cell_t> collision_t::move_range(const std::shared_ptr<grid_unit_t>& unit, int32_t flags) {
  std::vector<move_cell_t> result;
  move_range(unit, flags, result);
  return result;
}

void collision_t::move_range(const std::shared_ptr<grid_unit_t>& unit, int32_t flags,
                             std::vector<move_cell_t>& result) {
  const field::battle_grid_t& grid = field::battle_grid();
  const int32_t width = grid.width, height = grid.height;
  result.assign(static_cast<size_t>(width) * static_cast<size_t>(height), move_cell_t{});
  const move_budget_t budget = move_budget(unit, flags);
  if (!budget.ok || cells_.size() != result.size()) return;
  refresh_if_stale();

  const step_rules_t rules = step_rules(*unit, budget);
  const int32_t own_group = rules.own_group;
  const bool flies = rules.flies;
  const float climb_limit = rules.climb_limit;
  const int32_t* const kind_cost = rules.kind_cost;
  // A cell's group is the same whenever it is looked up during one flood,
  // so the groups of the linked cells are taken once up front (units are
  // few) and the flood only notes which cells it looked up; the result's
  // groups are written from those notes at the end.
  const size_t cell_count = result.size();
  flood_groups_.assign(cell_count, -1);
  flood_looked_.assign(cell_count, 0);
  flood_hostile_.assign(cell_count, 0);
  int32_t* const groups = flood_groups_.data();
  uint8_t* const looked = flood_looked_.data();
  uint8_t* const hostile = flood_hostile_.data();
  bool any_hostile = false;
  if (units_)
    units_->for_each([&](const std::shared_ptr<grid_unit_t>& u) {
      if (!u) return;
      const grid_2 at = u->cell();
      if (!at.in_grid()) return;
      const int32_t i = cell_index(at.x, at.y);
      if (static_cast<size_t>(i) >= cell_count) return;
      groups[i] = lookup_group(i, flags);
      hostile[i] = groups[i] >= 0 && groups[i] != own_group;
      any_hostile = any_hostile || hostile[i];
    });

  // A first-in first-out queue: entries are only ever added at the back.
  // An entry no better than one already queued for its cell would only be
  // dropped when it comes up (by then the cell holds at least that much),
  // so it is never queued: every queued entry strictly improves its cell.
  std::vector<flood_entry_t>& queue = flood_queue_;  // kept between calls: no fresh pages each time
  queue.clear();
  flood_best_.assign(cell_count, -1);
  int32_t* const queued = flood_best_.data();
  const grid_2 start = unit->cell();
  {
    const int32_t si = cell_index(start.x, start.y);
    queued[si] = budget.budget;
    queue.push_back({si, budget.budget, 0});
  }

  // The cost of stepping onto each kind (closed_cost for anything unknown).
  const int8_t* const kinds = kinds_.data();
  const float* const heights = heights_.data();
  const bool blocked_any = !blocked_.empty();
  const bool zone_of_control = !(flags & move_flag::no_zone_of_control);
  const bool units_never_close = (flags & move_flag::units_never_close) != 0;
  const bool units_close = (flags & move_flag::units_close) != 0;
  move_cell_t* const out = result.data();
  const int32_t step_index[4] = {width, 1, -width, -1};
  // The other three neighbours of a zone-of-control test, in the order they are looked at.
  static constexpr int zone_order[4][3] = {{1, 3, 2}, {2, 0, 3}, {3, 1, 0}, {0, 2, 1}};

  for (size_t head = 0; head < queue.size(); ++head) {
    const flood_entry_t entry = queue[head];
    const int32_t ci = entry.cell;
    move_cell_t& mc = out[ci];
    if (mc.remaining >= entry.remaining) continue;
    mc.remaining = entry.remaining;
    const int32_t ex = ci % width, ey = ci / width;
    // Directions whose neighbour lies inside the grid, and those holding a unit of another group.
    const uint32_t inside_mask = uint32_t(ey + 1 < height) | uint32_t(ex + 1 < width) << 1 | uint32_t(ey > 0) << 2 |
                                 uint32_t(ex > 0) << 3;
    uint32_t hostile_mask = 0;
    if (any_hostile)
      for (int k = 0; k < 4; ++k)
        if ((inside_mask >> k & 1) && hostile[ci + step_index[k]]) hostile_mask |= 1u << k;
    // Neighbours the zone-of-control tests looked up.
    uint32_t zone_looked = 0;
    const float c_height = heights[ci];
    for (int d = 0; d < 4; ++d) {
      if (mc.checked[d] && !mc.open[d]) continue;
      if (!(inside_mask >> d & 1)) {
        mc.checked[d] = 1;
        mc.open[d] = 0;
        continue;
      }
      const int32_t ni = ci + step_index[d];
      const int32_t kind = kinds[ni];
      const int32_t cost = static_cast<uint32_t>(kind) < 5u ? kind_cost[kind] : closed_cost;
      if (cost >= closed_cost) {
        mc.checked[d] = 1;
        mc.open[d] = 0;
        continue;
      }
      const int64_t left64 = int64_t(entry.remaining) - cost;
      if (left64 < 0) continue;
      const int32_t left = static_cast<int32_t>(left64);
      looked[ni] = 1;
      if (mc.checked[d]) {
        if (left > queued[ni]) {
          queued[ni] = left;
          queue.push_back({ni, left, entry.steps + 1});
        }
        continue;
      }
      mc.checked[d] = 1;
      const int32_t n_group = groups[ni];
      // can_climb, both cells being inside.
      bool pass = flies || std::fabs(heights[ni] - c_height) <= climb_limit;
      if (pass && blocked_any) pass = blocked_.count({ex, ey, ex + direction_x[d], ey + direction_y[d]}) == 0;
      if (pass && !units_never_close && n_group >= 0) pass = !units_close && n_group == own_group;
      if (pass && zone_of_control && entry.steps != 0) {
        const uint32_t others = inside_mask & ~(1u << d);
        if ((hostile_mask & others) == 0) {
          zone_looked |= others;
        } else {
          pass = false;
          for (int k : zone_order[d]) {
            if (!(others >> k & 1)) continue;
            zone_looked |= 1u << k;
            if (hostile_mask >> k & 1) break;
          }
        }
      }
      if (!pass) {
        mc.open[d] = 0;
        continue;
      }
      mc.open[d] = 1;
      if (left > queued[ni]) {
        queued[ni] = left;
        queue.push_back({ni, left, entry.steps + 1});
      }
    }
    if (zone_looked)
      for (int k = 0; k < 4; ++k)
        if (zone_looked >> k & 1) looked[ci + step_index[k]] = 1;
  }
  for (size_t i = 0; i < cell_count; ++i)
    if (looked[i]) out[i].group = groups[i];
}

// ---- nearest of some cells ----

int32_t collision_t::nearest_remaining(const std::shared_ptr<grid_unit_t>& unit, int32_t flags,
                                       const std::vector<grid_2>& cells, int64_t floor) {
  const field::battle_grid_t& grid = field::battle_grid();
  const int32_t width = grid.width, height = grid.height;
  const size_t cell_count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const move_budget_t budget = move_budget(unit, flags);
  if (!budget.ok || cells_.size() != cell_count || cell_count == 0) return -1;
  refresh_if_stale();

  // The flood's steps, as `move_range` takes them: a step's cost depends only on the cell entered
  // and whether it is allowed only on the cells at its ends, so the flood leaves on each cell the
  // budget less its cheapest way in. Taking the cells best first, the first of the cells met is
  // the one with the most left.
  const step_rules_t rules = step_rules(*unit, budget);
  const int32_t own_group = rules.own_group;
  const bool flies = rules.flies;
  const float climb_limit = rules.climb_limit;
  const int32_t* const kind_cost = rules.kind_cost;

  flood_groups_.assign(cell_count, -1);
  flood_hostile_.assign(cell_count, 0);
  flood_looked_.assign(cell_count, 0);  // here: the cells sought
  int32_t* const groups = flood_groups_.data();
  uint8_t* const hostile = flood_hostile_.data();
  uint8_t* const sought = flood_looked_.data();
  bool any_sought = false;
  for (const grid_2& c : cells) {
    if (!c.in_grid()) continue;
    const int32_t i = cell_index(c.x, c.y);
    if (static_cast<size_t>(i) >= cell_count) continue;
    sought[i] = 1;
    any_sought = true;
  }
  if (!any_sought) return -1;
  bool any_hostile = false;
  if (units_)
    units_->for_each([&](const std::shared_ptr<grid_unit_t>& u) {
      if (!u) return;
      const grid_2 at = u->cell();
      if (!at.in_grid()) return;
      const int32_t i = cell_index(at.x, at.y);
      if (static_cast<size_t>(i) >= cell_count) return;
      groups[i] = lookup_group(i, flags);
      hostile[i] = groups[i] >= 0 && groups[i] != own_group;
      any_hostile = any_hostile || hostile[i];
    });

  flood_best_.assign(cell_count, -1);
  int32_t* const best = flood_best_.data();
  // A heap of (budget left, cell), the most left on top; an entry beaten since it was added is stale.
  std::vector<std::pair<int32_t, int32_t>>& heap = nearest_heap_;
  heap.clear();
  const grid_2 start = unit->cell();
  const int32_t si = cell_index(start.x, start.y);
  best[si] = budget.budget;
  heap.push_back({budget.budget, si});
  const int8_t* const kinds = kinds_.data();
  const float* const heights = heights_.data();
  const bool blocked_any = !blocked_.empty();
  const bool zone_of_control = !(flags & move_flag::no_zone_of_control);
  const bool units_never_close = (flags & move_flag::units_never_close) != 0;
  const bool units_close = (flags & move_flag::units_close) != 0;
  const int32_t step_index[4] = {width, 1, -width, -1};

  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const auto [left_here, ci] = heap.back();
    heap.pop_back();
    if (left_here < best[ci]) continue;
    if (left_here < floor) return -1;
    if (sought[ci]) return left_here;
    const int32_t ex = ci % width, ey = ci / width;
    const uint32_t inside_mask = uint32_t(ey + 1 < height) | uint32_t(ex + 1 < width) << 1 | uint32_t(ey > 0) << 2 |
                                 uint32_t(ex > 0) << 3;
    uint32_t hostile_mask = 0;
    if (any_hostile)
      for (int k = 0; k < 4; ++k)
        if ((inside_mask >> k & 1) && hostile[ci + step_index[k]]) hostile_mask |= 1u << k;
    const float c_height = heights[ci];
    for (int d = 0; d < 4; ++d) {
      if (!(inside_mask >> d & 1)) continue;
      const int32_t ni = ci + step_index[d];
      const int32_t kind = kinds[ni];
      const int32_t cost = static_cast<uint32_t>(kind) < 5u ? kind_cost[kind] : closed_cost;
      if (cost >= closed_cost) continue;
      const int64_t left64 = int64_t(left_here) - cost;
      if (left64 < 0) continue;
      const int32_t left = static_cast<int32_t>(left64);
      if (left <= best[ni]) continue;
      const int32_t n_group = groups[ni];
      bool pass = flies || std::fabs(heights[ni] - c_height) <= climb_limit;
      if (pass && blocked_any) pass = blocked_.count({ex, ey, ex + direction_x[d], ey + direction_y[d]}) == 0;
      if (pass && !units_never_close && n_group >= 0) pass = !units_close && n_group == own_group;
      // Only the first step, from the unit's own cell, ignores the zone of control.
      if (pass && zone_of_control && ci != si) pass = (hostile_mask & inside_mask & ~(1u << d)) == 0;
      if (!pass) continue;
      best[ni] = left;
      heap.push_back({left, ni});
      std::push_heap(heap.begin(), heap.end());
    }
  }
  return -1;
}

// ---- route search ----
//
// The search is the depth-first visit the game has always made: from the
// target toward the unit, directions nearest the unit first, every (cell,
// cost, steps) state visited once, a node cut off when its cost with its
// own surcharges exceeds the best cost or its steps would reach the best
// steps. Its answer depends on that order, so it is kept; what is saved is
// the visit of subtrees that cannot hold an end.
//
// Two facts make that possible:
// - A node is an end exactly when each of its ways would cost more than the
//   best cost, that is when the best cost lies less than its smallest slope
//   above its own cost with surcharges (its window). A node is only visited
//   when that cost is within the best cost and its steps are below the best
//   steps, so every end found is better than the record: the record holds
//   one end at a time (the cap on ends never binds) and changes only
//   downward.
// - Whether any end lies within reach of a node is bounded from above by
//   `reach`: the most a way of at most the steps left can add before it
//   ends in a window (or at the unit). A node whose distance below the best
//   cost is at least that holds no end in its subtree, under this record or
//   as long as it lasts, so visiting its subtree would only mark states.
//   Such a node is marked and kept as a root instead. Later visits meet
//   those states only through the same marks, so the marks matter only once
//   a state could lead to an end; any such state lies in the subtree of a
//   root that could then do so too (the bound only grows along a way). So
//   when the record improves, the roots that can now reach an end have
//   their subtrees marked, with the same rule applied within them.

namespace {

constexpr int64_t unbounded = INT64_MAX / 4;

// The first index from `from` on whose value lies above `limit` (`count` when none), four at a time.
inline __attribute__((always_inline)) size_t first_above(const int32_t* values, size_t from, size_t count,
                                                        int32_t limit) {
  using lanes_t = int32_t __attribute__((vector_size(16)));
  const lanes_t top = lanes_t{} + limit;
  size_t i = from;
  for (; i + 4 <= count; i += 4) {
    lanes_t x;
    std::memcpy(&x, values + i, sizeof x);
    const lanes_t above = x > top;
    uint64_t halves[2];
    std::memcpy(halves, &above, sizeof halves);
    // A lane above is all ones: its first bit tells which it is.
    if (halves[0]) return i + (std::countr_zero(halves[0]) >> 5);
    if (halves[1]) return i + 2 + (std::countr_zero(halves[1]) >> 5);
  }
  for (; i < count; ++i)
    if (values[i] > limit) return i;
  return count;
}

// The most steps a way from a cell with this remaining budget can take.
uint32_t reach_cap_of(const route_cache_t& c, int32_t remaining) {
  const int64_t climb = std::max<int64_t>(int64_t(c.reach_top) - remaining, 0);
  return static_cast<uint32_t>(std::min<int64_t>(climb / c.reach_step, c.reach_longest));
}

// Bounds are kept in 16 bits: one at or above this stands for unbounded
// (two such add up within 16 bits). Costs of ways that long are rare, and
// a bound taken as unbounded only cuts less.
using bound_t = route_cache_t::bound_t;
constexpr bound_t reach_unbounded = (bound_t(1) << 14) - 1;

// v[j] = max(v[j], min(add + from[j], unbounded)) for j below count, eight
// at a time (every term at most unbounded: no sum overflows).
void merge_bounds(bound_t* __restrict v, const bound_t* __restrict from, uint32_t count, bound_t add) {
  using lanes_t = bound_t __attribute__((vector_size(16)));
  constexpr uint32_t lanes = sizeof(lanes_t) / sizeof(bound_t);
  uint32_t j = 0;
  if (count >= lanes) {
    lanes_t a, top, x, y;
    for (uint32_t k = 0; k < lanes; ++k) a[k] = add, top[k] = reach_unbounded;
    for (; j + lanes <= count; j += lanes) {
      std::memcpy(&x, from + j, sizeof x);
      std::memcpy(&y, v + j, sizeof y);
      x += a;
      x = x < top ? x : top;
      y = y > x ? y : x;
      std::memcpy(v + j, &y, sizeof y);
    }
  }
  for (; j < count; ++j) v[j] = std::max(v[j], std::min<bound_t>(static_cast<bound_t>(add + from[j]), reach_unbounded));
}

// v[j] = max(floor, min(add + from[j], unbounded)) for j below count: the
// first way's bounds over the cell's own window, eight at a time.
void first_bounds(bound_t* __restrict v, const bound_t* __restrict from, uint32_t count, bound_t add,
                  bound_t floor) {
  using lanes_t = bound_t __attribute__((vector_size(16)));
  constexpr uint32_t lanes = sizeof(lanes_t) / sizeof(bound_t);
  uint32_t j = 0;
  if (count >= lanes) {
    lanes_t a, top, low, x;
    for (uint32_t k = 0; k < lanes; ++k) a[k] = add, top[k] = reach_unbounded, low[k] = floor;
    for (; j + lanes <= count; j += lanes) {
      std::memcpy(&x, from + j, sizeof x);
      x += a;
      x = x < top ? x : top;
      x = x > low ? x : low;
      std::memcpy(v + j, &x, sizeof x);
    }
  }
  for (; j < count; ++j)
    v[j] = std::max(floor, std::min<bound_t>(static_cast<bound_t>(add + from[j]), reach_unbounded));
}

// v[j] = max(v[j], value) for j below count, eight at a time.
void raise_bounds(bound_t* __restrict v, uint32_t count, bound_t value) {
  using lanes_t = bound_t __attribute__((vector_size(16)));
  constexpr uint32_t lanes = sizeof(lanes_t) / sizeof(bound_t);
  uint32_t j = 0;
  if (count >= lanes) {
    lanes_t a, x;
    for (uint32_t k = 0; k < lanes; ++k) a[k] = value;
    for (; j + lanes <= count; j += lanes) {
      std::memcpy(&x, v + j, sizeof x);
      x = x > a ? x : a;
      std::memcpy(v + j, &x, sizeof x);
    }
  }
  for (; j < count; ++j) v[j] = std::max(v[j], value);
}

// v[j] = value for j below count, eight at a time.
void fill_bounds(bound_t* __restrict v, uint32_t count, bound_t value) {
  using lanes_t = bound_t __attribute__((vector_size(16)));
  constexpr uint32_t lanes = sizeof(lanes_t) / sizeof(bound_t);
  uint32_t j = 0;
  if (count >= lanes) {
    lanes_t a;
    for (uint32_t k = 0; k < lanes; ++k) a[k] = value;
    for (; j + lanes <= count; j += lanes) std::memcpy(v + j, &a, sizeof a);
  }
  for (; j < count; ++j) v[j] = value;
}

}  // namespace

std::vector<grid_2> collision_t::route(const std::shared_ptr<grid_unit_t>& unit, const grid_2& target,
                                       const std::vector<move_cell_t>& range, bool waypoints, bool limit_ends,
                                       route_pool_t* pool) {
  // The record never holds more than one end (see above), so the cap of
  // route_end_limit ends cannot bind whether or not the caller asks for it.
  (void)limit_ends;
  const field::battle_grid_t& grid = field::battle_grid();
  const int32_t width = grid.width, height = grid.height;
  const size_t cell_count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!unit || range.size() < cell_count || cells_.size() != cell_count || !target.in_grid()) return {};
  const move_cell_t& target_cell = range[static_cast<size_t>(cell_index(target.x, target.y))];
  if (!target_cell.is_free_reachable()) return {};

  route_pool_t local;
  route_pool_t& p = pool ? *pool : local;
  route_cache_t& c = route_cache_;
  p.frames.clear();
  p.best.clear();
  p.roots.clear();
  p.root_until.clear();
  p.marking.clear();
  p.reach_stack.clear();
  // Only the slots the last search took need emptying.
  for (uint32_t i : p.taken) p.visited[i] = {};
  p.taken.clear();

  const grid_2 start = unit->cell();
  const bool height_costs = !unit->flies();
  const bool prefer = unit->ground_move() != unit->water_move();
  const int32_t preferred = unit->ground_move() < unit->water_move() ? cell_kind::water : cell_kind::ground;
  const route_cache_t::context_t context{grid_serial_, width,  height,   start.x,
                                        start.y,      height_costs, prefer, preferred};
  static_assert(sizeof(move_cell_t) == 16 && std::has_unique_object_representations_v<move_cell_t>);
  static_assert(sizeof(route_cache_t::ways_t) == 32);
  static_assert(route_unit_surcharge + route_terrain_surcharge <= INT16_MAX);
  if (c.ways.size() != cell_count || !(c.context == context) || c.context_range.size() != range.size() ||
      std::memcmp(c.context_range.data(), range.data(), range.size() * sizeof(move_cell_t)) != 0) {
    // Another grid, range or unit: what the last searches worked out no longer holds.
    c.context = context;
    c.context_range = range;
    if (c.ways.size() != cell_count || ++c.search == 0) {
      c.ways.assign(cell_count, {});
      c.search = 1;
    }
    int32_t top = 0;
    uint32_t reached = 0;
    for (size_t i = 0; i < cell_count; ++i)
      if (range[i].remaining >= 0) {
        top = std::max(top, range[i].remaining);
        ++reached;
      }
    int32_t step = 0;
    for (size_t i = 0; i < cell_count; ++i)
      if (range[i].remaining >= 0) step = std::gcd(step, top - range[i].remaining);
    c.reach_top = top;
    c.reach_step = std::max(step, 1);
    c.reach_longest = reached > 0 ? reached - 1 : 0;
    // Room for every block the searches may ask for, taken at once (blocks
    // never move; the pages a search never reaches are never touched), one
    // entry per step left while that fits in the pool's room, else one per
    // few steps.
    auto room_for = [&](uint32_t stride) {
      size_t room = 0;
      for (size_t i = 0; i < cell_count; ++i)
        if (range[i].remaining >= 0) room += (reach_cap_of(c, range[i].remaining) + stride - 1) / stride + 1;
      return room;
    };
    uint32_t stride = 1;
    size_t room = room_for(stride);
    while (room > p.bound_room && stride <= c.reach_longest) room = room_for(stride *= 2);
    c.reach_stride = stride;
    c.reach_used = 0;
    if (c.reach_room < room) {
      c.reach_values.reset();
      c.reach_values.reset(new bound_t[room]);  // left unset: every block is written whole before it is read
      c.reach_room = room;
    }
  }
  int32_t best_cost = INT32_MAX;
  uint32_t best_steps = 0xffffffffu;
  const move_cell_t* const moves = range.data();
  const int8_t* const kinds = kinds_.data();
  const float* const edges = edges_.data();
  const int32_t step_index[4] = {width, 1, -width, -1};

  // The ways out of a cell depend on the cell alone (the range, the grid
  // and the unit's cell), so each cell's are worked out once for as long as
  // those stay the same; out of line, so that the lookup that finds them
  // done stays small enough to inline.
  auto work_out_ways = [&](route_cache_t::ways_t& w, int32_t ci) __attribute__((noinline)) {
    const int32_t x = ci % width, y = ci / width;
    w = route_cache_t::ways_t{};
    w.search = c.search;
    int32_t surcharge = 0;
    if (moves[ci].group >= 0) surcharge += route_unit_surcharge;
    const int32_t kind = kinds[ci];
    if (prefer && kind != cell_kind::mixed && kind != preferred) surcharge += route_terrain_surcharge;
    w.surcharge = static_cast<int16_t>(surcharge);
    // Nearest the unit first, equal distances in table order. The squares
    // are whole numbers well below 2^24 (a side holds at most 512 cells),
    // so integers give what single precision gives.
    uint8_t order[4] = {0, 1, 2, 3};
    int32_t dist[4];
    for (int d = 0; d < 4; ++d) {
      const int32_t dx = x + direction_x[d] - start.x, dy = y + direction_y[d] - start.y;
      dist[d] = dx * dx + dy * dy;
    }
    for (int i = 1; i < 4; ++i)
      for (int j = i; j > 0 && dist[order[j]] < dist[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    const move_cell_t& m = moves[ci];
    for (const uint8_t d : order) {
      const int32_t nx = x + direction_x[d], ny = y + direction_y[d];
      if (static_cast<uint32_t>(nx) >= static_cast<uint32_t>(width) ||
          static_cast<uint32_t>(ny) >= static_cast<uint32_t>(height))
        continue;
      const int32_t ni = ci + step_index[d];
      const move_cell_t& mn = moves[ni];
      const int back = (d + 2) & 3;
      // Only toward more remaining budget, by a step the flood allowed from n to c.
      if (!(m.remaining < mn.remaining && mn.open[back])) continue;
      int64_t slope = 0;
      if (height_costs) {
        const float delta = edges[ni * 4 + back] - edges[ci * 4 + d];
        if (delta > 0.1f)
          slope = -height_term((delta / 2.5f) * -100.0f / 3.0f);
        else if (delta < -0.1f)
          slope = -height_term((delta / -2.5f) * -100.0f / 6.0f);
      }
      w.directions = static_cast<uint8_t>(w.directions | d << (2 * w.count));
      // Costs are never negative and saturate at INT32_MAX: any slope from
      // there up adds alike.
      w.slope[w.count] = static_cast<int32_t>(std::min<int64_t>(slope, INT32_MAX));
      ++w.count;
    }
  };
  auto ways_of = [&](int32_t ci) -> const route_cache_t::ways_t& {
    route_cache_t::ways_t& w = c.ways[static_cast<size_t>(ci)];
    if (w.search != c.search) [[unlikely]]
      work_out_ways(w, ci);
    return w;
  };
  // The cell the k-th way of ci (its ways w) leads to.
  auto next_of = [&](const route_cache_t::ways_t& w, int32_t ci, int k) { return ci + step_index[w.direction(k)]; };

  // The most a way of at most `left` steps from ci can add to a node's cost
  // with surcharges and still end in a window or at the unit, the window
  // included (unbounded when the unit is in reach). A node more than that
  // below the best cost holds no end within `left` steps. Along a way c to
  // n adding a, reach(c, left) >= a + reach(n, left - 1).
  // A cell's bounds for every number of steps left are worked out at once,
  // from those of the cells its ways lead to (a way never comes back to a
  // cell: it only climbs in remaining budget), and kept in one block: a
  // short loop over the block instead of a lookup per (cell, steps left).
  // With a stride above 1 (a block per step would not fit), entry j stands
  // for j x stride steps left (the last for the cell's cap): any fewer
  // steps left read the same entry, a bound no lower than theirs.
  const uint32_t stride = c.reach_stride;
  auto entry_of = [stride](uint32_t left, uint32_t cap) {
    left = std::min(left, cap);  // no way from the cell is longer
    return stride == 1 ? left : (left + stride - 1) / stride;
  };
  auto work_out_block = [&](route_cache_t::ways_t& w, int32_t ci) __attribute__((noinline)) {
    const uint32_t cap = reach_cap_of(c, moves[ci].remaining);
    const uint32_t last = entry_of(cap, cap);
    bound_t* const v = c.reach_values.get() + c.reach_used;
    const bound_t window = static_cast<bound_t>(std::min<int64_t>(w.window(), reach_unbounded));
    // Per step, the window and then each way's bounds over what is there;
    // with a stride of 1 the first way writes its bounds over the window
    // at once instead.
    const bool first_writes = stride == 1 && window < reach_unbounded && w.count > 0;
    if (first_writes)
      v[0] = window;
    else
      fill_bounds(v, last + 1, window);
    if (window < reach_unbounded)
      for (uint8_t k = 0; k < w.count; ++k) {
        const route_cache_t::ways_t& wn = c.ways[static_cast<size_t>(next_of(w, ci, k))];
        const bound_t* const vn = c.reach_values.get() + wn.reach_at;
        const uint32_t last_n = entry_of(wn.reach_cap, wn.reach_cap);
        const bound_t add =
            static_cast<bound_t>(std::min<int64_t>(int64_t(w.slope[k]) + wn.surcharge, reach_unbounded));
        if (stride == 1) {
          // Entry j of c from entry j - 1 of n, and from n's last past it.
          const uint32_t shifted = std::min(last, last_n + 1);
          const bound_t top = std::min<bound_t>(static_cast<bound_t>(add + vn[last_n]), reach_unbounded);
          if (first_writes && k == 0) {
            first_bounds(v + 1, vn, shifted, add, window);
            fill_bounds(v + shifted + 1, last - shifted, std::max(window, top));
          } else {
            merge_bounds(v + 1, vn, shifted, add);
            raise_bounds(v + shifted + 1, last - shifted, top);
          }
        } else {
          for (uint32_t j = 1; j <= last; ++j) {
            const uint32_t left = std::min(j * stride, cap);
            const bound_t from = vn[entry_of(left - 1, wn.reach_cap)];
            v[j] = std::max(v[j], std::min<bound_t>(static_cast<bound_t>(add + from), reach_unbounded));
          }
        }
      }
    w.reach_cap = cap;
    w.reach_at = static_cast<uint32_t>(c.reach_used);
    c.reach_used += last + 1;
  };
  // Works out the block of ci, first (depth first, by an explicit stack)
  // for the cells its ways lead to.
  auto build_block = [&](int32_t ci) __attribute__((noinline)) {
    std::vector<int32_t>& stack = p.reach_stack;
    stack.push_back(ci);
    while (!stack.empty()) {
      const int32_t cell = stack.back();
      route_cache_t::ways_t& w = c.ways[static_cast<size_t>(cell)];  // current: asked before it was pushed
      if (w.reach_at != route_cache_t::ways_t::no_block) {
        stack.pop_back();  // pushed twice, on two ways to it
        continue;
      }
      const size_t before = stack.size();
      for (uint8_t k = 0; k < w.count; ++k)
        if (const int32_t n = next_of(w, cell, k); ways_of(n).reach_at == route_cache_t::ways_t::no_block)
          stack.push_back(n);
      if (stack.size() != before) continue;
      stack.pop_back();
      work_out_block(w, cell);
    }
  };
  // w: the ways of ci, as `ways_of` gives them.
  auto reach = [&](const route_cache_t::ways_t& w, int32_t ci, uint32_t left) __attribute__((always_inline)) {
    if (w.reach_at == route_cache_t::ways_t::no_block) [[unlikely]]
      build_block(ci);
    const bound_t r = c.reach_values[w.reach_at + entry_of(left, w.reach_cap)];
    return r >= reach_unbounded ? unbounded : int64_t(r);
  };

  // Whether the subtree of a node at ci with cost-with-surcharges t and
  // `steps` steps may hold an end under the present record. When not,
  // `until` gets the best cost it stays so down to. That is asked again
  // only once a better end is found, which has fewer steps: by then at
  // most one step fewer is left, and the bound is at most that for one
  // step fewer (no more than this one's, so no more than the best cost).
  // w: the ways of ci.
  auto may_end = [&](const route_cache_t::ways_t& w, int32_t ci, int32_t t, uint32_t steps, int64_t& until)
                     __attribute__((always_inline)) {
    if (best_cost == INT32_MAX) return true;  // no record yet: nothing is cut by cost
    const int64_t below = int64_t(best_cost) - t;
    const int64_t window = w.window();
    if (below < window) return true;  // an end itself
    const uint32_t left = best_steps - 1 - steps;
    const int64_t bound = left > 0 ? std::max(window, reach(w, ci, left)) : window;
    if (below < bound) return true;
    until = t + (left > 1 ? std::max(window, reach(w, ci, left - 1)) : window);
    return false;
  };

  // Roots keep their `until` apart from the rest, so that finding those
  // the best cost has fallen below is a short scan.
  // Records are written field by field in place here and below: one put
  // together apart and then copied is read back whole before its narrow
  // writes have settled.
  auto keep_root = [&](int32_t cell, int32_t t, uint32_t steps, int64_t until) {
    route_pool_t::root_t& r = p.roots.emplace_back();
    r.cell = cell;
    r.t = t;
    r.steps = steps;
    p.root_until.push_back(static_cast<int32_t>(until));
  };
  auto push_mark = [&](int32_t cell, int32_t t, uint32_t steps) {
    route_pool_t::mark_t& m = p.marking.emplace_back();
    m.cell = cell;
    m.t = t;
    m.steps = steps;
    m.next = 0;
  };
  auto drop_root = [&](size_t i) {
    p.roots[i] = p.roots.back();
    p.roots.pop_back();
    p.root_until[i] = p.root_until.back();
    p.root_until.pop_back();
  };

  // Marks the subtrees of the roots that may now hold an end, as their
  // visits would have (keeping, within them, roots that still may not).
  // The marks are the same in any order of the roots: a walk stops at a
  // state another has marked, whose subtree that one marks (or keeps).
  auto reopen = [&]() {
    for (size_t i = 0;;) {
      i = first_above(p.root_until.data(), i, p.root_until.size(), best_cost);  // the others stay unable (or cut off)
      if (i == p.roots.size()) break;
      const route_pool_t::root_t r = p.roots[i];
      const int32_t t = r.t;
      if (!(t <= best_cost && uint64_t(r.steps) + 1 <= best_steps)) {
        drop_root(i);  // nothing under it passes any more
        continue;
      }
      if (int64_t until = 0; !may_end(ways_of(r.cell), r.cell, t, r.steps, until)) {
        p.root_until[i] = static_cast<int32_t>(until);  // at most the best cost: not met again in this scan
        ++i;
        continue;
      }
      drop_root(i);
      push_mark(r.cell, t, r.steps);
      while (!p.marking.empty()) {
        route_pool_t::mark_t& m = p.marking.back();
        const route_cache_t::ways_t& w = ways_of(m.cell);
        if (m.next == w.count) {
          p.marking.pop_back();
          continue;
        }
        const int k = m.next++;
        const int32_t f = add_capped(m.t, w.slope[k]);
        if (f > best_cost) continue;
        const int32_t n = next_of(w, m.cell, k);
        const route_cache_t::ways_t& wn = ways_of(n);
        const int32_t tn = add_capped(f, wn.surcharge);
        const uint32_t sn = m.steps + 1;
        if (!(tn <= best_cost && uint64_t(sn) + 1 <= best_steps)) continue;
        if (!mark_visited(p, n, f, sn)) continue;
        int64_t until = 0;
        if (may_end(wn, n, tn, sn, until))
          push_mark(n, tn, sn);  // m is not used past this point
        else
          keep_root(n, tn, sn, until);
      }
    }
  };

  // Entering a node: steps a to d of the visit. Pushes a frame when the node
  // may be extended; otherwise the visit ends here.
  auto enter = [&](const route_node_t& n, int32_t ci) __attribute__((always_inline)) {
    const route_cache_t::ways_t& w = ways_of(ci);
    const int32_t tt = add_capped(n.cost, w.surcharge);
    // A node cut off here is not offered as an end: only nodes from which no
    // neighbour qualified are. The best record only ever tightens, so a node
    // cut off now would be cut off at any later visit too: it need not be
    // remembered as visited.
    if (!(tt <= best_cost && uint64_t(n.steps) + 1 <= best_steps)) return;
    if (!mark_visited(p, ci, n.cost, n.steps)) return;
    int64_t until = 0;
    if (!may_end(w, ci, tt, n.steps, until)) {
      keep_root(ci, tt, n.steps, until);
      return;
    }
    route_pool_t::frame_t& nf = p.frames.emplace_back();
    nf.node = n;
    nf.cell = ci;
    nf.t = tt;
    nf.next = 0;
    nf.extended = false;
  };

  enter(route_node_t{target.x, target.y, 0, 0, -1}, cell_index(target.x, target.y));
  while (!p.frames.empty()) {
    route_pool_t::frame_t& f = p.frames.back();
    const route_cache_t::ways_t& w = ways_of(f.cell);
    if (f.next >= w.count) {
      if (!f.extended) {
        // An end, better than the record (see above): its way is the stack
        // from here down to the target.
        assert(f.node.cost <= best_cost && f.node.steps < best_steps);
        best_cost = f.node.cost;
        best_steps = f.node.steps;
        const size_t depth = p.frames.size();
        p.best.resize(depth);
        for (size_t i = 0; i < depth; ++i) p.best[i] = {p.frames[depth - 1 - i].node.x, p.frames[depth - 1 - i].node.y};
        p.frames.pop_back();
        reopen();
        continue;
      }
      p.frames.pop_back();
      continue;
    }
    const int k = f.next++;
    const int d = w.direction(k);
    const int32_t fc = add_capped(f.t, w.slope[k]);
    if (fc > best_cost) continue;
    f.extended = true;
    const route_node_t n = f.node;
    const int32_t parent = static_cast<int32_t>(p.frames.size()) - 1;
    // May push a frame: f is not used past this point.
    enter(route_node_t{n.x + direction_x[d], n.y + direction_y[d], fc, n.steps + 1, parent}, f.cell + step_index[d]);
  }

  std::vector<grid_2> path;
  if (p.best.empty()) return path;
  // One draw among the ends, as always; there is only ever one.
  (void)GlobalRandom().Next();
  path = p.best;
  if (waypoints) return route_to_waypoints(path, start, pool);
  path.erase(path.begin());
  return path;
}

// ---- waypoints ----

std::vector<grid_2> route_to_waypoints(const std::vector<grid_2>& path, const grid_2& start, route_pool_t* pool) {
  std::vector<grid_2> result;
  if (path.empty()) return result;
  route_pool_t local;
  std::vector<grid_2>& full = (pool ? *pool : local).cells;
  full.clear();
  if (path.front() != start) full.push_back(start);
  full.insert(full.end(), path.begin(), path.end());
  if (full.size() < 2) return result;
  for (size_t i = 1; i + 1 < full.size(); ++i) {
    const grid_2 &a = full[i - 1], &b = full[i], &c = full[i + 1];
    if (sign_of(b.x - a.x) != sign_of(c.x - b.x) || sign_of(b.y - a.y) != sign_of(c.y - b.y)) result.push_back(b);
  }
  result.push_back(full.back());
  return result;
}

}  // namespace kestrin::battle
