/*
 * Builds the walk mesh from triangle data and answers which face lies under a point or along a
 * ray. Loading flattens a frame tree into one mesh, which SetCollisionFromMesh checks, welds by
 * position and links through shared edges. It then derives face data, a lookup grid and the
 * outline of open edges, in that order: the grid reads the walkable flags and the outline reads
 * the edge normals. Searches share one set of mark bits per mesh, so a new search has to clear
 * them first. Live meshes are kept in a global list, from which the default mesh is replaced when
 * it is destroyed.
 */
#include "field/CollisionMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <utility>

#include "engine/FieldMath.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "platform/d3d9/Result.h"

// The first entry is the limit that CreateFaceInfo compares with the y of a face normal to decide
// whether the face is walkable.
const float g_collisionCosines[4] = {std::cos(90.0f * 0.017453292f), std::cos(160.0f * 0.017453292f),
                                     std::cos(70.0f * 0.017453292f), std::cos(95.0f * 0.017453292f)};

namespace {

// Never destroyed: meshes held by other statics are released at exit after
// this list's own destructor would have run.
std::vector<Collision*>& LiveMeshes() {
  static auto* live = new std::vector<Collision*>;
  return *live;
}
// Does not own the mesh. A successful load sets it, and the destructor moves it on so that it
// never points at a destroyed mesh.
Collision* g_defaultMesh = nullptr;

void Log(const char* operation, const char* message) { LogLine("Collision: %s: %s", operation, message); }

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

// Height is dropped before normalising, so a steep edge still yields a direction of full length in
// the ground plane.
D3DXVECTOR3 Horizontal(const D3DXVECTOR3& v) { return Normalized(D3DXVECTOR3(v.x, 0, v.z)); }

// Alpha 1 matters: DecalWalk leaves out faces whose diffuse alpha is 0, so faces that fall back to
// this material still receive decals.
D3DMATERIAL9 OpaqueWhite() {
  D3DMATERIAL9 m;
  m.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  m.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
  return m;
}

// Appends every mesh of a frame tree, moved by the frames' transforms.
void Gather(const XFrameData& frame, const D3DXMATRIX& parent, XMesh* out, std::vector<D3DXMATERIAL>* materials) {
  // Vectors are rows here, so the frame's own transform applies first and the parent's after it.
  const D3DXMATRIX world = frame.transform * parent;
  for (const auto& container : frame.meshes) {
    if (!container.mesh) continue;
    const XMesh& mesh = *container.mesh;
    // Indices and material ids are local to their mesh and get shifted by what is already
    // gathered: after a mesh of 4 vertices, index 2 becomes 6. Both bases must be read before this
    // mesh is appended.
    const uint32_t base = static_cast<uint32_t>(out->vertices.size());
    const uint32_t materialBase = static_cast<uint32_t>(materials->size());
    for (XMeshVertex v : mesh.vertices) {
      D3DXVec3TransformCoord(&v.position, &v.position, &world);
      out->vertices.push_back(v);
    }
    for (uint32_t i : mesh.indices) out->indices.push_back(base + i);
    const size_t faces = mesh.indices.size() / 3;
    for (size_t f = 0; f < faces; ++f) {
      // A face without an attribute takes the first material of its own container.
      out->attributes.push_back(materialBase + (f < mesh.attributes.size() ? mesh.attributes[f] : 0));
    }
    materials->insert(materials->end(), container.materials.begin(), container.materials.end());
  }
  for (const auto& child : frame.children) {
    if (child) Gather(*child, world, out, materials);
  }
}

}  // namespace

Collision::Collision() { LiveMeshes().push_back(this); }

// The mesh leaves the list before a new default is picked, so the pick can't return the mesh being
// destroyed. The most recently created survivor takes over.
Collision::~Collision() {
  auto& live = LiveMeshes();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (g_defaultMesh == this) g_defaultMesh = live.empty() ? nullptr : live.back();
}

Collision* Collision_Default() { return g_defaultMesh; }

