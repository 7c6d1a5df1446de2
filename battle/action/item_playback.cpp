/*
 * Carries out the extra effects attached to an action: units called in or summoned, swaps, warps,
 * level changes, quakes and a child dropped by its parent. play_items empties the builder's
 * groups, and play_item turns the items it recognises into call-backs on the actor's timeline,
 * except a level change, which applies at once and defers only its popup. When a call-back runs,
 * it looks its units up again through weak references and queues movement on the affected unit's
 * own puppet. Called and summoned units share the same arrival: creation, fade-in, a moved event,
 * captions, then the unit that makes way. A dropped child flies as a pup_t stepped with elapsed
 * time until it returns false.
 */
#include "battle/action/item_playback.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "battle/action/action_helpers.h"
#include "battle/action/action_playback.h"
#include "battle/action/move_executors.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/utility.h"
#include "battle/system/effect_placement.h"
#include "battle/system/element.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit_data.h"
#include "battle/system/unitinf.h"
#include "effect/FireHits.h"
#include "engine/FieldMath.h"
#include "engine/Skin.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

using builder_t = action_phase_t::builder_t;

// Not owned: whoever installs an object here must keep it alive until another one or null is
// installed.
item_effects_t* g_item_effects = nullptr;

// Null both when there is no battle and when the current one is not a system_t, so callers test
// the result before using it.
system_t* running_battle() { return dynamic_cast<system_t*>(current_battle()); }

std::shared_ptr<field_puppet_t> field_body(const std::shared_ptr<unit_t>& unit) {
  return unit ? std::dynamic_pointer_cast<field_puppet_t>(unit->puppet()) : nullptr;
}

// Events are appended, so the order of the calls is the order in the queue; without a running
// battle the event is dropped.
void post(const std::shared_ptr<event_t>& event) {
  if (system_t* battle = running_battle()) battle->events.push_back(event);
}

// The ring of a warp, or 0 without a skin record.
const btl_skin_record_t* skin_record(const puppet_t& body) {
  const std::shared_ptr<skin_t> skin = body.body_skin();
  return skin ? skin->record : nullptr;
}

// What an item writes goes on the actor's timeline at the moment being written.
void write_on_timeline(builder_t& b, command_ptr command) {
  if (b.playback) {
    b.playback->writer.write(std::move(command));
    return;
  }
  // Without a playback the command goes straight to the actor's puppet. If the actor has no field
  // puppet either, the command is discarded and the item has no effect.
  if (const std::shared_ptr<field_puppet_t> body = field_body(b.actor)) body->push_action(std::move(command));
}

// A gauge clamped to the maximum and held at 1, unless the item keeps the unit's own.
void clamp_gauge(float& value, float given, float maximum) {
  // The comparison is exact, so the marker must arrive here unchanged by any arithmetic.
  if (given == builder_t::custom2_call_t::keep_own) return;
  // With a maximum of 300, a given 500 becomes 300 and a given 0 becomes 1, so an arriving unit
  // does not start with an empty gauge.
  value = std::max(std::min(given, maximum), 1.0f);
}

// Shows a name-table text over a unit once the events reach it.
void post_name_popup(const std::shared_ptr<unit_t>& unit, int32_t id) {
  // The event holds only a weak reference: a unit that is gone by the time the event plays simply
  // gets no caption.
  std::weak_ptr<unit_t> ref = unit;
  post(make_callback_event([ref, id] {
    const std::shared_ptr<unit_t> u = ref.lock();
    system_t* battle = running_battle();
    if (u && battle) battle->add_unit_name_popup(*u, id);
    return 0.0;
  }));
}

