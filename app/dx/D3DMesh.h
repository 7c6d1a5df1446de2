#pragma once
// A mesh container of an X object: the mesh, its materials with names, flags
// and textures, the skin and the kept vertex colours of a fade.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dx/D3DTexture.h"
#include "platform/d3dx9/D3DXMesh.h"

/// The X-object lock: the X-object list and the mesh-container list.
std::recursive_mutex& XObjectLock();

/// Takes the Direct3D lock, then the X-object lock: the one order everywhere,
/// since releasing an X object releases textures (Direct3D lock) and the
/// device's destruction releases X objects.
class XObjectLockScope {
 public:
  XObjectLockScope() : d3d_(D3DLock()), xobject_(XObjectLock()) {}

 private:
  std::lock_guard<std::recursive_mutex> d3d_;
  std::lock_guard<std::recursive_mutex> xobject_;
};

/// A mesh container (the program's D3DXMESHCONTAINER).
class D3DMesh {
 public:
  D3DMesh();
  ~D3DMesh();
  D3DMesh(const D3DMesh&) = delete;
  D3DMesh& operator=(const D3DMesh&) = delete;

  std::string Name;
  std::shared_ptr<XMesh> Mesh;  ///< the working mesh (rewritten by skinning)
  std::vector<D3DXMATERIAL> Materials;  ///< ambient = diffuse, no texture file names
  std::vector<uint32_t> Adjacency;
  std::shared_ptr<XSkinInfo> SkinInfo;
  std::shared_ptr<D3DMesh> Next;
  int Alpha = 255;
  std::vector<uint32_t> KeptColors;
  std::vector<std::optional<std::string>> MaterialNames;
  std::vector<D3DTextureHolder> Textures;
  std::vector<D3DTextureHolder> SecondTextures;
  /// Per material: the texture file's path beside the object (empty when none), kept also when it failed to load.
  std::vector<std::string> TexturePaths;
  std::vector<int> MaterialFlags;
  std::shared_ptr<XMesh> SourceMesh;  ///< skinned containers only
  std::vector<uint32_t> AttributeIds;  ///< the attribute table's ids (skinned containers)
  std::vector<const D3DXMATRIX*> BoneMatrices;

  /// Copies the materials, names them from texture tags and loads their textures beside `folder`.
  HRESULT SetMaterials(const char* folder, const std::vector<D3DXMATERIAL>& materials);
  /// Replaces the names when there are exactly as many as materials.
  void SetMaterialNames(const std::vector<std::string>& names);
  /// Fades the vertex colours' alpha to a (clamped to 0…255).
  HRESULT SetAlpha(int a);
  /// Draws the subsets whose material flag equals key (every subset for −1),
  /// each from the same vertex buffer, written once per call.
  HRESULT Draw(int key);
  /// Draws one subset (material index) with the device's current material and textures.
  HRESULT DrawSubset(uint32_t material);
  /// A copy of this container (not of the chain after it) sharing its textures.
  std::shared_ptr<D3DMesh> Clone() const;
  /// Reads the attribute table (the distinct attribute ids in order) of the working mesh.
  void ReadAttributeTable();

 private:
  // Makes the index buffer (once) and writes the vertices; false when there is nothing to draw.
  bool PrepareBuffers(IDirect3DDevice9& device);
  // Sets the vertex format or declaration the last PrepareBuffers wrote.
  void SetVertexLayout(IDirect3DDevice9& device) const;
  // The parts of a mesh's layout that change the vertex buffer.
  static uint32_t Key(const XMesh& mesh);
  const IDirect3DDevice9* bufferDevice_ = nullptr;
  uint32_t vertexFVF_ = 0;
  std::shared_ptr<IDirect3DVertexDeclaration9> declaration_;
  uint32_t declarationKey_ = 0;
  std::shared_ptr<IDirect3DVertexBuffer9> vertexBuffer_;
  uint32_t vertexBufferBytes_ = 0, vertexStride_ = 0;
  std::shared_ptr<IDirect3DIndexBuffer9> indexBuffer_;
  std::vector<std::pair<uint32_t, uint32_t>> subsetRanges_;  // per material: first index, index count
};

/// Appends an element at the end of stream 0 of a declaration (ended by D3DDECL_END) unless one of
/// the same usage and usage index is there; a full declaration is left as it is. Always 0.
int AddVertexElement(std::vector<D3DVERTEXELEMENT9>& declaration, const D3DVERTEXELEMENT9& element);

/// Every live mesh container, in creation order.
std::vector<D3DMesh*>& MeshContainerList();