// Drops one reference and returns how many remain: a count of 3 gives 2, while a count of 1 or
// less deletes the mesh and gives 0. A null mesh means all of them, whatever their counts; that
// loop ends because each destructor removes its mesh from the list.
uint32_t Collision_Release(Collision* mesh) {
  if (!mesh) {
    while (!LiveMeshes().empty()) delete LiveMeshes().back();
    g_defaultMesh = nullptr;
    return 0;
  }
  if (mesh->refCount < 2) {
    delete mesh;
    return 0;
  }
  return --mesh->refCount;
}

// On success the caller receives the new mesh, which also becomes the default. On failure the
// output stays null and the previous default is kept, since both are set after the last check.
HRESULT Collision_LoadFromMemory(Collision** out, const uint8_t* data, size_t size, const char* name) {
  *out = nullptr;
  XHierarchy hierarchy;
  std::string error;
  HRESULT hr = D3DXLoadHierarchyFromXInMemory(data, size, &hierarchy, &error);
  if (FAILED(hr) || !hierarchy.root) {
    // A read that succeeds without a root frame has nothing to gather, so it is turned into a
    // failure code that callers testing the result will notice.
    if (!FAILED(hr)) hr = E_FAIL;
    // The error name, and the reader's reason when it gives one.
    std::string message = DXGetErrorString(hr);
    if (!error.empty()) message += " " + error;
    Log("Collision_Load: ", message.c_str());
    return hr;
  }
  XMesh mesh;
  std::vector<D3DXMATERIAL> materials;
  Gather(*hierarchy.root, D3DXMATRIX(kIdentityMatrix), &mesh, &materials);
  auto* collision = new Collision();
  // With no materials a null pointer goes in, and CreateFaceInfo later supplies a default one.
  hr = collision->SetCollisionFromMesh(mesh, materials.empty() ? nullptr : materials.data(),
                                       static_cast<uint32_t>(materials.size()));
  if (FAILED(hr)) {
    delete collision;
    Log("Collision_Load: ", DXGetErrorString(hr));
    return hr;
  }
  collision->name = name ? name : "";
  g_defaultMesh = collision;
  *out = collision;
  return hr;
}

HRESULT Collision_Load(Collision** out, const char* fileName) {
  *out = nullptr;
  uint32_t size = 0;
  FileBuffer buffer = LoadFile(fileName, &size);
  if (!buffer) {
    char message[4096];
    // Bounded by the buffer size, so a very long file name is cut short in the log.
    std::snprintf(message, sizeof message, "loading error. %s", fileName);
    Log("Collision_Load: ", message);
    return E_FAIL;
  }
  return Collision_LoadFromMemory(out, buffer.data(), size, fileName);
}

// Empties the geometry and all that is derived from it, but keeps the name and the reference
// count, so a mesh can be refilled while others hold it.
void Collision::Reset() {
  materials_.clear();
  indices_.clear();
  adjacency_.clear();
  pointRep_.clear();
  positions_.clear();
  normals_.clear();
  marks_.clear();
  touchedMarks_.clear();
  centroids_.clear();
  boundCentres_.clear();
  boundRadii_.clear();
  faceInfos_.clear();
  planes_.clear();
  pointInfos_.clear();
  walkableByMaterial_.clear();
  facesByMaterial_.clear();
  faceAttributes_.clear();
  walkable_.clear();
  faceGrid_ = {};
}