// The unit of the caller's side that makes way: the newcomer's 982 caption over it, then it leaves
// (a puppet shows this 0.4 s after the newcomer arrives).
void make_way(const std::shared_ptr<unit_t>& newcomer, const std::shared_ptr<unit_t>& leaving) {
  std::weak_ptr<unit_t> new_ref = newcomer, leaving_ref = leaving;
  auto leave = [new_ref, leaving_ref] {
    const std::shared_ptr<unit_t> away = leaving_ref.lock();
    if (!away) return;
    // Only the caption depends on the newcomer; the other unit still leaves if the newcomer has
    // vanished in the meantime. The anchor is taken while that unit is still in place, before
    // withdraw.
    if (const std::shared_ptr<unit_t> u = new_ref.lock()) {
      u->mark_used_if_pending(making_way_trait);
      if (system_t* battle = running_battle()) {
        popup_anchor_t anchor;
        std::shared_ptr<virtual_t> anchor_object;
        unit_popup_anchor(away, anchor, anchor_object);
        add_unit_popup(*battle, unit_name_text(u.get(), making_way_trait), anchor, anchor_object, away);
      }
    }
    away->withdraw(true, true);
  };
  // Callers queue the newcomer's fade-in first, so this wait comes behind it on the same puppet.
  // Without a field puppet there is no queue to wait in and the unit leaves immediately.
  if (const std::shared_ptr<field_puppet_t> body = field_body(newcomer)) {
    body->push_action(make_action_wait(making_way_delay));
    body->push_action(make_callback([leave](field_puppet_t&) { leave(); }));
  } else {
    leave();
  }
}

// The newcomer fades in from nothing.
void fade_in(field_puppet_t& body) {
  // Alpha is zeroed directly and not through the queue; otherwise the body could be seen at full
  // strength until its queue reached the fade.
  body.set_alpha(0.0f, 0.0);
  body.push_action(make_alpha(1.0f, arrival_fade_seconds));
}

// ---- the items ----

void call_in(const builder_t::custom2_call_t& item) {
  system_t* battle = running_battle();
  if (!battle || !item.called) return;
  // 1.
  element_cursor_t no_elements(nullptr);
  stage_t::player_t command(no_elements);
  command.race = item.called->race;
  command.cell = item.cell;
  command.extra_b = item.facing;
  // The data the called unit carries: the placement decides by the race whether it makes data for
  // the battle from it (a spirit) or takes the party member's own.
  const auto called = std::dynamic_pointer_cast<pc_unit_t>(item.called);
  // An item whose unit is not a pc_unit_t passes null data. A failed creation is logged and ends
  // the item here, so the exception does not escape into the timeline that runs this call-back.
  std::shared_ptr<pc_unit_t> unit;
  try {
    unit = battle->create_pc_unit(command, 0, called ? called->data : nullptr);
  } catch (const std::exception& e) {
    log_error(e);
    return;
  }
  if (!unit) return;
  welcome_called_unit(unit, item.life, item.spirit, item.companion.lock());
}

// Runs when the actor's timeline reaches the item, but queues the warp on the moved unit's own
// puppet. A unit without a field puppet, or one already on the destination, is left alone and
// sends no moved event.
void swap_unit(const std::weak_ptr<unit_t>& ref, grid_2 destination, bool ring, bool trail, bool report) {
  const std::shared_ptr<unit_t> u = ref.lock();
  const std::shared_ptr<field_puppet_t> body = field_body(u);
  if (!body || u->cell == destination) return;
  if (ring) {
    const btl_skin_record_t* record = skin_record(*body);
    // The ring is spawned now, while the body is still at its old place. Without a skin record its
    // size is 0.
    item_effects().spawn_warp_ring(body->ground_position(), warp_ring_scale * (record ? record->size : 0.0f));
  }
  body->push_action(make_warp_to_cell(destination, FLT_MAX, trail ? 1 : 0));
  if (report)
    body->push_action(make_callback([ref](field_puppet_t&) {
      // Queued behind the warp on the same puppet, so the event is posted after the warp command
      // and not when the swap is requested.
      if (const std::shared_ptr<unit_t> unit = ref.lock()) post(make_moved_event(unit));
    }));
}

// The hot spots that count the unit among their visitors and hold the cell.
std::vector<std::shared_ptr<hot_spot_t>> visited_spots(const system_t& battle, int32_t id, grid_2 cell) {
  std::vector<std::shared_ptr<hot_spot_t>> out;
  for (const std::shared_ptr<spot_t>& s : hot_spots_in(battle.spots, [id, cell](const spot_t& spot) {
         const auto* hot = dynamic_cast<const hot_spot_t*>(&spot);
         return hot && hot->visitors.count(id) && contains_cell(cell, hot->cells);
       }))
    out.push_back(std::static_pointer_cast<hot_spot_t>(s));
  // The static cast above relies on the filter, which lets through only spots that passed the
  // dynamic cast to hot_spot_t.
  return out;
}

