/*
 * Scores the cells of the battle grid for a computer-driven unit and turns the scores into the
 * path it walks this turn. cell_scores builds a table with one record per cell, fills it either
 * for fleeing or for approaching, spreads high scores to their neighbours and lifts the open cells
 * left over. choose_destination then reads that table together with the plan it was built from.
 * The records point into the plan's ranges and at the units, so both must stay alive and unchanged
 * in size while the table is in use. Large buffers are kept per thread and handed from one table
 * or queue run to the next.
 */
#include "battle/turn/cell_scores.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>
#include <set>

#include "battle/drawer/grid_check.h"
#include "battle/system/bytes.h"
#include "battle/system/collision.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "battle/turn/move_area.h"
#include "battle/turn/skill_choice.h"

namespace kestrin::battle {

namespace {

using weight_lists_t = std::map<int32_t, std::vector<grid_2>>;

grid_2 plus(const grid_2& a, const grid_2& b) { return {a.x + b.x, a.y + b.y}; }

// A unit without a record counts as 0, which leaves its skill's own range kind in force in
// approach_reach_lists.
int32_t unit_ai_value(const unit_t& unit) {
  return unit.unitinf ? le_i32(unit.unitinf->bytes.data() + unit_fields::ai_value_at) : 0;
}

// ---- flee mode ----

void edge_scores_of(npc_score_table_t& table) {
  // Rates how enclosed a cell is by how many of its four neighbours have a remaining value exactly
  // one apart from its own. Off-grid neighbours count as missing links.
  const npc_directions_t& dirs = npc_directions();
  for (npc_cell_score_t& rec : table.cells) {
    if (!rec.whole_entry || rec.whole_entry->remaining < 0) continue;
    const int64_t r = rec.whole_entry->remaining;
    bool linked[4] = {false, false, false, false};
    int32_t links = 0;
    for (int d = 0; d < 4; ++d) {
      const npc_cell_score_t* n = table.at(plus(rec.cell, dirs.d4[d]));
      if (!n || !n->whole_entry) continue;
      // Widened to 64 bits so that the subtraction cannot overflow at extreme remaining values.
      const int64_t diff = int64_t{n->whole_entry->remaining} - r;
      if (diff == 1 || diff == -1) {
        linked[d] = true;
        ++links;
      }
    }
    // Missing links from 1 to 3 give a score; a cell linked on all sides or on none gets nothing.
    int32_t n = 4 - links;
    if (n < 1 || n > 3) continue;
    if (n > 1) {
      // A straight corridor: linked exactly left and right, or exactly up and down.
      const bool across = linked[0] && linked[1] && !linked[2] && !linked[3];
      // Relies on the order of d4: indices 0 and 1 are left and right, 2 and 3 are up and down.
      const bool along = !linked[0] && !linked[1] && linked[2] && linked[3];
      // One missing link scores 1, a corridor drops from 2 to 1, a corner rises from 2 to 3 and a
      // dead end from 3 to 4.
      if (across || along) --n;
      if (n > 1) ++n;
    }
    rec.score = std::max(rec.score, n);
  }
}

// Adds up two spreads, one from enclosed cells and one from enemies, then inverts the sum so that
// cells far from both rank highest. The first result waits in `saved` because the second spread
// works on `score` and needs it empty.
void flee_scores(npc_score_table_t& table, const npc_score_input_t& in) {
  edge_scores_of(table);
  spread(table, true, true);
  for (npc_cell_score_t& rec : table.cells) {
    rec.saved = rec.score;
    rec.score = 0;
    rec.goal = false;
  }
  if (in.enemies)
    for (const std::shared_ptr<unit_t>& e : *in.enemies) {
      if (!e) continue;
      npc_cell_score_t* rec = table.at(e->cell);
      if (!rec) continue;
      // The maximum keeps the edge score out of this pass, since `score` was reset above; two
      // enemies on one cell count once.
      rec->score = std::max(rec->score, npc_score::enemy_goal);
      // A goal is not overwritten by the spread, and with carry its wave loses 2 per step instead
      // of 1.
      rec->goal = true;
    }
  spread(table, true, false);
  int32_t top = INT32_MIN;
  for (npc_cell_score_t& rec : table.cells) {
    rec.score += rec.saved;
    rec.goal = false;
    top = std::max(top, rec.score);
  }
  // Inversion against the highest sum: with a top of 20, a cell at 20 becomes 0 and a cell at 5
  // becomes 15.
  for (npc_cell_score_t& rec : table.cells) rec.score = top - rec.score;
  const unit_t& unit = *in.unit;
  collision_t* collision = unit.system ? unit.system->collision.get() : nullptr;
  const std::shared_ptr<grid_unit_t> view = in.unit->grid_view();
  // Done after the inversion, which would otherwise give blocked cells a high score. The unit's
  // own cell is exempt; without a collision object every other cell drops to 0.
  for (npc_cell_score_t& rec : table.cells)
    if (rec.cell != table.unit_cell && !(collision && collision->can_enter(*view, rec.cell))) rec.score = 0;
}

// ---- approach mode ----

// The valid targets of the default skill from a cell (units tested), kept per cell for one table.
class target_cache_t {
 public:
  // Keeps a reference to the table, so the cache must not outlive it. A slot of -1 marks a cell
  // not computed yet.
  target_cache_t(const npc_score_table_t& table, const std::shared_ptr<unit_t>& unit,
                 const skill_record_t* skill, int32_t range)
      : table_(table), unit_(unit), skill_(skill), range_(range), slots_(table.cells.size(), -1) {}

