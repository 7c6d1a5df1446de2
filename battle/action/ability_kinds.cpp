/*
 * Carries out what battle abilities do to units: giving and taking conditions, restoring gauges,
 * felling, changing form or level, and calling units. install_ability_kinds enters a handler per
 * kind number in the action_parts table, and each handler gets the phase builder, the ability
 * record and a wave of target states. Handlers change most unit values at once and leave popups,
 * notices, voices and playback items in the builder. A target's result starts unresolved; the
 * first effect to decide it sets the result, and later ones mostly respect it. Conditions from
 * abilities, after-effects and counters all pass through apply_condition, which makes the rolls
 * and handles reflected guards.
 */
#include "battle/action/ability_kinds.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include "battle/action/hit_resolution.h"
#include "battle/system/battle_record.h"
#include "battle/system/bytes.h"
#include "battle/system/condition_tables.h"
#include "battle/system/formulas.h"
#include "battle/system/effect_placement.h"
#include "battle/system/helpers.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "battle/system/voice_set.h"
#include "engine/LogStream.h"
#include "foundation/Random.h"

namespace kestrin::battle {

using namespace ability_field;

namespace {

// A skill with this bit in flags_b gives guard to a reflecting unit without any bounce.
constexpr uint32_t flag_b_no_reflection = 0x200000;
// Ailments are the ids 2 to 12 inclusive, so the two poisons count among them.
constexpr int32_t first_ailment = 2;
constexpr int32_t last_ailment = 12;
constexpr int32_t poison_a = 2;
constexpr int32_t poison_b = 3;

// Condition kinds read here.
constexpr int32_t kind_give = 65;
constexpr int32_t kind_restore_bonus = 30;
constexpr int32_t kind_resistance = 33;
constexpr int32_t kind_death_resistance = 35;
constexpr int32_t kind_guard_boost = 59;
// Negative keys stand for groups of conditions, other keys for one condition id. take_from reads
// the same two codes.
constexpr int32_t resist_poisons = -1;
constexpr int32_t resist_ailments = -2;
constexpr int32_t restore_notice_life = 972;
constexpr int32_t restore_notice_spirit = 973;

// Voices of a unit of the actor's side that an ability helped.
constexpr int32_t voice_helped_self = 36;
constexpr int32_t voice_helped_nothing = 37;
constexpr int32_t voice_helped = 38;

constexpr int32_t special_text_id = 100;
// The trait sets a called appearance may be made with: ready at once, and making way for it.
constexpr int32_t trait_set_ready = 957;
constexpr int32_t trait_set_making_way = 982;
// The minion pick of any race.
constexpr int32_t minion_pick_any = 2;
// Byte offset in the unit record of the unit's own value, which change_attribute avoids drawing.
constexpr size_t unit_record_value_at = 48;

void log_line(const char* text) { kestrin::log_line() << text; }

// Null for an unknown id as well as for a record of an untimed kind, so callers need only one
// test.
const ability_record_t* timed_condition(int32_t id) {
  const ability_record_t* r = tables().ability_record(id);
  return r && is_timed_kind(r->kind()) ? r : nullptr;
}

// True for an empty list.
bool all_held(const unit_t& u, const std::vector<ability_record_t>& records) {
  return std::all_of(records.begin(), records.end(),
                     [&u](const ability_record_t& r) { return u.has_condition(r.id()); });
}

std::vector<int32_t> ids_of(int32_t id) {
  std::vector<int32_t> ids;
  for (const ability_record_t& r : get_id_list(id)) ids.push_back(r.id());
  return ids;
}

bool resists(int32_t key, int32_t c) {
  if (key == resist_poisons) return c == poison_a || c == poison_b;
  if (key == resist_ailments) return c >= first_ailment && c <= last_ailment;
  return key == c;
}

// Certain and impossible chances use up no random number, and a NaN chance fails both comparisons
// and gives false.
bool draw_below(Random& generator, float chance) {
  return chance >= 1.0f || (chance > 0.0f && generator.NextDouble53() < chance);
}

// The pairing value of attacker x against defender y.
float pairing(int32_t x, int32_t y) {
  if (x < 1 || x > 3 || y < 1 || y > 3 || x == y) return 0.0f;
  // The three values form a cycle: 1 is favoured against 3, 3 against 2, and 2 against 1. Equal or
  // out-of-range values have already returned 0.
  const bool favourable = (x == 1 && y == 3) || (x == 2 && y == 1) || (x == 3 && y == 2);
  return favourable ? btl_config(cfg_affinity_a, 0.0f) : btl_config(cfg_affinity_b, 0.0f);
}

// Draws a new unit_value by weight when source and target are in different groups. With
// cfg_affinity_a positive and cfg_affinity_b negative, source 1 and target 2 put value 3 in the
// list 18 times and value 1 twice, so 3 is drawn 18 times in 20.
void change_attribute(unit_t& target, const unit_t& source) {
  std::vector<int32_t> list;
  if (source.group != target.group) {
    for (int32_t i = 1; i <= 3; ++i) {
      if (i == target.unit_value) continue;
      const float x = pairing(source.unit_value, i), y = pairing(i, source.unit_value);
      if (x > 0.0f)
        list.insert(list.end(), 9, i);
      else if (x == 0.0f)
        list.push_back(i);
      if (y < 0.0f)
        list.insert(list.end(), 9, i);
      else if (y == 0.0f)
        list.push_back(i);
    }
  }
  // Within one group, or when no value earned a weight, the draw is even among the values that are
  // neither the current one nor the record's own.
  if (list.empty()) {
    const int32_t own = target.unitinf ? le_i32(target.unitinf->bytes.data() + unit_record_value_at) : 0;
    for (int32_t i = 1; i <= 3; ++i)
      if (i != target.unit_value && i != own) list.push_back(i);
  }
  if (list.empty()) return;
  target.unit_value = list[GlobalRandom().Next() % list.size()];
}

void queue_voice(action_phase_t::builder_t& b, const unit_t& u, int32_t voice, bool flag) {
  if (b.phase_voices) b.phase_voices->push(u, voice, flag);
}

// The voice of a unit of the actor's side after a helping ability.
void helped_voice(action_phase_t::builder_t& b, const std::shared_ptr<unit_t>& u, bool changed) {
  if (u->group != b.actor->group || !u->is_standing() || u->has_condition(condition_id::mute)) return;
  // The actor is tested first, so it uses its own voice whether or not anything changed.
  const int32_t voice = u == b.actor ? voice_helped_self : changed ? voice_helped : voice_helped_nothing;
  queue_voice(b, *u, voice, true);
}

// Unresolved states become 3; false for the states left alone (1, 2, 4, 5).
bool settle(target_state_t& s) {
  // True also for a state that was settled as affected before, so several effects of one skill can
  // work on the same target.
  if (!open_result(s.result)) return false;
  if (s.result == hit_result::unresolved) s.result = hit_result::affected;
  return true;
}

bool take_from(unit_t& u, int32_t c) {
  std::vector<int32_t> ids;
  if (c == -1) {
    ids = {poison_a, poison_b};
  } else if (c == -2) {
    for (int32_t i = first_ailment; i <= last_ailment; ++i) ids.push_back(i);
  } else {
    ids = {c};
  }
  bool taken = false;
  // The removal stands left of ||, so each id is still removed after an earlier one succeeded.
  for (int32_t id : ids) taken = u.conditions.remove(ids_of(id)) || taken;
  return taken;
}

// Sets a gauge and keeps [0, 1) at 0.
void grow(float& gauge, float amount, float most) {
  // Only the upper end is capped: 95 plus 10 with a most of 100 becomes 100. Life below 1 counts
  // as fallen in the handlers, hence no fraction is left standing.
  gauge = std::min(gauge + amount, most);
  if (gauge >= 0.0f && gauge < 1.0f) gauge = 0.0f;
}

}  // namespace

// Chooses the ratio column: 0 for group 0, otherwise 2 with stage flag 17 and 1 without it.
size_t condition_ratio_column(const unit_t& target) {
  if (target.group == 0) return 0;
  return target.is_stage_flag_17() ? 2 : 1;
}

condition_ratios_t condition_ratios(int32_t id) {
  if (const ratio_record_t* r = find_ratio_record(id)) return r->ratios;
  // A condition without a ratio record starts from certainty; only resistances can then lower the
  // chance.
  return {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
}

// ---- giving a condition ----

void apply_condition(action_phase_t::builder_t& b, target_state_t& state, const condition_giving_t& giving) {
  // The steps are ordered: choose who receives, leave closed states alone, test evasion and
  // immunity, roll the chance, then write the condition and its side effects. A return on the way
  // must leave the state's result and popup consistent.
  if (!giving.condition || !state.unit) return;
  const std::shared_ptr<unit_t> source = giving.source ? giving.source : b.actor;
  const int32_t c = giving.condition->id();

  // Reflection of a guard.
  target_state_t* receiving = &state;
  // The two flags exclude each other: reflected means the receiver has already been switched,
  // reflect_later that the guard first has to succeed on this unit and is sent back near the end.
  bool reflect_later = false, reflected = false;
  if (c == condition_id::guard && !(b.skill->flags_b & flag_b_no_reflection) &&
      state.unit->has_condition(condition_id::guard_reflection)) {
    if (giving.mode == condition_mode::after_effect) {
      reflect_later = true;
    } else {
      target_state_t* to = nullptr;
      if (source == b.actor) {
        // The actor's result is opened only on the first hit it takes; a later bounce must not
        // wipe out what that hit decided.
        if (!b.actor_hit) b.actor_state.result = hit_result::unresolved;
        b.actor_hit = b.actor_reflected = true;
        to = &b.actor_state;
      } else {
        // A giver other than the actor can receive the bounce only if its state came along; with
        // null the guard lands on the original unit.
        to = giving.source_state;
      }
      if (to) {
        // The bounce replaces the outcome on the original target, so its open result is closed
        // here and its popup hidden.
        if (state.result == hit_result::unresolved) {
          state.result = hit_result::affected;
          b.popups_of(state.unit).show = false;
        }
        receiving = to;
        reflected = true;
      }
    }
  }
  target_state_t& s = *receiving;
  if (!s.unit) return;
  unit_t& u = *s.unit;
  // Does nothing unless the guard bounced. The exits below call it, so the notice appears even
  // when the bounced guard fails.
  auto add_reflection_notice = [&] {
    if (!reflected) return;
    source->mark_used(condition_id::guard_reflection);
    push_condition_notice(b, source, condition_id::guard_reflection);
  };

  // A unit that was down when the skill began takes no condition, even if it was revived since.
  if (!s.alive_at_start) {
    b.popups_of(s.unit).show = false;
    add_reflection_notice();
    return;
  }
  if (!open_result(s.result)) {
    add_reflection_notice();
    return;
  }
  // Only the call that finds the state unresolved may set its result and hide its popup; later
  // conditions of the same skill add to it silently.
  const bool was_unresolved = s.result == hit_result::unresolved;

  bool success = true;
  // An earlier dodge settles a hostile skill without a second evasion roll.
  if (b.hostile() && s.dodged) {
    success = false;
  } else if (!giving.no_evasion && !passes_evasion(b, s)) {
    success = false;
  }
  // Immunity covers the whole ailment range, poisons included, and comes before the chance so that
  // no random number is spent.
  if (success && c >= first_ailment && c <= last_ailment && u.has_condition(condition_id::ailment_immunity))
    success = false;

  // The chance.
  int32_t remembered_id = 0, remembered_alternate = 0;
  bool boost_notice = false;
  // Between units of one group there is no chance roll: what got past evasion and immunity
  // succeeds.
  if (success && source->group != u.group) {
    float w = giving.ratios[condition_ratio_column(u)];
    // A giving record may carry its own chance, which then replaces the table's ratio; NaN marks a
    // record without one.
    if (giving.item && giving.item->kind() == kind_give && !std::isnan(value_a(*giving.item)))
      w = value_a(*giving.item);
    float chance = w;
    for (const condition_entry_t* e : u.conditions.collect_kind(kind_resistance)) {
      if (!resists(key_a(e->record), c)) continue;
      // Each resistance is a share of the starting ratio w, not of the chance so far, so they add
      // up: w 0.5 with -0.4 and -0.2 gives 0.5 - 0.2 - 0.1 = 0.2.
      chance += value_a(e->record) * w;
      // Only records that lower the chance can be named in the notice of a failed roll; where
      // several qualify, the last one wins.
      if (value_a(e->record) < 0.0f) {
        const int32_t id = e->record.id(), alt = alternate_id(e->record);
        if (id >= condition_id::first_named && id <= condition_id::last_named) remembered_id = id;
        if (alt != 0 && alt != id) remembered_alternate = alt;
      }
    }
    if (c == condition_id::guard)
      for (const condition_entry_t* e : source->conditions.collect_kind(kind_guard_boost)) {
        // Added as it stands, not scaled by w: a chance of 0.3 and a boost of 0.2 make 0.5.
        chance += value_a(e->record);
        boost_notice = true;
      }
    // A bounced guard is certain on a unit without stage flag 17, unless resistances brought the
    // chance down to 0 or below.
    if (reflected && !u.is_stage_flag_17() && chance > 0.0f) chance = 1.0f;
    success = draw_below(action_rolls().condition, chance);
    if (!success) {
      push_condition_notice(b, s.unit, remembered_id);
      push_name_notice(b, s.unit, remembered_alternate);
    }
  }

  // A provisional hit: it is turned into unaffected further down if the unit's conditions do not
  // change.
  if (was_unresolved)
    s.result = success ? hit_result::hit : (s.dodged ? hit_result::evaded : giving.miss_result);
  if (!success) {
    add_reflection_notice();
    return;
  }

  // Recorded before it is known whether the condition changes anything, so a unit that already
  // holds it still gets the effect.
  if (giving.effect) s.effects.push_back(giving.effect);
  if (c == condition_id::guarded) {
    // Being guarded has two sides: the source takes the guarding condition and joins the target's
    // guard list. For a source that already guards, the list is emptied first, so it is not
    // entered twice.
    if (source->has_condition(condition_id::guarding)) u.guards.clear();
    const std::vector<ability_record_t> guarding = get_id_list(condition_id::guarding);
    if (!all_held(*source, guarding)) source->conditions.add(source_action, guarding);
    u.guards.push_back(source);
  }

  // An after-effect guard on a reflecting unit goes back to its giver instead.
  if (reflect_later) {
    condition_giving_t again = giving;
    // The after-effect brought its own chance in the ratios, so the table's values are put back
    // for the way back. The changed mode makes the inner call bounce at once, which also ends the
    // recursion after one level.
    again.ratios = condition_ratios(c);
    again.mode = condition_mode::reflected;
    apply_condition(b, state, again);
    return;
  }

  const std::vector<ability_record_t> records = get_id_list(c);
  // Holding the complete set already counts as no change; a unit that lacks even one record of the
  // set gets it added.
  const bool changed = !records.empty() && !all_held(u, records) && u.conditions.add(source_action, records);
  if (!changed) {
    if (was_unresolved) s.result = hit_result::unaffected;
    add_reflection_notice();
    return;
  }
  if (c == condition_id::guard) s.guard_given = true;
  // Conditions that this one cancels are removed only once it has really been added.
  for (int32_t cancelled : cancelled_conditions(c)) u.conditions.remove(ids_of(cancelled));
  const int32_t voice = condition_voice(c);
  // The test follows the add, so a unit that has just been muted already counts as muted; only
  // condition_voice_unmuted gets past that.
  if (voice != 0 && u.is_standing() && (voice == condition_voice_unmuted || !u.has_condition(condition_id::mute)))
    queue_voice(b, u, voice, false);
  if (c == condition_id::attribute_change) change_attribute(u, *source);
  add_reflection_notice();
  // Set for after-effects and counters: the record that caused the giving is marked as used and
  // announced on the source.
  if (giving.source_id != 0) {
    source->mark_used(giving.source_id);
    push_condition_notice(b, source, giving.source_id);
  }
  if (boost_notice) {
    source->mark_used(condition_id::guard_boost);
    push_condition_notice(b, source, condition_id::guard_boost);
  }
  if (was_unresolved) b.popups_of(s.unit).show = false;
  if (c == poison_a || c == poison_b)
    if (auto* npc = dynamic_cast<npc_unit_t*>(&u)) {
      npc->poison_giver = source;
      npc->poison_giver_id = source->id;
    }
}

void apply_condition_to_wave(action_phase_t::builder_t& b, std::vector<target_state_t>& wave,
                             condition_giving_t giving) {
  // The giving is this function's own copy, so the miss result can be replaced here; a failed roll
  // on a wave reads as unaffected.
  giving.miss_result = hit_result::unaffected;
  for (target_state_t& s : wave) apply_condition(b, s, giving);
}

namespace {

// The condition an after-effect or counter record names, with its effect and chance.
std::optional<condition_giving_t> named_giving(const action_phase_t::builder_t& b,
                                               const condition_entry_t& entry) {
  condition_giving_t g;
  // Parameter 2 holds the condition id and parameter 3 the effect. Without a timed condition there
  // is nothing to give and the callers stop.
  g.condition = timed_condition(param(entry.record, 2));
  if (!g.condition) return std::nullopt;
  const int32_t effect = param(entry.record, 3);
  g.effect = find_effect_record(effect, b.skill->id);
  // Fills all ratio columns with the record's value, so the chance does not depend on the kind of
  // target.
  g.ratios.fill(value_a(entry.record));
  g.source_id = entry.record.id();
  return g;
}

}  // namespace

void apply_after_effect(action_phase_t::builder_t& b, const condition_entry_t& entry,
                        std::vector<target_state_t>& wave) {
  std::optional<condition_giving_t> g = named_giving(b, entry);
  if (!g) return;
  // In this mode a guard on a reflecting unit is rolled on that unit first and returned to the
  // giver only if it succeeds.
  g->mode = condition_mode::after_effect;
  apply_condition_to_wave(b, wave, *g);
}

void apply_counter_condition(action_phase_t::builder_t& b, const condition_entry_t& entry,
                             int32_t miss_result, const std::shared_ptr<unit_t>& target) {
  std::optional<condition_giving_t> g = named_giving(b, entry);
  if (!g) return;
  // The roles are turned round: the target becomes the source, and the acting unit receives the
  // condition in its own state.
  g->source = target;
  g->miss_result = miss_result;
  // The actor gets no evasion roll against a counter; immunity and the chance still apply.
  g->no_evasion = true;
  apply_condition(b, b.actor_state, *g);
}

// ---- the kinds ----

void give_condition(action_phase_t::builder_t& b, const ability_record_t& a,
                    std::vector<target_state_t>& wave) {
  condition_giving_t g;
  // Passed along so that apply_condition can prefer the chance in this record over the table
  // ratios set below.
  g.item = &a;
  g.condition = timed_condition(param(a, 1));
  if (!g.condition) return;
  g.ratios = condition_ratios(g.condition->id());
  apply_condition_to_wave(b, wave, g);
}

void take_conditions(action_phase_t::builder_t& b, const ability_record_t& a,
                     std::vector<target_state_t>& wave) {
  const int32_t c = param(a, 1);
  const uint32_t mask = static_cast<uint32_t>(param(a, 2));
  // A mask switches to another mode: the wave is ignored and the standing units on the board whose
  // group matches, seen from the actor, lose the condition. No results, popups or voices are
  // touched.
  if (mask != 0) {
    if (!b.battle) return;
    for (const std::shared_ptr<unit_t>& u : b.battle->board.units) {
      if (!u || !u->is_standing() || !group_mask_matches(u->group, u->group_flag, mask, b.actor->group)) continue;
      const bool guarded = u->has_condition(condition_id::guard);
      take_from(*u, c);
      // Units that lose guard here are collected, with the list made on first use, so the builder
      // knows whose guard was released.
      if (guarded && !u->has_condition(condition_id::guard)) {
        if (!b.released_guards) b.released_guards = std::make_unique<std::vector<std::shared_ptr<unit_t>>>();
        b.released_guards->push_back(u);
      }
    }
    return;
  }
  for (target_state_t& s : wave) {
    if (!s.unit || !settle(s)) continue;
    unit_t& u = *s.unit;
    bool acted = false, changed = false;
    // Taking away death means reviving: a unit that was down at the start is set to 1 life, unless
    // an earlier effect of this skill has already raised it.
    if (c == condition_id::death) {
      if (!s.alive_at_start) {
        acted = true;
        if (u.life < 1.0f) {
          set_life(u, 1.0f);
          changed = true;
        }
      }
    } else if (s.alive_at_start) {
      acted = true;
      changed = take_from(u, c);
    }
    // A revival aimed at a living unit, or a cure aimed at a fallen one, keeps its popup and
    // triggers no voice, though its result has been settled.
    if (!acted) continue;
    b.popups_of(s.unit).show = false;
    helped_voice(b, s.unit, changed);
  }
}

void restore(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave) {
  // Parameter 1 picks the gauge, 2 the base value, 3 switches off the random extras, and 4 takes a
  // life or spirit base from the actor instead of the target.
  const bool spirit = param(a, 1) == 1;
  const int32_t base_kind = param(a, 2);
  const bool no_extras = param(a, 3) != 0;
  const bool from_actor = param(a, 4) != 0;
  const hit_tunables_t& t = hit_tunables();
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    unit_t& u = *s.unit;
    // A fallen unit is passed over unless an earlier effect of the same skill revived it; with at
    // least 1 life it goes on and is topped up.
    if (!s.alive_at_start && u.life < 1.0f) {
      b.popups_of(s.unit).show = false;
      continue;
    }
    if (!settle(s)) continue;
    const special_roll_t roll = special_roll(b, u, false, std::nanf(""));

    float bonus = 0.0f;
    for (const condition_entry_t* e : u.conditions.collect_kind(kind_restore_bonus)) {
      // Key 1 belongs to spirit and key 0 to life; records for the other gauge are skipped.
      if (key_a(e->record) != (spirit ? 1 : 0)) continue;
      bonus += value_a(e->record);
      const int32_t notice = spirit ? restore_notice_spirit : restore_notice_life;
      if (value_a(e->record) > 0.0f && u.has_condition(notice)) push_condition_notice(b, s.unit, notice);
    }

    const bool refill = !s.alive_at_start;  // a revived unit: only what it still lacks
    float revived_life = 0.0f;
    float base = 0.0f;
    switch (base_kind) {
      case 0:
        base = from_actor ? std::max(1.0f, std::floor(b.actor->life)) : u.max_life;
        if (refill) {
          // The life given by the revival counts towards the total. With 100 max life and 1 life
          // after reviving, the base is 99; at factor 1 and no extras the gauge ends at 100 and
          // the popup shows 99 + 1 = 100.
          revived_life = std::max(1.0f, u.life);
          base = std::max(0.0f, base - revived_life);
        }
        break;
      case 1:
        base = from_actor ? b.actor->spirit : u.max_spirit;
        break;
      case 2:
        base = u.attack;
        break;
      case 3:
        base = u.mental;
        break;
      default:
        // Base kinds other than 0 to 3 work from the actor's mental, while 2 and 3 read the
        // target's own values.
        base = b.actor->mental;
        break;
    }
    // Restores based on life or spirit are predictable: no special bonus and no spread, and no
    // number is drawn for the spread. Condition bonus and difficulty still apply.
    const bool plain = base_kind == 0 || base_kind == 1 || no_extras;
    const float k = !plain && roll.success ? t.special_bonus : 0.0f;
    // Maps the draw to a range around zero: 0.75 becomes half of t.spread upwards, 0.25 half of it
    // downwards.
    const float r = plain ? 0.0f : (2.0f * RandomReal24() - 1.0f) * t.spread;
    const float d = u.group == 0 ? difficulty_restore(spirit) : 0.0f;
    // The shares are added, not compounded: a bonus of 0.2 and a k of 0.5 make 1.7, not 1.8.
    float multiplier = 1.0f;
    multiplier += bonus;
    multiplier += k;
    multiplier += r;
    multiplier += d;
    const float raw = (factor(a) * base + addend(a)) * multiplier;
    float amount =
        refill && base_kind == 0 ? static_cast<float>(to_int_saturating(std::floor(raw))) : round_amount(raw);
    // Restores at least 1 point in total. A unit just revived with 1 life has had that point, so
    // its minimum here is 0.
    amount = std::max(amount, 1.0f - revived_life);

    float& gauge = spirit ? u.spirit : u.life;
    const float before = gauge;
    grow(gauge, amount, spirit ? u.max_spirit : u.max_life);
    // Shows the amount before the cap, so the number can be larger than what the gauge really
    // gained.
    b.popups_of(s.unit).popups.push_back(
        make_popup(to_int_saturating(static_cast<double>(amount) + revived_life), roll.success,
                   spirit ? popup_kind::spirit_gain : popup_kind::life_gain));
    // A plain restore has k at 0 and announces nothing, even when the special roll succeeded.
    if (roll.success && k > 0.0f && b.notices)
      push_notice(*b.notices, s.unit, btl_text_or_empty(special_text_id));
    helped_voice(b, s.unit, gauge > before);
  }
}

void hand_over_spirit(action_phase_t::builder_t& b, const ability_record_t& /*a*/,
                      std::vector<target_state_t>& wave) {
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    if (!s.alive_at_start) {
      b.popups_of(s.unit).show = false;
      continue;
    }
    if (!settle(s)) continue;
    unit_t& u = *s.unit;
    // The amount is the cost in the builder, and each target receives all of it rather than a
    // share.
    const float amount = std::max(0.0f, round_amount(b.cost));
    const float before = u.spirit;
    grow(u.spirit, amount, u.max_spirit);
    const int32_t shown = to_int_saturating(amount);
    b.popups_of(s.unit).popups.push_back(make_popup(shown, false, popup_kind::spirit_gain));
    // Only the popup of the loss; the actor's spirit gauge is not changed here.
    b.popups_of(b.actor).popups.push_back(make_popup(shown, false, popup_kind::spirit_loss));
    helped_voice(b, s.unit, u.spirit > before);
  }
}

