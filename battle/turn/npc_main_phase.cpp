/*
 * Plays the computer's side of a battle turn. The main phase's update waits until triggers, events
 * and timed runners are done, then decide picks a unit and pushes either a walk or an action; when
 * nothing was pushed and no event is left, the turn ends. Picking weighs units by the fallen, hot
 * spots and enemies they can reach, using whole-grid searches that the range cache keeps between
 * decisions. The walk phase sends the body along the path, writes its final cell back to the unit
 * and advances the units' stamp, which makes cached ranges prove themselves again. Counters,
 * remembered skills and the current unit live in the shared AI memory.
 */
#include "battle/turn/npc_main_phase.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>

#include "battle/action/action_helpers.h"
#include "battle/drawer/grid_check.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/spot_phases.h"
#include "battle/system/action_request.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/collision.h"
#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "battle/turn/computer_plan.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/move_area.h"
#include "battle/turn/skill_choice.h"
#include "battle/turn/skill_targets.h"
#include "battle/turn/turn_roots.h"
#include "engine/LogStream.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// While this is empty, pick_acting_unit falls back to npc_controls_unit; a policy that is set
// replaces that test entirely.
npc_unit_policy_t g_policy;
npc_decision_observer_t g_observer;

// The four cells beside a cell.
const grid_2 beside_offsets[4] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

// Fractions do not keep a unit up: a life of 0.9 truncates to 0 and counts as fallen, 1.0 does
// not.
bool fallen(const unit_t& u) { return std::trunc(u.life) <= 0.0f; }
bool matches(const unit_t& u, uint32_t mask) { return group_mask_matches(u.group, u.group_flag, mask, -1); }

// Sorting comes first because std::unique drops only neighbouring duplicates.
std::vector<grid_2> sorted_unique(std::vector<grid_2> cells) {
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

bool owns_probe_skill(const unit_t& u) {
  if (!dynamic_cast<const npc_unit_t*>(&u)) return false;
  for (const action_entry_t& a : u.actions)
    if (a.skill && static_cast<int32_t>(a.skill->usage & npc_skill::kind_mask) == npc_turn::probe_kind)
      return true;
  return false;
}

int32_t side_turn_of(const unit_t& u) { return u.system ? u.system->side_turn(u.group) : 0; }

// The least budget left whose nearness (as a float) is not below `key`.
int64_t least_reaching(float key) {
  // Large whole numbers share a float, so the cast alone can overshoot. For a key of 16777220, the
  // integer 16777219 rounds to the same float and is returned, while 16777218 stays below it. Used
  // as a search floor, the larger number would cut off a unit that ties. Keys of 0 or less, and
  // NaN, give 0.
  if (!(key > 0.0f)) return 0;
  int64_t least = static_cast<int64_t>(key);
  while (least > 0 && static_cast<float>(least - 1) >= key) --least;
  return least;
}

}  // namespace

// ---- seeding ----

void seed_npc_ai() {
  // The global generator starts from the seed stored by the previous call, and a new seed is
  // stored for the next one at the end. Only a slot whose x is 0 is seeded on the spot. The steps
  // are discarded from the global generator, so the stored seed itself is not advanced by them.
  Random& slot = npc_stored_seed();
  if (slot.x == 0) battle_seed_source().seed(slot);
  GlobalRandom() = slot;
  for (int32_t i = 0; i < npc_turn::discarded_steps; ++i) GlobalRandom().Next();
  battle_seed_source().seed(slot);
}

// ---- ranges ----

const std::vector<move_cell_t>& npc_range_cache_t::whole_range(const std::shared_ptr<unit_t>& unit,
                                                               int32_t flags) {
  // The result is a reference, so the empty case needs an object that outlives the call.
  static const std::vector<move_cell_t> none;
  if (!unit || !unit->system || !unit->system->collision) return none;
  if (const std::vector<move_cell_t>* kept = cached(unit, flags)) return *kept;
  collision_t& collision = *unit->system->collision;
  // The entry is filed under the caller's flags, without the unlimited flag that the search adds.
  // A lookup through cached must pass the same plain flags to find it.
  entry_t& e = entries_[{unit.get(), flags}];
  collision.move_range(unit->grid_view(), flags | move_flag::unlimited, e.range);
  e.layout = layout(*unit);
  e.stamp = collision.units_stamp();
  ++searches;
  return e.range;
}

