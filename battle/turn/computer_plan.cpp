/*
 * Works out one computer unit's step in stages; the first stage that sets a route or decides to
 * stay ends the plan. plan_unit fills the ranges before anything else, because goals hold pointers
 * into plan.move_range and route_to_goals ranks them by the move left there. That function uses up
 * the goal list, and when no goal gives a route, cell_scores and choose_destination take over. The
 * restorative step also writes to the shared npc_ai_memory, so its effect outlasts the plan. Range
 * and pool storage passes between plans through per-thread spares, taken in plan_unit and given
 * back by the plan's destructor.
 */
#include "battle/turn/computer_plan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "battle/system/collision.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "battle/turn/cell_scores.h"
#include "battle/turn/move_area.h"
#include "battle/turn/skill_choice.h"
#include "battle/turn/skill_targets.h"

namespace kestrin::battle {

namespace {

// Fallen: life truncated to an integer is 0 or less.
bool plan_fallen(const unit_t& unit) { return std::trunc(unit.life) <= 0.0f; }

bool plan_matches(const unit_t& unit, uint32_t mask) {
  return group_mask_matches(unit.group, unit.group_flag, mask, -1);
}

// The hot spots of the battle that no fallen unit of the other sides keeps from being a goal.
std::vector<std::shared_ptr<hot_spot_t>> plan_open_hot_spots(const npc_battle_t& battle,
                                                             const battle_state_t& state, uint32_t others) {
  std::vector<std::shared_ptr<hot_spot_t>> out;
  if (!battle.spots) return out;
  std::vector<grid_2> blocked;
  for (const std::shared_ptr<unit_t>& u : state.units)
    if (u && plan_fallen(*u) && plan_matches(*u, others) && fallen_blocks_spot(*u))
      blocked.push_back(u->cell);
  for (const auto& [id, spot] : *battle.spots) {
    (void)id;
    auto hot = std::dynamic_pointer_cast<hot_spot_t>(spot);
    if (!hot) continue;
    // The binary search is right only while the hot spot's cells are sorted in grid_2 order. One
    // blocked cell is enough to drop the whole spot.
    const bool held = std::any_of(blocked.begin(), blocked.end(), [&](const grid_2& c) {
      return std::binary_search(hot->cells.begin(), hot->cells.end(), c);
    });
    if (!held) out.push_back(std::move(hot));
  }
  return out;
}

uint32_t plan_unit_flags(const unit_t& unit) { return unit.unit_flags(); }

// Flee before using a restorative skill on itself: kinds 2, 3 and 10 settle it; any other choice
// bars the restorative skills for this turn when the unit has others to use.
bool plan_restorative_decision(const npc_battle_t& battle, const std::shared_ptr<unit_t>& unit,
                               const npc_candidate_t& candidate, bool& stay) {
  using namespace npc_skill;
  stay = false;
  npc_ai_memory_t& memory = npc_ai_memory();
  // A reference into the shared memory: skills inserted below stay barred after this plan is gone.
  npc_unit_counters_t& counters = memory.counters[unit->id];
  const int32_t remembered = memory.remembered_skill[unit->id];
  const npc_skill_choice_t choice =
      choose_skill(battle, unit, candidate, counters.used_skills, remembered, false);
  if (!choice.chosen()) return false;
  const int32_t k = kind(*choice.skill);
  if (k == kind_heal_low_life || k == kind_cure || k == kind_low_spirit) {
    bool flee = false;
    if (k == kind_heal_low_life) flee = low_life(*unit);
    if (k == kind_cure) flee = cures_own_condition(*choice.skill, *unit);
    if (k == kind_low_spirit) flee = low_spirit(*unit);
    memory.remembered_skill[unit->id] = choice.skill->id;
    // A healing choice on a unit that low_life confirms gives flee and no stay, so the cells are
    // scored for retreat. Without the need, stay makes plan_unit return with an empty path.
    stay = !flee;
    return flee;
  }
  const std::vector<npc_skill_choice_t> all = skill_candidates(battle, unit, candidate, counters.used_skills);
  std::vector<const skill_record_t*> restorative;
  for (const npc_skill_choice_t& c : all) {
    const int32_t ck = kind(*c.skill);
    if (ck == kind_heal_low_life || ck == kind_cure || ck == kind_low_spirit) restorative.push_back(c.skill);
  }
  // The order by address has no meaning of its own; it only brings repeats of one record together
  // so that unique can drop them.
  std::sort(restorative.begin(), restorative.end());
  restorative.erase(std::unique(restorative.begin(), restorative.end()), restorative.end());
  // With three candidates, two of them different restorative skills, 2 < 3 bars both. With just
  // those two, 2 < 2 fails and they stay usable.
  if (restorative.size() < all.size()) counters.used_skills.insert(restorative.begin(), restorative.end());
  return false;
}

// The storage plans leave behind: a few ranges (a plan holds two, a walk one) and a route pool.
struct plan_spares_t {
  static constexpr size_t kept_ranges = 4;
  std::vector<std::vector<move_cell_t>> ranges;
  route_pool_t pool;
  // True while pool holds storage to hand out. There is one slot, so a second plan alive at the
  // same time works with a fresh pool.
  bool pool_kept = false;
};
// Null once the thread's spares are gone: a plan or walk outliving them (held by something
// destroyed at exit) then simply frees its storage.
thread_local bool plan_spares_gone = false;
// The flag is a plain bool without a destructor, so it can still be read while the thread's other
// objects are torn down. Touching the holder itself by then would be use after destruction.
plan_spares_t* plan_spares() {
  struct holder_t {
    plan_spares_t spares;
    ~holder_t() { plan_spares_gone = true; }
  };
  if (plan_spares_gone) return nullptr;
  static thread_local holder_t holder;
  return &holder.spares;
}

}  // namespace

// The vector comes back with the cells of its former use, so the caller must overwrite it before
// reading.
std::vector<move_cell_t> take_spare_range() {
  plan_spares_t* s = plan_spares();
  if (!s || s->ranges.empty()) return {};
  std::vector<move_cell_t> range = std::move(s->ranges.back());
  s->ranges.pop_back();
  return range;
}

void keep_spare_range(std::vector<move_cell_t>&& range) {
  plan_spares_t* s = plan_spares();
  // On this return nothing has been moved: the vector stays with the caller and is freed there.
  // The cap keeps a burst of plans from holding storage for good.
  if (!s || range.capacity() == 0 || s->ranges.size() >= plan_spares_t::kept_ranges) return;
  s->ranges.push_back(std::move(range));
}

npc_plan_t::~npc_plan_t() {
  keep_spare_range(std::move(move_range));
  keep_spare_range(std::move(whole_range));
  // Every search empties what it reads of the pool first: only the storage carries over.
  if (plan_spares_t* s = plan_spares(); s && !s->pool_kept) {
    s->pool = std::move(pool);
    s->pool_kept = true;
  }
}

const move_cell_t* range_entry(const std::vector<move_cell_t>& range, const grid_2& cell) {
  if (!cell.in_grid()) return nullptr;
  // A range is indexed by cell_index, so the look-up needs no search. The pointer returned is good
  // only until the vector reallocates or is refilled.
  const size_t i = static_cast<size_t>(cell_index(cell.x, cell.y));
  return i < range.size() ? &range[i] : nullptr;
}

bool fallen_is_goal(const unit_t& unit) { return unit.record_flag_5_ready(); }

bool fallen_blocks_spot(const unit_t& unit) { return unit.record_flag_5_waiting(); }

bool goals_from_units(const npc_plan_t& plan, const std::vector<std::shared_ptr<unit_t>>& units,
                      std::vector<npc_goal_t>& goals) {
  goals.clear();
  for (const std::shared_ptr<unit_t>& u : units)
    if (u) goals.push_back({u->cell, range_entry(plan.move_range, u->cell)});
  // The result speaks of the list, not of the goals: a list of null units gives true with no
  // goals, and route_to_goals then returns false.
  return !units.empty();
}

bool goals_from_hot_spots(const npc_plan_t& plan, const std::vector<std::shared_ptr<hot_spot_t>>& spots,
                          uint32_t side_mask, std::vector<npc_goal_t>& goals) {
  goals.clear();
  const uint32_t others = other_sides_mask(side_mask);
  for (const std::shared_ptr<hot_spot_t>& spot : spots) {
    if (!spot) continue;
    // Group -1 marks an unowned spot, which any side may seek; it has no group bit to match, hence
    // the separate test.
    if (spot->group != -1 && !group_mask_matches(spot->group, 0, others, -1)) continue;
    // 64-bit: the progress may be any int, its magnitude one past the largest.
    if (int64_t{spot->capacity} > std::llabs(int64_t{spot->count}) + 1) continue;
    // With a count of -2, a capacity of 3 gets here because 3 > 2 + 1 is false, while a capacity
    // of 4 has been skipped.
    for (const grid_2& c : spot->cells) goals.push_back({c, range_entry(plan.move_range, c)});
  }
  return !spots.empty();
}

bool route_to_goals(npc_plan_t& plan, const std::shared_ptr<unit_t>& unit, std::vector<npc_goal_t>& goals) {
  if (!unit || !unit->system || !unit->system->collision) return false;
  collision_t& collision = *unit->system->collision;
  while (!goals.empty()) {
    size_t pick = 0;
    int64_t best = INT64_MIN;
    for (size_t i = 0; i < goals.size(); ++i) {
      // A goal that is occupied or unreached ranks below one with 0 move left, so it is picked
      // last. The strict comparison keeps the earlier of equals: 2, 5, 5 picks index 1.
      const int64_t value = free_and_reached(goals[i].entry) ? goals[i].entry->remaining : int64_t{INT32_MIN};
      if (value > best) {
        best = value;
        pick = i;
      }
    }
    const npc_goal_t goal = goals[pick];
    // The unit's own cell passes even when its entry counts as occupied, since the occupant may be
    // the unit itself.
    if (goal.entry && (free_and_reached(goal.entry) || goal.cell == unit->cell)) {
      plan.path = collision.route(unit->grid_view(), goal.cell, plan.move_range, true, &plan.pool);
      if (!plan.path.empty()) return true;
    }
    // Each failed pass removes one goal, which guarantees the loop ends; erasing in place keeps
    // list order for later ties.
    goals.erase(goals.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  return false;
}

npc_plan_t plan_unit(const npc_battle_t& battle, const std::shared_ptr<unit_t>& unit,
                     const npc_candidate_t& candidate, uint32_t side_mask,
                     const std::vector<move_cell_t>* whole_range) {
  npc_plan_t plan;
  if (!unit || !unit->system || !unit->system->collision) return plan;
  battle_state_t& state = *unit->system;
  collision_t& collision = *state.collision;
  const uint32_t others = other_sides_mask(side_mask);

  plan.move_flags = move_flags_for(*unit);
  plan.move_range = take_spare_range();
  collision.move_range(unit->grid_view(), plan.move_flags, plan.move_range);
  plan.whole_range = take_spare_range();
  // The plan owns its copy, so the caller's range may change or go away afterwards. Copying also
  // spares the second search.
  if (whole_range)
    plan.whole_range.assign(whole_range->begin(), whole_range->end());
  else
    collision.move_range(unit->grid_view(), plan.move_flags | move_flag::unlimited, plan.whole_range);
  if (plan_spares_t* s = plan_spares(); s && s->pool_kept) {
    plan.pool = std::move(s->pool);
    s->pool_kept = false;
  }

  std::vector<npc_goal_t> goals;
  if (free_passage(*unit)) {
    std::vector<std::shared_ptr<unit_t>> fallen;
    for (const std::shared_ptr<unit_t>& u : state.units)
      if (u && plan_fallen(*u) && plan_matches(*u, others) && fallen_is_goal(*u)) fallen.push_back(u);
    // A failed attempt leaves goals empty, and the next goals_from call clears the list anyway, so
    // one vector serves both stages.
    if (goals_from_units(plan, fallen, goals) && route_to_goals(plan, unit, goals)) return plan;
  }

  // Gathered even for a unit barred from hot spot goals, because the cell scores below read the
  // same list.
  const std::vector<std::shared_ptr<hot_spot_t>> spots = plan_open_hot_spots(battle, state, others);
  const uint32_t flags = plan_unit_flags(*unit);
  if (!(flags & unit_fields::no_hot_spot_goals_flag)) {
    if (goals_from_hot_spots(plan, spots, side_mask, goals) && route_to_goals(plan, unit, goals)) return plan;
  }

  bool flee = false;
  if ((flags & unit_fields::restorative_decision_flag) && (candidate.flags[1] || candidate.flags[2])) {
    bool stay = false;
    flee = plan_restorative_decision(battle, unit, candidate, stay);
    if (stay) return plan;
  }

  const std::vector<std::shared_ptr<unit_t>> enemies = alive_in_groups(state, others, -1);
  // The input only points at these locals and the plan, so it must not be kept beyond this
  // function.
  npc_score_input_t input;
  input.battle = &battle;
  input.unit = unit;
  input.side_mask = side_mask;
  input.enemies = &enemies;
  input.spots = &spots;
  input.plan = &plan;
  input.candidate = &candidate;
  input.flee = flee;
  const npc_score_table_t table = cell_scores(input);
  choose_destination(plan, unit, table, flee);
  return plan;
}

}  // namespace kestrin::battle
