/*
 * Chooses target cells for the actions a computer unit may take. find_targets goes through the
 * candidate records, works out the range from where the unit stands and lets evaluate_target count
 * what the skill's area would cover at a cell; the highest count fills the record. Counting
 * filters units by group mask, option bits, a test picked by the skill's kind, and threat flags.
 * The threat flags compare cells with the reaches held by npc_reach_cache_t, which find_targets
 * passes to each evaluation so that a unit's reach is computed once. The low-life and low-spirit
 * tests take their ratios from npc_config.
 */
#include "battle/turn/skill_targets.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "battle/drawer/grid_check.h"
#include "battle/system/battle_record.h"
#include "battle/system/bytes.h"
#include "battle/system/collision.h"
#include "battle/system/grid_view.h"
#include "battle/system/helpers.h"
#include "battle/system/services.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "battle/system/unitinf.h"
#include "battle/turn/move_area.h"
#include "battle/turn/skill_choice.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// The offsets of a "btlRace" record's ground and water moves.
constexpr size_t npc_target_race_ground_at = 16;
constexpr size_t npc_target_race_water_at = 18;

// The limit is one whole point: a unit with 0.5 life left counts as fallen here.
bool npc_target_alive(const unit_t& u) { return u.life >= 1.0f; }

void npc_target_sort_unique(std::vector<grid_2>& cells) {
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// The binary search needs cells ordered by grid_2's own comparison, so lists must go through
// npc_target_sort_unique first.
bool npc_target_holds(const std::vector<grid_2>& sorted, const grid_2& cell) {
  return std::binary_search(sorted.begin(), sorted.end(), cell);
}

// Condition parameter -2, -1 or an id against the unit's active conditions: `want_active` asks
// whether one of them is active, otherwise whether one of them is missing.
bool npc_target_condition_match(int32_t parameter, const unit_t& unit, bool want_active) {
  auto test = [&](int32_t id) { return unit.has_condition(id) == want_active; };
  if (parameter == condition_every_ailment) {
    // One matching id is enough in both directions. A unit with ten of the eleven ailments still
    // passes when asked for a missing one, and a unit with a single ailment passes when asked for
    // an active one.
    for (int32_t id = first_ailment; id <= last_ailment; ++id)
      if (test(id)) return true;
    return false;
  }
  if (parameter == condition_two_states) return test(2) || test(3);
  // Parameter 0 names no condition, so it fails for both questions instead of reaching
  // has_condition.
  if (parameter == 0) return false;
  return test(parameter);
}

// The battle unit standing on a cell as the collision links it (either kind of grid view).
std::shared_ptr<unit_t> npc_target_unit_at(collision_t& grid, const grid_2& cell) {
  const std::shared_ptr<grid_unit_t> view = grid.unit_at(cell);
  if (!view) return nullptr;
  if (std::shared_ptr<unit_t> u = unit_of(view.get())) return u;
  if (const auto* v = dynamic_cast<const battle_grid_unit_t*>(view.get())) return v->unit();
  return nullptr;
}

}  // namespace

// ---- fields ----

uint32_t npc_skill::effective_target_mask(const skill_record_t& skill, int32_t mode_value) {
  uint32_t mask = skill.target_mask;
  // With a mode value set and the option present, a mask of 0x7 becomes 0x4; other skills keep
  // their mask whole.
  if (mode_value != 0 && (skill.flags_b & option2_drop_player_groups)) mask &= ~player_group_bits;
  return mask;
}

std::vector<skill_effect_entry_t> skill_effects(const skill_record_t& skill) {
  std::vector<skill_effect_entry_t> out;
  // The casts to signed let a word of 0xffffffff read as -1, which is condition_two_states.
  for (const ability_record_t& r : get_id_list(skill.ability_id))
    out.push_back({static_cast<int32_t>(r.words[effect_type_word]), static_cast<int32_t>(r.words[effect_parameter_word]),
                   static_cast<int32_t>(r.words[effect_value_word])});
  return out;
}

// ---- tunables ----

