/*
 * Works out where an effect starts and ends, when it hits, and hands the result to the catalogue.
 * The record's modes turn the acting unit, the cell and the units into source and target points,
 * which are crossed into pairs. build_timeline takes times from those pairs and
 * play_action_effects creates one effect for each. A NaN x marks a point that could not be found,
 * and the code carries it along instead of failing. World and catalogue are replaceable globals
 * with defaults.
 */
#include "battle/system/effect_placement.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "battle/system/queries.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::battle {

namespace {

placement_world_t g_default_world;
// The globals start at the defaults and return to them when null is set, so the accessors can
// dereference them without a test.
placement_world_t* g_world = &g_default_world;
effect_catalogue_t g_default_catalogue;
effect_catalogue_t* g_catalogue = &g_default_catalogue;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
/// Coordinates this close count as equal when pairs are merged.
constexpr float pair_tolerance = 0.001f;

// The position is taken now, while the unit is kept as a weak reference that later steps must
// lock.
effect_point_t on_unit(const std::shared_ptr<unit_t>& u, int32_t arg) {
  return {unit_effect_point(*u, arg), u};
}
effect_point_t on_cell(field::grid_2 cell) { return {placement_world().cell_ground_point(cell), {}}; }

std::vector<effect_point_t> side_entries(int32_t mode, int32_t arg, bool source,
                                         const std::shared_ptr<unit_t>& acting, field::grid_2 cell,
                                         const std::vector<std::shared_ptr<unit_t>>& units) {
  // A mode outside 0 to 3 means the acting unit for a source and the cell for a target.
  if (mode < 0 || mode > 3) mode = source ? 0 : 1;
  std::vector<effect_point_t> out;
  switch (mode) {
    case 0:
      // Without an acting unit this side stays empty, and crossing it with the other side gives no
      // pairs at all.
      if (acting) out.push_back(on_unit(acting, arg));
      break;
    case 1: {
      // The first listed unit standing on the cell wins; an empty cell gives its ground point.
      auto it = std::find_if(units.begin(), units.end(), [&](const auto& u) { return u && u->cell == cell; });
      out.push_back(it != units.end() ? on_unit(*it, arg) : on_cell(cell));
      break;
    }
    case 2: {
      for (const auto& u : units)
        if (u) out.push_back(on_unit(u, arg));
      // The list is never left empty in this mode, so the effect still has a place when no units
      // were given.
      if (out.empty()) out.push_back(on_cell(cell));
      break;
    }
    case 3: {
      // One point at the mean of the units' points: x values of 2 and 4 give 3. One unit without a
      // puppet makes the mean's x NaN.
      vec3_t sum;
      int n = 0;
      for (const auto& u : units) {
        if (!u) continue;
        vec3_t p = unit_effect_point(*u, arg);
        sum.x += p.x;
        sum.y += p.y;
        sum.z += p.z;
        ++n;
      }
      if (n == 0) {
        out.push_back(on_cell(cell));
      } else {
        // The mean belongs to no single unit, so the entry carries none.
        out.push_back({{sum.x / n, sum.y / n, sum.z / n}, {}});
      }
      break;
    }
  }
  return out;
}

// A fixed total order over units (by address); no unit first.
const unit_t* identity(const effect_point_t& p) { return p.unit.lock().get(); }

// Exact keys with NaN ranked last, so the sort has a strict weak order.
bool less_coord(float a, float b) {
  // A number ranks before NaN and two NaNs tie. Plain < would make NaN equal to every number and
  // break the ordering the sort needs.
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return a < b;
}
bool near_coord(float a, float b) {
  // Two NaNs count as near, so pairs that both lack a coordinate can merge.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= pair_tolerance;
}

}  // namespace

vec3_t placement_world_t::cell_ground_point(field::grid_2) { return {nan_f, 0.0f, 0.0f}; }

placement_world_t& placement_world() { return *g_world; }
void set_placement_world(placement_world_t* world) { g_world = world ? world : &g_default_world; }
effect_catalogue_t& effect_catalogue() { return *g_catalogue; }
void set_effect_catalogue(effect_catalogue_t* catalogue) {
  g_catalogue = catalogue ? catalogue : &g_default_catalogue;
}

std::shared_ptr<unit_t> unit_at_cell(const std::shared_ptr<unit_t>& linked,
                                     const std::vector<std::shared_ptr<unit_t>>& units_by_id,
                                     field::grid_2 cell) {
  // No linked unit means an empty cell, and the list is not searched.
  if (!linked) return nullptr;
  if (linked->cell == cell) return linked;
  // The linked unit stands elsewhere, so the first unit in list order whose own cell matches is
  // taken.
  for (const auto& u : units_by_id)
    if (u && u->cell == cell) return u;
  return nullptr;
}

