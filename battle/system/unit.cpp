/*
 * Computes a battle unit's derived state: stats, effective level, allowed commands, usable actions
 * and appearance. Conditions are the hub: attach hooks their change callback to recalc_stats,
 * which runs apply_base_rule and then, for pc_unit_t and npc_unit_t, derives new maxima while
 * keeping the life and spirit ratios. Equipment and form changes swap condition sources and then
 * recompute explicitly. The effective level comes from a census of standing units and feeds back
 * into the stats. Remembered command flags and skill memos live in the battle state, and the
 * methods that use it also accept a unit with no battle set.
 */
#include "battle/system/unit.h"

#include <algorithm>
#include <cstdio>

#include "battle/system/bytes.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/services.h"
#include "battle/system/unit_body.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// "btlRace" fields read here.
constexpr size_t unit_race_moves_at = 16;  // ground, water, jump as three uint16
// "btlUnit" fields read here.
constexpr size_t unit_record_form_at = 4;
constexpr size_t unit_record_image_at = 8;
constexpr size_t unit_record_scale_at = 16;
constexpr size_t unit_record_model_at = 20;
constexpr size_t unit_record_height_at = 24;
constexpr size_t unit_record_skin_at = 28;
constexpr size_t unit_record_value_at = 48;

/// The skill kinds the default action looks for, in order.
constexpr int32_t unit_kind_basic = 1;
constexpr int32_t unit_kind_skill = 2;
/// The race and form counted as a monster whatever its record says.
constexpr int32_t unit_monster_race = 10;
constexpr int32_t unit_monster_form = 1;
/// The census's viewer: no group of its own.
constexpr int32_t unit_census_viewer = 255;
/// The player masks of the census by side scheme.
constexpr uint32_t unit_census_mask_scheme1 = 0x2000001;
constexpr uint32_t unit_census_mask_scheme2 = 0x1;
constexpr uint32_t unit_census_mask_other = 0x1000001;
/// The lightness of a dimmed body.
constexpr float unit_dimmed_lightness = 2.0f / 3.0f;

