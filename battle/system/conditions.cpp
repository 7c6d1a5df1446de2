/*
 * Keeps the abilities a unit holds as entries by id, each with a set of instances that carry a
 * source and an end turn. `add` draws a duration from the ratio table and turns it into an
 * absolute end turn on the side's turn counter; `expire` later compares that end turn with the
 * same counter. Instances can also be taken away by source or by id, and an entry left with none
 * is erased. `notify` passes the records still active to the unit's callback.
 */
#include "battle/system/conditions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/system/battle_state.h"
#include "battle/system/bytes.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// Ability record words read here (byte offset / 4).
constexpr size_t conditions_word_non_stacking = 3;
constexpr size_t conditions_word_halving = 4;
constexpr size_t conditions_word_rate_a = 7;
constexpr size_t conditions_word_rate_b = 8;

// Copies the bits of the word into a float; a cast would convert the integer's value instead.
float conditions_word_float(const ability_record_t& r, size_t word) {
  float f;
  std::memcpy(&f, &r.words[word], sizeof f);
  return f;
}

// Only the magnitude counts towards the end turn; `add` keeps the sign in the instance's positive
// flag. At turn 5, both 3 and -3 give 8. The clamp keeps a huge sum from wrapping round to an
// early turn.
uint32_t conditions_until(int64_t turns, int32_t now) {
  const int64_t magnitude = turns < 0 ? -turns : turns;
  return static_cast<uint32_t>(std::clamp<int64_t>(magnitude + now, 0, permanent_turn));
}

}  // namespace

int32_t ability_non_stacking(const ability_record_t& r) {
  return static_cast<int32_t>(r.words[conditions_word_non_stacking]);
}
int32_t ability_halving(const ability_record_t& r) { return static_cast<int32_t>(r.words[conditions_word_halving]); }
float ability_rate_a(const ability_record_t& r) { return conditions_word_float(r, conditions_word_rate_a); }
float ability_rate_b(const ability_record_t& r) { return conditions_word_float(r, conditions_word_rate_b); }

// ---- "btlRatio" ----

std::optional<ratio_record_t> ratio_record_t::read(const uint8_t* bytes, size_t size) {
  // One check covers all the reads below: the last of the five ratios starts at 28 + 16 = 44 and
  // ends at byte 48.
  if (!bytes || size < ratio_record_t::size) return std::nullopt;
  auto range = [bytes](size_t at) { return turn_range_t{le_i32(bytes + at), le_i32(bytes + at + 4)}; };
  ratio_record_t r;
  r.id = le_i32(bytes);
  r.player = range(player_at);
  r.computer = range(computer_at);
  r.halved = range(halved_at);
  for (size_t i = 0; i < r.ratios.size(); ++i) r.ratios[i] = lef(bytes + ratios_at + 4 * i);
  return r;
}

lazy_table_t<ratio_record_t>& ratio_table() {
  static lazy_table_t<ratio_record_t> table("btlRatio");
  return table;
}

const ratio_record_t* find_ratio_record(int32_t id) { return ratio_table().find(id); }

// Rounds halves away from zero: 3 gives 1.75 and so 2, -3 gives -2, and 4 gives 2.25 and so 2. A
// duration of 1 stays 1, so halving never turns a non-zero duration into 0.
int32_t halve_turns(int32_t x) {
  const double sign = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
  // The current rounding mode rounds ties to even; the result stays within int.
  return static_cast<int32_t>(std::nearbyint(x * 0.5 + 0.25 * sign));
}

// The bounds are drawn inclusively by magnitude and the sign of min is put back at the end. For
// {2, 4} the remainder is 0 to 2, giving 2 to 4; for {-2, -4} it gives -2 to -4.
int64_t random_turns(turn_range_t range, bool halve, int32_t record_halving) {
  int64_t a = range.min;
  int64_t b = range.max == 0 ? range.min : range.max;
  if (halve && record_halving != 0) {
    a = halve_turns(static_cast<int32_t>(a));
    b = halve_turns(static_cast<int32_t>(b));
  }
  // Equal bounds return without drawing, so a fixed duration does not advance the shared
  // generator.
  if (a == b) return a;
  const uint32_t n = GlobalRandom().Next();
  const int64_t lo = std::min(std::llabs(a), std::llabs(b));
  const int64_t hi = std::max(std::llabs(a), std::llabs(b));
  // The mask clears the top bit, and the 64-bit sum holds even a span reaching 2^31.
  const int64_t r = lo + static_cast<int64_t>(n & 0x7FFFFFFFu) % (hi - lo + 1);
  return a < 0 ? -r : r;
}

// The list must be sorted ascending; in an unsorted one an id that is present can be missed.
bool id_in_sorted_list(const std::vector<int32_t>& list, int32_t id) {
  auto it = std::lower_bound(list.begin(), list.end(), id);
  return it != list.end() && *it == id;
}

// ---- the container ----

int32_t condition_map_t::side_turn() const { return system ? system->side_turn(group) : 0; }

void condition_map_t::notify() {
  uint32_t next = static_cast<uint32_t>(change_count) + 1;
  if (next == 0) next = 1;
  change_count = static_cast<int32_t>(next);
  // The callback gets pointers to records inside `entries`, which dangle once their entry is
  // erased, so it must not keep them past later changes.
  if (on_change) on_change(active_entries());
}