vec3_t unit_effect_point(const unit_t& unit, int32_t arg) {
  std::shared_ptr<puppet_t> p = unit.puppet();
  // Without a puppet there is no attachment point, and the NaN x tells callers so.
  if (!p) return {nan_f, 0.0f, 0.0f};
  return p->attachment_point(arg);
}

std::vector<effect_pair_t> pair_side_entries(const effect_record_t& entry,
                                             const std::shared_ptr<unit_t>& acting, field::grid_2 cell,
                                             const std::vector<std::shared_ptr<unit_t>>& units) {
  std::vector<effect_point_t> sources =
      side_entries(entry.source_mode, entry.source_arg, true, acting, cell, units);
  std::vector<effect_point_t> targets =
      side_entries(entry.target_mode, entry.target_arg, false, acting, cell, units);
  std::vector<effect_pair_t> pairs;
  // A single pair has nothing to merge with, so sorting is skipped.
  if (sources.size() == 1 && targets.size() == 1) {
    pairs.push_back({sources[0], targets[0]});
    return pairs;
  }
  // Every source meets every target: two sources and three targets give six pairs.
  for (const auto& s : sources)
    for (const auto& t : targets) pairs.push_back({s, t});
  // Sorted on exact keys, then pairs equal within the tolerance are merged:
  // a tolerance comparator is no strict weak order for std::sort.
  std::less<const unit_t*> by_address;
  // Units come first so that pairs of the same two units end up side by side, then z and y of both
  // points. Addresses decide the order of units, so callers cannot rely on a particular order of
  // pairs.
  auto before = [&](const effect_pair_t& a, const effect_pair_t& b) {
    const unit_t* as = identity(a.source);
    const unit_t* bs = identity(b.source);
    if (as != bs) return by_address(as, bs);
    const unit_t* at = identity(a.target);
    const unit_t* bt = identity(b.target);
    if (at != bt) return by_address(at, bt);
    const float ka[4] = {a.target.point.z, a.target.point.y, a.source.point.z, a.source.point.y};
    const float kb[4] = {b.target.point.z, b.target.point.y, b.source.point.z, b.source.point.y};
    for (int i = 0; i < 4; ++i) {
      if (less_coord(ka[i], kb[i])) return true;
      // Neither way being less means a tie on this key, and the next one decides.
      if (less_coord(kb[i], ka[i])) return false;
    }
    return false;
  };
  std::stable_sort(pairs.begin(), pairs.end(), before);
  auto same_units = [](const effect_pair_t& a, const effect_pair_t& b) {
    return identity(a.source) == identity(b.source) && identity(a.target) == identity(b.target);
  };
  auto near = [](const effect_pair_t& a, const effect_pair_t& b) {
    return near_coord(a.target.point.z, b.target.point.z) && near_coord(a.target.point.y, b.target.point.y) &&
           near_coord(a.source.point.z, b.source.point.z) && near_coord(a.source.point.y, b.source.point.y);
  };
  // The pairs of one unit pair lie together after the sort; within them a pair near one already kept
  // is merged into it, also when the exact keys put another pair between the two.
  std::vector<effect_pair_t> merged;
  size_t group = 0;
  for (const effect_pair_t& p : pairs) {
    // group is the index in merged where the current unit pair starts. It moves to the end when
    // the units change, and the size test covers the moment before a group has its first pair.
    if (merged.size() > group && !same_units(merged[group], p)) group = merged.size();
    bool known = false;
    // The comparison is with kept pairs only. With z at 0, 0.0008 and 0.0016, the second merges
    // into the first, but the third is more than 0.001 from it and is kept.
    for (size_t i = group; i < merged.size() && !known; ++i) known = near(merged[i], p);
    if (!known) merged.push_back(p);
  }
  return merged;
}

std::vector<effect_pair_t> pair_entries_at_unit(const effect_record_t& entry,
                                                const std::shared_ptr<unit_t>& acting, field::grid_2 cell) {
  std::vector<std::shared_ptr<unit_t>> units;
  // At most one unit is passed on, so modes 2 and 3 see the cell's unit alone or fall back to the
  // ground.
  if (auto u = placement_world().unit_at(cell, acting.get())) units.push_back(std::move(u));
  return pair_side_entries(entry, acting, cell, units);
}

std::vector<effect_pair_t> pair_entries_at_target(const effect_record_t& entry,
                                                  const std::shared_ptr<unit_t>& acting,
                                                  const std::shared_ptr<unit_t>& target) {
  field::grid_2 cell{field::no_cell_x, 0};
  if (target) cell = target->cell;
  // The acting unit's cell stands in both when there is no target and when the target is on no
  // cell. If neither helps, the cell stays no_cell_x.
  if (cell.x == field::no_cell_x && acting) cell = acting->cell;
  std::vector<std::shared_ptr<unit_t>> units;
  if (target) units.push_back(target);
  return pair_side_entries(entry, acting, cell, units);
}