void death(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave) {
  // With this parameter the actor itself falls. The wave is left alone, and neither endure nor an
  // instant revival is consulted.
  if (param(a, 1) != 0) {
    b.actor_state.result = hit_result::hit;
    b.popups_of(b.actor).popups.push_back(
        make_popup(to_int_saturating(b.actor->max_life), false, popup_kind::life_loss));
    set_life(*b.actor, 0.0f);
    return;
  }
  const bool death_record = tables().ability_record(condition_id::death) != nullptr;
  const ratio_record_t* ratio = find_ratio_record(condition_id::death);
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    unit_t& u = *s.unit;
    if (!s.alive_at_start) {
      b.popups_of(s.unit).show = false;
      continue;
    }
    if (!open_result(s.result)) continue;
    const bool was_unresolved = s.result == hit_result::unresolved;
    bool falls = false;
    const bool ally = u.group == b.actor->group;
    // Only units of another group may evade; a unit of the actor's own group goes straight on to
    // the endure test.
    if (!ally && !passes_evasion(b, s)) {
      falls = false;
    } else if (u.has_condition(condition_id::endure)) {
      // Endure comes before the chance, so it is marked as used without a roll deciding whether
      // the unit would have fallen.
      u.mark_used(condition_id::endure);
      push_condition_notice(b, s.unit, condition_id::endure);
    } else if (ally || !death_record) {
      falls = true;
    } else {
      // Without a ratio record the chance starts at 0. That differs from condition_ratios, where a
      // missing record means 1.
      float chance = ratio ? ratio->ratios[condition_ratio_column(u)] : 0.0f;
      int32_t alternate = 0;
      for (const condition_entry_t* e : u.conditions.collect_kind(kind_death_resistance))
        if (value_a(e->record) < 0.0f) {
          // Added in full, not scaled by the ratio as in apply_condition: 0.5 with -0.2 leaves
          // 0.3. Positive values are ignored.
          chance += value_a(e->record);
          const int32_t alt = alternate_id(e->record);
          if (alt != 0 && alt != e->record.id()) alternate = alt;
        }
      falls = chance >= 1.0f || (chance > 0.0f && RandomReal24() < chance);
      if (!falls) push_name_notice(b, s.unit, alternate);
    }
    // A fall overrides an earlier affected result, while a failed attempt sets the result only if
    // nothing had decided it yet.
    if (was_unresolved || falls)
      s.result = falls ? hit_result::hit : (s.dodged ? hit_result::evaded : hit_result::unaffected);
    if (!falls) continue;
    b.popups_of(s.unit).popups.push_back(
        make_popup(to_int_saturating(u.max_life), false, popup_kind::life_loss));
    set_life(u, 0.0f);
    // A non-zero return is the id of the condition that revived the unit. It then keeps
    // survival_life and does not get the faint animation, although the popup already shows its
    // full max life as lost.
    if (const int32_t revived = u.apply_instant_alive()) {
      u.life = survival_life;
      push_condition_notice(b, s.unit, revived);
      log_line("instant_alive");
    } else {
      s.animation = "faint";
    }
  }
}

