// The vertex layouts of our meshes: their declaration and vertex format,
// cloning to a wider or narrower layout, and the normals and tangents that
// D3DX computes for a mesh.

#include <cmath>

#include "platform/d3d9/Result.h"
#include "platform/d3dx9/D3DXMesh.h"

namespace {

/// What an element of a layout names in our vertex.
enum class Part { kPosition, kNormal, kColor, kTexCoord0, kTexCoord1, kTangent, kBinormal, kNone };

// Usage, index and type must all match a field of XMeshVertex; a normal stored as anything but
// three floats gives kNone, which CloneMesh turns into an error. The offset is not looked at, so
// the order of elements in a declaration makes no difference.
Part PartOf(const D3DVERTEXELEMENT9& e) {
  switch (e.Usage) {
    case D3DDECLUSAGE_POSITION:
      return e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT3 ? Part::kPosition : Part::kNone;
    case D3DDECLUSAGE_NORMAL:
      return e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT3 ? Part::kNormal : Part::kNone;
    case D3DDECLUSAGE_COLOR:
      return e.UsageIndex == 0 && e.Type == D3DDECLTYPE_D3DCOLOR ? Part::kColor : Part::kNone;
    case D3DDECLUSAGE_TEXCOORD:
      if (e.Type != D3DDECLTYPE_FLOAT2) return Part::kNone;
      return e.UsageIndex == 0 ? Part::kTexCoord0 : e.UsageIndex == 1 ? Part::kTexCoord1 : Part::kNone;
    case D3DDECLUSAGE_TANGENT:
      return e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT3 ? Part::kTangent : Part::kNone;
    case D3DDECLUSAGE_BINORMAL:
      return e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT3 ? Part::kBinormal : Part::kNone;
    default:
      return Part::kNone;
  }
}

// D3DDECL_END marks the end of a declaration with stream 0xFF.
bool IsEnd(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF; }

/// The vertex's fields the layout does not hold go back to what a new element starts with.
void ClearDropped(const XMesh& m, XMeshVertex& v) {
  if (!m.hasNormals) v.normal = D3DXVECTOR3(0, 0, 0);
  if (!m.hasTexCoords) v.u = v.v = 0;
  // Zero, not the 0xFFFFFFFF a default-constructed vertex starts with, to match what Relaid gives
  // a newly added colour.
  if (!m.hasColors) v.color = 0;
  if (!m.hasTexCoords1) v.u1 = v.v1 = 0;
  if (!m.hasTangents) v.tangent = D3DXVECTOR3(0, 0, 0);
  if (!m.hasBinormals) v.binormal = D3DXVECTOR3(0, 0, 0);
}

/// Gives `to` the layout flags and copies the vertices, zeroing what `from` lacked.
std::shared_ptr<XMesh> Relaid(const XMesh& from, XMesh layout) {
  // The layout argument brings only its flags; indices, attributes and vertices all come from the
  // source mesh.
  auto out = std::make_shared<XMesh>(std::move(layout));
  out->indices = from.indices;
  out->attributes = from.attributes;
  out->vertices = from.vertices;
  for (XMeshVertex& v : out->vertices) {
    // A field the old layout did not hold starts at zero, as in a fresh vertex buffer.
    if (!from.hasNormals) v.normal = D3DXVECTOR3(0, 0, 0);
    if (!from.hasTexCoords) v.u = v.v = 0;
    if (!from.hasColors) v.color = 0;
    if (!from.hasTexCoords1) v.u1 = v.v1 = 0;
    if (!from.hasTangents) v.tangent = D3DXVECTOR3(0, 0, 0);
    if (!from.hasBinormals) v.binormal = D3DXVECTOR3(0, 0, 0);
    // The lines above zero what the source lacked, this call what the new layout lacks. Only
    // fields held by both layouts keep their values, so a dropped element cannot reappear with old
    // data in a later clone.
    ClearDropped(*out, v);
  }
  return out;
}

// Fetches the three vertex indices of a face; false when one lies past the vertices. The caller
// must make sure that 3 * face + 2 is within the index list. After false, c may be only partly
// filled.
bool Corners(const XMesh& m, size_t face, uint32_t (&c)[3]) {
  for (int k = 0; k < 3; ++k) {
    c[k] = m.indices[3 * face + k];
    if (c[k] >= m.vertices.size()) return false;
  }
  return true;
}

/// v without its part along the unit normal n, normalised (zero when nothing is left).
D3DXVECTOR3 Perpendicular(const D3DXVECTOR3& v, const D3DXVECTOR3& n) {
  // For v = (3,4,0) and n = (0,1,0) the dot product is 4, leaving (3,0,0), which becomes (1,0,0).
  // A zero normal removes nothing, so v is just normalised.
  D3DXVECTOR3 p = v - n * D3DXVec3Dot(&n, &v);
  const float length = D3DXVec3Length(&p);
  return length > 1e-12f ? p / length : D3DXVECTOR3(0, 0, 0);
}

}  // namespace

