/*
 * Brings new units onto the field for one side, in three phases. The sign phase puts a popup
 * record on a hot spot; the appearance phase takes that record off again and queues the events
 * that show and create the unit; the summoning phase lets one unit call minions to the cells round
 * it. The last two plan everything in start() and let update() work through the battle's event
 * queue, so the order of pushing is the order of the scene. The sign history and the turn barred
 * to summoning outlast a phase and start afresh with another battle.
 */
#include "battle/turn/appearance_phases.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "battle/action/action_helpers.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/utility.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/collision.h"
#include "battle/system/formulas.h"
#include "battle/system/ground.h"
#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_data.h"
#include "battle/system/unit_placement.h"
#include "battle/system/unitinf.h"
#include "battle/turn/skill_choice.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// ---- tunables and tables ----

constexpr int32_t sign_mode_draws = 0;
// Mode 0 draws with RandomReal24 and mode 1 with two generators of its own; any other mode gives
// no sign.
constexpr int32_t sign_mode_private = 1;
/// Mode 1 keeps two signs in a row at this B and above.
constexpr float sign_limit_b = 0.9f;
// The water mode is asked for when a hot spot has a water cell, or when a summoner has only water
// cells left round it.
constexpr int32_t pick_mode_any = 2;
constexpr int32_t pick_mode_water = 3;
// The choice for 957 goes into a popup record's choice_a and that for 982 into choice_b, where a
// value above 0 sends a unit home.
constexpr int32_t ability_957 = 957;
constexpr int32_t ability_982 = 982;
constexpr int32_t config_trait_chance = 9;
constexpr int32_t unit_prefer_first_flag = 0x8000;

constexpr int32_t entry_variant_10 = 0x80000;
constexpr int32_t entry_variant_3 = 0x20000;
constexpr int32_t entry_variant_4 = 0x200000;
constexpr int32_t entry_variant_4_off = 0x100000;

constexpr float camera_seconds = 10.0f;
constexpr double wait_after_effect = 0.3;
constexpr double wait_before_home = 0.4;
constexpr double wait_after_home = 0.3;
constexpr double wait_after_unit = 0.5;
constexpr double wait_after_camera = 0.5;
constexpr double wait_after_summons = 0.5;

constexpr int32_t summoner_group = 2;
constexpr int32_t race_of_casters = 900;
constexpr int32_t race_second_a = 920;
constexpr int32_t race_second_b = 925;
constexpr int32_t race_blocking = 929;
constexpr int32_t config_summons = 120;
constexpr int32_t config_summon_chance = 122;
constexpr int32_t config_summon_chance_second = 123;
// Bounds the loop, because a pick without a race or unit record uses up an attempt and adds
// nothing to the plan.
constexpr int32_t summon_attempts = 10;
constexpr double summon_seconds_each = 0.8;
constexpr double summon_seconds_base = 1.0;
/// The "other use types" byte of the command flags.
constexpr size_t command_other_uses = 2;
constexpr int32_t text_call_900 = 197;
constexpr int32_t text_call_920 = 198;
constexpr int32_t text_call_925 = 199;

struct summoner_kind_t {
  int32_t race;
  int32_t variant;
};
// Race and form must both match, so any other form of these races does not summon.
constexpr summoner_kind_t summoner_kinds[] = {{race_of_casters, 3}, {race_of_casters, 0}, {race_second_a, 3},
                                              {race_second_a, 0},   {race_second_b, 3},   {race_second_b, 0}};
