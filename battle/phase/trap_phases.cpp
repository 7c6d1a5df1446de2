/*
 * Applies what a side's units suffer from the trap cells they stand on, reveals traps to units
 * that can see them, and counts hot-spot stayers. The trap phase's start fills three lists once,
 * and update drains them in a fixed order. Conditions and life change as soon as an entry is
 * taken, while the camera, animation and popup are queued as events. An entry with events to play
 * ends that update, so the next waits its turn. The cleanup phase does its work in start and
 * depends on the visitor ids that upkeep_phase_t::finish stored earlier in the turn. Both read the
 * side mask from argument.
 */
#include "battle/phase/trap_phases.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/turn_cycle.h"
#include "battle/phase/utility.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/voice_set.h"
#include "battle/system/battle_events.h"
#include "battle/system/condition_tables.h"
#include "battle/system/conditions.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_data.h"
#include "engine/FieldMath.h"

namespace kestrin::battle {

namespace {

// The group test's extra value of a side's own units.
constexpr int32_t trap_viewer = -1;
// The voices of the traps ask to be heard, the felled cry does not.
constexpr bool trap_voice_flag = true;

void push_event(system_t& battle, std::shared_ptr<event_t> event) {
  battle.events.push_back(std::move(event));
}

bool on_side(const unit_t& u, int32_t side_mask) {
  return group_mask_matches(u.group, u.group_flag, static_cast<uint32_t>(side_mask), trap_viewer);
}

// Still in the battle's unit table.
bool in_table(const system_t& battle, const std::shared_ptr<unit_t>& u) {
  // A null unit counts as absent, so callers can pass the result of a weak lock directly.
  return u && std::find(battle.units.begin(), battle.units.end(), u) != battle.units.end();
}

// The rule of a unit's own voices: the felled and captured cries always, the others while it stands
// and, but for the one a silenced unit still gives, without silence.
bool may_voice(const unit_t& u, int32_t voice) {
  if (voice == 13 || voice == 14) return true;
  return to_int_saturating(u.life) > 0 &&
         (voice == condition_voice_unmuted || !u.has_condition(trap_values::silence));
}

// Sorting by id brings repeats of a unit together, which std::unique needs. A unit found through
// several cells or overlapping traps is therefore handled once.
void sort_units(std::vector<std::shared_ptr<unit_t>>& list) {
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

bool all_held(const unit_t& u, const std::vector<ability_record_t>& records) {
  // An empty list counts as held, because all_of is true when there is nothing to test.
  return std::all_of(records.begin(), records.end(),
                     [&u](const ability_record_t& r) { return u.has_condition(r.id()); });
}

}  // namespace

std::vector<std::shared_ptr<trap_spot_t>> trap_spots_at(const system_t& battle, field::grid_2 cell) {
  std::vector<std::shared_ptr<trap_spot_t>> out;
  for (const auto& [id, spot] : battle.spots)
    if (std::shared_ptr<trap_spot_t> trap = std::dynamic_pointer_cast<trap_spot_t>(spot);
        trap && trap->contains(cell))
      out.push_back(std::move(trap));
  return out;
}

// ---- traps ----

bool trap_phase_t::start() {
  // Without a system the lists stay empty, and update ends the phase the first time it is on top.
  if (!system) return true;
  system_t& battle = *system;
  std::vector<std::shared_ptr<trap_spot_t>> traps;
  for (const auto& [id, spot] : battle.spots)
    if (std::shared_ptr<trap_spot_t> trap = std::dynamic_pointer_cast<trap_spot_t>(spot))
      traps.push_back(trap);
  // Holds the unit strongly while sorting, because the comparison reads its id; conditioned keeps
  // only weak references afterwards.
  struct held_t {
    std::shared_ptr<unit_t> unit;
    int32_t ability;
  };
  std::vector<held_t> held;
  for (const std::shared_ptr<trap_spot_t>& trap : traps)
    for (const field::grid_2& cell : trap->cells) {
      const std::shared_ptr<unit_t> u = unit_at_cell(battle.board, cell);
      if (!u || to_int_saturating(u->life) <= 0 || !on_side(*u, argument)) continue;
      // A flying unit sees the trap under it instead of springing it.
      if (u->unit_flags() & unit_fields::flying_flag) {
        detectors.push_back(u);
      } else if (dynamic_cast<const damage_spot_t*>(trap.get())) {
        damaged.push_back(u);
      } else if (const auto* given = dynamic_cast<const condition_spot_t*>(trap.get())) {
        held.push_back({u, given->condition});
      }
    }
  // This unit needs no trap beneath it to be listed. If it was also collected as a flyer,
  // sort_units drops the repeat.
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && u->id == trap_values::seeing_unit_id && on_side(*u, argument)) detectors.push_back(u);