// Offsets grow by the size of each element present. With normals and one texture set, position is
// at 0, normal at 12 and the texture coordinates at 24. They describe a packed vertex, not the
// memory layout of XMeshVertex.
std::vector<D3DVERTEXELEMENT9> XMesh::GetDeclaration() const {
  std::vector<D3DVERTEXELEMENT9> d;
  uint16_t offset = 0;
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t size) {
    d.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    offset = uint16_t(offset + size);
  };
  add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
  if (hasNormals) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  if (hasColors) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (hasTexCoords) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, 8);
  if (hasTexCoords1) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 8);
  if (hasTangents) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
  if (hasBinormals) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
  d.push_back(D3DDECL_END());
  return d;
}

uint32_t XMesh::GetFVF() const {
  // A format names texture sets from the first on, and no tangent frame.
  if (hasTangents || hasBinormals || (hasTexCoords1 && !hasTexCoords)) return 0;
  uint32_t fvf = D3DFVF_XYZ;
  if (hasNormals) fvf |= D3DFVF_NORMAL;
  if (hasColors) fvf |= D3DFVF_DIFFUSE;
  // The texture count is a number held in a bit field, not a flag per set, so one value or the
  // other is set and they are not combined.
  if (hasTexCoords1) fvf |= D3DFVF_TEX2;
  else if (hasTexCoords) fvf |= D3DFVF_TEX1;
  return fvf;
}

// Collects the named elements as flags on an empty mesh, then lets Relaid copy the data. *out is
// assigned last, so an error leaves it unchanged.
HRESULT XMesh::CloneMesh(const D3DVERTEXELEMENT9* declaration, std::shared_ptr<XMesh>* out) const {
  if (!declaration || !out) return D3DERR_INVALIDCALL;
  XMesh layout;
  bool position = false;
  for (uint32_t i = 0;; ++i) {
    // The end marker must be among the first MAXD3DDECLLENGTH entries; this stops the walk over a
    // declaration that lacks one.
    if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
    const D3DVERTEXELEMENT9& e = declaration[i];
    if (IsEnd(e)) break;
    switch (PartOf(e)) {
      case Part::kPosition: position = true; break;
      case Part::kNormal: layout.hasNormals = true; break;
      case Part::kColor: layout.hasColors = true; break;
      case Part::kTexCoord0: layout.hasTexCoords = true; break;
      case Part::kTexCoord1: layout.hasTexCoords1 = true; break;
      case Part::kTangent: layout.hasTangents = true; break;
      case Part::kBinormal: layout.hasBinormals = true; break;
      case Part::kNone: return D3DERR_INVALIDCALL;
    }
  }
  // An element list without a position is refused, since an XMesh always holds one.
  if (!position) return D3DERR_INVALIDCALL;
  *out = Relaid(*this, std::move(layout));
  return S_OK;
}

