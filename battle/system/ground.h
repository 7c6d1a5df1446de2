#pragma once
// The seam through which the battle grid reaches the field's walk mesh: the
// field's collision object loads the mesh and answers ground queries
// (field_ground.h, the source in use unless another is installed; tests
// install fakes). The base class loads nothing and finds no ground.

#include <memory>
#include <optional>
#include <string>

#include "battle/system/grid.h"

namespace kestrin::battle {

/// A ground query's answer: the point dropped onto the mesh and whether it hit.
struct ground_point_t {
  D3DXVECTOR3 point;
  bool hit = false;
};

/// Where a ray meets the walk mesh.
struct ray_hit_t {
  D3DXVECTOR3 point{0, 0, 0};
  bool hit = false;
};

/// The field's walk mesh as the battle grid uses it.
class ground_source_t {
 public:
  virtual ~ground_source_t() = default;
  /// Loads the walk mesh of the named map; its bounding box, or nothing
  /// (after the field's own log line) when it cannot be loaded.
  virtual std::optional<field::walk_bounds_t> load_walk_mesh(const std::string& /*map_name*/) {
    return std::nullopt;
  }
  /// `kestrin::field::ground_point`: the point dropped straight down onto the mesh.
  virtual ground_point_t ground_point(const D3DXVECTOR3& p) { return {p, false}; }
  /// The walk mesh's ray from a point along a unit direction (no mesh: no hit).
  virtual ray_hit_t ray(const D3DXVECTOR3& /*origin*/, const D3DXVECTOR3& /*direction*/) { return {}; }
};

/// The installed ground source (the field's walk mesh unless one is installed).
ground_source_t& ground_source();
/// Installs a ground source; null puts the field's back.
void set_ground_source(std::shared_ptr<ground_source_t> source);

}  // namespace kestrin::battle
