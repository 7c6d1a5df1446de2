#pragma once
// A unit's condition container: the "btlAbility" records it holds, each
// with its instances by source, timed from the "btlRatio" table and
// expired by turn; and the duration table itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "battle/system/tables.h"
#include "battle/system/unitinf.h"

namespace kestrin::battle {

class battle_state_t;

// ---- the ability record's fields read here ----

/// Kinds 1 to 23 are timed, visible conditions.
inline constexpr int32_t first_timed_kind = 1;
inline constexpr int32_t last_timed_kind = 23;
/// Whether a kind is a timed, visible condition.
inline bool is_timed_kind(int32_t kind) { return kind >= first_timed_kind && kind <= last_timed_kind; }
/// 1: a new instance replaces the old ones (int at byte 12).
int32_t ability_non_stacking(const ability_record_t& r);
/// Non-zero: the halved duration range applies (int at byte 16).
int32_t ability_halving(const ability_record_t& r);
/// The first rate (float at byte 28) and the second (float at byte 32).
float ability_rate_a(const ability_record_t& r);
float ability_rate_b(const ability_record_t& r);

// ---- "btlRatio" ----

/// A range of turns {min, max}; max 0 means min.
struct turn_range_t {
  int32_t min = 0;
  int32_t max = 0;
};

/// A "btlRatio" record (48 bytes): the duration ranges of an ability.
struct ratio_record_t {
  static constexpr size_t size = 48;
  static constexpr size_t player_at = 4;
  static constexpr size_t computer_at = 12;
  static constexpr size_t halved_at = 20;
  static constexpr size_t ratios_at = 28;
  int32_t id = 0;
  turn_range_t player;
  turn_range_t computer;
  turn_range_t halved;
  /// The chances of giving the ability: to group 0, to another group, to such a unit with
  /// `stage_flag_17`, and two carried along unread.
  std::array<float, 5> ratios{};

  int32_t key() const { return id; }
  /// Reads one record field by field (none when shorter than a record).
  static std::optional<ratio_record_t> read(const uint8_t* bytes, size_t size);
};

/// The "btlRatio" table, read on first use.
lazy_table_t<ratio_record_t>& ratio_table();
/// The duration record of an ability id, null when none.
const ratio_record_t* find_ratio_record(int32_t id);

/// Half a number of turns: round(x / 2 + sign(x) / 4), ties to even.
int32_t halve_turns(int32_t x);
/// A random number of turns from a range: halved when both flags say so,
/// drawn from the program-wide generator between the magnitudes of its
/// bounds and carrying the sign of min. Computed in 64 bits, so bounds at
/// the limits of int stay defined; the result may be 2^31 in magnitude.
int64_t random_turns(turn_range_t range, bool halve, int32_t record_halving);

/// Lower-bound search of an id in an ascending list.
bool id_in_sorted_list(const std::vector<int32_t>& list, int32_t id);

// ---- the container ----

/// Who gave an instance.
inline constexpr int32_t source_action = 1;  ///< actions and events; `remove` takes these
inline constexpr int32_t source_equipment = 2;
inline constexpr int32_t source_innate = 3;  ///< trait sets, forms, battle-wide abilities

/// The until turn of an instance that never ends.
inline constexpr uint32_t permanent_turn = 0xFFFFFFFFu;

/// One holding of an ability, ordered by until turn and then positive (false first).
struct condition_instance_t {
  int32_t source = 0;
  int32_t start = 0;
  uint32_t until = permanent_turn;
  bool positive = true;
  friend bool operator<(const condition_instance_t& a, const condition_instance_t& b) {
    if (a.until != b.until) return a.until < b.until;
    return a.positive < b.positive;
  }
};

/// An ability held: its record and its instances; active while it has one.
struct condition_entry_t {
  ability_record_t record;
  std::multiset<condition_instance_t> instances;
  bool active() const { return !instances.empty(); }
};

/// The active abilities handed to the stat rules.
using active_entries_t = std::vector<const ability_record_t*>;

class condition_map_t {
 public:
  using map_t = std::map<int32_t, condition_entry_t>;

  condition_map_t() = default;
  // The callback points into its unit: a copy must not carry it.
  condition_map_t(const condition_map_t&) = delete;
  condition_map_t& operator=(const condition_map_t&) = delete;

  /// Adds an instance of each record for the source; false for an empty list.
  bool add(int32_t source, const std::vector<ability_record_t>& records);
  /// Removes the instances of source 1 of each id; true when anything changed.
  bool remove(const std::vector<int32_t>& ids);
  /// Removes every instance of the source; true when anything changed.
  bool erase_source(int32_t source);
  /// Removes the first instance of each id; true for a non-empty list.
  bool erase_entries(const std::vector<int32_t>& ids);
  /// Ends the instances due by the side's turn whose positive flag is p; the entries that ended.
  std::vector<ability_record_t> expire(bool positive);
  /// Moves every timed instance by delta turns, saturating at the permanent turn.
  void shift_turns(int64_t delta);
  /// The active entries of a kind, in id order.
  std::vector<const condition_entry_t*> collect_kind(int32_t kind) const;
  /// The active records in id order, each once per instance.
  active_entries_t active_entries() const;
  /// The active records in id order, each once.
  active_entries_t active_entries_once() const;

  /// The active entry of an id, null when none.
  const condition_entry_t* find_active(int32_t id) const;
  bool is_active(int32_t id) const { return find_active(id) != nullptr; }
  map_t::const_iterator begin() const { return entries.begin(); }
  map_t::const_iterator end() const { return entries.end(); }

  const battle_state_t* system = nullptr;
  int32_t group = 0;
  std::function<void(const active_entries_t&)> on_change;
  bool halve = false;
  map_t entries;
  int32_t change_count = 1;

 private:
  /// Raises the change count (stepping over 0) and tells the callback.
  void notify();
  /// The side's turn counter (0 without a battle).
  int32_t side_turn() const;
};

}  // namespace kestrin::battle
