#include "battle/action/playback_abilities.h"

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "battle/action/action_helpers.h"
#include "battle/action/hit_resolution.h"
#include "battle/phase/utility.h"
#include "battle/system/battle_record.h"
#include "battle/system/collision.h"
#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "foundation/Random.h"

namespace kestrin::battle {

using namespace ability_field;
using builder_t = action_phase_t::builder_t;

namespace {

// Kind of the conditions that raise (or lower) a target's chance in kind 78.
constexpr int32_t kind_chance_bonus = 36;
// The move range mode and route search of a pushed unit's way back.
constexpr int32_t way_back_range_flags = 0x33;
// The quake of the first push-back.
constexpr double push_quake_seconds = 1.0;

void hide_popups(builder_t& b, const std::shared_ptr<unit_t>& unit) { b.popups_of(unit).show = false; }

collision_t* collision_of(const builder_t& b) {
  if (!b.battle) return nullptr;
  if (b.battle->collision) return b.battle->collision.get();
  return b.battle->board.collision.get();
}

// The cell one step away from the actor along its row or column; none on a diagonal or the actor's cell.
std::optional<grid_2> push_destination(grid_2 actor, grid_2 unit) {
  if (unit.y == actor.y && unit.x != actor.x) return grid_2{unit.x + (unit.x > actor.x ? 1 : -1), unit.y};
  if (unit.x == actor.x && unit.y != actor.y) return grid_2{unit.x, unit.y + (unit.y > actor.y ? 1 : -1)};
  return std::nullopt;
}

// Whether the unit can be pushed onto d: inside the grid, free (or vacated in this action when the skill
// allows), enterable, not too high, and with a way back from there.
bool can_push(builder_t& b, collision_t& collision, const std::shared_ptr<unit_t>& unit, grid_2 d,
              const std::set<grid_2>& vacated) {
  const field::battle_grid_t& grid = field::battle_grid();
  if (d.x < 0 || d.y < 0 || d.x >= grid.width || d.y >= grid.height) return false;
  if (collision.unit_at(d)) {
    if (!(b.skill->flags_b & move_ability_flag::enter_vacated)) return false;
    if (!vacated.count(d)) return false;
  }
  const std::shared_ptr<grid_unit_t>& view = unit->grid_view();
  if (!view || !collision.can_enter(*view, d)) return false;
  // A difference that is not a number passes.
  const float rise = collision.cell(d).edge[0] - collision.cell(unit->cell).edge[0];
  if (rise > push_climb_limit()) return false;

  // The way back is searched with the unit standing on d; the links are rebuilt before and after.
  const grid_2 own = unit->cell;
  unit->cell = d;
  collision.advance_units_stamp();
  const std::vector<move_cell_t> range = collision.move_range(view, way_back_range_flags);
  const std::vector<grid_2> way = collision.route(view, own, range, false, nullptr);
  unit->cell = own;
  collision.advance_units_stamp();
  return !way.empty();
}

// A target the ability acts on: present, standing when the wave began (a fallen one only loses its
// popups) and still open; an unresolved result becomes "affected".
bool takes_effect(builder_t& b, target_state_t& s) {
  if (!s.unit) return false;
  if (!s.alive_at_start) {
    hide_popups(b, s.unit);
    return false;
  }
  if (!open_result(s.result)) return false;
  if (s.result == hit_result::unresolved) s.result = hit_result::affected;
  return true;
}

}  // namespace

float push_climb_limit() {
  static const float limit = (btl_config(climb_config_index, 99.0f) - 0.05f) * 2.5f;
  return limit;
}

void apply_message_ability(builder_t& b, const ability_record_t& /*a*/, std::vector<target_state_t>& wave) {
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    if (!s.alive_at_start) {
      hide_popups(b, s.unit);
      continue;
    }
    if (s.result == hit_result::unresolved) s.result = hit_result::unaffected;
    if (!npc_unit_of(s.unit)) continue;
    b.after_steps.push_back([](action_phase_t& phase) {
      if (phase.system && phase.system->captions[0]) phase.system->captions[0]->set_text(std::string());
      // The text is shown as it stands: a '%' in it is no formatting directive.
      push_modal_message(phase, {btl_text_or_empty(computer_message_text_id)}, 0, false);
    });
    hide_popups(b, s.unit);
  }
}

