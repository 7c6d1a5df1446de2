// The drawer bases and the member drawers' maker.
#include "battle/drawer/drawer_bases.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "battle/drawer/caption.h"
#include "battle/drawer/comment_drawer.h"
#include "battle/drawer/height_drawer.h"
#include "battle/drawer/message_window.h"
#include "battle/drawer/modeless_drawer.h"
#include "battle/drawer/grid_images.h"
#include "battle/drawer/grid_lines.h"
#include "battle/drawer/grid_panels.h"
#include "battle/drawer/layout.h"
#include "battle/drawer/small_status.h"
#include "battle/drawer/unit_shadows.h"
#include "battle/drawer/voice_queue.h"
#include "battle/system/projection.h"
#include "battle/system/system.h"
#include "battle/system/unit_drawers.h"

namespace kestrin::battle {

namespace {

// The field camera's distance, or nothing without a camera.
std::optional<float> bases_camera_distance(system_t* owner) {
  // The battle system may be missing, so the answer is empty before the camera is asked for.
  if (!owner) return std::nullopt;
  try {
    // camera() reports a missing field camera by throwing a runtime_error; turning that into an
    // empty answer lets a drawer be built before the field has a camera.
    return owner->camera().current().orbit.z;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace

// The collision is borrowed from the battle system at this moment: the drawer neither owns it nor
// notices when the owner later gets another one.
collision_drawer_t::collision_drawer_t(const drawer_args_t& args, system_t* owner)
    : drawer_t(args), collision(owner ? owner->collision.get() : nullptr) {}

// drawer_t and collision_drawer_t are virtual bases, so the most derived class constructs them and
// the two initializers here only count when a plain floor_drawer_t is built.
floor_drawer_t::floor_drawer_t(const drawer_args_t& args, system_t* owner)
    : drawer_t(args), collision_drawer_t(args, owner), floor_height(args.lift) {}

// The empty deleter keeps self from deleting the drawer it lives in. Weak references made from it
// expire when this member is destroyed with the drawer.
grid_area_drawer_t::grid_area_drawer_t(const drawer_args_t& args, system_t* owner)
    : drawer_t(args), collision_drawer_t(args, owner), floor_drawer_t(args, owner),
      self(this, [](drawer_t*) {}) {
  version = 1;
}

void grid_area_drawer_t::raise_version() {
  if (++version == 0) version = 1;
}

uint32_t raise_sort_generation() { return next_drawer_generation(); }

tri_position_drawer_t::tri_position_drawer_t(const drawer_args_t& args, system_t* owner_)
    : sortable_drawer_t(args), owner(owner_) {
  // key() is virtual and would not reach a derived class from this constructor, so the key starts
  // as the plain depth; place_at asks key() once the depth changes.
  sort_key = depth;
  // Remembers the square root of the camera distance at building time, against which
  // raise_for_offset scales. Without a camera, or at a distance of 0 or less, the scale stays 1.
  if (std::optional<float> distance = bases_camera_distance(owner); distance && *distance > 0.0f)
    offset_scale = std::sqrt(*distance);
  raise_sort_generation();
}

void tri_position_drawer_t::set_grid_position(const grid_position_t& position) {
  // The caller may hand back the drawer's own stored position, in which case there is nothing to
  // copy. The other two sources are cleared either way, since update_screen_position takes the
  // first one it finds.
  if (!grid_position || &*grid_position != &position) grid_position = position;
  world_point.reset();
  screen_point.reset();
}

void tri_position_drawer_t::set_world_point(const D3DXVECTOR3& point) {
  if (!world_point || &*world_point != &point) world_point = point;
  grid_position.reset();
  screen_point.reset();
}

void tri_position_drawer_t::set_screen_offset(float x, float y) {
  // A zero offset is stored as no offset at all, so raise_for_offset returns early and needs no
  // camera.
  if (x == 0.0f && y == 0.0f) {
    screen_offset.reset();
    return;
  }
  screen_offset = D3DXVECTOR2(x, y);
}

void tri_position_drawer_t::raise_for_offset(D3DXVECTOR3& point) const {
  if (!screen_offset) return;
  if (!owner) throw std::runtime_error("empty.");
  const float distance = owner->camera().current().orbit.z;  // throws "empty." without a camera
  // The raise is the offset times the ratio of the old to the present root distance: built at 400
  // and now at 100, it is 20 / 10 = 2 times the offset. A distance of 0 or less would break the
  // division, so no raise is made.
  if (distance > 0.0f) point.y += screen_offset->y * (offset_scale / std::sqrt(distance));
}

// Tries the grid position, then the world point, then the screen point. A failed projection or no
// source leaves the last pixel and depth standing. The pointer returned is the drawer's own pixel
// array, which the next placement overwrites.
const int32_t* tri_position_drawer_t::update_screen_position(bool quiet) {
  D3DXVECTOR3 screen;
  if (grid_position) {
    grid_position_t position = *grid_position;
    const float e = position.elevation();
    D3DXVECTOR3 world = position.to_world();
    if (e != 0.0f) {
      // An elevated mark rises along the screen's vertical, not the world's.
      grid_position_t ground = position;
      ground.set_elevation(0.0f);
      const D3DXVECTOR3 p0 = ground.to_world();
      D3DXVECTOR3 s0, p1;
      if (!graphic::vec3_project(&s0, &p0)) return pixel;
      const D3DXVECTOR3 up(s0.x, s0.y - 100.0f, s0.z);
      if (!graphic::vec3_unproject(&p1, &up)) return pixel;
      const D3DXVECTOR3 d = p1 - p0;
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // The point 100 pixels above the ground point gives the direction, and the elevation gives
      // the length: with e = 5 and d 20 long, the mark moves a quarter of d. If d has no length,
      // the plain world position is kept.
      if (length > 0.0f) world = p0 + d * (e / length);
    }
    raise_for_offset(world);
    if (!graphic::vec3_project(&screen, &world)) return pixel;
  } else if (world_point) {
    D3DXVECTOR3 world = *world_point;
    raise_for_offset(world);
    if (!graphic::vec3_project(&screen, &world)) return pixel;
  } else if (screen_point) {
    // A screen point is taken as already projected, so the screen offset is not applied to it.
    screen = *screen_point;
  } else {
    return pixel;
  }
  place_at(screen, quiet);
  return pixel;
}

void tri_position_drawer_t::place_at(const D3DXVECTOR3& point, bool quiet) {
  // A point that is not finite has no pixel: the drawer stays where it was.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return;
  // Depth is handled before the pixel because a point can move in depth while its pixel stays.
  // depth must be stored before key() runs, as the key is derived from it.
  if (point.z != depth) {
    depth = point.z;
    sort_key = key();
    raise_sort_generation();
    if (!quiet) on_depth_changed(depth);
  }
  // In the default rounding mode halves go to the even number, 10.5 to 10 and 11.5 to 12. Doubles
  // hold the int32_t limits exactly, so the range test below is exact and the casts cannot
  // overflow.
  const double x = std::nearbyint(static_cast<double>(point.x));
  const double y = std::nearbyint(static_cast<double>(point.y));
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
  const int32_t nx = static_cast<int32_t>(x), ny = static_cast<int32_t>(y);
  if (nx == pixel[0] && ny == pixel[1]) return;
  if (!quiet) {
    // on_moved runs before the new pixel is stored, so an override still finds the old one in
    // pixel. At the first placement the old values are unplaced, which makes the move huge; it is
    // computed in float so that it cannot overflow an integer.
    const int32_t old[2] = {pixel[0], pixel[1]};
    on_moved(old, point, static_cast<float>(nx) - static_cast<float>(pixel[0]),
             static_cast<float>(ny) - static_cast<float>(pixel[1]));
  }
  pixel[0] = nx;
  pixel[1] = ny;
}

std::shared_ptr<drawer_t> base_battle_drawers_t::make(const drawer_args_t& args, system_t& battle) {
  // Each helper answers null for a kind that is not its own, and the next one is then asked.
  if (std::shared_ptr<drawer_t> text = make_text_drawer(args, battle)) return text;
  if (std::shared_ptr<drawer_t> ground = make_ground_drawer(args, battle)) return ground;
  drawer_args_t built = args;
  // Only the grid line is built from this hidden copy; the other kinds in the switch get the
  // caller's own visibility.
  built.hidden = true;
  switch (args.kind) {
    case drawer_kind_t::grid_line:
      return std::make_shared<grid_line_drawer_t>(built, &battle);
    case drawer_kind_t::comment:
    case drawer_kind_t::height:
    case drawer_kind_t::message_panel:
      return make_comment_drawer(args, battle);
    case drawer_kind_t::modeless:
      return std::make_shared<modeless_drawer_t>(args, &battle);
    case drawer_kind_t::small_status:
      return std::make_shared<small_status_drawer_t>(args, &battle);
    default:
      // The screen drawers keep their own visibility until their drawing comes.
      return std::make_shared<drawer_t>(args);
  }
}

// ---- captions, the text drawer, the voice queue and the camera targets ----

std::shared_ptr<drawer_t> base_battle_drawers_t::make_text_drawer(const drawer_args_t& args, system_t& battle) {
  if (args.kind == drawer_kind_t::caption) return std::make_shared<caption_drawer_t>(args, &battle);
  if (args.kind == drawer_kind_t::text) {
    // The developer's texts start hidden; the battle shows them with the developer display.
    drawer_args_t hidden = args;
    hidden.hidden = true;
    return std::make_shared<text_drawer_t>(hidden);
  }
  return nullptr;
}

std::unique_ptr<voice_queue_t> base_battle_drawers_t::make_voice_queue() {
  return std::make_unique<played_voice_queue_t>();
}

void base_battle_drawers_t::tween_camera(field::camera_target_t& camera, camera_component_t component, float value,
                                         float seconds) {
  switch (component) {
    case camera_component_t::axis:
      set_camera_yaw(&camera, value, seconds);
      break;
    case camera_component_t::angle:
      set_camera_pitch(&camera, value, seconds);
      break;
    case camera_component_t::distance:
      set_camera_distance(&camera, value, seconds);
      break;
  }
}

// ---- end of captions, text drawer, voice queue and camera targets ----

// ---- the comment box, the height display and the message window ----

std::shared_ptr<drawer_t> base_battle_drawers_t::make_comment_drawer(const drawer_args_t& args, system_t& battle) {
  switch (args.kind) {
    case drawer_kind_t::comment:
      return std::make_shared<comment_drawer_t>(args, &battle);
    case drawer_kind_t::height:
      return std::make_shared<height_drawer_t>(args, &battle);
    case drawer_kind_t::message_panel:
      return std::make_shared<message_window_t>(args, &battle);
    default:
      return nullptr;
  }
}

// ---- end of the comment box, the height display and the message window ----

// ---- the ground overlays ----

std::shared_ptr<drawer_t> base_battle_drawers_t::make_ground_drawer(const drawer_args_t& args, system_t& battle) {
  drawer_args_t hidden = args;
  // Grid panels and grid images start hidden, while terrain panels and shadows are built with the
  // visibility they were asked for.
  hidden.hidden = true;
  switch (args.kind) {
    case drawer_kind_t::grid_panel:
      return std::make_shared<grid_panel_drawer_t>(hidden, &battle);
    case drawer_kind_t::grid_image:
      return std::make_shared<grid_image_drawer_t>(hidden, &battle);
    case drawer_kind_t::geo_panel:
      return std::make_shared<geo_panel_drawer_t>(args, &battle);
    case drawer_kind_t::shadows:
      return std::make_shared<shadows_t>(args, &battle);
    default:
      return nullptr;
  }
}

// ---- end of the ground overlays ----

void install_battle_drawers() {
  // The static maker lives until the program ends, so the installed pointer stays valid, and a
  // second call installs the same object again.
  static base_battle_drawers_t drawers;
  set_battle_drawers(&drawers);
}

}  // namespace kestrin::battle
