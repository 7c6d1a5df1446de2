// Mesh layouts: the declaration a mesh reports, cloning to a wider or
// narrower layout, and the normals and tangents computed for a mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/d3d9/Result.h"
#include "platform/d3dx9/D3DXMesh.h"

namespace {

/// A floor quad of side 2 at height 0: u grows along +x, v along +z; positions only.
XMesh FloorQuad() {
  // The has... flags of the mesh decide which elements its layout holds. A vertex has room for
  // every element whatever the flags say, which is why the tests can switch elements on and off
  // without touching the vertices.
  XMesh m;
  const float p[4][3] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}};
  const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    XMeshVertex v;
    v.position = D3DXVECTOR3(p[i][0], p[i][1], p[i][2]);
    v.u = uv[i][0];
    v.v = uv[i][1];
    m.vertices.push_back(v);
  }
  // Both triangles run clockwise seen from above. For the first, the edges (0, 0, 2) and (2, 0, 2)
  // have the cross product (0, 4, 0), so the face points up.
  m.indices = {0, 1, 2, 0, 2, 3};
  // One attribute per face, not per vertex: two triangles, two entries.
  m.attributes = {0, 0};
  m.hasTexCoords = true;
  return m;
}

// Builds an element in stream 0 with the default method, the only parts the tests here do not
// vary.
D3DVERTEXELEMENT9 Element(uint16_t offset, uint8_t type, uint8_t usage, uint8_t index) {
  return {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(MeshLayout, TheDeclarationListsWhatTheMeshHoldsPacked) {
  XMesh m = FloorQuad();
  auto d = m.GetDeclaration();
  // Position, texture coordinates and the end marker.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].Usage, D3DDECLUSAGE_POSITION);
  EXPECT_EQ(d[1].Usage, D3DDECLUSAGE_TEXCOORD);
  EXPECT_EQ(d[1].Offset, 12);
  EXPECT_EQ(d[2].Stream, 0xFF);
  EXPECT_EQ(m.GetFVF(), D3DFVF_XYZ | D3DFVF_TEX1);

  // Setting the flags alone is enough to change the reported layout.
  m.hasNormals = m.hasColors = m.hasTexCoords1 = m.hasTangents = m.hasBinormals = true;
  d = m.GetDeclaration();
  // Each offset is the sum of the sizes before it: 12 bytes for a three-float vector, 4 for a
  // colour, 8 for a texture pair. The first pair thus starts at 12 + 12 + 4 = 28.
  const std::vector<std::pair<uint8_t, uint16_t>> expected = {
      {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_NORMAL, 12},  {D3DDECLUSAGE_COLOR, 24},   {D3DDECLUSAGE_TEXCOORD, 28},
      {D3DDECLUSAGE_TEXCOORD, 36}, {D3DDECLUSAGE_TANGENT, 44}, {D3DDECLUSAGE_BINORMAL, 56}};
  // One more than the listed elements, for the end marker.
  ASSERT_EQ(d.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d[i].Usage, expected[i].first) << i;
    EXPECT_EQ(d[i].Offset, expected[i].second) << i;
  }
  EXPECT_EQ(d[4].UsageIndex, 1);
  EXPECT_EQ(m.GetFVF(), 0u) << "no vertex format names a tangent frame";
  // Without the tangent frame the same mesh can be named by a vertex format code again, now with
  // two texture sets.
  m.hasTangents = m.hasBinormals = false;
  EXPECT_EQ(m.GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2);
}

// Goes from the floor to a wider layout and from that clone to positions alone, so the second step
// drops elements that were really held.
TEST(MeshLayout, CloningWidensWithZeroedElementsAndNarrowsByDropping) {
  XMesh m = FloorQuad();
  m.vertices[2].color = 0x80FF0000u;  // not held: the layout has no colour
  std::vector<D3DVERTEXELEMENT9> wide = {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0),
                                         Element(12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0),
                                         Element(20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0),
                                         Element(24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1),
                                         Element(32, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0),
                                         D3DDECL_END()};
  std::shared_ptr<XMesh> clone;
  ASSERT_EQ(m.CloneMesh(wide.data(), &clone), S_OK);
  EXPECT_TRUE(clone->hasTexCoords && clone->hasColors && clone->hasTexCoords1 && clone->hasTangents);
  EXPECT_FALSE(clone->hasNormals || clone->hasBinormals);
  // The value put into the source vertex above must not leak through: what counts is whether the
  // source layout held a colour, not what the vertex memory contains.
  EXPECT_EQ(clone->vertices[2].color, 0u) << "a new element starts at zero";
  EXPECT_EQ(clone->vertices[2].u, 1.0f) << "kept elements keep their values";
  EXPECT_EQ(clone->indices, m.indices);
  EXPECT_EQ(clone->attributes, m.attributes);
  EXPECT_TRUE(m.vertices.size() == 4 && !m.hasColors) << "the source is left alone";

  const std::vector<D3DVERTEXELEMENT9> narrow = {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0),
                                                 D3DDECL_END()};
  std::shared_ptr<XMesh> bare;
  ASSERT_EQ(clone->CloneMesh(narrow.data(), &bare), S_OK);
  EXPECT_FALSE(bare->hasTexCoords || bare->hasColors || bare->hasTexCoords1 || bare->hasTangents);
  // This was 1.0 in the wider clone. A dropped element is reset to zero and not merely hidden
  // behind its flag.
  EXPECT_EQ(bare->vertices[2].u, 0.0f);
}

