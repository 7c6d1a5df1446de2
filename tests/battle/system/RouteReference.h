/*
 * Fills a table of the cells a unit can reach, then walks that table backwards from a target to
 * find a route. ReferenceMoveRange has to run first: it records the best remaining budget of each
 * reached cell and which of its four sides are open. ReferenceRoute keeps a reference to that
 * table, so the table must outlive it, and follows cells of rising budget while chaining nodes by
 * index. One object serves one Run, because its nodes, visited set, ends and best record are not
 * cleared. A successful Run takes one number from the shared generator, which other code draws
 * from too.
 */
#pragma once
// Plain, unhurried forms of the move range flood and the route search,
// kept beside the tests so that the fast forms in battle/system can be
// compared with them on many grids: every field of every move cell, every
// route, and the generator's state after each search must be the same.
// The flood is the straightforward queue (one entry per step, dropped when
// no better); the route search is the depth-first recursion itself.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "battle/system/collision.h"
#include "battle/system/route.h"
#include "foundation/Random.h"

namespace battle_test {

using kestrin::battle::collision_t;
using kestrin::battle::grid_unit_t;
using kestrin::battle::move_cell_t;

/// The group of the unit linked to a cell as a search sees it.
inline int32_t ReferenceGroup(const collision_t& col, size_t index, int32_t flags) {
  // A link that has expired or was not set reads as -1, an empty cell. This differs from the -2
  // that the flood takes as "not looked at yet".
  std::shared_ptr<grid_unit_t> u = col.cells()[index].unit.lock();
  if (!u) return -1;
  // A unit that stays when fainted holds its cell even at zero life, unless the caller's flag
  // skips it. The other units hold theirs from 1.0 life upwards, so one at 0.5 no longer counts.
  if (u->stays_when_fainted()) {
    if ((flags & kestrin::battle::move_flag::skip_fainted_staying) && u->is_fainted()) return -1;
    return u->group();
  }
  return u->life() >= 1.0f ? u->group() : -1;
}

/// The flood, one queue entry per step taken.
inline std::vector<move_cell_t> ReferenceMoveRange(collision_t& col, const std::shared_ptr<grid_unit_t>& unit,
                                                   int32_t flags) {
  using namespace kestrin::battle;
  const auto& grid = kestrin::field::battle_grid();
  const int32_t width = grid.width, height = grid.height;
  std::vector<move_cell_t> result(static_cast<size_t>(width) * static_cast<size_t>(height));
  const move_budget_t budget = col.move_budget(unit, flags);  // also brings the unit links up to date
  // On a refused budget or a cell array of another size the result is still as large as the grid,
  // with its cells untouched, so a caller can index it either way.
  if (!budget.ok || col.cells().size() != result.size()) return result;
  const auto& cells = col.cells();

  const int32_t own = unit->group();
  const bool flies = unit->flies();
  const bool water_only = unit->ground_move() == 0 && unit->water_move() > 0;
  // Jump counts in height steps of 2.5 with a margin of 0.1: a jump of 2 allows 5.1.
  const float climb = static_cast<float>(unit->jump()) * 2.5f + 0.1f;
  const int32_t cheaper = std::min(budget.ground_cost, budget.water_cost);
  auto cost_of = [&](int32_t kind) -> int32_t {
    switch (kind) {
      case cell_kind::ground: return budget.ground_cost;
      case cell_kind::water: return budget.water_cost;
      // A mixed cell takes the lower of the two costs, but is shut to a unit that has water
      // movement and no ground movement.
      case cell_kind::mixed: return water_only ? closed_cost : cheaper;
      case cell_kind::flying: return flies ? cheaper : closed_cost;
      default: return closed_cost;
    }
  };
  // Looks a group up on first need and stores it in the cell. The result therefore shows which
  // cells were asked about, so moving a call to this changes the table even where the reachable
  // cells stay the same.
  auto group_of = [&](int32_t i) {
    move_cell_t& m = result[static_cast<size_t>(i)];
    if (m.group == -2) m.group = ReferenceGroup(col, static_cast<size_t>(i), flags);
    return m.group;
  };
  auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < width && y < height; };