const npc_config_t& npc_config() {
  static npc_config_t config;
  static uint32_t counter_stamp = 0;
  static uint32_t tables_stamp = 0;
  // The flag forces the first read even when both counters still equal the stamps' starting value
  // of 0.
  static bool read = false;
  // Tests and new battles may bring other tables: read again when either changes.
  if (!read || counter_stamp != battle_counter() || tables_stamp != tables_generation()) {
    read = true;
    counter_stamp = battle_counter();
    tables_stamp = tables_generation();
    // The values are overwritten in place, so a reference obtained earlier from npc_config shows
    // the new numbers after a reload.
    config.low_life = btl_config(76, 0.5f);
    config.low_spirit = btl_config(77, 0.5f);
    config.summon_near = btl_config_int(80, 1);
    config.summon_far = btl_config_int(81, 1);
    config.summon_power = btl_config(82, 1.0f);
    config.special_low = btl_config(112, 0.4f);
    config.special_life = btl_config(113, 0.6f);
    config.special_900[0] = btl_config(114, 0.15f);
    config.special_900[1] = btl_config(115, 0.5f);
    config.special_920[0] = btl_config(116, 0.15f);
    config.special_920[1] = btl_config(117, 0.5f);
    config.special_925[0] = btl_config(118, 0.15f);
    config.special_925[1] = btl_config(119, 0.5f);
    config.summon_side_limit = btl_config_int(121, 1);
  }
  return config;
}

// ---- tests ----

bool low_life(const unit_t& unit) { return unit.life / unit.max_life < npc_config().low_life; }

// The comparison is strict: with a ratio of 0.5, 50 of 100 spirit is not low but 49 is. With 0 of
// 0 the quotient is not a number and the test fails.
bool low_spirit(const unit_t& unit) { return unit.spirit / unit.max_spirit < npc_config().low_spirit; }

// An effect that takes a condition but carries a non-zero value does not count as a cure.
bool cures_own_condition(const skill_record_t& skill, const unit_t& unit) {
  for (const skill_effect_entry_t& e : skill_effects(skill))
    if (e.type == effect_take_condition && e.value == 0 && npc_target_condition_match(e.parameter, unit, true))
      return true;
  return false;
}

// Unlike the cure test, the effect's value is not looked at; one condition the unit lacks is
// enough.
bool lacks_applied_condition(const skill_record_t& skill, const unit_t& unit) {
  for (const skill_effect_entry_t& e : skill_effects(skill))
    if (e.type == effect_give_condition && npc_target_condition_match(e.parameter, unit, false)) return true;
  return false;
}

bool moved_or_acted(const unit_t& unit) {
  if (!unit.system) return false;
  return unit.system->acted.count(unit.id) || unit.system->moved.count(unit.id);
}

// The viewer is a group number, not a unit, and the mask is read relative to it. Null entries in
// the unit table are skipped.
std::vector<std::shared_ptr<unit_t>> alive_in_groups(const battle_state_t& battle, uint32_t mask, int32_t viewer) {
  std::vector<std::shared_ptr<unit_t>> out;
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && npc_target_alive(*u) && group_mask_matches(u->group, u->group_flag, mask, viewer)) out.push_back(u);
  return out;
}

// ---- reach ----

const std::vector<grid_2>& npc_reach_cache_t::reach(const std::shared_ptr<unit_t>& unit) {
  // The key is the bare address and does not keep the unit alive, so a cache must not outlast the
  // units it has seen.
  auto found = reach_.find(unit.get());
  if (found != reach_.end()) return found->second;
  // The entry is created before the checks, so a unit without a usable default action is
  // remembered as reaching nothing. Map references survive later insertions, which lets callers
  // hold one reach while asking for another.
  std::vector<grid_2>& out = reach_[unit.get()];
  const std::optional<action_entry_t> action = unit->default_action();
  if (!action || !action->skill || !unit->system || !unit->system->collision) return out;
  // Where it can stand this turn under its own move flags, its own cell with them.
  std::vector<grid_2> stands = free_reachable_cells(
      unit->system->collision->move_range(unit->grid_view(), move_flags_for(*unit)));
  // Staying put is also a choice, so the current cell is added; sorting then removes it if it was
  // already listed.
  stands.push_back(unit->cell);
  npc_target_sort_unique(stands);
  for (const grid_2& c : stands) {
    // The range is taken as if the unit stood on c, without moving it. Only cells it could aim at
    // are collected, not the area around them.
    const range_result_t r = range_cells(unit, action->skill, nullptr, &c, true, range_kind::of_skill, nullptr);
    out.insert(out.end(), r.targets.begin(), r.targets.end());
  }
  npc_target_sort_unique(out);
  return out;
}

