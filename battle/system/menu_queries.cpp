/*
 * Answers menu questions by turning an id into a unit_ref_t with find_unit_ref and reading what
 * that reference holds: the battle unit, its unit data, and the race and unit records. Skill
 * questions go to the skill record instead, whose fields are read at fixed byte offsets. An id of
 * 0 in the reference means nothing was found, and the entry fillers stop on it. The functions keep
 * no state of their own, so each call looks its unit up again. Most of the work runs inside
 * guarded_request, whose second argument is the answer after a failure. The two functions that
 * change unit data first check that no battle is running.
 */
#include "battle/system/menu_queries.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>

#include "battle/system/battle_record.h"
#include "battle/system/bytes.h"
#include "battle/system/experience.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/item_info.h"
#include "battle/system/script_entry.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "engine/LogStream.h"

namespace kestrin::battle {

namespace {

// "btlUnit" fields read here.
constexpr size_t menu_unit_image_at = 8;
// A 32-bit float, whereas the image and element fields beside it are read as 32-bit integers.
constexpr size_t menu_unit_scale_at = 12;
constexpr size_t menu_unit_element_at = 48;
// Tested against the unit record's flag word, not against the menu entry's flags, where the same
// properties have other bit positions (bonus is bit 8 there, flying bit 28).
constexpr uint32_t menu_unit_bonus_flag = 1u << 2;
constexpr uint32_t menu_unit_flying_flag = 1u << 3;
// "btlRace" fields read here: ground move, water move and jump (16 bits each).
constexpr size_t menu_race_moves_at = 16;
// "btlSkill" fields read here: the two range fields, the cost field (a float) and the flag byte.
constexpr size_t menu_skill_range_at = 20;
constexpr size_t menu_skill_area_at = 24;
// A float even though costs are whole numbers; skill_fixed_cost rounds it, while skill_cost hands
// it to resolve_cost unrounded.
constexpr size_t menu_skill_cost_at = 28;
constexpr size_t menu_skill_flag_byte_at = 128;
constexpr int32_t menu_skill_item_kind = 3;
// "btlAbility" fields of a skill's effects: the sub-kind, the ratio and the flat value.
constexpr size_t menu_effect_sub_kind_word = 4;
// The effect constants index 32-bit words, not bytes as the unit, race and skill offsets above do:
// word 7 starts at byte 28.
constexpr size_t menu_effect_ratio_word = 7;
constexpr size_t menu_effect_flat_word = 8;
// The effect kinds are character codes ('?' is 63, '@' is 64, 'C' is 67), so they fit the char
// that skill_effect_t keeps as its kind.
constexpr int32_t menu_effect_kind_raise = '?';
constexpr int32_t menu_effect_kind_lower = '@';
constexpr int32_t menu_effect_kind_c = 'C';
// The ability kinds of the equipment read here.
constexpr int32_t menu_ability_kind_jump = 61;
constexpr int32_t menu_ability_kind_48 = 48;
// Tunable 20, the level cap, and its defaults for the experience and for the limit.
constexpr int32_t menu_level_cap_index = 20;
// Used when the tunable is absent and the status page works out the experience still needed;
// level_limit falls back to 1 for the same tunable, so the two defaults are not interchangeable.
constexpr int32_t menu_level_cap_default = 99;
constexpr int32_t menu_level_limit_default = 1;
constexpr int32_t menu_caption_text = 2;
constexpr int32_t menu_skill_slots = 20;

// The gate for refresh_unit_race and set_unit_level, which refuse while this is true.
bool menu_battle_running() { return current_battle() != nullptr; }

/// The running battle's unit of the id on the field, or empty.
std::shared_ptr<unit_t> menu_battle_unit(int32_t id) {
  system_t* battle = find_battle_process();
  if (!battle) return nullptr;
  // Searches only the units on the field, skipping empty slots; unlike find_unit_ref it does not
  // look at board.away, so a unit that has left gives an empty pointer here.
  for (const std::shared_ptr<unit_t>& unit : battle->units)
    if (unit && unit->id == id) return unit;
  return nullptr;
}

// A missing record reads as no flags set, so callers can test bits without a null check of their
// own.
uint32_t menu_record_flags(const unitinf_t* record) { return record ? unit_fields::flags(*record) : 0; }

// Without a record the answer is false, so a list filter that drops specters keeps such an entry.
bool menu_is_specter(const unitinf_t* record) {
  return (menu_record_flags(record) & unit_fields::monster_flag) != 0;
}

// Splits the word into bytes, lowest first, because lef reads a float from little-endian bytes.
// The word 0x3f800000 becomes 00 00 80 3f and reads as 1.0. Shifting instead of copying memory
// keeps this independent of the host's byte order.
float menu_float_word(const ability_record_t& a, size_t word) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(a.words[word] >> (8 * i));
  return lef(bytes);
}

// Gives expand_abilities a new visited set on each call, so one expansion does not affect the
// next. Id 0 stands for no list and gives an empty result. The returned pointers are borrowed, not
// owned.
std::vector<const ability_record_t*> menu_expand(int32_t id) {
  std::vector<const ability_record_t*> out;
  std::set<int32_t> visited;
  if (id != 0) expand_abilities(id, out, visited);
  return out;
}

// The effects of a skill as its summary reads them: the abilities of its list whose kind is one of
// the effect kinds.
std::vector<skill_effect_t> menu_skill_effects(const skill_record_t& skill) {
  std::vector<skill_effect_t> effects;
  for (const ability_record_t* a : menu_expand(skill.ability_id)) {
    const int32_t kind = a->kind();
    // Other ability kinds in the list are passed over, so a skill can have abilities and still
    // give no effects.
    if (kind != menu_effect_kind_raise && kind != menu_effect_kind_lower && kind != menu_effect_kind_c) continue;
    skill_effect_t e;
    e.kind = static_cast<char>(kind);
    e.sub_kind = static_cast<int32_t>(a->words[menu_effect_sub_kind_word]);
    e.ratio = menu_float_word(*a, menu_effect_ratio_word);
    e.flat = menu_float_word(*a, menu_effect_flat_word);
    effects.push_back(e);
  }
  return effects;
}

// The cost a -102 field asks of the unit: its race record's upkeep figure at the level given as key.
class menu_race_cost_source_t : public cost_source_t {
 public:
  // Keeps a reference, so the race record must outlive this object. skill_cost meets this by
  // declaring the unit reference before the source.
  explicit menu_race_cost_source_t(const raceinf_t& race) : race_(race) {}
  int32_t cost(int32_t level) const override { return scaled_level_value(race_, level); }