constexpr int32_t neighbour_offsets[][2] = {{0, -1},  {-1, 0}, {1, 0},  {0, 1},
                                            {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// ---- the state kept between battles ----

std::array<int32_t, 3> g_sign_history{2, 2, 2};
// The battle the sign history belongs to.
uint32_t g_sign_battle = 0;
// The computer turn on which nobody may summon.
int32_t g_summon_turn = 0;
uint32_t g_summon_battle = 0;

/// The history is taken afresh whenever another battle is running.
void see_battle_for_signs() {
  if (g_sign_battle == battle_counter()) return;
  g_sign_battle = battle_counter();
  // A fresh history reads as three doubles, so where the limit applies the first double of a
  // battle is cut to one sign: {2, 2, 2} becomes {2, 2, 1}.
  g_sign_history = {2, 2, 2};
}

void see_battle_for_summons() {
  if (g_summon_battle == battle_counter()) return;
  g_summon_battle = battle_counter();
  g_summon_turn = 0;
}

private_random_t& sign_random_a() {
  static private_random_t r;
  return r;
}
private_random_t& sign_random_b() {
  static private_random_t r;
  return r;
}
private_random_t& summon_random() {
  static private_random_t r;
  return r;
}

// ---- helpers ----

std::shared_ptr<unit_t> unit_standing_at(const system_t& battle, grid_2 cell) {
  // Units that are away or have less than 1 life do not occupy their cell.
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && !u->away && to_int_saturating(u->life) >= 1 && u->cell == cell) return u;
  return nullptr;
}

/// The kind of a cell; every cell is ground without a loaded grid.
int32_t kind_of(const system_t& battle, grid_2 cell) {
  return battle.collision ? battle.collision->cell_kind(cell) : cell_kind::ground;
}

// The far edges are left out: x 1 to 3 and y 1 to 2 give (1, 1) and (2, 1). A cell covered by two
// rectangles is listed twice and so is drawn more often.
std::vector<grid_2> cells_of(const spot_t& spot) {
  std::vector<grid_2> out;
  for (const spot_rect_t& r : spot.rects)
    for (int32_t y = r.y1; y < r.y2; ++y)
      for (int32_t x = r.x1; x < r.x2; ++x) out.push_back({x, y});
  return out;
}

std::vector<std::shared_ptr<hot_spot_t>> side_hot_spots(const system_t& battle, uint32_t mask) {
  std::vector<std::shared_ptr<hot_spot_t>> out;
  // The type test in this filter is what makes the static cast below valid.
  for (const std::shared_ptr<spot_t>& s : hot_spots_in(battle.spots, [mask](const spot_t& spot) {
         return dynamic_cast<const hot_spot_t*>(&spot) && group_mask_matches(spot.group, 0, mask, -1);
       }))
    out.push_back(std::static_pointer_cast<hot_spot_t>(s));
  return out;
}

/// The hot spot's capture count: the turns of standing its taking needs.
int32_t capture_count(const hot_spot_t& spot) { return spot.capacity; }

/// Ability choice for one ability id from the unit data, as creation will choose it; one draw.
int32_t predict_choice(const unitinf_t& data, int32_t ability, int32_t fallback) {
  const int32_t a = le_i32(data.bytes.data() + unit_fields::trait_a_at);
  const int32_t b = le_i32(data.bytes.data() + unit_fields::trait_b_at);
  // Gives the fallback when the unit lacks the ability, 1 when the ability would be chosen and -1
  // when the other trait would. A random number is drawn only if both traits are set and the flag
  // does not decide.
  if (a != ability && b != ability) return fallback;
  int32_t chosen = 0;
  if (unit_fields::flags(data) & unit_prefer_first_flag)
    chosen = a != 0 ? a : b;
  else if (b == 0)
    chosen = a;
  else if (a == 0)
    chosen = b;
  else
    chosen = btl_config(config_trait_chance, 0.0f) > RandomReal24() ? a : b;
  return chosen == ability ? 1 : -1;
}

// The first match wins: 0x80000 together with 0x20000 gives 10. The last bit cancels variant 4, so
// 0x300000 gives 0.
int32_t entry_variant(int32_t flags) {
  if (flags & entry_variant_10) return 10;
  if (flags & entry_variant_3) return 3;
  if ((flags & entry_variant_4) && !(flags & entry_variant_4_off)) return 4;
  return 0;
}

std::shared_ptr<camera_at_event_t> camera_to(system_t& battle, grid_2 cell) {
  auto e = std::make_shared<camera_at_event_t>(nullptr, camera_seconds);
  e->system = &battle;
  e->position = cell_ground_point(cell);
  return e;
}

std::shared_ptr<popup_event_t> effect_at(grid_2 cell, float scale) {
  auto e = std::make_shared<popup_event_t>(nullptr, popup_kinds::effect_100, scale, false);
  e->position = cell_ground_point(cell);
  return e;
}

/// The unit of the side that a new enemy's coming sends home, or empty.
std::shared_ptr<unit_t> unit_to_send_home(const system_t& battle, uint32_t mask) {
  // Units with stage flag 16 are never sent. Among the rest the choice narrows to those with
  // neither flag 17 nor an extra, then to those without flag 17, then to those without an extra,
  // and at last takes them all, so the final draw has at least one candidate. A single unit is
  // returned without a draw.
  std::vector<std::shared_ptr<unit_t>> list;
  for (const std::shared_ptr<unit_t>& u : alive_in_groups(battle.units, mask, -1))
    if (!u->is_stage_flag_16()) list.push_back(u);
  if (list.empty()) return nullptr;
  if (list.size() == 1) return list.front();
  auto keep = [&](auto test) {
    std::vector<std::shared_ptr<unit_t>> out;
    for (const std::shared_ptr<unit_t>& u : list)
      if (test(*u)) out.push_back(u);
    return out;
  };
  std::vector<std::shared_ptr<unit_t>> chosen =
      keep([](const unit_t& u) { return !u.is_stage_flag_17() && !u.extra(); });
  if (chosen.empty()) chosen = keep([](const unit_t& u) { return !u.is_stage_flag_17(); });
  if (chosen.empty()) chosen = keep([](const unit_t& u) { return !u.extra(); });
  if (chosen.empty()) chosen = list;
  return chosen[GlobalRandom().Next() % chosen.size()];
}

bool drain_events(phase_t& phase, bool consumed, bool top) {
  // Only the top phase works on the queue, and it ends once flush_events() reports nothing more to
  // do.
  if (top && !phase.flush_events()) phase.end();
  return consumed;
}

}  // namespace

