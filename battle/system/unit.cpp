#include "battle/system/unit.h"

namespace kestrin::battle {

bool condition_map_t::add(int32_t flag, const std::vector<ability_record_t>& records) {
  if (records.empty()) return false;
  for (const ability_record_t& r : records) {
    condition_entry_t& e = entries[r.id()];
    ++e.active;
    e.source = flag;
  }
  if (on_change) {
    uint32_t next = static_cast<uint32_t>(change_count) + 1;
    if (next == 0) next = 1;
    change_count = static_cast<int32_t>(next);
    on_change(*this);
  }
  return true;
}

bool unit_t::has_condition(int32_t id) const { return find_condition(id) != nullptr; }

const condition_entry_t* unit_t::find_condition(int32_t id) const {
  auto it = conditions.find(id);
  if (it == conditions.end() || it->second.active == 0) return nullptr;
  return &it->second;
}

std::pair<float, float> read_value_pair(const unit_t& unit) { return {unit.life, unit.max_life}; }

void set_life(unit_t& unit, float value) { unit.life = (value >= 0.0f && value < 1.0f) ? 0.0f : value; }

void pc_unit_t::mark_used(int32_t id) {
  bool unused = false;
  for (entry_t& e : entries) {
    if (e.used) continue;
    if (e.id == id) e.used = true;
    if (!e.used) unused = true;
  }
  pending = unused;
}

void pc_unit_t::mark_used_if_pending(int32_t id) {
  if (pending) mark_used(id);
}

void pc_unit_t::set_earliest_turn(int32_t turn, int32_t value) {
  // "The smallest non-zero turn": a zero argument never replaces a turn.
  if (earliest_turn.first == 0 || (turn != 0 && turn < earliest_turn.first)) {
    earliest_turn = {turn, value};
  }
}

}  // namespace kestrin::battle
