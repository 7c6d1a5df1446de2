#pragma once
// The walk mesh: the triangles bodies stand and walk on, with face normals,
// planes, bounding circles, inward edge normals, face adjacency and the
// outlines formed by the open edges (the walls). Ray picks and face-under-a-
// point questions live here; walking in CollisionWalker.cpp, ground decals in
// CollisionDecal.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"
#include "platform/d3dx9/D3DXMesh.h"
#include "platform/win32/Result.h"

/// Face data: unit normal and the three horizontal inward edge normals.
struct CollisionFaceInfo {
  D3DXVECTOR3 normal;
  D3DXVECTOR3 edgeNormal[3];
};

/// An outline corner (all zero for vertices on no open edge).
struct CollisionPointInfo {
  float corner = 0;
  float incomingAngle = 0, outgoingAngle = 0;
  D3DXVECTOR3 toPrevious, toNext;
  uint16_t previous = 0, next = 0;
  int32_t face = 0, edge = 0;
  D3DXVECTOR3 incomingNormal, outgoingNormal;
};

/// A body moving on the walk mesh; the caller owns it.
struct CollisionWalker {
  D3DXVECTOR3 position;
  D3DXVECTOR3 ground;
  float radius = 0;
  float height = 0;
  int32_t face = -1;
  int32_t words[3] = {-1, -1, -1};
  int32_t wallFace = -1;
  int32_t wallEdge = -1;
  /// Bit 0: airborne.
  uint32_t flags = 0;
};

/// A walker and the set-up of one move.
struct CollisionQuery : CollisionWalker {
  float radiusSq = 0, halfHeight = 0;
  D3DXVECTOR3 target, displacement, direction;
  float length = 0, lengthSq = 0, reach = 0;
};

/// Receives the triangles of the ground decals (vertex format XYZ | DIFFUSE | TEX1).
struct DecalVertex {
  D3DXVECTOR3 position;
  uint32_t color;
  float u, v;
};
class DecalSink {
 public:
  virtual ~DecalSink() = default;
  /// A fan of six triangles (16-bit indices into the seven vertices).
  virtual void DrawIndexed(const DecalVertex* vertices, int vertexCount, const uint16_t* indices,
                           int triangleCount) = 0;
  /// One triangle.
  virtual void Draw(const DecalVertex* vertices, int triangleCount) = 0;
};

class Collision {
 public:
  Collision();
  ~Collision();
  Collision(const Collision&) = delete;
  Collision& operator=(const Collision&) = delete;