  sort_units(detectors);
  sort_units(damaged);
  // Sorting by ability as well puts equal pairs side by side for the erase below. Since update
  // takes from the end, pairs (3,4), (3,7), (5,2) of unit id and ability are handled as (5,2),
  // (3,7), (3,4).
  std::sort(held.begin(), held.end(), [](const held_t& a, const held_t& b) {
    return a.unit->id != b.unit->id ? a.unit->id < b.unit->id : a.ability < b.ability;
  });
  held.erase(std::unique(
                 held.begin(), held.end(),
                 [](const held_t& a, const held_t& b) { return a.unit == b.unit && a.ability == b.ability; }),
             held.end());
  for (const held_t& h : held) conditioned.push_back({h.unit, h.ability});
  return true;
}

void trap_phase_t::spring(const std::shared_ptr<unit_t>& unit) {
  if (!system || !unit) return;
  system_t& battle = *system;
  push_event(battle, make_camera_at_event(unit, trap_values::camera_seconds));
  // The queued event must not keep the unit alive, so it holds a weak reference and does nothing
  // if the unit is gone by the time it plays. The system is held as a plain pointer and has to
  // outlive the event.
  const std::weak_ptr<unit_t> weak = unit;
  system_t* owner = &battle;
  push_event(battle, make_callback_event([weak, owner] {
               const std::shared_ptr<unit_t> u = weak.lock();
               if (!u) return 0.0;
               if (const std::shared_ptr<puppet_t> body = u->puppet()) {
                 unit_body_services_t& services = unit_body_services();
                 services.queue_active_anime(*body, trap_values::hurt_anime);
                 body->queue_wait(trap_values::body_wait);
                 services.queue_anime_break(*body);
               }
               // The traps are looked up when the event plays, from the unit's cell at that
               // moment. Each trap there gives its effect, including one that was already visible.
               for (const std::shared_ptr<trap_spot_t>& trap : trap_spots_at(*owner, u->cell)) {
                 if (!trap->visible) trap->show();
                 trap->make_effect();
               }
               return 0.0;
             }));
}

void trap_phase_t::reveal(const std::vector<std::shared_ptr<trap_spot_t>>& traps) {
  if (!system) return;
  std::vector<std::weak_ptr<trap_spot_t>> weak(traps.begin(), traps.end());
  push_event(*system, make_callback_event([weak] {
    for (const std::weak_ptr<trap_spot_t>& ref : weak) {
      const std::shared_ptr<trap_spot_t> trap = ref.lock();
      // Visibility was tested when the reveal was queued, but a trap may have been shown since
      // then, so it is tested again here.
      if (!trap || trap->visible) continue;
      trap->show();
      if (spot_effects().is_live(trap->effect)) spot_effects().set_enable(trap->effect, true);
    }
    return 0.0;
  }));
}

bool trap_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  if (!system) {
    end();
    return consumed;
  }
  system_t& battle = *system;