// The old contents go first, so a failed call leaves an empty mesh and not the previous one. The
// size and index checks come before the copying because the later steps index arrays without
// checking again.
HRESULT Collision::SetCollisionFromMesh(const XMesh& mesh, const D3DXMATERIAL* materials, uint32_t count) {
  Reset();
  const size_t vertexCount = mesh.vertices.size();
  const size_t faces = mesh.indices.size() / 3;
  if (vertexCount == 0 || faces == 0) {
    Log("SetCollisionFromMesh: ", "invalid mesh-data.");
    return E_FAIL;
  }
  // 0x10000 vertices still fit, as the highest index is then 0xFFFF.
  if (vertexCount > 0x10000) {
    Log("SetCollisionFromMesh: ", "too many vertices for 16-bit indices.");
    return E_FAIL;
  }
  for (uint32_t i : mesh.indices) {
    if (i >= vertexCount) {
      Log("SetCollisionFromMesh: ", "invalid mesh-data.");
      return E_FAIL;
    }
  }
  // The per-material lists store face numbers in 16 bits, so face 0xFFFF is the last that fits.
  if (faces > 0x10000) {
    Log("SetCollisionFromMesh: ", "too many faces for 16-bit face lists.");
    return E_FAIL;
  }
  // Attribute ids: a face of no range (id −1) counts as material 0.
  faceAttributes_.assign(faces, 0);
  for (size_t f = 0; f < faces && f < mesh.attributes.size(); ++f) {
    const uint32_t id = mesh.attributes[f];
    if (id == 0xFFFFFFFFu) continue;
    // CreateFaceInfo makes one list per id up to the largest, so this bound also limits how many
    // lists a single odd id can create. Attributes are partly filled by now, hence the second
    // Reset.
    if (id > 0xFFFF) {
      Log("SetCollisionFromMesh: ", "invalid mesh-data.");
      Reset();
      return E_FAIL;
    }
    faceAttributes_[f] = static_cast<int32_t>(id);
  }
  if (materials && count) {
    for (uint32_t i = 0; i < count; ++i) materials_.push_back(materials[i].MatD3D);
  }
  indices_.reserve(faces * 3);
  for (size_t i = 0; i < faces * 3; ++i) indices_.push_back(static_cast<uint16_t>(mesh.indices[i]));
  positions_.reserve(vertexCount);
  for (const auto& v : mesh.vertices) positions_.push_back(v.position);

  // Vertices at the same position are one point (adjacency with epsilon 0).
  pointRep_.resize(vertexCount);
  {
    std::map<std::tuple<float, float, float>, uint32_t> seen;
    for (size_t i = 0; i < vertexCount; ++i) {
      const auto& p = positions_[i];
      // emplace keeps the entry already there, so the representative is the lowest index at that
      // position: if vertices 2 and 5 coincide, both get 2.
      pointRep_[i] = seen.emplace(std::make_tuple(p.x, p.y, p.z), static_cast<uint32_t>(i)).first->second;
    }
  }
  // 0xFFFFFFFF stands for an edge without a neighbour.
  adjacency_.assign(faces * 3, 0xFFFFFFFFu);
  {
    // Two faces that share an edge are paired and the entry is erased, so a third face on the same
    // edge starts a new entry and stays open unless a fourth arrives. A stored 7 means face 2,
    // edge 1.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> open;  // edge → face * 3 + edge still unpaired
    for (size_t f = 0; f < faces; ++f) {
      for (int e = 0; e < 3; ++e) {
        uint32_t a = pointRep_[indices_[f * 3 + e]], b = pointRep_[indices_[f * 3 + (e + 1) % 3]];
        // An edge whose ends are welded together has no length and can't be shared, so it keeps no
        // neighbour.
        if (a == b) continue;
        // Ordering the ends makes the key the same from both sides, whichever way each face winds.
        const auto key = std::minmax(a, b);
        auto it = open.find(key);
        if (it != open.end()) {
          adjacency_[f * 3 + e] = it->second / 3;
          adjacency_[it->second] = static_cast<uint32_t>(f);
          open.erase(it);
        } else {
          open.emplace(key, static_cast<uint32_t>(f * 3 + e));
        }
      }
    }
  }
  marks_.assign(faces, 0);
  touchedMarks_.clear();

  // Vertex normals: area-weighted face normals summed over each point.
  std::vector<D3DXVECTOR3> sums(vertexCount, D3DXVECTOR3(0, 0, 0));
  for (size_t f = 0; f < faces; ++f) {
    const D3DXVECTOR3 p0 = P(f, 0), p1 = P(f, 1), p2 = P(f, 2);
    D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0, n;
    // Left unnormalised on purpose: the length of the cross product is twice the area, which
    // provides the weighting.
    D3DXVec3Cross(&n, &e1, &e2);
    for (int c = 0; c < 3; ++c) sums[pointRep_[indices_[f * 3 + c]]] += n;
  }
  normals_.resize(vertexCount);
  // Sums are gathered at the representative, so coinciding vertices end up with the same normal
  // and lifted decals don't split along the seams between them.
  for (size_t i = 0; i < vertexCount; ++i) normals_[i] = Normalized(sums[pointRep_[i]]);

  CreateFaceInfo();
  BuildFaceGrid();
  CreatePointInfo();
  return S_OK;
}