  struct Entry {
    int32_t x, y, remaining;
    uint32_t steps;
  };
  std::vector<Entry> queue{{unit->cell().x, unit->cell().y, budget.budget, 0}};
  for (size_t head = 0; head < queue.size(); ++head) {
    // The entry is copied, since the push_back calls below may move the queue's storage.
    const Entry e = queue[head];
    move_cell_t& m = result[static_cast<size_t>(e.x + e.y * width)];
    // Only strictly more budget opens a cell again: one reached with 200 left is expanded anew at
    // 300, but not at another 200.
    if (m.remaining >= e.remaining) continue;
    m.remaining = e.remaining;
    for (int d = 0; d < 4; ++d) {
      if (m.checked[d] && !m.open[d]) continue;
      const int32_t nx = e.x + direction_x[d], ny = e.y + direction_y[d];
      if (!inside(nx, ny)) {
        m.checked[d] = 1;
        m.open[d] = 0;
        continue;
      }
      const int32_t ni = nx + ny * width;
      const int32_t cost = cost_of(cells[static_cast<size_t>(ni)].kind);
      if (cost >= closed_cost) {
        m.checked[d] = 1;
        m.open[d] = 0;
        continue;
      }
      const int64_t left = int64_t(e.remaining) - cost;
      // The side is left unchecked here, so that a later entry with more budget can still test it.
      if (left < 0) continue;
      const int32_t ng = group_of(ni);
      // A side found open is not tested again. Its verdict comes from the first entry that could
      // afford the step, including whether that entry was the start.
      if (m.checked[d]) {
        queue.push_back({nx, ny, static_cast<int32_t>(left), e.steps + 1});
        continue;
      }
      m.checked[d] = 1;
      bool pass = flies || col.can_climb({nx, ny}, {e.x, e.y}, climb);
      if (pass && !col.blocked_steps().empty()) pass = col.blocked_steps().count({e.x, e.y, nx, ny}) == 0;
      // An occupied cell lets through units of its own group only, and not even those when
      // units_close is set; units_never_close lifts the test altogether.
      if (pass && !(flags & move_flag::units_never_close) && ng >= 0)
        pass = !(flags & move_flag::units_close) && ng == own;
      // A step out of a cell beside another group's unit is refused, except for the first step
      // from the start.
      if (pass && !(flags & move_flag::no_zone_of_control) && e.steps != 0) {
        // The cell ahead was judged above, so the two sides and the back remain. For d = 0 the
        // order is 1, 3, 2, and because the loop stops at the first foreign unit, the order
        // decides which groups get filled in.
        for (int k : {d + 1, d + 3, d + 2}) {
          const int32_t ox = e.x + direction_x[k % 4], oy = e.y + direction_y[k % 4];
          if (!inside(ox, oy)) continue;
          const int32_t og = group_of(ox + oy * width);
          if (og >= 0 && og != own) {
            pass = false;
            break;
          }
        }
      }
      m.open[d] = pass ? 1 : 0;
      if (pass) queue.push_back({nx, ny, static_cast<int32_t>(left), e.steps + 1});
    }
  }
  return result;
}

/// The route search as the depth-first recursion it is described as, with
/// its nodes, its visited set of (x, y, cost, steps) and its best record.
struct ReferenceRoute {
  collision_t& col;
  const std::vector<move_cell_t>& range;
  kestrin::battle::grid_2 start;
  bool heightCosts, prefer, limitEnds;
  // The cell kind that costs nothing extra: 3 when water movement is the larger, otherwise 2. It
  // has no effect when both movements are equal, as prefer is then false.
  int32_t preferred;

  struct Node {
    int32_t x, y, cost;
    uint32_t steps;
    // Index of the node one step nearer the target, -1 at the target itself. Indices stay valid
    // while the vector grows.
    int32_t parent;
  };
  std::vector<Node> nodes;
  std::vector<int32_t> ends;
  // Cost and steps belong to the key, so a cell reached again at another cost or length is
  // searched again.
  std::set<std::tuple<int32_t, int32_t, int32_t, uint32_t>> visited;
  int32_t bestCost = INT32_MAX;
  uint32_t bestSteps = 0xffffffffu;

  ReferenceRoute(collision_t& c, const std::vector<move_cell_t>& r, const grid_unit_t& u, bool limit)
      : col(c),
        range(r),
        start(u.cell()),
        heightCosts(!u.flies()),
        prefer(u.ground_move() != u.water_move()),
        limitEnds(limit),
        preferred(u.ground_move() < u.water_move() ? 3 : 2) {}

  static int64_t HeightTerm(float v) {
    float t = std::trunc(v);
    if (std::isnan(t)) return 0;
    return static_cast<int64_t>(t);
  }
  static int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