  // The cell must lie inside the grid, as the index is not checked here. The returned reference
  // holds only until the next call, because adding a list may move the others.
  const std::vector<grid_2>& from(const grid_2& cell) {
    const size_t i = table_.index(cell);
    if (slots_[i] < 0) {
      slots_[i] = static_cast<int32_t>(lists_.size());
      lists_.push_back(range_cells(unit_, skill_, nullptr, &cell, true, range_, nullptr).targets);
    }
    return lists_[static_cast<size_t>(slots_[i])];
  }

 private:
  const npc_score_table_t& table_;
  std::shared_ptr<unit_t> unit_;
  const skill_record_t* skill_;
  int32_t range_;
  std::vector<int32_t> slots_;
  std::vector<std::vector<grid_2>> lists_;
};

// Distance is counted in steps along the axes: offsets (1, 1) and (2, 0) are within two, (2, 1) is
// not.
bool within_two(const std::vector<grid_2>& cells, const grid_2& c) {
  return std::any_of(cells.begin(), cells.end(), [&](const grid_2& t) {
    return std::llabs(int64_t{t.x} - c.x) + std::llabs(int64_t{t.y} - c.y) <= 2;
  });
}

// Collects cells per weight without scoring them; goal_scores_of applies the weights. It works
// backwards from each enemy to the cells that might reach it, then confirms each one from the
// unit's side.
void approach_reach_lists(npc_score_table_t& table, const npc_score_input_t& in, weight_lists_t& lists,
                          bool& far) {
  const std::shared_ptr<unit_t>& unit = in.unit;
  const std::optional<action_entry_t> action = unit->default_action();
  const skill_record_t* skill = action ? action->skill : nullptr;
  // Without a default skill the lists stay empty and `far` keeps the caller's false.
  if (!skill) return;
  int32_t range = skill_fields::range_kind(*skill);
  const int32_t ai = unit_ai_value(*unit);
  // Other usable skills can override the default skill's range kind: a value of 2 asks for near, 3
  // or more for far, and 1 changes nothing. The default skill is passed as used, so it does not
  // count as one of them.
  if (ai > 0 && in.battle && in.candidate) {
    const std::set<const skill_record_t*> used{skill};
    if (!skill_candidates(*in.battle, unit, *in.candidate, used).empty()) {
      if (ai == 2) range = npc_score::range_near;
      if (ai >= 3) range = npc_score::range_far;
    }
  }
  far = range == npc_score::range_far;
  const bool near = range == npc_score::range_near;
  target_cache_t targets(table, unit, skill, range);

  if (in.enemies)
    for (const std::shared_ptr<unit_t>& e : *in.enemies) {
      if (!e) continue;
      const range_result_t r = range_cells(unit, skill, nullptr, &e->cell, false, range, nullptr);
      // Accepted and rejected cells are both taken, because the range is measured from the enemy's
      // cell and the real test follows from the unit's side.
      std::vector<grid_2> from(r.targets);
      from.insert(from.end(), r.rejected.begin(), r.rejected.end());
      std::sort(from.begin(), from.end());
      from.erase(std::unique(from.begin(), from.end()), from.end());
      for (const grid_2& c : from) {
        const npc_cell_score_t* rec = table.at(c);
        // Cells held by another unit are dropped, but the unit's own cell stays although it is
        // occupied.
        if (!rec || (rec->unit && c != table.unit_cell)) continue;
        const std::vector<grid_2>& t = targets.from(c);
        if (t.empty()) continue;
        lists[npc_score::reaches_enemy].push_back(c);
        // A far unit prefers cells with no target within two steps; a near unit prefers cells that
        // are not among their own targets. The binary search needs the target list sorted.
        if ((far && !within_two(t, c)) || (near && !std::binary_search(t.begin(), t.end(), c)))
          lists[npc_score::better_range].push_back(c);
      }
    }

  if (!far && !near) return;
  // The map keeps this reference valid while other weights are inserted further down.
  std::vector<grid_2>& danger = lists[npc_score::danger];
  const npc_directions_t& dirs = npc_directions();
  auto add_empty = [&](const grid_2& c) {
    const npc_cell_score_t* rec = table.at(c);
    if (rec && !rec->unit) danger.push_back(c);
  };
  if (in.enemies)
    for (const std::shared_ptr<unit_t>& e : *in.enemies) {
      if (!e) continue;
      const std::optional<action_entry_t> theirs = e->default_action();
      if (!theirs || !theirs->skill) continue;
      const int32_t their_range = skill_fields::range_kind(*theirs->skill);
      // An enemy whose skill kind includes moving threatens all the cells it can reach plus the
      // fringe it can attack from them. The others threaten a fixed ring: four neighbours for
      // near, the eight cells two steps away for the rest.
      if (their_range == npc_score::range_moves) {
        if (!e->system || !e->system->collision) continue;
        const std::vector<grid_2> cells =
            free_reachable_cells(e->system->collision->move_range(e->grid_view(), move_flags_for(*e)));
        danger.insert(danger.end(), cells.begin(), cells.end());
        const std::vector<grid_2> fringe = attack_fringe(e, cells);
        danger.insert(danger.end(), fringe.begin(), fringe.end());
      } else if (their_range == npc_score::range_near) {
        for (const grid_2& d : dirs.d4) add_empty(plus(e->cell, d));
      } else {
        for (const grid_2& d : dirs.ring2) add_empty(plus(e->cell, d));
      }
    }
  // Marks the present cell when the default skill finds no target from it; only near and far units
  // get this far.
  if (table.at(table.unit_cell) && targets.from(table.unit_cell).empty())
    lists[npc_score::no_target_here].push_back(table.unit_cell);
}

// Gathers cells by weight, then applies them. Positive weights go to `score` and make goals that
// spread; the rest go to `saved`, which cell_scores adds only after the spread.
void goal_scores_of(npc_score_table_t& table, const npc_score_input_t& in) {
  const std::shared_ptr<unit_t>& unit = in.unit;
  weight_lists_t lists;
  bool far = false;
  approach_reach_lists(table, in, lists, far);

  const uint32_t flags = unit->unit_flags();
  const uint32_t others = other_sides_mask(in.side_mask);
  if (in.spots) {
    const int32_t weight =
        (flags & unit_fields::no_hot_spot_goals_flag) ? npc_score::hot_spot_not_a_goal : npc_score::hot_spot;
    for (const std::shared_ptr<hot_spot_t>& h : *in.spots) {
      if (!h) continue;
      // Spots whose group matches the unit's own side are passed over; a negative group skips this
      // test.
      if (h->group >= 0 && group_mask_matches(h->group, 0, in.side_mask, -1)) continue;
      // The spot's cells must be sorted for this search. Standing on one cell of a spot gives the
      // extra weight to all its cells.
      if (std::binary_search(h->cells.begin(), h->cells.end(), table.unit_cell)) {
        std::vector<grid_2>& on = lists[npc_score::on_the_spot];
        on.insert(on.end(), h->cells.begin(), h->cells.end());
      }
      for (const grid_2& c : h->cells) {
        const npc_cell_score_t* rec = table.at(c);
        if (!rec) continue;
        const unit_t* there = rec->unit;
        // A far unit takes only empty spot cells, others also those held by a unit of another
        // side. The unit's own cell qualifies either way.
        bool take = c == table.unit_cell;
        if (!take && !far) take = !there || group_mask_matches(there->group, there->group_flag, others, -1);
        if (!take && far) take = !there;
        if (take) lists[weight].push_back(c);
      }
    }
  }

  collision_t* collision = unit->system ? unit->system->collision.get() : nullptr;
  if (collision && unit->water_move != 0 && !(flags & unit_fields::water_at_ease_flag) &&
      !unit->has_condition(npc_score::at_ease_off_water_condition)) {
    std::vector<grid_2>& water = lists[npc_score::water];
    for (const npc_cell_score_t& rec : table.cells) {
      const int32_t kind = collision->cell_kind(rec.cell);
      if (kind != cell_kind::ground && kind != cell_kind::mixed) water.push_back(rec.cell);
    }
  }

  // Duplicates are removed within a weight, so a cell reached by three enemies gets that weight
  // once, while different weights on one cell add up.
  for (auto& [weight, cells] : lists) {
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    for (const grid_2& c : cells) {
      npc_cell_score_t* rec = table.at(c);
      if (!rec) continue;
      if (weight > 0) {
        rec->score += weight;
        rec->goal = true;
      } else {
        rec->saved += weight;
      }
    }
  }
  // Added once per cell after all weights are summed, and before the spread, so that it also
  // lengthens the reach of the waves.
  for (npc_cell_score_t& rec : table.cells)
    if (rec.score > 0) rec.score += npc_score::positive_bonus;
}

// ---- destination ----

float mean_score(const npc_score_table_t& table, const std::vector<grid_2>& path) {
  // The path must not be empty, or the division is 0 by 0; both callers of best_route drop empty
  // routes first. Off-grid cells add nothing but still count in the length: scores 4 and 7 over
  // two cells give 5.5.
  int64_t sum = 0;
  for (const grid_2& c : path)
    if (const npc_cell_score_t* rec = table.at(c)) sum += rec->score;
  return static_cast<float>(sum) / static_cast<float>(path.size());
}

// The route with the best mean score: the highest above 0, or in flee mode the lowest; the earlier
// route stays chosen on ties. Null when none qualifies.
const std::vector<grid_2>* best_route(const npc_score_table_t& table,
                                      const std::vector<std::vector<grid_2>>& routes, bool flee) {
  // The result points into `routes` and is valid only as long as that vector is left alone.
  const std::vector<grid_2>* best = nullptr;
  float mark = flee ? FLT_MAX : 0.0f;
  for (const std::vector<grid_2>& r : routes) {
    const float m = mean_score(table, r);
    if (flee ? m < mark : m > mark) {
      mark = m;
      best = &r;
    }
  }
  return best;
}

bool reached_now(const npc_cell_score_t& rec) { return free_and_reached(rec.move_entry); }

// ---- working storage ----

// The storage of the last table gone, taken by the next one.
struct spare_table_t {
  std::vector<npc_cell_score_t> cells;
  std::vector<float> heights;
};
// Null once the thread's spare is gone (a table destroyed after it frees its own storage).
thread_local bool spare_table_gone = false;
spare_table_t* spare_table() {
  struct holder_t {
    spare_table_t spare;
    // The flag is a plain bool with no destructor, so it can still be read at thread end after the
    // holder is gone.
    ~holder_t() { spare_table_gone = true; }
  };
  if (spare_table_gone) return nullptr;
  static thread_local holder_t holder;
  return &holder.spare;
}

// An item of the spread's queue.
struct spread_item_t {
  // True lets the wave step onto closed cells. It turns false once the wave lands on an open cell.
  bool may_enter_closed;
  bool carries_goal;
  int32_t value;
  grid_2 cell;
};

// The spread's and the fill's queues, kept from one table to the next.
struct scratch_t {
  std::vector<spread_item_t> spread;
  std::vector<int32_t> step;
  std::vector<size_t> fill;
};
// The buffers keep their old contents, so each user clears or reassigns its own before use.
scratch_t& scratch() {
  static thread_local scratch_t s;
  return s;
}

}  // namespace

npc_score_table_t::~npc_score_table_t() {
  spare_table_t* spare = spare_table();
  if (!spare) return;
  // The larger buffer stays as the spare, and the smaller one is freed with the table.
  if (cells.capacity() > spare->cells.capacity()) spare->cells.swap(cells);
  if (heights.capacity() > spare->heights.capacity()) spare->heights.swap(heights);
}

const npc_directions_t& npc_directions() {
  // The order of the first row matters to the corridor test in edge_scores_of. The second row
  // holds the eight cells exactly two steps away.
  static const npc_directions_t tables{
      {{-1, 0}, {1, 0}, {0, -1}, {0, 1}},
      {{-2, 0}, {-1, -1}, {0, -2}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 1}},
  };
  return tables;
}

