/*
 * Runs a side's upkeep: income of life and spirit, healing by conditions, the spirit that some
 * units cost, and conditions wearing off. The phases change the life and spirit pools at once and
 * queue popups, captions and waits on the battle's event list, so the numbers are settled before
 * they are shown; changes of form and withdrawals happen later, inside queued callbacks. The cost
 * phase collects the ids of the units it sends back and hands them to the fall phase it pushes,
 * which sends the units linked to them after them.
 */
#include "battle/phase/status_phases.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "battle/phase/cockpit.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/utility.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/voice_set.h"
#include "battle/system/battle_events.h"
#include "battle/system/battle_record.h"
#include "battle/system/collision.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/text_pattern.h"
#include "battle/system/unit.h"
#include "engine/FieldMath.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// The group test's extra value for a side.
constexpr int32_t status_viewer = -1;
// The first player turn on which the healing phases do anything.
constexpr int32_t status_first_working_turn = 2;
// Caption ids shown with the holder's name, and those shown alone.
constexpr int32_t caption_named_first = 950;
// Both caption ranges include their ends; an ability id outside the two is healed without a
// caption.
constexpr int32_t caption_named_last = 987;
constexpr int32_t caption_plain_first = 1;
constexpr int32_t caption_plain_last = 399;
// A voice queued for a payer that ran dry asks to be heard.
constexpr bool payer_dry_voice_flag = true;
// The fallbacks of the status texts.
constexpr const char* text_awoke_fallback = "%s awoke.";
constexpr const char* text_voice_found_fallback = "%s find one's voice.";
constexpr const char* text_return_fallback = "%s return.";
constexpr const char* text_reform_fallback = "%s re-form.";
// The message modes: one emphasised text, a list.
constexpr int32_t return_message_mode = 1;
constexpr int32_t turn_message_mode = 2;

// The record keeps raw 32-bit words, so the bits are reinterpreted, not converted: the word
// 0x3F800000 reads as 1.0, not as a number above a billion.
float record_float(const ability_record_t& r, size_t word) { return std::bit_cast<float>(r.words[word]); }
int32_t record_int(const ability_record_t& r, size_t word) { return static_cast<int32_t>(r.words[word]); }

void push_event(system_t& battle, std::shared_ptr<event_t> event) {
  battle.events.push_back(std::move(event));
}

void push_wait(system_t& battle, double seconds) { push_event(battle, make_time_wait_event(seconds)); }

// A gain rounded half to even and at least 1.
float whole_gain(float gain) { return std::max(1.0f, round_half_even(gain)); }

// The spirit base of the battle mode: the "btlMode" record of mode 0.
float mode_spirit_base() {
  battle_record_t* record = battle_record();
  if (!record) return default_mode_record.spirit_base;
  // The current mode is used when it is already number 0; select_mode is called only when it is
  // missing or another one.
  const mode_record_t* mode =
      record->mode && record->mode->number == 0 ? record->mode : &record->select_mode(0);
  return mode->spirit_base;
}

// The rate of an active income boost, marking the unit's traits of it used and captioning it.
float income_boost(system_t& battle, const std::shared_ptr<unit_t>& u, int32_t ability, float gain) {
  const condition_entry_t* boost = u->find_condition(ability);
  if (!boost) return gain;
  // The boost is a share of the gain passed in, added on top: a gain of 40 with a rate of 0.5
  // becomes 60.
  gain += record_float(boost->record, status_words::rate) * gain;
  u->mark_used_if_pending(ability);
  push_event(battle, make_pop_special_event(u, ability));
  return gain;
}

// One unit's income of spirit (or life): the boost, the difficulty bonus, the raise and its popup.
void give_spirit(system_t& battle, const std::shared_ptr<unit_t>& u, float gain) {
  gain = income_boost(battle, u, status_abilities::spirit_income_boost, gain);
  // The difficulty bonus works on the boosted gain, so the two multiply: 10 with a boost of 0.5 is
  // 15, and a bonus of 0.2 makes it 18. Since whole_gain comes last, even a gain of zero pays 1.
  if (gain > 0.0f) gain += gain * difficulty_bonus_ratios(u->group != 0).second;
  const float amount = whole_gain(gain);
  raise(u->spirit, u->max_spirit, amount);
  push_event(battle, make_popup_event(u, popup_kinds::spirit_gained, amount));
}