float popup_scale(int32_t index) { return hot_spot_t::popup_radius(index); }

// Rounds the direction to the nearest quarter turn: towards smaller y is 0, larger x is 1, larger
// y is 2 and smaller x is 3. Two equal cells give 1.
int32_t facing_toward(grid_2 from, grid_2 to) {
  const double dx = static_cast<double>(to.x) - from.x;
  const double dy = static_cast<double>(to.y) - from.y;
  const double quarter = M_PI / 2.0;
  const auto n = static_cast<int64_t>(std::floor((std::atan2(dy, dx) + quarter) / quarter + 0.5));
  // The quarter can come out as -1, as for an offset of (-2, -1); adding 4 before the second
  // remainder turns that into 3.
  return static_cast<int32_t>(((n % 4) + 4) % 4);
}

grid_2 find_free_cell_near(system_t& battle, const raceinf_t& race, const unitinf_t& unit, grid_2 cell) {
  return battle.place_unit_near(race, unit, cell, cell);
}

D3DXVECTOR3 cell_ground_point(grid_2 cell) { return ground_source().ground_point(cell.to_world()).point; }

// Callers get the history through here so that a new battle is noticed first; the reference lets
// them write the new entry back.
std::array<int32_t, 3>& sign_history() {
  see_battle_for_signs();
  return g_sign_history;
}

int32_t& summon_blocked_turn() {
  see_battle_for_summons();
  return g_summon_turn;
}

// ---- signs ----

