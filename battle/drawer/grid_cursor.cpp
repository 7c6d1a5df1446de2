#include "battle/drawer/grid_cursor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "app/Cursor.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/DIApplication.h"
#include "battle/drawer/grid_check.h"
#include "battle/system/collision.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "engine/InputSystem.h"
#include "field/FieldCollision.h"
#include "field/ViewSnapshot.h"

namespace kestrin::battle {

namespace {

constexpr float grid_cursor_pi = 3.14159265358979323846f;

bool grid_cursor_finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Two points that are both not numbers count as the same: a view that unprojects nothing does not
// look like a moving camera every frame.
bool grid_cursor_points_differ(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  auto same = [](float p, float q) { return p == q || (std::isnan(p) && std::isnan(q)); };
  return !(same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z));
}

/// The screen point at a depth carried back into the world with the field's view.
D3DXVECTOR3 grid_cursor_unproject(float x, float y, float depth) {
  const graphic::view_snapshot_t& snap = graphic::view_snapshot();
  const D3DXMATRIX world(kIdentityMatrix);
  const D3DXVECTOR3 screen(x, y, depth);
  const float nan = std::nanf("");
  D3DXVECTOR3 out(nan, nan, nan);
  D3DXVec3Unproject(&out, &screen, &snap.viewport, &snap.projection, &snap.view, &world);
  return out;
}

/// The pointer ray met with the horizontal plane at a height.
bool grid_cursor_ground_hit(float x, float y, float height, D3DXVECTOR3& out) {
  const D3DXVECTOR3 a = grid_cursor_unproject(x, y, 0.0f);
  const D3DXVECTOR3 b = grid_cursor_unproject(x, y, 1.0f);
  if (!grid_cursor_finite(a) || !grid_cursor_finite(b) || !std::isfinite(height)) return false;
  D3DXVECTOR3 p;
  if (!D3DXPlaneIntersectLine(&p, field::horizontal_plane(height), &a, &b) || !grid_cursor_finite(p)) return false;
  out = p;
  return true;
}

/// The centre of a cell in world x and z (no ground needed).
void grid_cursor_cell_centre(int32_t x, int32_t y, float& wx, float& wz) {
  const field::battle_grid_t& g = field::battle_grid();
  wx = (static_cast<float>(x) + 0.5f) * g.cell_width + g.origin[0];
  wz = (static_cast<float>(g.height) - (static_cast<float>(y) + 0.5f)) * g.cell_depth + g.origin[2];
}

}  // namespace

bool cursor_cell_at(const D3DXVECTOR3& point, grid_2& out) {
  const field::battle_grid_t& g = field::battle_grid();
  if (!std::isfinite(point.x) || !std::isfinite(point.z)) return false;
  double fx = std::floor((static_cast<double>(point.x) - g.origin[0]) / g.cell_width);
  double fy = std::floor(static_cast<double>(g.height) - (static_cast<double>(point.z) - g.origin[2]) / g.cell_depth);
  if (!std::isfinite(fx) || !std::isfinite(fy)) return false;
  // Clamped as doubles, the upper bound first, so a far point converts without overflow.
  fx = std::max(std::min(fx, static_cast<double>(g.width) - 1.0), 0.0);
  fy = std::max(std::min(fy, static_cast<double>(g.height) - 1.0), 0.0);
  out = grid_2(static_cast<int32_t>(fx), static_cast<int32_t>(fy));
  return true;
}

grid_cursor_t::grid_cursor_t(system_t* battle) : owner(battle) {}

void grid_cursor_t::store_cell(grid_2 c) {
  cell = c;
  // The battle's stored cursor cell is this one.
  if (owner) owner->grid_cursor.cell = c;
}

void grid_cursor_t::set_cell(grid_2 c, bool force) {
  const grid_2 next = clamp(c);
  const bool changed = next != cell;
  store_cell(next);
  if ((changed || force) && on_change) on_change(cell);
}

void grid_cursor_t::set_cell(grid_2 c, std::function<void(grid_2)> callback) {
  on_change = std::move(callback);
  store_cell(clamp(c));
  if (on_change) on_change(cell);
}

std::shared_ptr<int> grid_cursor_t::stick_lock() {
  if (std::shared_ptr<int> live = stick_lock_ref.lock()) return live;
  auto lock = std::make_shared<int>(1);
  stick_lock_ref = lock;
  return lock;
}

void grid_cursor_t::centre_camera(bool keep_camera) {
  if (!keep_camera) point_camera_at(cell);
  if (on_change) on_change(cell);
}