void change_form(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave,
                 bool visual) {
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    if (!s.alive_at_start) {
      b.popups_of(s.unit).show = false;
      continue;
    }
    // Only pc_unit_t has forms to change here; another unit with an open result ends as
    // unaffected.
    const bool player = dynamic_cast<pc_unit_t*>(s.unit.get()) != nullptr;
    const bool applicable = player && open_result(s.result);
    const bool was_unresolved = s.result == hit_result::unresolved;
    if (was_unresolved) s.result = applicable ? hit_result::affected : hit_result::unaffected;
    if (!applicable) continue;
    const bool changed = s.unit->change_form(param(a, 1));
    if (changed) {
      // Kinds 70 and 71 share this function, and only 70 refreshes the skin.
      if (visual) s.unit->refresh_skin();
      b.popups_of(s.unit).show = false;
    } else if (was_unresolved) {
      // No change of form, so the affected result set above is taken back.
      s.result = hit_result::unaffected;
    }
  }
}

// Each flag is 1 or -1, in the order ready, making way. A flag is 1 only if the record lists that
// set among its two traits and the party's data for the same race and variant has it selected:
// traits 957 and 982 with party set 982 give {-1, 1}.
std::pair<int32_t, int32_t> appearance_trait_flags(const stage_t::minion_t& appearance) {
  const unitinf_t* record = find_unitinf(appearance.race, system_t::command_form(appearance)).first;
  if (!record) return {-1, -1};
  // The party's own unit data of this record says which set the caller's kind is known by.
  int32_t party_set = 0;
  if (battle_record_t* party = battle_record())
    for (const auto& [id, data] : party->units)
      if (data && data->unitinf.race == record->race && data->unitinf.variant == record->variant) {
        party_set = data->trait_set;
        break;
      }
  const int32_t a = le_i32(record->bytes.data() + unit_fields::trait_a_at);
  const int32_t b = le_i32(record->bytes.data() + unit_fields::trait_b_at);
  auto flag = [&](int32_t set) {
    if (a != set && b != set) return -1;
    return party_set == set ? 1 : -1;
  };
  return {flag(trait_set_ready), flag(trait_set_making_way)};
}