// A status text with the unit's name: the table's pattern when it takes the name, else the fallback.
std::string status_text(int32_t id, const char* fallback, const std::string& name) {
  if (std::optional<std::string> text = btl_text_format(id, {name})) return *text;
  // If the fallback cannot be formatted either, the bare name is shown.
  return format_text_pattern(fallback, {name}).value_or(name);
}

// The texts of abilities 4 and 7 wearing off, looked up once per set of tables.
const std::string& recovery_pattern(int32_t id) {
  struct kept_t {
    uint32_t generation = 0;
    bool read = false;
    std::optional<std::string> awoke;
    std::optional<std::string> voice_found;
  };
  static kept_t kept;
  // `read` forces the first lookup whatever the generation is. A text that is absent is kept as
  // absent, so it is not searched for again until the tables change.
  if (!kept.read || kept.generation != tables_generation()) {
    kept = {tables_generation(), true, btl_text_entry(status_texts::awoke),
            btl_text_entry(status_texts::voice_found)};
  }
  // Static because the function returns a reference, which must outlive the call.
  static const std::string none;
  const std::optional<std::string>& text = id == status_abilities::sleep ? kept.awoke : kept.voice_found;
  return text ? *text : none;
}

std::string recovery_text(int32_t id, const std::string& name) {
  const std::string& pattern = recovery_pattern(id);
  // An empty pattern means the table has no text; it is refused even if formatting it succeeds,
  // since the message would be blank.
  if (std::optional<std::string> text = format_text_pattern(pattern, {name}); text && !pattern.empty())
    return *text;
  return format_text_pattern(id == status_abilities::sleep ? text_awoke_fallback : text_voice_found_fallback,
                             {name})
      .value_or(name);
}

}  // namespace

// ---- shared ----

void raise(float& pool, float max, float amount) {
  // A negative pool counts as 0 before the amount is added, so a debt does not eat the gain: -5
  // plus 30 gives 30, capped at `max`.
  const float next = std::min(max, (pool < 0.0f ? 0.0f : pool) + amount);
  // A result from 0 up to but not including 1 becomes 0, so no fraction of a point remains. A
  // negative result, possible only with a negative amount or maximum, is stored as it is.
  pool = next >= 0.0f && next < 1.0f ? 0.0f : next;
}

std::vector<std::shared_ptr<unit_t>> side_units(const system_t& battle, int32_t side_mask) {
  return alive_in_groups(battle.units, static_cast<uint32_t>(side_mask), status_viewer);
}

bool status_update(phase_t& phase, bool consumed, bool top) {
  // Flushing comes first: the phase ends only in a frame in which it is on top and no events were
  // left to play.
  if (top && !phase.flush_events()) phase.end();
  return consumed;
}

// ---- hot-spot income ----

