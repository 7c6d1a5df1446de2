/*
 * Turns the raw numbers of a script request into values with defined ranges before the battle uses
 * them.
 */
#include "battle/system/battle_mk_requests.h"

#include <cmath>

#include "battle/system/formulas.h"

namespace kestrin::battle {

namespace {
// Both ends are included; numbers between the ranges, such as 150, leave the kind at none.
constexpr int32_t mk_player_first = 1, mk_player_last = 99;
constexpr int32_t mk_computer_first = 200, mk_computer_last = 3999;
}  // namespace

float mk_move_seconds(double d1) {
  // A move that never ends, or one that cannot be timed, takes the default time instead.
  if (std::isnan(d1) || std::isinf(d1)) return mk_default_move_seconds;
  if (d1 < 0.0) return 0.0f;
  return static_cast<float>(d1);
}

int32_t mk_appear_effect(int32_t side) { return side == 0 ? mk_appear_effect_player : mk_appear_effect_other; }

bool mk_effect_flag(double d1) { return round_half_even_saturating(d1) != 0; }

mk_add_unit_request_t mk_add_unit_request(int32_t a, int32_t b, double d1, double d2) {
  mk_add_unit_request_t r;
  if (a >= mk_player_first && a <= mk_player_last)
    r.kind = mk_added_unit_t::player;
  else if (a >= mk_computer_first && a <= mk_computer_last)
    r.kind = mk_added_unit_t::computer;
  else
    return r;
  r.number = a;
  r.x = b;
  r.y = round_half_even_saturating(d1);
  // The remainder keeps the sign of its operand, so 4 is added before the second one: -1 gives 3,
  // and 6 gives 2.
  r.facing = ((round_half_even_saturating(d2) % 4) + 4) % 4;
  return r;
}

}  // namespace kestrin::battle