  /// Builds all data from a loaded mesh; materials may be null.
  HRESULT SetCollisionFromMesh(const XMesh& mesh, const D3DXMATERIAL* materials, uint32_t count);
  /// The nearest face a ray hits (the first of equally near ones), or −1.
  int Pick(D3DXVECTOR3* out, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
  /// The walkable face under or over the point whose plane is nearest to it (the earlier
  /// face on a tie), or −1. Reads only the faces of the point's bucket.
  int LocateFace(const D3DXVECTOR3& p);

  /// Places the walker at the point; −1 (walker unchanged) when it cannot be placed.
  int FindFace(CollisionWalker* walker, const D3DXVECTOR3& point);
  /// Moves the walker by d, sliding along walls and snapping to the ground.
  int Move(CollisionWalker* walker, const D3DXVECTOR3& d);

  /// Ground decals around a walker; they return the walker's face or −1.
  int DrawDecal(DecalSink& sink, CollisionWalker* walker, uint32_t color, const float scale[2], float angle,
                float lift);
  int DrawShadedDecal(DecalSink& sink, CollisionWalker* walker, uint32_t color, const float scale[2], float angle,
                      float lift);

  // Read access for the field's queries and tests.
  size_t faceCount() const { return indices_.size() / 3; }
  size_t vertexCount() const { return positions_.size(); }
  const std::vector<D3DXVECTOR3>& positions() const { return positions_; }
  const std::vector<uint16_t>& indices() const { return indices_; }
  const std::vector<uint32_t>& adjacency() const { return adjacency_; }
  const std::vector<CollisionFaceInfo>& faceInfos() const { return faceInfos_; }
  const std::vector<CollisionPointInfo>& pointInfos() const { return pointInfos_; }
  const std::vector<D3DXPLANE>& planes() const { return planes_; }
  const std::vector<D3DXVECTOR3>& centroids() const { return centroids_; }
  const std::vector<std::vector<uint16_t>>& walkableFacesByMaterial() const { return walkableByMaterial_; }
  const std::vector<std::vector<uint16_t>>& facesByMaterial() const { return facesByMaterial_; }
  const std::vector<int32_t>& faceAttributes() const { return faceAttributes_; }
  /// The material of a face: its attribute's, or opaque white for ids beyond the list.
  const D3DMATERIAL9& FaceMaterial(int face) const;
  bool IsWalkable(int face) const;
  bool IsValidFace(int face) const { return face >= 0 && static_cast<size_t>(face) < faceInfos_.size(); }

  uint32_t refCount = 1;
  std::string name;

 private:
  friend struct CollisionSearch;
  void Reset();
  void CreateFaceInfo();
  void CreatePointInfo();
  void BuildFaceGrid();
  bool NextOutlineEdge(int face, int edge, int keyVertex, int* outFace, int* outEdge) const;
  void ClearMarks();
  bool Marked(int face, int k) const;
  void Mark(int face, int k);
  bool IsOpen(int face, int edge) const { return adjacency_[face * 3 + edge] >= faceCount(); }
  D3DXVECTOR3 P(int face, int corner) const { return positions_[indices_[face * 3 + corner]]; }

  // Walker searches (CollisionWalker.cpp).
  void BeginQuery(CollisionQuery* q, const CollisionWalker& w) const;
  void BeginMoveBy(CollisionQuery* q, const D3DXVECTOR3& d) const;
  void BeginMoveTo(CollisionQuery* q, const D3DXVECTOR3& t) const;
  bool Reaches(int face, const CollisionQuery& q) const;
  int SearchNearestFace(CollisionQuery* q, int start, D3DXVECTOR3* point);
  int SearchGround(D3DXVECTOR3* out, CollisionQuery* q, int start);
  int FindGround(D3DXVECTOR3* out, CollisionQuery* q);
  int FindWallEdge(int* outFace, CollisionQuery* q, const D3DXVECTOR3& from, const D3DXVECTOR3& to, int start);
  int SearchCorner(int* outFace, D3DXVECTOR3* outPoint, CollisionQuery* q, const D3DXVECTOR3& from,
                   const D3DXVECTOR3& to, int start);
  int GroundPoint(D3DXVECTOR3* out, const CollisionQuery& q) const;
  int FindFaceInHeight(D3DXVECTOR3* out, float* distSq, const CollisionWalker& w) const;
  bool NearestOutlinePoint(D3DXVECTOR3* out, int* face, float* distSq, const CollisionWalker& w) const;
  void PushOutOfCorners(D3DXVECTOR3* point, float radius) const;
  int ResolvePosition(D3DXVECTOR3* out, const CollisionWalker& w) const;
  bool PlaneHeightAt(int face, const D3DXVECTOR3& p, D3DXVECTOR3* out) const;
  bool IsRedFace(int face) const;
  int DecalWalk(DecalSink& sink, CollisionWalker* walker, uint32_t color, const float scale[2], float angle,
                float lift, bool shaded);

  std::vector<D3DMATERIAL9> materials_;
  std::vector<uint16_t> indices_;
  std::vector<uint32_t> adjacency_;
  std::vector<uint32_t> pointRep_;
  std::vector<D3DXVECTOR3> positions_;
  std::vector<D3DXVECTOR3> normals_;
  std::vector<uint32_t> marks_;
  std::vector<uint32_t> touchedMarks_;
  std::vector<D3DXVECTOR3> centroids_;
  std::vector<D3DXVECTOR3> boundCentres_;
  std::vector<float> boundRadii_;
  std::vector<CollisionFaceInfo> faceInfos_;
  std::vector<D3DXPLANE> planes_;
  std::vector<CollisionPointInfo> pointInfos_;
  std::vector<std::vector<uint16_t>> walkableByMaterial_;
  std::vector<std::vector<uint16_t>> facesByMaterial_;
  std::vector<int32_t> faceAttributes_;
  std::vector<uint8_t> walkable_;
  /// The walkable faces by the buckets of a grid over the ground plane (x, z):
  /// each bucket lists, in face order, the faces whose box overlaps it, so a
  /// point query reads one bucket instead of every face.
  struct FaceGrid {
    float min[2] = {0, 0}, max[2] = {0, 0}, scale[2] = {0, 0};
    int32_t columns = 0, rows = 0;
    /// Coordinates too large for the buckets: every walkable face is read.
    bool scanAll = false;
    std::vector<uint32_t> starts;  ///< columns × rows + 1 offsets into `faces`
    std::vector<uint32_t> faces;
    int32_t Column(float x) const;
    int32_t Row(float z) const;
  } faceGrid_;
  float best_ = 0;
};

/// Loads a walk mesh file; on success *out holds it (count 1) and it becomes the default mesh.
HRESULT Collision_Load(Collision** out, const char* fileName);
/// Builds a walk mesh from the bytes of an X file (outside data: any bytes are safe).
HRESULT Collision_LoadFromMemory(Collision** out, const uint8_t* data, size_t size, const char* name);
/// Drops a reference (null: destroys every live mesh); returns the new count.
uint32_t Collision_Release(Collision* mesh);
/// The most recently loaded live mesh, or null.
Collision* Collision_Default();

/// cos 90°, cos 160°, cos 70° and cos 95° in single precision.
extern const float g_collisionCosines[4];
