/*
 * Spots are areas of grid cells that affect the units standing on them: a unit is matched by its
 * cell first, then by a side mask or a list of ids. Hot spots add a signed count that units push
 * toward the player or the computer, and the owning group, colour, pulse effect and count drawer
 * follow it. Traps hold a marker effect that appears once they are shown. Effects are reached
 * through a replaceable table and held as handles, which are checked for life before being
 * destroyed. Hot spots should be built by make_hot_spot, since the count drawer needs a spot that
 * is already shared.
 */
#include "battle/system/spot.h"

#include <algorithm>

#include "battle/system/battle_drawer.h"
#include "battle/system/conditions.h"
#include "battle/system/ground.h"
#include "battle/system/services.h"
#include "battle/system/side_text.h"
#include "battle/system/tunables.h"
#include "engine/Skin.h"

namespace kestrin::battle {

namespace {

spot_effects_t g_no_effects;
spot_effects_t* g_effects = &g_no_effects;

/// btlConfig entries of the hot-spot count's pips: x base and step, y base and step, the z of the
/// first pip and the z factor of the others.
constexpr int32_t spot_pip_x = 61;
constexpr int32_t spot_pip_x_step = 62;
constexpr int32_t spot_pip_y = 63;
constexpr int32_t spot_pip_y_step = 64;
constexpr int32_t spot_pip_first_z = 65;
constexpr int32_t spot_pip_z_factor = 66;

// Every group other than -1 and 0 shares the computer's colour.
int32_t spot_colour_of(int32_t group) {
  if (group == -1) return hot_spot_t::colour_neutral;
  return group == 0 ? hot_spot_t::colour_player : hot_spot_t::colour_computer;
}

vec3_t spot_raised(const D3DXVECTOR3& p) { return {p.x, p.y + hot_spot_t::centre_raise, p.z}; }

bool spot_rect_holds(const spot_rect_t& r, field::grid_2 c) {
  return r.x1 <= c.x && c.x < r.x2 && r.y1 <= c.y && c.y < r.y2;
}

}  // namespace

spot_effects_t& spot_effects() { return *g_effects; }
void set_spot_effects(spot_effects_t* effects) { g_effects = effects ? effects : &g_no_effects; }

// The handle is cleared in either case, so calling this twice is harmless; an effect that has
// already ended is not destroyed again.
void delete_live_effect(effect_handle_t& handle) {
  if (handle && spot_effects().is_live(handle)) spot_effects().destroy(handle);
  handle = {};
}

// ---- spot_t ----

spot_t::spot_t(const spot_params_t& p)
    : has_group_t(p.group),
      system(p.battle),
      rects(p.rects),
      target_mask(p.target_mask),
      target_ids(p.target_ids) {
  for (const spot_rect_t& r : rects) {
    // Only the cells a grid can have are listed: a stage rectangle may cover billions.
    const int64_t x_from = std::max<int64_t>(r.x1, 0), x_to = std::min<int64_t>(r.x2, spot_grid_side);
    const int64_t y_from = std::max<int64_t>(r.y1, 0), y_to = std::min<int64_t>(r.y2, spot_grid_side);
    for (int64_t y = y_from; y < y_to; ++y)
      for (int64_t x = x_from; x < x_to; ++x)
        cells.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
    // Both corners enter each minimum and maximum, so the bounds also cover a rectangle whose
    // corners are given in reverse. Unlike the cell list, they are not clipped to the grid.
    bounds.x1 = std::min({bounds.x1, r.x1, r.x2});
    bounds.y1 = std::min({bounds.y1, r.y1, r.y2});
    bounds.x2 = std::max({bounds.x2, r.x1, r.x2});
    bounds.y2 = std::max({bounds.y2, r.y1, r.y2});
  }
  // Overlapping rectangles list a cell more than once, and unique drops only neighbouring
  // duplicates, so the sort has to come first.
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  // applies_to looks ids up with a search that expects a sorted list.
  std::sort(target_ids.begin(), target_ids.end());
}

bool spot_t::contains(field::grid_2 c) const {
  if (!enabled) return false;
  if (c.x < bounds.x1 || c.x >= bounds.x2 || c.y < bounds.y1 || c.y >= bounds.y2) return false;
  // Several rectangles can leave gaps inside the common bounds: (0,0,1,1) and (3,0,4,1) enclose
  // cell (1,0), yet neither holds it. Only then are the rectangles tested one by one.
  if (rects.size() <= 1) return true;
  return std::any_of(rects.begin(), rects.end(), [&](const spot_rect_t& r) { return spot_rect_holds(r, c); });
}

bool spot_t::applies_to(const unit_t& unit) const {
  if (unit.cell.x == field::no_cell_x || !contains(unit.cell)) return false;
  // A nonzero mask decides alone, seen from the spot's own group; the id list counts only when the
  // mask is 0.
  if (target_mask != 0)
    return group_mask_matches(unit.group, unit.group_flag, static_cast<uint32_t>(target_mask), group);
  return id_in_sorted_list(target_ids, unit.id);
}

// A spot without rectangles is empty too, so a false answer guarantees that rects[0] exists, which
// the constructors below rely on.
bool spot_t::area_empty() const {
  return std::all_of(rects.begin(), rects.end(), [](const spot_rect_t& r) { return r.area() == 0; });
}

void spot_t::describe(std::ostream& out) const {
  out << "(" << bounds.x1 << "," << bounds.y1 << "," << bounds.x2 << "," << bounds.y2 << "),";
  if (target_mask != 0) {
    write_side_filter(out, static_cast<uint32_t>(target_mask));
    return;
  }
  out << "[";
  for (size_t i = 0; i < target_ids.size(); ++i) out << (i ? "," : "") << target_ids[i];
  out << "]";
}

// ---- hot spots ----

void hotspot_counter_t::refresh(int32_t new_count, int32_t new_change) {
  // An unchanged count and change leave rebuilds as it is, so a repeated refresh does not ask for
  // new pips.
  if (new_count == count && new_change == change) return;
  count = new_count;
  change = new_change;
  ++rebuilds;
}

std::shared_ptr<hotspot_counter_t> make_hotspot_counter(battle_state_t* battle,
                                                        const std::shared_ptr<hot_spot_t>& spot) {
  // The plain counter below is the fallback when there is no battle process or the drawers supply
  // no pips.
  if (battle && battle->process)
    if (std::shared_ptr<hotspot_counter_t> pips = battle_drawers().make_hotspot_pips(*battle->process, spot))
      return pips;
  return std::make_shared<hotspot_counter_t>(battle, spot);
}

void hot_spot_t::popup_t::fill_pop_values(const battle_state_t& battle, bool with_position) {
  const pop_values_t& v = battle.pop_values;
  kind = v.kind;
  a = v.a;
  b = v.b;
  // Only kinds 0 and 1 carry a position; for the others x and y are zeroed even when a position is
  // asked for.
  const bool placed = with_position && (v.kind == 0 || v.kind == 1);
  x = placed ? v.x : 0.0f;
  y = placed ? v.y : 0.0f;
}

hot_spot_t::hot_spot_t(const spot_params_t& p) : spot_t(p) {
  // A size from 2^31 - 1 up would overflow the capacity and the counts.
  const int32_t size = static_cast<int32_t>(std::min(p.size, max_hot_spot_size));
  // The capacity is one more than the size, so a spot of size 0 changes hands at the first step
  // and one of size 2 needs a count of 3.
  capacity = size + 1;
  if (!area_empty()) {
    const field::battle_grid_t& g = field::battle_grid();
    // Widening to 64 bits before subtracting keeps a huge stage rectangle from overflowing.
    if (rects.size() == 1 && rects[0].x2 - int64_t{rects[0].x1} == 1 &&
        rects[0].y2 - int64_t{rects[0].y1} == 1) {
      center = spot_raised(field::grid_2{rects[0].x1, rects[0].y1}.to_world());
    } else {
      // The mean of every cell centre, summed per rectangle: a rectangle's cells average to its middle.
      double weight = 0, sx = 0, sz = 0;
      // Each middle is weighted by its area: (0,0,2,2) has area 4 and middle (1, 1), (2,0,4,1) has
      // area 2 and middle (3, 0.5), so the centre is x 10/6 and y 5/6. Cells covered by two
      // rectangles count twice.
      for (const spot_rect_t& r : rects) {
        const double a = static_cast<double>(r.area());
        if (a == 0) continue;
        weight += a;
        sx += a * (static_cast<double>(r.x1) + r.x2) / 2.0;
        sz += a * (static_cast<double>(r.y1) + r.y2) / 2.0;
      }
      const double cx = sx / weight, cz = sz / weight;
      // Grid rows run against world z, hence height minus cz. The ground height is looked up only
      // once x and z are known.
      D3DXVECTOR3 at(static_cast<float>(cx * g.cell_width + g.origin[0]), 0.0f,
                     static_cast<float>((g.height - cz) * g.cell_depth + g.origin[2]));
      at.y = ground_source().ground_point(at).point.y;
      center = spot_raised(at);
    }
    radius = popup_radius(size);
  }
  // The base class has already stored the group, and set_group does nothing for an unchanged one.
  // Going through -1 makes it bring count and colour in line with the starting owner.
  const int32_t wanted = group;
  group = -1;
  set_group(wanted);
}

hot_spot_t::~hot_spot_t() { delete_live_effect(pulse); }

// The formula gives 7.0 at size 3, meeting the table, and 11.5 at size 6; for sizes 1 and 2 the
// table stays 0.5 below it.
float hot_spot_t::popup_radius(int32_t size) {
  switch (size) {
    case 0:
      return 2.5f;
    case 1:
      return 3.5f;
    case 2:
      return 5.0f;
    case 3:
      return 7.0f;
    default:
      return static_cast<float>(size) / 3.0f * 4.5f + 2.5f;
  }
}

void hot_spot_t::refresh_count_drawer(int32_t before) {
  if (std::shared_ptr<hotspot_counter_t> d = count_drawer.lock()) d->refresh(count, count - before);
}

// Forces the count into the range that belongs to the owner. With capacity 3 the player has at
// least 3, the computer at most -3, and a neutral spot is held between -2 and 2. A popup with
// turns left survives the change.
void hot_spot_t::set_group(int32_t g) {
  if (g == group || g < -1) return;
  group = g;
  set_popup(nullptr, false);
  const int32_t before = count;
  if (g == 0) {
    count = std::max(count, capacity);
  } else if (g > 0) {
    count = std::min(count, -capacity);
  } else {
    count = std::clamp(count, 1 - capacity, capacity - 1);
  }
  colour = spot_colour_of(g);
  if (pulse) spot_effects().set_mode(pulse, colour);
  if (count != before) refresh_count_drawer(before);
}

// Moves the count one step for a group and returns the owner it now implies, or -2 when that is
// the present owner or the group is negative. The group itself is not changed here; that is left
// to set_group. With capacity 3, a computer step on a player spot at 3 gives count -1 and returns
// -1 (neutral), and a count of -3 returns 2.
int32_t hot_spot_t::step_count(int32_t g) {
  if (g < 0) return -2;
  const int32_t before = count;
  if (g == 0) {
    // A step against the other side's count discards it: from -2 a player step leads to 1, not to
    // -1.
    count = count > 0 ? count + 1 : 1;
  } else {
    count = count < 0 ? count - 1 : -1;
  }
  int32_t owner = -1;
  if (count >= capacity)
    owner = 0;
  else if (count <= -capacity)
    owner = 2;
  refresh_count_drawer(before);
  return owner == group ? -2 : owner;
}

void hot_spot_t::set_popup(std::shared_ptr<popup_t> next, bool force) {
  // Without force, a popup that still has turns left stays and the new one is ignored.
  const int32_t turns = popup ? popup->turns : 0;
  if (!force && turns >= 1) return;
  const bool old_colour = popup && popup->colour;
  const bool new_colour = next && next->colour;
  // The pulse is switched only when the colour flag changes. Both flags are read before next is
  // moved from below.
  if (old_colour != new_colour && pulse) spot_effects().set_enable(pulse, new_colour);
  popup = next && next->value != 0 ? std::move(next) : nullptr;
}

bool hot_spot_t::attach_count_drawer() {
  // This needs a shared pointer that already owns the spot, so it cannot run in the constructor.
  auto self = std::static_pointer_cast<hot_spot_t>(shared_from_this());
  std::shared_ptr<hotspot_counter_t> drawer = make_hotspot_counter(system, self);
  // The spot has to lock this reference on each use and does not keep the drawer alive; the
  // battle's runners receive it for that.
  count_drawer = drawer;
  if (system) system->runners.push_back(drawer);
  return true;
}

void hot_spot_t::update(double) {
  if (pulse && spot_effects().is_live(pulse)) return;
  // A zero radius means no pulse is created.
  if (radius == 0.0f) return;
  // A pulse the effect table dropped is only forgotten, never deleted.
  delete_live_effect(pulse);
  pulse = spot_effects().create_pulse(center, colour, radius);
  // set_popup switches only a pulse that exists, so a new one has to take over the current popup's
  // colour flag here.
  if (pulse) spot_effects().set_enable(pulse, popup && popup->colour);
}

void hot_spot_t::describe(std::ostream& out) const {
  write_side(out, group);
  out << ",";
  spot_t::describe(out);
}

vec3_t hot_spot_count_offset(int32_t n) {
  // The first pip sits at x and y 0 with its own z. Later ones advance linearly from the bases, so
  // pip 2 lies two steps past them, and their z is scaled from y.
  if (n == 0) return {0.0f, 0.0f, btl_config(spot_pip_first_z, 0.0f)};
  const float fn = static_cast<float>(n);
  const float x = btl_config(spot_pip_x, 0.0f) + btl_config(spot_pip_x_step, 0.0f) * fn;
  const float y = btl_config(spot_pip_y, 0.0f) + btl_config(spot_pip_y_step, 0.0f) * fn;
  return {x, y, y * btl_config(spot_pip_z_factor, 0.0f)};
}

// ---- traps ----

trap_spot_t::trap_spot_t(const spot_params_t& p) : spot_t(p) {
  // A trap is centred on the first cell of its first rectangle, however large its area is.
  if (!area_empty()) center = spot_raised(field::grid_2{rects[0].x1, rects[0].y1}.to_world());
}

trap_spot_t::~trap_spot_t() { delete_live_effect(effect); }

void trap_spot_t::describe(std::ostream& out) const {
  spot_t::describe(out);
  if (!visible) out << ",hide";
}

void trap_spot_t::show() {
  visible = true;
  // The earlier marker is destroyed before its handle is overwritten, so showing a trap twice
  // leaves one marker.
  delete_live_effect(effect);
  effect = make_trap_effect();
}

effect_handle_t trap_spot_t::make_downer() const {
  return spot_effects().create_downer(trap_downer_first, trap_downer_second, center, trap_downer_colour);
}

effect_handle_t trap_spot_t::make_marker() const { return spot_effects().create_trap(center, marker_size); }

// Both trap kinds use the same pair of effects. The downer's handle goes to the caller, whereas
// show keeps the marker's handle in the trap.
effect_handle_t damage_spot_t::make_effect() { return make_downer(); }
effect_handle_t damage_spot_t::make_trap_effect() { return make_marker(); }
effect_handle_t condition_spot_t::make_effect() { return make_downer(); }
effect_handle_t condition_spot_t::make_trap_effect() { return make_marker(); }

// ---- the table ----

void spots_t::update(double seconds) {
  // A copy: an update may change the table.
  std::vector<std::shared_ptr<spot_t>> spots;
  for (const auto& [id, s] : *this) spots.push_back(s);
  // The copied pointers keep a spot alive even if an earlier update removes it. The enabled flag
  // is read just before each call, so a spot disabled by an earlier one is skipped.
  for (const auto& s : spots)
    if (s && s->enabled) s->update(seconds);
}

std::vector<std::shared_ptr<spot_t>> spots_t::at(const unit_t& unit) const {
  std::vector<std::shared_ptr<spot_t>> out;
  for (const auto& [id, s] : *this)
    if (s && s->applies_to(unit)) out.push_back(s);
  return out;
}

std::vector<std::shared_ptr<spot_t>> spots_t::escape_spots() const {
  std::vector<std::shared_ptr<spot_t>> out;
  // The cast gives null for an empty entry, which is thereby skipped; disabled escape spots are
  // still listed.
  for (const auto& [id, s] : *this)
    if (dynamic_cast<const escape_spot_t*>(s.get())) out.push_back(s);
  return out;
}

// ---- factories ----

std::shared_ptr<hot_spot_t> make_hot_spot(const spot_params_t& params) {
  auto spot = std::make_shared<hot_spot_t>(params);
  // Only a size of 1 or more gets a count drawer, and it is attached once make_shared has
  // finished.
  if (spot->capacity > 1 && !spot->attach_count_drawer())
    throw initialize_error("kestrin::battle::hot_spot_t");
  return spot;
}

std::shared_ptr<stage_spot_t> make_stage_spot(const spot_params_t& params,
                                              const std::shared_ptr<stage_t::spot_block_t>& block) {
  return std::make_shared<stage_spot_t>(params, block);
}

std::shared_ptr<escape_spot_t> make_escape_spot(const spot_params_t& params) {
  return std::make_shared<escape_spot_t>(params);
}

std::shared_ptr<damage_spot_t> make_damage_spot(const spot_params_t& params) {
  return std::make_shared<damage_spot_t>(params);
}

std::shared_ptr<condition_spot_t> make_condition_spot(const spot_params_t& params) {
  return std::make_shared<condition_spot_t>(params);
}

}  // namespace kestrin::battle