 private:
  const raceinf_t& race_;
};

// Index 0, 1 and 2 read the 16-bit values at bytes 16, 18 and 20: ground move, water move and
// jump. Without a race record the figure is 0.
uint16_t menu_move(const raceinf_t* race, size_t i) {
  return race ? le_u16(race->bytes.data() + menu_race_moves_at + 2 * i) : 0;
}

// The jump of a unit of the record: raised by the kind-61 abilities of the equipment record of key 0.
int32_t menu_record_jump(uint16_t base) {
  // Summed in 64 bits so that large ability values cannot overflow before the clamp. The word is
  // taken as signed, so an ability may also lower the jump: a base of 3 with values 2 and -1 gives
  // 4.
  int64_t jump = base;
  if (const equip_record_t* equip = find_equip_record(0))
    for (const ability_record_t* a : menu_expand(equip->ability_list))
      if (a->kind() == menu_ability_kind_jump) jump += static_cast<int32_t>(a->words[4]);
  // Keeps the result in the range of the 16-bit field it started from, 0 to 65535.
  return static_cast<int32_t>(std::clamp<int64_t>(jump, 0, 0xffff));
}

/// A reference to a battle unit: its own records, and a player unit's unit data.
unit_ref_t menu_battle_ref(const std::shared_ptr<unit_t>& unit) {
  // The unit must not be null; the callers test it first. The reference shares ownership of the
  // unit and its data, through which the plain race and record pointers are obtained.
  unit_ref_t ref;
  ref.id = unit->id;
  ref.unit = unit;
  // Only a pc_unit_t brings unit data, so for any other unit ref.data stays empty and code that
  // needs it must test for that.
  if (const auto* player = dynamic_cast<const pc_unit_t*>(unit.get())) ref.data = player->data;
  // The unit's own records win over those of its unit data. The data's race record may be missing
  // and is tested, but its unit record is a plain member, so a reference with data has a unit
  // record.
  ref.race = unit->raceinf ? &*unit->raceinf : (ref.data && ref.data->raceinf ? &*ref.data->raceinf : nullptr);
  ref.record = unit->unitinf ? &*unit->unitinf : (ref.data ? &ref.data->unitinf : nullptr);
  return ref;
}

// Resets the entry before anything else, so an id that is not found leaves the default values,
// with -1 in the cocoon slot, and not those of an earlier unit.
bool menu_fill_entry(const unit_ref_t& ref, menu_unit_entry_t& entry) {
  entry = menu_unit_entry_t{};
  if (ref.id == 0) return false;
  entry.id = ref.id;
  const unit_data_t* data = ref.data.get();
  const unit_t* unit = ref.unit.get();
  // The battle unit's race is preferred, then the unit data's, then the record's. The form below
  // follows the same order.
  entry.race = unit ? unit->race : data ? data->race : (ref.record ? static_cast<int32_t>(ref.record->race) : 0);
  const int32_t form =
      unit ? unit->form : data ? data->form : (ref.record ? static_cast<int32_t>(ref.record->variant) : 0);
  // Forms 1, 2 and 4 have a bit each; any other form, 0 included, sets none.
  if (form == 1) entry.flags |= menu_entry_flag::form_1;
  if (form == 2) entry.flags |= menu_entry_flag::form_2;
  if (form == 4) entry.flags |= menu_entry_flag::form_4;
  if (menu_record_flags(ref.record) & menu_unit_bonus_flag) entry.flags |= menu_entry_flag::bonus;
  // The specter and flying bits come from the unit data's record alone, while the bonus bit comes
  // from the reference's record. A unit without data can therefore show as bonus but not as
  // specter or flying.
  const uint32_t data_flags = data ? unit_fields::flags(data->unitinf) : 0;
  if (data_flags & unit_fields::monster_flag) entry.flags |= menu_entry_flag::specter;
  if (data_flags & menu_unit_flying_flag) entry.flags |= menu_entry_flag::flying;

  const int32_t element = ref.record ? le_i32(ref.record->bytes.data() + menu_unit_element_at) : 0;
  // Both element slots take the record's element.
  entry.values[menu_unit_entry_t::element] = element;
  entry.values[menu_unit_entry_t::current_element] = element;
  // Level 1 stands in when there is neither a battle unit nor unit data.
  const int32_t level = unit ? unit->level : data ? data->level : 1;
  if (unit) {
    entry.values[menu_unit_entry_t::equipment] = unit->equipment();
    entry.values[menu_unit_entry_t::level] = unit->level;
    entry.values[menu_unit_entry_t::level + 1] = unit->base_level;
    entry.values[menu_unit_entry_t::level + 2] = unit->effective_level;
  } else {
    // Off the battle there is one level only, so it fills all three slots that a battle unit fills
    // with its level, base level and effective level.
    for (size_t i = 0; i < 3; ++i) entry.values[menu_unit_entry_t::level + i] = level;
  }
  if (ref.race) {
    const uint8_t* r = ref.race->bytes.data();
    // One positive base or growth figure is enough to have both costs worked out. When none is
    // positive, both slots stay 0.
    const bool costs = lef(r + race_cost_base_at) > 0.0f || lef(r + race_upkeep_base_at) > 0.0f ||
                       lef(r + race_cost_growth_at) > 0.0f || lef(r + race_upkeep_growth_at) > 0.0f;
    if (costs) {
      // The figures are taken at level 1 at the lowest, so a unit of level 0 shows the costs of
      // level 1.
      const int32_t at = std::max(level, 1);
      entry.values[menu_unit_entry_t::cost] = race_level_figure(*ref.race, at, race_cost_base_at, race_cost_growth_at);
      entry.values[menu_unit_entry_t::upkeep] = scaled_level_value(*ref.race, at);
    }
  }
  // The first name that is not empty wins: the battle unit's, the record's, then the unit data's.
  // unit_name_of_id prefers the unit data's name, so the two can differ for the same unit.
  std::string name = unit ? unit->name() : std::string();
  if (name.empty() && ref.record) name = ref.record->name();
  if (name.empty() && data) name = data->name;
  entry.name = std::move(name);
  return true;
}

// The list's entries before filtering: the running battle's units, then the record's unit data.
struct menu_list_entry_t {
  // The three flags default to false and are set for battle units only, so an entry from the
  // battle record counts as off the field, not computer-run and not linked.
  int32_t id = 0;
  std::shared_ptr<unit_data_t> data;
  const unitinf_t* record = nullptr;
  bool on_field = false;
  bool computer = false;
  bool linked_player = false;
};

}  // namespace