effect_timeline_t build_timeline(const effect_record_t& entry, double start,
                                 const std::vector<effect_pair_t>& pairs) {
  effect_timeline_t tl;
  const float s = static_cast<float>(start);
  for (const effect_pair_t& p : pairs) {
    float t = entry.time;
    // A time of zero or more is the travel time itself. A negative one is multiplied by the
    // distance: -0.1 over a distance of 5 gives 0.5. The negated test sends NaN this way too.
    if (!(entry.time >= 0.0f)) {
      float dx = p.target.point.x - p.source.point.x;
      float dy = p.target.point.y - p.source.point.y;
      float dz = p.target.point.z - p.source.point.z;
      t = std::sqrt(dx * dx + dy * dy + dz * dz) * -entry.time;
    }
    // travel_end is relative to the start, while end and the hits include it. The argument order
    // matters: std::max keeps its first argument when the second is NaN, so an unknown distance
    // changes nothing.
    tl.travel_end = std::max(tl.travel_end, static_cast<double>(t));
    // A delay of zero or more counts from the start, a negative one from arrival. With start 1 and
    // travel 0.5, a delay of 0.25 ends at 1.25 and -0.25 ends at 1.75.
    float finish = s + (entry.delay >= 0.0f ? entry.delay : t - entry.delay);
    tl.end = std::max(tl.end, static_cast<double>(finish));
    for (float h : entry.hits) {
      // NaN marks an unused hit slot; zero is a real hit at the start.
      if (std::isnan(h)) continue;
      tl.hits.push_back({static_cast<double>(s + (h >= 0.0f ? h : t - h)), p.target});
    }
  }
  // Stable, so hits at the same time keep the order of their pairs.
  std::stable_sort(tl.hits.begin(), tl.hits.end(),
                   [](const effect_hit_t& a, const effect_hit_t& b) { return a.time < b.time; });
  return tl;
}

void play_action_effects(bool alt_scale, const effect_record_t& entry,
                         const std::vector<effect_pair_t>& pairs, vec3_t* out, bool sound, double delay) {
  const int32_t variant = effect_color_variant;
  std::vector<D3DXVECTOR3> points;
  for (const effect_pair_t& p : pairs) {
    // Set again for each pair, so every effect begins with the caller's variant whatever the
    // previous call left in the global.
    effect_color_variant = variant;
    float height = 0.0f;
    if (auto target = p.target.unit.lock())
      if (auto puppet = target->puppet()) height = puppet->effect_height();
    // The NaN x shows afterwards whether the catalogue wrote a point; an unwritten slot is not
    // collected.
    vec3_t slot{nan_f, 0.0f, 0.0f};
    effect_catalogue().create_by_number(entry, alt_scale, p.source.point, p.target.point, height,
                                        out ? &slot : nullptr, sound, delay);
    if (out && !std::isnan(slot.x)) points.emplace_back(slot.x, slot.y, slot.z);
  }
  if (out) {
    *out = {nan_f, 0.0f, 0.0f};
    if (points.size() == 1) {
      *out = {points[0].x, points[0].y, points[0].z};
    } else if (points.size() > 1) {
      // Several points are reduced to the centre of their bounding sphere, which need not be their
      // mean. If that fails, out keeps its NaN x.
      D3DXVECTOR3 centre;
      float radius = 0.0f;
      if (SUCCEEDED(D3DXComputeBoundingSphere(points.data(), static_cast<uint32_t>(points.size()),
                                              sizeof(D3DXVECTOR3), &centre, &radius)))
        *out = {centre.x, centre.y, centre.z};
    }
  }
  // The variant lasts for one call, so a caller has to set it before each one that needs a colour.
  effect_color_variant = 0;
}

const effect_record_t* find_effect_record(int32_t effect, int32_t variant) {
  if (const effect_record_t* r = btl_effect(effect, variant)) return r;
  // A missing variant falls back to variant 0, which is not looked up twice when it was the one
  // asked for.
  if (variant != 0) return btl_effect(effect, 0);
  return nullptr;
}

bool play_effect_on_unit(int32_t effect, double value, const std::shared_ptr<unit_t>& unit) {
  const effect_record_t* r = find_effect_record(effect, 0);
  // The result tells only whether a record exists; true does not promise that any pair was played.
  if (!r) return false;
  // The value travels as the catalogue's delay argument.
  play_action_effects(false, *r, pair_entries_at_target(*r, unit, unit), nullptr, false, value);
  return true;
}

}  // namespace kestrin::battle