// An invalid face or an id beyond the materials yields the white material. The reference may point
// into materials_, so it must not be kept across a rebuild.
const D3DMATERIAL9& Collision::FaceMaterial(int face) const {
  static const D3DMATERIAL9 white = OpaqueWhite();
  const int32_t id = IsValidFace(face) ? faceAttributes_[face] : -1;
  if (id < 0 || static_cast<size_t>(id) >= materials_.size()) return white;
  return materials_[id];
}

bool Collision::IsWalkable(int face) const { return IsValidFace(face) && walkable_[face] != 0; }

// Derives the per-face data that the grid, the outline and the decals read. It relies on indices
// and positions already being in place.
void Collision::CreateFaceInfo() {
  const size_t faces = faceCount();
  if (faces == 0 || positions_.empty()) {
    Log("CreateFaceInfo: ", "error.");
    return;
  }
  if (materials_.empty()) {
    // Without materials every face would be lost to the queries: one default material stands in.
    Log("CreateFaceInfo: ", "warning: no materials, a default material is used.");
    materials_.push_back(OpaqueWhite());
  }
  // Ids beyond the materials read the default material; the lists reach the largest id.
  faceAttributes_.resize(faces, 0);
  // Lists are sized by the largest id in use, not by the number of materials: with 2 materials and
  // an id of 5 there are 6 lists, and the pushes below stay in range.
  int32_t largest = static_cast<int32_t>(materials_.size()) - 1;
  for (int32_t id : faceAttributes_) largest = std::max(largest, id);
  centroids_.resize(faces);
  boundCentres_.resize(faces);
  boundRadii_.resize(faces);
  faceInfos_.resize(faces);
  planes_.resize(faces);
  walkable_.assign(faces, 0);
  walkableByMaterial_.assign(static_cast<size_t>(largest) + 1, {});
  facesByMaterial_.assign(static_cast<size_t>(largest) + 1, {});
  const float walkableCos = g_collisionCosines[0];
  for (size_t f = 0; f < faces; ++f) {
    const D3DXVECTOR3 p[3] = {P(f, 0), P(f, 1), P(f, 2)};
    centroids_[f] = (p[0] + p[1] + p[2]) * 0.33333334f;
    D3DXVECTOR3 lo = p[0], hi = p[0];
    for (int c = 1; c < 3; ++c) {
      lo.x = std::min(lo.x, p[c].x), lo.y = std::min(lo.y, p[c].y), lo.z = std::min(lo.z, p[c].z);
      hi.x = std::max(hi.x, p[c].x), hi.y = std::max(hi.y, p[c].y), hi.z = std::max(hi.z, p[c].z);
    }
    boundCentres_[f] = (lo + hi) * 0.5f;
    // The radius ignores height, so it bounds the face as seen from above: a box of 6 by 8 gives
    // 5. DecalWalk depends on this for its horizontal reach test.
    boundRadii_[f] = std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.z - lo.z) * (hi.z - lo.z)) * 0.5f;
    D3DXVECTOR3 e[3];
    for (int i = 0; i < 3; ++i) e[i] = Normalized(p[i] - p[(i + 1) % 3]);
    D3DXVECTOR3 n;
    // Both edges run backwards, from the next corner to this one; the two signs cancel, so the
    // normal points the same way as the one summed for the vertices.
    D3DXVec3Cross(&n, &e[0], &e[1]);
    auto& info = faceInfos_[f];
    info.normal = Normalized(n);
    // The edge is turned a quarter in the ground plane, which points into an upward face. For
    // corners (0,0,0), (0,0,1), (1,0,0), edge 0 is (0,0,-1) and its normal (1,0,0), towards the
    // third corner.
    for (int i = 0; i < 3; ++i) info.edgeNormal[i] = Normalized(D3DXVECTOR3(-e[i].z, 0, e[i].x));
    D3DXPlaneFromPoints(&planes_[f], &p[0], &p[1], &p[2]);
    const auto attribute = static_cast<size_t>(faceAttributes_[f]);
    if (info.normal.y > walkableCos) {
      walkable_[f] = 1;
      walkableByMaterial_[attribute].push_back(static_cast<uint16_t>(f));
    }
    // Takes all faces, walkable or not, unlike the list above; both stay in ascending face order.
    facesByMaterial_[attribute].push_back(static_cast<uint16_t>(f));
  }
}

