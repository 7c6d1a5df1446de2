/*
 * Finds ground by casting rays at a walk mesh and accepting hits only inside a grid of 5 × 5
 * cells. load replaces the mesh and has derive_grid set the grid globals, which world_to_grid and
 * in_grid then read. ray_query makes one cast, ray_walk repeats it past unwalkable faces, and
 * ground_point builds on that with a fallback for spots where the straight ray finds nothing. The
 * grid is global while each collision_t owns its mesh, so queries on a mesh need the grid derived
 * from that same mesh.
 */
#include "field/FieldCollision.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "engine/LogStream.h"
#include "engine/FieldMath.h"
#include "foundation/FileKind.h"

namespace kestrin::field {

int32_t grid_width = 1;
int32_t grid_height = 1;
D3DXVECTOR3 grid_origin{0, 0, 0};
// Both limits are compared with a face normal's y, the cosine of its tilt from straight up. A
// larger angle has a smaller cosine, hence the <= tests: about -0.94 for 160 degrees and 0.34 for
// 70.
float ceiling_cos_max = std::cos(160.0f * 0.017453292f);
float walkable_cos_min = std::cos(70.0f * 0.017453292f);
collision_t* current_collision = nullptr;

void reset_grid() {
  grid_width = 1;
  grid_height = 1;
  grid_origin = D3DXVECTOR3(0, 0, 0);
}

namespace {
/// Cells beyond this from the origin are as good as any other cell outside a grid; the clamp keeps
/// the conversion of a huge coordinate defined.
constexpr double kFarthestCell = 4.0e15;

// floor as trunc(v + 65535) − 65535, tested unsigned so that negative cells fail.
int64_t grid_floor(float v) {
  // The shift makes truncation round down for small negatives: -0.5 becomes 65534.5, then 65534,
  // then -1, where plain truncation would give cell 0.
  const double shifted = std::clamp(std::trunc(static_cast<double>(v) + 65535.0), -kFarthestCell, kFarthestCell);
  return static_cast<int64_t>(shifted) - 65535;
}

// A grid extent as a cell count: NaN gives 0, a huge one the largest count.
int32_t grid_extent(float cells) {
  if (!(cells > 0)) return 0;
  // The float literal rounds to 2147483648, which no longer fits int32_t, so that value must be
  // caught before the cast.
  if (cells >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(cells);
}
}  // namespace

bool in_grid(float gx, float gy) {
  // Clamping does not remove a NaN, and converting one to an integer is undefined.
  if (!std::isfinite(gx) || !std::isfinite(gy)) return false;
  const int64_t cx = grid_floor(gx), cy = grid_floor(gy);
  return static_cast<uint64_t>(cx) < static_cast<uint64_t>(static_cast<uint32_t>(grid_width)) &&
         static_cast<uint64_t>(cy) < static_cast<uint64_t>(static_cast<uint32_t>(grid_height));
}

// Rows run against z: with 10 rows and the origin at 0, z 12.5 gives gy 7.5, and z 0 gives gy 10,
// just outside the grid.
void world_to_grid(const D3DXVECTOR3& p, float* gx, float* gy) {
  *gx = (p.x - grid_origin.x) / cell_width;
  *gy = grid_height - (p.z - grid_origin.z) / cell_depth;
}

collision_t::collision_t()
    : box_min_(FLT_MAX, FLT_MAX, FLT_MAX), box_max_(FLT_MIN, FLT_MIN, FLT_MIN) {
  current_collision = this;
}

collision_t::~collision_t() {
  // A newer object may have taken over, and its pointer must survive. An older object that is
  // still alive does not become current again.
  if (current_collision == this) current_collision = nullptr;
  if (mesh_) Collision_Release(mesh_);
}

std::unique_ptr<collision_t> make_default_collision() { return std::make_unique<collision_t>(); }

HRESULT collision_t::load_mesh(Collision** out, const char* fileName) { return Collision_Load(out, fileName); }

bool collision_t::load(const initialize_t& args) {
  char name[4096];
  std::snprintf(name, sizeof name, "map\\%sway", args.map_name ? args.map_name : "");
  // path_ changes even when the load then fails.
  path_ = name;
  char file[kMaxPathBytes];
  FormatFilePath(file, file_kind::kMesh, path_.c_str());
  const std::string failure = "error: way loading failure \"" + path_;
  Collision* loaded = nullptr;
  try {
    if (FAILED(load_mesh(&loaded, file)) || !loaded) {
      kestrin::log_line() << failure << "\"";
      return false;
    }
  } catch (const std::exception& e) {
    kestrin::log_line() << failure << "\" " << e.what();
    return false;
  } catch (...) {
    kestrin::log_line() << failure << "\"";
    return false;
  }
  // A mesh without a box would give no grid: refuse it before the old one goes.
  D3DXVECTOR3 lo, hi;
  const auto& positions = loaded->positions();
  if (positions.empty() ||
      FAILED(D3DXComputeBoundingBox(positions.data(), static_cast<uint32_t>(positions.size()),
                                    sizeof(D3DXVECTOR3), &lo, &hi)) ||
      !std::isfinite(lo.x) || !std::isfinite(lo.z) || !std::isfinite(hi.x) || !std::isfinite(hi.z)) {
    kestrin::log_line() << failure << "\" no bounding box.";
    Collision_Release(loaded);
    return false;
  }
  // The old mesh is released only once the new one has passed every check, so a failed load keeps
  // a usable mesh.
  if (mesh_) Collision_Release(mesh_);
  mesh_ = loaded;
  // Extra cells extend the box towards positive x and z, so two extra columns add 10 units and
  // box_max_ may lie beyond the mesh.
  hi.x += cell_width * static_cast<float>(args.extra_columns);
  hi.z += cell_depth * static_cast<float>(args.extra_rows);
  box_min_ = lo;
  box_max_ = hi;
  // Heights of the old mesh must not answer for the new one.
  cache_.clear();
  derive_grid(box_min_, box_max_, args.offset);
  return true;
}

// Box edges are rounded to the nearest cell border. With x from -12 to 23 they become -2 and 5,
// giving 7 columns and an origin at -10. The offset moves the origin without changing the cell
// counts.
void derive_grid(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXVECTOR3& offset) {
  auto n = [](float v, float s) {
    const float k = std::trunc((std::fabs(v) + s / 2) / s);
    return v < 0 ? -k : k;
  };
  const float minX = n(lo.x, cell_width), maxX = n(hi.x, cell_width);
  const float minZ = n(lo.z, cell_depth), maxZ = n(hi.z, cell_depth);
  grid_width = grid_extent(maxX - minX);
  grid_height = grid_extent(maxZ - minZ);
  grid_origin = D3DXVECTOR3(minX * cell_width + offset.x, std::fmin(lo.y, hi.y) + offset.y,
                            minZ * cell_depth + offset.z);
}

// Face -1 leaves all flags 0. Without a mesh or a valid face index the slope is not read, and the
// hit counts as walkable.
face_flags_t make_face_flags(Collision* mesh, int face) {
  face_flags_t flags;
  flags.hit = face != -1;
  if (flags.hit && mesh && mesh->IsValidFace(face)) {
    const float slope = mesh->faceInfos()[face].normal.y;
    flags.facing_down = slope <= ceiling_cos_max;
    flags.steep = slope <= walkable_cos_min;
  }
  flags.walkable = flags.hit && !flags.facing_down && !flags.steep;
  return flags;
}

// A null mesh means the default one. A hit outside the grid also returns -1, but flags and point
// have been written by then.
int ray_query(Collision* mesh, face_flags_t* flags, D3DXVECTOR3* point, const D3DXVECTOR3& origin,
              const D3DXVECTOR3& direction) {
  if (!mesh) mesh = Collision_Default();
  if (!mesh) return -1;
  const int face = mesh->Pick(point, origin, direction);
  if (face == -1) return -1;
  *flags = make_face_flags(mesh, face);
  float gx, gy;
  world_to_grid(*point, &gx, &gy);
  return in_grid(gx, gy) ? face : -1;
}

ray_result_t ray_walk(Collision* mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  ray_result_t result;
  result.point = D3DXVECTOR3(0, 0, 0);
  if (!mesh) return result;
  D3DXVECTOR3 start = origin;
  bool remembered = false;
  for (int k = 0; k < 5; ++k) {
    face_flags_t flags;
    D3DXVECTOR3 hit;
    // A miss returns zero flags, with the point of the first blocked hit, or the origin if there
    // was none.
    if (ray_query(mesh, &flags, &hit, start, direction) == -1) return ray_result_t{{}, result.point};
    const D3DXVECTOR3 d = hit - origin;
    const float distance = D3DXVec3Length(&d);
    if (flags.walkable) return ray_result_t{flags, hit};
    if (!remembered) {
      result.flags = flags;
      result.point = hit;
      remembered = true;
    }
    // Restarts 1% beyond the hit so the same face is not found again: a hit 990 away restarts at
    // 999.9. This needs a direction of unit length.
    start = origin + direction * (distance * 1.01f);
  }
  // After five blocked hits the first point is returned with only the hit flag left set.
  result.flags.facing_down = result.flags.steep = result.flags.walkable = 0;
  return result;
}

// Steps like ray_walk but keeps each hit, walkable or not, up to five.
std::vector<ray_result_t> ray_hits(Collision* mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  std::vector<ray_result_t> hits;
  if (!mesh) return hits;
  D3DXVECTOR3 start = origin;
  for (int k = 0; k < 5; ++k) {
    face_flags_t flags;
    D3DXVECTOR3 hit;
    if (ray_query(mesh, &flags, &hit, start, direction) == -1) break;
    hits.push_back({flags, hit});
    const D3DXVECTOR3 d = hit - origin;
    start = origin + direction * (D3DXVec3Length(&d) * 1.01f);
  }
  return hits;
}

ground_result_t ground_point(const D3DXVECTOR3& p) {
  collision_t* c = current_collision;
  if (!c) return {D3DXVECTOR3(p.x, 0, p.z), 0};
  const D3DXVECTOR3 down(0, -1, 0);
  const ray_result_t straight = ray_walk(c->mesh(), D3DXVECTOR3(p.x, 1000, p.z), down);
  // The cache serves only points where the straight ray failed, so successful ones are never
  // stored.
  if (straight.flags.walkable) return {straight.point, 1};

  auto& cache = c->ground_cache();
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->key_x == p.x && it->key_z == p.z) {
      // Copied first because erase invalidates the iterator. Moving the entry to the front keeps
      // the least recently used one at the back.
      const ground_result_t found{it->point, it->hit};
      if (it != cache.begin()) {
        const ground_cache_entry_t entry = *it;
        cache.erase(it);
        cache.push_front(entry);
      }
      return found;
    }
  }