  // Conditions.
  while (!conditioned.empty()) {
    // Copied rather than referenced, because pop_back destroys the element.
    const conditioned_t entry = conditioned.back();
    conditioned.pop_back();
    const std::shared_ptr<unit_t> u = entry.unit.lock();
    // The lists date from start, and a unit may have left the table while earlier events played.
    if (!in_table(battle, u)) continue;
    const std::vector<ability_record_t> records = get_id_list(entry.ability);
    // A unit that already carries the condition takes nothing from the trap.
    if (records.empty() || all_held(*u, records)) continue;
    const std::shared_ptr<voice_queue_t> voices = battle_drawers().make_voice_queue();
    // When the add is refused, the entry ends here: no other condition is cancelled and nothing is
    // shown or voiced.
    if (!u->conditions.add(source_action, records)) continue;
    for (int32_t cancelled : cancelled_conditions(entry.ability)) {
      std::vector<int32_t> ids;
      for (const ability_record_t& r : get_id_list(cancelled)) ids.push_back(r.id());
      u->conditions.remove(ids);
    }
    const int32_t voice = condition_voice(entry.ability);
    // Tested after the new condition is in and the cancelled ones are out, so a unit silenced by
    // this very trap already counts as silent and gives only the voices may_voice still lets
    // through.
    if (voice != 0 && may_voice(*u, voice)) voices->push(voice_key_of(*u), voice, trap_voice_flag);
    spring(u);
    push_event(battle, make_time_wait_event(trap_values::sprung_wait));
    voices->flush();
    if (flush_events()) return consumed;
  }
  // Holds the damage back until no events of the condition step are left to play.
  if (flush_events()) return consumed;

  // Damage.
  while (!damaged.empty()) {
    const std::shared_ptr<unit_t> u = std::move(damaged.back());
    damaged.pop_back();
    if (!in_table(battle, u)) continue;
    const std::shared_ptr<voice_queue_t> voices = battle_drawers().make_voice_queue();
    const float share = btl_config(trap_values::damage_share_config, trap_values::damage_share_default);
    // The loss is a rounded share of the maximum life, at least 1, with halves going to the even
    // number. With 50 maximum life and a share of 0.25, 12.5 becomes 12; with a maximum of 1, 0.25
    // rounds to 0 and is lifted to 1.
    const float damage = std::max(1.0f, round_half_even(u->max_life * share));
    // Life stops at 0, but the popup below still shows the whole damage: a unit with 10 life that
    // takes 12 is set to 0 and shows 12.
    set_life(*u, std::max(0.0f, u->life - damage));
    // Read after the loss, so a unit felled by the trap gives no hurt voice, only the felled cry
    // further down.
    const bool standing = to_int_saturating(u->life) > 0;
    if (standing && !u->has_condition(trap_values::silence))
      voices->push(voice_key_of(*u), trap_values::hurt_voice, trap_voice_flag);
    spring(u);
    push_event(battle, make_popup_event(u, popup_kinds::life_lost, damage));
    push_event(battle, make_time_wait_event(trap_values::sprung_wait));
    if (to_int_saturating(u->life) < 1) {
      // The defeat is recorded at once, while the kill event waits behind the trap's effect and
      // popup.
      battle.result.record_defeat(u);
      push_event(battle, make_kill_event_ex(1, u, nullptr));
      voices->push(voice_key_of(*u), trap_values::felled_voice, false);
      if (const auto* pc = dynamic_cast<const pc_unit_t*>(u.get()))
        if (const std::shared_ptr<unit_t> linked = pc->linked_unit();
            linked && to_int_saturating(linked->life) > 0 && !linked->has_condition(trap_values::silence))
          voices->push(voice_key_of(*linked), trap_values::linked_voice, trap_voice_flag);
    }
    voices->flush();
    if (flush_events()) return consumed;
  }
  if (flush_events()) return consumed;