// The warping unit and the carried one took each other's cells: so do their hot-spot visits. Both
// lists are made first, so that a spot changed for one is not changed back for the other.
void exchange_visits(const unit_t& warped, grid_2 start, const unit_t& carried, grid_2 destination) {
  system_t* battle = running_battle();
  if (!battle) return;
  const std::vector<std::shared_ptr<hot_spot_t>> left = visited_spots(*battle, warped.id, start);
  const std::vector<std::shared_ptr<hot_spot_t>> reached = visited_spots(*battle, carried.id, destination);
  // A spot that both units already visit is skipped in both loops, so neither visit is lost. For
  // example, a spot covering both cells with both ids among its visitors stays as it is, while one
  // holding only the start cell drops the warped unit's id and gains the carried one's.
  for (const std::shared_ptr<hot_spot_t>& s : left)
    if (!s->visitors.count(carried.id)) {
      s->visitors.erase(warped.id);
      s->visitors.insert(carried.id);
    }
  for (const std::shared_ptr<hot_spot_t>& s : reached)
    if (!s->visitors.count(warped.id)) {
      s->visitors.erase(carried.id);
      s->visitors.insert(warped.id);
    }
}

// Everything is queued on the unit's own puppet in playing order: rings, warp, camera, exchange of
// visits, then a wait, the report and a second wait. A unit already on its destination gets only
// the camera, but still waits and still reports if asked.
void warp_unit(const builder_t::custom2_warp_t& item) {
  const std::shared_ptr<unit_t> u = item.unit.lock();
  const std::shared_ptr<field_puppet_t> body = field_body(u);
  if (!body) return;
  const std::weak_ptr<unit_t> ref = item.unit;
  const grid_2 destination = item.destination;
  if (u->cell == destination) {
    // 1.
    body->push_action(make_callback([ref](field_puppet_t&) {
      const std::shared_ptr<unit_t> unit = ref.lock();
      system_t* battle = running_battle();
      if (unit && battle) battle->look_at_unit(*unit, stay_camera_time);
    }));
  } else {
    // 2.
    const bool ring = item.ring;
    // The position is read when the queue reaches this step, which is before the warp, so the
    // first ring marks the place being left. The item's ring flag governs only the second ring, at
    // the destination.
    body->push_action(make_callback([ring, destination](field_puppet_t& p) {
      const btl_skin_record_t* record = skin_record(p);
      if (!record) return;
      const float size = warp_ring_scale * record->size;
      item_effects().spawn_warp_ring(p.ground_position(), size);
      if (ring) item_effects().spawn_warp_ring(to_vec3(destination.to_world()), size);
    }));
    body->push_action(make_warp_to_cell(destination, FLT_MAX, 0));
    body->push_action(make_callback([ref](field_puppet_t&) {
      const std::shared_ptr<unit_t> unit = ref.lock();
      system_t* battle = running_battle();
      if (unit && battle) battle->look_at_unit(*unit, warp_camera_time);
    }));
    const std::weak_ptr<unit_t> carried_ref = item.carried;
    // The starting cell comes from the item, because the exchange runs behind the warp, when the
    // unit's own cell can no longer be relied on to give it.
    const grid_2 start = item.start;
    if (!carried_ref.expired() && start != destination)
      body->push_action(make_callback([ref, carried_ref, start, destination](field_puppet_t&) {
        const std::shared_ptr<unit_t> unit = ref.lock(), carried = carried_ref.lock();
        if (unit && carried) exchange_visits(*unit, start, *carried, destination);
      }));
  }
  // 3.
  body->push_action(make_action_wait(warp_settle_seconds));
  if (item.report)
    body->push_action(make_callback([ref](field_puppet_t&) {
      if (const std::shared_ptr<unit_t> unit = ref.lock()) post(make_moved_event(unit));
    }));
  body->push_action(make_action_wait(warp_report_seconds));
}