HRESULT XMesh::CloneMeshFVF(uint32_t fvf, std::shared_ptr<XMesh>* out) const {
  if (!out) return D3DERR_INVALIDCALL;
  const uint32_t known = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEXCOUNT_MASK;
  // The count sits in its own bits: D3DFVF_TEX2 shifted down gives 2.
  const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // Only 2D sets (size bits 0) of the first two, on a plain position.
  if ((fvf & ~known & 0xFFFF) || (fvf & 0xFFFF0000u) || (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || sets > 2)
    return D3DERR_INVALIDCALL;
  XMesh layout;
  layout.hasNormals = (fvf & D3DFVF_NORMAL) != 0;
  layout.hasColors = (fvf & D3DFVF_DIFFUSE) != 0;
  // The sets are cumulative: a count of 2 turns on both flags, a count of 1 only the first.
  layout.hasTexCoords = sets >= 1;
  layout.hasTexCoords1 = sets >= 2;
  *out = Relaid(*this, std::move(layout));
  return S_OK;
}

// Sums into a separate array and writes normals after all faces have been checked, so a bad index
// leaves the mesh unchanged. Vertices shared by several faces come out smooth.
HRESULT D3DXComputeNormals(XMesh* mesh, const uint32_t* /*adjacency*/) {
  if (!mesh || !mesh->hasNormals) return D3DERR_INVALIDCALL;
  std::vector<D3DXVECTOR3> sums(mesh->vertices.size(), D3DXVECTOR3(0, 0, 0));
  // An incomplete triangle at the end is ignored: 7 indices give 2 faces.
  for (size_t f = 0; 3 * f + 2 < mesh->indices.size(); ++f) {
    uint32_t c[3];
    if (!Corners(*mesh, f, c)) return D3DERR_INVALIDCALL;
    const D3DXVECTOR3 e1 = mesh->vertices[c[1]].position - mesh->vertices[c[0]].position;
    const D3DXVECTOR3 e2 = mesh->vertices[c[2]].position - mesh->vertices[c[0]].position;
    D3DXVECTOR3 n;
    // Clockwise corners face the viewer in a left-handed frame.
    D3DXVec3Cross(&n, &e1, &e2);
    // The cross product is left unnormalised, which gives the area weighting: edges (2,0,0) and
    // (0,3,0) yield (0,0,6), twice the triangle's area of 3.
    for (uint32_t k : c) sums[k] += n;
  }
  for (size_t i = 0; i < sums.size(); ++i) {
    const float length = D3DXVec3Length(&sums[i]);
    // Vertices used by no face, or only by faces without area, get a zero normal instead of a
    // division by zero.
    mesh->vertices[i].normal = length > 1e-20f ? sums[i] / length : D3DXVECTOR3(0, 0, 0);
  }
  return S_OK;
}

// Uses the stored normals as unit vectors, so they must be up to date before this call, for
// instance from D3DXComputeNormals. As there, results are written only after every face has passed
// the index check.
HRESULT D3DXComputeTangent(XMesh* mesh, uint32_t texStage, uint32_t tangentIndex, uint32_t binormalIndex,
                           uint32_t /*wrap*/, const uint32_t* /*adjacency*/) {
  if (!mesh || !mesh->hasNormals || texStage > 1 || tangentIndex != 0 || !mesh->hasTangents) return D3DERR_INVALIDCALL;
  // The chosen stage must have its own coordinate set; stage 1 does not fall back to set 0.
  if (texStage == 0 ? !mesh->hasTexCoords : !mesh->hasTexCoords1) return D3DERR_INVALIDCALL;
  // Index 0xFFFFFFFF: no binormal is wanted.
  const bool binormals = binormalIndex != 0xFFFFFFFFu;
  if (binormals && (binormalIndex != 0 || !mesh->hasBinormals)) return D3DERR_INVALIDCALL;
  const size_t n = mesh->vertices.size();
  std::vector<D3DXVECTOR3> uSums(n, D3DXVECTOR3(0, 0, 0)), vSums(n, D3DXVECTOR3(0, 0, 0));
  auto uv = [texStage](const XMeshVertex& v) {
    return texStage == 0 ? std::pair<float, float>(v.u, v.v) : std::pair<float, float>(v.u1, v.v1);
  };
  for (size_t f = 0; 3 * f + 2 < mesh->indices.size(); ++f) {
    uint32_t c[3];
    if (!Corners(*mesh, f, c)) return D3DERR_INVALIDCALL;
    const XMeshVertex &a = mesh->vertices[c[0]], &b = mesh->vertices[c[1]], &d = mesh->vertices[c[2]];
    const D3DXVECTOR3 e1 = b.position - a.position, e2 = d.position - a.position;
    const auto [u0, v0] = uv(a);
    const auto [u1, v1] = uv(b);
    const auto [u2, v2] = uv(d);
    const float du1 = u1 - u0, dv1 = v1 - v0, du2 = u2 - u0, dv2 = v2 - v0;
    // The determinant of the face's texture edges. It is zero when the three texture points lie on
    // a line, and then no direction for u or v can be solved.
    const float r = du1 * dv2 - du2 * dv1;
    if (!std::isfinite(r) || std::fabs(r) < 1e-20f) continue;  // no texture gradient on this face
    // Solves for the movement in space per unit of u and v. With e1 = (2,0,0), e2 = (0,3,0), du1 =
    // 0.5, dv2 = 1 and the other differences 0, r is 0.5, uDir is (4,0,0) and vDir is (0,3,0).
    const D3DXVECTOR3 uDir = (e1 * dv2 - e2 * dv1) / r;
    const D3DXVECTOR3 vDir = (e2 * du1 - e1 * du2) / r;
    for (uint32_t k : c) {
      uSums[k] += uDir;
      vSums[k] += vDir;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    XMeshVertex& v = mesh->vertices[i];
    // Both directions are made perpendicular to the normal, but not to each other, so a skewed
    // texture mapping keeps its skew.
    v.tangent = Perpendicular(uSums[i], v.normal);
    // When no binormal is asked for, the values already in the mesh stay as they are.
    if (binormals) v.binormal = Perpendicular(vSums[i], v.normal);
  }
  return S_OK;
}
