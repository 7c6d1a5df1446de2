#pragma once
// The arguments of the story's game data requests that the running battle
// answers, read once here so that every number a script passes is safe to
// use: the seconds of a camera move, the unit to add and where, and the
// flag handed to a unit's effect.

#include <cstdint>

namespace kestrin::battle {

/// The seconds of a camera move when the script gives none that can be used.
inline constexpr float mk_default_move_seconds = 10.0f;

/// The seconds a camera move of the game data takes: d1, 10 when it is not a number or infinite, 0 for a
/// negative value.
float mk_move_seconds(double d1);

/// The "btlEffect" numbers played on a unit that appears: of side 0 and of the other sides.
inline constexpr int32_t mk_appear_effect_player = 101;
inline constexpr int32_t mk_appear_effect_other = 100;
/// The "btlEffect" number played on a unit that escapes.
inline constexpr int32_t mk_escape_effect = 102;
/// The defeat code of a computer unit that escapes.
inline constexpr int32_t mk_escape_defeat_code = 3;
/// The appearing effect of a unit of a side.
int32_t mk_appear_effect(int32_t side);
/// The flag a script's d1 hands to an effect: rounded half to even (not a number as 0), not 0.
bool mk_effect_flag(double d1);

/// Who `MKD_AddBtlUnit` adds.
enum class mk_added_unit_t {
  none,      ///< a number of neither range: nothing is placed
  player,    ///< a party unit data, numbers 1 to 99
  computer,  ///< a computer unit of the race, numbers 200 to 3999
};

/// A unit to add to the running battle, as the script asked for it.
struct mk_add_unit_request_t {
  mk_added_unit_t kind = mk_added_unit_t::none;
  int32_t number = 0;
  int32_t x = 0;
  int32_t y = 0;
  /// 0 to 3.
  int32_t facing = 0;
  /// The side a computer unit joins.
  static constexpr int32_t computer_side = 2;
};

/// The request of `MKD_AddBtlUnit` with the unit number a, the cell (b, d1) and the facing d2: d1 and d2
/// rounded half to even (not a number as 0, saturated at the int range), the facing wrapped into 0 to 3.
mk_add_unit_request_t mk_add_unit_request(int32_t a, int32_t b, double d1, double d2);

}  // namespace kestrin::battle
