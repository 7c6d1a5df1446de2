#pragma once
// The field's segment query that the battle's pick walks: the hits of a
// segment through the walk mesh, nearest first, each a point and whether it
// counts as ground. The default asks the field's own walk mesh; tests put a
// recording one in its place.

#include <vector>

#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::field {
class collision_t;
}

namespace kestrin::battle {

/// The most hits one segment query answers.
inline constexpr int max_segment_hits = 5;

/// One hit of a segment query.
struct segment_hit_t {
  D3DXVECTOR3 point{0, 0, 0};
  /// The face counts as ground (hits without it are passed over).
  bool flag = false;
};

class segment_query_t {
 public:
  virtual ~segment_query_t() = default;
  /// Up to `max_segment_hits` hits between the two points, nearest first: after each hit the
  /// search starts again 1.01 times its distance along the segment.
  virtual std::vector<segment_hit_t> hits(field::collision_t* walk, const D3DXVECTOR3& from, const D3DXVECTOR3& to);
};
segment_query_t& segment_query();
/// Installs a segment query (null restores the field's).
void set_segment_query(segment_query_t* query);

}  // namespace kestrin::battle