// Tested by both cell_scores and choose_destination, so that scoring and route choice agree on the
// mode.
bool keeps_away(const unit_t& unit) {
  const auto* npc = dynamic_cast<const npc_unit_t*>(&unit);
  return npc && npc->stage_flag_0;
}

void flee_edge_scores(npc_score_table_t& table) { edge_scores_of(table); }

void approach_goal_scores(npc_score_table_t& table, const npc_score_input_t& input) {
  if (input.unit && !table.cells.empty()) goal_scores_of(table, input);
}

// Compares heights only and does not test that the cells are adjacent. Cells outside the grid are
// never passable, which lets callers index the second cell right after this check.
bool npc_score_table_t::passable(const grid_2& a, const grid_2& b) const {
  if (!inside(a) || !inside(b)) return false;
  return std::fabs(heights[index(a)] - heights[index(b)]) <= climb_limit;
}

// Returns a table without cells when there is no unit or no grid; callers test for that before
// using it.
npc_score_table_t make_score_table(const std::shared_ptr<unit_t>& unit, const npc_plan_t& plan) {
  npc_score_table_t table;
  if (!unit) return table;
  const field::battle_grid_t& grid = field::battle_grid();
  if (grid.width <= 0 || grid.height <= 0) return table;
  table.width = grid.width;
  table.height = grid.height;
  table.unit_cell = unit->cell;
  table.climb_limit = static_cast<float>(unit->jump) * npc_score::climb_per_jump + npc_score::climb_margin;
  const size_t count = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
  if (spare_table_t* spare = spare_table()) {
    table.cells.swap(spare->cells);
    table.heights.swap(spare->heights);
  }
  table.cells.clear();
  // Clearing first makes the resize build fresh records, so no score of the previous table
  // survives in the reused storage.
  table.cells.resize(count);
  table.heights.assign(count, 0.0f);
  const collision_t* collision = unit->system ? unit->system->collision.get() : nullptr;
  // Heights are used only when the collision cells match the grid one to one; otherwise the field
  // counts as flat.
  const bool heights = collision && collision->cells().size() == count;
  for (int32_t y = 0; y < grid.height; ++y)
    for (int32_t x = 0; x < grid.width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(grid.width) + static_cast<size_t>(x);
      npc_cell_score_t& rec = table.cells[i];
      rec.cell = {x, y};
      // A range shorter than the grid, or an empty one, leaves null entries.
      rec.move_entry = i < plan.move_range.size() ? &plan.move_range[i] : nullptr;
      rec.whole_entry = i < plan.whole_range.size() ? &plan.whole_range[i] : nullptr;
      if (heights) table.heights[i] = collision->cells()[i].height;
    }
  // Later units of the table take the cell, as the grid's own links do.
  if (unit->system)
    for (const std::shared_ptr<unit_t>& u : unit->system->units)
      if (u && table.inside(u->cell)) table.cells[table.index(u->cell)].unit = u.get();
  return table;
}