// Returns a reference whose id is 0 when nothing is found, which is how callers tell a miss. In a
// running battle a matching unit hides the battle record's data of the same id.
unit_ref_t find_unit_ref(int32_t id) {
  return guarded_request(
      [&] {
        unit_ref_t ref;
        if (id == 0) return ref;
        if (system_t* battle = find_battle_process()) {
          // Those that left the field first: a unit there is no longer in the unit table.
          for (const std::vector<std::shared_ptr<unit_t>>* table : {&battle->board.away, &battle->units})
            for (const std::shared_ptr<unit_t>& unit : *table)
              if (unit && unit->id == id) return menu_battle_ref(unit);
        }
        battle_record_t* record = battle_record();
        if (!record) return ref;
        std::shared_ptr<unit_data_t> data = record->units.find(static_cast<gameid::UNIT_ID>(id));
        if (!data) return ref;
        // The id is set only once the data has been found, which keeps 0 as the sign of a miss.
        ref.id = id;
        ref.race = data->raceinf ? &*data->raceinf : nullptr;
        ref.record = &data->unitinf;
        // Moved last because the move empties the local pointer that the race and record lines
        // above read through. The object stays where it is, so those two pointers remain good.
        ref.data = std::move(data);
        return ref;
      },
      unit_ref_t{});
}