void grid_cursor_t::point_camera_at(grid_2 at) {
  // Without a field camera there is nothing to point, as with the battle's own look_at.
  if (!owner || !owner->camera_) return;
  const std::shared_ptr<unit_t> unit =
      owner->collision ? unit_of(owner->collision->unit_at(at).get()) : std::shared_ptr<unit_t>();
  const std::shared_ptr<puppet_t> body = unit ? unit->puppet() : nullptr;
  if (unit && body) {
    const vec3_t p = body->point_at_height(0.0f);
    owner->follow(nullptr, cursor_release_time);
    owner->camera_->set_point(D3DXVECTOR3(p.x, p.y, p.z), cursor_camera_time);
    const grid_position_t under(D3DXVECTOR3(p.x, p.y, p.z));
    const ground_read_t ground = read_ground(under.gx, under.gy);
    if (ground.hit) unit_lift = p.y - ground.height;
    return;
  }
  owner->look_at(grid_position_t(unit_lift, at), cursor_camera_time);
}

void grid_cursor_t::move_camera(const D3DXVECTOR3& offset, float time) {
  field::camera_target_t& camera = owner->camera();
  const field::battle_grid_t& g = field::battle_grid();
  if (box_size_[0] != g.width || box_size_[1] != g.height) {
    float x0, z0, x1, z1;
    grid_cursor_cell_centre(0, 0, x0, z0);
    grid_cursor_cell_centre(g.width - 1, g.height - 1, x1, z1);
    box_[0] = std::min(x0, x1);
    box_[1] = std::max(x0, x1);
    box_[2] = std::min(z0, z1);
    box_[3] = std::max(z0, z1);
    box_size_[0] = g.width;
    box_size_[1] = g.height;
  }
  const D3DXVECTOR3 at = camera.target().target;
  const D3DXVECTOR3 next(std::clamp(at.x + offset.x, box_[0], box_[1]), offset.y,
                         std::clamp(at.z - offset.z, box_[2], box_[3]));
  owner->follow(nullptr, cursor_release_time);
  camera.set_point(next, time);
}

field::pick_t grid_cursor_t::pick_under_pointer(float x, float y) const {
  // At the pixel's centre, as the field picks at the mouse; the pointer is the one the input
  // system read this frame.
  return owner->pick(x + 0.5f, y + 0.5f);
}

bool grid_cursor_t::input_down(int32_t command) const {
  return owner && owner->input && owner->input->command_state(command) == input::state_active;
}

void grid_cursor_t::set_mode(int32_t next) {
  if (next != cursor_mode::idle && !mode_holder && owner && owner->input) mode_holder = owner->input->mouse_capture();
  mode = next;
  if (mode == cursor_mode::idle) mode_holder.reset();
}

void grid_cursor_t::end_interaction() {
  if (mode == cursor_mode::dragging && owner && owner->camera_) {
    grid_2 under;
    if (cursor_cell_at(owner->camera_->target().target, under)) point_camera_at(under);
  }
  set_mode(cursor_mode::idle);
}

bool grid_cursor_t::update(bool consumed, double seconds) {
  try {
    return step(consumed, seconds);
  } catch (const std::exception&) {
    // A step that failed (no field camera) ends its mode; the battle's frame logs the failure.
    mode = cursor_mode::idle;
    mode_holder.reset();
    throw;
  }
}

bool grid_cursor_t::step(bool consumed, double seconds) {
  const input::system_t* in = owner ? owner->input.get() : nullptr;
  if (owner) owner->grid_cursor.active = active_count >= 1;
  const float px = in ? in->cursor_x : last_pointer[0];
  const float py = in ? in->cursor_y : last_pointer[1];

  // 1. The pointer, unless an automatic pointer move is still under way.
  bool moved = false;
  if (IsCursorAutoMove() && g_cursorTargetX >= 0) {
    glide_target[0] = g_cursorTargetX;
    glide_target[1] = g_cursorTargetY;
  } else {
    // The ray point is the one of the last update, so a moved pointer does not look like a
    // moved camera in the next frame.
    const D3DXVECTOR3 ray = grid_cursor_unproject(px, py, cursor_ray_depth);
    // A pointer that has come to rest where the program sent it was not moved by the player: the
    // cell the program chose stays, though the camera is still on its way there.
    const bool glided = glide_target[0] >= 0 && static_cast<int32_t>(std::floor(px)) == glide_target[0] &&
                        static_cast<int32_t>(std::floor(py)) == glide_target[1];
    glide_target[0] = glide_target[1] = -1;
    if (px != last_pointer[0] || py != last_pointer[1]) {
      last_pointer[0] = px;
      last_pointer[1] = py;
      last_ray_point = ray;
      moved = !glided;
    } else if (grid_cursor_points_differ(ray, last_ray_point)) {
      // The camera moved under a still pointer.
      last_ray_point = ray;
      moved = repick;
    }
  }
  // 2.
  repeat_timer -= seconds;

  // 3. Not taking input: a running interaction ends once.
  if (consumed || active_count < 1 || !owner || !owner->may_update_now || owner->not_playing() || !on_change) {
    if (engaged) {
      engaged = false;
      end_interaction();
    }
    return consumed;
  }
  // 4.
  engaged = true;
  const float s = stick_lock_ref.expired() && in ? in->move_magnitude : 0.0f;
  const float a = in ? in->move_angle : std::nanf("");
  // 5.
  if (mode == cursor_mode::pressed && !input_down(cursor_input_grab)) set_mode(cursor_mode::idle);
  // 6.
  if (mode == cursor_mode::dragging) return drag_step(seconds);
  if (mode == cursor_mode::stick) return stick_step(a, s);

  // 7. The cell under the pointer.
  const win32::RECT& layout = g_screenRect;
  if (moved && px >= static_cast<float>(layout.left) && px < static_cast<float>(layout.right) &&
      py >= static_cast<float>(layout.top) && py < static_cast<float>(layout.bottom)) {
    const field::pick_t picked = pick_under_pointer(px, py);
    grid_2 under;
    if (picked.hit && cursor_cell_at(picked.point, under) && under != cell) {
      store_cell(under);
      on_change(cell);
    }
  }

  // 8. Pressing.
  const bool held = input_down(cursor_input_grab);
  if (mode == cursor_mode::pressed) {
    if (std::hypot(px - press_point[0], py - press_point[1]) >= cursor_drag_threshold) {
      press_point[0] = px;
      press_point[1] = py;
      pan_height = owner->camera().target().target.y;
      set_mode(held ? cursor_mode::dragging : cursor_mode::idle);
    }
  } else if (mode == cursor_mode::idle && held && px >= 0.0f && py >= 0.0f &&
             px < static_cast<float>(Settings().ScreenWidth) && py < static_cast<float>(Settings().ScreenHeight)) {
    press_point[0] = px;
    press_point[1] = py;
    const field::pick_t picked = pick_under_pointer(px, py);
    D3DXVECTOR3 ground(0.0f, 0.0f, 0.0f);
    press_ground_valid = grid_cursor_ground_hit(px, py, picked.hit ? picked.point.y : pan_height, ground);
    press_ground = ground;
    set_mode(cursor_mode::pressed);
  }

  // 9. The stick.
  if (s >= cursor_stick_threshold && !input_down(cursor_input_camera)) {
    set_mode(cursor_mode::stick);
    repeat_timer = std::numeric_limits<double>::quiet_NaN();
    stick_step(a, s);
  }
  // 10.
  return mode != cursor_mode::idle ? true : consumed;
}

