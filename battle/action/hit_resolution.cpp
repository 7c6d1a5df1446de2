/*
 * Works out what one ability does to the targets of a wave, together with the rolls, tunables and
 * notices this needs. resolve_hits sums the actor's bonuses once, then takes each target in turn
 * through evasion and nullification, the special roll, the amount, the blow and the counters.
 * Gauges change directly on the units, outcomes stay in the target states, and popups, notices and
 * counter actions are queued on the builder. Because the states keep their result and dodge, a
 * later call with the same wave builds on what an earlier one settled.
 */
#include "battle/action/hit_resolution.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "battle/action/ability_kinds.h"
#include "battle/action/action_grid.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/collision.h"
#include "battle/system/difficulty.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "battle/system/voice_set.h"
#include "engine/LogStream.h"

namespace kestrin::battle {

namespace {

// Tunables of hits.
constexpr int32_t cfg_special_chance_player = 36;
constexpr int32_t cfg_special_chance_other = 37;
constexpr int32_t cfg_special_bonus = 38;
constexpr int32_t cfg_guard_bonus = 41;
constexpr int32_t cfg_guard_bonus_b = 42;
constexpr int32_t cfg_spread = 43;

// Condition kinds read by a hit.
constexpr int32_t kind_attack_bonus = 25;
constexpr int32_t kind_attribute_bonus = 26;
constexpr int32_t kind_defence = 27;
constexpr int32_t kind_flat_defence = 28;
constexpr int32_t kind_special = 29;
constexpr int32_t kind_nullify = 34;

// Conditions that raise attack or defence (life hits, spirit hits).
constexpr int32_t attack_up_life[] = {14, 9};
// Resolve_hits picks one of the two lists by its first_family argument, and both entries count
// when the actor has both conditions.
constexpr int32_t attack_up_spirit[] = {15, 10};
constexpr int32_t defence_up_unless_ignored = 16;
constexpr int32_t defence_up = 11;
constexpr int32_t defence_notice_a = 967;
constexpr int32_t defence_notice_b = 966;

// Skill flags read only here.
constexpr uint32_t flag_a_counterable = 0x4000000;
constexpr uint32_t flag_a_before_blow = 0x8;
constexpr uint32_t flag_b_guard_bonus = 0x1000;
constexpr uint32_t flag_b_guarded_only = 0x10000;
constexpr uint32_t flag_b_warded_miss = 0x20000;
constexpr int32_t nullifying_skill_kind = 1;

// Selectors 1 and 2 only replace the base and still go through the multiplier; 3 and 4 skip the
// multiplier, the defence and the difficulty. With another value the base is the actor's attack or
// mental.
constexpr int32_t selector_actor_start = 1;
constexpr int32_t selector_target = 2;
constexpr int32_t selector_raw_actor = 3;
constexpr int32_t selector_raw_target = 4;

constexpr int32_t evasion_voice_key = 929;
constexpr int32_t special_text_id = 100;
constexpr int32_t water_cell_kind = 3;
constexpr float tiny_factor = 0.01f;
// A unit with this condition strikes back with its default action.
constexpr int32_t counter_ready = 25;

// The difficulty record's pairs and restore values (word indices).
constexpr size_t difficulty_attack_x = 2, difficulty_attack_y = 3;
constexpr size_t difficulty_defence_x = 4, difficulty_defence_y = 5;
constexpr size_t difficulty_restore_life = 8, difficulty_restore_spirit = 9;
constexpr int32_t lowest_difficulty = -2, highest_difficulty = 1;

// Reinterprets the bits and converts nothing: the word 0x3F800000 gives 1.0f, not a large number.
float word_float(uint32_t w) { return std::bit_cast<float>(w); }

bool named_id(int32_t id) { return id >= condition_id::first_named && id <= condition_id::last_named; }

void log_line(const char* text) { kestrin::log_line() << text; }

// The current difficulty's record, re-read when the clamped setting or the tables change.
const difficulty_record_t* current_difficulty() {
  // Lies outside the clamped range, so the first call reads the table whatever its generation is.
  static int32_t kept_value = INT32_MIN;
  static uint32_t kept_generation = 0;
  static std::optional<difficulty_record_t> kept;
  const int32_t value = std::clamp(battle_difficulty(), lowest_difficulty, highest_difficulty);
  if (value != kept_value || kept_generation != tables_generation()) {
    kept_value = value;
    kept_generation = tables_generation();
    // Cleared first, so a setting without a record gives null and not the record of the previous
    // setting.
    kept.reset();
    if (const difficulty_record_t* r = find_difficulty_record(value)) kept = *r;
  }
  // Points into the static copy, so its contents change when a later call re-reads the table; use
  // it at once and do not keep it.
  return kept ? &*kept : nullptr;
}

// Without a battle or a collision map no cell counts as water, so the water terms of the amount
// stay zero.
bool on_water(const unit_t& u, const system_t* battle) {
  if (!battle || !battle->board.collision) return false;
  return battle->board.collision->cell_kind(u.cell) == water_cell_kind;
}

// Maps a draw onto both sides of zero: with a spread of 0.1, a draw of 0.75 gives +0.05 and a draw
// of 0.25 gives -0.05.
float global_spread() { return (2.0f * RandomReal24() - 1.0f) * hit_tunables().spread; }

}  // namespace

// ---- fields ----

namespace ability_field {
int32_t alternate_id(const ability_record_t& r) { return static_cast<int32_t>(r.words[1]); }
uint32_t flags(const ability_record_t& r) { return r.words[3]; }
// Parameters start at word 2, so param(r, 2) reads word 4, the same word key_a reads. An ability
// and a condition record give the shared words different meanings.
int32_t param(const ability_record_t& r, int n) { return static_cast<int32_t>(r.words[2 + n]); }
float factor(const ability_record_t& r) { return word_float(r.words[7]); }
float addend(const ability_record_t& r) { return word_float(r.words[8]); }
float special_chance(const ability_record_t& r) { return word_float(r.words[9]); }
int32_t key_a(const ability_record_t& r) { return static_cast<int32_t>(r.words[4]); }
int32_t key_b(const ability_record_t& r) { return static_cast<int32_t>(r.words[5]); }
// The same words as factor and addend: here they are read from a condition's record, there from
// the ability being resolved.
float value_a(const ability_record_t& r) { return word_float(r.words[7]); }
float value_b(const ability_record_t& r) { return word_float(r.words[8]); }
}  // namespace ability_field

using namespace ability_field;

// ---- generators and tunables ----

action_rolls_t& action_rolls() {
  // Special, nullify and condition rolls each have their own generator, so an extra draw from one
  // does not shift the sequence of the others.
  static action_rolls_t rolls;
  static uint32_t generation = 0;
  // Seeded from the battle's seed source on first use and again once another source is installed,
  // so a battle run from a numbered source rolls the same.
  if (generation != battle_seed_generation()) {
    generation = battle_seed_generation();
    battle_seed_source_t& source = battle_seed_source();
    source.seed(rolls.special);
    source.seed(rolls.nullify);
    source.seed(rolls.condition);
  }
  return rolls;
}

const hit_tunables_t& hit_tunables() {
  static hit_tunables_t kept;
  static uint32_t generation = 0;
  // Needed because the table generation could itself be 0 on the first call, which would otherwise
  // look up to date.
  static bool read = false;
  if (!read || generation != tables_generation()) {
    read = true;
    generation = tables_generation();
    kept.special_chance_player = btl_config(cfg_special_chance_player, 0.0f);
    kept.special_chance_other = btl_config(cfg_special_chance_other, 0.0f);
    kept.special_bonus = btl_config(cfg_special_bonus, 0.0f);
    kept.guard_bonus = btl_config(cfg_guard_bonus, 0.0f);
    kept.guard_bonus_b = btl_config(cfg_guard_bonus_b, 0.0f);
    kept.spread = btl_config(cfg_spread, 0.0f);
  }
  return kept;
}

float round_amount(float amount) { return static_cast<float>(round_half_even_saturating(amount)); }

// ---- notices ----

void push_condition_notice(action_phase_t::builder_t& builder, const std::shared_ptr<unit_t>& unit,
                           int32_t id) {
  // An id of 0 means there is nothing to tell, so callers can pass an optional id unchecked;
  // without a notice list the call does nothing.
  if (id == 0 || !builder.notices) return;
  push_notice(*builder.notices, unit, unit_name_text(unit.get(), id));
}

// Looks the name up by id alone, where push_condition_notice goes through the unit. It serves the
// alternate ids of records.
void push_name_notice(action_phase_t::builder_t& builder, const std::shared_ptr<unit_t>& unit, int32_t id) {
  if (id == 0 || !builder.notices) return;
  push_notice(*builder.notices, unit, name_text(id));
}

// Tells whether an ability may still hit a target: nothing is settled yet, or an earlier result
// was affected or at least a hit. Other results, such as evaded, keep later abilities of the wave
// off it.
bool open_result(int32_t result) {
  return result == hit_result::unresolved || result == hit_result::affected || result >= hit_result::hit;
}

bool passes_evasion(action_phase_t::builder_t& builder, target_state_t& state) {
  // A target that dodged once keeps dodging for as long as this state lives, without spending its
  // evasion again. The state must hold a unit, as it is dereferenced next.
  if (state.dodged) return false;
  unit_t& u = *state.unit;
  if (!u.has_condition(condition_id::evasion)) return true;
  spend_evasion(u.conditions);
  state.dodged = true;
  if (voice_key_of(u).number == evasion_voice_key && builder.notices)
    push_notice(*builder.notices, state.unit, btl_text_or_empty(counted_notice_text_id), 1);
  return false;
}

// ---- the rolls ----

special_roll_t special_roll(const action_phase_t::builder_t& builder, const unit_t& target,
                            bool use_conditions, float chance) {
  special_roll_t roll;
  const unit_t& actor = *builder.actor;
  // NaN asks for the default chance: groups 0 and 1 use the player tunable, other groups the
  // second one.
  if (std::isnan(chance))
    chance = actor.group == 0 || actor.group == 1 ? hit_tunables().special_chance_player
                                                  : hit_tunables().special_chance_other;
  int32_t special = 0, alternate = 0;
  if (use_conditions) {
    float sum = 0.0f;
    for (const condition_entry_t* e : actor.conditions.collect_kind(kind_special)) {
      const float v = value_a(e->record);
      // Also drops a NaN value, which would otherwise spoil the sum.
      if (!(v > 0.0f)) continue;
      sum += v;
      // When several conditions contribute, their chances add up but the last named one gives the
      // notice. With a chance of 0.1 and conditions of 0.2 and 0.15, the roll is made at 0.45.
      if (named_id(e->record.id())) special = e->record.id();
      const int32_t alt = alternate_id(e->record);
      if (alt != 0 && alt != e->record.id()) alternate = alt;
    }
    if (sum > 0.0f) chance += sum;
  }
  roll.chance = chance;
  // A number is drawn only for a chance strictly between 0 and 1. Drawing in the certain cases too
  // would shift every later special roll of a seeded battle.
  roll.success = chance >= 1.0f || (chance > 0.0f && action_rolls().special.NextDouble53() < chance);
  if (roll.success && use_conditions) {
    // Endure turns a successful special into a blocked one. The caller tells this apart from a
    // plain failure: a blocked roll still deals its amount and can keep the target alive.
    if (target.has_condition(condition_id::endure)) {
      roll.success = false;
      roll.blocked = true;
    } else {
      roll.special_id = special;
      roll.alternate_id = alternate;
    }
  }
  return roll;
}

std::pair<float, float> difficulty_pair(const unit_t& target, const unit_t& actor) {
  // Difficulty never acts within one group. Otherwise an actor of group 0 gets the attack pair, a
  // target of group 0 the defence pair, and a fight between two other groups gets zeros, which
  // leave the amount unchanged.
  if (target.group == actor.group) return {0.0f, 0.0f};
  const difficulty_record_t* r = current_difficulty();
  if (!r) return {0.0f, 0.0f};
  if (actor.group == 0)
    return {word_float(r->words[difficulty_attack_x]), word_float(r->words[difficulty_attack_y])};
  if (target.group == 0)
    return {word_float(r->words[difficulty_defence_x]), word_float(r->words[difficulty_defence_y])};
  return {0.0f, 0.0f};
}

float difficulty_restore(bool spirit) {
  const difficulty_record_t* r = current_difficulty();
  if (!r) return 0.0f;
  return word_float(r->words[spirit ? difficulty_restore_spirit : difficulty_restore_life]);
}

// ---- the hits ----

void resolve_hits(action_phase_t::builder_t& builder, const ability_record_t& ability,
                  std::vector<target_state_t>& wave, bool first_family) {
  const std::shared_ptr<unit_t>& actor = builder.actor;
  const skill_record_t& skill = *builder.skill;
  const hit_tunables_t& t = hit_tunables();
  const uint32_t ability_flags = flags(ability);
  const int32_t selector = param(ability, 2);

  // The actor's bonus for the wave.
  const int32_t attack_attribute = skill.attribute == -1 ? actor->unit_value : skill.attribute;
  float bonus_a = 0.0f;
  int32_t notice_n1 = 0, notice_n2 = 0;
  if (attack_attribute != 0 && skill.attribute != 0) {
    for (const condition_entry_t* e : actor->conditions.collect_kind(kind_attack_bonus)) {
      if (key_a(e->record) == skill.attribute) bonus_a += value_a(e->record);
      if (key_b(e->record) == skill.attribute) bonus_a += value_b(e->record);
      const int32_t alt = alternate_id(e->record);
      if (alt != 0 && alt != e->record.id()) notice_n1 = alt;
    }
    for (const condition_entry_t* e : actor->conditions.collect_kind(kind_attribute_bonus)) {
      if (key_a(e->record) != skill.attribute || value_a(e->record) == 0.0f) continue;
      bonus_a += value_a(e->record);
      if (named_id(e->record.id())) notice_n2 = e->record.id();
    }
  }
  if (skill.flags_a & skill_flag_a::after_effects)
    for (int32_t id : first_family ? attack_up_life : attack_up_spirit)
      if (const condition_entry_t* e = actor->find_condition(id)) bonus_a += value_b(e->record);
  const bool shielded = actor->has_condition(condition_id::shield);
  // The actor's bonus notices belong to the wave, so they are pushed at the first target really
  // hit and not at all when every target is missed.
  bool first_hit = true;

  for (target_state_t& state : wave) {
    if (!state.unit) continue;
    const std::shared_ptr<unit_t>& target = state.unit;
    unit_t& u = *target;
    if (!state.alive_at_start) {
      builder.popups_of(target).show = false;
      continue;
    }
    // Read before evasion is spent or any condition is marked as used, so the whole resolution of
    // this target works from one picture.
    const bool endures = u.has_condition(condition_id::endure);
    const bool guarding = u.has_condition(condition_id::guard);
    const bool warded = u.has_condition(condition_id::ward);
    const bool humble = u.has_condition(condition_id::humble);

    // Whether it is hit.
    bool hit = open_result(state.result);
    if (hit && (skill.flags_b & flag_b_guarded_only) && !guarding) hit = false;
    if (hit && (skill.flags_b & flag_b_warded_miss) && warded) {
      hit = false;
      if (u.traits_pending) u.mark_used(condition_id::ward);
      push_condition_notice(builder, target, condition_id::ward);
    }
    // Tested after the guard and ward rules, since the test spends evasion: a target already
    // missed for another reason keeps it.
    if (hit && !passes_evasion(builder, state)) hit = false;
    if (hit && (skill.flags_a & skill_flag_a::after_effects) && skill.kind == nullifying_skill_kind) {
      for (const condition_entry_t* e : u.conditions.collect_kind(kind_nullify)) {
        // A nullifying condition stores its chance as a negative value: -0.25 gives a chance of
        // 0.25, while -1 or lower nullifies without a draw. The first one that succeeds ends the
        // loop, so only its notices appear.
        const float p = -value_a(e->record);
        if (!(p >= 1.0f || (p > 0.0f && p > action_rolls().nullify.NextDouble53()))) continue;
        hit = false;
        if (named_id(e->record.id())) push_condition_notice(builder, target, e->record.id());
        push_name_notice(builder, target, alternate_id(e->record));
        break;
      }
    }
    // Only an unresolved state gets its result here. A later ability that misses leaves the
    // earlier result standing.
    const bool first_resolution = state.result == hit_result::unresolved;
    if (first_resolution)
      state.result = hit ? hit_result::hit
                         : ((skill.flags_b & flag_b_warded_miss) && warded ? hit_result::unaffected
                                                                           : hit_result::evaded);
    if (!hit) continue;
    if (first_hit) {
      first_hit = false;
      if (notice_n2) push_condition_notice(builder, actor, notice_n2);
      push_name_notice(builder, actor, notice_n1);
    }

    // The special roll.
    const special_roll_t roll = special_roll(builder, u, true, special_chance(ability));
    // Only a plain hit is raised, so a result of affected or a stronger one is kept.
    if (roll.success && state.result == hit_result::hit) state.result = hit_result::special_hit;
    // With this flag the ability has an effect only when the special roll succeeds. A failure ends
    // this target before any amount, popup or counter, but a roll blocked by endure goes on.
    if (!roll.success && (ability_flags & hit_flag::special_decides) && !roll.blocked) {
      if (first_resolution) state.result = hit_result::unaffected;
      continue;
    }

    // The amount.
    const bool self = target == actor;
    const float actor_start = first_family ? builder.actor_life : builder.actor_spirit;
    const float target_now = first_family ? u.life : u.spirit;
    float amount = 0.0f;
    float special_bonus = 0.0f;
    bool shield_notice = false, humble_notice = false;
    int32_t notice_t1 = 0, notice_t2 = 0, notice_t3 = 0;
    if (selector == selector_raw_actor || selector == selector_raw_target) {
      const float f =
          (ability_flags & hit_flag::tiny_factor) && u.is_stage_flag_17() ? tiny_factor : factor(ability);
      // An actor that targets itself uses the builder's kept value and not its live gauge, which
      // earlier blows or drains may have changed. With a factor of 0.5, a base of 200 and an
      // addend of 10 the amount is 110.
      const float base = self ? actor_start : (selector == selector_raw_actor ? actor_start : target_now);
      amount = f * base + addend(ability);
    } else {
      float base = first_family ? actor->attack : actor->mental;
      if (selector == selector_actor_start || (selector == selector_target && self))
        base = actor_start;
      else if (selector == selector_target)
        base = target_now;

      // This is a share of the multiplier and not a number of points: a negative sum lowers the
      // damage and a positive one raises it.
      float defence = 0.0f;
      if (u.unit_value != 0 && attack_attribute != 0) {
        for (const condition_entry_t* e : u.conditions.collect_kind(kind_defence)) {
          // Subtracted, so a positive value on the matching attribute weakens the hit. Both keys
          // can match, and then both values count.
          if (key_a(e->record) == attack_attribute) defence -= value_a(e->record);
          if (key_b(e->record) == attack_attribute) defence -= value_b(e->record);
          const int32_t alt = alternate_id(e->record);
          if (alt != 0 && alt != e->record.id()) notice_t1 = alt;
        }
        for (const condition_entry_t* e : u.conditions.collect_kind(kind_attribute_bonus)) {
          if (key_b(e->record) != attack_attribute || value_b(e->record) == 0.0f) continue;
          defence -= value_b(e->record);
          if (named_id(e->record.id())) notice_t2 = e->record.id();
        }
      }
      if (!(skill.flags_a & skill_flag_a::ignore_defence))
        if (const condition_entry_t* e = u.find_condition(defence_up_unless_ignored))
          defence += value_b(e->record);
      if (const condition_entry_t* e = u.find_condition(defence_up)) defence += value_b(e->record);
      if (!(skill.flags_a & skill_flag_a::ignore_defence)) {
        bool negative = false;
        for (const condition_entry_t* e : u.conditions.collect_kind(kind_flat_defence)) {
          defence += value_a(e->record);
          if (value_a(e->record) < 0.0f) negative = true;
        }
        if (negative)
          notice_t3 = u.has_condition(defence_notice_a)   ? defence_notice_a
                      : u.has_condition(defence_notice_b) ? defence_notice_b
                                                          : 0;
      }

      // The first ratio goes into the amount. The other two leave out the actor's shield or the
      // target's humble condition, and only serve to tell below whether that condition made a
      // difference.
      const float affinity_s1 = affinity_ratio(attack_attribute, u.unit_value, shielded, humble);
      const float affinity_h = affinity_ratio(attack_attribute, u.unit_value, false, humble);
      const float affinity_p = affinity_ratio(attack_attribute, u.unit_value, shielded, false);
      const bool foreign = actor->unit_value != skill.attribute;
      const float foreign_f1 = foreign ? attribute_ratio(skill.attribute, shielded) : 0.0f;
      const float foreign_f0 = foreign ? attribute_ratio(skill.attribute, false) : 0.0f;
      float water = 0.0f;
      // Actor and target are looked at separately, so both terms can add up when both stand on
      // water.
      if (on_water(*actor, builder.battle))
        water += kind_pair_ratio(actor->unit_value, skill.attribute, water_cell_kind);
      if (u.unit_value == 1 && on_water(u, builder.battle)) water += kind3_ratio(water_cell_kind);
      special_bonus = roll.success ? t.special_bonus : 0.0f;
      // A ward cancels both guard terms; the second one also needs the skill's own flag.
      const bool guard_counts = guarding && !warded;
      const float g1 = guard_counts ? t.guard_bonus : 0.0f;
      const float g2 = guard_counts && (skill.flags_b & flag_b_guard_bonus) ? t.guard_bonus_b : 0.0f;
      const float r = global_spread();

      // The shares are added and do not compound: +0.25, +0.5 and -0.25 give 1.5, not 1.25 * 1.5 *
      // 0.75.
      float multiplier = 1.0f;
      multiplier += bonus_a;
      multiplier += affinity_s1 + foreign_f1 + water;
      multiplier += defence;
      multiplier += special_bonus;
      multiplier += g1;
      multiplier += g2;
      multiplier += r;
      // With factor 1.5, base 100, addend 10 and multiplier 1.5 this gives 160 * 1.5 = 240. A
      // difficulty pair of 0.25 and 5 then makes it 240 * 1.25 + 5 = 305.
      amount = (factor(ability) * base + addend(ability)) * multiplier;
      const auto [x, y] = difficulty_pair(u, *actor);
      if (x != 0.0f) amount *= x + 1.0f;
      if (y != 0.0f) amount += y;
      // Shown only when the shield mattered: no ratio is negative with it, but at least one would
      // be without it.
      shield_notice =
          !(affinity_s1 < 0.0f) && !(foreign_f1 < 0.0f) && (affinity_h < 0.0f || foreign_f0 < 0.0f);
      // The mirror case: the ratio is not positive as it stands, but would be without the humble
      // condition.
      humble_notice = !(affinity_s1 > 0.0f) && affinity_p > 0.0f;
    }

    // Notices after the amount.
    bool special_named = false;
    if (roll.success && roll.special_id != 0) {
      actor->mark_used(roll.special_id);
      push_condition_notice(builder, actor, roll.special_id);
      special_named = true;
    }
    if (roll.success && roll.alternate_id != 0) {
      push_name_notice(builder, actor, roll.alternate_id);
      special_named = true;
    }
    // The general text stands in when no condition's name was shown. For the raw selectors
    // special_bonus stays 0, so a special there shows no such text.
    if (!special_named && special_bonus > 0.0f && builder.notices)
      push_notice(*builder.notices, target, btl_text_or_empty(special_text_id));
    if (shield_notice) {
      actor->mark_used(condition_id::shield);
      push_condition_notice(builder, actor, condition_id::shield);
    }
    if (humble_notice) {
      actor->mark_used(condition_id::humble);
      push_condition_notice(builder, target, condition_id::humble);
    }
    for (int32_t id : {notice_t2, notice_t1, notice_t3}) {
      if (id == 0) continue;
      u.mark_used(id);
      push_condition_notice(builder, target, id);
    }
    if (guarding && warded) {
      actor->mark_used(condition_id::ward);
      push_condition_notice(builder, actor, condition_id::ward);
    }

    // The blow.
    const bool spirit_gauge = (ability_flags & hit_flag::spirit) != 0;
    // A reference, so the writes below change the unit itself; the value before the blow is kept
    // for the popup and the endure test.
    float& gauge = spirit_gauge ? u.spirit : u.life;
    const float before = gauge;
    const bool watered = (ability_flags & hit_flag::watered_down) && !spirit_gauge && u.group == actor->group;
    if (watered) {
      amount = 1.0f;
      log_line("watered-down A");
    }
    float dealt = 0.0f;
    if (selector == selector_raw_target && first_family && !watered) {
      // The gauge empties whatever the amount; the popup still shows the amount.
      dealt = amount;
      gauge = 0.0f;
    } else {
      // A hit that lands takes at least 1, even when the amount is zero or negative. A remainder
      // below 1 counts as empty: 12.5 less 12 leaves 0.5, which becomes 0.
      dealt = std::max(1.0f, round_amount(amount));
      gauge -= dealt;
      if (gauge < 1.0f) gauge = 0.0f;
    }
    int32_t popup_value = to_int_saturating(dealt);

    // Surviving a lethal blow.
    bool endure_notice = roll.blocked;
    int32_t revival = 0;
    if (!spirit_gauge && state.alive_at_start && u.life < 1.0f) {
      // By default endure looks at life_at_start, so a target that began at 500 of 500 survives
      // even if an earlier hit left it at 100. With the skill's flag the life just before this
      // blow counts, and 100 of 500 is not enough.
      const float reference = (skill.flags_a & flag_a_before_blow) ? before : state.life_at_start;
      const bool endured = endures && to_int_saturating(reference) >= to_int_saturating(u.max_life);
      if (ability_flags & hit_flag::watered_down) {
        u.life = survival_life;
        // Shows the loss down to 1 in place of the full amount: a target with 40 life shows 39.
        popup_value = std::max(0, to_int_saturating(before) - 1);
        log_line("watered-down B");
      } else if (roll.blocked || endured) {
        u.life = survival_life;
        if (endured) endure_notice = true;
      }
      // Instant revival is tried only when nothing above saved the target, so it is not used up
      // needlessly. A nonzero return is the id for the notice pushed further down.
      if (u.life < 1.0f) {
        revival = u.apply_instant_alive();
        if (revival != 0) {
          u.life = survival_life;
          log_line("instant_alive");
        }
      }
    }
    builder.popups_of(target).popups.push_back(make_popup(
        popup_value, roll.success, spirit_gauge ? popup_kind::spirit_loss : popup_kind::life_loss));

    // Drain.
    if (ability_flags & hit_flag::drain) {
      float& own = spirit_gauge ? actor->spirit : actor->life;
      const float most = spirit_gauge ? actor->max_spirit : actor->max_life;
      // The gain stops at the maximum but the popup shows all that was dealt: 95 of 100 with 20
      // dealt ends at 100 and shows 20.
      own = std::min(own + dealt, most);
      if (own >= 0.0f && own < 1.0f) own = 0.0f;
      builder.popups_of(actor).popups.push_back(make_popup(
          to_int_saturating(dealt), false, spirit_gauge ? popup_kind::spirit_gain : popup_kind::life_gain));
    }
    if (endure_notice) {
      u.mark_used(condition_id::endure);
      push_condition_notice(builder, target, condition_id::endure);
    }
    if (revival != 0) push_condition_notice(builder, target, revival);

    // The target's counters.
    if (skill.flags_a & flag_a_counterable) {
      if (const condition_entry_t* e = u.find_condition(condition_id::counter_blow)) {
        // The counter damage is a share of the actor's maximum life, whatever this blow dealt: a
        // ratio of 0.25 with a maximum of 200 costs 50, and the least is 1.
        const float ratio = actor->is_stage_flag_17() ? value_b(e->record) : value_a(e->record);
        const float damage = std::max(1.0f, round_amount(ratio * actor->max_life));
        builder.actor_hit = true;
        builder.actor_state.result = hit_result::affected;
        builder.actor_state.reaction = 0;
        builder.actor_state.effect_names.push_back("ef153");
        set_life(*actor, std::max(0.0f, actor->life - damage));
        builder.popups_of(actor).popups.push_back(
            make_popup(to_int_saturating(damage), false, popup_kind::life_loss));
        u.mark_used(condition_id::counter_blow);
        push_condition_notice(builder, target, condition_id::counter_blow);
        if (const int32_t revived = actor->apply_instant_alive()) {
          actor->life = survival_life;
          log_line("user instant_alive");
          push_condition_notice(builder, actor, revived);
        }
      }
    }
    if (const condition_entry_t* e = u.find_condition(condition_id::counter_condition)) {
      builder.actor_hit = true;
      // The old result is saved before the state is reopened, and is handed on as miss_result.
      const int32_t miss_result = builder.actor_state.result;
      builder.actor_state.result = hit_result::unresolved;
      apply_counter_condition(builder, *e, miss_result, target);
    }

    // A counter action when the actor stands within the target's reach.
    if (state.alive_at_start && u.is_standing() && u.has_condition_set(counter_ready) && builder.remaining)
      if (const skill_record_t* counter = u.default_action_skill()) {
        const std::vector<grid_2> range = action_grid().range_cells(target, counter);
        const grid_2 at = actor->cell;  // where it stands now, after a leap
        if (find_cell(range, at) != range.end())
          builder.remaining->push_back(
              make_action_request(target, counter, nullptr, {}, nullptr, at,
                                  action_grid().area_cells(target, counter, u.cell, at), std::nullopt));
      }
  }
}

}  // namespace kestrin::battle
