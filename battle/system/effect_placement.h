#pragma once
// Where a battle effect's ends lie (source and target pairs on units or
// cells), when its hits land (the timeline), and the making of its effects
// through the effect catalogue.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "effect/EffectCatalogue.h"

namespace kestrin::battle {

/// The program-wide effect colour variant, set by an action's colour
/// command and read by the catalogue's compositions.
using efEffect::effect_color_variant;

/// One end of an effect: a world point, on a unit or on a cell.
struct effect_point_t {
  vec3_t point;
  std::weak_ptr<unit_t> unit;  ///< empty for a point on a cell
};

/// The two ends for which one effect is made.
struct effect_pair_t {
  effect_point_t source;
  effect_point_t target;
};

/// A hit of the timeline: its time and the target it lands on.
struct effect_hit_t {
  double time = 0.0;
  effect_point_t target;
};

/// When an effect's travels end, when it ends, and its hits in time order.
struct effect_timeline_t {
  double travel_end = 0.0;
  double end = 0.0;
  std::vector<effect_hit_t> hits;
};

/// What placement needs of the battle: cell ground points and the unit at a
/// cell. The default knows no grid: points have a NaN x and no cell has a unit.
class placement_world_t {
 public:
  virtual ~placement_world_t() = default;
  /// The ground point of the cell's centre.
  virtual vec3_t cell_ground_point(field::grid_2 cell);
  /// The unit standing on the cell for effect placement, or empty.
  virtual std::shared_ptr<unit_t> unit_at(field::grid_2, const unit_t* /*acting*/) { return nullptr; }
};
placement_world_t& placement_world();
/// Installs the battle's placement services (null restores the default).
void set_placement_world(placement_world_t* world);

/// The effect catalogue: makes the composition of an effect record for one
/// pair. The default makes nothing.
class effect_catalogue_t {
 public:
  virtual ~effect_catalogue_t() = default;
  /// Makes the effects; an out point slot is given when a point is asked for.
  virtual bool create_by_number(const effect_record_t&, bool /*alt_scale*/, const vec3_t& /*source*/,
                                const vec3_t& /*target*/, float /*height*/, vec3_t* /*out*/, bool /*sound*/,
                                double /*delay*/) {
    return false;
  }
};
effect_catalogue_t& effect_catalogue();
/// Installs the catalogue (null restores the default).
void set_effect_catalogue(effect_catalogue_t* catalogue);

/// The unit at a cell for effect placement: the grid's linked unit when its
/// own cell is that cell, else the first unit (id order) standing there.
std::shared_ptr<unit_t> unit_at_cell(const std::shared_ptr<unit_t>& linked,
                                     const std::vector<std::shared_ptr<unit_t>>& units_by_id,
                                     field::grid_2 cell);

/// A unit's effect point: its puppet's attachment point numbered arg, or a
/// point whose x is NaN without a puppet.
vec3_t unit_effect_point(const unit_t& unit, int32_t arg);

/// The pairs of an effect entry for an acting unit, a cell and listed units.
std::vector<effect_pair_t> pair_side_entries(const effect_record_t& entry,
                                             const std::shared_ptr<unit_t>& acting, field::grid_2 cell,
                                             const std::vector<std::shared_ptr<unit_t>>& units);
/// The pairs with the unit found on the cell as the list.
std::vector<effect_pair_t> pair_entries_at_unit(const effect_record_t& entry,
                                                const std::shared_ptr<unit_t>& acting, field::grid_2 cell);
/// The pairs aimed at a target unit (its cell, or the acting unit's without one).
std::vector<effect_pair_t> pair_entries_at_target(const effect_record_t& entry,
                                                  const std::shared_ptr<unit_t>& acting,
                                                  const std::shared_ptr<unit_t>& target);

/// The timeline of an effect entry started at start over its pairs.
effect_timeline_t build_timeline(const effect_record_t& entry, double start,
                                 const std::vector<effect_pair_t>& pairs);

/// Makes an entry's effects for each pair, the colour variant put back
/// before each; when out is given, it receives one point for all of them
/// (x NaN when there is none).
void play_action_effects(bool alt_scale, const effect_record_t& entry,
                         const std::vector<effect_pair_t>& pairs, vec3_t* out, bool sound, double delay);

/// Plays the "btlEffect" record (effect, 0) aimed at the unit; false without one.
bool play_effect_on_unit(int32_t effect, double value, const std::shared_ptr<unit_t>& unit);

/// "btlEffect" record (effect, variant), else (effect, 0) for a non-zero variant.
const effect_record_t* find_effect_record(int32_t effect, int32_t variant);

}  // namespace kestrin::battle