npc_score_table_t cell_scores(const npc_score_input_t& in) {
  static const npc_plan_t no_plan;
  npc_score_table_t table = make_score_table(in.unit, in.plan ? *in.plan : no_plan);
  // Also covers a missing unit, which the lines below dereference.
  if (table.cells.empty()) return table;
  if (in.flee || keeps_away(*in.unit))
    flee_scores(table, in);
  else {
    goal_scores_of(table, in);
    spread(table, false, false);
    // Added after the spread, so a lowered cell neither passes its reduction on nor weakens a wave
    // running through it.
    for (npc_cell_score_t& rec : table.cells) rec.score += rec.saved;
  }
  fill_scores(table);
  return table;
}

// Sends each positive score outward in waves and raises neighbours that hold less. Returns whether
// any cell was raised. A goal of 10 gives 8, 7, 6 without `carry`, where only the first step costs
// 2, and 8, 6, 4 with it.
bool spread(npc_score_table_t& table, bool carry, bool toward_unit) {
  using item_t = spread_item_t;
  // An item whose value cannot leave a positive value behind changes nothing: it is not queued.
  auto useful = [](int32_t value, bool goal) { return value > (goal ? 2 : 1); };
  std::vector<item_t>& queue = scratch().spread;
  queue.clear();
  for (const npc_cell_score_t& rec : table.cells)
    if ((carry || table.open(rec)) && useful(rec.score, rec.goal))
      queue.push_back({carry, rec.goal, rec.score, rec.cell});

  const npc_directions_t& dirs = npc_directions();
  const grid_2 home = table.unit_cell;
  auto distance = [&](const grid_2& c) {
    const float dx = static_cast<float>(int64_t{c.x} - home.x),
                dy = static_cast<float>(int64_t{c.y} - home.y);
    return std::sqrt(dx * dx + dy * dy);
  };
  bool changed = false;
  for (size_t head = 0; head < queue.size(); ++head) {
    // Copied, because pushing to the queue below may move its storage.
    const item_t s = queue[head];
    const bool at_home = s.cell == home;
    // A step may end at most 0.9 farther from the unit. From offset (2, 0), going to (3, 0) is
    // refused as 3 exceeds 2.9, while (2, 1) at about 2.24 passes.
    const float limit = toward_unit && !at_home ? distance(s.cell) + 0.9f : 0.0f;
    const int32_t c = s.value - (s.carries_goal ? 2 : 1);
    for (const grid_2& d : dirs.d4) {
      const grid_2 q = plus(s.cell, d);
      if (!table.passable(s.cell, q)) continue;
      npc_cell_score_t& rec = table.cells[table.index(q)];
      // Goals keep their own score and start their own wave, so a foreign wave ends here.
      if (rec.goal) continue;
      const bool open = table.open(rec);
      if (!open && !s.may_enter_closed) continue;
      // Only a strict rise is written and queued, which is what brings the loop to an end.
      if (!(rec.score < c && c > 0)) continue;
      if (toward_unit && !at_home && !(distance(q) <= limit)) continue;
      rec.score = c;
      changed = true;
      const bool goal = carry && s.carries_goal;
      if (useful(c, goal)) queue.push_back({!open, goal, c, q});
    }
  }
  return changed;
}