// Gathers the entries, removes those that fail each filter whose bit is set, sorts the rest and
// returns their ids. The filters combine as "and": only_on_field with only_specters gives the
// specters on the field. A mask of 0 lists every entry gathered.
std::vector<int32_t> unit_list(uint32_t mask) {
  return guarded_request(
      [&] {
        namespace m = unit_list_mask;
        std::vector<int32_t> ids;
        auto both = [mask](uint32_t a, uint32_t b) { return (mask & a) && (mask & b); };
        // A pair of opposite bits leaves nothing, as does the bit that empties the list.
        if (both(m::drop_computer, m::only_computer) || both(m::only_on_field, m::drop_on_field) ||
            both(m::only_specters, m::drop_specters) || both(m::only_bonus, m::drop_bonus) || (mask & m::none))
          return ids;
        std::vector<menu_list_entry_t> entries;
        // Two guards against listing a unit twice: one by id, the other by unit data object, which
        // also catches data that stands in the record under another id than its battle unit's.
        std::set<int32_t> listed;
        std::set<const unit_data_t*> brought;
        if (system_t* battle = find_battle_process()) {
          for (const std::shared_ptr<unit_t>& unit : battle->units) {
            // The insert does the duplicate test: it fails for an id already listed, so the first
            // unit with an id is kept and later ones are skipped.
            if (!unit || !listed.insert(unit->id).second) continue;
            const unit_ref_t ref = menu_battle_ref(unit);
            // The fourth value marks the entry as on the field; the record's entries further down
            // leave it out and so stay off it.
            menu_list_entry_t e{unit->id, ref.data, ref.record, true};
            e.computer = dynamic_cast<const npc_unit_t*>(unit.get()) != nullptr;
            if (const auto* player = dynamic_cast<const pc_unit_t*>(unit.get())) e.linked_player = bool(player->linked_unit());
            if (ref.data) brought.insert(ref.data.get());
            entries.push_back(std::move(e));
          }
        }
        // A unit data that a unit on the field brought is listed once, as that unit.
        if (battle_record_t* record = battle_record())
          for (const auto& [id, data] : record->units)
            if (data && !brought.count(data.get()) && listed.insert(static_cast<int32_t>(id)).second)
              entries.push_back({static_cast<int32_t>(id), data, &data->unitinf});

        // Turns "keep what passes" into the removal of what does not. It works on the shared list,
        // so each filter sees only what the earlier ones left.
        auto keep = [&](auto&& pass) {
          entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const menu_list_entry_t& e) { return !pass(e); }),
                        entries.end());
        };
        // Drops only units that are both on the field and computer-run, so the battle record's
        // entries pass.
        if (mask & m::drop_computer) keep([](const menu_list_entry_t& e) { return !(e.on_field && e.computer); });
        if (mask & m::only_computer) keep([](const menu_list_entry_t& e) { return e.on_field && e.computer; });
        if (mask & m::drop_on_field) keep([](const menu_list_entry_t& e) { return !e.on_field; });
        if (mask & m::only_on_field) keep([](const menu_list_entry_t& e) { return e.on_field; });
        if (mask & m::drop_specters) keep([](const menu_list_entry_t& e) { return !menu_is_specter(e.record); });
        if (mask & m::only_specters) keep([](const menu_list_entry_t& e) { return menu_is_specter(e.record); });
        // Reads the flag from the unit data, so an entry without data counts as not bonus:
        // drop_bonus keeps it and only_bonus removes it.
        auto bonus = [](const menu_list_entry_t& e) {
          return e.data && (unit_fields::flags(e.data->unitinf) & menu_unit_bonus_flag);
        };
        if (mask & m::drop_bonus) keep([&](const menu_list_entry_t& e) { return !bonus(e); });
        if (mask & m::only_bonus) keep(bonus);
        if (mask & m::only_linked_specters)
          keep([](const menu_list_entry_t& e) { return menu_is_specter(e.record) && e.linked_player; });
        // A specter that comes from the battle record has no link and passes here. With the linked
        // filter set as well, nothing is left.
        if (mask & m::only_unlinked_specters)
          keep([](const menu_list_entry_t& e) { return menu_is_specter(e.record) && !e.linked_player; });
        // Looks at the unit data's own record, where the other specter filters use the reference's
        // record, which for a battle unit may be the unit's own.
        if (mask & m::only_specter_data)
          keep([](const menu_list_entry_t& e) { return e.data && menu_is_specter(&e.data->unitinf); });

        // The record's own order is its id order; entries without unit data come last.
        std::stable_sort(entries.begin(), entries.end(), [](const menu_list_entry_t& a, const menu_list_entry_t& b) {
          // Entries with data go first, then the id decides: 7 with data, 3 without and 5 with
          // data come out as 5, 7, 3.
          if (bool(a.data) != bool(b.data)) return bool(a.data);
          return a.id < b.id;
        });
        for (const menu_list_entry_t& e : entries) ids.push_back(e.id);
        return ids;
      },
      std::vector<int32_t>{});
}

