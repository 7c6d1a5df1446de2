#pragma once
// The frame hierarchy, meshes, skin information and keyframed animation sets
// of an X file, built from our reader's data objects. Meshes are kept on the
// CPU (positions, normals, texture coordinates, colours, triangle lists with
// an attribute per face); skinning is done in software.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3dx9/D3DXFile.h"
#include "platform/d3dx9/D3DXMath.h"

/// A material with its texture file name (empty when none).
struct D3DXMATERIAL {
  D3DMATERIAL9 MatD3D{};
  std::string pTextureFilename;
};

/// One vertex of a mesh.
struct XMeshVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  float u = 0, v = 0;
  uint32_t color = 0xFFFFFFFFu;
  /// The second texture coordinate set.
  float u1 = 0, v1 = 0;
  D3DXVECTOR3 tangent{0, 0, 0};
  D3DXVECTOR3 binormal{0, 0, 0};
};

/// A triangle mesh: vertices, three indices per face and one attribute (material index) per face.
/// Its vertex layout is the set of elements it holds: a position always, the rest as flagged.
struct XMesh {
  std::vector<XMeshVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<uint32_t> attributes;
  bool hasNormals = false, hasTexCoords = false, hasColors = false;
  bool hasTexCoords1 = false, hasTangents = false, hasBinormals = false;
  /// A deep copy.
  std::shared_ptr<XMesh> Clone() const { return std::make_shared<XMesh>(*this); }

  /// The declaration of the elements the mesh holds, ended by D3DDECL_END (position, normal,
  /// colour, texture coordinates 0 and 1, tangent, binormal, packed in that order).
  std::vector<D3DVERTEXELEMENT9> GetDeclaration() const;
  /// The flexible vertex format of the mesh; 0 when it holds elements no format can name.
  uint32_t GetFVF() const;
  /// A copy laid out by a declaration: elements it names are kept (or added, zeroed), the others
  /// dropped. D3DERR_INVALIDCALL for an element of a kind or type this mesh cannot hold, or none at
  /// the position.
  HRESULT CloneMesh(const D3DVERTEXELEMENT9* declaration, std::shared_ptr<XMesh>* out) const;
  /// The same for a flexible vertex format (position, normal, diffuse colour, up to two 2D sets).
  HRESULT CloneMeshFVF(uint32_t fvf, std::shared_ptr<XMesh>* out) const;
};

/// Each vertex normal := the normalised sum of the normals of the faces around it (weighted by
/// their area). D3DERR_INVALIDCALL without a normal element or with an index past the vertices.
HRESULT D3DXComputeNormals(XMesh* mesh, const uint32_t* adjacency);
/// Each vertex's tangent (and binormal) := the direction of growing u (and v) of the texture
/// coordinates of a stage, summed over the faces around it and made perpendicular to the normal
/// (zero where no face has a texture gradient). Wrap only decides where D3DX splits vertices along
/// a texture seam; vertices are never split here, so it changes nothing. D3DERR_INVALIDCALL when
/// the mesh lacks the normals, the coordinates or the tangent element asked for.
HRESULT D3DXComputeTangent(XMesh* mesh, uint32_t texStage, uint32_t tangentIndex, uint32_t binormalIndex,
                           uint32_t wrap, const uint32_t* adjacency);

/// One bone of a skin: the frame name, the vertices it moves with their weights, its offset matrix.
struct XBone {
  std::string name;
  std::vector<uint32_t> vertices;
  std::vector<float> weights;
  D3DXMATRIX offset;
};

/// The skin of a mesh: its bones.
struct XSkinInfo {
  std::vector<XBone> bones;
  /// Writes dst = the source vertices blended by the bone matrices (one per bone); false on a size mismatch.
  bool UpdateSkinnedMesh(const std::vector<D3DXMATRIX>& boneTransforms, const XMesh& source, XMesh* dest) const;
};

/// A mesh container as read from the file.
struct XMeshContainerData {
  std::string name;
  std::shared_ptr<XMesh> mesh;
  std::vector<D3DXMATERIAL> materials;
  std::vector<uint32_t> adjacency;
  std::shared_ptr<XSkinInfo> skin;  ///< null without skin weights
  /// The mesh object's children the standard reader doesn't know (user data).
  std::vector<std::shared_ptr<XDataObject>> userData;
};

/// A frame of the hierarchy as read from the file.
struct XFrameData {
  std::string name;
  D3DXMATRIX transform = kIdentityMatrix;
  std::vector<XMeshContainerData> meshes;
  std::vector<std::shared_ptr<XFrameData>> children;
  /// Frame children the standard reader doesn't know (user data).
  std::vector<std::shared_ptr<XDataObject>> userData;
};

/// Keys of one animated frame: rotation, scale, translation or whole matrices, in ticks.
struct XAnimationTrack {
  std::string frameName;
  std::vector<std::pair<double, D3DXQUATERNION>> rotations;  ///< conjugates of the file's quaternions
  std::vector<std::pair<double, D3DXVECTOR3>> scales;
  std::vector<std::pair<double, D3DXVECTOR3>> translations;
  std::vector<std::pair<double, D3DXMATRIX>> matrices;
  bool open = false;  ///< AnimationOptions: 1 = open (no wrap)
};

/// A keyframed animation set.
struct XAnimationSetData {
  std::string name;
  double ticksPerSecond = 4800;
  std::vector<XAnimationTrack> tracks;
  /// The last key time in ticks.
  double LastTick() const;
};

/// The whole hierarchy of an X file.
struct XHierarchy {
  std::shared_ptr<XFrameData> root;
  std::vector<XAnimationSetData> animationSets;
  /// Top-level objects the standard reader doesn't know (user data), in file order.
  std::vector<std::shared_ptr<XDataObject>> userData;
  /// The file's top-level Material objects, by name, for references.
  std::vector<std::shared_ptr<XDataObject>> materials;
};

/// Builds the hierarchy of a parsed file; D3DXERR_INVALIDDATA (with a reason) on inconsistent data.
HRESULT D3DXBuildHierarchy(const XFileData& file, XHierarchy* out, std::string* error = nullptr);

/// Reads and builds in one step.
HRESULT D3DXLoadHierarchyFromXInMemory(const void* data, size_t size, XHierarchy* out, std::string* error = nullptr);