std::shared_ptr<unit_t> draw_unit_making_way(const std::vector<std::shared_ptr<unit_t>>& units,
                                             const std::shared_ptr<unit_t>& actor) {
  // Candidates are the actor's living companions, without the actor itself and without units that
  // have stage flag 16.
  std::vector<std::shared_ptr<unit_t>> pool;
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && u != actor && actor && u->group == actor->group && u->life >= 1.0f && !u->is_stage_flag_16())
      pool.push_back(u);
  // The plainest first: neither large nor extra, then not large, then not extra, then any.
  const std::function<bool(const unit_t&)> tiers[] = {
      [](const unit_t& u) { return !u.is_stage_flag_17() && !u.extra(); },
      [](const unit_t& u) { return !u.is_stage_flag_17(); },
      [](const unit_t& u) { return !u.extra(); },
      [](const unit_t&) { return true; },
  };
  // A later tier is tried only when the earlier ones kept nobody. The last accepts any unit, so
  // null means the pool was empty.
  for (const auto& keep : tiers) {
    std::vector<std::shared_ptr<unit_t>> chosen;
    for (const std::shared_ptr<unit_t>& u : pool)
      if (keep(*u)) chosen.push_back(u);
    if (!chosen.empty()) return chosen[GlobalRandom().Next() % chosen.size()];
  }
  return nullptr;
}