// A false answer after a failure part-way may leave the entry partly filled, so its contents count
// only when the result is true.
bool fill_menu_unit_entry(int32_t id, menu_unit_entry_t& entry) {
  return guarded_request([&] { return menu_fill_entry(find_unit_ref(id), entry); }, false);
}

bool fill_menu_status_entry(int32_t id, menu_status_entry_t& entry) {
  return guarded_request(
      [&] {
        entry = menu_status_entry_t{};
        const unit_ref_t ref = find_unit_ref(id);
        if (!menu_fill_entry(ref, entry.unit)) return false;
        entry.caption = btl_text(menu_caption_text, "???");
        if (ref.data) {
          unit_data_t& data = *ref.data;
          entry.experience = data.experience;
          // The absent tunable gives 99 here, so max_level, tested beside it, is then the bound if
          // it is lower.
          const int32_t cap = btl_config_int(menu_level_cap_index, menu_level_cap_default);
          if (data.level < cap && data.level < max_level) {
            // The distance from the experience held to the total of the next level: a total of 500
            // with 420 held gives 80, and with 530 held it is clamped to 0. The 64-bit difference
            // cannot overflow.
            const int64_t needed = int64_t(experience_of_level(data.level + 1).total) - data.experience;
            entry.experience_needed = static_cast<int32_t>(std::clamp<int64_t>(needed, 0, INT32_MAX));
          }
          const std::array<float, 4>& stats = data.stats_preview();
          // The preview gives one set of figures, so current and maximum are equal until a battle
          // unit replaces them below.
          entry.current = stats;
          entry.maximum = stats;
          entry.action = data.trait_set;
        }
        // Must come after the unit data's part, since it overwrites the figures set there for a
        // unit that has both.
        if (const unit_t* unit = ref.unit.get()) {
          // On the field the figures are the unit's own, its conditions and abilities counted.
          entry.current = {unit->life, unit->spirit, unit->attack, unit->mental};
          // Attack and mental have no separate maximum, so the current value stands in both
          // arrays.
          entry.maximum = {unit->max_life, unit->max_spirit, unit->attack, unit->mental};
          // The trait set from the unit data stays in place when there are no actions or the first
          // one has no skill.
          if (!unit->actions.empty() && unit->actions.front().skill)
            entry.action = static_cast<int32_t>(unit->actions.front().skill->id);
        }
        // These floors hold for all sources. Life shows as at least 1, so a unit at 0 life appears
        // with 1; spirit may be 0 but not negative.
        entry.current[0] = std::max(entry.current[0], 1.0f);
        entry.maximum[0] = std::max(entry.maximum[0], 1.0f);
        entry.current[1] = std::max(entry.current[1], 0.0f);
        entry.maximum[1] = std::max(entry.maximum[1], 0.0f);
        for (size_t i = 0; i < 3; ++i) {
          entry.base_moves[i] = menu_move(ref.race, i);
          entry.moves[i] = entry.base_moves[i];
        }
        // Only the jump gains from equipment here; the two moves stay equal to the race record's.
        entry.moves[2] = menu_record_jump(menu_move(ref.race, 2));
        // Done last because a battle unit's own three figures replace those worked out from the
        // records, while base_moves keeps the record's values for comparison.
        if (const unit_t* unit = ref.unit.get()) entry.moves = {unit->ground_move, unit->water_move, unit->jump};
        return true;
      },
      false);
}

