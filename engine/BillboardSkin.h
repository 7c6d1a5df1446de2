#pragma once
// The common part of the two 2D skins: each motion may come in direction
// variants ("walk_0" to "walk_4", or "walk_1" and "walk_3"), mirrored for the
// other side; the variant shown follows the angle at which the camera sees
// the unit's facing. Also the pull toward the camera that keeps a flat look
// from sinking into the ground or into its neighbours.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/Skin.h"

namespace kestrin {

/// How many direction variants a motion has.
enum direction_mode_t : int32_t {
  kDirectionNone = 0,   ///< the plain name only
  kDirectionFour = 1,   ///< "_1" and "_3", mirrored for the other side ("_3" probes it)
  kDirectionEight = 2,  ///< "_0" to "_4", mirrored for the other side ("_4" probes it)
};

/// Motion name → direction mode, for one look.
using direction_modes_t = std::unordered_map<std::string, int32_t>;
/// The shared direction-mode table of a look, made on first use.
std::shared_ptr<direction_modes_t> direction_modes_of(const std::string& look);
/// Empties the process-wide direction-mode cache.
void clear_direction_modes();

/// A direction variant and whether it is mirrored.
struct direction_t {
  int32_t index = -1;  ///< -1: the plain name
  bool mirror = false;
  bool operator==(const direction_t&) const = default;
};

/// Distance the pull moves a look toward the camera when the motion gives none.
inline constexpr float kDefaultPullWithFlag = 4.5f, kDefaultPull = 4.0f;

class billboard_skin_t : public skin_t {
 public:
  D3DXVECTOR3 point_at(float fraction, bool straight_up) override;
  /// The look has an animation of exactly this name.
  virtual bool has_motion(const std::string& name) = 0;
  virtual void on_direction_changed(int32_t direction) = 0;
  virtual void on_mirror_changed(int32_t direction) = 0;

  /// Follows the camera: tells the look when the direction or the mirror changed.
  void update_direction();
  /// The direction of a motion name as the camera sees the facing now; none when the screen
  /// angle is as last time and force is off.
  std::optional<direction_t> compute_direction(const std::string& name, bool force);
  /// The direction for a screen angle and a direction mode.
  static direction_t choose_direction(float screen_angle, int32_t mode);
  /// The animation that shows a motion in a direction.
  static std::string animation_name(const std::string& name, int32_t direction);

  /// Where the look is drawn and the factor of its scale, after the pull toward the camera.
  struct placement_t {
    D3DXVECTOR3 position;
    float factor = 1;
  };
  placement_t pulled_placement() const;

  std::shared_ptr<direction_modes_t> direction_modes;
  float seen_camera_yaw = 0;
  float seen_facing = 0;
  float last_screen_angle = FLT_MAX;
  int32_t direction = -1;
  bool mirror = false;

 protected:
  /// The direction mode of a motion, probed and kept on first use.
  int32_t direction_mode(const std::string& name);
};

}  // namespace kestrin