// Only the words a search set are cleared: a search's cost follows the faces it visits.
void Collision::ClearMarks() {
  for (uint32_t word : touchedMarks_) marks_[word] = 0;
  touchedMarks_.clear();
}
// One word serves eight faces, with k from 0 to 3 choosing the byte, so a face has four
// independent flags. Face 10 with k = 2 is bit 18 of word 1.
bool Collision::Marked(int face, int k) const { return (marks_[face / 8] >> ((face % 8) + 8 * k)) & 1u; }
void Collision::Mark(int face, int k) {
  uint32_t& word = marks_[face / 8];
  // A word is recorded when its first bit is set. Writing marks_ by another route would leave bits
  // that ClearMarks never finds.
  if (word == 0) touchedMarks_.push_back(static_cast<uint32_t>(face / 8));
  word |= 1u << ((face % 8) + 8 * k);
}

// Turns around the key vertex from one open edge to the next one on the outline. Returns false,
// with the outputs untouched, if the turn comes back to the first face or the links between faces
// don't match.
bool Collision::NextOutlineEdge(int face, int edge, int keyVertex, int* outFace, int* outEdge) const {
  const uint32_t key = pointRep_[keyVertex];
  // Compares representatives, because neighbouring faces may use different vertex indices for the
  // same point.
  auto touches = [&](int f, int e) {
    return pointRep_[indices_[f * 3 + e]] == key || pointRep_[indices_[f * 3 + (e + 1) % 3]] == key;
  };
  const int firstFace = face;
  int from = edge;
  // Around the key vertex, face by face, until an open edge turns up.
  for (size_t steps = 0; steps <= faceCount(); ++steps) {
    int next = -1;
    // Tries the two edges other than the one just used, so the turn goes on across the face and
    // does not step back.
    for (int k = 1; k <= 2; ++k) {
      const int e = (from + k) % 3;
      if (touches(face, e)) {
        next = e;
        break;
      }
    }
    if (next < 0) return false;
    if (IsOpen(face, next)) {
      *outFace = face;
      *outEdge = next;
      return true;
    }
    const int neighbour = static_cast<int>(adjacency_[face * 3 + next]);
    int back = -1;
    for (int e = 0; e < 3; ++e) {
      // Two faces can share more than one edge, so the edge back must also touch the key vertex.
      if (adjacency_[neighbour * 3 + e] == static_cast<uint32_t>(face) && touches(neighbour, e)) back = e;
    }
    if (back < 0 || neighbour == firstFace) return false;
    face = neighbour;
    from = back;
  }
  return false;
}