// Looks up a finished search without ever starting one; null means there is none that still holds.
// A stamp of 0 marks an entry that was never filled.
const std::vector<move_cell_t>* npc_range_cache_t::cached(const std::shared_ptr<unit_t>& unit, int32_t flags) {
  if (!unit || !unit->system || !unit->system->collision) return nullptr;
  const auto it = entries_.find({unit.get(), flags});
  if (it == entries_.end() || it->second.stamp == 0) return nullptr;
  entry_t& e = it->second;
  const int32_t stamp = unit->system->collision->units_stamp();
  if (e.stamp == stamp) return &e.range;
  // The stamp moves on after every action and walk; a flood over the same layout finds the same.
  if (e.layout != layout(*unit)) return nullptr;
  // Taking over the new stamp spares the next lookup the comparison of layouts.
  e.stamp = stamp;
  return &e.range;
}

// Flattens what the ranges depend on into five numbers per unit, so that two layouts compare as
// plain vectors. The list is rebuilt when the stamp has changed and reused otherwise. The returned
// reference is to that shared list, so an entry has to keep its own copy.
const std::vector<int64_t>& npc_range_cache_t::layout(const unit_t& unit) {
  const int32_t stamp = unit.system->collision->units_stamp();
  if (layout_stamp_ != 0 && layout_stamp_ == stamp) return layout_;
  layout_stamp_ = stamp;
  layout_.clear();
  for (const std::shared_ptr<unit_t>& u : unit.system->units) {
    if (!u) continue;
    const std::shared_ptr<grid_unit_t>& g = u->grid_view();
    if (!g) continue;
    const grid_2 at = g->cell();
    const float life = g->life();
    // The life as the flood's tests see it (at least 1, fainted), not its amount.
    const int64_t state =
        int64_t{life >= 1.0f} | int64_t{g->is_fainted()} << 1 | int64_t{g->stays_when_fainted()} << 2;
    layout_.push_back(int64_t{u->id});
    // The row goes through an unsigned type because a negative value would otherwise extend its
    // sign over the column in the upper half.
    layout_.push_back(int64_t{at.x} << 32 | static_cast<uint32_t>(at.y));
    layout_.push_back(int64_t{g->group()} << 8 | state);
    layout_.push_back(int64_t{g->ground_move()} << 32 | int64_t{g->water_move()} << 16 | g->jump());
    layout_.push_back(g->record_flags());
  }
  return layout_;
}

// Counts turns as the path cost divided by the budget, rounded up. With 100 left at the unit's
// cell and 89 at the target, the cost is 11, and a budget of 5 gives (11 - 1) / 5 + 1 = 3 turns; a
// cost of 10 gives 2. The range must come from the unlimited search, since a one-turn range would
// not contain distant cells.
int32_t turns_to_reach(const unit_t& unit, const std::vector<move_cell_t>& whole, int32_t budget,
                       const grid_2& cell) {
  if (cell == unit.cell) return 1;
  // A unit that cannot move reaches no other cell (the budget would divide by 0).
  if (budget <= 0) return npc_turn::unreachable;
  const move_cell_t* own = range_entry(whole, unit.cell);
  const move_cell_t* at = range_entry(whole, cell);
  if (!own || !at) return npc_turn::unreachable;
  const int32_t big = own->remaining;
  const int32_t r = at->remaining;
  // Rejecting a remainder equal to the start's keeps the cost at 1 or more, which the rounding
  // below relies on.
  if (r < 0 || r >= big) return npc_turn::unreachable;
  const int32_t cost = big - r;
  return (cost - 1) / budget + 1;
}

// ---- policy ----

bool npc_controls_unit(const unit_t& unit) {
  const auto* npc = dynamic_cast<const npc_unit_t*>(&unit);
  return npc && npc->ai_enabled;
}

void set_npc_unit_policy(npc_unit_policy_t policy) { g_policy = std::move(policy); }

void set_npc_decision_observer(npc_decision_observer_t observer) { g_observer = std::move(observer); }

// Hands the observer a snapshot of one decision together with the state of both random generators,
// so it has to be called before the pushed phase can draw from them. A walk is reported with skill
// 0, an action with an empty path.
void npc_main_phase_t::report(const unit_t& unit, int32_t skill, const grid_2& target,
                              const std::vector<grid_2>& path) const {
  if (!g_observer) return;
  npc_decision_t d;
  d.turn = side_turn_of(unit);
  d.side_mask = side_mask();
  d.unit = unit.id;
  d.race = unit.race;
  d.skill = skill;
  d.target = target;
  d.path = path;
  d.words = GlobalRandom();
  d.rand_state = crt_rand().state;
  g_observer(d);
}