const std::vector<grid_2>& npc_reach_cache_t::others_reach(const battle_state_t& battle, int32_t viewer) {
  auto found = others_.find(viewer);
  if (found != others_.end()) return found->second;
  std::vector<grid_2> out;
  for (const std::shared_ptr<unit_t>& g : alive_in_groups(battle, mask_other_groups, viewer)) {
    const std::vector<grid_2>& r = reach(g);
    out.insert(out.end(), r.begin(), r.end());
  }
  npc_target_sort_unique(out);
  return others_[viewer] = std::move(out);
}

// ---- the search ----

namespace {

// The threat flags for a target t: U is the reach of the units of the other sides (0x400,
// 0x800) and of t itself (0x1000, 0x2000).
bool npc_target_passes_threat(const battle_state_t& battle, const std::shared_ptr<unit_t>& t, uint32_t flags,
                              npc_reach_cache_t& cache) {
  using namespace npc_skill;
  if (!(flags & area_flags)) return true;
  const bool others = flags & (area_inside_reach | area_outside_reach);
  const bool self = flags & (area_enemy_in_reach | area_no_enemy_in_reach);
  const std::vector<grid_2>* others_cells = others ? &cache.others_reach(battle, t->group) : nullptr;
  // t's own reach joins U only for the last two flags (a unit without a default action reaches nothing).
  const std::vector<grid_2>* self_cells = self ? &cache.reach(t) : nullptr;
  auto in_u = [&](const grid_2& c) {
    // Both tests below share this union. With flags 0x1400, a target's cell also counts as inside
    // when only its own reach holds it.
    return (others_cells && npc_target_holds(*others_cells, c)) || (self_cells && npc_target_holds(*self_cells, c));
  };
  if (others) {
    const bool inside = in_u(t->cell);
    // Setting both flags of a pair rejects the target whatever the outcome: with 0xc00, an inside
    // cell fails here and an outside one fails on the next check.
    if (inside && (flags & area_outside_reach)) return false;
    if (!inside && (flags & area_inside_reach)) return false;
  }
  if (self) {
    bool found = false;
    for (const std::shared_ptr<unit_t>& e : alive_in_groups(battle, mask_other_groups, t->group))
      if (in_u(e->cell)) {
        found = true;
        break;
      }
    if (found && (flags & area_no_enemy_in_reach)) return false;
    if (!found && (flags & area_enemy_in_reach)) return false;
  }
  return true;
}

}  // namespace

int32_t evaluate_target(const std::shared_ptr<unit_t>& unit, const npc_skill_choice_t& record, const grid_2& cell,
                        npc_target_map_t& results, const stage_t::minion_t* minion, bool probe,
                        npc_reach_cache_t* cache) {
  using namespace npc_skill;
  if (!unit || !record.skill || !unit->system || !unit->system->collision) return 0;
  const skill_record_t& skill = *record.skill;
  std::vector<grid_2> area = area_cells(unit, &skill, cell, nullptr);
  // The cell is entered before counting, so a count of 0 still leaves an entry in the map.
  // Presence there does not mean the target is worthwhile.
  npc_target_eval_t& slot = results[cell];
  slot.target = cell;
  slot.covered = area;
  battle_state_t& battle = *unit->system;
  collision_t& grid = *battle.collision;
  int32_t n = 0;

  if (skill.flags_a & option_places) {
    const raceinf_t* race = nullptr;
    const unitinf_t* record_of_unit = nullptr;
    if (minion) {
      race = find_raceinf(minion->race, 0, minion->level);
      record_of_unit = find_unitinf(minion->race, 0).first;
      // A minion without its records cannot be placed anywhere.
      if (!race || !record_of_unit) return 0;
    }
    for (const grid_2& c : area) {
      // Occupied cells are never counted for placing. Free ones need ground or mixed terrain
      // without a minion, or terrain its race can enter with one.
      if (grid.unit_at(c)) continue;
      if (!minion) {
        const int32_t kind = grid.cell_kind(c);
        if (kind == cell_kind::ground || kind == cell_kind::mixed) ++n;
      } else if (grid.can_enter_with(le_u16(race->bytes.data() + npc_target_race_ground_at),
                                     le_u16(race->bytes.data() + npc_target_race_water_at),
                                     unit_fields::flags(*record_of_unit), c)) {
        ++n;
      }
    }
    return n;
  }

  npc_reach_cache_t local_cache;
  npc_reach_cache_t& reach = cache ? *cache : local_cache;
  const uint32_t mask = effective_target_mask(skill, battle.mode_value);
  const int32_t skill_kind = kind(skill);
  for (const grid_2& c : area) {
    const std::shared_ptr<unit_t> t = npc_target_unit_at(grid, c);
    if (!t) continue;
    if (!group_mask_matches(t->group, t->group_flag, mask, unit->group)) continue;
    const bool alive = npc_target_alive(*t);
    // The option swaps the requirement: with it only fallen units count, without it only living
    // ones.
    if ((skill.flags_a & option_fallen_targets) ? alive : !alive) continue;
    // A self-centred skill may count its user even when the not-self option is set.
    if ((skill.flags_a & option_not_self) && !(skill.flags_a & option_self_centred) && t == unit) continue;
    if ((skill.flags_b & option2_guarded_targets) && !t->has_condition(guard_condition)) continue;
    bool kind_passes = true;
    switch (skill_kind) {
      case kind_heal_low_life: kind_passes = low_life(*t); break;
      case kind_cure: kind_passes = cures_own_condition(skill, *t); break;
      case kind_give_condition: kind_passes = lacks_applied_condition(skill, *t); break;
      // A probe skips this condition, so a target counts even if it has neither moved nor acted
      // yet.
      case kind_moved_or_acted: kind_passes = probe || moved_or_acted(*t); break;
      case kind_other_sides: kind_passes = t->group != unit->group; break;
      case kind_low_spirit: kind_passes = low_spirit(*t); break;
      default: break;
    }
    if (!kind_passes) continue;
    if (!npc_target_passes_threat(battle, t, skill.usage, reach)) continue;
    ++n;
  }
  return n;
}