bool hotspot_phase_t::start() {
  // The first player turn pays no income; with no events queued, the update then simply ends the
  // phase.
  if (!system || system->board.player_turn <= 1) return true;
  system_t& battle = *system;
  apply_empty_cockpit(&battle);
  // The spots the side holds: their owner passes the side's own mask.
  std::vector<std::shared_ptr<hot_spot_t>> held;
  for (const auto& [id, spot] : battle.spots)
    if (std::shared_ptr<hot_spot_t> hot = hot_spot_cast(spot);
        hot && group_mask_matches(hot->group, 0, static_cast<uint32_t>(argument), status_viewer))
      held.push_back(std::move(hot));
  std::vector<std::shared_ptr<unit_t>> units = side_units(battle, argument);
  if (units.empty()) return true;

  std::vector<grid_2> cells;
  int64_t capacity = 0;
  for (const std::shared_ptr<hot_spot_t>& hot : held) {
    // Capacity is summed per spot, while the cells are merged below, so two spots sharing a cell
    // both count toward the rates but heal a unit there once.
    cells.insert(cells.end(), hot->cells.begin(), hot->cells.end());
    capacity += hot->capacity;
  }
  // std::unique drops only neighbouring equals, so equal cells must be sorted next to each other
  // first. The order by y and then x serves nothing else here.
  std::sort(cells.begin(), cells.end(),
            [](const grid_2& a, const grid_2& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  const auto on_hot_cell = [&cells](const std::shared_ptr<unit_t>& u) {
    return std::find(cells.begin(), cells.end(), u->cell) != cells.end();
  };
  // The sum is kept in 64 bits and clamped, so many large capacities cannot wrap round to a wrong
  // count.
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(capacity, std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max()));
  const vec3_t offset = hot_spot_count_offset(n);
  const float base = mode_spirit_base();

  // Those on a hot spot first, each group in table order, so the events follow the units.
  const auto split = std::stable_partition(units.begin(), units.end(), on_hot_cell);
  battle.board.cockpit_shown = false;

  for (auto it = units.begin(); it != split; ++it) {
    const std::shared_ptr<unit_t>& u = *it;
    // Only units on a held spot's cell gain life: with a maximum of 200 and offset.x of 0.1, the
    // gain is 20 before boost and bonus.
    float gain = income_boost(battle, u, status_abilities::life_income_boost, u->max_life * offset.x);
    if (gain > 0.0f) gain += gain * difficulty_bonus_ratios(u->group != 0).first;
    const float amount = whole_gain(gain);
    raise(u->life, u->max_life, amount);
    push_event(battle, make_popup_event(u, popup_kinds::life_gained, amount));
  }
  // The wait parts the life popups from the spirit popups; with nobody on a hot cell there is
  // nothing to wait for.
  if (split != units.begin()) push_wait(battle, status_popup_wait);

  for (auto it = units.begin(); it != split; ++it) {
    const float s = (*it)->max_spirit;
    // The offset.z parts cancel out, leaving (offset.y + base) times the maximum, apart from float
    // rounding. With s = 100, y = 0.1, z = 0.05 and base = 0.03 this is 10 - 5 + 8 = 13, while a
    // unit off the spots gets 8 in the loop below.
    give_spirit(battle, *it, s * offset.y - s * offset.z + (offset.z + base) * s);
  }
  for (auto it = split; it != units.end(); ++it)
    give_spirit(battle, *it, (offset.z + base) * (*it)->max_spirit);
  push_wait(battle, status_popup_wait);
  return true;
}

bool hotspot_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  return status_update(*this, consumed, is_top);
}

// ---- healing ----

namespace {

// The aura of a unit: its record, its area and its holder.
struct aura_entry_t {
  // Record and pattern are borrowed: the unit's conditions and the pattern hold must outlast the
  // list.
  const ability_record_t* record = nullptr;
  const area_pattern_t* pattern = nullptr;
  std::shared_ptr<unit_t> holder;
};

void add_to_target(int32_t target, float life_amount, float spirit_amount, float& life, float& spirit) {
  if (target == cure_target_life) life += life_amount;
  if (target == cure_target_spirit) spirit += spirit_amount;
}

// Rule 0: a random amount of each kind-50 entry. The bounds are data: taken in 64 bits and in
// order, so an empty or full range never divides by zero; the draw is taken either way.
void random_rule(std::vector<cure_phase_t::special_unit_t>&, const std::shared_ptr<unit_t>& u, float& life,
                 float& spirit) {
  for (const condition_entry_t* e : u->conditions.collect_kind(cure_kinds::random_heal)) {
    const int32_t target = record_int(e->record, status_words::target);
    // Entries with another target are skipped before the draw, so they do not advance the shared
    // random sequence.
    if (target != cure_target_life && target != cure_target_spirit) continue;
    int64_t lo = record_int(e->record, status_words::random_min);
    int64_t hi = record_int(e->record, status_words::random_max);
    if (lo > hi) std::swap(lo, hi);
    // Both bounds can be drawn: 5 and 8 give a span of 4, so the remainder 0 to 3 yields 5 to 8.
    // The widest range spans 2^32, which still fits in 64 bits.
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    const float drawn = static_cast<float>(lo + static_cast<int64_t>(GlobalRandom().Next() % span));
    add_to_target(target, drawn, drawn, life, spirit);
  }
  normalize_gains(life, spirit);
}

// Rule 2: standing in water with kind-52 entries.
void water_rule(const system_t* battle, std::vector<cure_phase_t::special_unit_t>& specials,
                const std::shared_ptr<unit_t>& u, float& life, float& spirit) {
  if (!battle || !battle->collision || battle->collision->cell_kind(u->cell) != cell_kind::water) return;
  const std::vector<const condition_entry_t*> entries = u->conditions.collect_kind(cure_kinds::water_heal);
  if (entries.empty()) return;
  for (const condition_entry_t* e : entries) {
    const float rate = record_float(e->record, status_words::rate);
    const float addend = record_float(e->record, status_words::addend);
    // Each entry adds a share of the maximum plus a fixed part: a rate of 0.1 on a maximum life of
    // 300 with an addend of 5 gives 35. The target word then picks which pool receives its amount.
    add_to_target(record_int(e->record, status_words::target), rate * u->max_life + addend,
                  rate * u->max_spirit + addend, life, spirit);
  }
  // The caption is asked for only when normalize_gains reports a gain; the unit is both holder and
  // target.
  if (normalize_gains(life, spirit)) specials.push_back({status_abilities::water_heal, u, u});
}

// Rule 3: asleep with kind-40 entries.
void sleep_rule(std::vector<cure_phase_t::special_unit_t>& specials, const std::shared_ptr<unit_t>& u,
                float& life, float& spirit) {
  if (!u->has_condition(status_abilities::sleep)) return;
  const std::vector<const condition_entry_t*> entries = u->conditions.collect_kind(cure_kinds::sleep_heal);
  if (entries.empty()) return;
  for (const condition_entry_t* e : entries) {
    // Unlike the water and aura rules, this one reads no target and no addend: each entry feeds
    // both pools, with a rate of its own for each.
    life += record_float(e->record, status_words::rate) * u->max_life;
    spirit += record_float(e->record, status_words::spirit_rate) * u->max_spirit;
  }
  if (normalize_gains(life, spirit)) specials.push_back({status_abilities::sleep_heal, u, u});
}

}  // namespace

