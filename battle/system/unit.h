#pragma once
// The parts of a battle unit that the battle's services and helpers read:
// its table id, group, cell, life pair, conditions and puppet link. The
// unit subsystem derives its player and computer units from these.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/grid.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

/// A world point.
struct vec3_t {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

/// What effects ask of a unit's puppet.
class puppet_t {
 public:
  virtual ~puppet_t() = default;
  /// The world point of an attachment, transform brought up to date.
  virtual vec3_t attachment_point(int32_t number) = 0;
  /// The unit height handed to effects (0 when the drawable is missing).
  virtual float effect_height() const { return 0.0f; }
};

/// One entry of a unit's condition map.
struct condition_entry_t {
  /// Not 0 while the condition is held (the number of times it was added).
  int32_t active = 0;
  float chance = 0.0f;
  /// Who added it (the flag given to `add`).
  int32_t source = 0;
};

/// A unit's conditions by "btlAbility" id, with a change count and a callback.
class condition_map_t {
 public:
  using map_t = std::map<int32_t, condition_entry_t>;
  /// Adds each record as an entry keyed by its id; false for an empty list.
  /// With a callback set, raises the change count (stepping over 0) and
  /// calls it with the new state.
  bool add(int32_t flag, const std::vector<ability_record_t>& records);

  condition_entry_t& operator[](int32_t id) { return entries[id]; }
  map_t::const_iterator find(int32_t id) const { return entries.find(id); }
  map_t::const_iterator begin() const { return entries.begin(); }
  map_t::const_iterator end() const { return entries.end(); }

  map_t entries;
  int32_t change_count = 1;
  std::function<void(const condition_map_t&)> on_change;
};

class unit_t : public has_group_t {
 public:

  /// The unit's name (empty for the base).
  virtual std::string name() const { return {}; }

  /// The condition map has an active entry for the id.
  bool has_condition(int32_t id) const;
  bool has_condition_set(int32_t id) const { return has_condition(id); }
  /// The entry when present and active, else null.
  const condition_entry_t* find_condition(int32_t id) const;
  /// Standing: life truncated to an integer is at least 1.
  bool is_standing() const { return life >= 1.0f; }
  /// The puppet from the weak link, or empty.
  std::shared_ptr<puppet_t> puppet() const { return puppet_ref.lock(); }

  int32_t id = 0;  ///< the unit table's key
  uint8_t group_flag = 0;
  int32_t unit_number = 0;  ///< key of its "btlUnit" record
  int32_t variant = 0;
  uint32_t record_flags = 0;  ///< the flag word of its "btlUnit" record
  float life = 0.0f;
  float max_life = 0.0f;
  field::grid_2 cell{field::no_cell_x, 0};
  condition_map_t conditions;
  std::weak_ptr<puppet_t> puppet_ref;
};

/// A unit's life and maximum life, as stored.
std::pair<float, float> read_value_pair(const unit_t& unit);
/// Stores the life; a value in [0, 1) is stored as 0.
void set_life(unit_t& unit, float value);

/// A player unit's bookkeeping.
class pc_unit_t : public unit_t {
 public:
  struct entry_t {
    int32_t id = 0;
    bool used = false;
  };

  /// Marks the unused entries of that id used; pending stays set while an
  /// entry is unused.
  void mark_used(int32_t id);
  /// mark_used only while the pending flag is set.
  void mark_used_if_pending(int32_t id);
  /// The linked unit, or empty.
  std::shared_ptr<unit_t> linked_unit() const { return linked.lock(); }
  /// Keeps the smallest non-zero turn (a stored 0 is replaced) and the value beside it.
  void set_earliest_turn(int32_t turn, int32_t value);

  std::vector<entry_t> entries;
  bool pending = false;
  std::weak_ptr<unit_t> linked;
  std::pair<int32_t, int32_t> earliest_turn{0, 0};
};

}  // namespace kestrin::battle