// A unit without a record gives the bare folder and scale 1, whereas a failure gives an empty path
// and scale 0.
std::pair<std::string, float> unit_model_path(int32_t id) {
  using answer_t = std::pair<std::string, float>;
  return guarded_request(
      [&]() -> answer_t {
        const unit_ref_t ref = find_unit_ref(id);
        if (!ref.record) return {"unit\\", 1.0f};
        // Pads the image number to at least three digits: 7 gives "unit\ch007" and 1234 gives
        // "unit\ch1234". The longest 32-bit integer also fits the buffer.
        char image[32];
        std::snprintf(image, sizeof image, "ch%03d", le_i32(ref.record->bytes.data() + menu_unit_image_at));
        return {std::string("unit\\") + image, lef(ref.record->bytes.data() + menu_unit_scale_at)};
      },
      answer_t{});
}

std::vector<skill_entry_t> unit_skill_list(int32_t id) {
  return guarded_request(
      [&] {
        const unit_ref_t ref = find_unit_ref(id);
        // A battle unit settles the answer even when none of its actions has a skill; the unit
        // data is not asked in its place.
        if (ref.unit) {
          std::vector<skill_entry_t> entries;
          for (const action_entry_t& a : ref.unit->actions)
            if (a.skill) entries.push_back({static_cast<int32_t>(a.skill->id), a.required_level, a.value});
          return entries;
        }
        return ref.data ? ref.data->skill_entries() : std::vector<skill_entry_t>{};
      },
      std::vector<skill_entry_t>{});
}

std::vector<int32_t> linked_units_of(int32_t id) {
  return guarded_request(
      [&] {
        // Only the running battle's player units are linked to another unit.
        std::vector<int32_t> linked;
        system_t* battle = find_battle_process();
        if (!battle) return linked;
        // Compares the id of each link's target only, so the unit asked about need not stand on
        // the field itself.
        for (const std::shared_ptr<unit_t>& unit : battle->units)
          if (const auto* player = dynamic_cast<const pc_unit_t*>(unit.get()))
            if (const std::shared_ptr<unit_t> other = player->linked_unit(); other && other->id == id)
              linked.push_back(player->id);
        return linked;
      },
      std::vector<int32_t>{});
}

// Uses the level the caller gives, not the unit's own, and passes it on unchanged, without the
// floor of 1 that menu_fill_entry applies.
std::pair<int32_t, int32_t> unit_cost_pair(int32_t id, int32_t level) {
  using answer_t = std::pair<int32_t, int32_t>;
  return guarded_request(
      [&]() -> answer_t {
        const unit_ref_t ref = find_unit_ref(id);
        if (!ref.race) return {0, 0};
        return {race_level_figure(*ref.race, level, race_cost_base_at, race_cost_growth_at),
                scaled_level_value(*ref.race, level)};
      },
      answer_t{0, 0});
}

std::optional<int32_t> skill_cost(int32_t skill, int32_t id) {
  return guarded_request(
      [&]() -> std::optional<int32_t> {
        const skill_record_t* record = find_skill_record(skill);
        const unit_ref_t ref = find_unit_ref(id);
        // A reference with neither unit nor data is a miss, and the lines below rely on having one
        // of the two. No value means the cost is unknown, which differs from a cost of 0.
        if (!record || (!ref.data && !ref.unit)) return std::nullopt;
        // The battle unit's own spirit when it is on the field, else the unit data's preview.
        const float spirit = ref.unit ? ref.unit->spirit : ref.data->stats_preview()[1];
        // Off the field the preview's spirit serves as both the current and the base amount, as if
        // the unit were at full spirit.
        const float base = ref.unit ? ref.unit->max_spirit : spirit;
        const int32_t level = ref.unit ? ref.unit->level : ref.data->level;
        const float field = lef(record->bytes.data() + menu_skill_cost_at);
        // Without a race record there is nothing to ask for a level-based cost, so resolve_cost
        // gets a null source.
        if (!ref.race) return resolve_cost(field, spirit, base, nullptr, level);
        const menu_race_cost_source_t source(*ref.race);
        return resolve_cost(field, spirit, base, &source, level);
      },
      std::nullopt);
}

