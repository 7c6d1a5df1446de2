/*
 * Answers questions about the battle's units and prepares cell lists for placing them. Selections
 * and lookups run through two shared templates that skip empty entries, keep table order and
 * differ only in the predicate they are given. Inserting a unit settles its id and keeps the table
 * sorted by it. The remaining helpers filter and shuffle cells, cast ground rays and record spot
 * triggers and level changes.
 */
#include "battle/system/queries.h"

#include <cmath>

#include "battle/system/battle_seeds.h"
#include "battle/system/services.h"

namespace kestrin::battle {

namespace {

/// The flag bit of a "btlUnit" record that keeps a unit from taking its race number as its id.
constexpr uint32_t queries_flag_bit1 = 1u << 1;
constexpr int32_t queries_unit_tag = 2;

bool queries_in_group(const unit_t& u, uint32_t mask, int32_t viewer) {
  return group_mask_matches(u.group, u.group_flag, mask, viewer);
}

template <class Keep>
unit_list_t queries_select(const unit_list_t& units, Keep keep) {
  unit_list_t out;
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && keep(*u)) out.push_back(u);
  return out;
}

template <class Keep>
std::shared_ptr<unit_t> queries_first(const unit_list_t& units, Keep keep) {
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && keep(*u)) return u;
  return nullptr;
}

}  // namespace

// Life is a float, so a remainder below one point counts as dead: 0.9 truncates to 0 and fails,
// while 1.0 passes.
bool is_alive(const unit_t& unit) { return std::trunc(unit.life) > 0.0f; }
bool is_alive(const std::shared_ptr<unit_t>& unit) { return unit && is_alive(*unit); }

bool unitinf_flag_bit1(const std::shared_ptr<unit_t>& unit) {
  return unit && (unit->unit_flags() & queries_flag_bit1) != 0;
}

std::shared_ptr<unit_t> find_by_id(const unit_list_t& units, int32_t id) {
  return queries_first(units, [&](const unit_t& u) { return u.id == id; });
}

std::shared_ptr<unit_t> find_living_at(const unit_list_t& units, uint32_t mask, int32_t viewer,
                                       field::grid_2 cell) {
  return queries_first(units, [&](const unit_t& u) {
    return is_alive(u) && queries_in_group(u, mask, viewer) && u.cell == cell;
  });
}

std::shared_ptr<unit_t> first_with_rf7(const unit_list_t& units) {
  return queries_first(units, [](const unit_t& u) { return u.record_flag_7(); });
}

std::shared_ptr<unit_t> first_with_rf5(const unit_list_t& units) {
  return queries_first(units, [](const unit_t& u) { return u.record_flag_5(); });
}

unit_list_t select(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  return queries_select(units, [&](const unit_t& u) { return queries_in_group(u, mask, viewer); });
}

unit_list_t select_ex(const unit_list_t& units, const group_mask_record_t& record) {
  return select(units, record.mask, record.viewer);
}

unit_list_t select_living(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  return queries_select(units,
                        [&](const unit_t& u) { return is_alive(u) && queries_in_group(u, mask, viewer); });
}

unit_list_t select_living_outside(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  return queries_select(units,
                        [&](const unit_t& u) { return is_alive(u) && !queries_in_group(u, mask, viewer); });
}

unit_list_t select_fallen_rf5(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  return queries_select(units, [&](const unit_t& u) {
    return !is_alive(u) && u.record_flag_5() && queries_in_group(u, mask, viewer);
  });
}

unit_list_t select_living_sage(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  return queries_select(units, [&](const unit_t& u) {
    return is_alive(u) && u.needs_sage() && queries_in_group(u, mask, viewer);
  });
}

unit_list_t select_flagged(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  return queries_select(units,
                        [&](const unit_t& u) { return u.group_flag && queries_in_group(u, mask, viewer); });
}

int32_t count_living_units_matching(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  return static_cast<int32_t>(select_living(units, mask, viewer).size());
}