void call_unit(action_phase_t::builder_t& b, const ability_record_t& /*a*/,
               std::vector<target_state_t>& /*wave*/) {
  // A chosen unit and an appearance are handled independently; if both are set, two items are
  // inserted, the unit's first.
  if (b.called_unit)
    b.insert_item(std::make_unique<action_phase_t::builder_t::custom2_call_t>(
        b.actor, b.called_unit, b.called_companion.lock(), b.aim, b.actor_facing));

  // An appearance asked for but not chosen: one of the stage's minions of the caller's kind.
  if (!b.called_appearance && b.called_appearance_raw && b.battle)
    if (std::optional<stage_t::minion_t> m =
            b.battle->pick_random_minion(voice_key_of(*b.actor).number, minion_pick_any)) {
      b.called_appearance = make_minion_copy(*m);
      // The raw pointer was only the sign that an appearance was asked for; it now points at the
      // copy the builder owns.
      b.called_appearance_raw = b.called_appearance.get();
    }
  if (!b.called_appearance) return;

  // The callback below captures this structure by value because it runs after this function has
  // returned, so the fields must be filled in before the item is made.
  summon_call_t call;
  call.battle = b.battle;
  call.cell = b.aim;
  call.facing = b.facing;
  call.appearance = b.called_appearance;
  std::tie(call.flag_957, call.flag_982) = appearance_trait_flags(*b.called_appearance);
  // A companion is drawn only when the making-way flag is 1; the call goes ahead without one if
  // nobody qualifies.
  if (call.flag_982 > 0 && b.battle)
    if (std::shared_ptr<unit_t> drawn = draw_unit_making_way(b.battle->units, b.actor)) {
      call.drawn = drawn;
      b.involved.push_back(drawn);
    }
  call.skill = b.skill;
  call.actor = b.actor;
  call.request_cell = b.aim;
  // The placing is installed with the items' playback; until then the item plays as nothing.
  b.insert_item(std::make_unique<action_phase_t::builder_t::custom2_callback_t>([call] {
    if (action_parts().summon) action_parts().summon(call);
  }));
}