// Unlike the other items, this takes effect as soon as the items are played, without waiting for
// the timeline. The bonus replaces the old one and is not added to it, so applying the same bonus
// twice changes nothing the second time.
void update_level(builder_t& b, const builder_t::custom2_update_level_t& item) {
  const std::shared_ptr<unit_t> u = item.unit.lock();
  if (!u) return;
  const int32_t before = u->effective_level;
  u->level_bonus = item.level_bonus;
  u->refresh_effective_level(true);
  // Only a changed effective level is announced: 40 to 42 shows the level-up text, 40 to 38 the
  // level-down text, and 40 to 40 nothing.
  if (u->effective_level == before) return;
  const int32_t text = u->effective_level >= before ? level_up_text_id : level_down_text_id;
  const std::weak_ptr<unit_t> ref = u;
  // The popup waits for the phase's after-steps. The event is put in the queue before the event
  // phase is pushed, so that phase finds it there.
  b.after_steps.push_back([ref, text](action_phase_t& phase) {
    const std::shared_ptr<unit_t> unit = ref.lock();
    if (!unit || !phase.system) return;
    phase.system->events.push_back(std::make_shared<pop_special_event_t>(unit, text));
    phase_services().push_event_phase(phase);
  });
}

// The list of involved units is shared, not borrowed from the builder, because this runs from a
// call-back that may outlive the builder's own step.
void drop_child(const std::weak_ptr<unit_t>& ref,
                const std::shared_ptr<std::vector<std::weak_ptr<unit_t>>>& involved) {
  const std::shared_ptr<unit_t> parent = ref.lock();
  system_t* battle = running_battle();
  if (!parent || !battle) return;
  // 1.
  element_cursor_t no_elements(nullptr);
  stage_t::unit_t command(no_elements);
  command.race = parent->race;
  command.extra_a = 0;
  command.flags = dropped_child_flags;
  command.cell = parent->cell;
  command.extra_b = -1;
  // A nonzero pup_info.id is used as the child's level; with 0 the map's level is taken.
  command.level = battle->pup_info.id != 0 ? battle->pup_info.id : battle->map_level;
  command.extra_c = parent->group;
  std::shared_ptr<npc_unit_t> child;
  try {
    // The parent's cell is only the request. The flight below ends at the cell the created child
    // actually holds.
    child = battle->create_npc_unit(command, {-1, -1}, -1, 0, 0, false, parent);
  } catch (const std::exception& e) {
    log_error(e);
    return;
  }
  if (!child) return;
  // 2.
  if (const float f = battle->pup_info.scale_a; f < 1.0f)
    child->life = std::max(std::min(round_half_even(f * child->max_life), child->max_life), 1.0f);
  if (const float f = battle->pup_info.scale_b; f < 1.0f)
    child->spirit = std::max(std::min(round_half_even(f * child->max_spirit), child->max_spirit), 1.0f);
  // 3.
  if (involved) involved->push_back(child);
  const std::shared_ptr<field_puppet_t> child_body = field_body(child);
  if (child_body) child_body->push_anime(make_damage_passive_anime());
  // 4. From the parent's cell, over its head when its look says how tall it is.
  vec3_t start = to_vec3(parent->cell.to_world());
  if (const std::shared_ptr<puppet_t> parent_body = parent->puppet())
    if (const btl_skin_record_t* record = skin_record(*parent_body); record && parent->unitinf)
      start.y += 0.5f * scaled_record_value(*parent->unitinf, parent->is_stage_flag_17() || parent->extra()) *
                 record->height;
  // A scale below 1 has already set the gauges: 0.5 of a maximum of 301 is 150.5, which rounds
  // half to even to 150, and a scale of 0 still leaves 1. A scale of 1 or more keeps the gauges as
  // created. The start point is copied here, so the parent may move or vanish during the flight.
  battle->timed_runners.push_back(pup_t(child, start, to_vec3(child->cell.to_world())));
}

}  // namespace

// ---- the effects ----

void item_effects_t::spawn_warp_ring(const vec3_t& at, float size) {
  efEffect::SpawnEffect101(D3DXVECTOR3(at.x, at.y, at.z), size, true);
}

