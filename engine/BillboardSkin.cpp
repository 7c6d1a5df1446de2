/*
 * Chooses which direction variant of a motion to show and where a flat look stands relative to the
 * camera. The unit's facing is projected to the screen as an angle; the angle and the motion's set
 * of variants give an index and a mirror flag, and update_direction reports changes of either to
 * the derived class. Probed variant sets are kept in a process-wide cache keyed by look name. The
 * placement helpers find a point above the look and pull the look toward the eye.
 */
#include "engine/BillboardSkin.h"

#include <cmath>
#include <cstdio>

#include "app/dx/D3DApplication.h"
#include "engine/ArticulatedDrawContext.h"
#include "engine/Camera.h"
#include "engine/Periodic.h"

namespace kestrin {

namespace {

constexpr double kPi = 3.14159265358979323846;
/// Nudges an angle that lies on a boundary into the sector above it.
constexpr double kBoundaryNudge = 1.0 / 4194304.0;  // 2^-22
/// Screen pixels `point_at` moves up to find the screen's up in the world.
constexpr float kScreenUpPixels = 100;
constexpr float kScreenUpHeightScale = 2.1f;

std::unordered_map<std::string, std::shared_ptr<direction_modes_t>>& DirectionModeCache() {
  static std::unordered_map<std::string, std::shared_ptr<direction_modes_t>> cache;
  return cache;
}

articulated::camera_t DeviceCamera() {
  return articulated::camera_t::FromDevice(D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr, true);
}

/// The sector of an angle among n equal ones, 0..n-1.
int32_t Sector(double angle, double width, int32_t n) {
  // fmod keeps the sign of its input, so a negative sector is lifted by n: with n = 4, an angle
  // just below 0 floors to -1 and becomes 3.
  double s = std::fmod(std::floor(angle / width), double(n));
  if (s < 0) s += n;
  // Converting NaN or infinity to an integer is undefined, so such an angle counts as sector 0.
  return std::isfinite(s) ? int32_t(s) : 0;
}

}  // namespace

std::shared_ptr<direction_modes_t> direction_modes_of(const std::string& look) {
  // A reference to the cache slot itself, so a table made here is stored for the next caller.
  std::shared_ptr<direction_modes_t>& table = DirectionModeCache()[look];
  if (!table) table = std::make_shared<direction_modes_t>();
  return table;
}

// Skins that hold a table keep it alive; looks asked for afterwards get a fresh one.
void clear_direction_modes() { DirectionModeCache().clear(); }

std::string billboard_skin_t::animation_name(const std::string& name, int32_t direction) {
  if (direction < 0) return name;
  return name + "_" + std::to_string(direction);
}

direction_t billboard_skin_t::choose_direction(float screen_angle, int32_t mode) {
  const double w = double(screen_angle) + kBoundaryNudge;
  direction_t d;
  if (mode == kDirectionFour) {
    // Sectors 0 to 3 become -3, -1, 1, 3: the size names the variant and a negative sign means
    // mirrored. A screen angle of π/2 lands in sector 1, giving variant 1 mirrored.
    int32_t b = 2 * Sector(w, kPi / 2, 4) - 3;
    d.index = std::abs(b);
    d.mirror = b < 0;
  } else if (mode == kDirectionEight) {
    // The extra π/8 centres each sector on its direction. Angle 0 falls in sector 0, so b is -4
    // and variant 4 is mirrored; angle π falls in sector 4, so b is 0 and variant 0 is not.
    int32_t b = Sector(w + kPi / 8, kPi / 4, 8) - 4;
    d.index = std::abs(b);
    d.mirror = b < 0;
  } else {
    d.index = -1;
    d.mirror = wrap_to_period(2 * kPi, w + kPi) - kPi > 0;
  }
  return d;
}

int32_t billboard_skin_t::direction_mode(const std::string& name) {
  if (direction_modes)
    if (auto it = direction_modes->find(name); it != direction_modes->end()) return it->second;
  // "_4" must be probed first, because a look with variants 0 to 4 has "_3" as well and would pass
  // for the four-way kind.
  int32_t mode = has_motion(name + "_4")   ? kDirectionEight
                 : has_motion(name + "_3") ? kDirectionFour
                                           : kDirectionNone;
  if (direction_modes) (*direction_modes)[name] = mode;
  return mode;
}

std::optional<direction_t> billboard_skin_t::compute_direction(const std::string& name, bool force) {
  // One unit along the facing in the ground plane: this yaw at pitch 0 gives (cos facing, 0, sin
  // facing).
  const D3DXVECTOR3 ahead = graphic::orbit_point(float(kPi / 2) - facing, 0, 1);
  const articulated::camera_t camera = DeviceCamera();
  const D3DXVECTOR3 a = camera.Project(position), b = camera.Project(position + ahead);
  // With screen y growing downward, the added π/2 makes 0 mean facing up the screen, π/2 right and
  // π down.
  const float t = float(std::atan2(double(b.y) - a.y, double(b.x) - a.x) + kPi / 2);
  // last_screen_angle starts at FLT_MAX, which no computed angle equals, so the first call does
  // not stop here.
  if (t == last_screen_angle && !force) return std::nullopt;
  last_screen_angle = t;
  return choose_direction(t, direction_mode(name));
}

void billboard_skin_t::update_direction() {
  if (std::shared_ptr<field::skin_field_t> scene = field.lock()) seen_camera_yaw = scene->camera_yaw();
  seen_facing = facing;
  std::optional<direction_t> now = compute_direction(last_started, false);
  if (!now) return;
  if (now->index != direction) {
    // Both fields are set before the callback, which may read them. When index and mirror change
    // together only on_direction_changed runs, so it has to handle the flip too.
    direction = now->index;
    mirror = now->mirror;
    on_direction_changed(direction);
  } else if (now->mirror != mirror) {
    mirror = now->mirror;
    on_mirror_changed(direction);
  }
}

D3DXVECTOR3 billboard_skin_t::point_at(float fraction, bool straight_up) {
  if (fraction == 0) return position;
  if (straight_up) return vertical_point(fraction);
  const articulated::camera_t camera = DeviceCamera();
  D3DXVECTOR3 screen = camera.Project(position);
  screen.y -= kScreenUpPixels;
  const D3DXVECTOR3 d = camera.Unproject(screen) - position;
  const float length = D3DXVec3Length(&d);
  // Without a usable screen (no viewport, the point on the eye) up on the screen has no direction.
  if (!(length > 0) || !std::isfinite(length)) return vertical_point(fraction);
  const float h = std::sqrt(record ? scale * extra_scale * record->height * height_factor : FLT_MIN);
  // Dividing by length makes d a unit step, so the distance is h × 2.1 × fraction: a scaled height
  // of 4 gives h = 2, and a fraction of 0.5 moves the point 2.1 units.
  return position + d * (h * kScreenUpHeightScale * fraction / length);
}

billboard_skin_t::placement_t billboard_skin_t::pulled_placement() const {
  placement_t out{position, 1};
  if (!pull_toward_camera && !(current_motion.flags & kMotionPull)) return out;
  // NaN marks a motion that gives no distance of its own; a value of 0 is a real one and means no
  // pull.
  const float c = !std::isnan(current_motion.value) ? current_motion.value
                  : pull_toward_camera              ? kDefaultPullWithFlag
                                                    : kDefaultPull;
  const D3DXVECTOR3 eye = D3dapp ? D3dapp->Eye : D3DXVECTOR3(0, 0, 0);
  const D3DXVECTOR3 away = position - eye;
  const float d = D3DXVec3Length(&away);
  if (d > c) {
    // Position and scale shrink by the same factor, so the look keeps its size on the screen: at
    // distance 10 with a pull of 4 the factor is 0.6 and it stands 6 from the eye. A look no
    // farther away than the pull stays put, as the factor would drop to 0 or below.
    out.factor = (d - c) / d;
    out.position = eye + away * out.factor;
  }
  return out;
}

}  // namespace kestrin