bool cure_phase_t::start() {
  apply_empty_cockpit(system);
  if (!system || system->board.player_turn < status_first_working_turn) {
    // Marking all steps done lets the update go straight to flushing and ending.
    step = done_step;
    return true;
  }
  step = 0;
  run_step();
  return true;
}

bool cure_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  while (system && system->events.empty() && step < done_step) run_step();
  // Steps run one after another until one queues events; the next waits until the queue is empty
  // again. Steps that heal nobody therefore cost no frame.
  if (!flush_events()) end();
  return consumed;
}

void cure_phase_t::run_step() {
  // The counter moves on before the step runs, so no step can run twice.
  const int32_t s = step++;
  switch (s) {
    case 0:
      apply(random_rule);
      break;
    case 1: {
      if (!system) break;
      // The patterns stay while the list uses them.
      area_pattern_hold_t hold;
      // Auras are collected from the whole side first, because each unit has to be tested against
      // every holder's area, not just against those listed before it.
      std::vector<aura_entry_t> auras;
      for (const std::shared_ptr<unit_t>& u : side_units(*system, argument))
        for (const condition_entry_t* e : u->conditions.collect_kind(cure_kinds::aura)) {
          // This lock lasts for one pass of the loop; the stored pattern pointer stays good
          // through `hold`, which must live until apply returns.
          const area_pattern_lock_t lock = lock_area_pattern(record_int(e->record, status_words::aura_area));
          if (!lock.pattern.empty) auras.push_back({&e->record, &lock.pattern, u});
        }
      if (auras.empty()) break;
      apply([&auras](std::vector<special_unit_t>& specials, const std::shared_ptr<unit_t>& u, float& life,
                     float& spirit) {
        std::vector<std::shared_ptr<unit_t>> holders;
        for (const aura_entry_t& a : auras) {
          // The area is laid from the holder's cell and facing, and the holder is healed too if
          // its own cell lies inside. Auras that overlap add up.
          if (!pattern_contains(*a.pattern, a.holder->cell, a.holder->facing, u->cell)) continue;
          const int32_t target = record_int(*a.record, status_words::target);
          if (target != cure_target_life && target != cure_target_spirit) continue;
          const float rate = record_float(*a.record, status_words::rate);
          const float addend = record_float(*a.record, status_words::addend);
          add_to_target(target, rate * u->max_life + addend, rate * u->max_spirit + addend, life, spirit);
          // Noted once per aura, so a holder with two auras reaching this unit is captioned twice.
          holders.push_back(a.holder);
        }
        if (normalize_gains(life, spirit))
          for (const std::shared_ptr<unit_t>& h : holders)
            specials.push_back({status_abilities::aura_heal, h, u});
      });
      break;
    }
    case 2:
      apply([battle = system](std::vector<special_unit_t>& specials, const std::shared_ptr<unit_t>& u,
                              float& life, float& spirit) { water_rule(battle, specials, u, life, spirit); });
      break;
    case 3:
      apply(sleep_rule);
      break;
    default:
      break;
  }
}