void item_effects_t::spawn_smoke(const vec3_t& at, uint32_t colour, float size) {
  trail_services().spawn_smoke(D3DXVECTOR3(at.x, at.y, at.z), colour, size);
}

// The installed object is looked up on every call, so a change applies from the next effect on;
// installing null brings back the built-in one.
item_effects_t& item_effects() {
  static item_effects_t program;
  return g_item_effects ? *g_item_effects : program;
}

void set_item_effects(item_effects_t* effects) { g_item_effects = effects; }

// ---- the flight of a dropped child ----

drop_arc_t drop_arc(double p, float rise) {
  // Maps flight time p (0 to 1) to the share of the way covered and a height above the straight
  // line. The first half runs at three times the speed of the second: p = 0.5 gives 1.5 * 0.5 =
  // 0.75, so the two pieces join without a jump only when drop_first_share is 0.75.
  drop_arc_t arc;
  arc.way = p < 0.5 ? 1.5 * p : drop_first_share + (p - 0.5) * 0.5;
  if (arc.way < drop_first_share) {
    // f runs from -1 to 1 across the first stretch, making a parabola that is 0 at both ends. With
    // a share of 0.75, p = 0.25 gives way 0.375 and f = 0, the peak, where the raise is half of
    // rise plus drop_arc_extra.
    const double f = (arc.way / drop_first_share - 0.5) * 2.0;
    arc.raise = static_cast<float>((1.0 - f * f) * (rise + drop_arc_extra) * 0.5);
  } else {
    // The factor 4.0 stretches the last quarter of the way to 0..1. At p = 0.75 the way is 0.125
    // past the first share, so f = (0.5 - 0.5) * 2 = 0 and the hop is at its full height. Changing
    // the share means changing this factor too.
    const double f = ((arc.way - drop_first_share) * 4.0 - 0.5) * 2.0;
    arc.raise = static_cast<float>((1.0 - f * f) * drop_hop_height);
  }
  return arc;
}

// The rise is the absolute height difference, so the arc bulges upward whether the child lands
// below or above its start.
pup_t::pup_t(const std::shared_ptr<unit_t>& unit, const vec3_t& from, const vec3_t& to)
    : child(unit), start(from), end(to), rise(std::fabs(from.y - to.y)) {}

namespace {

// A field puppet is moved through its grid position and any other puppet by writing its position;
// body_point reads back from the same place for each kind.
void place_body(puppet_t& body, const vec3_t& at) {
  if (auto* field = dynamic_cast<field_puppet_t*>(&body))
    field->place_at(grid_position_t(D3DXVECTOR3(at.x, at.y, at.z)));
  else
    body.position = at;
}

vec3_t body_point(const puppet_t& body) {
  if (const auto* field = dynamic_cast<const field_puppet_t*>(&body)) return to_vec3(field->grid.to_world());
  return body.position;
}

}  // namespace

// Steps the flight by the seconds passed and returns true while it goes on. It ends early, without
// landing or a moved event, if the child or its puppet is gone.
bool pup_t::operator()(double seconds) {
  const std::shared_ptr<unit_t> unit = child.lock();
  const std::shared_ptr<puppet_t> body = unit ? unit->puppet() : nullptr;
  if (!body) return false;
  elapsed += seconds;
  if (elapsed < drop_flight_seconds) {
    const drop_arc_t arc = drop_arc(elapsed / drop_flight_seconds, rise);
    const float d = static_cast<float>(arc.way);
    place_body(*body, {start.x + (end.x - start.x) * d, start.y + (end.y - start.y) * d + arc.raise,
                       start.z + (end.z - start.z) * d});
    // The flag keeps the first impact to a single time, since each later step is also past the
    // first share. It is set before the effects are played.
    if (!touched_down && arc.way >= drop_first_share) {
      touched_down = true;
      touchdown(*body);
    }
    return true;
  }
  // The last step puts the body exactly on the end point, as the elapsed time usually overshoots
  // the flight time and the arc is not evaluated past its end.
  place_body(*body, end);
  land(unit, *body);
  return false;
}

