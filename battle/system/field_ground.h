#pragma once
// The ground seam served by the field's own walk-mesh collision: the mesh
// "map\<name>way" is loaded by a field collision object, which becomes the
// field's current one, and ground reads drop points onto it. This is the
// source the battle grid uses unless another is installed.

#include <functional>
#include <memory>

#include "battle/system/ground.h"
#include "field/FieldCollision.h"

namespace kestrin::battle {

class field_ground_source_t : public ground_source_t {
 public:
  using maker_t = std::function<std::unique_ptr<field::collision_t>()>;
  /// Loads meshes with collision objects from the maker (the field's default one unless given).
  explicit field_ground_source_t(maker_t make = field::make_default_collision);
  ~field_ground_source_t() override;

  /// Loads the map's walk mesh (the field logs a failure); its bounding box.
  /// A failed load keeps the mesh loaded before, and it stays current.
  std::optional<field::walk_bounds_t> load_walk_mesh(const std::string& map_name) override;
  /// `kestrin::field::ground_point` on the current collision object.
  ground_point_t ground_point(const D3DXVECTOR3& p) override;
  /// The ray walk on the current collision object.
  ray_hit_t ray(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) override;

  /// The collision object of the last mesh loaded (null before).
  field::collision_t* collision() const { return collision_.get(); }

 private:
  maker_t make_;
  std::unique_ptr<field::collision_t> collision_;
};

}  // namespace kestrin::battle