void change_level(action_phase_t::builder_t& b, const ability_record_t& a,
                  std::vector<target_state_t>& wave) {
  const int32_t change = param(a, 1);
  for (target_state_t& s : wave) {
    if (!s.unit) continue;
    if (!s.alive_at_start && s.unit->life < 1.0f) {
      b.popups_of(s.unit).show = false;
      continue;
    }
    // settle stands first, so the target's result is closed even when the change is 0 and no item
    // follows.
    if (!settle(s) || change == 0) continue;
    // The new bonus is worked out now and travels in the item; a level_bonus of 1 and a change of
    // 2 pass 3.
    b.insert_item(std::make_unique<action_phase_t::builder_t::custom2_update_level_t>(
        s.unit, s.unit->level_bonus + change));
  }
}

// The index is the record's kind number and must agree with the constants above: 65 is also the
// kind_give that apply_condition looks for when it reads a record's own chance.
void install_ability_kinds() {
  action_parts_t& parts = action_parts();
  parts.kinds[63] = [](auto& b, const auto& a, auto& w) { resolve_hits(b, a, w, true); };
  parts.kinds[64] = [](auto& b, const auto& a, auto& w) { resolve_hits(b, a, w, false); };
  parts.kinds[65] = give_condition;
  parts.kinds[66] = take_conditions;
  parts.kinds[67] = restore;
  parts.kinds[68] = hand_over_spirit;
  parts.kinds[69] = death;
  parts.kinds[70] = [](auto& b, const auto& a, auto& w) { change_form(b, a, w, true); };
  parts.kinds[71] = [](auto& b, const auto& a, auto& w) { change_form(b, a, w, false); };
  parts.kinds[72] = call_unit;
  parts.kinds[79] = change_level;
  parts.after_effect = apply_after_effect;
}

}  // namespace kestrin::battle