void pup_t::touchdown(puppet_t& body) {
  play_se(drop_sound, touchdown_volume, 1.0f);
  vec3_t at = body_point(body);
  at.y += drop_hop_height;
  item_effects().spawn_smoke(at, drop_smoke_colour, drop_smoke_size);
  // The three draws are separate statements so that they consume the random sequence in a fixed
  // order; folding them into one expression could change the order.
  const float r1 = RandomReal24Closed();
  const float r2 = RandomReal24();
  const float r3 = RandomReal24Closed();
  // The second puff lies 0.5 to 0.7 of the smoke size away from the first, in a random direction
  // on the ground plane, and is 0.5 to 0.7 times as large.
  const float reach = drop_smoke_size * (0.7f - 0.2f * r1);
  const float angle = 2.0f * static_cast<float>(M_PI) * r2;
  const vec3_t aside{at.x + reach * std::cos(angle), at.y, at.z + reach * std::sin(angle)};
  item_effects().spawn_smoke(aside, drop_smoke_colour, drop_smoke_size * (0.5f + 0.2f * r3));
}

void pup_t::land(const std::shared_ptr<unit_t>& unit, puppet_t& body) {
  play_se(drop_sound, landing_volume, 1.0f);
  if (auto* field = dynamic_cast<field_puppet_t*>(&body)) {
    // The child was given a damage animation when it was dropped; after a short rest this returns
    // it to the passive one.
    field->push_anime(make_anime_wait(landing_rest_seconds));
    field->push_anime(make_passive_anime());
  }
  // The child's arrival is reported only here, at the end of the flight, and not when the unit is
  // created.
  post(make_moved_event(unit));
}

// ---- a called unit ----

void welcome_called_unit(const std::shared_ptr<unit_t>& unit, float life, float spirit,
                         const std::shared_ptr<unit_t>& companion) {
  if (!unit) return;
  // 2.
  clamp_gauge(unit->life, life, unit->max_life);
  clamp_gauge(unit->spirit, spirit, unit->max_spirit);
  // 3-4.
  if (const std::shared_ptr<field_puppet_t> body = field_body(unit)) fade_in(*body);
  // Posted ahead of the captions below, so the queue handles the arrival before any text about it.
  post(make_moved_event(unit));
  // 5. A newcomer that may act at once says so.
  const system_t* battle = running_battle();
  if (battle && !battle->board.moved.count(unit->id)) {
    unit->mark_used_if_pending(arrival_ready_trait);
    post_name_popup(unit, arrival_ready_trait);
  }
  // 6.
  if (unit->has_condition(arrival_heal_trait)) {
    // This comes after the gauges are set, so the trait overrides the life the item gave; spirit
    // is not refilled. The comparison uses whole numbers: a missing fraction that vanishes in the
    // conversion is still filled up, but without a caption.
    const int64_t before = to_int_saturating(unit->life);
    unit->life = unit->max_life;
    if (before < to_int_saturating(unit->max_life)) {
      unit->mark_used_if_pending(arrival_heal_trait);
      post_name_popup(unit, arrival_heal_trait);
    }
  }
  // 7.
  if (companion) make_way(unit, companion);
}

// ---- playing the items ----

