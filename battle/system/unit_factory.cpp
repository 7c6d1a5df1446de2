/*
 * Builds player and computer units from one set of parameters. Both paths fill the common fields,
 * then set level, actions and traits, apply equipment, and finish by attaching the unit and
 * loading its model. Only a unit that passes both steps joins the battle's list; a failure throws
 * before that. Player units take level, skills and trait set from their lasting data, while
 * computer units take them from the parameters and the unit record, with a script call and random
 * draws for some.
 */
#include "battle/system/unit_factory.h"

#include "battle/system/bytes.h"
#include "battle/system/helpers.h"
#include "engine/LogStream.h"
#include "engine/Skin.h"
#include "foundation/Random.h"
#include "script/ScriptCall.h"

namespace kestrin::battle {

namespace {

constexpr const char* factory_individual_name = "GetIndividualParam";
/// The trait sets stage preferences choose between.
constexpr int32_t factory_trait_957 = 957;
constexpr int32_t factory_trait_982 = 982;
/// Traits a computer unit holds as used from the start.
constexpr int32_t factory_used_traits[] = {976, 977, 983};
/// The skill usage kind the computer's turn prefers.
constexpr uint32_t factory_preferred_usage = 8;
constexpr int32_t factory_skill_kind = 2;
constexpr size_t factory_race_moves_at = 16;
constexpr size_t factory_unit_form_at = 4;
constexpr size_t factory_unit_value_at = 48;

/// The common part of a new unit.
void factory_fill_unit(unit_t& u, const unit_params_t& p) {
  u.id = 0;
  u.set_group(p.group);
  u.group_flag = p.group_flag;
  u.set_system(p.battle);
  u.record_owner = p.record_owner;
  u.race = p.race;
  u.form = p.form;
  u.initial_form = p.form;
  u.raceinf = p.raceinf;
  u.unitinf = p.unitinf;
  u.unit_value = p.unitinf ? le_i32(p.unitinf->bytes.data() + factory_unit_value_at) : 0;
  u.appear_turn = p.battle ? static_cast<uint32_t>(p.battle->side_turn(p.group)) : 0;
  u.leave_turn = 0;
  // Without a race record the three movement values keep whatever the unit was constructed with.
  if (p.raceinf) {
    const uint8_t* r = p.raceinf->bytes.data() + factory_race_moves_at;
    u.ground_move = le_u16(r);
    u.water_move = le_u16(r + 2);
    u.jump = le_u16(r + 4);
  }
  u.traits_pending = true;
  u.away = false;
  u.cell = p.cell;
  u.facing = p.facing;
  u.command_id = p.command_id;
}

// Each ability is stored twice, in the trait list and as an innate condition, so a set has to be
// added through here to keep the two alike.
void factory_add_trait_set(unit_t& u, int32_t set) {
  if (set == 0) return;
  const std::vector<ability_record_t> records = get_id_list(set);
  for (const ability_record_t& r : records) u.traits.push_back({r, false});
  u.conditions.add(source_innate, records);
}

/// The trait set a stage preference picks, none when it does not decide.
std::optional<int32_t> factory_preferred_set(int32_t preference, int32_t wanted, int32_t a, int32_t b) {
  // For wanted 957 with sets 957 and 12, a positive preference gives 957, a negative one gives 12,
  // and 0 decides nothing. A negative preference with 957 in both places returns 0, which is a
  // decision for no set and stops the caller from trying further.
  if (preference == 0 || (a != wanted && b != wanted)) return std::nullopt;
  if (preference > 0) return wanted;
  if (a == wanted && b == wanted) return 0;
  return a == wanted ? b : a;
}

template <class Unit>
std::shared_ptr<Unit> factory_finish(std::shared_ptr<Unit> unit, const char* class_name) {
  if (!unit->attach()) throw initialize_error(class_name);
  // The branch is compiled for player units alone, so other unit types need no skin_form member.
  if constexpr (std::is_same_v<Unit, pc_unit_t>) {
    if (unit->unitinf) unit->skin_form = le_i32(unit->unitinf->bytes.data() + factory_unit_form_at);
  }
  if (!unit->load_model()) throw initialize_error(class_name);
  if (unit->system) unit->system->units.push_back(unit);
  return unit;
}

}  // namespace

// Each failure is logged and yields four zeros, so callers need no error path. A table of the
// wrong length only warns: three entries leave the fourth value 0, and a fifth is ignored.
std::array<float, 4> individual_param() {
  std::array<float, 4> values{};
  script_call_t call;
  lua_State* L = call.state();
  if (!L) {
    log_line() << "error: " << factory_individual_name << " must return a table.";
    return values;
  }
  call.push_function(factory_individual_name);
  script_result_t result = call.call();
  if (!result.ok()) {
    log_line() << "error: " << factory_individual_name << " " << result.error_text();
    return values;
  }
  const int at = result.index(0);
  if (result.count() < 1 || !lua_istable(L, at)) {
    log_line() << "error: " << factory_individual_name << " must return a table.";
    return values;
  }
  const size_t length = lua_objlen(L, at);
  if (length != values.size()) {
    log_line() << "warning: " << factory_individual_name << "'s return value is a table (with "
               << values.size() << " piece). ";
  }
  for (size_t i = 0; i < std::min(length, values.size()); ++i) {
    // Lua counts from 1, hence the shift. Each read pushes one value, and the pop below keeps the
    // stack level; an entry that is not numeric becomes 0.
    lua_rawgeti(L, at, static_cast<int>(i + 1));
    values[i] = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  return values;
}

std::shared_ptr<collision_t> make_collision(std::shared_ptr<const grid_unit_table_t> units) {
  return std::make_shared<collision_t>(std::move(units));
}

// Scheme 1 flags every player unit, scheme 2 only monsters, and other schemes none. A unit without
// a record is not flagged under scheme 2.
uint8_t player_group_flag(int32_t side_scheme, const std::optional<unitinf_t>& record) {
  if (side_scheme == 1) return 1;
  if (side_scheme == 2) return record && (unit_fields::flags(*record) & unit_fields::monster_flag) ? 1 : 0;
  return 0;
}

std::shared_ptr<pc_unit_t> make_pc_unit(const unit_params_t& p) {
  auto unit = std::make_shared<pc_unit_t>();
  factory_fill_unit(*unit, p);
  // Replaces the flag that the common fill copied from the parameters, so it has to come after
  // that call.
  unit->group_flag = player_group_flag(p.battle ? p.battle->side_scheme : 0, p.unitinf);
  unit->earliest_turn = {0, -1};
  unit->data = p.data;
  // Without lasting data the unit gets no level, actions or traits here. The trait set was chosen
  // when the data was made, so entering a battle does not draw it again.
  if (unit_data_t* d = unit->data.get()) {
    d->stats_valid = false;
    unit->level = unit->base_level = unit->effective_level = d->level;
    unit->level_bonus = 0;
    unit->build_actions(d->skills);
    factory_add_trait_set(*unit, d->trait_set);
  }
  unit->apply_equipment();
  return factory_finish(std::move(unit), "kestrin::battle::pc_unit_t");
}

std::shared_ptr<npc_unit_t> make_npc_unit(const unit_params_t& p) {
  auto unit = std::make_shared<npc_unit_t>();
  factory_fill_unit(*unit, p);
  npc_unit_t& u = *unit;
  u.stage_flag_16 = (p.command_flags & command_flag_16) != 0;
  u.stage_flag_17 = (p.command_flags & command_flag_17) != 0;
  u.stage_flag_0 = (p.command_flags & command_flag_0) != 0;
  u.extra_flag = p.extra;
  u.life_factor = p.life_factor;
  u.standing = true;
  u.flag_a = true;
  u.conditions.halve = u.stage_flag_17;
  // A level of 0 in the parameters means none was given, and the command's level is used.
  u.level = u.base_level = u.effective_level = p.level != 0 ? p.level : p.command_level;
  u.level_bonus = 0;
  // Units with flag 17 skip both the script and the draw. For the others, the low two bits of the
  // draw pick one of the four slots to hold 1, and the rest stay 0.
  if (!u.stage_flag_17) {
    u.individual_values = individual_param();
    u.bias_values = {};
    u.bias_values[GlobalRandom().Next() & 3u] = 1.0f;
  }
  if (u.unitinf) {
    u.build_actions(unit_fields::skills(*u.unitinf));
    for (const action_entry_t& a : u.actions)
      if (a.kind() == factory_skill_kind && (a.skill->usage & 0xffu) == factory_preferred_usage) u.has_kind8_skill = true;
    const uint8_t* r = u.unitinf->bytes.data();
    const int32_t a = le_i32(r + unit_fields::trait_a_at);
    const int32_t b = le_i32(r + unit_fields::trait_b_at);
    // With flag 17 the unit gets both sets. Otherwise it gets at most one: the 957 preference is
    // asked first, then 982, then the record's own choice.
    if (u.stage_flag_17) {
      factory_add_trait_set(u, a);
      factory_add_trait_set(u, b);
    } else {
      std::optional<int32_t> set = factory_preferred_set(p.prefer_957, factory_trait_957, a, b);
      if (!set) set = factory_preferred_set(p.prefer_982, factory_trait_982, a, b);
      if (!set) set = unit_data_t::choose_trait_set(*u.unitinf);
      factory_add_trait_set(u, *set);
    }
  }
  // Runs after the trait sets are added, since it marks only abilities the unit already holds, and
  // relies on the pending flag set by the common fill.
  for (int32_t ability : factory_used_traits)
    if (u.has_condition(ability) && u.traits_pending) u.mark_used(ability);
  u.apply_equipment();
  return factory_finish(std::move(unit), "kestrin::battle::npc_unit_t");
}

}  // namespace kestrin::battle
