/*
 * Answers numbered requests to read or change game data, such as the battle tallies, units, races,
 * specters, limits and difficulty. A read enters at find_mk_data and a write at set_mk_data; each
 * serves the difficulty from the settings, offers certain ids to the installed battle services,
 * and passes what they leave unanswered to the battle record. Reads give an empty optional for a
 * request that has no answer, which get_mk_data turns into a default value. Writes give 0 for
 * failure and otherwise a non-zero status or id. The record functions need a battle record and
 * fail without one, while the difficulty works either way.
 */
#include "battle/system/game_data.h"

#include <exception>
#include <iterator>

#include "app/MainSettings.h"
#include "battle/system/battle_record.h"
#include "battle/system/bytes.h"
#include "battle/system/item_info.h"
#include "battle/system/services.h"
#include "battle/system/tunables.h"
#include "battle/system/unit_data.h"
#include "engine/LogStream.h"

namespace kestrin {

namespace {

/// The answer of the limits that have no table.
constexpr int32_t game_data_no_limit = 999;
constexpr int32_t game_data_money = 1000000;
/// The specter set is full at this many entries.
constexpr size_t game_data_specter_room = 999;
/// The level cap tunable and its answer when absent.
constexpr int32_t game_data_level_limit_index = 20;
// With no value in the config table the cap reads as 1, so a missing tunable gives the lowest cap,
// not an unlimited one.
constexpr int32_t game_data_level_limit_default = 1;
/// `UINF_Form` accepts forms below this.
constexpr int32_t game_data_form_end = 11;
/// `MKD_AddUnit` a = 2 asks for this form's record.
constexpr int32_t game_data_added_form = 4;
/// "btlUnit" fields read here.
constexpr size_t game_data_face_at = 36;
constexpr size_t game_data_element_at = 48;
// Tested against the unit record's flag word, the same word that holds the monster flag.
constexpr uint32_t game_data_except_append_flag = 1u << 16;
/// "btlRace" fields: ground move, water move and jump (16 bits each).
constexpr size_t game_data_moves_at = 16;

battle::battle_data_services_t game_data_default_services;
// Points at the default object from the start, so battle_data_services can dereference it without
// a null check.
battle::battle_data_services_t* game_data_services = &game_data_default_services;

// An omitted key then means the first choice of a request: the latest result, the battle count,
// the count of all units or the first unit. Keys that are themselves ids are not passed through
// here.
int32_t game_data_key(int32_t key) { return key == mk_absent_key ? 0 : key; }

/// A double key: NaN 0, else truncated.
int32_t game_data_index(double d) { return mk_convert::double_to_int(d); }

bool game_data_monster(const unitinf_t& unit) { return unit_fields::flags(unit) & unit_fields::monster_flag; }

// Gives null for an id the record does not hold; callers test for that before they use the unit.
std::shared_ptr<unit_data_t> game_data_unit(battle_record_t& record, int32_t id) {
  return record.units.find(static_cast<gameid::UNIT_ID>(id));
}

// The selector b picks the field and d, truncated to k, picks a part of it, such as which stat. An
// unknown unit gives no answer even for UINF_Exist, so a caller sees "not there" as an empty
// optional and not as 0. Several fields have no data behind them here and answer a fixed 0, but
// still check k where they take one.
std::optional<mk_value_t> game_data_unit_info(battle_record_t& record, int32_t a, int32_t b, double d) {
  const std::shared_ptr<unit_data_t> unit = game_data_unit(record, a);
  if (!unit) return std::nullopt;
  const int32_t k = game_data_index(d);
  switch (b) {
    case UINF_Exist:
      return mk_value_t::of_int(1);
    case UINF_Name:
      return mk_value_t::of_text(unit->name);
    case UINF_Specter:
    case UINF_Attendant:
      return mk_value_t::of_int(game_data_monster(unit->unitinf) ? 1 : 0);
    case UINF_Race:
      return mk_value_t::of_int(unit->race);
    case UINF_Form:
      return mk_value_t::of_int(unit->form);
    case UINF_Element:
      return mk_value_t::of_int(battle::le_i32(unit->unitinf.bytes.data() + game_data_element_at));
    case UINF_Level:
      // Parts 0 and 2 both read the one stored level, and part 1 is a constant 0.
      if (k == 0 || k == 2) return mk_value_t::of_int(unit->level);
      if (k == 1) return mk_value_t::of_int(0);
      return std::nullopt;
    case UINF_Exp:
      return mk_value_t::of_int(unit->experience);
    case UINF_Equipment:
    case UINF_ItemCount:
      return mk_value_t::of_int(0);
    case UINF_CombineRemain:
      if (k == 0 || k == 1) return mk_value_t::of_int(0);
      return std::nullopt;
    case UINF_Param:
    case UINF_OriginalParam:
    case UINF_EquippedParam:
      // Parts 0 to 3 are the four stats and come from the unit; the three selectors share this
      // answer, so no difference between original and equipped values is made here.
      if (k >= 0 && k <= 3) return mk_value_t::of_double(unit->stats_preview()[static_cast<size_t>(k)]);
      // Parts 4 to 6 are the 16-bit moves in the race record: k = 5 reads at 16 + 2 * 1 = byte 18.
      // A unit without a race record falls through to no answer.
      if (k >= 4 && k <= 6 && unit->raceinf)
        return mk_value_t::of_uint(battle::le_u16(unit->raceinf->bytes.data() + game_data_moves_at +
                                                  2 * static_cast<size_t>(k - 4)));
      return std::nullopt;
    case UINF_Heredity:
    case UINF_Individual:
      if (k >= 0 && k <= 3) return mk_value_t::of_int(0);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<mk_value_t> game_data_race_info(battle_record_t& record, int32_t race, int32_t b) {
  // Existence means that the record holds a unit of the race, not that the race is in the tables.
  // It is settled before the table lookup, so a race unknown to the tables gets 0 here and no
  // answer for the other fields.
  if (b == RINF_Exist) {
    for (const auto& [id, unit] : record.units)
      if (unit->race == race) return mk_value_t::of_int(1);
    return mk_value_t::of_int(0);
  }
  // Race questions are answered from the record of form 0, whatever forms the held units have.
  const unitinf_t* unit = battle::find_unitinf(race, 0).first;
  if (!unit) return std::nullopt;
  switch (b) {
    case RINF_Name:
      return mk_value_t::of_text(unit->name());
    case RINF_Specter:
      return mk_value_t::of_int(game_data_monster(*unit) ? 1 : 0);
    case RINF_Face:
      return mk_value_t::of_int(battle::le_i32(unit->bytes.data() + game_data_face_at));
    case RINF_ExceptAppend:
      return mk_value_t::of_int(unit_fields::flags(*unit) & game_data_except_append_flag ? 1 : 0);
    default:
      return std::nullopt;
  }
}

std::optional<mk_value_t> game_data_item_info(int32_t item, int32_t b) {
  switch (b) {
    case IINF_Exist:
    case IINF_Stock:
      return mk_value_t::of_int(0);
    case IINF_Name: {
      // The name is given only when both the item and its name entry were found; either one
      // missing means no answer.
      const battle::item_info_t info(item);
      if (info.name && info.item) return mk_value_t::of_text(info.name->texts[0]);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

/// The a-th element of an ordered container; none for an index outside it.
template <typename Container>
auto game_data_nth(const Container& c, int32_t a) -> std::optional<decltype(c.begin())> {
  // A negative index fails as one past the end does.
  if (a < 0 || static_cast<size_t>(a) >= c.size()) return std::nullopt;
  // Steps from the beginning, so the index follows the container's own order and can shift when
  // entries are added or removed. Callers must not keep the iterator across such a change.
  return std::next(c.begin(), a);
}

}  // namespace

// ---- reads ----

std::optional<mk_value_t> get_record_mk_data(int32_t id, int32_t a, int32_t b, double d) {
  // Fetched anew for each request, so nothing here holds on to a record between calls.
  battle_record_t* record = battle_record();
  if (!record) return std::nullopt;
  switch (id) {
    case MKD_LatestBattle:
      switch (game_data_key(a)) {
        case 0:
          return mk_value_t::of_int(record->latest_r);
        case 1:
          return mk_value_t::of_int(record->latest_wr);
        case 2:
          return mk_value_t::of_int(record->latest_lr);
        default:
          return std::nullopt;
      }
    case MKD_CumulativeBattle:
      switch (game_data_key(a)) {
        case 0:
          return mk_value_t::of_uint(record->battle_count);
        case 1:
          return mk_value_t::of_uint(record->won_count);
        case 2:
          return mk_value_t::of_uint(record->lost_count);
        case 3:
          return mk_value_t::of_uint(record->escape_count);
        default:
          return std::nullopt;
      }
    case MKD_RaceInfo:
      return game_data_race_info(*record, a, b);
    case MKD_UnitInfo:
      return game_data_unit_info(*record, a, b, d);
    case MKD_UnitCount:
      switch (game_data_key(a)) {
        case 0:
          return mk_value_t::of_int(static_cast<int32_t>(record->units.size()));
        case 1: {
          int32_t count = 0;
          // Counts the units without the monster flag, so this figure can be lower than the plain
          // size given for key 0.
          for (const auto& [unit_id, unit] : record->units) count += game_data_monster(unit->unitinf) ? 0 : 1;
          return mk_value_t::of_int(count);
        }
        case 2:
        case 4:
          return mk_value_t::of_int(static_cast<int32_t>(record->specters.size()));
        case 3:
        case 5:
          return mk_value_t::of_int(0);
        default:
          return std::nullopt;
      }
    case MKD_EnumUnit:
      // Answers with the unit's id, which can then be used as the key of an MKD_UnitInfo request.
      if (auto it = game_data_nth(record->units, game_data_key(a))) return mk_value_t::of_uint((*it)->first);
      return std::nullopt;
    case MKD_ItemInfo:
      return game_data_item_info(a, b);
    case MKD_StockItemCount:
      return mk_value_t::of_int(0);
    case MKD_AttendantLimit:
    case MKD_CombinableLimit:
      return mk_value_t::of_int(game_data_no_limit);
    case MKD_BattleItemLimit:
      if (a == 0) {
        // The current mode is used if its number is 0; otherwise, or with no current mode,
        // select_mode(0) supplies the one whose limit is read.
        const mode_record_t* mode =
            record->mode && record->mode->number == 0 ? record->mode : &record->select_mode(0);
        return mk_value_t::of_int(mode->item_limit);
      }
      if (a == 1) return mk_value_t::of_int(game_data_no_limit);
      return std::nullopt;
    case MKD_Money:
      if (a == 0) return mk_value_t::of_int(0);
      if (a == 1) return mk_value_t::of_int(game_data_money);
      return std::nullopt;
    case MKD_CanAddAttendant:
      // With 998 specters there is room for one more; at 999 the answer becomes 0.
      return mk_value_t::of_int(record->specters.size() < game_data_specter_room ? 1 : 0);
    case MKD_CanAddCombainable:
      return mk_value_t::of_int(1);
    case MKD_CanAddUnit:
      // Id 0 is refused, as is an id already in the specter set.
      return mk_value_t::of_int(a != 0 && !record->specters.count(a) ? 1 : 0);
    case MKD_IsOnlineUnitData:
    case MKD_OnlineMatchMode:
    case MKD_NotifySkill:
    case MKD_NotifySkillUnit:
      return mk_value_t::of_int(0);
    case MKD_SkillInfo: {
      // The id must have a skill record and the name is the one field served. A skill that lacks a
      // name entry still answers, with an empty text.
      if (!battle::find_skill_record(a) || b != SINF_Name) return std::nullopt;
      const std::optional<battle::name_entry_t> name = battle::btl_name_entry(a);
      return mk_value_t::of_text(name ? name->texts[0] : std::string());
    }
    case MKD_LevelLimit:
      return mk_value_t::of_int(
          battle::btl_config_int(game_data_level_limit_index, game_data_level_limit_default));
    case MKD_ExistSpecter:
      return mk_value_t::of_int(record->specters.count(a) ? 1 : 0);
    case MKD_SpecterCount:
      return mk_value_t::of_int(static_cast<int32_t>(record->specters.size()));
    case MKD_EnumSpecter:
      // The first dereference opens the optional and the second reads the id that the iterator
      // stands on.
      if (auto it = game_data_nth(record->specters, a)) return mk_value_t::of_int(**it);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<mk_value_t> find_mk_data(int32_t id, int32_t a, int32_t b, double d) {
  // The second argument is the fallback, an empty answer, so a guarded failure looks the same to
  // the caller as an unanswered request.
  return battle::guarded_request(
      [&]() -> std::optional<mk_value_t> {
        if (id == MKD_Difficulty) return mk_value_t::of_int(Settings().BattleDifficulty);
        // The camera ids go to the services first. An empty reply falls through to the record,
        // which has no case for them, so the request ends without an answer.
        if (id >= MKD_CameraAt && id <= MKD_CameraDis) {
          if (std::optional<mk_value_t> answer =
                  battle::battle_data_services().get_battle_mk_data(id, a, b, d))
            return answer;
        }
        return get_record_mk_data(id, a, b, d);
      },
      std::optional<mk_value_t>{});
}

mk_value_t get_mk_data(int32_t id, int32_t a, int32_t b, double d) {
  // A caller that must tell "no answer" from a default value has to use find_mk_data.
  return find_mk_data(id, a, b, d).value_or(mk_value_t{});
}

// ---- writes ----

int32_t set_record_mk_data(int32_t id, const mk_value_t& value, int32_t a, int32_t b, double d1,
                           double /*d2*/) {
  battle_record_t* record = battle_record();
  if (!record) return 0;
  switch (id) {
    case MKD_UnitInfo: {
      const std::shared_ptr<unit_data_t> unit = game_data_unit(*record, a);
      if (!unit) return 0;
      switch (b) {
        case UINF_Form: {
          const int32_t form = value.to_int();
          if (form >= game_data_form_end) return 0;
          unit->change_form(form);
          // Success is judged by reading the form back, so a change that did not take effect gives
          // 0.
          return unit->form == form ? 1 : 0;
        }
        case UINF_Level:
          // Here d1 selects the action: 0 stores the value as the level, while 1 ignores the value
          // and refreshes the unit's race record.
          switch (game_data_index(d1)) {
            case 0:
              return unit->set_level(value.to_int()) ? 1 : 0;
            case 1:
              unit->refresh_raceinf();
              return 1;
            default:
              return 0;
          }
        case UINF_Exp:
          return unit->set_experience(value.to_int()) ? 1 : 0;
        default:
          return 0;
      }
    }
    case MKD_AddUnit: {
      if (a != 0 && a != 2) return 0;
      const int32_t race = value.to_int();
      const unitinf_t* unit = battle::find_unitinf(race, a == 0 ? 0 : game_data_added_form).first;
      // Monsters are refused, as is a race with no record in the requested form, before anything
      // is made.
      if (!unit || game_data_monster(*unit)) return 0;
      const std::shared_ptr<unit_data_t> made = record->make_unit_data(race);
      // The result is the new unit's id and not a plain 1, so callers can address the unit at
      // once; 0 means that none was made.
      return made ? static_cast<int32_t>(made->id) : 0;
    }
    case MKD_NotifySkill:
      return 1;
    case MKD_ExistSpecter:
      return record->set_specter(a, value.to_int() != 0) ? 1 : 0;
    default:
      return 0;
  }
}

int32_t set_mk_data(int32_t id, const mk_value_t& value, int32_t a, int32_t b, double d1, double d2) {
  return battle::guarded_request(
      [&]() -> int32_t {
        if (id == MKD_Difficulty) {
          Settings().BattleDifficulty = value.to_int();
          return 1;
        }
        // Unit changes are offered to the running battle before the stored record, unlike unit
        // reads, which go straight to the record. A status of 0 from the services is still an
        // answer and ends the request; only an empty one lets the record try.
        if (id == MKD_UnitInfo || (id >= MKD_CameraAt && id <= MKD_CameraDis) || id == MKD_AddBtlUnit) {
          if (std::optional<int32_t> status =
                  battle::battle_data_services().set_battle_mk_data(id, value, a, b, d1, d2))
            return *status;
        }
        return set_record_mk_data(id, value, a, b, d1, d2);
      },
      0);
}

// ---- the running battle's side ----

namespace battle {

battle_data_services_t& battle_data_services() { return *game_data_services; }

// The pointer is not owned: the caller keeps the services alive until others are installed, or
// passes null to go back to the default.
void set_battle_data_services(battle_data_services_t* services) {
  game_data_services = services ? services : &game_data_default_services;
}

}  // namespace battle

}  // namespace kestrin