  // The traps seen.
  while (!detectors.empty()) {
    const std::shared_ptr<unit_t> u = std::move(detectors.back());
    detectors.pop_back();
    if (!in_table(battle, u)) continue;
    std::vector<field::grid_2> cells;
    if (u->race == trap_values::seeing_race) {
      const area_pattern_lock_t lock = lock_area_pattern(btl_config_int(trap_values::reach_config, 0) + 1);
      // The facing is masked to stay inside the pattern's direction table. A direction without
      // offsets leaves the cell list empty, so nothing is revealed. For a unit at (4,7), an offset
      // of (1,-1) gives cell (5,6).
      const auto& offsets = lock.pattern.cells[static_cast<size_t>(u->facing & (area_directions - 1))];
      if (offsets)
        for (const field::grid_2& off : *offsets) cells.push_back({u->cell.x + off.x, u->cell.y + off.y});
    } else {
      // Any other race uncovers only the cell it is on, which is how a flyer finds the trap
      // beneath it.
      cells.push_back(u->cell);
    }
    std::vector<std::shared_ptr<trap_spot_t>> found;
    for (const field::grid_2& cell : cells)
      for (std::shared_ptr<trap_spot_t>& trap : trap_spots_at(battle, cell))
        if (!trap->visible) found.push_back(std::move(trap));
    // Orders the pointers by address just to bring repeats together, since a trap covering several
    // seen cells is found once per cell. The order has no other meaning, as one callback shows
    // them all.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (!found.empty()) {
      push_event(battle, make_camera_at_event(u, trap_values::camera_seconds));
      push_event(battle, make_time_wait_event(trap_values::reveal_wait_before));
      reveal(found);
      push_event(battle, make_time_wait_event(trap_values::reveal_wait_after));
    }
    if (flush_events()) return consumed;
  }

  // Reached with all three lists empty. The judgement waits until no events are left, and end
  // follows it directly so that it runs once.
  if (!flush_events()) {
    // The second argument is true when bit 0 of the side mask is clear: mask 1 gives false, mask 2
    // gives true.
    settle_judgement(battle, (~argument & 1) != 0, argument);
    end();
  }
  return consumed;
}

// ---- the hot spots' stayers ----

bool cleanup_phase_t::start() {
  if (!system) return true;
  system_t& battle = *system;
  const int32_t g = group_index_of(argument);
  // The group and extra value must match those upkeep_phase_t::finish used to fill the visitors,
  // or the two sets would describe different units.
  const group_mask_t side(g, trap_viewer);
  std::vector<std::shared_ptr<hot_spot_t>> hot_spots;
  for (const auto& [id, spot] : battle.spots)
    if (std::shared_ptr<hot_spot_t> hot = std::dynamic_pointer_cast<hot_spot_t>(spot))
      hot_spots.push_back(hot);
  for (const std::shared_ptr<hot_spot_t>& hot : hot_spots) {
    // Those that stood on it from the upkeep on: in its visitors and on it still.
    std::map<int32_t, std::shared_ptr<unit_t>> stayers;
    for (const field::grid_2& cell : hot->cells) {
      const std::shared_ptr<unit_t> u = unit_at_cell(battle.board, cell);
      if (!u || to_int_saturating(u->life) <= 0) continue;
      if (!group_mask_matches(u->group, u->group_flag, side.mask, side.extra)) continue;
      // Being on the spot now is not enough: the id must also be among the visitors noted at the
      // upkeep, so a unit that arrived during the turn does not count. The map keeps a unit found
      // on several cells from counting twice.
      if (hot->visitors.count(u->id)) stayers.emplace(u->id, u);
    }
    for (const auto& [id, u] : stayers) {
      // A unit with this flag steps the count twice, others once.
      if (u->is_stage_flag_17()) hot->step_count(g);
      hot->step_count(g);
    }
    // With a capacity of 3, a count of 3 or more gives owner 0, -3 or less gives 2, and anything
    // between gives -1. A change is pushed only when this differs from the spot's present group.
    const int32_t owner = hot->count >= hot->capacity ? 0 : hot->count <= -hot->capacity ? 2 : -1;
    if (owner != hot->group) push_change_hotspot_phase(*this, hot, owner, nullptr);
    // Emptied after counting, so the same stay cannot be counted again before an upkeep fills the
    // set anew.
    hot->visitors.clear();
  }
  return true;
}

}  // namespace kestrin::battle
