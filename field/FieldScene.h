#pragma once
// The scene process that shows one 3D field: it owns the loaded field, the
// walk mesh, the draw list and the orbit camera controller; each frame it
// steps the camera (following an object, shaking), builds the view, dims the
// lights while the screen is dimmed, and draws its drawables and the effect
// layers into the map's render passes. The battle scene derives from it.

#include <cfloat>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DrawList.h"
#include "engine/SystemRoot.h"
#include "field/CameraTarget.h"
#include "field/FieldCollision.h"
#include "field/FieldShake.h"
#include "field/LoadedField.h"

namespace halvik {
class CObject;
}

namespace kestrin::field {

/// The draw list as the scene uses it (tests put a recording one in its place).
class draw_list_seam_t {
 public:
  virtual ~draw_list_seam_t() = default;
  virtual void update(double /*dt*/) {}
  /// Draws every drawable (outside the passes).
  virtual void draw() {}
  /// Draws the drawables of one pass; the result goes back to the renderer.
  virtual bool draw_pass(int /*pass*/) { return true; }
  /// Drops every drawable (the scene's destruction).
  virtual void clear() {}
  bool sort_request = false;
};

/// The scene's own draw list: the field's list of drawables behind the seam.
class field_draw_list_t : public draw_list_seam_t {
 public:
  void update(double dt) override { list.update(dt); }
  /// The scene's sort request reaches the list here; the list keeps it set.
  void draw() override {
    if (sort_request) list.sort_request = 1;
    list.draw();
  }
  bool draw_pass(int pass) override { return list.draw_pass(pass); }
  void clear() override { list.clear(); }

  draw_list_t list;
};

/// The grid cell under a point (the battle's 24-byte record) and whether the walk mesh was hit.
struct grid_position_t {
  float gx = 0, gy = 0, height = 0;
  float spare1 = FLT_MAX, spare2 = FLT_MAX;
  int32_t spare3 = 0;
};

/// A pick: the world point and whether it is on the walk mesh.
struct pick_t {
  D3DXVECTOR3 point{0, 0, 0};
  bool hit = false;
};

/// A pick at the cursor: also the client coordinates.
struct cursor_pick_t {
  bool hit = false;
  int x = 0, y = 0;
  D3DXVECTOR3 point{0, 0, 0};
};

/// The pitch range of the render camera.
inline constexpr float kRenderPitchLimit = 3.138451f;
/// The shortest render camera distance.
inline constexpr float kRenderMinDistance = 0.1f;
/// The debug text's id in the root's list.
inline constexpr const char* kCameraDebugTextKey = "field camera";

class system_t : public kestrin::system::system_t {
 public:
  /// Null arguments are replaced by the defaults.
  system_t(std::unique_ptr<field_t> field, std::unique_ptr<collision_t> collision,
           const std::string& default_script = std::string());
  ~system_t() override;

  bool update(double dt) override;
  void draw_scene() override;
  void draw_hud() override;
  void set_dim_level(float level) override { dim_level = level; }

  /// The grid position under the mouse and whether the walk mesh was hit.
  virtual std::pair<grid_position_t, bool> cursor_position();
  /// Loads the walk mesh, then the field with this scene's draw pass as its callback.
  virtual bool load(field_load_args_t args, const collision_t::initialize_t& walk);
  virtual void draw_objects() { draw_list->draw(); }
  /// The field's draw callback: drawables and effects of one pass (main view only).
  virtual bool draw_pass(const field_t& field, int pass, unsigned long flags);
  virtual void reset_world_transform();
  virtual void draw_ground_layer() {}
  virtual void draw_overlays(int /*pass*/, int /*unused*/, bool /*before*/) {}
  /// Drawn once per frame at the start of the alpha-test pass (a scene's own shadows).
  virtual void draw_shadows() {}
  /// Screen point → world point on the walk mesh, else on the plane y = 0.
  virtual pick_t pick(float x, float y);

  /// The camera controller; throws std::runtime_error("empty.") when not engaged.
  camera_target_t& camera();
  std::shared_ptr<halvik::CObject> followed() const { return followed_.lock(); }
  void follow(const std::shared_ptr<halvik::CObject>& object, float speed);
  cursor_pick_t pick_at_cursor();
  void release_external_camera();
  /// The debug line of the camera (see the class comment of the overlay).
  std::string debug_text_camera();

  field_t& field() { return *field_; }
  collision_t& collision() { return *collision_; }

  std::unique_ptr<field_t> field_;
  std::unique_ptr<collision_t> collision_;
  field_t* current_field = nullptr;
  collision_t* current_collision_ = nullptr;
  std::shared_ptr<draw_list_seam_t> draw_list = std::make_shared<field_draw_list_t>();
  D3DXMATRIX field_world = D3DXMATRIX(kIdentityMatrix);
  std::optional<camera_target_t> camera_;
  std::shared_ptr<graphic::raw_camera_t> spare_camera, render_camera, last_camera;
  std::weak_ptr<halvik::CObject> followed_;
  float follow_speed = 0;
  std::optional<D3DXVECTOR3> follow_offset;
  float view_yaw = 0;
  int32_t external_camera_count = 0;
  D3DXVECTOR3 external_up{0, 0, 0}, external_at{0, 0, 0}, external_eye{0, 0, 0};
  bool last_frame_external = false;
  shake_queue shakes;
  bool shake_applied = false;
  D3DXVECTOR3 shake_offset{0, 0, 0};
  float shake_strength = 0;
  bool effects_captured = false;
  bool effect_layer5_drawn = false;
  double effect_time = 0;
  /// The screen dimming (1 normal, below 1 dimmed) and the lights it leaves alone.
  float dim_level = 1.0f;
  std::vector<uint32_t> dim_exempt_lights;
  /// Multiplies the map animation's step when set.
  const double* time_scale = nullptr;
  /// How many light slots the dimming looks at.
  uint32_t light_slots = 8;

 protected:
  void draw_effects(int pass);
  void prepare_effects();
  void shake_step();

 private:
  // The debug text's last values, so that the orbit camera's line is rebuilt only on change.
  grid_position_t debug_grid_;
  bool debug_hit_ = false;
  const graphic::raw_camera_t* debug_camera_ = nullptr;
  std::string debug_text_;
};

}  // namespace kestrin::field