// Tries three sources for the id: the unit's own nonzero id if free, then its race number unless
// flag bit 1 forbids it, then a generated one. A unit with id 0 and race 12 gets 12, or a
// generated id if another unit already holds 12. An empty pointer returns 0 and changes nothing.
int32_t insert_unit(battle_state_t& battle, const std::shared_ptr<unit_t>& unit) {
  if (!unit) return 0;
  unit_list_t& units = battle.units;
  // Removing the unit first keeps a repeated insert from leaving a duplicate, and keeps the unit's
  // own id from counting as taken.
  std::erase(units, unit);
  auto taken = [&](int32_t id) { return find_by_id(units, id) != nullptr; };
  int32_t chosen = unit->id != 0 && !taken(unit->id) ? unit->id : 0;
  if (chosen == 0 && unit->raceinf && !(unit->unit_flags() & queries_flag_bit1)) {
    const int32_t race = static_cast<int32_t>(unit->raceinf->race);
    if (race != 0 && !taken(race)) chosen = race;
  }
  if (chosen == 0) {
    // Generated ids carry the tag 2 in the top four bits and a running number below. The number
    // goes one past the highest in use: with 0x20010000 and 0x20010004 in the table the next id is
    // 0x20010005, and the gap is left.
    const uint32_t base = static_cast<uint32_t>(queries_unit_tag) * 0x10000000u;
    uint32_t n = 0x10000u;
    for (const std::shared_ptr<unit_t>& u : units) {
      const uint32_t id = static_cast<uint32_t>(u->id);
      // An id of 0x2FFFFFFF makes n 0x10000000, which would spill into the tag bits; the check
      // after the loop catches that.
      if ((id & 0xF0000000u) == base) n = std::max(n, (id & 0x0FFFFFFFu) + 1);
    }
    // The top of the range is used: the lowest free n from the start.
    if (n > 0x0FFFFFFFu)
      for (n = 0x10000u; taken(static_cast<int32_t>(base | n)); ++n) {
      }
    chosen = static_cast<int32_t>(base | n);
  }
  // The hook runs only when the id really changes, and before the unit is back in the table.
  if (chosen != unit->id) {
    unit->id = chosen;
    unit->on_id_assigned();
  }
  // Ids are compared unsigned, so one with the top bit set sorts after the others, not before
  // them. The binary search relies on the table already being in this order.
  auto at =
      std::upper_bound(units.begin(), units.end(), chosen, [](int32_t id, const std::shared_ptr<unit_t>& u) {
        return static_cast<uint32_t>(id) < static_cast<uint32_t>(u->id);
      });
  units.insert(at, unit);
  return chosen;
}

// The search gives the first element not less than the cell; if the cell is not less than it
// either, the two are equal.
bool contains_cell(field::grid_2 cell, const std::vector<field::grid_2>& sorted) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), cell);
  return it != sorted.end() && !(cell < *it);
}

void shuffle_cells(std::vector<field::grid_2>& cells) {
  // Each cell swaps with a position from 0 to i, itself included, so it may stay put; lists of
  // zero or one cell draw no random number.
  for (size_t i = 1; i < cells.size(); ++i) {
    const size_t j = GlobalRandom().Next() % static_cast<uint32_t>(i + 1);
    std::swap(cells[i], cells[j]);
  }
}

std::vector<field::grid_2>::iterator remove_non_landing_cells(std::vector<field::grid_2>& cells,
                                                              collision_t& collision,
                                                              const landing_unit_t& unit) {
  const field::battle_grid_t& g = field::battle_grid();
  // A cell qualifies when the unit can enter it, no unit stands on it, and at least one of its
  // four neighbours inside the grid passes the climb test.
  auto lands = [&](const field::grid_2& c) {
    if (!collision.can_enter_with(unit.ground_move, unit.water_move, unit.record_flags, c)) return false;
    if (collision.unit_at(c)) return false;
    const field::grid_2 around[] = {{c.x - 1, c.y}, {c.x + 1, c.y}, {c.x, c.y - 1}, {c.x, c.y + 1}};
    for (const field::grid_2& n : around) {
      if (n.x < 0 || n.y < 0 || n.x >= g.width || n.y >= g.height) continue;
      if (collision.step_ok(unit.climb, c, n)) return true;
    }
    return false;
  };
  return std::stable_partition(cells.begin(), cells.end(), lands);
}

void cells_to_points(const std::vector<field::grid_2>& cells, std::vector<D3DXVECTOR3>& points) {
  for (const field::grid_2& c : cells)
    points.push_back({static_cast<float>(c.x) + 0.5f, 0.0f, static_cast<float>(c.y) + 0.5f});
}

ray_hit_t ray_to(const D3DXVECTOR3& from, const D3DXVECTOR3& toward) {
  D3DXVECTOR3 d(toward.x - from.x, toward.y - from.y, toward.z - from.z);
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Two equal points give no direction to walk.
  if (!(length > 0.0f)) return {};
  // Only the unit direction is passed on, so the distance to the second point does not limit the
  // ray here.
  d = D3DXVECTOR3(d.x / length, d.y / length, d.z / length);
  return ground_source().ray(from, d);
}

Random& pick_random() {
  static private_random_t generator;
  return generator.get();
}

const effect_record_t* btl_effect(int32_t a, int32_t b) { return tables().effect_record(a, b); }

void append_spot_trigger(std::vector<spot_trigger_t>& list, const std::shared_ptr<spot_t>& spot,
                         const std::shared_ptr<unit_t>& unit) {
  list.push_back({spot, unit});
}

void collect_level_changes(const unit_list_t& units, const census_t& census,
                           std::vector<level_change_t>& changes) {
  for (const std::shared_ptr<unit_t>& u : units) {
    if (!u) continue;
    // The old level is saved because the update overwrites it. Abilities may be reported while the
    // level ends where it began; nothing is recorded then.
    const int32_t before = u->effective_level;
    const std::vector<int32_t> changed = u->update_effective_level(census, true);
    if (u->effective_level != before)
      changes.push_back({u->effective_level, before, changed.empty() ? 0 : changed.back(), u});
  }
}

}  // namespace kestrin::battle
