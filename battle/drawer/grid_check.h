#pragma once
// The grid check: for a unit and a skill (or a plain move), the cells of the
// battle grid the skill can be aimed at, those it cannot and why not; the
// cells a skill's area covers; and the small cell helpers the check and its
// callers share. A pure computation over the battle's grid, units and data
// tables: nothing here draws.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/area_pattern.h"
#include "battle/system/grid.h"
#include "battle/system/route.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"

namespace kestrin::battle {

class unit_t;

/// Why a cell was refused (its text: `grid_error_text`).
enum class grid_error_t : int32_t {
  none = 0,
  /// The way test's refusal without a reason of its own (empty text).
  no_way = -1,
  exist_unit = 1,
  no_exist_unit = 2,
  keep_out = 3,
  through_blocked = 4,
  through_unit = 5,
  no_waterfront = 6,
  faint = 7,
  alive = 8,
  no_specter = 9,
  blockade = 10,
  mismatch_group = 11,
  interjacent_blockade = 12,
  too_high = 13,
  too_low = 14,
};

/// "btlText" id of code 1; code n has id 139 + n.
inline constexpr int32_t grid_error_first_text_id = 140;

/// The reason of each refused cell that has one.
using grid_reasons_t = std::map<grid_2, grid_error_t>;

/// A unit's ground move and water move.
struct unit_moves_t {
  uint16_t ground = 0;
  uint16_t water = 0;
};

/// Range kinds with a meaning of their own; every other kind is an area pattern number.
namespace range_kind {
inline constexpr int32_t every_cell = 0x10000;
inline constexpr int32_t standable_cell = 0x10001;
inline constexpr int32_t whole_grid_move = 0x10002;
inline constexpr int32_t move = 0x10003;
inline constexpr int32_t living_units = 0x10004;
inline constexpr int32_t swap = 0x10005;
/// "Take the skill's own kind."
inline constexpr int32_t of_skill = -1;
}  // namespace range_kind

/// Bits of a skill's flag word (+0x80) the check reads.
namespace range_flag {
inline constexpr uint32_t growth_widens_area = 0x4;
inline constexpr uint32_t empty_standable = 0x40;
inline constexpr uint32_t arc = 0x80;
inline constexpr uint32_t anchor_only = 0x4000;
inline constexpr uint32_t never_anchor = 0x8000;
inline constexpr uint32_t area_or_no_mask = 0x10000;
inline constexpr uint32_t specters_only = 0x20000;
inline constexpr uint32_t needs_down = 0x80000;
inline constexpr uint32_t height_window = 0x1000000;
inline constexpr uint32_t area_on_user = 0x2000000;
}  // namespace range_flag

/// Bits of a skill's second flag word (+0x84) the check reads.
namespace range_flag2 {
inline constexpr uint32_t area_unit_test = 0x8;
inline constexpr uint32_t way_test = 0x10;
inline constexpr uint32_t drop_player_groups = 0x400;
inline constexpr uint32_t own_guarded_only = 0x800;
}  // namespace range_flag2

/// The fields of a "btlSkill" record the check reads, at their offsets.
namespace skill_fields {
inline constexpr size_t lower_height_at = 0x10;
inline constexpr size_t upper_height_at = 0x12;
inline constexpr size_t range_kind_at = 0x14;
inline constexpr size_t area_pattern_at = 0x18;
inline constexpr size_t effect_at = 0x54;
int16_t lower_height(const skill_record_t& skill);
int16_t upper_height(const skill_record_t& skill);
int32_t range_kind(const skill_record_t& skill);
int32_t area_pattern(const skill_record_t& skill);
/// -1: the default effect of the user's "btlUnit" record.
int32_t effect(const skill_record_t& skill);
}  // namespace skill_fields

/// The fields of a "btlUnit" record the check reads, at their offsets.
namespace unit_check_fields {
/// Signed 16-bit lower and upper height values.
inline constexpr size_t lower_height_at = 44;
inline constexpr size_t upper_height_at = 46;
/// The default effect number.
inline constexpr size_t effect_at = 108;
/// Bit of the flag word marking a specter.
inline constexpr uint32_t specter_flag = 0x2;
int16_t lower_height(const unitinf_t& record);
int16_t upper_height(const unitinf_t& record);
int32_t effect(const unitinf_t& record);
bool specter(const unitinf_t& record);
}  // namespace unit_check_fields

/// The parameters of one check.
struct range_query_t {
  const skill_record_t* skill = nullptr;
  /// A unit the skill moves or places (may be null or hold nothing).
  const std::shared_ptr<unit_t>* moved_unit = nullptr;
  /// The moves and record of a unit to be placed that has no unit yet (both or neither).
  const unit_moves_t* placed_moves = nullptr;
  const unitinf_t* placed_record = nullptr;
  /// The cell the skill is used from; null: the user's own cell.
  const grid_2* anchor = nullptr;
  bool test_units = false;
  /// The own units the user can swap places with, instead of the skill's range.
  bool swap = false;
  int32_t range_kind = range_kind::of_skill;
  grid_reasons_t* reasons = nullptr;
};

/// The cells a skill can be aimed at and those refused, each sorted and duplicate-free, none in both.
struct range_result_t {
  std::vector<grid_2> targets;
  std::vector<grid_2> rejected;
};

/// The check of a skill (or a swap) for a user; a user that holds nothing, or
/// is not in a battle with a grid, gives two empty lists.
range_result_t range_check(const std::shared_ptr<unit_t>& user, const range_query_t& query);

/// The check with no placed unit and no swap.
range_result_t range_cells(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                           const std::shared_ptr<unit_t>* moved_unit, const grid_2* anchor, bool test_units,
                           int32_t kind, grid_reasons_t* reasons);
/// The check for a unit to be placed: from the user's cell, units tested, the skill's kind, no reasons.
range_result_t range_cells_for_placed(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                                      const unit_moves_t* moves, const unitinf_t* record);
/// A placed unit given as {record, moves} (or none).
using placed_unit_t = std::pair<const unitinf_t*, unit_moves_t>;
/// `range_cells_for_placed` with the pair's values, a swap flag and reasons.
range_result_t range_cells_at(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                              const placed_unit_t* placed, bool swap, grid_reasons_t* reasons);

/// The text of a reason code ("btlText" 139 + code, else the English one); empty for any other code.
std::string grid_error_text(int32_t code);

/// The cells the skill's area covers aimed at the target; `direction` (optional)
/// gives the direction when the user stands on the target and receives the one taken otherwise.
std::vector<grid_2> area_cells(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                               const grid_2& target, int32_t* direction);

/// The direction a pattern is turned to for all directions merged.
inline constexpr int32_t all_directions = 4;
/// The cells of a pattern placed at a cell and turned to a direction (0-3, or
/// `all_directions`), sorted, those outside the grid removed.
std::vector<grid_2> pattern_cells(const area_pattern_t& pattern, const grid_2& cell, int32_t direction);

/// The quarter-turn direction (0 +y, 1 +x, 2 -y, 3 -x) of an angle; exact diagonals turn clockwise.
int32_t direction_of(float angle);

/// Growth modes of `grow_pattern`.
inline constexpr int32_t grow_range = 0;
inline constexpr int32_t grow_area = 1;
/// Replaces the pattern by the pattern grown one step; the caller holds the
/// patterns (`area_pattern_hold_t`) while it uses them.
void grow_pattern(const area_pattern_t*& pattern, int32_t mode);

/// Every cell of a move range with a remaining move of 0 or more and no unit, sorted.
std::vector<grid_2> free_reachable_cells(const std::vector<move_cell_t>& range);

/// The first unit on the line from the user to a cell, and the cell before it.
struct line_blocker_t {
  grid_2 before;
  grid_2 blocker;
  bool found = false;
};
/// Walks from the target to the user's cell; the unit nearest the user on that
/// walk. Without one, or when the user cannot stand before it: (user's cell, target, false).
line_blocker_t first_blocker_on_line(const std::shared_ptr<unit_t>& user, const grid_2& target);

/// The position of the first cell of a sorted range not below the cell, and whether it is that cell.
std::pair<std::vector<grid_2>::const_iterator, bool> find_sorted_cell(const grid_2& cell,
                                                                     const std::vector<grid_2>& sorted);

/// The height window's step of a signed value: |(|s| - 0.245) x 2.5| with the sign of s, 0 positive.
float height_step(int16_t value);
/// The upper offset of the height window: the step of the skill's upper value,
/// or of the record's when the skill's is negative.
float upper_height_value(const skill_record_t& skill, const unitinf_t* record);

/// The world length of one sample of the arc test.
inline constexpr float arc_sample_length = 1.6500001f;
/// The samples of the arc test over a line of a length: length / sample
/// length rounded half to even (0 for a length that is not finite).
int32_t arc_sample_count(float length);

/// The steps a unit's range-growth condition (20) asks for: its amount times
/// its count, 0 when inactive, negative or not a number, at most `cap`.
int32_t range_growth_steps(const unit_t& unit, int32_t cap);

}  // namespace kestrin::battle