// ---- the main phase ----

npc_main_phase_t::npc_main_phase_t(const phase_args_t& args) : phase_t(args) {
  // The battle view is built once here and then shared by the decisions of this phase; without a
  // system, battle_view supplies an empty one.
  if (system) {
    board = &system->board;
    view = std::make_shared<npc_battle_t>(npc_battle_of(*system));
  }
  seed_npc_ai();
}

bool npc_main_phase_t::start() {
  if (!system) return true;
  // The units' marks show through the computer's turn.
  cockpit_state_t state(system->board.side_scheme);
  state.marks_scheme = 1;
  apply(state, *system);
  return true;
}

void npc_main_phase_t::on_top(bool is_top) {
  if (is_top) apply_empty_cockpit(system);
}

void npc_main_phase_t::next() {
  if (manager) manager->set_root<npc_end_phase_t>(phase_args_t{manager, argument});
}

const npc_battle_t& npc_main_phase_t::battle_view() const {
  static const npc_battle_t none;
  return view ? *view : none;
}

// Does at most one thing per call. Spot triggers come first, then waiting events, then running
// timers and falling units, and a unit is picked only when all of these are clear. Picking earlier
// would decide on a field that is still changing.
bool npc_main_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  if (system) {
    if (!system->spot_triggers.empty()) {
      push<spot_phase_t>(phase_args_t{manager, argument});
      return consumed;
    }
    if (flush_events()) return consumed;
    if (!system->timed_runners.empty()) return consumed;
    // A unit still falling holds the next pick back.
    if (system->guard_counter > 0) return consumed;
  }
  decide();
  // Success is read from the children, not from decide's result. Events are flushed once more
  // because an idle decision may still have left some, and the turn must not end over them.
  if (children.empty() && !flush_events()) end();
  return consumed;
}

// Works in two passes. In the first, a unit that finds nothing to do is excluded and the next one
// is tried; once nobody is left, the second pass picks again without exclusions and stops after
// that single try. This bounds the loop, since the exclusion list grows with every idle unit. The
// result is 0 on every path.
int32_t npc_main_phase_t::decide() {
  if (!board) return 0;
  npc_ai_memory_t& memory = npc_ai_memory();
  const npc_battle_t& view = battle_view();
  std::vector<std::shared_ptr<unit_t>> excluded;
  bool first_pass = true;
  for (;;) {
    const npc_candidate_t c = pick_acting_unit(first_pass ? &excluded : nullptr);
    if (!c.unit) {
      if (!first_pass) return 0;
      first_pass = false;
      continue;
    }
    const std::shared_ptr<unit_t>& unit = c.unit;
    if (unit->puppet()) {
      // The first flag permits a walk, the other two an action. The walk is tried first, and an
      // empty plan or a refused push falls through to the choice of a skill.
      if (c.flags[0]) {
        // Picking the unit may have searched its whole range already.
        npc_plan_t plan = plan_unit(view, unit, c, side_mask(), ranges.cached(unit, move_flags_for(*unit)));
        if (!plan.path.empty()) {
          record_moved(board->moved, unit);
          memory.current_unit = unit;
          memory.counters[unit->id].moves += 1;
          npc_move_args_t args;
          args.manager = manager;
          args.argument = argument;
          args.unit = unit;
          args.move_range = std::move(plan.move_range);
          args.path = std::move(plan.path);
          // The report has to come before the push, which moves the path away.
          report(*unit, 0, args.path.back(), args.path);
          if (push<npc_move_phase_t>(std::move(args))) return 0;
        }
      }
      // Skills already used and the one remembered by pick_acting_unit are passed into the choice,
      // so a skill found while picking can be taken up here.
      if (c.flags[1] || c.flags[2]) {
        npc_unit_counters_t& counters = memory.counters[unit->id];
        int32_t& remembered = memory.remembered_skill[unit->id];
        npc_skill_choice_t choice = choose_skill(view, unit, c, counters.used_skills, remembered, false);
        if (choice.chosen()) {
          // The remembered skill is spent once something was chosen. The unit is then entered as
          // moved as well as acted, even if it never walked.
          remembered = 0;
          record_acted(board->acted, unit);
          record_moved(board->moved, unit);
          memory.current_unit = unit;
          counters.actions += 1;
          // Skills of the basic kind stay out of the used set and so are not recorded as spent for
          // later choices.
          if (choice.skill->kind != npc_skill::basic_use_type) counters.used_skills.insert(choice.skill);
          if ((unit->race == npc_turn::blocking_race_a || unit->race == npc_turn::blocking_race_b) &&
              (choice.skill->id == npc_turn::blocking_skill_a ||
               choice.skill->id == npc_turn::blocking_skill_b))
            if (auto* npc = dynamic_cast<npc_unit_t*>(unit.get())) {
              // The block is stored as a turn number: used on side turn 4, it holds 5.
              npc->skill_uses[npc_special::key_blocked_until] = side_turn_of(*unit) + 1;
              npc->skill_uses[npc_special::key_used_once] = 1;
            }
          action_request_t request;
          request.actor = unit;
          request.skill = choice.skill;
          request.cost_unit = choice.user.user;
          request.cost = choice.user.cost;
          request.called_appearance = choice.minion;
          request.target_cell = choice.target;
          request.cells = choice.covered;
          request.area = choice.extra_cells;
          action_phase_args_t args;
          args.manager = manager;
          args.argument = argument;
          args.requests.push_back(std::move(request));
          report(*unit, choice.skill->id, choice.target, {});
          push_action_phase(args);
          return 0;
        }
        // With no walk left and no skill found, the unit is finished. Entering it as acted and
        // dropping it as current unit stops pick_acting_unit from preferring it again. A unit that
        // may still walk is left open.
        if (!c.flags[0]) {
          record_acted(board->acted, unit);
          memory.current_unit.reset();
        }
      }
    }
    // The unit did nothing.
    if (!first_pass) return 0;
    excluded.push_back(unit);
    // pick_acting_unit uses a binary search on this list, so it must be sorted after each
    // addition.
    std::sort(excluded.begin(), excluded.end());
  }
}

