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
};

/// A triangle mesh: vertices, three indices per face and one attribute (material index) per face.
struct XMesh {
  std::vector<XMeshVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<uint32_t> attributes;
  bool hasNormals = false, hasTexCoords = false, hasColors = false;
  /// A deep copy.
  std::shared_ptr<XMesh> Clone() const { return std::make_shared<XMesh>(*this); }
};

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
