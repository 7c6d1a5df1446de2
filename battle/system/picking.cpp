// Picking, the cursor cell and the battle camera: which point of the field
// and which cell lie under a screen point, the camera's moves to cells and
// units, the HUD kept in step with the cursor cell, the grid panels'
// outline, name popups and the spots a unit triggers where it stands.

#include "battle/system/picking.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "battle/system/collision.h"
#include "battle/system/helpers.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"
#include "field/FieldCollision.h"
#include "field/ViewSnapshot.h"

namespace kestrin::battle {

namespace {

segment_query_t g_default_segment_query;
segment_query_t* g_segment_query = &g_default_segment_query;

/// How much further than a hit's distance the next search of a segment starts.
constexpr float picking_restart_factor = 1.01f;
/// The camera time of `look_at_unit_if_free`.
constexpr float picking_free_look_time = 10.0f;
/// The grid panels whose shown cells are the selectable ones.
constexpr int picking_selection_panels[] = {0, 3, 6};
/// The grid panels that get outlined (panel 7, the escape area, never is).
constexpr int picking_outlined_panels = 7;

/// Cursor images by cell kind.
namespace picking_cursor_image {
constexpr int32_t none = 7;
constexpr int32_t flying = 5;
constexpr int32_t ground = 3;
constexpr int32_t water = 4;
}  // namespace picking_cursor_image

bool picking_finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// The ground plane y = 0, made once from three of its points.
const D3DXPLANE& picking_ground_plane() {
  // The three points span y = 0, so the plane passes through the origin with a vertical normal.
  // The static is filled on the first call and shared by later ones.
  static const D3DXPLANE plane = [] {
    D3DXPLANE p;
    const D3DXVECTOR3 a(1, 0, 1), b(-1, 0, 1), c(1, 0, -1);
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    return p;
  }();
  return plane;
}

grid_2 picking_cell_of(const D3DXVECTOR3& point) { return cell_of(grid_position_t(point)); }

}  // namespace

segment_query_t& segment_query() { return *g_segment_query; }
// The query is not owned: it has to outlive its use here, or be taken out again with null first.
// Swapping null for the default is what lets `segment_query` dereference without a check.
void set_segment_query(segment_query_t* query) { g_segment_query = query ? query : &g_default_segment_query; }

// Turns repeated single-hit picks into a list. Each round casts a ray along the same direction
// from just behind the last hit, until nothing is hit, a hit lies past `to`, or `max_segment_hits`
// are collected. Without a mesh the list is empty.
std::vector<segment_hit_t> segment_query_t::hits(field::collision_t* walk, const D3DXVECTOR3& from,
                                                 const D3DXVECTOR3& to) {
  std::vector<segment_hit_t> out;
  Collision* mesh = walk ? walk->mesh() : nullptr;
  if (!mesh) return out;
  const D3DXVECTOR3 span = to - from;
  const float length = D3DXVec3Length(&span);
  // Written as a negated comparison so that a NaN length is refused along with zero, which would
  // otherwise divide the direction by zero.
  if (!(length > 0.0f) || !std::isfinite(length)) return out;
  const D3DXVECTOR3 direction = span / length;
  D3DXVECTOR3 start = from;
  for (int k = 0; k < max_segment_hits; ++k) {
    D3DXVECTOR3 point;
    const int face = mesh->Pick(&point, start, direction);
    if (face == -1) break;
    // Measured from `from`, not from the moved `start`, so it can be compared with the whole
    // segment's length and scaled for the next restart.
    const D3DXVECTOR3 offset = point - from;
    const float distance = D3DXVec3Length(&offset);
    // The pick follows a ray with no far end, so hits behind `to` have to be cut off here.
    if (distance > length) break;
    out.push_back({point, field::make_face_flags(mesh, face).walkable != 0});
    // Steps past the face just hit so that it is not found again. A hit at distance 50 restarts
    // the search at 50.5, and a face lying between the two is passed over.
    start = from + direction * (distance * picking_restart_factor);
  }
  return out;
}

// Unprojects the screen point at depths 0 and 1 to get the segment from the near to the far plane,
// then chooses among the walkable hits: first one on a unit's cell, then the nearest inside the
// grid, then the nearest anywhere. Failing those, the result carries only the point on the ground
// plane and is not marked as a hit.
field::pick_t system_t::pick(float x, float y) {
  const graphic::view_snapshot_t& snap = graphic::view_snapshot();
  const D3DXMATRIX world(kIdentityMatrix);
  const D3DXVECTOR3 screen[2] = {{x, y, 0}, {x, y, 1}};
  // A view that cannot be inverted leaves the points as they are: not numbers.
  const float nan = std::nanf("");
  D3DXVECTOR3 points[2] = {{nan, nan, nan}, {nan, nan, nan}};
  for (int i = 0; i < 2; ++i)
    D3DXVec3Unproject(&points[i], &screen[i], &snap.viewport, &snap.projection, &snap.view, &world);
  field::pick_t result;
  // Without a segment there is no hit and no plane point.
  const bool segment = picking_finite(points[0]) && picking_finite(points[1]) && !(points[0] == points[1]);
  if (!segment) return result;

  const std::vector<segment_hit_t> hits = segment_query().hits(&field::system_t::collision(), points[0], points[1]);
  const segment_hit_t* first = nullptr;
  const segment_hit_t* first_in_grid = nullptr;
  // With walkable hits at 10 outside the grid, at 20 on an empty grid cell and at 30 on a unit's
  // cell, the one at 30 is returned. Without the unit it is the one at 20, and without any grid
  // cell the one at 10.
  for (const segment_hit_t& h : hits) {
    if (!h.flag) continue;
    const grid_2 cell = picking_cell_of(h.point);
    if (!first) first = &h;
    if (!first_in_grid && cell.in_grid()) first_in_grid = &h;
    // A unit's cell wins over nearer terrain.
    if (collision && collision->unit_at(cell)) return {h.point, true};
  }
  if (const segment_hit_t* chosen = first_in_grid ? first_in_grid : first) return {chosen->point, true};

  D3DXVECTOR3 point(0, 0, 0);
  // A line parallel to the plane has no intersection, and then `result.point` keeps its initial
  // value. `hit` is not set on this path, so callers such as `cursor_cell` can tell it from real
  // terrain.
  if (D3DXPlaneIntersectLine(&point, &picking_ground_plane(), &points[0], &points[1])) result.point = point;
  return result;
}

// An active grid cursor answers with its own cell, and the flag says whether that cell is in the
// grid. Otherwise the mouse pick answers, and the flag says whether terrain was hit.
std::pair<field::grid_position_t, bool> system_t::cursor_position() {
  field::grid_position_t out;
  if (grid_cursor.active) {
    const grid_position_t centre(grid_cursor.cell);
    out.gx = centre.gx;
    out.gy = centre.gy;
    out.height = centre.height;
    return {out, grid_cursor.cell.in_grid()};
  }
  const field::cursor_pick_t picked = pick_at_cursor();
  const grid_position_t at(picked.point);
  out.gx = at.gx;
  out.gy = at.gy;
  // The height is the picked point's own y, not the one `at` holds.
  out.height = picked.point.y;
  return {out, picked.hit};
}

// The stored cell is returned when the grid cursor is active or the caller asks for it. Otherwise
// the camera's target is projected to the screen and picked back, which gives the cell seen at
// that spot. Only this second way needs the camera, and it throws without one.
grid_2 system_t::cursor_cell(bool use_stored) {
  if (grid_cursor.active || use_stored) return grid_cursor.cell;
  if (!camera_) throw std::runtime_error("empty.");
  const graphic::view_snapshot_t& snap = graphic::view_snapshot();
  const D3DXMATRIX world(kIdentityMatrix);
  const D3DXVECTOR3 target = camera_->current().target;
  const float nan = std::nanf("");
  D3DXVECTOR3 screen(nan, nan, nan);
  D3DXVec3Project(&screen, &target, &snap.viewport, &snap.projection, &snap.view, &world);
  if (picking_finite(screen)) {
    const field::pick_t hit = pick(screen.x, screen.y);
    if (hit.hit) return picking_cell_of(hit.point);
  }
  // The middle of the grid's box.
  const field::battle_grid_t& g = field::battle_grid();
  // Half the grid's extent is added to its origin. With an origin of 0, cells 2 wide and 10 of
  // them, the x is 10.
  const D3DXVECTOR3 middle(g.origin[0] + g.cell_width * static_cast<float>(g.width) * 0.5f, 0.0f,
                           g.origin[2] + g.cell_depth * static_cast<float>(g.height) * 0.5f);
  return picking_cell_of(middle);
}

void system_t::look_at(const grid_position_t& position, float time) { look_at_point(position.to_world(), time); }

void system_t::look_at_point(const D3DXVECTOR3& point, float time) {
  // The controller comes with the stage's field command; before it the camera stays.
  if (camera_) camera_->set_point(point, time);
}

// Aims at the puppet's point for height 0.5 when the unit has a puppet, and otherwise at the
// position of its cell.
void system_t::look_at_unit(const unit_t& unit, float time) {
  if (const std::shared_ptr<puppet_t> body = unit.puppet()) {
    const vec3_t p = body->point_at_height(0.5f);
    look_at_point(D3DXVECTOR3(p.x, p.y, p.z), time);
  } else {
    look_at_point(grid_position_t(unit.cell).to_world(), time);
  }
}

// Returns false, leaving camera and cursor alone, when there is no unit or `followed` reports
// something.
bool system_t::look_at_unit_if_free(const std::shared_ptr<unit_t>& unit) {
  if (!unit || followed()) return false;
  look_at_unit(*unit, picking_free_look_time);
  if (grid_cursor.active) {
    // The stored cell and the panel's cell change together so they stay in step. The image, the
    // height readout and the status unit are not touched here; `on_cursor_cell` updates those.
    grid_cursor.cell = unit->cell;
    cursor_panel()->set_single_cell(unit->cell);
  }
  return true;
}

void system_t::refresh_grid_lines() {
  std::vector<grid_2> outlined;
  for (int i = 0; i < picking_outlined_panels; ++i) {
    const drawer_t& panel = *grid_panels[i];
    // A panel counts only when it is visible and its colour's top byte is not zero: 0x00FFFFFF is
    // left out, 0x80FFFFFF is taken.
    if (panel.visible && (panel.args.colour >> 24) != 0)
      outlined.insert(outlined.end(), panel.cells.begin(), panel.cells.end());
  }
  grid_lines->set_cells({field::no_cell_x, field::no_cell_x}, std::move(outlined));
}

void system_t::add_name_popup(unit_t& unit, int32_t id) { unit_body_services().show_popup(unit, name_text(id)); }

void system_t::add_unit_name_popup(unit_t& unit, int32_t id) {
  unit_body_services().show_popup(unit, unit_name_text(&unit, id));
}

bool system_t::queue_spot_triggers(const std::shared_ptr<unit_t>& unit) {
  if (!unit) return false;
  std::vector<std::shared_ptr<spot_t>> found = spots.at(*unit);
  if (found.empty()) return false;
  // Lower ranks are queued first, and the stable sort keeps the order `spots.at` gave for equal
  // ranks. Ranks 2, 1, 2 become 1, then the first 2, then the second.
  std::stable_sort(found.begin(), found.end(), [](const std::shared_ptr<spot_t>& a, const std::shared_ptr<spot_t>& b) {
    return a->trigger_rank() < b->trigger_rank();
  });
  for (const std::shared_ptr<spot_t>& s : found) spot_triggers.emplace_back(s, unit);
  return true;
}

// ---- the default cursor controller ----

int32_t system_t::default_cursor_controller_updater_t::appearance(grid_2 cell, bool selectable, bool alternate) const {
  if (!selectable) return picking_cursor_image::none;
  // Without collision data the cell counts as closed and falls through to the default image.
  switch (battle->collision ? battle->collision->cell_kind(cell) : cell_kind::closed) {
    case cell_kind::flying:
      return picking_cursor_image::flying;
    case cell_kind::ground:
      return picking_cursor_image::ground;
    case cell_kind::water:
      return picking_cursor_image::water;
    case cell_kind::mixed:
      // Only a mixed cell depends on `alternate`, which `on_cursor_cell` passes in from the grid
      // cursor.
      return alternate ? picking_cursor_image::water : picking_cursor_image::ground;
    default:
      return picking_cursor_image::none;
  }
}

// Adds no cells of its own; `on_cursor_cell` appends the cursor's cell to whatever this returns.
std::vector<grid_2> system_t::default_cursor_controller_updater_t::operator()(grid_2, bool) const { return {}; }

// A cell is selectable when a visible selection panel contains it. If none of these panels is
// visible, there is no restriction and every cell passes; one visible panel with no cells refuses
// them all.
bool system_t::default_cursor_controller_updater_t::is_selectable(grid_2 cell) const {
  bool any_shown = false;
  for (int i : picking_selection_panels) {
    const drawer_t& panel = *battle->grid_panels[i];
    if (!panel.visible) continue;
    any_shown = true;
    if (contains_cell(cell, panel.cells)) return true;
  }
  return !any_shown;
}

// Brings the cursor panel, height readout, status display and affinity marks in line with a new
// cell. Selectability is worked out first, since both the shown cells and the image depend on it.
void system_t::default_cursor_controller_updater_t::on_cursor_cell(grid_2 cell) {
  const bool selectable = is_selectable(cell);
  std::vector<grid_2> shown = (*this)(cell, selectable);
  shown.push_back(cell);
  battle->grid_cursor.cell = cell;
  battle->grid_cursor.image = appearance(cell, selectable, battle->grid_cursor.alternate);
  drawer_t& cursor = *battle->cursor_panel();
  cursor.set_cells(cell, std::move(shown));
  cursor.set_image(battle->grid_cursor.image);

  const float height = battle->collision ? battle->collision->cell(cell).height : 0.0f;
  height_readout_t& readout = battle->height_readout;
  // The version moves only when the height really changes, so equal versions mean there is nothing
  // new to show.
  if (height != readout.height) {
    readout.height = height;
    // Zero is skipped when the counter wraps, so a change never leaves the version at 0.
    if (++readout.version == 0) readout.version = 1;
  }
  const std::shared_ptr<unit_t> standing =
      battle->collision ? unit_of(battle->collision->unit_at(cell).get()) : std::shared_ptr<unit_t>();
  // An unoccupied cell gives a null unit, which is passed on as well so that the previous unit
  // does not stay shown.
  battle->status_unit = standing;
  if (battle->small_status) battle->small_status->set_status_unit(standing);
  if (show_affinity && battle->affinity_marks) battle->affinity_marks->set_subject(standing, 0, nullptr);
}

}  // namespace kestrin::battle