  void Visit(int32_t k) {
    using namespace kestrin::battle;
    if (limitEnds && ends.size() >= 64) return;
    const Node n = nodes[static_cast<size_t>(k)];
    if (!visited.insert({n.x, n.y, n.cost, n.steps}).second) return;
    const auto& g = kestrin::field::battle_grid();
    const move_cell_t& m = range[static_cast<size_t>(cell_index(n.x, n.y))];
    int64_t t = n.cost + (m.group >= 0 ? 100 : 0);
    const int32_t kind = col.cell_kind({n.x, n.y});
    if (prefer && kind != 4 && kind != preferred) t += 100;
    const int32_t tt = Saturate(t);
    // The cell's own surcharges already count here. With a best record of 5 steps a node at 4 may
    // go on and one at 5 stops; the 64-bit sum keeps the added step from wrapping.
    if (!(tt <= bestCost && uint64_t(n.steps) + 1 <= bestSteps)) return;
    int order[4] = {0, 1, 2, 3};
    float d2[4];
    for (int d = 0; d < 4; ++d) {
      float dx = float(n.x + direction_x[d]) - float(start.x), dy = float(n.y + direction_y[d]) - float(start.y);
      d2[d] = dx * dx + dy * dy;
    }
    // Neighbours nearest the unit's cell come first. The stable sort leaves equal distances in
    // direction order, which keeps the search order, and so the chosen route, repeatable.
    std::stable_sort(order, order + 4, [&](int a, int b) { return d2[a] < d2[b]; });
    bool extended = false;
    for (int d : order) {
      const int32_t nx = n.x + direction_x[d], ny = n.y + direction_y[d];
      if (nx < 0 || ny < 0 || nx >= g.width || ny >= g.height) continue;
      const move_cell_t& mn = range[static_cast<size_t>(cell_index(nx, ny))];
      // The unit will walk from the neighbour into this cell, so the neighbour's opposite side
      // must be open: for d = 1 that is side 3. The strict rise in remaining budget rules out
      // cycles.
      if (!(m.remaining < mn.remaining && mn.open[(d + 2) % 4])) continue;
      int64_t f = tt;
      if (heightCosts) {
        const float delta = col.cell({nx, ny}).edge[(d + 2) % 4] - col.cell({n.x, n.y}).edge[d];
        // Compares the two touching edges. A neighbour 2.5 higher adds 33 (33.3 cut towards zero),
        // one 2.5 lower adds 16, and a difference within 0.1 adds nothing.
        if (delta > 0.1f) f -= HeightTerm((delta / 2.5f) * -100.0f / 3.0f);
        else if (delta < -0.1f) f -= HeightTerm((delta / -2.5f) * -100.0f / 6.0f);
      }
      const int32_t fc = Saturate(f);
      if (fc > bestCost) continue;
      extended = true;
      nodes.push_back({nx, ny, fc, n.steps + 1, k});
      Visit(static_cast<int32_t>(nodes.size() - 1));
    }
    if (extended) return;
    // The record uses the cost on arrival, without the surcharges of this last cell.
    if (n.cost < bestCost || (n.cost == bestCost && n.steps < bestSteps)) {
      bestCost = n.cost;
      bestSteps = n.steps;
      ends.assign(1, k);
    } else if (n.cost == bestCost && n.steps == bestSteps) {
      ends.push_back(k);
    }
  }

  /// The cells to walk, or with `waypoints` their turns and the target;
  /// draws once when an end exists.
  std::vector<kestrin::battle::grid_2> Run(kestrin::battle::grid_2 target, bool waypoints = false) {
    std::vector<kestrin::battle::grid_2> path;
    const auto& g = kestrin::field::battle_grid();
    // Both tests guard the indexing that follows.
    if (range.size() < size_t(g.width) * size_t(g.height) || !target.in_grid()) return path;
    if (!range[size_t(kestrin::battle::cell_index(target.x, target.y))].is_free_reachable()) return path;
    nodes.push_back({target.x, target.y, 0, 0, -1});
    Visit(0);
    if (ends.empty()) return path;
    // Drawn however many ends there are; the early returns above leave the generator untouched.
    const uint32_t v = GlobalRandom().Next();
    // The parents lead from the end back to the target, so the path comes out in walking order.
    for (int32_t k = ends[v % ends.size()]; k >= 0; k = nodes[static_cast<size_t>(k)].parent)
      path.push_back({nodes[static_cast<size_t>(k)].x, nodes[static_cast<size_t>(k)].y});
    if (waypoints) return kestrin::battle::route_to_waypoints(path, start);
    // Drops the cell the walk starts from. The path has at least that one cell, and a target that
    // is itself the end gives an empty path.
    path.erase(path.begin());
    return path;
  }
};

}  // namespace battle_test