// Selects in stages: a current unit that can no longer walk but can act, then units whose
// appearance turn is the present side turn, then units able to act. An empty candidate means that
// nobody qualifies. The list is rebuilt from the board on each call, so the flags reflect the
// walks and actions recorded so far.
npc_candidate_t npc_main_phase_t::pick_acting_unit(const std::vector<std::shared_ptr<unit_t>>* excluded) {
  if (!board) return {};
  std::vector<npc_candidate_t> list;
  for (const std::shared_ptr<unit_t>& u : board->units) {
    if (!u || std::trunc(u->life) < 1.0f || !matches(*u, side_mask())) continue;
    if (!(g_policy ? g_policy(*u) : npc_controls_unit(*u))) continue;
    if (excluded && std::binary_search(excluded->begin(), excluded->end(), u)) continue;
    npc_candidate_t c;
    c.unit = u;
    u->notify_side_sets(c.flags);
    list.push_back(std::move(c));
  }
  if (list.empty()) return {};

  // A unit that has just moved acts next.
  if (std::shared_ptr<unit_t> current = npc_ai_memory().current_unit.lock())
    for (const npc_candidate_t& c : list)
      if (c.unit == current && !c.flags[0] && (c.flags[1] || c.flags[2])) return c;

  // The two-ended partition: the group's members gathered at the front.
  auto partition = [](std::vector<npc_candidate_t>::iterator first,
                      std::vector<npc_candidate_t>::iterator last, auto in) {
    while (true) {
      while (first != last && in(*first)) ++first;
      if (first == last) return first;
      --last;
      while (first != last && !in(*last)) --last;
      if (first == last) return first;
      std::iter_swap(first, last);
      ++first;
    }
  };
  auto group_a = [](const npc_candidate_t& c) {
    return (c.flags[0] || c.flags[1] || c.flags[2]) &&
           static_cast<int32_t>(c.unit->appear_turn) == side_turn_of(*c.unit);
  };
  auto end_a = partition(list.begin(), list.end(), group_a);
  if (end_a != list.begin()) return order_candidates(std::vector<npc_candidate_t>(list.begin(), end_a));

  auto group_b = [](const npc_candidate_t& c) { return c.flags[1] || c.flags[2]; };
  auto end_b = partition(end_a, list.end(), group_b);
  std::vector<npc_candidate_t> b(end_a, end_b);
  if (b.empty()) return {};
  if (b.size() == 1) return b.front();

  if (std::none_of(b.begin(), b.end(), [](const npc_candidate_t& c) { return owns_probe_skill(*c.unit); }))
    return order_candidates(b);

  // Walks the units in random order and takes the first that has no probe skill or whose trial
  // choice is something else. A unit that would probe is passed over but keeps its choice in
  // memory; if all of them would probe, the first of the shuffled list goes.
  std::vector<npc_candidate_t> shuffled = b;
  shuffle_with_crt_rand(shuffled);
  const npc_battle_t& view = battle_view();
  npc_ai_memory_t& memory = npc_ai_memory();
  for (const npc_candidate_t& c : shuffled) {
    if (!owns_probe_skill(*c.unit)) return c;
    npc_unit_counters_t& counters = memory.counters[c.unit->id];
    int32_t& remembered = memory.remembered_skill[c.unit->id];
    const npc_skill_choice_t choice = choose_skill(view, c.unit, c, counters.used_skills, remembered, true);
    if (!choice.chosen()) return c;
    remembered = choice.skill->id;
    if (static_cast<int32_t>(choice.skill->usage & npc_skill::kind_mask) != npc_turn::probe_kind) return c;
  }
  return shuffled.front();
}

