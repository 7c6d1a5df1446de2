#pragma once
// What a skin reaches of the field it stands in and of the engine around it.
// The field scene brings the real answers; until it exists these defaults
// keep skins working on their own (an empty scene: camera yaw 0, no ground),
// and tests install fakes.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/DrawList.h"
#include "platform/d3dx9/D3DXMath.h"

class D3DObject;

namespace kestrin::field {

/// A ground query of the field's collision mesh, sized by the one who asks.
struct ground_query_t {
  float size = 2.0f;    ///< the asker's footprint
  float height = 4.0f;  ///< how far above and below the point to look
  int32_t face = -1;    ///< the face found, or -1
  D3DXVECTOR3 point{0, 0, 0};
  D3DXVECTOR3 normal{0, 1, 0};
};

/// A ground point that owners keep up to date for a skin that follows the ground.
struct ground_follow_t {
  D3DXVECTOR3 point{0, 0, 0};
};

/// The field scene as its skins use it. Shared: skins keep a weak link.
class skin_field_t {
 public:
  virtual ~skin_field_t() = default;

  /// The field's draw list.
  draw_list_t& draw_list() { return draw_list_; }
  /// The camera yaw the field keeps (radians).
  virtual float camera_yaw() const { return 0; }
  /// Sets the models-changed flag: a model skin has loaded a model for the field to draw.
  virtual void set_models_changed() {}
  /// Loads an X model through a field map, with its material text beside it when there is one;
  /// null on failure. By default the bare model without material text.
  virtual std::shared_ptr<D3DObject> load_model(const std::string& path);
  /// Advances a model's animation and puts its frames under its world matrix.
  virtual void advance_model(D3DObject& model, double dt);
  /// The collision face under a point, filling the query; -1 when none (no collision by default).
  virtual int32_t find_face(ground_query_t& /*query*/, const D3DXVECTOR3& /*point*/) { return -1; }

 private:
  draw_list_t draw_list_;
};

}  // namespace kestrin::field

namespace kestrin {

/// The program-wide services a skin calls outside its field.
class skin_services_t {
 public:
  virtual ~skin_services_t() = default;
  /// Arms every registered frame object whose second flag is set (after a model was loaded).
  virtual void arm_flagged_objects() {}
};

/// The services in use (never null).
skin_services_t& skin_services();
/// Installs services; null puts the do-nothing default back.
void set_skin_services(std::shared_ptr<skin_services_t> services);

}  // namespace kestrin