// Follows each chain of open edges and links its points to their neighbours, storing edge
// directions, normals and corner values. Needs the adjacency and the face normals to be complete.
void Collision::CreatePointInfo() {
  const size_t faces = faceCount();
  if (positions_.empty() || faces == 0 || adjacency_.size() != faces * 3 || faceInfos_.size() != faces) {
    Log("CreatePointInfo: ", "error.");
    return;
  }
  pointInfos_.assign(positions_.size(), CollisionPointInfo{});
  ClearMarks();
  // The sign tells how the outline bends: the normal points into the face, so a previous point on
  // that side gives a positive value, a convex corner, and one on the far side a negative value, a
  // reflex corner. A right-angled convex corner on flat ground gives 1, a straight run 0.
  auto cornerValue = [](const D3DXVECTOR3& previousNormal, const D3DXVECTOR3& outNormal,
                        const D3DXVECTOR3& toPrevious) {
    float corner = D3DXVec3Dot(&outNormal, &toPrevious);
    // A straight run that folds back counts as reflex.
    if (corner == 0) {
      const float fold = D3DXVec3Dot(&previousNormal, &outNormal);
      if (fold < 0) corner = fold;
    }
    return corner;
  };
  for (size_t f0 = 0; f0 < faces; ++f0) {
    for (int j = 0; j < 3; ++j) {
      const int f = static_cast<int>(f0);
      // Flags 1 to 3 belong to the three edges of a face. An open edge that is already marked was
      // walked as part of an earlier outline and must not start another.
      if (!IsOpen(f, j) || Marked(f, 1 + j)) continue;
      Mark(f, 1 + j);
      const int a = indices_[f * 3 + j];
      int c = indices_[f * 3 + (j + 1) % 3];
      CollisionPointInfo& start = pointInfos_[a];
      const D3DXVECTOR3& enj = faceInfos_[f].edgeNormal[j];
      start.face = f;
      start.edge = j;
      start.outgoingAngle = kestrin::heading_xz(enj);
      start.outgoingNormal = enj;
      start.toNext = Horizontal(positions_[c] - positions_[a]);
      // Placeholder: the previous point isn't known until the walk has come round, and the closing
      // step below replaces it.
      start.previous = 0xFFFF;
      start.next = static_cast<uint16_t>(c);
      int last = a, lastFace = f, lastEdge = j;
      bool ranOut = false;
      for (;;) {
        int g = -1, k = -1;
        if (!NextOutlineEdge(lastFace, lastEdge, c, &g, &k)) {
          ranOut = true;
          break;
        }
        // Meeting a marked edge ends the walk, normally at the edge it started from.
        if (Marked(g, 1 + k)) break;
        Mark(g, 1 + k);
        const int e0 = indices_[g * 3 + k], e1 = indices_[g * 3 + (k + 1) % 3];
        // The far end of the new edge is the next point. Faces may wind differently, so the end
        // that coincides with the current point is found by representative.
        const int n = pointRep_[e0] == pointRep_[c] ? e1 : e0;
        const CollisionPointInfo& prev = pointInfos_[last];
        CollisionPointInfo& point = pointInfos_[c];
        const D3DXVECTOR3& enk = faceInfos_[g].edgeNormal[k];
        point.face = g;
        point.edge = k;
        // The incoming values are what the previous point stored as outgoing, so points have to be
        // filled in walking order.
        point.incomingAngle = prev.outgoingAngle;
        point.incomingNormal = prev.outgoingNormal;
        point.outgoingAngle = kestrin::heading_xz(enk);
        point.outgoingNormal = enk;
        point.toPrevious = Horizontal(-prev.toNext);
        point.toNext = Horizontal(positions_[n] - positions_[c]);
        point.corner = cornerValue(point.incomingNormal, enk, point.toPrevious);
        point.previous = static_cast<uint16_t>(last);
        point.next = static_cast<uint16_t>(n);
        last = c;
        c = n;
        lastFace = g;
        lastEdge = k;
      }
      // Compared by representative, as the walk may return to the starting position through
      // another vertex index.
      if (pointRep_[c] != pointRep_[a]) Log("CreatePointInfo: ", "warning: The outline is not going around.");
      if (ranOut) Log("CreatePointInfo: ", "warning: The outline has run out.");
      // Close the outline at its start.
      const CollisionPointInfo& lastPoint = pointInfos_[last];
      // The start was written before its predecessor was known, so its incoming half and corner
      // are filled in here from the last point.
      start.incomingAngle = lastPoint.outgoingAngle;
      start.incomingNormal = lastPoint.outgoingNormal;
      start.toPrevious = Horizontal(-lastPoint.toNext);
      start.corner = last != a ? cornerValue(start.incomingNormal, enj, start.toPrevious)
                               : D3DXVec3Dot(&enj, &start.toPrevious);
      start.previous = static_cast<uint16_t>(last);
    }
  }
}