bool popnpcsign_phase_t::start() {
  if (!system) return true;
  system_t& battle = *system;
  std::vector<std::shared_ptr<hot_spot_t>> spots = side_hot_spots(battle, static_cast<uint32_t>(argument));
  if (spots.empty()) return true;

  const pop_ratio_values_t ratio = battle.current_pop_ratio();
  // When the capture counts add up to 0 both rates drop to 0, and only reaching ratio.max can
  // still bring a sign.
  int64_t captures = 0;
  for (const std::shared_ptr<hot_spot_t>& h : spots) captures += capture_count(*h);
  // A NaN rate never beats a draw: it gives no sign.
  const float a = captures == 0 ? 0.0f : ratio.ratio_a;
  const float b = captures == 0 ? 0.0f : ratio.ratio_b;
  // Counts both ends: a last popup on turn 3 and a current turn 5 make 3.
  const int64_t turns = int64_t{battle.board.computer_turn} - battle.last_popup_turn + 1;
  if (turns < ratio.min) return true;

  int32_t n = 0;
  if (ratio.extra == sign_mode_draws) {
    if (ratio.max <= turns) {
      n = 1;
    } else {
      // The double is tried first and the single gets a draw of its own. With b 0.2 and a 0.5,
      // even draws give two signs in 20% of cases, one in 40% and none in 40%.
      const float r = RandomReal24();
      if (b > r)
        n = 2;
      else if (a > RandomReal24())
        n = 1;
    }
  } else if (ratio.extra == sign_mode_private) {
    // Here a decides whether a sign comes and b whether it is two: a 0.5 and b 0.2 give two in 10%
    // of cases and one in 40%. From ratio.max on, a is not drawn at all.
    if (ratio.max <= turns || (a > 0.0f && a > sign_random_a().get().NextDouble53()))
      n = (b > 0.0f && b > sign_random_b().get().NextDouble53()) ? 2 : 1;
  } else {
    return true;
  }
  if (n == 0) return true;

  std::array<int32_t, 3>& history = sign_history();
  // Written as a negation so that a NaN rate also falls under the limit. After three doubles in a
  // row the next result is a single one.
  if (ratio.extra == sign_mode_draws || !(b >= sign_limit_b))
    if (history[0] >= 2 && history[1] >= 2 && history[2] >= 2) n = 1;
  // The oldest entry drops out. What is kept is the number decided on, even if fewer signs find a
  // spot below.
  history = {history[1], history[2], n};

  // Shuffles the spots so that taking them from the back visits each one once in random order.
  for (size_t i = 1; i < spots.size(); ++i) std::swap(spots[i], spots[GlobalRandom().Next() % (i + 1)]);

  for (int32_t placed = 0; placed < n && !spots.empty();) {
    std::shared_ptr<hot_spot_t> h = spots.back();
    spots.pop_back();
    // A spot that already has a popup is passed over and does not count as placed; the same goes
    // for a spot with no entry to pick.
    if (h->popup) continue;
    bool water = false;
    // A single water cell inside the grid makes the whole spot count as water.
    for (const grid_2& c : cells_of(*h))
      if (c.in_grid() && kind_of(battle, c) == cell_kind::water) water = true;
    std::optional<stage_t::popup_t> entry = battle.pick_popup(water ? pick_mode_water : pick_mode_any);
    if (!entry) continue;
    auto record = std::make_shared<popup_record_t>();
    if (const unitinf_t* data = find_unitinf(entry->race, 0).first) {
      record->choice_a = predict_choice(*data, ability_957, 0);
      record->choice_b = predict_choice(*data, ability_982, -1);
    }
    // False only when ability 957 would be chosen.
    record->flag = record->choice_a < 1;
    // The entry is moved away here, so its race must be read before this line.
    record->entry = std::make_shared<const stage_t::popup_t>(std::move(*entry));
    h->set_popup(record, false);
    ++placed;
  }
  return true;
}

// ---- appearance ----