void cure_phase_t::apply(const rule_t& rule) {
  if (!system || !rule) return;
  // Works in two passes: the rule is asked about every unit first, and only then are pools raised.
  // No unit's gain can thus depend on another's healing in the same step, and the events come out
  // grouped as captions, life, then spirit.
  system_t& battle = *system;
  struct gain_t {
    std::shared_ptr<unit_t> unit;
    float amount;
  };
  std::vector<gain_t> lives, spirits;
  std::vector<special_unit_t> specials;
  for (const std::shared_ptr<unit_t>& u : side_units(battle, argument)) {
    float life = 0.0f, spirit = 0.0f;
    rule(specials, u, life, spirit);
    // A gain below 1 is dropped here, while the hot-spot income lifts it to 1. From 1 up it is
    // rounded half to even, so 2.5 heals 2 and 3.5 heals 4.
    if (life >= 1.0f) lives.push_back({u, whole_gain(life)});
    if (spirit >= 1.0f) spirits.push_back({u, whole_gain(spirit)});
  }
  for (const special_unit_t& s : specials) {
    if (s.id >= caption_named_first && s.id <= caption_named_last) {
      if (!s.holder || !s.target) continue;
      // The trait is marked used on the holder, while the caption appears over the healed target
      // under the holder's name; for an aura these can be two units.
      s.holder->mark_used_if_pending(s.id);
      std::shared_ptr<pop_special_event_t> caption = make_pop_special_event(s.target, s.id);
      caption->text = unit_name_text(s.holder.get(), s.id);
      push_event(battle, std::move(caption));
    } else if (s.id >= caption_plain_first && s.id <= caption_plain_last) {
      if (!s.holder) continue;
      std::shared_ptr<pop_special_event_t> caption = make_pop_special_event(s.holder, s.id);
      caption->text = name_text(s.id);
      push_event(battle, std::move(caption));
    }
  }
  for (const gain_t& g : lives) {
    float amount = g.amount;
    // The bonus comes after the rounding and is not rounded again: 3 with a ratio of 0.5 raises
    // the pool by 4.5.
    if (amount > 0.0f) amount += amount * difficulty_bonus_ratios(g.unit->group != 0).first;
    raise(g.unit->life, g.unit->max_life, amount);
    push_event(battle, make_popup_event(g.unit, popup_kinds::life_gained, amount));
  }
  if (!lives.empty()) push_wait(battle, status_popup_wait);
  for (const gain_t& g : spirits) {
    float amount = g.amount;
    if (amount > 0.0f) amount += amount * difficulty_bonus_ratios(g.unit->group != 0).second;
    raise(g.unit->spirit, g.unit->max_spirit, amount);
    push_event(battle, make_popup_event(g.unit, popup_kinds::spirit_gained, amount));
  }
  if (!spirits.empty()) push_wait(battle, status_popup_wait);
}

// ---- spirit upkeep and falls ----

void announce_return(system_t& battle, const std::shared_ptr<unit_t>& unit, int32_t kind,
                     std::shared_ptr<voice_queue_t>& voices) {
  if (!unit) return;
  const std::string name = unit->name();
  const std::string text =
      kind == return_reform    ? status_text(status_texts::reform, text_reform_fallback, name)
      : kind == return_follows ? status_text(status_texts::follows_away, text_return_fallback, name)
                               : status_text(status_texts::payer_dry, text_return_fallback, name);
  push_event(battle, make_camera_at_event(unit, status_camera_seconds));
  if (voices) {
    // The first unit announced takes the queue and leaves the caller's pointer null, so the voices
    // of a batch are flushed once, after the camera has turned to that unit.
    std::shared_ptr<voice_queue_t> set = std::move(voices);
    voices.reset();
    push_event(battle, make_callback_event([set] {
                 set->flush();
                 return 0.0;
               }));
  }
  // The callbacks run later, when the unit may be gone; holding it weakly lets them do nothing
  // then.
  const std::weak_ptr<unit_t> weak = unit;
  if (kind == return_reform) {
    push_event(battle, make_popup_event(unit, popup_kinds::effect_103, reform_effect_value));
    push_wait(battle, reform_effect_wait);
    // Queued behind the effect and its wait, so the form changes only after the effect has had its
    // time on screen.
    push_event(battle, make_callback_event([weak] {
                 if (const std::shared_ptr<unit_t> u = weak.lock()) {
                   u->change_form(0);
                   u->refresh_skin();
                 }
                 return 0.0;
               }));
  } else {
    push_event(battle, make_callback_event([weak] {
                 if (const std::shared_ptr<unit_t> u = weak.lock()) u->withdraw(true, false);
                 return 0.0;
               }));
  }
  push_event(battle, std::make_shared<message_phase_event_t>(&battle, text, nullptr, return_message_mode,
                                                             true, true));
}

