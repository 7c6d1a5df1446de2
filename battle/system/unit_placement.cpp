// Placing units on the grid: rings of cells round a wanted cell, the
// repeatable tie order, and the streak-breaking chance roll.

#include "battle/system/unit_placement.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/bytes.h"
#include "battle/system/conditions.h"
#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "battle/system/unit_data.h"
#include "battle/system/unit_factory.h"

namespace kestrin::battle {

namespace {

/// "btlRace" offsets: ground and water moves, then the jump value.
constexpr size_t placement_ground_move_at = 16;
constexpr size_t placement_water_move_at = 18;
constexpr size_t placement_jump_at = 20;
/// Draws thrown away after the reseed, before the shuffle.
constexpr int placement_discarded_draws = 10;
/// "btlRace": the default level.
constexpr size_t placement_default_level_at = 22;
/// "btlUnit" flag bits: unit data made for the battle from the records, and a race that may come
/// without any unit data.
constexpr uint32_t placement_temp_data_flag = 0x2;
constexpr uint32_t placement_optional_data_flag = 0x400;
/// Stage command flag bits: the variants 10 and 3, and the entrance when shown.
constexpr int32_t placement_variant_10_flag = 0x80000;
constexpr int32_t placement_variant_3_flag = 0x20000;
constexpr int32_t placement_entrance_flag = 0x400000;
/// The condition whose chance lets a player unit act in the first turn.
constexpr int32_t placement_ready_condition = 957;
/// Conditions that make the field state be rebuilt.
constexpr int32_t placement_field_state_conditions[] = {976, 977, 983};
/// The group mask of the computer's sides, and the viewer of every group.
constexpr uint32_t placement_computer_mask = 6;
constexpr int32_t placement_any_viewer = 255;
/// The placed flag the computer's units set.
constexpr size_t placement_computer_flag = 3;
/// The multiplier of the reseed's state words.
constexpr uint32_t placement_seed_multiplier = 1812433253u;

// The ring's cells inside the grid, in ring order. Only the part inside the grid is walked, so a
// rectangle at the int32 limits costs no more than the grid's edges.
std::vector<field::grid_2> placement_ring(const cell_rect_t& r, int64_t width, int64_t height) {
  std::vector<field::grid_2> cells;
  const int64_t x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
  auto inside_x = [&](int64_t x) { return x >= 0 && x < width; };
  auto inside_y = [&](int64_t y) { return y >= 0 && y < height; };
  auto add = [&](int64_t x, int64_t y) { cells.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y)); };
  if (x0 == x1 && y0 == y1) {
    if (inside_x(x0) && inside_y(y0)) add(x0, y0);
    return cells;
  }
  if (inside_y(y0))
    for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x1, width); ++x) add(x, y0);
  if (inside_x(x1))
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y1, height); ++y) add(x1, y);
  if (inside_y(y1))
    for (int64_t x = std::min(x1, width - 1); x >= std::max<int64_t>(x0 + 1, 0); --x) add(x, y1);
  if (inside_x(x0))
    for (int64_t y = std::min(y1, height - 1); y >= std::max<int64_t>(y0 + 1, 0); --y) add(x0, y);
  return cells;
}

cell_rect_t placement_grow(const cell_rect_t& r) {
  auto down = [](int32_t v) { return v == std::numeric_limits<int32_t>::min() ? v : v - 1; };
  auto up = [](int32_t v) { return v == std::numeric_limits<int32_t>::max() ? v : v + 1; };
  return {down(r.x0), down(r.y0), up(r.x1), up(r.y1)};
}

uint16_t placement_default_level(const raceinf_t& race) {
  return le_u16(race.bytes.data() + placement_default_level_at);
}

uint32_t placement_unit_flags(int32_t race) {
  const unitinf_t* record = find_unitinf(race, 0).first;
  return record ? unit_fields::flags(*record) : 0;
}

// Races the kind-3 reinforcements and the mode-3 minions keep: a "btlRace" record with a water move.
template <class Record>
std::vector<Record> placement_kept_races(const std::vector<Record>& records) {
  std::vector<Record> kept = records;
  kept.erase(remove_land_races(kept), kept.end());
  return kept;
}

}  // namespace

Random placement_random(uint32_t value) {
  uint32_t s[4];
  uint32_t previous = value;
  for (uint32_t i = 1; i <= 4; ++i) {
    previous = placement_seed_multiplier * (previous ^ (previous >> 30)) + i;
    s[i - 1] = previous;
  }
  Random r;
  r.x = s[0];
  r.y = s[1];
  r.z = s[2];
  r.w = s[3];
  return r;
}