// A refusal has two parts, the error code and an output pointer that stays empty, so a caller
// cannot pick up a half-made mesh.
TEST(MeshLayout, CloningRefusesLayoutsItCannotHold) {
  const XMesh m = FloorQuad();
  const std::vector<std::vector<D3DVERTEXELEMENT9>> refused = {
      {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0), D3DDECL_END()},  // no position
      {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0),
       Element(12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0), D3DDECL_END()},  // a type we do not keep
      {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0),
       Element(12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 2), D3DDECL_END()},  // a third set
      {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0),
       Element(12, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0), D3DDECL_END()},
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    std::shared_ptr<XMesh> out;
    EXPECT_EQ(m.CloneMesh(refused[i].data(), &out), D3DERR_INVALIDCALL) << i;
    EXPECT_FALSE(out) << i;
  }
  // A declaration without an end marker is not read past its longest length.
  std::vector<D3DVERTEXELEMENT9> endless(MAXD3DDECLLENGTH, Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
  // The vector holds exactly MAXD3DDECLLENGTH elements, so looking for an end marker one element
  // further would leave its memory.
  std::shared_ptr<XMesh> out;
  EXPECT_EQ(m.CloneMesh(endless.data(), &out), D3DERR_INVALIDCALL);

  struct FvfCase {
    uint32_t fvf;
    HRESULT result;
  };
  // The refused codes ask in turn for already transformed positions, a third texture set, a
  // specular colour and three-float texture coordinates. A mesh has no place for these.
  const FvfCase fvfs[] = {{D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, S_OK},
                          {D3DFVF_XYZRHW | D3DFVF_TEX1, D3DERR_INVALIDCALL},
                          {D3DFVF_XYZ | D3DFVF_TEX3, D3DERR_INVALIDCALL},
                          {D3DFVF_XYZ | D3DFVF_SPECULAR, D3DERR_INVALIDCALL},
                          {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), D3DERR_INVALIDCALL}};
  for (const FvfCase& c : fvfs) {
    std::shared_ptr<XMesh> o;
    EXPECT_EQ(m.CloneMeshFVF(c.fvf, &o), c.result) << std::hex << c.fvf;
  }
  std::shared_ptr<XMesh> two;
  ASSERT_EQ(m.CloneMeshFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, &two), S_OK);
  // TEX2 turns on both texture sets, though the source held just the first.
  EXPECT_TRUE(two->hasColors && two->hasTexCoords && two->hasTexCoords1 && !two->hasNormals);
}

