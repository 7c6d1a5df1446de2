#pragma once
// The walk-mesh object of the current field: it loads the map's "way" mesh,
// derives the battle grid from its bounding box and answers the ground
// queries (ray walks through facing-down faces, ground heights with a small
// cache, horizontal planes).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "field/CollisionMesh.h"

namespace kestrin::field {

inline constexpr float cell_width = 5.0f;
inline constexpr float cell_depth = 5.0f;
extern int32_t grid_width;
extern int32_t grid_height;
extern D3DXVECTOR3 grid_origin;
extern float ceiling_cos_max;
extern float walkable_cos_min;

/// Back to the start grid (1 × 1 at the origin), as a field scene's construction does.
void reset_grid();
/// Whether a grid position lies inside the grid.
bool in_grid(float gx, float gy);
/// World point → grid coordinates.
void world_to_grid(const D3DXVECTOR3& p, float* gx, float* gy);

struct ground_cache_entry_t {
  float key_x = 0, key_z = 0;
  D3DXVECTOR3 point;
  uint8_t hit = 0;
};

struct face_flags_t {
  uint8_t hit = 0, facing_down = 0, steep = 0, walkable = 0;
};

struct ground_result_t {
  D3DXVECTOR3 point;
  uint8_t hit = 0;
};

struct ray_result_t {
  face_flags_t flags;
  D3DXVECTOR3 point;
};

class collision_t {
 public:
  struct initialize_t {
    virtual ~initialize_t() = default;
    const char* map_name = nullptr;
    D3DXVECTOR3 offset{0, 0, 0};
    int32_t extra_columns = 0;
    int32_t extra_rows = 0;
  };

  collision_t();
  virtual ~collision_t();
  collision_t(const collision_t&) = delete;
  collision_t& operator=(const collision_t&) = delete;

  /// Loads "map\<name>way"; false (logged) leaves mesh, box and grid as they were.
  virtual bool load(const initialize_t& args);

  Collision* mesh() const { return mesh_; }
  const D3DXVECTOR3& box_min() const { return box_min_; }
  const D3DXVECTOR3& box_max() const { return box_max_; }
  const std::string& path() const { return path_; }
  std::deque<ground_cache_entry_t>& ground_cache() { return cache_; }

 protected:
  /// Loads a mesh file (the walk-mesh loader; tests replace it).
  virtual HRESULT load_mesh(Collision** out, const char* fileName);

 private:
  D3DXVECTOR3 box_min_;
  D3DXVECTOR3 box_max_;
  Collision* mesh_ = nullptr;
  std::string path_;
  std::deque<ground_cache_entry_t> cache_;
};

/// The collision object every ground query uses (the one constructed last).
extern collision_t* current_collision;

std::unique_ptr<collision_t> make_default_collision();
/// Sets the grid globals from a bounding box and an offset.
void derive_grid(const D3DXVECTOR3& box_min, const D3DXVECTOR3& box_max, const D3DXVECTOR3& offset);
face_flags_t make_face_flags(Collision* mesh, int face);
int ray_query(Collision* mesh, face_flags_t* flags, D3DXVECTOR3* point, const D3DXVECTOR3& origin,
              const D3DXVECTOR3& direction);
ray_result_t ray_walk(Collision* mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
std::vector<ray_result_t> ray_hits(Collision* mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
ground_result_t ground_point(const D3DXVECTOR3& p);
const D3DXPLANE* horizontal_plane(float height);

}  // namespace kestrin::field