// Gathers what the distance tests need without searching the grid. The cheapest step is held at 1
// or more, so a terrain cost of 0 cannot make the step bounds meaningless.
npc_mover_t npc_main_phase_t::make_mover(const npc_candidate_t& candidate) {
  npc_mover_t m;
  m.candidate = candidate;
  m.move_flags = move_flags_for(*candidate.unit);
  if (board && board->collision) {
    const move_budget_t b = board->collision->move_budget(candidate.unit->grid_view(), m.move_flags);
    m.budget = b.budget;
    m.cheapest_step = std::max(1, std::min(b.ground_cost, b.water_cost));
  }
  return m;
}

// The whole-grid search is put off until a mover is first asked for a distance, and its result is
// kept in the mover, so copies made later carry it along.
int32_t npc_main_phase_t::turns(npc_mover_t& mover, const grid_2& cell) {
  if (!mover.whole) mover.whole = &ranges.whole_range(mover.candidate.unit, mover.move_flags);
  return turns_to_reach(*mover.candidate.unit, *mover.whole, mover.budget, cell);
}

bool npc_main_phase_t::reaches_within(npc_mover_t& mover, const grid_2& cell, int32_t most) {
  const grid_2 from = mover.candidate.unit->cell;
  // For example, 12 steps at a cheapest cost of 2 need at least 24; with one turn and a budget of
  // 20 the answer is no without a search. The products are 64 bits wide so that large turn counts
  // do not overflow.
  if (cell != from && mover.budget > 0) {
    // Every step costs at least the cheapest step, so a cell farther than the turns' budgets
    // cover cannot be reached in them: the whole-grid search would only confirm it.
    const int64_t steps = std::abs(int64_t(cell.x) - from.x) + std::abs(int64_t(cell.y) - from.y);
    if (steps * mover.cheapest_step > int64_t(most) * mover.budget) return false;
  }
  return turns(mover, cell) <= most;
}

// Sorts the movers by the most budget any of them has left at one of the cells. The key is
// negated, so ascending order puts the nearest first. Shuffling beforehand keeps equal keys from
// following the board's order.
void npc_main_phase_t::order_by_nearness(std::vector<npc_mover_t>& movers, const std::vector<grid_2>& cells) {
  for (npc_mover_t& m : movers) {
    if (!m.whole) m.whole = &ranges.whole_range(m.candidate.unit, m.move_flags);
    float key = npc_turn::no_nearness;
    for (const grid_2& c : cells) {
      const move_cell_t* e = range_entry(*m.whole, c);
      if (e && e->remaining >= 0) key = std::max(key, static_cast<float>(e->remaining));
    }
    m.key = -key;
  }
  shuffle_with_crt_rand(movers);
  std::sort(movers.begin(), movers.end(),
            [](const npc_mover_t& a, const npc_mover_t& b) { return a.key < b.key; });
}