void apply_escape_ability(builder_t& b, const ability_record_t& /*a*/, std::vector<target_state_t>& wave) {
  const bool retire = b.battle && b.battle->retire_allowed;
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    if (s.result == hit_result::unresolved) s.result = retire ? hit_result::affected : hit_result::unaffected;
    b.popups_of(s.unit).show = !retire;
  }
  if (!retire) return;
  system_t* battle = b.battle;
  battle->result_value = BTLRESULT_Escape;
  battle->result.choose_lead_unit_once();
  b.insert_item(std::make_unique<builder_t::custom2_callback_t>([battle] {
    const group_mask_t group_0(0, -1);
    // A copy: a withdrawal may change the table.
    const std::vector<std::shared_ptr<unit_t>> units = battle->units;
    for (const std::shared_ptr<unit_t>& u : units)
      if (u && group_0.contains(*u) && std::dynamic_pointer_cast<pc_unit_t>(u)) u->withdraw(false, false);
  }));
}

void apply_move_ability(builder_t& b, const ability_record_t& /*a*/, std::vector<target_state_t>& wave) {
  if (b.items.empty()) b.items.emplace_back();
  const uint32_t flags = b.skill->flags_b;
  bool none_moved = true, first_push = true;
  std::shared_ptr<unit_t> carried;
  std::set<grid_2> vacated;
  collision_t* collision = collision_of(b);

  for (target_state_t& s : wave) {
    if (!takes_effect(b, s)) continue;
    if (s.unit == b.actor) {
      hide_popups(b, s.unit);
      continue;
    }
    if (!(flags & move_ability_flag::push_back)) {
      b.insert_item(std::make_unique<builder_t::custom2_swap_t>(s.unit, b.actor->cell, true, false, false));
      carried = s.unit;
      b.involved.push_back(s.unit);
      none_moved = false;
      hide_popups(b, s.unit);
      continue;
    }
    if (first_push) {
      b.insert_item(std::make_unique<builder_t::custom2_quake_t>(push_quake_seconds));
      first_push = false;
    }
    const std::optional<grid_2> d = push_destination(b.actor->cell, s.unit->cell);
    if (!d || !collision || !can_push(b, *collision, s.unit, *d, vacated)) continue;
    vacated.insert(s.unit->cell);
    vacated.erase(*d);
    b.insert_item(std::make_unique<builder_t::custom2_swap_t>(s.unit, *d, false, true, true));
    b.involved.push_back(s.unit);
    none_moved = false;
    hide_popups(b, s.unit);
  }

  if (flags & move_ability_flag::actor_stays) return;
  if (std::shared_ptr<npc_unit_t> npc = npc_unit_of(b.actor); npc && (b.skill->usage & usage_counted))
    --npc->stock_count;
  b.insert_item(std::make_unique<builder_t::custom2_warp_t>(
      b.actor, b.aim, !(flags & move_ability_flag::no_report), none_moved, carried, b.actor_cell));
  b.involved.push_back(b.actor);
}

void apply_act_again_ability(builder_t& b, const ability_record_t& /*a*/, std::vector<target_state_t>& wave) {
  for (target_state_t& s : wave) {
    if (!takes_effect(b, s)) continue;
    if (b.battle) remove_unit_from_sets(*b.battle, s.unit);
    hide_popups(b, s.unit);
  }
}

void apply_chance_ability(builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave) {
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    if (!s.alive_at_start) {
      hide_popups(b, s.unit);
      continue;
    }
    if (!open_result(s.result)) continue;
    const bool unresolved = s.result == hit_result::unresolved;
    // An evasion (condition 17) is spent first and takes the place of the roll.
    if (!s.dodged && passes_evasion(b, s)) {
      unit_t& u = *s.unit;
      float chance = u.is_stage_flag_17() ? value_b(a) : value_a(a);
      int32_t failure_name = 0;
      for (const condition_entry_t* e : u.conditions.collect_kind(kind_chance_bonus)) {
        const float v = value_a(e->record);
        chance += v;
        const int32_t alt = alternate_id(e->record);
        if (v < 0.0f && alt != 0 && alt != e->record.id()) failure_name = alt;
      }
      const bool success = chance > 1.0f || (chance > 0.0f && chance > RandomReal24());
      if (!success && failure_name != 0 && b.notices)
        push_notice(*b.notices, s.unit, name_text(failure_name));
    }
    if (unresolved) s.result = s.dodged ? hit_result::evaded : hit_result::unaffected;
  }
}

void install_playback_abilities() {
  action_parts_t& parts = action_parts();
  parts.kinds[73] = apply_message_ability;
  parts.kinds[74] = apply_escape_ability;
  parts.kinds[75] = apply_move_ability;
  parts.kinds[77] = apply_act_again_ability;
  parts.kinds[78] = apply_chance_ability;
}

}  // namespace kestrin::battle