bool cost_phase_t::start() {
  if (!system || system->board.player_turn <= 1) return true;
  // A unit can stand in both lists and is then charged twice: once to itself for its form and once
  // to its linked unit.
  batch_t own{true, {}}, linked{false, {}};
  for (const std::shared_ptr<unit_t>& u : side_units(*system, argument)) {
    if (u->form == 1) own.units.push_back(u);
    if (u->group_flag) linked.units.push_back(u);
  }
  if (!own.units.empty()) batches.push_back(std::move(own));
  if (!linked.units.empty()) batches.push_back(std::move(linked));
  return true;
}

bool cost_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (!batches.empty() && system) {
    system_t& battle = *system;
    // Moved out before pop_front, which destroys the element it came from.
    const batch_t batch = std::move(batches.front());
    batches.pop_front();
    std::vector<std::pair<std::shared_ptr<unit_t>, int64_t>> totals;
    std::vector<std::shared_ptr<unit_t>> exhausted;
    std::shared_ptr<voice_queue_t> voices;
    for (const std::weak_ptr<unit_t>& ref : batch.units) {
      const std::shared_ptr<unit_t> u = ref.lock();
      if (!u) continue;
      std::shared_ptr<unit_t> payer = u;
      if (!batch.self_paid) {
        const auto* pc = dynamic_cast<const pc_unit_t*>(u.get());
        payer = pc ? pc->linked_unit() : nullptr;
      }
      // Without a payer or race data there is no cost to work out, so the unit is neither charged
      // nor sent back.
      if (!payer || !u->raceinf) continue;
      const int32_t cost = scaled_level_value(*u->raceinf, u->base_level);
      // Costs are summed per payer, so one that keeps two units at 30 and 20 shows a single popup
      // of 50.
      auto total =
          std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == payer; });
      if (total == totals.end())
        totals.push_back({payer, cost});
      else
        total->second += cost;
      // The fraction is cut off and the pool stops at 0: 45.7 less 30 leaves 15, and 10 less 30
      // leaves 0. The popup still shows the full cost, not what was really taken.
      payer->spirit =
          static_cast<float>(std::max(0.0, std::trunc(static_cast<double>(payer->spirit) - cost)));
      // Paying the last point counts as running dry: 30 spirit against a cost of 30 sends the unit
      // back.
      if (to_int_saturating(payer->spirit) > 0) continue;
      exhausted.push_back(u);
      if (!voices) voices = battle_drawers().make_voice_queue();
      // The voice is the payer's, not the returning unit's, and is left out when the payer is down
      // or silenced.
      if (to_int_saturating(payer->life) > 0 && !payer->has_condition(status_abilities::silence))
        voices->push(voice_key_of(*payer), payer_dry_voice, payer_dry_voice_flag);
    }
    if (!totals.empty()) {
      battle.board.cockpit_shown = false;
      for (const auto& [payer, total] : totals)
        push_event(battle, make_popup_event(payer, popup_kinds::spirit_lost, static_cast<float>(total)));
      push_wait(battle, status_popup_wait);
    }
    for (const std::shared_ptr<unit_t>& u : exhausted) {
      announce_return(battle, u, batch.self_paid ? return_reform : return_payer_dry, voices);
      returned.insert(u->id);
    }
    if (flush_events()) return consumed;
  }
  // Ids and parent are fetched before end(), which can detach this phase; the clear() is there
  // because a moved-from set has no promised content.
  std::set<int32_t> ids = std::move(returned);
  returned.clear();
  const std::shared_ptr<phase_t> owner = parent();
  end();
  if (owner) {
    fallfar_args_t args;
    args.manager = owner->manager;
    args.argument = owner->argument;
    args.returned = std::move(ids);
    owner->push<fallfar_phase_t>(std::move(args));
  }
  return consumed;
}