// Gives the nearest mover with as few searches as possible. Each mover first gets an upper bound
// from its step distance, and the searches run from the highest bound down until no remaining
// bound can match the best result. Ties go to the earlier place in the shuffled list, so the
// search order does not influence the pick.
npc_candidate_t npc_main_phase_t::nearest_mover(std::vector<npc_mover_t>& movers,
                                                const std::vector<grid_2>& cells) {
  shuffle_with_crt_rand(movers);
  // A mover's nearness is the most it has left at a cell; every step costs at least its cheapest
  // step, so the cell nearest by steps bounds it from above before any search.
  struct bound_t {
    size_t index;
    float most;
  };
  std::vector<bound_t> bounds;
  bounds.reserve(movers.size());
  for (size_t i = 0; i < movers.size(); ++i) {
    npc_mover_t& m = movers[i];
    float most = npc_turn::no_nearness;
    if (board && board->collision) {
      const move_budget_t whole =
          board->collision->move_budget(m.candidate.unit->grid_view(), m.move_flags | move_flag::unlimited);
      if (whole.ok) {
        const grid_2 from = m.candidate.unit->cell;
        for (const grid_2& c : cells) {
          if (!c.in_grid()) continue;
          const int64_t steps = std::abs(int64_t(c.x) - from.x) + std::abs(int64_t(c.y) - from.y);
          // With a budget of 100, 7 steps and a cheapest step of 3, at most 79 can be left at the
          // cell. Real terrain can only lower this, never raise it.
          const int64_t left = int64_t(whole.budget) - steps * m.cheapest_step;
          if (left >= 0) most = std::max(most, static_cast<float>(left));
        }
      }
    }
    bounds.push_back({i, most});
  }
  std::stable_sort(bounds.begin(), bounds.end(), [](const bound_t& a, const bound_t& b) { return a.most > b.most; });
  float best = npc_turn::no_nearness;
  size_t best_index = movers.size();
  for (const bound_t& b : bounds) {
    // Nobody further down can be nearer, nor tie with one already found.
    if (best_index != movers.size() && b.most < best) break;
    npc_mover_t& m = movers[b.index];
    float key = npc_turn::no_nearness;
    if (m.whole) {
      for (const grid_2& c : cells) {
        const move_cell_t* e = range_entry(*m.whole, c);
        if (e && e->remaining >= 0) key = std::max(key, static_cast<float>(e->remaining));
      }
    } else if (board && board->collision) {
      // Only the nearest cell counts: the search goes no further than it, nor further than could
      // still match the best so far.
      const int64_t floor = best_index != movers.size() && best > npc_turn::no_nearness ? least_reaching(best) : 0;
      const int32_t left = board->collision->nearest_remaining(m.candidate.unit->grid_view(),
                                                               m.move_flags | move_flag::unlimited, cells, floor);
      if (left >= 0) key = static_cast<float>(left);
    }
    // The first mover examined is accepted even if it reaches nothing, so a list that is not empty
    // always yields a candidate.
    if (best_index == movers.size() || key > best || (key == best && b.index < best_index)) {
      best = key;
      best_index = b.index;
    }
  }
  return best_index < movers.size() ? movers[best_index].candidate : npc_candidate_t{};
}

