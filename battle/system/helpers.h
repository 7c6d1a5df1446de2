#pragma once
// Small helpers that the battle's phases, actions, turns and drawers share:
// texts by id, ability expansion, and scope guards.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/system/tables.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

/// "btlText" id of the format that joins a unit's name and a message.
inline constexpr int32_t unit_message_text_id = 122;

/// The "btlText" text of the id, else the fallback.
std::string btl_text(int32_t id, const char* fallback);
/// The "BtlName" text of the id, empty when absent.
std::string name_text(int32_t id);
/// The message itself without a unit; otherwise "btlText" 122 with its
/// first two "%s" replaced by the unit's name and the message ("%%" gives
/// "%", any other "%" stays as it is: the text is data, never a format).
std::string format_unit_message(const unit_t* unit, const std::string& message);
/// The "BtlName" text of the id joined with the unit's name; empty when absent.
std::string unit_name_text(const unit_t* unit, int32_t id);

/// Appends the records a "btlAbility" id stands for, in expansion order:
/// a group record (kind 0) stands for its members, depth first, a record's
/// next id follows it, and each id is taken once.
void expand_abilities(int32_t id, std::vector<const ability_record_t*>& out, std::set<int32_t>& visited);
/// The same, appending copies of the records.
void expand_ability(int32_t id, std::vector<ability_record_t>& out, std::set<int32_t>& visited);
/// The leaf records of an ability id (empty for 0).
std::vector<ability_record_t> get_id_list(int32_t ability_id);

/// Conditions counted by the field state summary.
inline constexpr int32_t summary_condition_a = 976;
inline constexpr int32_t summary_condition_b = 983;

/// The field state summary: for all living player units, the living player
/// units whose record has flag 0x2 or whose key is (10, 1), and the living
/// units of other sides, the list's length and its units with active
/// conditions 976 and 983. All zero means "to be rebuilt".
struct field_state_summary_t {
  std::array<uint32_t, 9> words{};
  friend bool operator==(const field_state_summary_t&, const field_state_summary_t&) = default;
};
/// The summary of a battle's units.
field_state_summary_t compute_field_state(const std::vector<std::shared_ptr<unit_t>>& units);

/// Inserts the unit's id into the battle's moved or acted set (nothing for an empty pointer).
void record_moved(std::set<int32_t>& moved, const std::shared_ptr<unit_t>& unit);
void record_acted(std::set<int32_t>& acted, const std::shared_ptr<unit_t>& unit);

/// Keeps a counter raised by one while it lives (made or copied: +1; gone: -1).
class counter_guard_t {
 public:
  explicit counter_guard_t(int32_t& counter) : counter_(counter) { ++counter_; }
  counter_guard_t(const counter_guard_t& other) : counter_(other.counter_) { ++counter_; }
  ~counter_guard_t() { --counter_; }
  counter_guard_t& operator=(const counter_guard_t&) = delete;

 private:
  int32_t& counter_;
};

/// Holds an int pointer; clear stores 0 through it.
struct int_ref_t {
  int32_t* target = nullptr;
  void clear() {
    if (target) *target = 0;
  }
};

}  // namespace kestrin::battle