void fill_scores(npc_score_table_t& table) {
  // A sweep lists every open cell of score 0 or less beside a positive one and then makes it 1,
  // while each positive cell gains 1; the sweeps stop when one lists nothing. A cell listed in
  // sweep j (its distance from the positive cells) so ends at 1 + S - j and a positive one gains
  // S, with S the number of sweeps: the same in one breadth-first pass.
  const size_t count = table.cells.size();
  std::vector<int32_t>& step = scratch().step;
  // -1 marks a cell not reached; such cells keep their score.
  step.assign(count, -1);
  std::vector<size_t>& queue = scratch().fill;
  queue.clear();
  for (size_t i = 0; i < count; ++i)
    if (table.cells[i].score > 0) {
      step[i] = 0;
      queue.push_back(i);
    }
  if (queue.empty()) return;
  const npc_directions_t& dirs = npc_directions();
  int32_t last = 0;
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t p = queue[head];
    const grid_2 from = table.cells[p].cell;
    for (const grid_2& d : dirs.d4) {
      const grid_2 q = plus(from, d);
      if (!table.passable(from, q)) continue;
      const size_t qi = table.index(q);
      if (step[qi] >= 0 || !table.open(table.cells[qi])) continue;
      step[qi] = step[p] + 1;
      // The queue runs in order of distance, so the last value written is also the largest.
      last = step[qi];
      queue.push_back(qi);
    }
  }
  // With one positive cell of 5 and open cells at steps 1 and 2, there are 3 sweeps: the scores
  // end at 8, 3 and 2.
  const int32_t sweeps = last + 1;
  for (size_t i = 0; i < count; ++i) {
    if (step[i] == 0)
      table.cells[i].score += sweeps;
    else if (step[i] > 0)
      table.cells[i].score = 1 + sweeps - step[i];
  }
}