// Goes through the reasons to act in falling priority and returns at the first that some unit
// meets: a fallen unit within one turn, then, per list, a fallen unit before its return, a hot
// spot, an enemy alongside, an enemy in attack range, and finally plain nearness. That last step
// always yields someone, so units with the stage flag are considered only when there are none
// without it.
npc_candidate_t npc_main_phase_t::order_candidates(const std::vector<npc_candidate_t>& candidates) {
  if (candidates.empty() || !board) return {};
  std::vector<npc_mover_t> movers;
  movers.reserve(candidates.size());
  for (const npc_candidate_t& c : candidates) movers.push_back(make_mover(c));

  const uint32_t mask = side_mask();
  std::vector<std::shared_ptr<unit_t>> fallen_units;
  std::vector<grid_2> enemy_cells;
  std::vector<grid_2> e4;
  for (const std::shared_ptr<unit_t>& u : board->units) {
    if (!u || matches(*u, mask)) continue;
    if (fallen(*u)) fallen_units.push_back(u);
    if (u->is_standing()) {
      enemy_cells.push_back(u->cell);
      e4.push_back(u->cell);
      // The cells beside an enemy are added because its own cell is occupied; nearness is then
      // measured to places next to it too. Duplicates and cells off the grid can arise here, and
      // the first are removed below.
      for (const grid_2& d : beside_offsets) e4.push_back({u->cell.x + d.x, u->cell.y + d.y});
    }
  }
  e4 = sorted_unique(std::move(e4));
  std::vector<grid_2> fallen_cells;
  for (const std::shared_ptr<unit_t>& u : fallen_units) fallen_cells.push_back(u->cell);

  // Fallen units that may be reached this turn draw the units with free passage first.
  if (!fallen_units.empty()) {
    std::vector<npc_mover_t> reach;
    for (npc_mover_t& m : movers) {
      if (!free_passage(*m.candidate.unit)) continue;
      for (const grid_2& c : fallen_cells)
        if (reaches_within(m, c, 1)) {
          reach.push_back(m);
          break;
        }
    }
    if (!reach.empty()) {
      shuffle_with_random(reach, GlobalRandom());
      return reach.front().candidate;
    }
  }

  std::vector<grid_2> hot;
  if (battle_view().spots)
    for (const auto& [id, spot] : *battle_view().spots) {
      (void)id;
      auto h = std::dynamic_pointer_cast<hot_spot_t>(spot);
      // Spots whose group belongs to the acting side are left out, while a group of -1 is kept for
      // either side.
      if (!h || (h->group != -1 && group_mask_matches(h->group, 0, mask, -1))) continue;
      hot.insert(hot.end(), h->cells.begin(), h->cells.end());
    }
  hot = sorted_unique(std::move(hot));

  std::vector<npc_mover_t> lists[2];
  // Copying happens after the first reach test, so searches already made there travel with the
  // movers.
  for (npc_mover_t& m : movers) lists[m.candidate.unit->is_stage_flag_16() ? 1 : 0].push_back(m);
  for (std::vector<npc_mover_t>& list : lists) {
    if (list.empty()) continue;
    if (!fallen_units.empty()) {
      std::vector<npc_mover_t> reach;
      for (npc_mover_t& m : list) {
        if (!free_passage(*m.candidate.unit)) continue;
        for (const std::shared_ptr<unit_t>& f : fallen_units)
          if (reaches_within(m, f->cell, f->turns_until_return() + 1)) {
            reach.push_back(m);
            break;
          }
      }
      if (!reach.empty()) {
        order_by_nearness(reach, fallen_cells);
        return reach.front().candidate;
      }
    }
    if (!hot.empty()) {
      std::vector<npc_mover_t> reach;
      for (npc_mover_t& m : list)
        for (const grid_2& c : hot)
          if (reaches_within(m, c, 1)) {
            reach.push_back(m);
            break;
          }
      if (!reach.empty()) {
        order_by_nearness(reach, e4);
        // The unit farthest from the enemy takes the spot first.
        std::reverse(reach.begin(), reach.end());
        return reach.front().candidate;
      }
    }
    if (!enemy_cells.empty()) {
      std::vector<npc_mover_t> beside;
      for (npc_mover_t& m : list) {
        const grid_2 at = m.candidate.unit->cell;
        for (const grid_2& d : beside_offsets)
          if (std::find(enemy_cells.begin(), enemy_cells.end(), grid_2{at.x + d.x, at.y + d.y}) !=
              enemy_cells.end()) {
            beside.push_back(m);
            break;
          }
      }
      if (!beside.empty()) {
        shuffle_with_random(beside, GlobalRandom());
        return beside.front().candidate;
      }
      std::vector<npc_mover_t> in_reach;
      for (npc_mover_t& m : list) {
        // Covers enemies that are not adjacent but lie in the unit's attack fringe; one match is
        // enough to enter the draw.
        const std::vector<grid_2> fringe = attack_fringe(m.candidate.unit, {});
        if (std::any_of(fringe.begin(), fringe.end(), [&](const grid_2& c) {
              return std::find(enemy_cells.begin(), enemy_cells.end(), c) != enemy_cells.end();
            }))
          in_reach.push_back(m);
      }
      if (!in_reach.empty()) {
        shuffle_with_random(in_reach, GlobalRandom());
        return in_reach.front().candidate;
      }
    }
    // Cells may occur twice in the joined list, which does no harm because nearness takes just the
    // best cell.
    std::vector<grid_2> all = e4;
    all.insert(all.end(), fallen_cells.begin(), fallen_cells.end());
    all.insert(all.end(), hot.begin(), hot.end());
    return nearest_mover(list, all);
  }
  return movers.front().candidate;
}

// ---- the move phase ----

