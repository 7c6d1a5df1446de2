#pragma once
// The story's game data interface: requests keyed by a data id and up to
// three keys that read and change the battle record (results, counters, the
// party's unit data, races, items, skills, limits, the specter set), the
// difficulty setting, and, through a seam, the running battle.

#include <cstdint>
#include <optional>

#include "battle/system/mk_value.h"

namespace kestrin {

/// The data ids (`MKD_` of the scripts).
inline constexpr int32_t MKD_None = 0;
inline constexpr int32_t MKD_LatestBattle = 1;
inline constexpr int32_t MKD_CumulativeBattle = 2;
inline constexpr int32_t MKD_RaceInfo = 3;
inline constexpr int32_t MKD_UnitInfo = 4;
inline constexpr int32_t MKD_UnitCount = 5;
inline constexpr int32_t MKD_EnumUnit = 6;
inline constexpr int32_t MKD_AddUnit = 7;
inline constexpr int32_t MKD_ItemInfo = 8;
inline constexpr int32_t MKD_StockItemCount = 9;
inline constexpr int32_t MKD_EnumStockItem = 10;
inline constexpr int32_t MKD_AttendantLimit = 11;
inline constexpr int32_t MKD_SitterLimit = 12;
inline constexpr int32_t MKD_BattleItemLimit = 13;
inline constexpr int32_t MKD_Money = 14;
inline constexpr int32_t MKD_AddMoney = 15;
inline constexpr int32_t MKD_CameraAt = 16;
inline constexpr int32_t MKD_CameraAxis = 17;
inline constexpr int32_t MKD_CameraAngle = 18;
inline constexpr int32_t MKD_CameraDis = 19;
inline constexpr int32_t MKD_CombinableLimit = 20;
inline constexpr int32_t MKD_CanAddAttendant = 21;
inline constexpr int32_t MKD_CanAddCombainable = 22;
inline constexpr int32_t MKD_CanAddUnit = 23;
inline constexpr int32_t MKD_IsOnlineUnitData = 24;
inline constexpr int32_t MKD_OnlineMatchMode = 25;
inline constexpr int32_t MKD_NotifySkill = 26;
inline constexpr int32_t MKD_NotifySkillUnit = 27;
inline constexpr int32_t MKD_SkillInfo = 28;
inline constexpr int32_t MKD_LeaveUnit = 29;
inline constexpr int32_t MKD_LevelLimit = 30;
inline constexpr int32_t MKD_ExistSpecter = 31;
inline constexpr int32_t MKD_SpecterCount = 32;
inline constexpr int32_t MKD_EnumSpecter = 33;
inline constexpr int32_t MKD_AddBtlUnit = 34;
inline constexpr int32_t MKD_Difficulty = 35;

/// Sub-ids of `MKD_RaceInfo`.
inline constexpr int32_t RINF_Exist = 1;
inline constexpr int32_t RINF_Name = 2;
inline constexpr int32_t RINF_Specter = 3;
inline constexpr int32_t RINF_Face = 4;
inline constexpr int32_t RINF_ExceptAppend = 5;

/// Sub-ids of `MKD_UnitInfo`.
inline constexpr int32_t UINF_Exist = 1;
inline constexpr int32_t UINF_Name = 2;
inline constexpr int32_t UINF_Specter = 3;
inline constexpr int32_t UINF_Race = 100;
inline constexpr int32_t UINF_Form = 101;
inline constexpr int32_t UINF_Attendant = 102;
inline constexpr int32_t UINF_Element = 103;
inline constexpr int32_t UINF_Level = 104;
inline constexpr int32_t UINF_Exp = 105;
inline constexpr int32_t UINF_Equipment = 106;
inline constexpr int32_t UINF_ItemCount = 107;
inline constexpr int32_t UINF_EnumItem = 108;
inline constexpr int32_t UINF_CombineRemain = 112;
inline constexpr int32_t UINF_Param = 113;
inline constexpr int32_t UINF_OriginalParam = 114;
inline constexpr int32_t UINF_EquippedParam = 115;
inline constexpr int32_t UINF_Heredity = 116;
inline constexpr int32_t UINF_Individual = 117;
/// Sub-ids of `MKD_UnitInfo` that only a running battle answers.
inline constexpr int32_t UINF_Camera = 200;
inline constexpr int32_t UINF_Escape = 201;
inline constexpr int32_t UINF_OutOfHiding = 202;

/// Sub-ids of `MKD_ItemInfo` and `MKD_SkillInfo`.
inline constexpr int32_t IINF_Exist = 1;
inline constexpr int32_t IINF_Name = 2;
inline constexpr int32_t IINF_Stock = 100;
inline constexpr int32_t SINF_Name = 1;

/// A key that counts as 0 where a table reads 0 for absent.
inline constexpr int32_t mk_absent_key = 2147483647;

/// Reads a datum: the difficulty setting as stored, the running battle's camera, else the record;
/// a failing or unknown request, or an exception (logged), gives the signed 0.
mk_value_t get_mk_data(int32_t id, int32_t a, int32_t b, double d);
/// The same datum; none for a failing or unknown request or an exception (logged).
std::optional<mk_value_t> find_mk_data(int32_t id, int32_t a, int32_t b, double d);
/// Writes a datum and gives its status: the difficulty setting unclamped (1), the running battle first for
/// the ids it answers, else the record; an exception (logged) gives 0.
int32_t set_mk_data(int32_t id, const mk_value_t& value, int32_t a, int32_t b, double d1, double d2);

/// The record's answer; none when the request fails.
std::optional<mk_value_t> get_record_mk_data(int32_t id, int32_t a, int32_t b, double d);
/// The record's status of a write.
int32_t set_record_mk_data(int32_t id, const mk_value_t& value, int32_t a, int32_t b, double d1, double d2);

namespace battle {

/// What the running battle answers of the game data interface; the default has no battle and
/// answers nothing.
class battle_data_services_t {
 public:
  virtual ~battle_data_services_t() = default;
  /// The camera ids (16-19) of the running battle; none when not answered.
  virtual std::optional<mk_value_t> get_battle_mk_data(int32_t /*id*/, int32_t /*a*/, int32_t /*b*/,
                                                       double /*d*/) {
    return std::nullopt;
  }
  /// The ids 4, 16-19 and 34 on the running battle; none when not answered.
  virtual std::optional<int32_t> set_battle_mk_data(int32_t /*id*/, const mk_value_t& /*value*/,
                                                    int32_t /*a*/, int32_t /*b*/, double /*d1*/,
                                                    double /*d2*/) {
    return std::nullopt;
  }
};

/// The services in use (the default until one is set).
battle_data_services_t& battle_data_services();
/// Installs services (null restores the default); the caller keeps them alive.
void set_battle_data_services(battle_data_services_t* services);

}  // namespace battle

}  // namespace kestrin