bool popnpc_phase_t::start() {
  if (!system) return true;
  system_t& battle = *system;
  const auto mask = static_cast<uint32_t>(argument);
  const std::vector<std::shared_ptr<hot_spot_t>> spots = side_hot_spots(battle, mask);
  if (spots.empty()) return true;

  std::vector<grid_2> opposing;
  // The other side is each of the 16 group bits that the mask leaves out: mask 0x0004 gives
  // 0xfffb.
  for (const std::shared_ptr<unit_t>& u : alive_in_groups(battle.units, ~mask & 0xffffu, -1))
    opposing.push_back(u->cell);
  // The search for the nearest unit keeps the first of several equally near, so shuffling makes
  // that choice random.
  shuffle_cells(opposing);

  for (const std::shared_ptr<hot_spot_t>& h : spots) {
    const auto record = std::dynamic_pointer_cast<popup_record_t>(h->popup);
    if (!record || !record->entry) continue;
    const std::vector<grid_2> cells = cells_of(*h);
    if (!cells.empty()) {
      const stage_t::popup_t& entry = *record->entry;
      grid_2 c = cells[GlobalRandom().Next() % cells.size()];
      const int32_t variant = entry_variant(entry.flags);
      const raceinf_t* race = find_raceinf(entry.race, variant, entry.level);
      const unitinf_t* data = find_unitinf(entry.race, variant).first;
      // Without the records the drawn cell stands: creation reports what is missing. Without a free
      // cell it stands too, so that the camera and the effect stay on the spot.
      if (race && data)
        if (const grid_2 near = find_free_cell_near(battle, *race, *data, c); near.x != -1 || near.y != -1)
          c = near;

      // Stays -1 when no opposing unit is alive.
      int32_t facing = -1;
      int64_t best = std::numeric_limits<int64_t>::max();
      for (const grid_2& o : opposing) {
        // Widened to 64 bits so that the squares cannot overflow for cells of the grid.
        const int64_t dx = int64_t{o.x} - c.x, dy = int64_t{o.y} - c.y;
        if (dx * dx + dy * dy < best) {
          best = dx * dx + dy * dy;
          facing = facing_toward(c, o);
        }
      }

      // The unit to leave is chosen before the newcomer is created, so the newcomer cannot be
      // picked.
      const std::shared_ptr<unit_t> home = record->choice_b > 0 ? unit_to_send_home(battle, mask) : nullptr;
      const std::shared_ptr<unit_t> returning = record->unit.lock();
      // The spot lets go of its record here; the local pointer keeps the entry alive for the
      // events below.
      h->set_popup(nullptr, true);

      // The popup size alternates with the capture count: 1 gives index 0, 2 gives 1 and 3 gives 0
      // again.
      const int32_t index = (capture_count(*h) - 1) % 2;
      battle.events.push_back(camera_to(battle, c));
      battle.events.push_back(effect_at(c, popup_scale(index)));
      battle.events.push_back(make_time_wait_event(wait_after_effect));
      // A record that names a unit still alive brings that unit back; otherwise a new one is made
      // from the entry.
      if (returning && to_int_saturating(returning->life) >= 1)
        battle.events.push_back(
            std::make_shared<reentry_npc_event_t>(returning, c, facing, record->choice_a != 0));
      else
        battle.events.push_back(std::make_shared<popup_npc_event_t>(
            &battle, entry, c, facing, record->choice_a, record->choice_b, true, nullptr));
      if (home) {
        battle.events.push_back(make_time_wait_event(wait_before_home));
        battle.events.push_back(std::make_shared<repatriation_npc_event_t>(home, c));
        battle.events.push_back(make_time_wait_event(wait_after_home));
      }
      battle.events.push_back(make_time_wait_event(wait_after_unit));
    }
    // Restarts the turn count that the sign phase holds against ratio.min and ratio.max.
    battle.last_popup_turn = battle.board.computer_turn;
  }
  return true;
}

bool popnpc_phase_t::update(double, bool consumed, bool top) { return drain_events(*this, consumed, top); }

// ---- summoning ----