// Tests all faces, walkable or not, and keeps the nearest hit; on equal distances the lower face
// number stays. Returns -1 on a miss and leaves the output untouched.
int Collision::Pick(D3DXVECTOR3* out, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
  const size_t faces = faceCount();
  if (faces == 0 || positions_.empty()) return -1;
  int answer = -1;
  float bestDistance = FLT_MAX, bu = 0, bv = 0;
  for (size_t f = 0; f < faces; ++f) {
    const D3DXVECTOR3 p0 = P(f, 0), p1 = P(f, 1), p2 = P(f, 2);
    float u, v, d;
    if (D3DXIntersectTri(&p0, &p1, &p2, &origin, &direction, &u, &v, &d) && d < bestDistance) {
      bestDistance = d;
      answer = static_cast<int>(f);
      bu = u;
      bv = v;
    }
  }
  if (answer >= 0 && out) {
    const D3DXVECTOR3 p0 = P(answer, 0), p1 = P(answer, 1), p2 = P(answer, 2);
    *out = p0 + (p1 - p0) * bu + (p2 - p0) * bv;
  }
  return answer;
}

// Intersects the vertical line through p with the unbounded plane of the face, so callers must
// check first that p lies over the triangle. The surface may be above or below p. A vertical plane
// gives false.
bool Collision::PlaneHeightAt(int face, const D3DXVECTOR3& p, D3DXVECTOR3* out) const {
  const D3DXVECTOR3 above(p.x, p.y + 1.0f, p.z);
  return D3DXPlaneIntersectLine(out, &planes_[face], &p, &above) != nullptr;
}

// The clamp puts the far border into the last bucket: with 4 columns over a width of 8 the scale
// is 0.5, and x = 8 above the minimum gives 4, clamped to 3.
int32_t Collision::FaceGrid::Column(float x) const {
  return std::clamp(static_cast<int32_t>((x - min[0]) * scale[0]), 0, columns - 1);
}
int32_t Collision::FaceGrid::Row(float z) const {
  return std::clamp(static_cast<int32_t>((z - min[1]) * scale[1]), 0, rows - 1);
}

