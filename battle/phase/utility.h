#pragma once
// Small operations the battle's phases, drawers and menus share: numeric
// helpers with exact rules, group and list filters, table look-ups, the
// per-turn reset of a unit, the area-pattern lock and the computer side's
// memory of what its units did in a turn.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/area_pattern.h"
#include "battle/system/npc_memory.h"
#include "battle/system/queries.h"
#include "battle/system/spot.h"
#include "battle/system/tables.h"
#include "engine/Camera.h"

namespace kestrin::battle {

class system_t;
class unit_t;

/// x wrapped into [0, period): NaN for a NaN x or period and for an infinite period; 0 for a
/// period of 0 or less; an infinite x gives 0 when negative, else the period.
float wrap_to_period(float period, float x);
/// "ch%03d" of a character number.
std::string chara_image_name(int32_t number);
/// The life and spirit bonus ratios of the difficulty for a unit: {0, 0} for a unit outside group 0
/// (the flag set); otherwise the "btlDifficulty" record's floats at bytes 32 and 36 for the
/// difficulty setting, clamped to -2..1 and written back (kept while the setting stays).
std::pair<float, float> difficulty_bonus_ratios(bool outside_player_group);
/// Forgets the kept ratios (a new table or tests).
void reset_difficulty_bonus_ratios();
/// Each gain above 0 rounded half to even and raised to at least 1; whether either is now 1 or more.
bool normalize_gains(float& a, float& b);

/// The screen a dialog is placed on: the client area, the visual area's left edge and the menus'
/// scale factor (the caller takes them from the screen it shows on).
struct dialog_screen_t {
  double client_width = 0.0;
  double client_height = 0.0;
  double visual_left = 0.0;
  double menu_scale = 1.0;
};
/// Where a dialog of the size goes: centred halfway between the visual area's left edge and the
/// client's centre, never left of 38 menu units; its top 0.6 of its height above the centre line.
/// Both rounded half to even.
std::pair<int32_t, int32_t> dialog_position(const dialog_screen_t& screen, double width, double height);

/// The battle's hot spots that belong to the group, without empty entries.
std::vector<std::shared_ptr<hot_spot_t>> collect_hot_spots(int32_t group, const system_t& battle);
/// The spot as a hot spot, empty when it is not one.
std::shared_ptr<hot_spot_t> hot_spot_cast(const std::shared_ptr<spot_t>& spot);
/// The spots of the table that pass the test, in key order.
std::vector<std::shared_ptr<spot_t>> hot_spots_in(const spots_t& spots,
                                                  const std::function<bool(const spot_t&)>& test);

/// The living units (life truncated at least 1) that pass the group test of the mask.
unit_list_t alive_in_groups(const unit_list_t& units, uint32_t mask, int32_t viewer);

/// Lets the unit act again in the turn: it leaves the moved and acted sets, a computer unit's
/// counters go down for each set it was in (not below 0), its body's look comes back.
void remove_unit_from_sets(system_t& battle, const std::shared_ptr<unit_t>& unit);

/// An area pattern with the pattern caches held (not cleared) while the lock lives.
struct area_pattern_lock_t {
  area_pattern_hold_t hold;
  const area_pattern_t& pattern;
};
/// The area pattern of the id, locked until the lock goes.
area_pattern_lock_t lock_area_pattern(int32_t id);

}  // namespace kestrin::battle
