// The hit application: at each moment of a wave's hit schedule, what the
// hit shows on every target taken then (effects, sounds, dodges, guard or
// damage reactions, fall poses, skin refreshes, units bursting out of the
// actor), with the items, the hit voice, the hit sound and the notices.

#include "battle/action/hit_application.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "battle/action/action_helpers.h"
#include "battle/system/bytes.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/voice_set.h"

namespace kestrin::battle {

namespace {

std::shared_ptr<field_puppet_t> field_body(const std::shared_ptr<unit_t>& unit) {
  return unit ? std::dynamic_pointer_cast<field_puppet_t>(unit->puppet()) : nullptr;
}

// The result from which a target counts as hit, and the one of a strong hit.
constexpr int32_t strong_result = hit_result::special_hit;
// Guard reactions: results 4 and 5; 5 also turns to the actor.
constexpr int32_t first_reaction_result = 4;
constexpr int32_t last_guard_result = 5;
constexpr int32_t facing_guard_result = 5;
// How long a unit brought down holds its fall pose before the reaction's hold.
constexpr double fall_pose_seconds = 0.25;

// The entries of an effect on a target: on the unit, or halfway between the actor and the unit.
std::vector<effect_pair_t> target_entries(const playback_t& pb, const effect_record_t& record,
                                          const std::shared_ptr<unit_t>& unit, bool halfway) {
  std::vector<effect_pair_t> pairs = effect_pairs_on(record, unit);
  if (!halfway) return pairs;
  const std::vector<effect_pair_t> from = effect_pairs_on(record, pb.builder.actor);
  for (size_t i = 0; i < pairs.size() && i < from.size(); ++i) {
    for (auto [to, at] :
         {std::pair{&pairs[i].source, &from[i].source}, std::pair{&pairs[i].target, &from[i].target}}) {
      to->point.x = 0.5f * (to->point.x + at->point.x);
      to->point.y = 0.5f * (to->point.y + at->point.y);
      to->point.z = 0.5f * (to->point.z + at->point.z);
      // A point between two units follows neither.
      to->unit.reset();
    }
  }
  return pairs;
}

// Steps 1-3 of a hostile target's display with the given way of placing entries.
template <class Entries>
void write_target_effects(playback_t& pb, const target_state_t& state, bool hit, Entries entries) {
  action_phase_t::builder_t& b = pb.builder;
  const effect_record_t* hit_effect = pb.values.hit_effect;
  if (hit && (state.reaction & 0xff) != 0) {
    const bool wants_special = (state.result >= strong_result && b.skill->kind >= 2) ||
                               (b.skill->flags_b & playback_flag_b::special_hit_effect);
    if (!pb.special_written && wants_special)
      if (const effect_record_t* e14 = find_effect_record(special_effect_number, 0)) {
        pb.writer.write(make_effect_color(pb.values.colour));
        pb.writer.write(make_effect(e14, true, entries(*e14)));
        // Once a wave: the other targets of this wave do not write it again.
        pb.special_written = true;
      }
    if (hit_effect)
      pb.writer.write(make_effect(hit_effect, state.result >= strong_result, entries(*hit_effect)));
  }
  for (const std::string& name : state.effect_names) pb.writer.write(make_sound(name, 1.0f));
  for (const effect_record_t* record : state.effects)
    if (record) pb.writer.write(make_effect(record, false, entries(*record)));
}

}  // namespace

bool action_phase_t::builder_t::show_target(playback_t& pb, target_state_t& state, double hold, double span) {
  const bool hit = state.result >= hit_result::affected;
  const std::shared_ptr<unit_t> unit = state.unit;
  std::weak_ptr<unit_t> ref = unit;

  // 2. A new idle animation.
  if (state.animation) {
    const std::string name = *state.animation;
    pb.writer.write(make_callback([ref, name](field_puppet_t&) {
      const std::shared_ptr<field_puppet_t> body = field_body(ref.lock());
      if (!body) return;
      body->push_anime(name.empty() ? make_passive_anime() : make_passive_anime(name, name));
    }));
  }
  // 3. A player unit whose form changed gets its new skin.
  if (unit && dynamic_cast<const pc_unit_t*>(unit.get()) && unit->unitinf &&
      unit->skin_form != le_i32(unit->unitinf->bytes.data() + unit_field::form_at))
    pb.writer.write(make_callback([ref](field_puppet_t&) {
      if (const std::shared_ptr<unit_t> u = ref.lock()) u->refresh_skin();
    }));

  // 4. Effects of a hostile skill.
  if (hostile() && ((pb.values.hit_effect && hit) || !state.effects.empty())) {
    const std::shared_ptr<field_puppet_t> body = field_body(unit);
    const bool normal = !state.cover_shown || !unit || unit == actor || !body;
    if (normal) {
      const bool halfway =
          (skill->flags_b & playback_flag_b::burst_out) && (skill->flags_a & playback_flag_a::step_forward);
      write_target_effects(pb, state, hit,
                           [&](const effect_record_t& r) { return target_entries(pb, r, unit, halfway); });
      if (hit && (skill->flags_b & playback_flag_b::burst_out) && !state.burst_shown) {
        state.burst_shown = true;
        pb.writer.write(make_callback([ref, span](field_puppet_t& runner) {
          const std::shared_ptr<unit_t> u = ref.lock();
          const std::shared_ptr<field_puppet_t> burst = field_body(u);
          if (!burst) return;
          burst->set_alpha(0.0f, 0.0);
          burst->push_action(make_action_wait(span));
          burst->push_action(make_alpha(1.0f, burst_fade_seconds));
          burst->push_action(make_burpup(runner.grid, u->cell, burst_seconds));
        }));
      }
    } else {
      // The substitute stands on its ward's cell for the hit.
      const grid_position_t ward(state.first_target ? state.first_target->cell : unit->cell);
      body->set_position(ward.gx, ward.gy);
      write_target_effects(pb, state, hit,
                           [&](const effect_record_t& r) { return effect_pairs_on(r, unit); });
      const grid_position_t own(unit->cell);
      body->set_position(own.gx, own.gy);
    }
  }

  // 5. A dodge or a reaction, the first time the state shows.
  if (!state.cover_shown && state.hits == 0 && unit) {
    if (state.result == hit_result::evaded) {
      const float ax = static_cast<float>(actor->cell.x) + 0.5f,
                  ay = static_cast<float>(actor->cell.y) + 0.5f;
      const grid_2 cell = unit->cell;
      const float ux = static_cast<float>(cell.x) + 0.5f, uy = static_cast<float>(cell.y) + 0.5f;
      const float d = std::sqrt((ux - ax) * (ux - ax) + (uy - ay) * (uy - ay));
      if (d > 0.0f) {
        const float sx = ux + (ux - ax) * dodge_distance / d, sy = uy + (uy - ay) * dodge_distance / d;
        const double stay = std::max(hold - 0.25, 0.01);
        pb.writer.write(make_callback([ref, cell, sx, sy, stay](field_puppet_t&) {
          const std::shared_ptr<field_puppet_t> body = field_body(ref.lock());
          if (!body) return;
          body->clear_pending_animes();
          grid_position_t aside;
          aside.gx = sx;
          aside.gy = sy;
          aside.set_elevation(body->hover);
          body->push_action(make_warp_to_position(aside, dodge_speed, 0));
          body->push_action(make_action_wait(stay));
          body->push_action(make_warp_to_position(grid_position_t(body->hover, cell), dodge_speed, 0));
        }));
      }
    } else if (state.result >= first_reaction_result && unit != actor &&
               !(skill->flags_b & playback_flag_b::no_reaction)) {
      const bool guard = state.result <= last_guard_result;
      std::optional<int32_t> turn;
      if (state.result == facing_guard_result) turn = facing_between(actor->cell, unit->cell);
      const bool animate = state.alive_at_start;
      pb.writer.write(make_callback([ref, guard, turn, animate, hold](field_puppet_t&) {
        const std::shared_ptr<unit_t> u = ref.lock();
        const std::shared_ptr<field_puppet_t> body = field_body(u);
        if (!body) return;
        if (animate) {
          body->clear_pending_animes();
          if (turn) body->push_action(make_turn(static_cast<uint32_t>(*turn)));
          body->push_anime(guard ? make_defense_anime() : make_damage_anime());
          if (static_cast<int32_t>(u->life) < 1) {
            body->push_anime(make_damage_passive_anime());
            body->push_action(make_action_wait(fall_pose_seconds));
          }
        }
        body->push_action(make_action_wait(hold));
        body->push_action(make_anime_break());
      }));
    }
  }
  return hit;
}

void action_phase_t::builder_t::apply_hits(playback_t& pb, const hit_inputs_t& in) {
  timeline_writer_t& w = pb.writer;
  // 1. Substitutes step in just before the hit.
  if (in.substitute_present) {
    w.advance_to(in.moment - cover_lead);
    for (target_state_t* s : in.taken)
      if (!s->cover_shown) show_cover(pb, *s, cover_lead, in.hold);
  }
  // 2-3.
  w.advance_to(in.moment);
  while (!items.empty()) play_items();
  // 4. The hit voice, when nothing wrote it before.
  if (!pb.hit_voice_written && pb.values.hit_voice != 0) {
    pb.hit_voice_written = true;
    w.write(make_voice_callback(actor, pb.values.hit_voice));
  }
  // 5. Each target.
  bool any_hit = false;
  for (target_state_t* s : in.taken) {
    any_hit = show_target(pb, *s, in.hold, in.span) || any_hit;
    ++s->hits;
  }
  // 6. The wave's voices.
  if (std::shared_ptr<voice_set_t> voices = std::move(own_voices))
    w.write(make_callback([voices](field_puppet_t&) { voices->flush(); }));
  // 7. The hit sound: once an action, or at every hit for each leading "+".
  if (any_hit && !pb.sound_played && !pb.values.hit_sound.empty()) {
    pb.sound_played = true;
    size_t at = 0;
    while (at < pb.values.hit_sound.size() && pb.values.hit_sound[at] == '+') {
      pb.sound_played = false;
      ++at;
    }
    if (at < pb.values.hit_sound.size()) w.write(make_sound(pb.values.hit_sound.substr(at), 1.0f));
  }
  // 8. The notices.
  write_notices(pb);
}

}  // namespace kestrin::battle