// Each walkable face goes into every bucket its box (x, z) overlaps. The box
// is widened by far more than the rounding of the inside test, so a point the
// test would take on a face always lies in a bucket that lists the face.
void Collision::BuildFaceGrid() {
  faceGrid_ = {};
  struct Box {
    uint32_t face;
    float lo[2], hi[2];
  };
  std::vector<Box> boxes;
  for (size_t f = 0; f < walkable_.size(); ++f) {
    if (!walkable_[f]) continue;
    Box b{static_cast<uint32_t>(f), {FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
    bool finite = true;
    for (int c = 0; c < 3; ++c) {
      const D3DXVECTOR3 v = P(static_cast<int>(f), c);
      const float xz[2] = {v.x, v.z};
      for (int k = 0; k < 2; ++k) {
        finite = finite && std::isfinite(xz[k]);
        b.lo[k] = std::min(b.lo[k], xz[k]);
        b.hi[k] = std::max(b.hi[k], xz[k]);
      }
    }
    // A face with a coordinate beyond the floats has no inside (its area is not finite).
    if (!finite) continue;
    for (int k = 0; k < 2; ++k) {
      // The pad grows with both size and distance from the origin, as rounding does: a box from 0
      // to 10 is widened by about 0.002 on each side.
      const float pad = (b.hi[k] - b.lo[k] + std::max(std::fabs(b.lo[k]), std::fabs(b.hi[k]))) * 1e-4f + 1e-6f;
      b.lo[k] -= pad;
      b.hi[k] += pad;
    }
    boxes.push_back(b);
  }
  // Without walkable faces the starts stay empty, which LocateFace takes as no answer.
  if (boxes.empty()) return;
  FaceGrid& g = faceGrid_;
  g.min[0] = g.min[1] = FLT_MAX;
  g.max[0] = g.max[1] = -FLT_MAX;
  for (const Box& b : boxes)
    for (int k = 0; k < 2; ++k) {
      g.min[k] = std::min(g.min[k], b.lo[k]);
      g.max[k] = std::max(g.max[k], b.hi[k]);
    }
  // The lower limit keeps the scales finite when the extent is next to nothing.
  const double extent[2] = {std::max(double(g.max[0]) - g.min[0], 1e-6), std::max(double(g.max[1]) - g.min[1], 1e-6)};
  // Coordinates near the end of the floats: the widened boxes overflow, so every face is read.
  if (!std::isfinite(g.min[0]) || !std::isfinite(g.min[1]) || !std::isfinite(g.max[0]) || !std::isfinite(g.max[1]) ||
      !std::isfinite(float(extent[0])) || !std::isfinite(float(extent[1]))) {
    g.scanAll = true;
    return;
  }
  // About one bucket per face; coarser while large faces would be listed too often.
  double side = std::sqrt(extent[0] * extent[1] / double(boxes.size()));
  // Doubling the side shrinks the grid until the entries fit the budget, for 100 faces 5696. It
  // ends at a single bucket at the latest.
  for (;;) {
    g.columns = static_cast<int32_t>(std::clamp(extent[0] / side, 1.0, 4096.0));
    g.rows = static_cast<int32_t>(std::clamp(extent[1] / side, 1.0, 4096.0));
    g.scale[0] = static_cast<float>(g.columns / extent[0]);
    g.scale[1] = static_cast<float>(g.rows / extent[1]);
    size_t entries = 0;
    for (const Box& b : boxes)
      entries += size_t(g.Column(b.hi[0]) - g.Column(b.lo[0]) + 1) * size_t(g.Row(b.hi[1]) - g.Row(b.lo[1]) + 1);
    if (entries <= boxes.size() * 16 + 4096 || (g.columns == 1 && g.rows == 1)) break;
    side *= 2;
  }
  g.starts.assign(size_t(g.columns) * size_t(g.rows) + 1, 0);
  // The first pass counts and the second fills. Boxes were collected in face order, so each bucket
  // lists its faces in that order, which the tie rule in LocateFace needs.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Box& b : boxes)
      for (int32_t r = g.Row(b.lo[1]); r <= g.Row(b.hi[1]); ++r)
        for (int32_t c = g.Column(b.lo[0]); c <= g.Column(b.hi[0]); ++c) {
          const size_t bucket = size_t(r) * size_t(g.columns) + size_t(c);
          if (pass == 0)
            ++g.starts[bucket + 1];
          else
            g.faces[g.starts[bucket]++] = b.face;
        }
    if (pass == 0) {
      // Running sums turn counts into offsets: counts 2, 0, 3 become starts 0, 2, 2, 5, with the
      // last one giving the total.
      for (size_t i = 1; i < g.starts.size(); ++i) g.starts[i] += g.starts[i - 1];
      g.faces.resize(g.starts.back());
    } else {
      // The fill moved each start to its bucket's end: shift them back.
      for (size_t i = g.starts.size() - 1; i > 0; --i) g.starts[i] = g.starts[i - 1];
      g.starts[0] = 0;
    }
  }
}

// Finds the walkable face whose surface is nearest to p in height, above or below, or -1. With
// floors at 0 and 5 and p at height 2, the squared gaps are 4 and 9, so the lower floor wins.
int Collision::LocateFace(const D3DXVECTOR3& p) {
  int answer = -1;
  float bestDistance = FLT_MAX;
  auto consider = [&](size_t f) {
    // This test comes first because the plane test alone would accept points far outside the
    // triangle.
    if (!kestrin::point_in_triangle_xz(p, P(f, 0), P(f, 1), P(f, 2))) return;
    D3DXVECTOR3 hit;
    if (!PlaneHeightAt(static_cast<int>(f), p, &hit)) return;
    const D3DXVECTOR3 d = hit - p;
    const float distance = D3DXVec3LengthSq(&d);
    if (distance < bestDistance) {
      bestDistance = distance;
      answer = static_cast<int>(f);
    }
  };
  const FaceGrid& g = faceGrid_;
  if (g.scanAll) {
    for (size_t f = 0; f < walkable_.size(); ++f)
      if (walkable_[f]) consider(f);
    return answer;
  }
  // Written as a negated range test so that a NaN coordinate is turned away too, before it is
  // converted to a bucket number.
  if (g.starts.empty() || !(p.x >= g.min[0] && p.x <= g.max[0] && p.z >= g.min[1] && p.z <= g.max[1])) return -1;
  // The bucket lists faces in face order: the earlier face wins a tie, as in a scan of them all.
  const size_t bucket = size_t(g.Row(p.z)) * size_t(g.columns) + size_t(g.Column(p.x));
  for (uint32_t k = g.starts[bucket]; k < g.starts[bucket + 1]; ++k) consider(g.faces[k]);
  return answer;
}