namespace {

// The item is destroyed when this returns, while the call-backs run later. Each of them therefore
// captures copies of the fields it needs, or takes over the item itself, and never a pointer into
// it. An item of none of the tested kinds is dropped without effect.
void play_item(builder_t& b, std::unique_ptr<builder_t::custom2_t> item) {
  builder_t::custom2_t* p = item.get();
  if (auto* callback = dynamic_cast<builder_t::custom2_callback_t*>(p)) {
    std::function<void()> f = callback->function;
    if (f) write_on_timeline(b, make_callback([f](field_puppet_t&) { f(); }));
  } else if (dynamic_cast<builder_t::custom2_call_t*>(p)) {
    // The call-back owns the item from here on.
    std::shared_ptr<builder_t::custom2_call_t> kept(static_cast<builder_t::custom2_call_t*>(item.release()));
    write_on_timeline(b, make_callback([kept](field_puppet_t&) { call_in(*kept); }));
  } else if (auto* swap = dynamic_cast<builder_t::custom2_swap_t*>(p)) {
    // An item for a unit already gone writes nothing. The unit can still vanish before the
    // call-back runs, so swap_unit locks the reference again.
    if (swap->unit.expired()) return;
    write_on_timeline(b, make_callback([ref = swap->unit, to = swap->destination, ring = swap->ring,
                                        trail = swap->trail, report = swap->report](field_puppet_t&) {
                        swap_unit(ref, to, ring, trail, report);
                      }));
  } else if (auto* warp = dynamic_cast<builder_t::custom2_warp_t*>(p)) {
    if (warp->unit.expired()) return;
    write_on_timeline(b, make_callback([copy = *warp](field_puppet_t&) { warp_unit(copy); }));
  } else if (auto* level = dynamic_cast<builder_t::custom2_update_level_t*>(p)) {
    update_level(b, *level);
  } else if (auto* quake = dynamic_cast<builder_t::custom2_quake_t*>(p)) {
    quake_command_t<void> q;
    q.duration = quake->duration;
    q.amplitude = quake->amplitude;
    q.period = quake->period;
    q.dir_x = quake->direction_x;
    q.dir_z = quake->direction_z;
    write_on_timeline(b, make_callback([q](field_puppet_t&) { start_quake(q); }));
  } else if (auto* drop = dynamic_cast<builder_t::custom2_pup_child_t*>(p)) {
    if (drop->unit.expired()) return;
    // Only the shared list is captured, not the builder.
    write_on_timeline(b, make_callback([ref = drop->unit, involved = b.phase_involved](field_puppet_t&) {
                        drop_child(ref, involved);
                      }));
  }
}

}  // namespace

// Works from the back in both directions: groups pushed as {A, B} then {C} play as C, B, A. Each
// item is taken out of its list before it is played, and the builder's list is empty afterwards,
// so a second call does not repeat anything.
void play_items(action_phase_t::builder_t& b) {
  while (!b.items.empty()) {
    builder_t::item_group_t group = std::move(b.items.back());
    b.items.pop_back();
    while (!group.empty()) {
      std::unique_ptr<builder_t::custom2_t> item = std::move(group.back());
      group.pop_back();
      play_item(b, std::move(item));
    }
  }
}

// ---- the summon ----

void place_summoned_unit(const summon_call_t& call) {
  system_t* battle = running_battle();
  if (!battle || !call.appearance) return;
  // 1.
  std::shared_ptr<npc_unit_t> unit;
  try {
    // The asked cell may not be the one the unit receives, so the code below reads unit->cell. An
    // actor that has already gone is passed as null.
    unit = battle->create_npc_unit(*call.appearance, call.cell, call.facing, call.flag_957, call.flag_982,
                                   false, call.actor.lock());
  } catch (const std::exception& e) {
    log_error(e);
    return;
  }
  if (!unit) return;
  // 2. Without its trait it waits for the next turn.
  if (!unit->has_condition(arrival_ready_trait)) {
    // This must come before the test of board.moved further down: a unit without the trait is
    // recorded there as moved and so does not get the caption that it can act.
    record_moved(battle->board.moved, unit);
    record_acted(battle->board.acted, unit);
  }
  // 3. It fades in; moved off the asked cell, it shows how it got there.
  if (const std::shared_ptr<field_puppet_t> body = field_body(unit)) {
    fade_in(*body);
    if (unit->cell != call.request_cell && call.skill)
      if (const effect_record_t* effect = find_effect_record(summon_effect_number, call.skill->id))
        body->push_action(make_effect(effect, false, effect_pairs_on(*effect, unit)));
  }
  // 4-5.
  battle->events.push_back(make_moved_event(unit));
  if (!battle->board.moved.count(unit->id)) {
    unit->mark_used_if_pending(arrival_ready_trait);
    post_name_popup(unit, arrival_ready_trait);
  }
  // 6.
  if (const std::shared_ptr<unit_t> drawn = call.drawn.lock()) make_way(unit, drawn);
}

// Must run before actions are played, since the action code reaches play_items and
// place_summoned_unit through these two entries of action_parts.
void install_item_playback() {
  action_parts().play_items = play_items;
  action_parts().summon = place_summoned_unit;
}

}  // namespace kestrin::battle
