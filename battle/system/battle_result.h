#pragma once
// What a battle keeps for its result: the unit that acted last, the units
// that fell, the last target, and the lead unit chosen once at the end. The
// records keep a unit's "btlUnit" key, so they answer after the unit is gone.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/bases.h"

namespace kestrin::battle {

class unit_t;

/// "btlUnit" flag bits the result reads.
namespace result_flags {
inline constexpr uint32_t player_side = 1u << 0;
inline constexpr uint32_t remains_fainted = 1u << 5;  ///< 0x20
inline constexpr uint32_t marked = 1u << 7;           ///< 0x80
inline constexpr uint32_t bit_17 = 1u << 17;
}  // namespace result_flags

/// A weak unit reference with the key of its "btlUnit" record, which outlives the unit.
struct unit_record_t {
  std::weak_ptr<unit_t> unit;
  int32_t number = 0;
  int32_t variant = 0;

  /// The record of a unit (number 0, variant 0 without one).
  static unit_record_t of(const std::shared_ptr<unit_t>& unit);
  /// The flag word of the live unit's "btlUnit" record, else of the record found by the key; none
  /// when neither exists.
  std::optional<uint32_t> flags() const;
  /// A live unit of group 0; a gone one by its record's flags (bit 0 set or bit 5 clear); false
  /// without a record.
  bool is_player_side() const;
  /// The live unit's name, else its record's, else empty.
  std::string name() const;
};

/// The battle's `result` member.
struct battle_result_t {
  bool ended = false;
  unit_record_t last_actor;
  std::vector<unit_record_t> defeated;
  unit_record_t last_target;
  int32_t word = 0;

  /// A unit acted alone: the last actor, no target, no fallen.
  void record_unit(const std::shared_ptr<unit_t>& unit);
  /// An actor hit a target: the target alone is the fallen list.
  void record_actor_and_target(const std::shared_ptr<unit_t>& actor, const std::shared_ptr<unit_t>& target);
  /// A unit fell (nothing for a missing unit).
  void record_defeat(const std::shared_ptr<unit_t>& unit);
  /// Ends the recording; with two or more fallen, puts the lead one (drawn once when needed) first.
  void choose_lead_unit_once();

  /// The last target when its flags have bit 5; `bit_17` tells whether they have bit 17.
  std::optional<unit_record_t> first_active(bool* bit_17 = nullptr) const;
  /// The first fallen whose flags have bit 5.
  std::optional<unit_record_t> first_flagged() const;
  /// The first fallen whose flags have bit 7.
  std::optional<unit_record_t> first_marked() const;
  /// `first_active`, else `first_flagged`, else `first_marked`, else the first fallen, else none.
  unit_record_t lead_record() const;
};

/// One unit's entry of the result pages: its data's id, the experience it gained in the battle and its
/// level at the start. A placed unit takes its data's id as its own, so the one id finds both its data
/// and the skills it knew at the start.
struct result_entry_t {
  int32_t unit_id = 0;
  int32_t experience = 0;
  int32_t start_level = 0;
};

/// What the battle's reward bookkeeping collects per unit, handed to the result menu.
struct result_gains_t {
  /// The result pages' entries, in their order.
  std::vector<result_entry_t> entries;
  /// Keyed by unit-data id.
  std::map<uint32_t, std::vector<int32_t>> by_unit_data;
  std::map<int32_t, int32_t> second;
  std::map<int32_t, int32_t> third;
  std::deque<std::shared_ptr<virtual_t>> queue;
};

}  // namespace kestrin::battle