  float gx, gy;
  world_to_grid(p, &gx, &gy);
  // Offsets are in cells, so 0.01 is 0.05 units: four rays close around a point whose own ray
  // found no walkable face.
  static const float offsets[4][2] = {{-0.01f, -0.005f}, {0.005f, -0.01f}, {0.01f, 0.005f}, {-0.005f, 0.01f}};
  const D3DXVECTOR3 top(p.x, 1000, p.z);
  float sum = 0;
  int count = 0;
  for (const auto& o : offsets) {
    // The inverse of world_to_grid, with the row flipped back into z.
    const D3DXVECTOR3 from((gx + o[0]) * cell_width + grid_origin.x, 1000,
                           (grid_height - (gy + o[1])) * cell_depth + grid_origin.z);
    const ray_result_t r = ray_walk(c->mesh(), from, down);
    if (r.flags.walkable) {
      const D3DXVECTOR3 d = r.point - top;
      sum += D3DXVec3Length(&d);
      ++count;
    }
  }
  ground_result_t result{D3DXVECTOR3(p.x, 0, p.z), 0};
  // Averages only the rays that hit: distances 990 and 994 give a height of 8.
  if (count > 0) result = {D3DXVECTOR3(p.x, 1000 - sum / count, p.z), 1};
  // Failures are cached as well, which saves repeating up to five rays' worth of work for the same
  // point.
  if (cache.size() >= 16) cache.pop_back();
  cache.push_front({p.x, p.z, result.point, result.hit});
  return result;
}

const D3DXPLANE* horizontal_plane(float height) {
  static D3DXPLANE plane;
  // NaN equals nothing, so the first call always builds the plane. Callers share this one object,
  // and a call with another height changes it under them.
  static float kept = std::numeric_limits<float>::quiet_NaN();
  if (!(height == kept)) {
    const D3DXVECTOR3 a(1, height, 1), b(-1, height, 1), c(1, height, -1);
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    kept = height;
  }
  return &plane;
}

}  // namespace kestrin::field