int32_t unit_clamp_int(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// ---- census ----

census_t census_t::take(const std::vector<std::shared_ptr<unit_t>>& units, int32_t scheme) {
  const uint32_t mask = scheme == 1   ? unit_census_mask_scheme1
                        : scheme == 2 ? unit_census_mask_scheme2
                                      : unit_census_mask_other;
  census_t c;
  auto count = [](census_list_t& list, const unit_t& u) {
    ++list.count;
    if (u.has_condition(ability_ids::census_a)) ++list.with_976;
    if (u.has_condition(ability_ids::census_b)) ++list.with_983;
  };
  // Lists a and c split the standing units by the mask, and b holds the monsters within a, so such
  // a unit is counted in both a and b. Null entries and units not standing are left out.
  for (const auto& u : units) {
    if (!u || !u->is_standing()) continue;
    if (group_mask_matches(u->group, u->group_flag, mask, unit_census_viewer)) {
      count(c.a, *u);
      if (u->is_monster()) count(c.b, *u);
    } else {
      count(c.c, *u);
    }
  }
  return c;
}

// ---- the unit ----

unit_t::unit_t() { conditions.group = group; }

void unit_t::set_group(int32_t g) {
  group = g;
  conditions.group = g;
}

void unit_t::set_system(battle_state_t* battle) {
  system = battle;
  conditions.system = battle;
}

bool unit_t::attach() {
  placed_stats = {max_life, max_spirit, attack, mental};
  // The callback holds this, so the unit must stay at the same address while its conditions can
  // call it.
  conditions.on_change = [this](const active_entries_t& active) { recalc_stats(active); };
  return true;
}

uint32_t unit_t::unit_flags() const { return unitinf ? unit_fields::flags(*unitinf) : 0; }

bool unit_t::is_monster() const {
  return (unit_flags() & unit_fields::monster_flag) || (race == unit_monster_race && form == unit_monster_form);
}

std::pair<float, float> read_value_pair(const unit_t& unit) { return {unit.life, unit.max_life}; }

// Life below one whole point counts as none: 0.6 is stored as 0, while 1.0 and above are kept as
// given.
void set_life(unit_t& unit, float value) { unit.life = (value >= 0.0f && value < 1.0f) ? 0.0f : value; }

// ---- stats ----

bool unit_t::apply_base_rule(const active_entries_t& active) {
  // Move values are rebuilt from the race record each time rather than adjusted, so repeated
  // recomputation does not stack ability effects.
  if (raceinf) {
    const uint8_t* r = raceinf->bytes.data() + unit_race_moves_at;
    moves_t out;
    apply_move_abilities(active, {le_u16(r), le_u16(r + 2), le_u16(r + 4)}, out);
    ground_move = out.ground;
    water_move = out.water;
    jump = out.jump;
  }
  const int32_t record_value = unitinf ? le_i32(unitinf->bytes.data() + unit_record_value_at) : 0;
  if (unit_value != record_value && !has_condition(ability_ids::keeps_unit_value)) unit_value = record_value;
  // The guard keeps a list whose records never answer to 990 itself from being added again inside
  // the recomputation its own addition starts.
  if (system && system->race_set.count(race) && !has_condition(ability_ids::race_set_list) &&
      !adding_race_abilities_) {
    adding_race_abilities_ = true;
    const bool notifies = static_cast<bool>(conditions.on_change);
    const bool added = conditions.add(source_innate, get_id_list(ability_ids::race_set_list));
    adding_race_abilities_ = false;
    // When a callback is set, the addition has already recomputed the stats from the longer
    // condition list. Returning false makes the caller stop, since carrying on with the older
    // active list would overwrite that result.
    if (added && notifies) return false;
  }
  // The unit holds the drawer weakly and the battle's runners list owns it, so a new one is made
  // only when the old one has gone and a timed ability is active.
  if (condition_drawer.expired() &&
      std::any_of(active.begin(), active.end(), [](const ability_record_t* a) { return a && is_timed_kind(a->kind()); })) {
    if (std::shared_ptr<virtual_t> keeper = unit_body_services().make_condition_drawer(*this)) {
      condition_drawer = keeper;
      if (system) system->runners.push_back(std::move(keeper));
    }
  }
  return true;
}

void unit_t::recalc_stats(const active_entries_t& active) { apply_base_rule(active); }

std::pair<double, double> unit_t::ratios() const {
  const double rl = max_life == 0.0f ? 1.0 : static_cast<double>(life) / max_life;
  const double rs = max_spirit == 0.0f ? 1.0 : static_cast<double>(spirit) / max_spirit;
  return {rl, rs};
}

void unit_t::follow_ratios(double life_ratio, double spirit_ratio) {
  auto follow = [](float value, float maximum, double ratio) {
    // Values under 1 stay as they are, so a larger maximum does not revive a fallen unit.
    // Otherwise 50 of 100 under a new maximum of 150 becomes 75, and 1 of 100 under 20 scales to
    // 0.2 but is held at 1, so a recomputation alone does not kill.
    if (!(value >= 1.0f)) return value;
    const float scaled = static_cast<float>(to_int_saturating(static_cast<double>(maximum) * ratio));
    return std::max(1.0f, std::min(scaled, maximum));
  };
  life = follow(life, max_life, life_ratio);
  spirit = follow(spirit, max_spirit, spirit_ratio);
}

void pc_unit_t::recalc_stats(const active_entries_t& active) {
  if (!apply_base_rule(active) || !raceinf) return;
  // Taken before the maxima change; afterwards the ratio would mix the old life with the new
  // maximum.
  const auto [rl, rs] = ratios();
  static const unitinf_t no_record{};
  const stats_t v = player_stat_values(*raceinf, unitinf ? *unitinf : no_record, base_level, effective_level);
  stats_t o{};
  apply_stat_abilities(active, v, o);
  // Saturating: a NaN or an out-of-range maximum must not reach an int conversion.
  max_life = static_cast<float>(to_int_saturating(o[0]));
  max_spirit = static_cast<float>(to_int_saturating(o[1]));
  attack = o[2];
  mental = o[3];
  follow_ratios(rl, rs);
}

void npc_unit_t::recalc_stats(const active_entries_t& active) {
  if (!apply_base_rule(active) || !raceinf) return;
  const auto [rl, rs] = ratios();
  // This tests the record's flag, not is_monster(), so the race and form exception does not bring
  // in individual values.
  const bool individual_values_count = (unit_flags() & unit_fields::monster_flag) && !stage_flag_17;
  const std::array<float, 4> none{};
  const stats_t v = race_stat_values(*raceinf, base_level, effective_level,
                                     individual_values_count ? individual() : none,
                                     individual_values_count ? bias() : none);
  stats_t o{};
  apply_stat_abilities(active, v, o);
  // The factor is applied after the whole-number conversion, so the maximum may keep a fraction:
  // 1.5 times 101 gives 151.5.
  max_life = life_factor * static_cast<float>(to_int_saturating(o[0]));
  max_spirit = static_cast<float>(to_int_saturating(o[1]));
  attack = o[2];
  mental = o[3];
  follow_ratios(rl, rs);
}

// ---- effective level ----

std::vector<int32_t> unit_t::update_effective_level(const census_t& census, bool recompute) {
  std::vector<int32_t> listed;
  const bool player_side = group == 0;
  // For group 0 the own side is b, so only its monsters count there; for other groups it is c, the
  // standing units outside the mask.
  const census_list_t& own = player_side ? census.b : census.c;
  const census_list_t& other = player_side ? census.c : census.b;
  // Summed in 64 bits so that large levels and counts cannot overflow before the clamp at the end.
  // For a monster outside group 0 with base 10 and no bonus, with three units in c, own_side_level
  // adds 2 * 2 and one census_b holder in a takes 1 away, giving 13.
  int64_t b = static_cast<int64_t>(base_level) + level_bonus;
  const int64_t others_on_own_side = static_cast<int64_t>(own.count) - 1;
  if (has_condition(ability_ids::own_side_level) && others_on_own_side > 0) {
    b += 2 * others_on_own_side;
    listed.push_back(ability_ids::own_side_level);
  }
  if (other.count > 0 && has_condition(ability_ids::census_b)) {
    b += other.count;
    listed.push_back(ability_ids::census_b);
  }
  const int32_t opposing = player_side ? census.c.with_983 : census.a.with_983;
  if (opposing > 0 && is_monster()) {
    b -= opposing;
    listed.push_back(ability_ids::census_b);
  }
  int32_t n = player_side ? census.b.with_976 : census.c.with_976;
  if (n > 0 && (unit_flags() & unit_fields::monster_flag)) {
    // A holder of the condition does not raise itself: with two holders on the side, each gains 1
    // and a flagged monster without it gains 2.
    if (has_condition(ability_ids::census_a)) --n;
    if (n > 0) {
      b += n;
      listed.push_back(ability_ids::census_a);
    }
  }
  const int32_t next = unit_clamp_int(std::max<int64_t>(b, 1));
  const bool changed = next != effective_level;
  // Stored before the recomputation, which reads effective_level to derive the stats.
  effective_level = next;
  if (changed && recompute) recalc_stats(conditions.active_entries_once());
  return listed;
}

void unit_t::refresh_effective_level(bool recompute) {
  const census_t census = system ? census_t::take(system->units, system->side_scheme) : census_t{};
  update_effective_level(census, recompute);
}

// ---- equipment ----

void unit_t::apply_equipment() {
  // Clearing the source first keeps the previous item's abilities from piling up; an item without
  // an equip record leaves the unit with none from equipment.
  conditions.erase_source(source_equipment);
  if (const equip_record_t* e = find_equip_record(equipment()))
    conditions.add(source_equipment, get_id_list(e->ability_list));
  recalc_stats(conditions.active_entries_once());
}

// ---- command flags ----

command_flags_t unit_t::command_flags(bool moved, bool acted) {
  command_flags_t flags;
  // Starts with every command allowed for a unit with at least one whole point of life and none
  // otherwise; the steps below can only clear flags.
  flags.fill(to_int_saturating(life) > 0);
  for (int32_t ability = ability_ids::command_first; ability <= ability_ids::command_last; ++ability) {
    const condition_entry_t* entry = find_condition(ability);
    if (!entry) continue;
    command_flags_t fresh;
    fresh.fill(true);
    // Without a battle nothing is remembered: each call is a first time.
    command_flags_t* set = &fresh;
    bool first = true;
    if (system) {
      // try_emplace reports whether this unit and ability meet for the first time. Only then are
      // the flags decided, so a random result stays fixed on later calls instead of being rolled
      // again whenever the commands are asked for.
      auto [it, made] = system->remembered_flags[id].try_emplace(ability, fresh);
      set = &it->second;
      first = made;
    }
    if (first) {
      const float rate = ability_rate_b(entry->record);
      switch (ability) {
        case 4:
          for (int i = 0; i < 4; ++i) (*set)[i] = false;
          break;
        // One part or the other is lost: with a rate of 0.25, a draw of 0.1 clears flag 0, and a
        // draw of 0.6 clears flags 1 to 3.
        case 5:
          if (RandomReal24() < rate) {
            (*set)[0] = false;
          } else {
            for (int i = 1; i < 4; ++i) (*set)[i] = false;
          }
          break;
        case 6:
          if (RandomReal24() < rate)
            for (int i = 0; i < 4; ++i) (*set)[i] = false;
          break;
        default:
          (*set)[2] = false;
          break;
      }
    }
    for (size_t i = 0; i < flags.size(); ++i) flags[i] = flags[i] && (*set)[i];
  }
  if (moved) flags[0] = false;
  if (acted)
    for (size_t i : {0, 1, 2, 3, 4, 6}) flags[i] = false;
  return flags;
}

command_flags_t pc_unit_t::command_flags(bool moved, bool acted) {
  command_flags_t flags = unit_t::command_flags(moved, acted);
  // The turn has to be strictly later than that of appearance: appear_turn 3 blocks flag 6 in turn
  // 3 and allows it from turn 4 if group_flag is set.
  if (flags[6]) {
    const int64_t turn = system ? system->side_turn(group) : 0;
    flags[6] = group_flag && static_cast<int64_t>(appear_turn) < turn;
  }
  return flags;
}

void unit_t::notify_side_sets(command_flags_t& out) {
  const bool moved = system && system->moved.count(id);
  const bool acted = system && system->acted.count(id);
  out = command_flags(moved, acted);
}

// ---- actions ----

void unit_t::build_actions(const std::vector<skill_entry_t>& entries) {
  actions.clear();
  for (const skill_entry_t& e : entries) {
    if (e.skill == 0) continue;
    // Entries without a record are dropped, so the skill pointers kept in actions are not null.
    // They point at the provider's records and must not outlive them.
    if (const skill_record_t* s = find_skill_record(e.skill)) actions.push_back({s, e.required_level, e.value});
  }
}

std::vector<action_entry_t> unit_t::usable_actions() const {
  std::vector<action_entry_t> out;
  for (const action_entry_t& a : actions)
    if (can_use(a)) out.push_back(a);
  return out;
}

std::vector<action_entry_t> unit_t::usable_skills() const {
  std::vector<action_entry_t> out;
  for (const action_entry_t& a : usable_actions())
    if (a.kind() == unit_kind_skill) out.push_back(a);
  return out;
}

std::optional<action_entry_t> unit_t::default_action() const {
  const std::vector<action_entry_t> usable = usable_actions();
  // The kind is the outer loop, so a basic action is chosen even when a skill stands before it in
  // the list.
  for (int32_t kind : {unit_kind_basic, unit_kind_skill})
    for (const action_entry_t& a : usable)
      if (a.kind() == kind) return a;
  return std::nullopt;
}

const skill_record_t* unit_t::default_action_skill() const {
  const std::optional<action_entry_t> a = default_action();
  return a ? a->skill : nullptr;
}

bool pc_unit_t::can_use(const action_entry_t& entry) const {
  if (!data || !entry.skill) return false;
  for (const skill_entry_t& e : data->skills)
    if (e.skill == entry.skill->id) return data->usable_skill(e) != nullptr;
  return false;
}

// ---- forms and the body ----

bool unit_t::change_form(int32_t new_form) {
  unit_data_t* d = unit_data();
  if (!d || !d->change_form(new_form)) return false;
  form = new_form;
  raceinf = d->raceinf;
  unitinf = d->unitinf;
  build_actions(d->skills);
  // This removes everything filed as innate, including the race set list that apply_base_rule adds
  // under the same source; the recomputation below can add it again.
  conditions.erase_source(source_innate);
  traits.clear();
  const std::vector<ability_record_t> trait_records = get_id_list(d->trait_set);
  for (const ability_record_t& r : trait_records) traits.push_back({r, false});
  conditions.add(source_innate, trait_records);
  recalc_stats(conditions.active_entries_once());
  if (system) system->skill_memo[id] = skill_memo_of(*this);
  return true;
}

skill_memo_t skill_memo_of(const unit_t& unit) {
  skill_memo_t memo{unit.level, {}};
  for (const action_entry_t& a : unit.usable_skills()) memo.skills.push_back(a.skill->id);
  if (const unit_data_t* data = unit.unit_data()) memo.experience = data->experience;
  // Sorted so that the same skills give the same list whatever order the actions had.
  std::sort(memo.skills.begin(), memo.skills.end());
  return memo;
}

unit_model_t unit_model_of(const unitinf_t& record) {
  return {le_i32(record.bytes.data() + unit_record_image_at),
          lef(record.bytes.data() + unit_record_scale_at)};
}

skin_request_t skin_request_of(const unit_t& unit) {
  skin_request_t request;
  if (!unit.unitinf) return request;
  const uint8_t* u = unit.unitinf->bytes.data();
  const unit_model_t model = unit_model_of(*unit.unitinf);
  char image[32];
  std::snprintf(image, sizeof image, "ch%03d", model.image);
  request.path = std::string("unit\\") + image;
  request.skin_value = le_i32(u + unit_record_skin_at);
  request.model_value = le_i32(u + unit_record_model_at);
  request.body_scale = model.scale * scaled_record_value(*unit.unitinf, unit.large_model());
  request.height_scale = request.body_scale * lef(u + unit_record_height_at);
  return request;
}

std::shared_ptr<void> unit_t::refresh_skin() {
  if (!unitinf) return nullptr;
  const int32_t record_form = le_i32(unitinf->bytes.data() + unit_record_form_at);
  if (skin_form == record_form) return nullptr;
  skin_form = record_form;
  std::shared_ptr<puppet_t> body = puppet();
  if (!body) return nullptr;
  skin_request_t request = skin_request_of(*this);
  const float scale = unit_model_of(*unitinf).scale;
  // A zero scale in the record leaves the skin unscaled rather than infinite.
  request.inverse_scale = scale != 0.0f ? 1.0f / scale : 1.0f;
  return unit_body_services().rebuild_skin(*body, request);
}

int32_t unit_t::apply_instant_alive() {
  // The result is the equipment value that revives the unit, or 0 for none; life and equipment are
  // not changed here.
  if (to_int_saturating(life) >= 1) return 0;
  for (const condition_entry_t* entry : conditions.collect_kind(ability_ids::instant_alive_kind)) {
    const float chance = ability_rate_a(entry->record);
    // A chance of 1 or more succeeds without a draw; 0.25 succeeds on a draw below 0.25, and 0
    // fails without one.
    bool triggered = chance >= 1.0f;
    // Every chance short of certain and not plainly impossible takes its draw, a NaN one too.
    if (!triggered && !(chance <= 0.0f)) triggered = RandomReal24() < chance;
    if (!triggered) continue;
    for (const condition_instance_t& i : entry->instances) {
      // A triggered ability counts only if equipment supplied it; otherwise the search goes on to
      // the next entry.
      if (i.source != source_equipment) continue;
      if (const int32_t revived = equipment()) return revived;
    }
  }
  return 0;
}

void unit_t::set_dimmed(bool dimmed) {
  std::shared_ptr<puppet_t> body = puppet();
  if (!body) return;
  unit_body_services_t& services = unit_body_services();
  if (dimmed) {
    services.queue_passive_anime(*body, {passive_anime_t::default_name, passive_anime_t::default_name});
    services.queue_lightness(*body, unit_dimmed_lightness, 0.0);
  } else {
    services.queue_passive_anime(*body, {"", ""});
    services.queue_lightness(*body, 1.0f, 0.0);
  }
}

// ---- traits ----

void unit_t::mark_used(int32_t ability) {
  // One pass both marks and recounts. With unused traits 4 and 7, marking 4 leaves traits_pending
  // true and marking 7 then clears it; duplicates of an id are marked together.
  bool unused = false;
  for (trait_t& t : traits) {
    if (t.used) continue;
    if (t.record.id() == ability) t.used = true;
    if (!t.used) unused = true;
  }
  traits_pending = unused;
}

void unit_t::mark_used_if_pending(int32_t ability) {
  if (traits_pending) mark_used(ability);
}

// Turn 0 stands for not set yet. Calls with 5, 3 and 8 leave 3 with its own value, and a repeated
// turn keeps the value stored first.
void pc_unit_t::set_earliest_turn(int32_t turn, int32_t value) {
  // "The smallest non-zero turn": a zero argument never replaces a turn.
  if (earliest_turn.first == 0 || (turn != 0 && turn < earliest_turn.first)) {
    earliest_turn = {turn, value};
  }
}

}  // namespace kestrin::battle