bool condition_map_t::add(int32_t source, const std::vector<ability_record_t>& records) {
  if (records.empty()) return false;
  const int32_t now = side_turn();
  for (const ability_record_t& r : records) {
    // Finds or creates the entry; for an ability already held, the new record replaces the stored
    // one while its instances stay.
    condition_entry_t& e = entries[r.id()];
    e.record = r;
    // Kinds that are not timed keep this instance as it is, so they end only by removal.
    condition_instance_t instance{source, 0, permanent_turn, true};
    if (is_timed_kind(r.kind())) {
      // Clears instances from every source, not just the one adding.
      if (ability_non_stacking(r) == 1) e.instances.clear();
      int64_t turns = 1;  // without a duration record an ability lasts one turn
      if (const ratio_record_t* d = find_ratio_record(r.id())) {
        // Group 0 uses the player range even when `halve` is set; `random_turns` may still halve
        // what is drawn from.
        const turn_range_t& range = group == 0 ? d->player : (halve ? d->halved : d->computer);
        turns = random_turns(range, halve, ability_halving(r));
      }
      // A duration of 0 ends at the current turn and counts as positive, so `expire(true)` can
      // take it in that same turn.
      instance = {source, now, conditions_until(turns, now), turns >= 0};
    }
    e.instances.insert(instance);
  }
  notify();
  return true;
}

bool condition_map_t::remove(const std::vector<int32_t>& ids) {
  bool changed = false;
  for (int32_t id : ids) {
    auto it = entries.find(id);
    if (it == entries.end()) continue;
    auto& instances = it->second.instances;
    for (auto i = instances.begin(); i != instances.end();) {
      // Instances from equipment or innate sources survive, and with them the entry stays active.
      if (i->source == source_action) {
        i = instances.erase(i);
        changed = true;
      } else {
        ++i;
      }
    }
    if (instances.empty()) {
      entries.erase(it);
      changed = true;
    }
  }
  if (changed) notify();
  return changed;
}

// Walks all entries, so the caller needs no ids; `erase` returns the next position, which keeps
// both loops valid while they delete.
bool condition_map_t::erase_source(int32_t source) {
  bool changed = false;
  for (auto it = entries.begin(); it != entries.end();) {
    auto& instances = it->second.instances;
    for (auto i = instances.begin(); i != instances.end();) {
      if (i->source == source) {
        i = instances.erase(i);
        changed = true;
      } else {
        ++i;
      }
    }
    if (instances.empty()) {
      it = entries.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (changed) notify();
  return changed;
}

bool condition_map_t::erase_entries(const std::vector<int32_t>& ids) {
  if (ids.empty()) return false;
  for (int32_t id : ids) {
    auto it = entries.find(id);
    if (it == entries.end()) continue;
    auto& instances = it->second.instances;
    // The set is ordered by end turn, so this takes the instance that ends soonest, whatever its
    // source.
    if (!instances.empty()) instances.erase(instances.begin());
    if (instances.empty()) entries.erase(it);
  }
  // Tells the callback even when none of the ids was held.
  notify();
  return true;
}

std::vector<ability_record_t> condition_map_t::expire(bool positive) {
  const int64_t now = side_turn();
  std::vector<ability_record_t> ended;
  for (auto it = entries.begin(); it != entries.end();) {
    auto& instances = it->second.instances;
    // Stops at the first instance that is not yet due or has the other sign. A permanent one
    // compares as 4294967295 in 64 bits, beyond any turn of the counter.
    while (!instances.empty() && static_cast<int64_t>(instances.begin()->until) <= now &&
           instances.begin()->positive == positive)
      instances.erase(instances.begin());
    if (instances.empty()) {
      // The record is copied before the erase destroys it. Entries that still have an instance are
      // not reported.
      ended.push_back(it->second.record);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  if (!ended.empty()) notify();
  return ended;
}

void condition_map_t::shift_turns(int64_t delta) {
  for (auto& [id, entry] : entries) {
    // Elements of a set cannot be changed in place, since the end turn decides their order, so a
    // new set is built and swapped in.
    std::multiset<condition_instance_t> shifted;
    for (condition_instance_t i : entry.instances) {
      // Permanent instances are left alone; a negative delta would otherwise give them a real end
      // turn.
      if (i.until != permanent_turn) {
        const int64_t start = static_cast<int64_t>(i.start) + delta;
        const int64_t until = static_cast<int64_t>(i.until) + delta;
        i.start = static_cast<int32_t>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
        // A sum that does not fit 32 bits never ends.
        i.until = (until < 0 || until > permanent_turn) ? permanent_turn : static_cast<uint32_t>(until);
      }
      shifted.insert(i);
    }
    entry.instances = std::move(shifted);
  }
}

std::vector<const condition_entry_t*> condition_map_t::collect_kind(int32_t kind) const {
  std::vector<const condition_entry_t*> out;
  for (const auto& [id, entry] : entries)
    if (entry.active() && entry.record.kind() == kind) out.push_back(&entry);
  return out;
}

active_entries_t condition_map_t::active_entries() const {
  active_entries_t out;
  for (const auto& [id, entry] : entries)
    for (size_t n = entry.instances.size(); n > 0; --n) out.push_back(&entry.record);
  return out;
}

active_entries_t condition_map_t::active_entries_once() const {
  active_entries_t out;
  for (const auto& [id, entry] : entries)
    if (entry.active()) out.push_back(&entry.record);
  return out;
}

const condition_entry_t* condition_map_t::find_active(int32_t id) const {
  auto it = entries.find(id);
  return it != entries.end() && it->second.active() ? &it->second : nullptr;
}

}  // namespace kestrin::battle