int32_t skill_fixed_cost(int32_t skill) {
  return guarded_request(
      [&] {
        const skill_record_t* record = find_skill_record(skill);
        if (!record) return 0;
        // Rounded first so that the float can be compared with the integer marker. The marker is
        // tested before the kind, so a skill of kind 3 that carries it also gives -1.
        const int32_t field = round_half_even_saturating(lef(record->bytes.data() + menu_skill_cost_at));
        if (field == cost_from_source) return -1;
        return record->kind == menu_skill_item_kind ? field : 0;
      },
      0);
}

// The offset applies to the first band only: 5 with offset -1 gives 4, and 0 gives -1. In the
// other bands 155 gives 5, 149 gives 49 and 185 gives 85, while 250 and negative values give 0.
int32_t range_to_area(int32_t v, int32_t offset) {
  if (v >= 0 && v <= 99) return v + offset;
  // The narrower bands are taken before the band that holds them.
  if (v >= 150 && v <= 159) return v - 150;
  if (v >= 160 && v <= 169) return v - 160;
  if (v >= 170 && v <= 179) return v - 170;
  // Has to stay below the three narrower tests: placed first, it would turn 155 into 55.
  if (v >= 100 && v <= 199) return v - 100;
  return 0;
}

bool skill_range_info(int32_t skill, bool& ranged, int32_t& range, int32_t& area) {
  // Cleared outside the guarded part, so an unknown skill leaves defined values behind the false
  // answer.
  ranged = false;
  range = 0;
  area = 0;
  return guarded_request(
      [&] {
        const skill_record_t* record = find_skill_record(skill);
        if (!record) return false;
        const int32_t range_field = le_i32(record->bytes.data() + menu_skill_range_at);
        ranged = range_field >= 100 && range_field < 200;
        // The range is one less than its field and the area is not: a value of 3 in both gives
        // range 2 and area 3. A range field of 103 sets ranged and gives 3, since the offset does
        // not reach that band.
        range = range_to_area(range_field, -1);
        area = range_to_area(le_i32(record->bytes.data() + menu_skill_area_at), 0);
        return true;
      },
      false);
}

int32_t skill_attribute_or(int32_t skill, int32_t own) {
  return guarded_request(
      [&] {
        const skill_record_t* record = find_skill_record(skill);
        if (!record) return 0;
        // The value -1 in the record means the skill takes the attribute passed in by the caller;
        // a record's own 0 looks the same as a missing record.
        return record->attribute == -1 ? own : record->attribute;
      },
      0);
}

int32_t unit_form_of_element(int32_t unit, int32_t element) {
  return guarded_request(
      [&] {
        // The table's order decides: of two matching records, the first with variant 0 or 4 gives
        // the answer. A match with another variant is passed over, so variants 2 then 4 give 1.
        for (const unitinf_t& r : unit_table().records()) {
          if (static_cast<int32_t>(r.race) != unit) continue;
          if (le_i32(r.bytes.data() + menu_unit_element_at) != element) continue;
          if (r.variant == 0) return 0;
          if (r.variant == 4) return 1;
        }
        return -1;
      },
      -1);
}

uint32_t skill_effect_flags(int32_t skill) {
  return guarded_request(
      [&] {
        const skill_record_t* record = find_skill_record(skill);
        if (!record) return 0u;
        // The shift brings bits 26 and 27 down to 2 and 3 and the mask drops the rest: a usage of
        // 0x04000000 gives 4, or 5 together with a raising effect.
        return ((record->usage >> 24) & 0xcu) | effect_kind_flags(menu_skill_effects(*record));
      },
      0u);
}

// Has no guard of its own; skill_summary_text calls it inside one, while a direct caller meets a
// failure itself. The description stays empty when the skill has no name entry.
skill_view_t skill_view_of(const skill_record_t& record) {
  skill_view_t view;
  view.flag_byte = record.bytes[menu_skill_flag_byte_at];
  view.effects = menu_skill_effects(record);
  if (std::optional<name_entry_t> name = btl_name_entry(static_cast<int32_t>(record.id)))
    view.description = name->texts[1];
  return view;
}