field::grid_2 find_free_cell_in_rings(collision_t& collision, const raceinf_t& race, const unitinf_t& unit,
                                      cell_rect_t rect, uint32_t seed, field::grid_2 target) {
  const field::battle_grid_t& grid = field::battle_grid();
  landing_unit_t lander;
  lander.ground_move = le_u16(race.bytes.data() + placement_ground_move_at);
  lander.water_move = le_u16(race.bytes.data() + placement_water_move_at);
  lander.record_flags = unit_fields::flags(unit);
  lander.climb = static_cast<float>(le_u16(race.bytes.data() + placement_jump_at)) * 2.5f + 0.1f;

  std::vector<field::grid_2> kept;
  for (;;) {
    std::vector<field::grid_2> ring = placement_ring(rect, grid.width, grid.height);
    if (ring.empty()) return {-1, -1};
    ring.erase(remove_non_landing_cells(ring, collision, lander), ring.end());
    if (!ring.empty()) {
      kept = std::move(ring);
      break;
    }
    rect = placement_grow(rect);
  }
  if (kept.size() == 1) return kept.front();

  // The same seed gives the same order, and the game's own draws go on as if none were made.
  Random& global = GlobalRandom();
  const Random saved = global;
  global = placement_random(seed + race.race);
  for (int i = 0; i < placement_discarded_draws; ++i) global.Next();
  shuffle_cells(kept);
  global = saved;

  field::grid_2 best = kept.front();
  int64_t best_distance = std::numeric_limits<int64_t>::max();
  for (const field::grid_2& c : kept) {
    const int64_t dx = static_cast<int64_t>(c.x) - target.x, dy = static_cast<int64_t>(c.y) - target.y;
    const int64_t d = dx * dx + dy * dy;
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

bool anti_streak_t::roll(double x, double draw, uint32_t battle) {
  if (x <= 0.0) return false;
  if (x >= 1.0) return true;
  if (battle != battle_) {
    battle_ = battle;
    for (outcome_t& h : history_) h = outcome_t::unknown;
  }
  bool success;
  if (std::all_of(std::begin(history_), std::end(history_), [](outcome_t h) { return h == outcome_t::succeeded; }))
    success = false;
  else if (std::all_of(std::begin(history_), std::end(history_), [](outcome_t h) { return h == outcome_t::failed; }))
    success = true;
  else
    success = draw < x;
  history_[0] = history_[1];
  history_[1] = history_[2];
  history_[2] = success ? outcome_t::succeeded : outcome_t::failed;
  return success;
}

bool anti_streak_t::roll(double x) {
  static private_random_t generator;
  if (x <= 0.0 || x >= 1.0) return x >= 1.0;
  return roll(x, generator.get().NextDouble53(), battle_instance_count());
}

anti_streak_t& placement_streak() {
  static anti_streak_t streak;
  return streak;
}

field::grid_2 system_t::place_unit_near(const raceinf_t& race, const unitinf_t& unit, field::grid_2 cell,
                                        field::grid_2 target) {
  if (!collision) return {-1, -1};
  return find_free_cell_in_rings(*collision, race, unit, {cell.x, cell.y, cell.x, cell.y}, placement_seed, target);
}

// After a unit joined the table: the grid sees it, the field state is rebuilt when the unit
// bears on it, the unit settles on the next drain, and an entrance is queued before the show.
void placement_register(system_t& battle, const std::shared_ptr<unit_t>& unit, int32_t command_flags) {
  if (battle.collision) battle.collision->advance_units_stamp();
  const bool rebuilt_pending = battle.field_state && *battle.field_state == std::array<int32_t, 9>{};
  if (!rebuilt_pending)
    for (int32_t id : placement_field_state_conditions)
      if (unit->has_condition(id)) {
        battle.field_state.emplace();
        battle.field_state->fill(0);
        break;
      }
  battle.pending_units.push_back(unit);
  if ((command_flags & placement_entrance_flag) && battle.state == battle_states::built) {
    if (std::shared_ptr<puppet_t> body = unit->puppet()) {
      body->set_alpha_now(0.0f);
      if (!battle.entrance_units) battle.entrance_units = std::make_unique<std::vector<std::shared_ptr<unit_t>>>();
      battle.entrance_units->push_back(unit);
    }
  }
}

std::shared_ptr<pc_unit_t> system_t::create_pc_unit(const stage_t::base_unit_t& c, int32_t data_id,
                                                    std::shared_ptr<unit_data_t> given) {
  battle_record_t* record = battle_record();
  std::shared_ptr<unit_data_t> data;
  const bool from_given = given && (placement_unit_flags(c.race) & placement_temp_data_flag);
  if (from_given) {
    const raceinf_t* base = find_raceinf(c.race, 0, 0);
    int32_t level = base ? placement_default_level(*base) : 0;
    if (level == 0) level = given->level;
    const raceinf_t* leveled = find_raceinf(c.race, 0, level);
    const unitinf_t* unit_record = find_unitinf(c.race, 0).first;
    if (base && leveled && unit_record) {
      data = std::make_shared<unit_data_t>(record, c.race, c.race, 0, *leveled, *unit_record);
      data->set_level(level);
      data->id = next_temp_unit_id++;
    }
  } else if (record && data_id != 0) {
    data = record->units.find(static_cast<gameid::UNIT_ID>(data_id));
  } else if (record) {
    // The race's own record first, then one of its base form, then any of its forms.
    for (int32_t mode = 0; mode <= 2 && !data; ++mode) data = record->find_by_race(c.race, mode);
  }
  if (!data) {
    if (placement_unit_flags(c.race) & placement_optional_data_flag) return nullptr;
    throw make_error("unit data not found. race:%d", c.race);
  }

  unit_params_t p;
  p.battle = &board;
  p.record_owner = record;
  p.race = data->race;
  p.form = data->form;
  p.raceinf = data->raceinf;
  p.unitinf = data->unitinf;
  p.cell = c.cell;
  p.facing = c.extra_b;
  p.command_flags = static_cast<uint32_t>(c.flags);
  p.data = data;
  std::shared_ptr<pc_unit_t> unit;
  try {
    unit = make_pc_unit(p);
  } catch (const std::exception&) {
    unit = nullptr;
  }
  if (!unit) throw make_error("unit can not create. race:%d", c.race);

  unit->id = static_cast<int32_t>(data->id);
  insert_unit(board, unit);
  note_placed_unit(*this, *unit);
  recorded_units[unit->id] = skill_memo_of(*unit);
  // The unit keeps the data its own was made from (otherwise its own stays with the record).
  unit->data = from_given ? given : data;

  const condition_entry_t* ready = unit->find_condition(placement_ready_condition);
  if (!ready || !placement_streak().roll(ability_rate_a(ready->record))) {
    record_moved(board.moved, unit);
    record_acted(board.acted, unit);
  }
  placement_register(*this, unit, c.flags);
  unit_index[static_cast<int32_t>(data->id)][unit->form] = unit->id;
  return unit;
}

int32_t system_t::command_form(const stage_t::base_npc_t& c) {
  return (c.flags & placement_variant_10_flag) ? 10 : (c.flags & placement_variant_3_flag) ? 3 : 0;
}

std::shared_ptr<npc_unit_t> system_t::create_npc_unit(const stage_t::base_npc_t& c, field::grid_2 cell,
                                                      int32_t direction, int32_t value_a, int32_t value_b,
                                                      bool flag, const std::shared_ptr<unit_t>& near) {
  const int32_t variant = command_form(c);
  const raceinf_t* race = find_raceinf(c.race, variant, c.level);
  if (!race) throw make_error("raceinf is not found race:%d", c.race);
  const unitinf_t* unit_record = find_unitinf(c.race, variant).first;
  if (!unit_record) throw make_error("unitinf is not found race:%d", c.race);

  const field::grid_2 start = (cell.x == -1 && cell.y == -1) ? c.cell : cell;
  const field::grid_2 target = near ? near->cell : start;
  const field::grid_2 place = place_unit_near(*race, *unit_record, start, target);
  if (place.x == -1 && place.y == -1)
    throw make_error("There is not a place:%d cell:(%d,%d)", c.race, start.x, start.y);

  int32_t facing = direction != -1 ? direction : c.extra_b;
  if (facing == -1) facing = static_cast<int32_t>(GlobalRandom().Next() & 3u);

  unit_params_t p;
  p.battle = &board;
  p.record_owner = battle_record();
  p.group = c.extra_c;
  p.race = c.race;
  p.form = variant;
  p.raceinf = *race;
  p.unitinf = *unit_record;
  p.cell = place;
  p.facing = facing;
  p.command_flags = static_cast<uint32_t>(c.flags);
  p.command_level = c.level;
  p.prefer_957 = value_a;
  p.prefer_982 = value_b;
  p.level = std::max<int32_t>(c.level != 0 ? c.level : placement_default_level(*race), 1);
  p.life_factor = 1.0f;
  p.extra = flag;
  std::shared_ptr<npc_unit_t> unit;
  try {
    unit = make_npc_unit(p);
  } catch (const std::exception&) {
    unit = nullptr;
  }
  if (!unit) throw make_error("unit can not create. race:%d", c.race);

  insert_unit(board, unit);
  if (group_mask_matches(unit->group, unit->group_flag, placement_computer_mask, placement_any_viewer))
    placed_flags[placement_computer_flag] = 1;
  note_placed_unit(*this, *unit);
  placement_register(*this, unit, c.flags);
  return unit;
}

std::optional<stage_t::popup_t> system_t::pick_popup(int32_t kind) {
  if (popups.empty()) return std::nullopt;
  if (kind == 3) {
    if (!popup_filtered) {
      popup_filtered.emplace();
      popup_filtered->assign(placement_kept_races(popups));
    }
    if (const stage_t::popup_t* p = popup_filtered->next()) return *p;
  }
  if (!popup_pool) {
    popup_pool.emplace();
    popup_pool->assign(popups);
  }
  if (const stage_t::popup_t* p = popup_pool->next()) return *p;
  return std::nullopt;
}

std::optional<stage_t::minion_t> system_t::pick_random_minion(int32_t key, int32_t mode) {
  auto it = minions.find(key);
  if (it == minions.end() || it->second.list.empty()) return std::nullopt;
  minion_list_t& entry = it->second;
  if (mode == 3) {
    if (!entry.filtered) entry.filtered = placement_kept_races(entry.list);
    if (!entry.filtered->empty()) return (*entry.filtered)[GlobalRandom().Next() % entry.filtered->size()];
  }
  return entry.list[GlobalRandom().Next() % entry.list.size()];
}

}  // namespace kestrin::battle