bool grid_cursor_t::drag_step(double seconds) {
  const bool held = input_down(cursor_input_grab);
  const float px = last_pointer[0], py = last_pointer[1];
  if (press_ground_valid) {
    D3DXVECTOR3 hit;
    if (grid_cursor_ground_hit(px, py, press_ground.y, hit)) {
      const float f = held ? std::min(cursor_pan_rate * static_cast<float>(seconds), cursor_pan_limit) : 1.0f;
      const D3DXVECTOR3 offset((press_ground.x - hit.x) * f, pan_height, (hit.z - press_ground.z) * f);
      if (!std::isnan(offset.x)) move_camera(offset, held ? FLT_MAX : cursor_camera_time);
    }
    press_point[0] = px;
    press_point[1] = py;
    if (held) return true;
  } else if (held) {
    const win32::RECT& layout = g_screenRect;
    const float half_w = static_cast<float>(layout.right - layout.left) * 0.5f;
    const float half_h = static_cast<float>(layout.bottom - layout.top) * 0.5f;
    const float dx = (px - press_point[0]) / half_w * grid_cursor_pi;
    const float dy = (py - press_point[1]) / half_h * grid_cursor_pi;
    const field::camera_target_t& camera = owner->camera();
    const float angle = std::atan2(dy, dx);
    const float length = std::sqrt(dx * dx + dy * dy);
    const float heading = camera.current().orbit.x + grid_cursor_pi + angle;
    const float distance = std::pow(camera.current().orbit.z, cursor_heading_exponent) * cursor_heading_factor * length;
    const D3DXVECTOR3 offset(std::cos(heading) * distance, pan_height, std::sin(heading) * distance);
    // A layout without size gives no heading: the camera stays.
    if (std::isfinite(offset.x) && std::isfinite(offset.z)) move_camera(offset, cursor_camera_time);
    press_point[0] = px;
    press_point[1] = py;
    return true;
  }
  end_interaction();
  return false;
}

bool grid_cursor_t::stick_step(float angle, float magnitude) {
  if (magnitude >= cursor_stick_threshold && !input_down(cursor_input_camera)) {
    if (std::isnan(repeat_timer)) {
      repeat_timer = DIapp ? DIapp->RepeatDelay : 0.0;
    } else if (repeat_timer <= 0.0) {
      repeat_timer = DIapp ? DIapp->RepeatInterval : 0.0;
    } else {
      return true;
    }
    const float yaw = owner->camera().current().orbit.x;
    const int32_t q = direction_of(angle + 3.0f * grid_cursor_pi / 2.0f + yaw);
    const grid_2 next = clamp(grid_2(cell.x + cursor_steps[q][0], cell.y + cursor_steps[q][1]));
    if (next == cell) return true;
    store_cell(next);
    repick = false;
    centre_camera(false);
    return true;
  }
  end_interaction();
  return false;
}

}  // namespace kestrin::battle