bool find_targets(const std::shared_ptr<unit_t>& unit, std::vector<npc_skill_choice_t>& records,
                  const stage_t::minion_t* minion, bool probe, npc_reach_cache_t* cache) {
  using namespace npc_skill;
  npc_reach_cache_t local_cache;
  npc_reach_cache_t* reach = cache ? cache : &local_cache;
  for (npc_skill_choice_t& record : records) {
    if (!unit || !record.skill) continue;
    const skill_record_t& skill = *record.skill;
    npc_target_map_t results;
    const range_result_t range = range_cells(unit, &skill, nullptr, nullptr, true, range_kind::of_skill, nullptr);
    // The aimed option overrides the three options that otherwise fix the skill to the user's own
    // cell.
    const bool aimed = !(skill.flags_a & (option_self_centred | option_anchor_only | option_area_on_user)) ||
                       (skill.flags_b & option2_aimed);
    const npc_target_eval_t* chosen = nullptr;
    if (aimed) {
      int32_t best = 0;
      std::vector<grid_2> ties;
      for (const grid_2& c : range.targets) {
        const int32_t n = evaluate_target(unit, record, c, results, minion, probe, reach);
        if (n == 0) continue;
        // Counts of 2, 3, 3 and 1 leave best at 3 and the second and third cells in ties; a better
        // count discards the earlier ties.
        if (n > best) {
          best = n;
          ties.assign(1, c);
        } else if (n == best) {
          ties.push_back(c);
        }
      }
      // A number is drawn even for a single candidate, so each aimed record with a result advances
      // the shared generator once.
      if (!ties.empty()) chosen = &results[ties[GlobalRandom().Next() % static_cast<uint32_t>(ties.size())]];
    } else if (evaluate_target(unit, record, unit->cell, results, nullptr, false, reach) != 0) {
      // The user's cell is the sole candidate here, counted without the minion and with probing
      // off.
      chosen = &results[unit->cell];
    }
    // The record keeps the target it came in with, so it must arrive holding npc_no_target to be
    // removed below.
    if (!chosen) continue;
    record.target = chosen->target;
    record.covered = chosen->covered;
    // The extra cells are the whole range, rejected cells included, not just those that could be
    // aimed at.
    record.extra_cells = range.rejected;
    record.extra_cells.insert(record.extra_cells.end(), range.targets.begin(), range.targets.end());
    npc_target_sort_unique(record.extra_cells);
  }
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const npc_skill_choice_t& r) {
                                 return r.target.x == npc_no_target && r.target.y == npc_no_target;
                               }),
                records.end());
  return !records.empty();
}

}  // namespace kestrin::battle
