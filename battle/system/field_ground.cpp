/*
 * Serves ground queries from a walk mesh that it loads and owns, and publishes the loaded object
 * as the field's current collision. A mesh must be loaded before ray can hit anything.
 */
#include "battle/system/field_ground.h"

namespace kestrin::battle {

field_ground_source_t::field_ground_source_t(maker_t make) : make_(std::move(make)) {}

field_ground_source_t::~field_ground_source_t() = default;

// The new mesh is loaded beside the old one, which is replaced only on success.
std::optional<field::walk_bounds_t> field_ground_source_t::load_walk_mesh(const std::string& map_name) {
  std::unique_ptr<field::collision_t> next = make_ ? make_() : nullptr;
  if (!next) return std::nullopt;
  field::collision_t::initialize_t args;
  args.map_name = map_name.c_str();
  if (!next->load(args)) {
    next.reset();
    // Making the new object took the field's current place; give it back.
    if (collision_) field::current_collision = collision_.get();
    return std::nullopt;
  }
  // The assignment destroys the old object, so the current pointer is set after it.
  collision_ = std::move(next);
  field::current_collision = collision_.get();
  field::walk_bounds_t b;
  const D3DXVECTOR3 &lo = collision_->box_min(), &hi = collision_->box_max();
  b.min[0] = lo.x;
  b.min[1] = lo.y;
  b.min[2] = lo.z;
  b.max[0] = hi.x;
  b.max[1] = hi.y;
  b.max[2] = hi.z;
  return b;
}

// Reads through the field's global current object, whereas ray uses the mesh owned here.
ground_point_t field_ground_source_t::ground_point(const D3DXVECTOR3& p) {
  const field::ground_result_t r = field::ground_point(p);
  return {r.point, r.hit != 0};
}

ray_hit_t field_ground_source_t::ray(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  if (!collision_ || !collision_->mesh()) return {};
  const field::ray_result_t r = field::ray_walk(collision_->mesh(), origin, direction);
  return {r.point, r.flags.hit != 0};
}

}  // namespace kestrin::battle