// True means decided, and with an empty path it means staying put; false means no destination was
// found. The table must come from this plan. Tries staying, then the best cells in reach, then
// part of the way to farther ones.
bool choose_destination(npc_plan_t& plan, const std::shared_ptr<unit_t>& unit, const npc_score_table_t& table,
                        bool flee) {
  plan.path.clear();
  if (!unit || !unit->system || !unit->system->collision || table.cells.empty()) return false;
  collision_t& collision = *unit->system->collision;
  const std::shared_ptr<grid_unit_t>& view = unit->grid_view();
  flee = flee || keeps_away(*unit);
  const grid_2 home = unit->cell;

  // Stay when the own cell is the best of the whole grid.
  if (const npc_cell_score_t* own = table.at(home); own && own->score >= 1) {
    const bool higher = std::any_of(table.cells.begin(), table.cells.end(),
                                    [&](const npc_cell_score_t& r) { return r.score > own->score; });
    // Ties keep the unit where it is, since only a strictly higher score elsewhere makes it move.
    if (!higher) return true;
  }

  // The best cells the unit may end on this turn.
  size_t ends = 0;
  int32_t top = 0;
  std::vector<grid_2> best;
  for (const npc_cell_score_t& rec : table.cells) {
    if (!reached_now(rec) && rec.cell != home) continue;
    ++ends;
    if (rec.score < 1 || rec.score < top) continue;
    // A new top discards the earlier ties: scores 3, 5, 5, 2 leave the two cells of 5.
    if (rec.score > top) {
      top = rec.score;
      best.clear();
    }
    best.push_back(rec.cell);
  }
  const bool home_best = std::find(best.begin(), best.end(), home) != best.end();
  if (best.size() == 1) {
    if (home_best) return true;
    // An empty route falls through to the partial search below.
    plan.path = collision.route(view, best.front(), plan.move_range, true, &plan.pool);
    if (!plan.path.empty()) return true;
  } else if (best.size() >= 2 &&
             (best.size() <= npc_score::few_best_cells ||
              static_cast<float>(best.size()) / static_cast<float>(ends) <= npc_score::best_cells_share)) {
    if (home_best) return true;
    std::vector<std::vector<grid_2>> routes;
    for (const grid_2& c : best) {
      // These routes are asked for with false and turned into waypoints only after best_route has
      // averaged their cells.
      std::vector<grid_2> r = collision.route(view, c, plan.move_range, false, &plan.pool);
      if (!r.empty()) routes.push_back(std::move(r));
    }
    if (const std::vector<grid_2>* chosen = best_route(table, routes, flee)) {
      std::vector<grid_2> waypoints = route_to_waypoints(*chosen, home, &plan.pool);
      if (!waypoints.empty()) {
        plan.path = std::move(waypoints);
        return true;
      }
    }
  }

  // Part of the way toward the best cells beyond this turn's reach, one score level at a time.
  int32_t cap = INT32_MAX;
  for (int32_t attempt = 0; attempt < npc_score::partial_attempts; ++attempt) {
    int32_t level = 0;
    std::vector<grid_2> far_cells;
    for (const npc_cell_score_t& rec : table.cells) {
      // `cap` is the level of the previous attempt, so each round takes the next lower score: 9,
      // then 7, then 4.
      if (!free_and_reached(rec.whole_entry) || rec.score < 1 || rec.score >= cap || rec.score < level)
        continue;
      if (rec.score > level) {
        level = rec.score;
        far_cells.clear();
      }
      far_cells.push_back(rec.cell);
    }
    if (far_cells.empty()) return false;
    auto squared = [&](const grid_2& c) {
      const int64_t dx = int64_t{c.x} - home.x, dy = int64_t{c.y} - home.y;
      return dx * dx + dy * dy;
    };
    // Nearer cells come first because best_route keeps the earlier route on equal means.
    std::sort(far_cells.begin(), far_cells.end(),
              [&](const grid_2& a, const grid_2& b) { return squared(a) < squared(b); });
    std::vector<std::vector<grid_2>> prefixes;
    for (const grid_2& c : far_cells) {
      std::vector<grid_2> r = collision.route(view, c, plan.whole_range, false, &plan.pool);
      size_t k = 0;
      // Cuts the route at the first cell not free and reached this turn: if the first 4 of 6 cells
      // qualify, 4 are kept.
      while (k < r.size()) {
        const npc_cell_score_t* rec = table.at(r[k]);
        if (!rec || !reached_now(*rec)) break;
        ++k;
      }
      // Routes with no usable start are dropped, and so are those that fit wholly into this turn.
      if (k > 0 && k < r.size()) {
        r.resize(k);
        prefixes.push_back(std::move(r));
      }
    }
    if (const std::vector<grid_2>* chosen = best_route(table, prefixes, flee)) {
      std::vector<grid_2> waypoints = route_to_waypoints(*chosen, home, &plan.pool);
      if (!waypoints.empty()) {
        plan.path = std::move(waypoints);
        return true;
      }
    }
    cap = level;
  }
  return false;
}

}  // namespace kestrin::battle
