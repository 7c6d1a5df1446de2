/*
 * Turns a built action into a script of commands on the actor's puppet, written in full before it
 * runs. play() reads the records into one set of values, writes the opening moves, then the waves
 * in order, then the return. While writing, the writer's moment moves only forward and later steps
 * wait in its schedule; while running, call-backs look up units and the battle afresh and push
 * work onto other puppets. The waves share one playback state, so its end moment and flags carry
 * over between them. The move event, the release of struck guards and its message follow once the
 * script is written.
 */
#include "battle/action/action_playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "battle/action/action_helpers.h"
#include "battle/action/hit_application.h"
#include "battle/system/bytes.h"
#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/voice_set.h"

namespace kestrin::battle {

namespace {

// A text field of a record: up to its size, ending at its first NUL.
std::string text_field(const uint8_t* bytes, size_t at, size_t size, size_t limit) {
  // Has to come before the subtraction below, which is unsigned and would wrap to a huge size for
  // a field that starts past the record.
  if (at >= limit) return {};
  // A record cut short shortens the field too: offset 44 and size 32 in a record of 60 bytes leave
  // 16 bytes to read.
  const size_t n = std::min(size, limit - at);
  const uint8_t* p = bytes + at;
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

std::shared_ptr<field_puppet_t> field_body(const std::shared_ptr<unit_t>& unit) {
  // Null for a missing unit, for a unit without a puppet and for a puppet of another type, so one
  // test at the caller covers all three.
  return unit ? std::dynamic_pointer_cast<field_puppet_t>(unit->puppet()) : nullptr;
}

float cell_distance(grid_2 a, grid_2 b) {
  // A straight-line distance, so a diagonal neighbour is about 1.414 away and counts as further
  // than the next cell when compared with adjacent_distance.
  const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
  return std::sqrt(dx * dx + dy * dy);
}

// Null when no battle runs or the current one is of another type. Call-backs ask for it when they
// run instead of keeping a pointer from the time of writing.
system_t* running_battle() { return dynamic_cast<system_t*>(current_battle()); }

}  // namespace

// ---- the timeline writer ----

void timeline_writer_t::run_first() {
  // The node leaves the schedule before its step runs, so a step can park further steps without
  // disturbing the one in progress. Callers must have checked that the schedule is not empty.
  auto node = schedule.extract(schedule.begin());
  const double moment = node.key();
  // A step parked for a moment already passed runs at once, without a wait; the written moment
  // never goes back.
  if (moment > written) {
    write(make_action_wait(moment - written));
    written = moment;
  }
  if (node.mapped()) node.mapped()(*puppet);
}

void timeline_writer_t::advance_to(double t) {
  while (!schedule.empty() && schedule.begin()->first < t) run_first();
  // With 0.2 written and a step parked at 0.5, advancing to 0.8 writes a wait of 0.3, the step,
  // and another wait of 0.3. A t at or before the written moment adds no wait, so callers may pass
  // a moment that has gone by.
  if (t > written) {
    write(make_action_wait(t - written));
    written = t;
  }
}

void timeline_writer_t::drain() {
  while (!schedule.empty()) run_first();
}

bool is_all_targets(const std::weak_ptr<unit_t>& ref) {
  // Compares ownership instead of calling expired(): a reference to a destroyed unit still has its
  // control block and so differs from an empty one. With expired(), a hit on a unit that is gone
  // would turn into a hit on the whole wave.
  const std::weak_ptr<unit_t> none;
  return !ref.owner_before(none) && !none.owner_before(ref);
}

// ---- the values of an action ----

uint32_t attribute_colour(int32_t attribute) {
  static constexpr uint32_t colours[] = {0, 2, 5, 4};
  return attribute >= 0 && attribute < 4 ? colours[attribute] : 0;
}

int32_t skill_attribute(const skill_record_t& skill, const unit_t& unit) {
  return skill.attribute == -1 ? unit.unit_value : skill.attribute;
}

// Settles the values the skill record leaves to the unit: a text starting with '*' or a number of
// -1 is taken from the unit's record, while 0 in an effect number means no effect.
action_values_t take_action_values(const skill_record_t& skill, const unit_t& actor, const skin_t* skin) {
  action_values_t v;
  const uint8_t* s = skill.bytes.data();
  const size_t s_size = skill.bytes.size();
  const uint8_t* u = actor.unitinf ? actor.unitinf->bytes.data() : nullptr;
  const size_t u_size = actor.unitinf ? actor.unitinf->bytes.size() : 0;
  // Gives -1 when the unit has no record or the record is too short, which the code below treats
  // the same as an unset number.
  auto unit_word = [&](size_t at) { return u && at + 4 <= u_size ? le_i32(u + at) : -1; };

  v.action_name = text_field(s, skill_field::action_name_at, skill_field::action_name_bytes, s_size);
  if (!v.action_name.empty() && v.action_name[0] == '*')
    v.action_name =
        u ? text_field(u, unit_field::action_name_at, unit_field::action_name_bytes, u_size) : std::string();

  if (skin) {
    std::vector<double> times = skin->motion_timings(v.action_name);
    // An empty list is not taken over, so hit_times keeps its default entry. It therefore has at
    // least one element, which front() here and the fallback schedule in write_effects depend on.
    if (!times.empty()) v.hit_times = std::move(times);
  }
  v.first_hit = v.hit_times.front();
  v.length = v.first_hit + length_past_hit;
  // Only an entry of the skin's length table gives the length; without one it ends just past the hit.
  if (skin && skin->length_table) {
    auto it = skin->length_table->find(v.action_name);
    if (it != skin->length_table->end() && it->second.is_leaf())
      v.length = skin->motion_length(v.action_name);
  }

  int32_t effect = le_i32(s + skill_field::effect_at);
  if (effect == -1) effect = unit_word(unit_field::effect_at);
  // The paired effect is looked up as two records: 302 becomes the second effect and 301 the main
  // one. The main one gives the hit timeline, and its number also picks the description.
  if (effect == paired_effect_number) {
    v.second_effect = find_effect_record(paired_effect_number, skill.id);
    v.main_effect = find_effect_record(paired_first_effect_number, skill.id);
  } else if (effect != 0 && effect != -1) {
    v.main_effect = find_effect_record(effect, skill.id);
  }
  if (v.main_effect) v.description = find_actioninf(v.main_effect->number);

  int32_t hit_effect = le_i32(s + skill_field::hit_effect_at);
  if (hit_effect == -1) {
    // Kinds 2 and up try the unit's second hit effect first and fall back to the first if that is
    // -1 as well; lower kinds go straight to the first. A 0 found on the way ends the search with
    // no effect.
    if (skill.kind >= 2) hit_effect = unit_word(unit_field::second_hit_effect_at);
    if (hit_effect == -1) hit_effect = unit_word(unit_field::first_hit_effect_at);
  }
  if (hit_effect != 0 && hit_effect != -1) v.hit_effect = find_effect_record(hit_effect, skill.id);

  v.hit_sound = text_field(s, skill_field::sound_at, skill_field::sound_bytes, s_size);
  if (!v.hit_sound.empty() && v.hit_sound[0] == '*') {
    v.hit_sound = u ? text_field(u, unit_field::sound_at, unit_field::sound_bytes, u_size) : std::string();
    // The unit's text is the last place to look, so a '*' found there refers to nothing further
    // and becomes silence.
    if (!v.hit_sound.empty() && v.hit_sound[0] == '*') v.hit_sound.clear();
  }

  v.first_voice = le_i32(s + skill_field::first_voice_at);
  v.hit_voice = le_i32(s + skill_field::hit_voice_at);
  v.colour = attribute_colour(skill_attribute(skill, actor));
  return v;
}

// ---- effects and call-backs ----

std::vector<effect_pair_t> effect_pairs_on(const effect_record_t& record,
                                           const std::shared_ptr<unit_t>& unit) {
  return pair_entries_at_target(record, unit, unit);
}

double show_unit_effect(timeline_writer_t& writer, const std::shared_ptr<unit_t>& unit,
                        const skill_record_t& skill) {
  // Zero stands for "nothing written". When an effect is written the result is at least 0.01, so
  // the caller can tell the two apart by comparing with 0.0.
  if (!unit || (skill.kind != 2 && skill.kind != 3) || (skill.flags_a & playback_flag_a::no_unit_effect))
    return 0.0;
  const effect_record_t* effect = find_effect_record(unit_effect_number, 0);
  if (!effect) return 0.0;
  std::vector<effect_pair_t> pairs = effect_pairs_on(*effect, unit);
  // Has to be built before the pairs are moved into the effect command below.
  const effect_timeline_t timeline = actioninf_t::build_timeline(*effect, 0.0, pairs);
  writer.write(make_effect_color(attribute_colour(skill_attribute(skill, *unit))));
  writer.write(make_effect(effect, false, std::move(pairs)));
  return std::max(timeline.end - 0.25, 0.01);
}

command_ptr make_voice_callback(const std::shared_ptr<unit_t>& unit, int32_t voice) {
  // A weak reference, so a queued voice does not keep its unit alive.
  std::weak_ptr<unit_t> ref = unit;
  return make_callback([ref, voice](field_puppet_t&) {
    if (std::shared_ptr<unit_t> u = ref.lock()) u->play_voice(voice, 1.0f);
  });
}

double hold_time(const playback_t& playback) {
  // With the end at 1.2 and 0.9 written, the hold is 1.2 - 0.9 + 0.25 = 0.55. The end may still
  // grow afterwards, so the result holds for the moment of the call only.
  return std::max(shortest_hold, playback.end - playback.writer.written + 0.25);
}

void write_notices(playback_t& pb) {
  notice_list_t* notices = pb.builder.notices;
  if (!notices) return;
  // Each call-back takes its own copy of the notice, because the list is cleared below, before the
  // script gets to run.
  for (const notice_t& n : *notices)
    pb.writer.write(make_callback([n](field_puppet_t&) {
      const std::shared_ptr<unit_t> u = n.unit.lock();
      system_t* battle = running_battle();
      if (u && battle) battle->add_unit_popup(n.text, u, n.count);
    }));
  notices->clear();
}

playback_t::playback_t(action_phase_t::builder_t& b, field_puppet_t& p) : builder(b), writer(p) {}

// ---- the cover display ----

void show_cover(playback_t& playback, target_state_t& state, double lead, double hold) {
  action_phase_t::builder_t& b = playback.builder;
  const std::shared_ptr<unit_t> ward = state.first_target;
  if (!ward) return;
  // Takes off the quarter second that hold_time adds, so the display ends about when the action
  // does: a hold of 0.55 gives a stay of 0.30.
  const double stay = std::max(0.01, hold - 0.25);
  if (const std::shared_ptr<unit_t> guard = state.unit) {
    // Cell and facing are taken now, at writing, and are what the substitute returns to at the end
    // of its display.
    const grid_2 own_cell = guard->cell;
    const int32_t own_facing = guard->facing;
    const grid_position_t ward_centre(ward->cell);
    const int32_t facing = facing_between(b.actor->cell, ward->cell);
    state.cover_shown = true;
    std::weak_ptr<unit_t> ref = guard;
    // The actor's queue only starts the display. The steps inside go onto the substitute's own
    // queue, so its waits do not hold up the actor.
    playback.writer.write(
        make_callback([ref, own_cell, own_facing, ward_centre, facing, lead, stay](field_puppet_t&) {
          const std::shared_ptr<field_puppet_t> body = field_body(ref.lock());
          if (!body) return;
          body->push_action(make_sound(cover_sound));
          body->clear_pending_animes();
          body->push_action(make_turn(static_cast<uint32_t>(facing)));
          body->push_action(make_warp_to_position(ward_centre, FLT_MAX, 1));
          body->push_action(make_action_wait(lead));
          body->push_action(make_callback([](field_puppet_t& p) { p.push_anime(make_defense_anime()); }));
          // The guard pose falls inside the stay: a stay of 0.30 with a lead of 0.1 waits 0.1,
          // starts the pose and waits another 0.2. A stay no longer than the lead adds no second
          // wait.
          if (stay > lead) body->push_action(make_action_wait(stay - lead));
          body->push_action(make_anime_break());
          body->push_action(make_warp_to_cell(own_cell, FLT_MAX, 1));
          body->push_action(make_turn(static_cast<uint32_t>(own_facing)));
        }));
  }
  // The ward steps aside, straight away from the actor.
  if (ward == b.actor) return;
  const float ax = static_cast<float>(b.actor->cell.x) + 0.5f,
              ay = static_cast<float>(b.actor->cell.y) + 0.5f;
  const grid_2 ward_cell = ward->cell;
  const float tx = static_cast<float>(ward_cell.x) + 0.5f, ty = static_cast<float>(ward_cell.y) + 0.5f;
  const float d = std::sqrt((tx - ax) * (tx - ax) + (ty - ay) * (ty - ay));
  // A ward on the actor's own cell has no direction to step in, and the division below would be by
  // zero.
  if (!(d > 0.0f)) return;
  // The actor's and ward's cell centres set the direction. With the actor on (2,3) and the ward on
  // (4,3), the centres are 2.5 and 4.5 in x, so sx = 4.5 + 2 * 0.475 / 2 = 4.975. The shift is
  // under half a cell, which keeps the ward inside its own cell.
  const float sx = tx + (tx - ax) * dodge_distance / d, sy = ty + (ty - ay) * dodge_distance / d;
  std::weak_ptr<unit_t> ref = ward;
  playback.writer.write(make_callback([ref, ward_cell, sx, sy, stay](field_puppet_t&) {
    const std::shared_ptr<field_puppet_t> body = field_body(ref.lock());
    if (!body) return;
    grid_position_t side;
    side.gx = sx;
    side.gy = sy;
    side.set_elevation(body->hover);
    body->push_action(make_warp_to_position(side, dodge_speed));
    body->push_action(make_action_wait(stay));
    body->push_action(make_warp_to_position(grid_position_t(body->hover, ward_cell), dodge_speed));
  }));
}

// ---- the playback ----

namespace {

// The approach or leap move of a wave (C).
void write_approach(playback_t& pb) {
  action_phase_t::builder_t& b = pb.builder;
  const bool leap = b.skill->flags_b & playback_flag_b::leap;
  // A leap moves in every wave, whatever the distance. An approach moves here only when play()
  // found the aim beyond the next cell; a nearer one was already written there as a single step.
  if (!leap && !(pb.far && (b.skill->flags_b & playback_flag_b::approach))) return;
  const grid_2 from = b.actor->cell;
  const float angle = std::atan2(static_cast<float>(b.aim.y - from.y), static_cast<float>(b.aim.x - from.x));
  grid_position_t point(leap ? from : b.aim);
  // A leap starts from the actor's cell and goes 0.45 towards the aim; an approach starts from the
  // aim and comes back 0.45, stopping short of it.
  const float d = leap ? step_distance : -step_distance;
  point.gx += d * std::cos(angle);
  point.gy += d * std::sin(angle);
  point.set_elevation(pb.writer.puppet->hover);
  const float half_turn = static_cast<float>(M_PI / 2);
  // Quarter turns counted from -y: an angle of 0 (+x) gives 1, +y gives 2, -x gives 3 and -y gives
  // 0. Near -180 degrees the rounding gives -1, which the next line wraps to 3, the same as +180
  // degrees.
  int32_t facing = static_cast<int32_t>(std::lround((angle + half_turn) / half_turn)) % 4;
  if (facing < 0) facing += 4;
  pb.writer.write(make_turn(static_cast<uint32_t>(facing)));
  pb.writer.write(make_warp_to_position(point, FLT_MAX, leap ? 2 : 1));
}

void add_hits(hit_schedule_t& schedule, const effect_timeline_t& timeline, double base) {
  for (const effect_hit_t& h : timeline.hits) schedule.emplace(base + h.time, h.target.unit);
}

// Effects and the hit schedule of a wave (D); whether the special effect was written.
bool write_effects(playback_t& pb, std::vector<target_state_t>& wave, double t_hit,
                   hit_schedule_t& schedule) {
  action_phase_t::builder_t& b = pb.builder;
  const action_values_t& v = pb.values;
  bool special = false;
  if (v.main_effect) {
    pb.writer.advance_to(t_hit);
    // Taken from the writer, not from t_hit, since the writer may already stand later than the
    // hit; effect and hits then shift together.
    const double base = pb.writer.written;
    effect_timeline_t timeline;
    const bool spread = b.skill->flags_b & playback_flag_b::spread;
    if (spread || (b.skill->flags_a & playback_flag_a::random_cells)) {
      std::vector<grid_2> cells;
      for (const grid_2& c : b.cells) {
        cells.push_back(c);
        if (spread) cells.push_back(c);
      }
      shuffle_cells(cells);
      // A spread holds each cell twice and fits them all into half a second: 5 cells give 10
      // effects 0.05 apart. Without it, 5 cells start 0.1 apart, the last at 0.4.
      const double step = spread ? spread_span / static_cast<double>(cells.size()) : random_cell_step;
      std::vector<effect_pair_t> last;
      for (size_t k = 0; k < cells.size(); ++k) {
        last = pair_entries_at_unit(*v.main_effect, b.actor, cells[k]);
        pb.writer.write(make_effect(v.main_effect, false, last, static_cast<double>(k) * step));
      }
      // One effect's entries, those of the last shuffled cell, give the hits; the delays passed to
      // make_effect are not part of this timeline.
      if (!cells.empty()) timeline = actioninf_t::build_timeline(*v.main_effect, 0.0, last);
    } else {
      std::vector<std::shared_ptr<unit_t>> shown;
      // Targets of the action without a state in this wave are still passed to the pairing, ahead
      // of the wave's own units.
      for (const std::shared_ptr<unit_t>& t : b.targets)
        if (std::none_of(wave.begin(), wave.end(), [&](const target_state_t& s) { return s.unit == t; }))
          shown.push_back(t);
      bool strong = false;
      for (const target_state_t& s : wave) {
        // A state with another show count adds neither its unit to the effect nor its result to
        // the choice of the strong form.
        if (s.show_count != 1) continue;
        shown.push_back(s.unit);
        strong = strong || s.result > hit_result::hit;
      }
      const std::vector<effect_pair_t> entries = pair_side_entries(*v.main_effect, b.actor, b.aim, shown);
      if (v.second_effect) pb.writer.write(make_effect(v.second_effect, strong, entries));
      pb.writer.write(make_effect(v.main_effect, strong, entries, 0.0, true));
      if (strong && b.skill->kind >= 2)
        if (const effect_record_t* e14 = find_effect_record(special_effect_number, 0)) {
          // The colour command goes right before the effect it is meant for.
          pb.writer.write(make_effect_color(v.colour));
          pb.writer.write(make_effect(e14, true, entries));
          special = true;
        }
      timeline = actioninf_t::build_timeline(*v.main_effect, 0.0, entries);
    }
    add_hits(schedule, timeline, base);
    pb.end = std::max(pb.end, base + timeline.end);
    if (!schedule.empty()) pb.end = std::max(pb.end, schedule.rbegin()->first);
  }
  if (schedule.empty()) {
    // Without effect hits, the animation's own times apply, counted from the start of the wave,
    // and each stands for all targets. Times of 0.4 and 0.7 in a wave starting at 1.0 give hits at
    // 1.4 and 1.7. The schedule is thus never empty on return, and play_wave reads its first and
    // last entries without a check.
    for (double h : v.hit_times) schedule.emplace(h + t_hit - v.first_hit, std::weak_ptr<unit_t>());
    pb.end = std::max(pb.end, schedule.rbegin()->first);
  }
  return special;
}

void write_voice_flush(playback_t& pb) {
  // Moving the set out of the builder means it is flushed once, by the first wave that finds it.
  // The call-back shares ownership, which keeps the set alive until the queue reaches it.
  std::shared_ptr<voice_set_t> voices = std::move(pb.builder.own_voices);
  if (!voices) return;
  pb.writer.write(make_callback([voices](field_puppet_t&) { voices->flush(); }));
}

// One wave (B).
void play_wave(playback_t& pb, size_t index) {
  action_phase_t::builder_t& b = pb.builder;
  std::vector<target_state_t>& wave = b.waves[index];
  const action_values_t& v = pb.values;
  const skill_record_t& skill = *b.skill;
  const double t_w = pb.writer.written;
  pb.special_written = false;

  // 1. The second wave names the trait that gave it.
  if (index == 1) {
    // The trait is marked as used now, while writing; its popup waits until the queue gets here.
    b.actor->mark_used_if_pending(second_wave_trait);
    std::weak_ptr<unit_t> ref = b.actor;
    pb.writer.write(make_callback([ref](field_puppet_t&) {
      const std::shared_ptr<unit_t> u = ref.lock();
      system_t* battle = running_battle();
      if (u && battle) battle->add_unit_name_popup(*u, second_wave_trait);
    }));
  }
  // 2-3. The move and the action animation.
  write_approach(pb);
  // Goes straight onto the animation queue, which play() has lined up with the action queue, and
  // not through the writer.
  pb.writer.puppet->push_anime(make_active_anime(v.action_name));
  pb.end = std::max(pb.end, t_w + v.length);

  // 4. A skill without a first voice calls out halfway to its hit.
  if (!pb.hit_voice_written && v.hit_voice != 0 && v.first_voice == -1) {
    // For a wave starting at 1.0 with its first hit at 0.4, the voice comes at 1.2. The flag
    // belongs to the whole action, so later waves stay silent.
    pb.writer.advance_to(t_w + v.first_hit * 0.5);
    pb.writer.write(make_voice_callback(b.actor, v.hit_voice));
    pb.hit_voice_written = true;
  }
  // 5. Effects and hits.
  const double t_hit = t_w + v.first_hit;
  hit_schedule_t schedule;
  pb.special_written = write_effects(pb, wave, t_hit, schedule);
  // 6. Else the hit voice sounds at the hit.
  if (!pb.hit_voice_written && v.hit_voice != 0 && (schedule.empty() || schedule.begin()->first > t_hit)) {
    pb.writer.write(make_voice_callback(b.actor, v.hit_voice));
    pb.hit_voice_written = true;
  }
  // 7. The description's quakes.
  if (v.description)
    for (const std::shared_ptr<actioninf_t::command_t>& c : v.description->commands) {
      const auto* q = dynamic_cast<const actioninf_t::quake_t*>(c.get());
      if (!q) continue;
      const actioninf_t::quake_t quake = *q;
      // Parked because a quake can be due after commands still to be written; writing it here
      // would need a wait that delays those too. The step holds its own copy of the quake.
      pb.writer.park(t_hit + quake.start, [quake](field_puppet_t& p) {
        p.push_action(
            make_quake(quake.duration, quake.shake[0], quake.shake[1], quake.shake[2], quake.shake[3]));
      });
    }
  const double first_moment = schedule.begin()->first;
  const double last_moment = schedule.rbegin()->first;

  // 8. Substitutes step in before the first hit.
  std::vector<target_state_t*> covers;
  for (target_state_t& s : wave)
    if (s.first_target && !s.cover_shown && !s.collected && s.hits == 0) {
      // Marking the state collected keeps it out of the hit lists of steps 9 and 10, which skip
      // collected states.
      s.collected = true;
      covers.push_back(&s);
    }
  if (!covers.empty()) {
    // All covers are gathered first so that they share one moment: for a first hit at 1.0, the
    // writer goes to 0.9 once.
    pb.writer.advance_to(first_moment - cover_lead);
    for (target_state_t* s : covers) show_cover(pb, *s, cover_lead, hold_time(pb));
  }

  // 9. The hits in moment order.
  bool named = false;
  for (const auto& [moment, ref] : schedule) {
    hit_inputs_t in;
    if (!is_all_targets(ref)) {
      const std::shared_ptr<unit_t> u = ref.lock();
      if (!u) continue;
      named = true;
      // A named hit takes one state, whatever its result, and stops. A unit with two states in the
      // wave needs two entries to have both taken.
      for (target_state_t& s : wave)
        if (s.unit == u && !s.collected) {
          s.collected = true;
          in.taken.push_back(&s);
          break;
        }
    } else {
      // The first entry for all targets takes every affected state still free, so a later one
      // usually finds none and is skipped unless items are waiting.
      for (target_state_t& s : wave)
        if (s.result > hit_result::unaffected && !s.collected) {
          s.collected = true;
          in.taken.push_back(&s);
        }
    }
    for (const target_state_t* s : in.taken)
      in.substitute_present = in.substitute_present || (s->first_target && s->hits == 0);
    if (in.taken.empty() && b.items.empty()) continue;
    in.moment = moment;
    in.hold = hold_time(pb);
    // Time left until the last hit: hits at 0.4, 0.7 and 1.0 get 0.6, 0.3 and 0.
    in.span = last_moment - moment;
    b.apply_hits(pb, in);
  }
  // 10. Targets no named hit reached.
  if (named || !b.items.empty()) {
    // Once a hit has named a unit, affected states may be left that no entry mentioned. They are
    // applied together at the first hit's moment; without this their results would go unshown.
    hit_inputs_t in;
    for (target_state_t& s : wave)
      if (s.result > hit_result::unaffected && !s.collected) {
        s.collected = true;
        in.taken.push_back(&s);
      }
    for (const target_state_t* s : in.taken)
      in.substitute_present = in.substitute_present || (s->first_target && s->hits == 0);
    in.moment = first_moment;
    in.hold = hold_time(pb);
    in.span = 0.0;
    b.apply_hits(pb, in);
  }
  // 11. Notices left by the wave.
  if (b.notices && !b.notices->empty()) {
    pb.writer.advance_to(first_moment);
    write_notices(pb);
  }
  // 12-14.
  if (skill.flags_a & playback_flag_a::fade_each_wave) pb.writer.write(make_alpha(0.0f, fade_seconds));
  write_voice_flush(pb);
  // The next wave starts no earlier than the end of this wave's animation. It does not wait for
  // pb.end, so a long effect can run on into the next wave.
  pb.writer.advance_to(t_w + v.length);
}

}  // namespace

void action_phase_t::builder_t::play() {
  // 1. At least one wave; a countered actor joins the last.
  if (waves.empty()) waves.emplace_back();
  // Done before the early return below, so the waves include the actor's state even when nothing
  // is played.
  if (actor_hit) waves.back().push_back(actor_state);
  // 2. Nothing to see without the actor's body.
  const std::shared_ptr<field_puppet_t> body = field_body(actor);
  if (!body || !skill) return;
  // 3.
  involved.push_back(actor);
  playback_t pb(*this, *body);
  // Points to a local object, so it is valid only while this call writes the script and is reset
  // once the script is closed.
  playback = &pb;
  pb.values = take_action_values(*skill, *actor, body->skin.get());
  const action_values_t& v = pb.values;
  timeline_writer_t& w = pb.writer;

  // 4. The turn.
  if (skill->flags_b & playback_flag_b::leap) {
    // A leap measures its turn from where the body actually stands, not from its cell, and ignores
    // the no_turn flag.
    const int32_t f = facing_between_points(static_cast<float>(aim.x) + 0.5f,
                                            static_cast<float>(aim.y) + 0.5f, body->grid.gx, body->grid.gy);
    w.write(make_turn(static_cast<uint32_t>(f)));
    pb.moved = true;
  } else if (aim != actor->cell && !(skill->flags_a & playback_flag_a::no_turn)) {
    w.write(make_turn(static_cast<uint32_t>(facing)));
  }
  // 5. The first voice.
  if (v.first_voice != 0 && v.first_voice != -1) w.write(make_voice_callback(actor, v.first_voice));
  // 6.
  if (skill->flags_a & playback_flag_a::fade_at_start) {
    w.write(make_alpha(0.0f, fade_seconds));
    pb.faded = true;
  }
  // 7. The unit effect.
  if (const double shown = show_unit_effect(w, actor, *skill); shown != 0.0) w.advance_to(shown);
  // 8. A step forward.
  if (skill->flags_a & playback_flag_a::step_forward) {
    w.write(make_warp_by_distance(step_distance, step_speed));
    pb.moved = true;
  }
  // 9. An approach: a step to a next cell, a move in the waves to one further.
  if (skill->flags_b & playback_flag_b::approach) {
    pb.moved = true;
    // The next cell along an axis is exactly 1.0 away and gets the short step; a diagonal one, at
    // about 1.414, already counts as far.
    if (cell_distance(aim, actor->cell) > adjacent_distance)
      pb.far = true;
    else
      w.write(make_warp_by_distance(step_distance, step_speed));
  }
  // 10. The animation queue starts where the action queue stands.
  body->clear_pending_animes();
  // The cleared animation queue would start at once while the action queue is still in its opening
  // moves. A wait of the same length keeps both in step for the waves.
  if (w.written > 0.0) push_anime_wait(body, w.written);
  // 11. The waves.
  for (size_t i = 0; i < waves.size(); ++i) play_wave(pb, i);
  // 12-13. Back to the cell, and out of the fade.
  if (pb.moved) {
    // With the end at 1.2, the return starts at 1.0. A fade back in asks for the same moment, so
    // it follows without another wait.
    w.advance_to(pb.end - return_lead);
    w.write(make_warp_to_cell(actor->cell, pb.far ? FLT_MAX : step_speed, pb.far ? 1 : 0));
  }
  if (pb.faded) {
    w.advance_to(pb.end - return_lead);
    w.write(make_alpha(1.0f, fade_seconds));
  }
  // 14.
  w.advance_to(pb.end);
  // Runs the steps parked at or after the end, such as a late quake, which advance_to leaves in
  // the schedule.
  w.drain();
  w.write(make_anime_break());
  playback = nullptr;

  // 15. A unit that moved reports where it stands.
  const bool leap = skill->flags_b & playback_flag_b::leap;
  if (battle && (optional_cell || leap))
    battle->events.push_back(make_moved_event(actor, optional_cell ? *optional_cell : actor->cell, !leap));

  // 16. Guards that took a blow are released, unless given in this very action.
  if (skill->flags_b & playback_flag_b::keep_guard) return;
  std::vector<std::shared_ptr<unit_t>> released;
  std::set<const unit_t*> kept;
  for (const std::vector<target_state_t>& wave : waves)
    for (const target_state_t& s : wave) {
      if (!s.unit) continue;
      if (s.guard_given) {
        // Gathered over all waves before anything is released, so a guard given in a later wave
        // also protects a unit found struck in an earlier one.
        kept.insert(s.unit.get());
        continue;
      }
      const unit_t& u = *s.unit;
      // Life is cut to a whole number here, so a unit with 0.6 left counts as fallen and is passed
      // over.
      if (!s.alive_at_start || !s.guard_at_start || static_cast<int32_t>(u.life) <= 0 ||
          !u.has_condition(released_guard_condition))
        continue;
      const bool lost = s.life_at_start > u.life;
      // With this flag, an affecting result ends the guard even without a loss, as long as life
      // rose by no more than half a point: 40 to 40.3 ends it, 40 to 45 does not.
      const bool unhurt_ends = (skill->flags_a & playback_flag_a::guard_ends_unhurt) &&
                               s.result >= hit_result::affected && u.life <= s.life_at_start + 0.5f;
      // The search keeps a unit struck in several waves on the list once, so it gets one message.
      if ((lost || unhurt_ends) && std::find(released.begin(), released.end(), s.unit) == released.end())
        released.push_back(s.unit);
    }
  message_list_t messages;
  std::vector<int32_t> guard_ids;
  for (const ability_record_t& r : get_id_list(released_guard_condition)) guard_ids.push_back(r.id());
  for (const std::shared_ptr<unit_t>& u : released) {
    if (kept.count(u.get())) continue;
    u->conditions.remove(guard_ids);
    // The condition is removed either way; a text that cannot be formatted only leaves out the
    // message.
    if (std::optional<std::string> text = btl_text_format(guard_released_text_id, {u->name()}))
      messages.push_back(*text);
  }
  // 17.
  if (battle && !messages.empty())
    battle->events.push_back(make_message_phase_event_from_list(*battle, messages));
}

void action_phase_t::builder_t::play_items() {
  // The hook is optional. Without one, the waiting items are dropped unplayed.
  if (action_parts().play_items) action_parts().play_items(*this);
  // Whatever the player left is dropped: the list is empty after every call.
  items.clear();
}

void install_action_playback() {
  // Sets the playback entry alone and leaves the play_items hook as it was.
  action_parts().playback = [](action_phase_t&, action_phase_t::builder_t& builder) { builder.play(); };
}

}  // namespace kestrin::battle
