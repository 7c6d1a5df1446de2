#include "battle/system/route.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <set>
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
__attribute__((noinline)) void grow_memo(route_pool_t& work) {
  using memo_t = route_pool_t::memo_t;
  std::vector<memo_t> old(work.memo.size() ? work.memo.size() * 2 : 1024);
  old.swap(work.memo);
  const size_t mask = work.memo.size() - 1;
  std::vector<uint32_t> taken;
  taken.swap(work.memo_taken);
  for (uint32_t i : taken) {
    size_t j = slot_of(old[i].key, mask);
    while (work.memo[j].key != memo_t::empty) j = (j + 1) & mask;
    work.memo[j] = old[i];
    work.memo_taken.push_back(static_cast<uint32_t>(j));
  }
}

// Marks a (cell, cost, steps) state visited in the memo; false when it
// already was. Costs are never negative, a grid has at most 2^18 cells and
// a way is shorter than that, so cell, steps and cost / 64 pack into 62
// bits. Inline: the search asks this for every node it enters.
inline __attribute__((always_inline)) bool mark_visited(route_pool_t& work, int32_t cell, int32_t cost,
                                                        uint32_t steps) {
  using memo_t = route_pool_t::memo_t;
  const uint64_t key =
      (uint64_t(static_cast<uint32_t>(cell)) << 18 | steps) << 26 | static_cast<uint32_t>(cost) >> 6;
  const uint64_t bit = uint64_t(1) << (cost & 63);
  if ((work.memo_taken.size() + 1) * 4 > work.memo.size()) [[unlikely]]
    grow_memo(work);
  const size_t mask = work.memo.size() - 1;
  for (size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
    memo_t& slot = work.memo[i];
    if (slot.key == key) {
      if (slot.bits & bit) return false;
      slot.bits |= bit;
      return true;
    }
    if (slot.key == memo_t::empty) {
      slot.key = key;
      slot.bits = bit;
      work.memo_taken.push_back(static_cast<uint32_t>(i));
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
  bool units_close;
  bool units_never_close;
  bool zone_of_control;
  const float* heights;                     // centre heights by cell
  const std::set<blocked_step_t>* blocked;  // null when the grid has none
};

step_rules_t step_rules(const grid_unit_t& unit, const move_budget_t& budget, int32_t flags,
                        const float* heights, const std::set<blocked_step_t>& blocked) {
  step_rules_t r;
  r.own_group = unit.group();
  r.flies = unit.flies();
  r.climb_limit = static_cast<float>(unit.jump()) * 2.5f + 0.1f;
  const bool water_only = unit.ground_move() == 0 && unit.water_move() > 0;
  const int32_t cheaper = std::min(budget.ground_cost, budget.water_cost);
  for (int32_t k = 0; k < 5; ++k) switch (k) {
      case cell_kind::ground:
        r.kind_cost[k] = budget.ground_cost;
        break;
      case cell_kind::water:
        r.kind_cost[k] = budget.water_cost;
        break;
      // Mixed cells are stood on with a ground move: closed to a water-only unit.
      case cell_kind::mixed:
        r.kind_cost[k] = water_only ? closed_cost : cheaper;
        break;
      case cell_kind::flying:
        r.kind_cost[k] = r.flies ? cheaper : closed_cost;
        break;
      default:
        r.kind_cost[k] = closed_cost;
        break;
    }
  r.units_close = (flags & move_flag::units_close) != 0;
  r.units_never_close = (flags & move_flag::units_never_close) != 0;
  r.zone_of_control = !(flags & move_flag::no_zone_of_control);
  r.heights = heights;
  r.blocked = blocked.empty() ? nullptr : &blocked;
  return r;
}

// The cost of stepping onto a cell of this kind (closed_cost for anything unknown).
int32_t entry_cost(const step_rules_t& r, int32_t kind) {
  return static_cast<uint32_t>(kind) < 5u ? r.kind_cost[kind] : closed_cost;
}

// The fixed tests of the step from cell ci at (x, y) in direction d onto cell ni, on which stands a
// unit of group n_group (-1 none), but for the zone of control: climb, blocked step, closing unit.
// Inline: called out of line, the floods' rules would live in memory and be read again after every
// store to a cell.
inline __attribute__((always_inline)) bool step_allowed(const step_rules_t& r, int32_t ci, int32_t x,
                                                        int32_t y, int d, int32_t ni, int32_t n_group) {
  // The height-step test, both cells being inside.
  if (!r.flies && !collision_t::step_ok(r.climb_limit, r.heights[ni], r.heights[ci])) return false;
  if (r.blocked && r.blocked->count({x, y, x + direction_x[d], y + direction_y[d]}) != 0) return false;
  if (!r.units_never_close && n_group >= 0) return !r.units_close && n_group == r.own_group;
  return true;
}

// Of the inside directions of cell ci, those whose neighbour holds a unit of another group.
uint32_t hostile_directions(const uint8_t* hostile, int32_t ci, uint32_t inside,
                            const int32_t (&step_index)[4]) {
  uint32_t mask = 0;
  for (int d = 0; d < 4; ++d)
    if ((inside >> d & 1) && hostile[ci + step_index[d]]) mask |= 1u << d;
  return mask;
}

// Directions (bit d) whose neighbour of the cell at (x, y) lies inside the grid.
uint32_t inside_directions(int32_t x, int32_t y, int32_t width, int32_t height) {
  return uint32_t(y + 1 < height) | uint32_t(x + 1 < width) << 1 | uint32_t(y > 0) << 2 |
         uint32_t(x > 0) << 3;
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

bool collision_t::mark_groups(int32_t flags, int32_t own_group, size_t cell_count) {
  // A cell's group is the same whenever it is looked up during one flood, so the groups of the
  // linked cells are taken once up front (units are few).
  flood_groups_.assign(cell_count, -1);
  flood_hostile_.assign(cell_count, 0);
  bool any_hostile = false;
  if (units_)
    units_->for_each([&](const std::shared_ptr<grid_unit_t>& u) {
      if (!u) return;
      const grid_2 at = u->cell();
      if (!at.in_grid()) return;
      const int32_t i = cell_index(at.x, at.y);
      if (static_cast<size_t>(i) >= cell_count) return;
      const int32_t group = lookup_group(i, flags);
      flood_groups_[static_cast<size_t>(i)] = group;
      const bool hostile = group >= 0 && group != own_group;
      flood_hostile_[static_cast<size_t>(i)] = hostile;
      any_hostile = any_hostile || hostile;
    });
  return any_hostile;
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

  const step_rules_t rules = step_rules(*unit, budget, flags, heights_.data(), blocked_);
  // The flood only notes which cells it looked up; the result's groups are
  // written from those notes at the end.
  const size_t cell_count = result.size();
  const bool any_hostile = mark_groups(flags, rules.own_group, cell_count);
  flood_looked_.assign(cell_count, 0);
  const int32_t* const groups = flood_groups_.data();
  uint8_t* const looked = flood_looked_.data();
  const uint8_t* const hostile = flood_hostile_.data();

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

  const int8_t* const kinds = kinds_.data();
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
    const uint32_t inside_mask = inside_directions(ex, ey, width, height);
    const uint32_t hostile_mask = any_hostile ? hostile_directions(hostile, ci, inside_mask, step_index) : 0;
    // Neighbours the zone-of-control tests looked up.
    uint32_t zone_looked = 0;
    for (int d = 0; d < 4; ++d) {
      if (mc.checked[d] && !mc.open[d]) continue;
      if (!(inside_mask >> d & 1)) {
        mc.checked[d] = 1;
        mc.open[d] = 0;
        continue;
      }
      const int32_t ni = ci + step_index[d];
      const int32_t cost = entry_cost(rules, kinds[ni]);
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
      bool pass = step_allowed(rules, ci, ex, ey, d, ni, groups[ni]);
      if (pass && rules.zone_of_control && entry.steps != 0) {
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
  const step_rules_t rules = step_rules(*unit, budget, flags, heights_.data(), blocked_);
  flood_looked_.assign(cell_count, 0);  // here: the cells sought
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
  const bool any_hostile = mark_groups(flags, rules.own_group, cell_count);
  const int32_t* const groups = flood_groups_.data();
  const uint8_t* const hostile = flood_hostile_.data();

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
  const int32_t step_index[4] = {width, 1, -width, -1};

  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const auto [left_here, ci] = heap.back();
    heap.pop_back();
    if (left_here < best[ci]) continue;
    if (left_here < floor) return -1;
    if (sought[ci]) return left_here;
    const int32_t ex = ci % width, ey = ci / width;
    const uint32_t inside_mask = inside_directions(ex, ey, width, height);
    const uint32_t hostile_mask = any_hostile ? hostile_directions(hostile, ci, inside_mask, step_index) : 0;
    for (int d = 0; d < 4; ++d) {
      if (!(inside_mask >> d & 1)) continue;
      const int32_t ni = ci + step_index[d];
      const int32_t cost = entry_cost(rules, kinds[ni]);
      if (cost >= closed_cost) continue;
      const int64_t left64 = int64_t(left_here) - cost;
      if (left64 < 0) continue;
      const int32_t left = static_cast<int32_t>(left64);
      if (left <= best[ni]) continue;
      if (!step_allowed(rules, ci, ex, ey, d, ni, groups[ni])) continue;
      // Only the first step, from the unit's own cell, ignores the zone of control.
      if (rules.zone_of_control && ci != si && (hostile_mask & inside_mask & ~(1u << d)) != 0) continue;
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

// The most steps a way from a cell with this remaining budget can take.
uint32_t reach_cap_of(const route_cache_t& cache, int32_t remaining) {
  const int64_t climb = std::max<int64_t>(int64_t(cache.reach_top) - remaining, 0);
  return static_cast<uint32_t>(std::min<int64_t>(climb / cache.reach_step, cache.reach_longest));
}

// Bounds are kept in 16 bits: one at or above this stands for unbounded
// (two such add up within 16 bits). Costs of ways that long are rare, and
// a bound taken as unbounded only cuts less.
using bound_t = route_cache_t::bound_t;
constexpr bound_t reach_unbounded = (bound_t(1) << 14) - 1;

// add + from, at most unbounded (both terms are at most unbounded: the sum cannot overflow).
bound_t bound_through(bound_t add, bound_t from) {
  return std::min<bound_t>(static_cast<bound_t>(add + from), reach_unbounded);
}

}  // namespace

std::vector<grid_2> collision_t::route(const std::shared_ptr<grid_unit_t>& unit, const grid_2& target,
                                       const std::vector<move_cell_t>& range, bool waypoints,
                                       route_pool_t* pool) {
  // The record never holds more than one end (see above), so a cap of
  // route_end_limit ends could never bind: there is none.
  const field::battle_grid_t& grid = field::battle_grid();
  const int32_t width = grid.width, height = grid.height;
  const size_t cell_count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!unit || range.size() < cell_count || cells_.size() != cell_count || !target.in_grid()) return {};
  const move_cell_t& target_cell = range[static_cast<size_t>(cell_index(target.x, target.y))];
  if (!target_cell.is_free_reachable()) return {};

  route_pool_t local;
  route_pool_t& work = pool ? *pool : local;
  route_cache_t& cache = route_cache_;
  work.frames.clear();
  work.best.clear();
  work.pruned.clear();
  work.pruned_until.clear();
  work.marking.clear();
  work.reach_stack.clear();
  // Only the slots the last search took need emptying.
  for (uint32_t i : work.memo_taken) work.memo[i] = {};
  work.memo_taken.clear();

  const grid_2 start = unit->cell();
  const bool height_costs = !unit->flies();
  const bool prefer = unit->ground_move() != unit->water_move();
  const int32_t preferred = unit->ground_move() < unit->water_move() ? cell_kind::water : cell_kind::ground;
  const route_cache_t::context_t context{grid_serial_, width,        height, start.x,
                                         start.y,      height_costs, prefer, preferred};
  static_assert(sizeof(move_cell_t) == 16 && std::has_unique_object_representations_v<move_cell_t>);
  static_assert(sizeof(route_cache_t::ways_t) == 32);
  static_assert(route_unit_surcharge + route_terrain_surcharge <= INT16_MAX);
  if (cache.ways.size() != cell_count || !(cache.context == context) ||
      cache.context_range.size() != range.size() ||
      std::memcmp(cache.context_range.data(), range.data(), range.size() * sizeof(move_cell_t)) != 0) {
    // Another grid, range or unit: what the last searches worked out no longer holds.
    cache.context = context;
    cache.context_range = range;
    if (cache.ways.size() != cell_count || ++cache.search == 0) {
      cache.ways.assign(cell_count, {});
      cache.search = 1;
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
    cache.reach_top = top;
    cache.reach_step = std::max(step, 1);
    cache.reach_longest = reached > 0 ? reached - 1 : 0;
    // Room for every block the searches may ask for, taken at once (blocks
    // never move; the pages a search never reaches are never touched), one
    // entry per step left while that fits in the pool's room, else one per
    // few steps.
    auto room_for = [&](uint32_t stride) {
      size_t room = 0;
      for (size_t i = 0; i < cell_count; ++i)
        if (range[i].remaining >= 0)
          room += (reach_cap_of(cache, range[i].remaining) + stride - 1) / stride + 1;
      return room;
    };
    uint32_t stride = 1;
    size_t room = room_for(stride);
    while (room > work.bound_room && stride <= cache.reach_longest) room = room_for(stride *= 2);
    cache.reach_stride = stride;
    cache.reach_used = 0;
    if (cache.reach_room < room) {
      cache.reach_values.reset();
      cache.reach_values.reset(
          new bound_t[room]);  // left unset: every block is written whole before it is read
      cache.reach_room = room;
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
  auto work_out_ways = [&](route_cache_t::ways_t & ways, int32_t cell) __attribute__((noinline)) {
    const int32_t x = cell % width, y = cell / width;
    ways = route_cache_t::ways_t{};
    ways.search = cache.search;
    int32_t surcharge = 0;
    if (moves[cell].group >= 0) surcharge += route_unit_surcharge;
    const int32_t kind = kinds[cell];
    if (prefer && kind != cell_kind::mixed && kind != preferred) surcharge += route_terrain_surcharge;
    ways.surcharge = static_cast<int16_t>(surcharge);
    // Nearest the unit first, equal distances in table order. The squares
    // are whole numbers well below 2^24 (a side holds at most 512 cells),
    // so integers give what single precision gives.
    uint8_t order[4] = {0, 1, 2, 3};
    int32_t distance[4];
    for (int d = 0; d < 4; ++d) {
      const int32_t dx = x + direction_x[d] - start.x, dy = y + direction_y[d] - start.y;
      distance[d] = dx * dx + dy * dy;
    }
    for (int i = 1; i < 4; ++i)
      for (int j = i; j > 0 && distance[order[j]] < distance[order[j - 1]]; --j)
        std::swap(order[j], order[j - 1]);
    const move_cell_t& here = moves[cell];
    for (const uint8_t d : order) {
      const int32_t nx = x + direction_x[d], ny = y + direction_y[d];
      if (static_cast<uint32_t>(nx) >= static_cast<uint32_t>(width) ||
          static_cast<uint32_t>(ny) >= static_cast<uint32_t>(height))
        continue;
      const int32_t next = cell + step_index[d];
      const move_cell_t& there = moves[next];
      const int back = (d + 2) & 3;
      // Only toward more remaining budget, by a step the flood allowed from there to here.
      if (!(here.remaining < there.remaining && there.open[back])) continue;
      int64_t slope = 0;
      if (height_costs) {
        const float delta = edges[next * 4 + back] - edges[cell * 4 + d];
        if (delta > 0.1f)
          slope = -height_term((delta / 2.5f) * -100.0f / 3.0f);
        else if (delta < -0.1f)
          slope = -height_term((delta / -2.5f) * -100.0f / 6.0f);
      }
      ways.directions = static_cast<uint8_t>(ways.directions | d << (2 * ways.count));
      // Costs are never negative and saturate at INT32_MAX: any slope from
      // there up adds alike.
      ways.slope[ways.count] = static_cast<int32_t>(std::min<int64_t>(slope, INT32_MAX));
      ++ways.count;
    }
  };
  auto ways_of = [&](int32_t cell) -> const route_cache_t::ways_t& {
    route_cache_t::ways_t& ways = cache.ways[static_cast<size_t>(cell)];
    if (ways.search != cache.search) [[unlikely]]
      work_out_ways(ways, cell);
    return ways;
  };
  // The cell the k-th way out of `cell` leads to.
  auto next_of = [&](const route_cache_t::ways_t& ways, int32_t cell, int k) {
    return cell + step_index[ways.direction(k)];
  };

  // The bound: the most a way of at most `left` steps from a cell can add
  // to a node's cost with surcharges and still end in a window or at the
  // unit, the window included (unbounded when the unit is in reach). A node
  // more than that below the best cost holds no end within `left` steps.
  // Along a way from c to n adding a, bound(c, left) >= a + bound(n, left - 1).
  // A cell's bounds for every number of steps left are worked out at once,
  // from those of the cells its ways lead to (a way never comes back to a
  // cell: it only climbs in remaining budget), and kept in one block: a
  // short loop over the block instead of a lookup per (cell, steps left).
  // With a stride above 1 (a block per step would not fit), entry j stands
  // for j x stride steps left (the last for the cell's cap): any fewer
  // steps left read the same entry, a bound no lower than theirs.
  const uint32_t stride = cache.reach_stride;
  auto entry_of = [stride](uint32_t left, uint32_t cap) {
    left = std::min(left, cap);  // no way from the cell is longer
    return stride == 1 ? left : (left + stride - 1) / stride;
  };
  auto work_out_block = [&](route_cache_t::ways_t & ways, int32_t cell) __attribute__((noinline)) {
    const uint32_t cap = reach_cap_of(cache, moves[cell].remaining);
    const uint32_t last = entry_of(cap, cap);
    bound_t* const bounds = cache.reach_values.get() + cache.reach_used;
    const bound_t window = static_cast<bound_t>(std::min<int64_t>(ways.window(), reach_unbounded));
    // Per step, the window and then each way's bounds over what is there.
    std::fill_n(bounds, last + 1, window);
    if (window < reach_unbounded)
      for (uint8_t k = 0; k < ways.count; ++k) {
        const route_cache_t::ways_t& next = cache.ways[static_cast<size_t>(next_of(ways, cell, k))];
        const bound_t* const next_bounds = cache.reach_values.get() + next.reach_at;
        const uint32_t next_last = entry_of(next.reach_cap, next.reach_cap);
        const bound_t add =
            static_cast<bound_t>(std::min<int64_t>(int64_t(ways.slope[k]) + next.surcharge, reach_unbounded));
        if (stride == 1) {
          // Entry j from entry j - 1 of the next cell, and from its last past it.
          const uint32_t shifted = std::min(last, next_last + 1);
          for (uint32_t j = 1; j <= shifted; ++j)
            bounds[j] = std::max(bounds[j], bound_through(add, next_bounds[j - 1]));
          const bound_t top = bound_through(add, next_bounds[next_last]);
          for (uint32_t j = shifted + 1; j <= last; ++j) bounds[j] = std::max(bounds[j], top);
        } else {
          for (uint32_t j = 1; j <= last; ++j) {
            const uint32_t left = std::min(j * stride, cap);
            bounds[j] =
                std::max(bounds[j], bound_through(add, next_bounds[entry_of(left - 1, next.reach_cap)]));
          }
        }
      }
    ways.reach_cap = cap;
    ways.reach_at = static_cast<uint32_t>(cache.reach_used);
    cache.reach_used += last + 1;
  };
  // Works out the block of a cell, first (depth first, by an explicit
  // stack) for the cells its ways lead to.
  auto build_block = [&](int32_t cell) __attribute__((noinline)) {
    std::vector<int32_t>& stack = work.reach_stack;
    stack.push_back(cell);
    while (!stack.empty()) {
      const int32_t at = stack.back();
      route_cache_t::ways_t& ways =
          cache.ways[static_cast<size_t>(at)];  // current: asked before it was pushed
      if (ways.reach_at != route_cache_t::ways_t::no_block) {
        stack.pop_back();  // pushed twice, on two ways to it
        continue;
      }
      const size_t before = stack.size();
      for (uint8_t k = 0; k < ways.count; ++k)
        if (const int32_t next = next_of(ways, at, k);
            ways_of(next).reach_at == route_cache_t::ways_t::no_block)
          stack.push_back(next);
      if (stack.size() != before) continue;
      stack.pop_back();
      work_out_block(ways, at);
    }
  };
  auto bound_of = [&](const route_cache_t::ways_t& ways, int32_t cell, uint32_t left)
      __attribute__((always_inline)) {
    if (ways.reach_at == route_cache_t::ways_t::no_block) [[unlikely]]
      build_block(cell);
    const bound_t bound = cache.reach_values[ways.reach_at + entry_of(left, ways.reach_cap)];
    return bound >= reach_unbounded ? unbounded : int64_t(bound);
  };

  // Whether the subtree of a node at `cell` (its ways) with cost with
  // surcharges `charged` and `steps` steps may hold an end under the
  // present record. When not, `until` gets the best cost it stays so down
  // to. That is asked again only once a better end is found, which has
  // fewer steps: by then at most one step fewer is left, and the bound is
  // at most that for one step fewer (no more than this one's, so no more
  // than the best cost).
  auto may_end = [&](const route_cache_t::ways_t& ways, int32_t cell, int32_t charged, uint32_t steps,
                     int64_t& until) __attribute__((always_inline)) {
    if (best_cost == INT32_MAX) return true;  // no record yet: nothing is cut by cost
    const int64_t below = int64_t(best_cost) - charged;
    const int64_t window = ways.window();
    if (below < window) return true;  // an end itself
    const uint32_t left = best_steps - 1 - steps;
    const int64_t bound = left > 0 ? std::max(window, bound_of(ways, cell, left)) : window;
    if (below < bound) return true;
    until = charged + (left > 1 ? std::max(window, bound_of(ways, cell, left - 1)) : window);
    return false;
  };

  // Pruned subtrees keep their `until` apart from the rest, so that finding
  // those the best cost has fallen below is a short scan.
  auto prune = [&](int32_t cell, int32_t charged, uint32_t steps, int64_t until) {
    work.pruned.push_back({cell, charged, steps});
    work.pruned_until.push_back(static_cast<int32_t>(until));
  };
  auto drop_pruned = [&](size_t i) {
    work.pruned[i] = work.pruned.back();
    work.pruned.pop_back();
    work.pruned_until[i] = work.pruned_until.back();
    work.pruned_until.pop_back();
  };

  // Marks the pruned subtrees that may now hold an end, as their visits
  // would have (pruning, within them, subtrees that still may not). The
  // marks are the same in any order: a walk stops at a state another has
  // marked, whose subtree that one marks (or prunes).
  auto reopen = [&]() {
    for (size_t i = 0;;) {
      // The others stay unable (or cut off).
      while (i < work.pruned_until.size() && work.pruned_until[i] <= best_cost) ++i;
      if (i == work.pruned.size()) break;
      const route_pool_t::pruned_t subtree = work.pruned[i];
      if (!(subtree.charged <= best_cost && uint64_t(subtree.steps) + 1 <= best_steps)) {
        drop_pruned(i);  // nothing under it passes any more
        continue;
      }
      if (int64_t until = 0;
          !may_end(ways_of(subtree.cell), subtree.cell, subtree.charged, subtree.steps, until)) {
        work.pruned_until[i++] =
            static_cast<int32_t>(until);  // at most the best cost: not met again in this scan
        continue;
      }
      drop_pruned(i);
      work.marking.push_back({subtree.cell, subtree.charged, subtree.steps, 0});
      while (!work.marking.empty()) {
        route_pool_t::mark_t& mark = work.marking.back();
        const route_cache_t::ways_t& ways = ways_of(mark.cell);
        if (mark.next == ways.count) {
          work.marking.pop_back();
          continue;
        }
        const int k = mark.next++;
        const int32_t next_cost = add_capped(mark.charged, ways.slope[k]);
        if (next_cost > best_cost) continue;
        const int32_t next = next_of(ways, mark.cell, k);
        const route_cache_t::ways_t& next_ways = ways_of(next);
        const int32_t next_charged = add_capped(next_cost, next_ways.surcharge);
        const uint32_t next_steps = mark.steps + 1;
        if (!(next_charged <= best_cost && uint64_t(next_steps) + 1 <= best_steps)) continue;
        if (!mark_visited(work, next, next_cost, next_steps)) continue;
        int64_t until = 0;
        if (may_end(next_ways, next, next_charged, next_steps, until))
          work.marking.push_back({next, next_charged, next_steps, 0});  // `mark` is not used past this point
        else
          prune(next, next_charged, next_steps, until);
      }
    }
  };

  // Entering a node: steps a to d of the visit. Pushes a frame when the node
  // may be extended; otherwise the visit ends here.
  auto enter = [&](const route_node_t& node, int32_t cell) __attribute__((always_inline)) {
    const route_cache_t::ways_t& ways = ways_of(cell);
    const int32_t charged = add_capped(node.cost, ways.surcharge);
    // A node cut off here is not offered as an end: only nodes from which no
    // neighbour qualified are. The best record only ever tightens, so a node
    // cut off now would be cut off at any later visit too: it need not be
    // remembered as visited.
    if (!(charged <= best_cost && uint64_t(node.steps) + 1 <= best_steps)) return;
    if (!mark_visited(work, cell, node.cost, node.steps)) return;
    if (int64_t until = 0; !may_end(ways, cell, charged, node.steps, until)) {
      prune(cell, charged, node.steps, until);
      return;
    }
    work.frames.push_back({node, cell, charged, 0, false});
  };

  enter(route_node_t{target.x, target.y, 0, 0, -1}, cell_index(target.x, target.y));
  while (!work.frames.empty()) {
    route_pool_t::frame_t& top = work.frames.back();
    const route_cache_t::ways_t& ways = ways_of(top.cell);
    if (top.next >= ways.count) {
      if (!top.extended) {
        // An end, better than the record (see above): its way is the stack
        // from here down to the target.
        assert(top.node.cost <= best_cost && top.node.steps < best_steps);
        best_cost = top.node.cost;
        best_steps = top.node.steps;
        const size_t depth = work.frames.size();
        work.best.resize(depth);
        for (size_t i = 0; i < depth; ++i)
          work.best[i] = {work.frames[depth - 1 - i].node.x, work.frames[depth - 1 - i].node.y};
        work.frames.pop_back();
        reopen();
        continue;
      }
      work.frames.pop_back();
      continue;
    }
    const int k = top.next++;
    const int d = ways.direction(k);
    const int32_t next_cost = add_capped(top.charged, ways.slope[k]);
    if (next_cost > best_cost) continue;
    top.extended = true;
    const route_node_t node = top.node;
    const int32_t parent = static_cast<int32_t>(work.frames.size()) - 1;
    // May push a frame: `top` is not used past this point.
    enter(route_node_t{node.x + direction_x[d], node.y + direction_y[d], next_cost, node.steps + 1, parent},
          top.cell + step_index[d]);
  }

  std::vector<grid_2> path;
  if (work.best.empty()) return path;
  // One draw among the ends, as always; there is only ever one.
  (void)GlobalRandom().Next();
  path = work.best;
  if (waypoints) return route_to_waypoints(path, start, pool);
  path.erase(path.begin());
  return path;
}

// ---- waypoints ----

std::vector<grid_2> route_to_waypoints(const std::vector<grid_2>& path, const grid_2& start,
                                       route_pool_t* pool) {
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
    if (sign_of(b.x - a.x) != sign_of(c.x - b.x) || sign_of(b.y - a.y) != sign_of(c.y - b.y))
      result.push_back(b);
  }
  result.push_back(full.back());
  return result;
}

}  // namespace kestrin::battle