bool fallfar_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  if (system) {
    std::shared_ptr<voice_queue_t> none;
    for (const std::shared_ptr<unit_t>& u : side_units(*system, argument)) {
      if (!u->group_flag || returned.count(u->id)) continue;
      const auto* pc = dynamic_cast<const pc_unit_t*>(u.get());
      const std::shared_ptr<unit_t> linked = pc ? pc->linked_unit() : nullptr;
      // Ids added in this loop count at once, so chains are followed: if 3 returned, 5 linked to 3
      // goes, and then 7 linked to 5. A unit listed before its link is caught in a later update,
      // as the phase stays while events play.
      if (!linked || !returned.count(linked->id)) continue;
      announce_return(*system, u, return_follows, none);
      returned.insert(u->id);
    }
  }
  if (!flush_events()) end();
  return consumed;
}

// ---- conditions wearing off ----

bool turn_phase_t::start() {
  if (!system || !units.empty()) return true;
  const uint32_t mask = static_cast<uint32_t>(argument);
  std::vector<std::shared_ptr<unit_t>> listed;
  // The battle's own list is walked instead of side_units, and the test sees only group and flag,
  // so a unit's life plays no part here.
  for (const std::shared_ptr<unit_t>& u : system->units)
    if (u && group_mask_matches(u->group, u->group_flag, mask, status_viewer)) listed.push_back(u);
  // Guards are dropped at the start of a turn only; the end pass leaves them standing.
  if (!is_end)
    for (const std::shared_ptr<unit_t>& u : listed) u->guards.clear();
  for (const std::shared_ptr<unit_t>& u : listed) expire(u);
  return true;
}

bool turn_phase_t::expire(const std::shared_ptr<unit_t>& unit) {
  if (!unit) return false;
  std::vector<int32_t> ids;
  for (const ability_record_t& r : unit->conditions.expire(!is_end)) ids.push_back(r.id());
  const int32_t now = system ? system->board.side_turn(unit->group) : 0;
  for (int32_t id : status_abilities::chance_expiring) {
    const condition_entry_t* entry = unit->find_condition(id);
    if (!entry) continue;
    const float r = RandomReal24();
    // The chance is a percentage: at 30, a roll of 0.25 goes on to the minimum check and 0.45
    // keeps the condition. The roll is made before that check, so it is used up even when the
    // minimum then holds the condition.
    if (r >= static_cast<float>(record_int(entry->record, status_words::expire_chance)) / 100.0f) continue;
    const int32_t minimum = record_int(entry->record, status_words::expire_minimum);
    // The turn of the latest holding: it holds its minimum from then.
    int32_t added = std::numeric_limits<int32_t>::min();
    for (const condition_instance_t& i : entry->instances) added = std::max(added, i.start);
    // With a minimum of 2 and a latest start on turn 5, turn 6 keeps the condition and turn 7 may
    // end it. The subtraction is done in 64 bits because `added` is the lowest int32 when there
    // are no instances.
    if (minimum > 0 && static_cast<int64_t>(now) - added < minimum) continue;
    unit->conditions.remove({id});
    // Reported only if the condition is really gone after the removal; `entry` must not be read
    // any more at this point.
    if (!unit->has_condition(id)) ids.push_back(id);
  }
  // Several records can carry the same id; without this the unit would be listed twice and its
  // recovery told twice.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (int32_t id : ids) removed[id].push_back(unit);
  return !ids.empty();
}

bool turn_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  while (!removed.empty()) {
    const auto first = removed.begin();
    const int32_t id = first->first;
    // Only these two conditions have a recovery text; other ids are taken off the list without a
    // message.
    if (id == status_abilities::sleep || id == status_abilities::silence)
      for (const std::weak_ptr<unit_t>& ref : first->second)
        if (const std::shared_ptr<unit_t> u = ref.lock(); u && announce && !is_end)
          messages.push_back(recovery_text(id, u->name()));
    // Erased only after its units have been read, as `first` is invalid from here on.
    removed.erase(first);
    if (!messages.empty() && system) {
      // All units that lost the same condition share one message. Returning here leaves the next
      // id to another update, and flushing is reached only when no ids remain.
      push_event(*system, std::make_shared<message_phase_event_t>(system, messages, turn_message_mode));
      messages.clear();
      return consumed;
    }
  }
  if (!flush_events()) end();
  return consumed;
}

}  // namespace kestrin::battle