float npc_move_speed() {
  // Remembers the battle that was last warned about, so the message appears once per battle and
  // not on every walk. A missing entry comes back as 0 and is caught by the same test as an
  // unusable one.
  static uint32_t warned_battle = 0;
  const float speed = btl_config(npc_turn::move_speed_config, 0.0f);
  if (std::isfinite(speed) && speed > 0.0f) return speed;
  if (warned_battle != battle_counter()) {
    warned_battle = battle_counter();
    log_line() << "warning: battle: the computer's move speed (btlConfig " << npc_turn::move_speed_config
               << ") is missing or unusable; moving at " << npc_turn::fallback_move_speed;
  }
  return npc_turn::fallback_move_speed;
}

// Takes the cell and facing from where the body really stopped, which need not be the end of the
// planned path. Every failure leaves both fields of the unit untouched and returns false.
bool place_unit_from_body(unit_t& unit) {
  const std::shared_ptr<puppet_t> body = unit.puppet();
  if (!body) return false;
  const vec3_t at = body->ground_position();
  const grid_2 cell = body_cell(&unit);
  const field::battle_grid_t& g = field::battle_grid();
  if (!std::isfinite(at.x) || !std::isfinite(at.z) || cell.x < 0 || cell.y < 0 || cell.x >= g.width ||
      cell.y >= g.height) {
    log_line() << "warning: battle: unit " << unit.id << " stopped off the grid; it keeps its cell";
    return false;
  }
  unit.cell = cell;
  unit.facing = body->direction();
  return true;
}

// The base class is initialised from the arguments before they are moved into the member, so it
// still sees them whole.
npc_move_phase_t::npc_move_phase_t(npc_move_args_t args) : phase_t(args), args_(std::move(args)) {}

// Covers a phase whose start failed or never ran. After a successful start the range has already
// been handed back and what is passed on here is empty.
npc_move_phase_t::~npc_move_phase_t() { keep_spare_range(std::move(args_.move_range)); }

// Sets up the cockpit, then queues the path on the body. It returns false without a unit, path or
// body, and `unit` is set only once a body is known to exist.
bool npc_move_phase_t::start() {
  const std::shared_ptr<unit_t> u = args_.unit;
  if (!u || args_.path.empty()) return false;
  if (system) {
    cockpit_state_t state(system->board.side_scheme);
    state.camera_unit = u;
    // The range is needed for the panel here, so it may be handed back only further down.
    state.panels[0].cells = free_reachable_cells(args_.move_range);
    apply(state, *system);
    system->result.record_unit(u);
  }
  const std::shared_ptr<puppet_t> body = u->puppet();
  if (!body) return false;
  unit = u;
  const float speed = npc_move_speed();
  const field::battle_grid_t& g = field::battle_grid();
  for (const grid_2& c : args_.path) {
    // A path cell off the grid stops the walk there.
    if (c.x < 0 || c.y < 0 || c.x >= g.width || c.y >= g.height) {
      log_line() << "warning: battle: a path cell of unit " << u->id << " lies off the grid";
      // Cells queued before the bad one stay queued; the walk is shortened, not cancelled, and
      // place_unit_from_body later picks up the cell it ended on.
      break;
    }
    body->push_move(c, speed);
  }
  keep_spare_range(std::move(args_.move_range));
  args_.move_range.clear();
  return true;
}

// Waits while the body is busy, then closes the walk in a single pass. A unit that has fallen or
// vanished skips the waiting and placing but still goes through the closing steps, so the turn
// cannot hang on it.
bool npc_move_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  const std::shared_ptr<unit_t> u = unit.lock();
  // A unit felled on its way (a trap's blow) is neither placed nor reported as moved.
  if (u && u->life >= 1.0f) {
    const std::shared_ptr<puppet_t> body = u->puppet();
    if (body && body->is_busy()) return consumed;
    place_unit_from_body(*u);
    if (system) system->events.push_back(make_moved_event(u));
  }
  // The stamp moves on even for a felled unit, since its life is part of the layout. Without this,
  // ranges cached before the walk would be taken as current.
  if (u && u->system && u->system->collision) u->system->collision->advance_units_stamp();
  if (system) system->follow(nullptr, 2.0f);
  // Clearing the root's children can release this phase, so a local reference holds it until the
  // method returns. The finalising phase is pushed after the clearing, which would otherwise
  // remove it as well.
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<phase_t> r = root();
  if (r) {
    r->clear_root_children();
    push_finalize(*r, u, true);
  }
  return consumed;
}

}  // namespace kestrin::battle