TEST(MeshLayout, NormalsFollowTheClockwiseFacesAndNeedAnElement) {
  XMesh m = FloorQuad();
  EXPECT_EQ(D3DXComputeNormals(&m, nullptr), D3DERR_INVALIDCALL) << "no normal element";
  m.hasNormals = true;
  ASSERT_EQ(D3DXComputeNormals(&m, nullptr), S_OK);
  for (const auto& v : m.vertices) ExpectNear(v.normal, D3DXVECTOR3(0, 1, 0));

  // A fold: two faces at a right angle share an edge; its vertices get the mean direction.
  XMesh fold;
  // Face 0, 1, 2 points along +y and face 0, 3, 1 along -x; both have area one half. Vertices 0
  // and 1 lie on the shared edge.
  const float p[4][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
  for (auto& q : p) {
    XMeshVertex v;
    v.position = D3DXVECTOR3(q[0], q[1], q[2]);
    fold.vertices.push_back(v);
  }
  fold.indices = {0, 1, 2, 0, 3, 1};
  fold.hasNormals = true;
  ASSERT_EQ(D3DXComputeNormals(&fold, nullptr), S_OK);
  const float h = std::sqrt(0.5f);
  // The sum of the two face normals is (-1, 1, 0), which normalises to (-h, h, 0). With faces of
  // equal size, weighting by area would not change this.
  ExpectNear(fold.vertices[0].normal, D3DXVECTOR3(-h, h, 0));
  // Vertices 2 and 3 belong to one face each and take its normal unchanged.
  ExpectNear(fold.vertices[2].normal, D3DXVECTOR3(0, 1, 0));
  ExpectNear(fold.vertices[3].normal, D3DXVECTOR3(-1, 0, 0));

  // Index 9 points past the four vertices, so the call has to check indices before it reads
  // positions through them.
  fold.indices.push_back(9);  // a face past the vertices
  fold.indices.push_back(0);
  fold.indices.push_back(1);
  EXPECT_EQ(D3DXComputeNormals(&fold, nullptr), D3DERR_INVALIDCALL);
}

TEST(MeshLayout, TangentsFollowTheTextureAndStayPerpendicularToTheNormal) {
  XMesh m = FloorQuad();
  m.hasNormals = true;
  for (auto& v : m.vertices) v.normal = D3DXVECTOR3(0, 1, 0);
  // The requirements are met one at a time, so each refusal can be put down to the one element
  // still absent.
  EXPECT_EQ(D3DXComputeTangent(&m, 0, 0, 0, 1, nullptr), D3DERR_INVALIDCALL) << "no tangent element";
  m.hasTangents = true;
  EXPECT_EQ(D3DXComputeTangent(&m, 0, 0, 0, 1, nullptr), D3DERR_INVALIDCALL) << "no binormal element";
  m.hasBinormals = true;
  // Texture set 1 is asked for, while the mesh holds set 0 alone.
  EXPECT_EQ(D3DXComputeTangent(&m, 1, 0, 0, 1, nullptr), D3DERR_INVALIDCALL) << "no second texture set";
  ASSERT_EQ(D3DXComputeTangent(&m, 0, 0, 0, 1, nullptr), S_OK);
  for (const auto& v : m.vertices) {
    // The tangent follows growing u, which is +x on this floor, and the binormal growing v, which
    // is +z.
    ExpectNear(v.tangent, D3DXVECTOR3(1, 0, 0));
    ExpectNear(v.binormal, D3DXVECTOR3(0, 0, 1));
  }

  // Tilted normals: the tangent loses its part along the normal.
  const float h = std::sqrt(0.5f);
  for (auto& v : m.vertices) v.normal = D3DXVECTOR3(h, h, 0);
  ASSERT_EQ(D3DXComputeTangent(&m, 0, 0, 0xFFFFFFFFu, 0, nullptr), S_OK);
  // From (1, 0, 0) the part along the normal, h * (h, h, 0) = (0.5, 0.5, 0), is taken away. That
  // leaves (0.5, -0.5, 0), normalised to (h, -h, 0).
  ExpectNear(m.vertices[0].tangent, D3DXVECTOR3(h, -h, 0));

  // A face whose texture coordinates do not change gives no direction (and no NaN).
  for (auto& v : m.vertices) v.u = v.v = 0.5f;
  ASSERT_EQ(D3DXComputeTangent(&m, 0, 0, 0, 1, nullptr), S_OK);
  for (const auto& v : m.vertices) {
    // With no change in u and v the solution would divide by zero. The exact comparison also
    // catches NaN, which equals nothing.
    EXPECT_EQ(v.tangent, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(v.binormal, D3DXVECTOR3(0, 0, 0));
  }
}

TEST(MeshLayout, SkinningTurnsTheTangentFrameWithTheBones) {
  XMesh source = FloorQuad();
  source.hasNormals = source.hasTangents = source.hasBinormals = true;
  for (auto& v : source.vertices) {
    v.normal = D3DXVECTOR3(0, 1, 0);
    v.tangent = D3DXVECTOR3(1, 0, 0);
    v.binormal = D3DXVECTOR3(0, 0, 1);
  }
  XSkinInfo skin;
  // One bone holds all four vertices at full weight with an identity offset, so skinning comes
  // down to the bone's own matrix.
  skin.bones.push_back({"b", {0, 1, 2, 3}, {1, 1, 1, 1}, kIdentityMatrix});
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, 3.14159265f / 2);
  // The destination starts as a copy, so it already has the vertex count and layout of the source.
  XMesh dest = source;
  ASSERT_TRUE(skin.UpdateSkinnedMesh({turn}, source, &dest));
  D3DXVECTOR3 t;
  const D3DXVECTOR3 x(1, 0, 0);
  // The expected tangent comes from the same matrix applied as a direction, without translation.
  // The normal lies on the rotation axis and so must not move.
  D3DXVec3TransformNormal(&t, &x, &turn);
  ExpectNear(dest.vertices[0].tangent, t);
  ExpectNear(dest.vertices[0].normal, D3DXVECTOR3(0, 1, 0));
}

}  // namespace