bool summon_phase_t::start() {
  if (!system) return true;
  system_t& battle = *system;
  const uint32_t mask = make_group_mask(summoner_group, battle.board.side_scheme);
  std::vector<std::shared_ptr<unit_t>> summoners;
  bool blocker = false;
  for (const std::shared_ptr<unit_t>& u : battle.units) {
    if (!u || to_int_saturating(u->life) <= 0 || !group_mask_matches(u->group, u->group_flag, mask, -1))
      continue;
    // Does not summon itself; its presence on the side rules out races 920 and 925 further down.
    if (u->race == race_blocking && u->form == 0) blocker = true;
    for (const summoner_kind_t& k : summoner_kinds)
      if (u->race == k.race && u->form == k.variant) {
        summoners.push_back(u);
        break;
      }
  }
  if (summoners.empty()) return true;

  int32_t& blocked = summon_blocked_turn();
  // The barred turn is the one after a summoning: calling on turn 7 bars turn 8, and turn 9 is
  // open again.
  if (blocked == battle.board.computer_turn) return true;

  const bool second = std::any_of(summoners.begin(), summoners.end(), [](const std::shared_ptr<unit_t>& u) {
    return u->race == race_second_a || u->race == race_second_b;
  });
  // Static, so the chances are read from the configuration once and kept for the rest of the
  // program.
  static const double chance_first = btl_config(config_summon_chance, 1.0f);
  static const double chance_second = btl_config(config_summon_chance_second, 1.0f);
  const double chance = second ? chance_second : chance_first;
  // Put as a negation so that a NaN chance never summons.
  if (!(chance > summon_random().get().NextDouble53())) return true;

  // This comes after the roll, so summoners of race 900 that remain were still rolled for with the
  // second chance.
  if (second && blocker) {
    std::erase_if(summoners, [](const std::shared_ptr<unit_t>& u) {
      return u->race == race_second_a || u->race == race_second_b;
    });
    if (summoners.empty()) return true;
  }
  for (size_t i = 1; i < summoners.size(); ++i)
    std::swap(summoners[i], summoners[GlobalRandom().Next() % (i + 1)]);

  // The cells of the hot spots the side does not hold: summons go as far from them as they can.
  std::vector<grid_2> foreign;
  for (const auto& [id, spot] : battle.spots)
    if (dynamic_cast<const hot_spot_t*>(spot.get()) && !group_mask_matches(spot->group, 0, mask, -1))
      for (const grid_2& c : cells_of(*spot)) foreign.push_back(c);
  // The squared distance to the closest foreign cell. Without foreign cells every cell gets the
  // same largest value and the sort prefers none.
  auto nearness = [&](grid_2 c) {
    int64_t d = std::numeric_limits<int64_t>::max();
    for (const grid_2& f : foreign) {
      const int64_t dx = int64_t{f.x} - c.x, dy = int64_t{f.y} - c.y;
      d = std::min(d, dx * dx + dy * dy);
    }
    return d;
  };
  auto by_nearness = [&](std::vector<grid_2>& list) {
    // Sorted nearest first because cells are taken from the back: distances 4, 9 and 1 become 1,
    // 4, 9, and the first minion gets the 9.
    std::sort(list.begin(), list.end(), [&](grid_2 l, grid_2 r) { return nearness(l) < nearness(r); });
  };

  // Passes over summoners that may not act or have no free neighbouring cell. The first one that
  // gets as far as planning is the only one to plan, and the phase returns even if its plan stays
  // empty.
  for (const std::shared_ptr<unit_t>& s : summoners) {
    const command_flags_t flags = s->command_flags(false, false);
    if (!flags[command_other_uses] || !summon_allowed(*s)) continue;
    if (const auto* npc = dynamic_cast<const npc_unit_t*>(s.get()); npc && !npc->flag_a) continue;

    std::vector<grid_2> ground, water;
    for (const auto& o : neighbour_offsets) {
      const grid_2 c{s->cell.x + o[0], s->cell.y + o[1]};
      if (!c.in_grid() || unit_standing_at(battle, c)) continue;
      const int32_t kind = kind_of(battle, c);
      // Mixed cells count as ground, and cells of any further kind are not used.
      if (kind == cell_kind::ground || kind == cell_kind::mixed)
        ground.push_back(c);
      else if (kind == cell_kind::water)
        water.push_back(c);
    }
    if (ground.empty() && water.empty()) continue;
    if (ground.size() > 1 || water.size() > 1) {
      by_nearness(ground);
      by_nearness(water);
    }

    struct planned_t {
      stage_t::minion_t entry;
      grid_2 cell;
    };
    std::vector<planned_t> plan;
    const int32_t wanted = btl_config_int(config_summons, 1);
    for (int32_t k = 0; static_cast<int32_t>(plan.size()) < wanted && k < summon_attempts; ++k) {
      std::optional<stage_t::minion_t> entry;
      // Tested anew for each pick, so a plan that has used up its ground cells turns to water
      // minions for the rest.
      if (ground.empty() && !water.empty()) {
        entry = battle.pick_random_minion(s->race, pick_mode_water);
        if (!entry) entry = battle.pick_random_minion(s->race, pick_mode_any);
      } else {
        entry = battle.pick_random_minion(s->race, pick_mode_any);
      }
      if (!entry) break;
      const raceinf_t* race = find_raceinf(entry->race, 0, entry->level);
      const unitinf_t* data = find_unitinf(entry->race, 0).first;
      if (!race || !data) continue;
      const uint16_t water_move = le_u16(race->bytes.data() + race_water_move_at);
      // The summoner's own cell stands when no listed cell suits the minion. One that can move on
      // water takes a water cell first and ground only when none is left.
      grid_2 cell = s->cell;
      if (water_move > 0 && !water.empty()) {
        cell = water.back();
        water.pop_back();
      } else if (!ground.empty()) {
        cell = ground.back();
        ground.pop_back();
      }
      plan.push_back({std::move(*entry), cell});
    }
    if (plan.empty()) return true;

    apply_empty_cockpit(&battle);
    // Written through the reference into the state kept between phases.
    blocked = battle.board.computer_turn + 1;
    const int32_t facing = facing_toward(s->cell, plan.front().cell);
    // The caption's time grows with the plan: three minions give 3 x 0.8 + 1.0 = 3.4 seconds.
    const double seconds = static_cast<double>(plan.size()) * summon_seconds_each + summon_seconds_base;
    const int32_t text_id = s->race == race_of_casters ? text_call_900
                            : s->race == race_second_a ? text_call_920
                                                       : text_call_925;
    // The callbacks run later, when the summoner may be gone; a weak pointer does not keep it
    // alive, and they then do nothing.
    const std::weak_ptr<unit_t> weak = s;
    system_t* owner = &battle;
    battle.events.push_back(make_callback_event([weak, owner, facing, seconds, text_id]() {
      const std::shared_ptr<unit_t> u = weak.lock();
      if (!u) return 0.0;
      u->facing = facing;
      if (const std::shared_ptr<puppet_t> body = u->puppet()) {
        push_turn(body, static_cast<uint32_t>(facing));
        // Race 900 casts through a passive action, which the callback queued last sets back to
        // "stand"; the other races get an active animation and no such callback.
        if (u->race == race_of_casters)
          push_passive_action(*body, "cast");
        else
          unit_body_services().queue_active_anime(*body, "cast");
      }
      if (owner->captions[0]) owner->captions[0]->show_for(seconds, btl_text(text_id, "call"));
      return 0.0;
    }));
    battle.events.push_back(camera_to(battle, s->cell));
    battle.events.push_back(make_time_wait_event(wait_after_camera));
    // Each minion has its effect, a pause, its creation and another pause before the next begins,
    // while the camera stays on the order given once for the summoner.
    for (const planned_t& p : plan) {
      battle.events.push_back(effect_at(p.cell, popup_scale(0)));
      battle.events.push_back(make_time_wait_event(wait_after_effect));
      // The minion faces away from the summoner, and both ability choices are passed as -1.
      battle.events.push_back(std::make_shared<popup_npc_event_t>(
          &battle, p.entry, p.cell, facing_toward(s->cell, p.cell), -1, -1, true, s));
      battle.events.push_back(make_time_wait_event(wait_after_unit));
    }
    battle.events.push_back(make_time_wait_event(wait_after_summons));
    if (s->race == race_of_casters)
      battle.events.push_back(make_callback_event([weak]() {
        if (const std::shared_ptr<unit_t> u = weak.lock())
          if (const std::shared_ptr<puppet_t> body = u->puppet()) push_passive_action(*body, "stand");
        return 0.0;
      }));
    return true;
  }
  return true;
}

bool summon_phase_t::update(double, bool consumed, bool top) { return drain_events(*this, consumed, top); }

}  // namespace kestrin::battle
