#pragma once
// What the battle's phases ask of its unit and spot tables: lookups by id
// and cell, selections by group mask, counts, the insert of a unit into
// the table, and the helpers for the cell lists and stage-command lists
// used while units are placed (landing cells, the cell shuffle, the
// water-race filter, the reinforcements' pick lists).

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/system/bytes.h"
#include "battle/system/collision.h"
#include "battle/system/ground.h"
#include "battle/system/spot.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unitinf.h"
#include "foundation/Random.h"

namespace kestrin::battle {

using unit_list_t = std::vector<std::shared_ptr<unit_t>>;

// ---- lookups, selections and counts ----

/// Alive: life truncated toward zero is above 0.
bool is_alive(const unit_t& unit);
bool is_alive(const std::shared_ptr<unit_t>& unit);
/// Bit 1 of the unit's "btlUnit" flag word.
bool unitinf_flag_bit1(const std::shared_ptr<unit_t>& unit);

/// The first unit whose id is the id.
std::shared_ptr<unit_t> find_by_id(const unit_list_t& units, int32_t id);
/// The first living unit of the mask on the cell.
std::shared_ptr<unit_t> find_living_at(const unit_list_t& units, uint32_t mask, int32_t viewer,
                                       field::grid_2 cell);
/// The first unit, in table order, whose record has bit 7 (0x80).
std::shared_ptr<unit_t> first_with_rf7(const unit_list_t& units);
/// The first unit, in table order, whose record has bit 5 (0x20).
std::shared_ptr<unit_t> first_with_rf5(const unit_list_t& units);

/// A group mask as a record: only the mask word and the viewer are read.
struct group_mask_record_t {
  int32_t unused = 0;
  uint32_t mask = 0;
  int32_t viewer = -1;
};

unit_list_t select(const unit_list_t& units, uint32_t mask, int32_t viewer);
unit_list_t select_ex(const unit_list_t& units, const group_mask_record_t& record);
unit_list_t select_living(const unit_list_t& units, uint32_t mask, int32_t viewer);
unit_list_t select_living_outside(const unit_list_t& units, uint32_t mask, int32_t viewer);
unit_list_t select_fallen_rf5(const unit_list_t& units, uint32_t mask, int32_t viewer);
unit_list_t select_living_sage(const unit_list_t& units, uint32_t mask, int32_t viewer);
unit_list_t select_flagged(const unit_list_t& units, uint32_t mask, int32_t viewer);
/// The number of living units that pass the group test.
int32_t count_living_units_matching(const unit_list_t& units, uint32_t mask, int32_t viewer);

/// The element of {a, b}; without one and b > 0, the element of {a, 0}; else empty.
template <class Table, class Key = typename Table::key_type>
auto find_or_base(const Table& table, int32_t a, int32_t b) -> typename Table::mapped_type {
  auto it = table.find(Key{a, b});
  if (it != table.end()) return it->second;
  if (b > 0) {
    it = table.find(Key{a, 0});
    if (it != table.end()) return it->second;
  }
  return {};
}

/// Puts a unit into the battle's table by id: a party member takes its race number while free,
/// others 0x20000000 | n from n = 0x10000 up; the table stays in id order.
int32_t insert_unit(battle_state_t& battle, const std::shared_ptr<unit_t>& unit);

// ---- cells ----

/// The cell is in the list sorted by y, then x.
bool contains_cell(field::grid_2 cell, const std::vector<field::grid_2>& sorted);
/// Shuffles with the program-wide generator.
void shuffle_cells(std::vector<field::grid_2>& cells);
/// What a unit not on the field moves with: its moves and record flags, and how high it climbs.
struct landing_unit_t {
  uint16_t ground_move = 0;
  uint16_t water_move = 0;
  uint32_t record_flags = 0;
  float climb = 0.0f;
};
/// Moves the landing cells to the front, in order; the rest is for the caller to erase.
std::vector<field::grid_2>::iterator remove_non_landing_cells(std::vector<field::grid_2>& cells,
                                                              collision_t& collision,
                                                              const landing_unit_t& unit);
/// Appends each cell's point (x + 0.5, 0, y + 0.5).
void cells_to_points(const std::vector<field::grid_2>& cells, std::vector<D3DXVECTOR3>& points);
/// The walk mesh's ray from a point toward another.
ray_hit_t ray_to(const D3DXVECTOR3& from, const D3DXVECTOR3& toward);

// ---- stage-command lists ----

/// The water move of a "btlRace" record (16 bits).
inline constexpr size_t race_water_move_at = 18;

/// Moves the records whose race swims (a "btlRace" record with a water move) to the front, in order.
template <class Record>
typename std::vector<Record>::iterator remove_land_races(std::vector<Record>& records) {
  return std::stable_partition(records.begin(), records.end(), [](const Record& r) {
    const raceinf_t* race = find_raceinf(r.race, 0, r.level);
    return race && le_u16(race->bytes.data() + race_water_move_at) != 0;
  });
}

/// The generator of the reinforcement picks: seeded once from the time, for the program's life.
Random& pick_random();

/// The candidates of one kind of reinforcement, each drawn twice a round in a fresh order.
template <class Record>
class pick_list_t {
 public:
  void assign(const std::vector<Record>& candidates) {
    list_.clear();
    index_ = 0;
    if (candidates.empty()) return;
    list_ = candidates;
    if (candidates.size() == 1) return;
    list_.insert(list_.end(), candidates.begin(), candidates.end());
    index_ = list_.size() + 1;  // the first pick reshuffles
  }
  /// The next record (null for an empty list).
  const Record* next() {
    if (list_.empty()) return nullptr;
    if (list_.size() == 1) return &list_.front();
    ++index_;
    if (index_ >= list_.size()) {
      shuffle();
      index_ = 0;
    }
    return &list_[index_];
  }
  const std::vector<Record>& records() const { return list_; }

 private:
  void shuffle() {
    Random& r = pick_random();
    for (size_t i = 1; i < list_.size(); ++i) {
      // Rejection keeps every value of 0..i equally likely.
      const uint64_t span = i + 1;
      const uint64_t limit = (uint64_t{1} << 32) - (uint64_t{1} << 32) % span;
      uint64_t v;
      do v = r.Next();
      while (v >= limit);
      std::swap(list_[i], list_[v % span]);
    }
  }
  std::vector<Record> list_;
  size_t index_ = 0;
};

/// The minion commands of one key and their pick list.
template <class Record>
struct minion_entry_t {
  std::vector<Record> records;
  pick_list_t<Record> picks;
};
/// Minions by key; looking up a new key makes its empty entry.
template <class Record>
using minion_map_t = std::map<int32_t, minion_entry_t<Record>>;

/// The "btlEffect" record of exactly {a, b}, null when none.
const effect_record_t* btl_effect(int32_t a, int32_t b);

// ---- records ----

/// A spot a unit stepped on, for the battle to run.
struct spot_trigger_t {
  std::shared_ptr<spot_t> spot;
  std::weak_ptr<unit_t> unit;
};
/// Appends {spot, weak unit} to a pending trigger list.
void append_spot_trigger(std::vector<spot_trigger_t>& list, const std::shared_ptr<spot_t>& spot,
                         const std::shared_ptr<unit_t>& unit);

/// A unit's effective level that changed: the new and old level, the last ability that changed
/// it (none: 0) and the unit.
struct level_change_t {
  int32_t level = 0;
  int32_t old_level = 0;
  int32_t ability = 0;
  std::weak_ptr<unit_t> unit;
};
void collect_level_changes(const unit_list_t& units, const census_t& census,
                           std::vector<level_change_t>& changes);

}  // namespace kestrin::battle