std::string skill_summary_text(int32_t skill, int32_t id) {
  return guarded_request(
      [&] {
        const skill_record_t* record = find_skill_record(skill);
        if (!record) return std::string();
        const skill_view_t view = skill_view_of(*record);
        const unit_ref_t ref = find_unit_ref(id);
        // Stays empty, with level 0, for a unit without unit data, even when that unit is on the
        // field. The summary is still made.
        std::optional<int32_t> race;
        int32_t level = 0;
        if (ref.data) {
          race = ref.data->race;
          level = ref.data->level;
        }
        const skill_summary_t s = skill_summary(view, race, level);
        // Each component is masked to 8 bits and prints as two digits, so the tag is eight
        // characters and fits: 0xff8000 becomes "[ff8000]".
        char colour[16];
        std::snprintf(colour, sizeof colour, "[%02x%02x%02x]", unsigned(s.colour >> 16 & 0xff),
                      unsigned(s.colour >> 8 & 0xff), unsigned(s.colour & 0xff));
        return colour + s.text + "[]";
      },
      std::string());
}

bool ability_is_marked(int32_t ability) {
  return guarded_request(
      [&] {
        const ability_record_t* record = tables().ability_record(ability);
        // Word 3 begins at byte 12. An ability without a record counts as not marked.
        return record && (record->words[3] & 0x1u) != 0;
      },
      false);
}

bool has_ability_kind_48(int32_t id) {
  return guarded_request(
      [&] {
        // A unit of the record carries no equipment: its record is that of key 0.
        if (find_unit_ref(id).id == 0) return false;
        // The id only has to exist: for every unit found, the same equipment record of key 0 is
        // searched.
        const equip_record_t* equip = find_equip_record(0);
        if (!equip) return false;
        for (const ability_record_t* a : menu_expand(equip->ability_list))
          if (a->kind() == menu_ability_kind_48) return true;
        return false;
      },
      false);
}

std::string unit_name_of_id(int32_t id) {
  return guarded_request(
      [&] {
        // A party member keeps the name its unit data was given; a monster has its record's.
        if (const std::shared_ptr<unit_t> unit = menu_battle_unit(id))
          return unit->unit_data() ? unit->unit_data()->name : unit->name();
        // Reached by units off the field as well, since the search above covers only those on it.
        const unit_ref_t ref = find_unit_ref(id);
        return ref.data ? ref.data->name : std::string();
      },
      std::string());
}

int32_t unit_level_of(int32_t id) {
  return guarded_request(
      [&] {
        const unit_ref_t ref = find_unit_ref(id);
        // Reads the unit data's level, not the battle unit's, so a unit without data gives 0 even
        // while it fights.
        return ref.data ? ref.data->level : 0;
      },
      0);
}

bool unit_exists(int32_t id) {
  return guarded_request(
      [&] {
        find_unit_ref(id);
        return false;
      },
      false);
}

bool refresh_unit_race(int32_t id) {
  return guarded_request(
      [&] {
        if (menu_battle_running()) return false;
        const unit_ref_t ref = find_unit_ref(id);
        if (!ref.data) return false;
        // Acts on the shared unit data itself, so the change outlasts this call. The reference's
        // race pointer was taken before the refresh and should not be read after it.
        ref.data->refresh_raceinf();
        return true;
      },
      false);
}

bool set_unit_level(int32_t id, int32_t level) {
  return guarded_request(
      [&] {
        if (menu_battle_running()) return false;
        const unit_ref_t ref = find_unit_ref(id);
        if (!ref.data) return false;
        // Changes the shared unit data object, not a copy, and passes the level on as given.
        ref.data->set_level(level);
        return true;
      },
      false);
}

void look_at_unit_of_id(int32_t id) {
  guarded_request(
      [&] {
        // The camera belongs to the running battle; outside one there is nothing to turn.
        const std::shared_ptr<unit_t> unit = menu_battle_unit(id);
        // A unit that has left the field is not found by this search, so the camera stays as it is
        // for one.
        if (!unit) return false;
        system_t* battle = find_battle_process();
        return battle && battle->look_at_unit_if_free(unit);
      },
      false);
}

int32_t skill_slot_limit() { return menu_skill_slots; }

std::string unit_default_name(int32_t unit) {
  return guarded_request(
      [&] {
        // Takes a unit number and not the id of a particular unit, so no battle or unit data is
        // consulted.
        const unitinf_t* record = find_unitinf(unit, 0).first;
        return record ? record->name() : std::string();
      },
      std::string());
}

int32_t level_limit() {
  // Both an absent tunable and a failed read give 1, so a caller cannot tell these from a limit
  // that is really 1.
  return guarded_request([] { return btl_config_int(menu_level_cap_index, menu_level_limit_default); },
                      menu_level_limit_default);
}

}  // namespace kestrin::battle
