/*
 * Turns loaded mesh data into Direct3D 9 buffers and draws it one material at a time.
 * `SetMaterials` sizes the per-material arrays that drawing indexes, so it has to run first, and a
 * skinned mesh also needs `ReadAttributeTable`, whose ids choose what `Draw` visits. Both draw
 * calls go through `PrepareBuffers`, which keeps the index buffer but rewrites the vertices on
 * each call, so a change made by `SetAlpha` to the drawn mesh shows at the next draw. Every live
 * mesh is also listed in a global list guarded by one recursive lock.
 */
#include "app/dx/D3DMesh.h"

#include <algorithm>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "foundation/Log.h"
#include "platform/d3d9/Resources.h"

// Recursive, so a thread already holding it can create or destroy a mesh, whose constructor and
// destructor lock it again. As a function static it exists from its first use, whatever the
// initialisation order of other statics.
std::recursive_mutex& XObjectLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Holds plain pointers and owns nothing: a mesh removes itself in its destructor. Hold
// `XObjectLock` while reading the list, or an entry may vanish meanwhile.
std::vector<D3DMesh*>& MeshContainerList() {
  static std::vector<D3DMesh*> list;
  return list;
}

namespace {

// Index just past the last slash or backslash, 0 without one: "a/b.x" gives 2. A path ending in a
// separator gives its own length, so the name part is empty.
size_t FileNameStart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

/// What the vertex buffer of a mesh holds: position, normal and first texture coordinates always
/// (zero where the file gave none), then what the layout adds, in the order of a vertex format.
struct BufferLayout {
  // `Stride`, `FVF`, `Declaration` and `Write` all read these four flags and must agree on order
  // and sizes; a new element has to go into each of them and into `D3DMesh::Key`.
  bool colors, second, tangents, binormals;
  explicit BufferLayout(const XMesh& m) :
      colors(m.hasColors), second(m.hasTexCoords1), tangents(m.hasTangents), binormals(m.hasBinormals) {}
  uint32_t Stride() const {
    // 32 is position 12, normal 12 and one coordinate pair 8; with colours and a second pair a
    // vertex takes 32 + 4 + 8 = 44 bytes.
    return 32 + (colors ? 4 : 0) + (second ? 8 : 0) + (tangents ? 12 : 0) + (binormals ? 12 : 0);
  }
  /// The vertex format, or 0 when a declaration is needed (a tangent frame).
  uint32_t FVF() const {
    if (tangents || binormals) return 0;
    return D3DFVF_XYZ | D3DFVF_NORMAL | (second ? D3DFVF_TEX2 : D3DFVF_TEX1) | (colors ? D3DFVF_DIFFUSE : 0);
  }
  std::vector<D3DVERTEXELEMENT9> Declaration() const {
    std::vector<D3DVERTEXELEMENT9> d;
    uint16_t offset = 0;
    // Each element starts where the previous one ended: with colours, position is at 0, normal at
    // 12, colour at 24 and the first coordinates at 28.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t size) {
      d.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
      offset = uint16_t(offset + size);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (colors) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, 8);
    if (second) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 8);
    if (tangents) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (binormals) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    d.push_back(D3DDECL_END());
    return d;
  }
  /// Writes one vertex; returns the byte after it.
  uint8_t* Write(uint8_t* out, const XMeshVertex& v) const {
    auto put = [&out](const void* data, size_t bytes) {
      std::memcpy(out, data, bytes);
      out += bytes;
    };
    put(&v.position, 12);
    put(&v.normal, 12);
    if (colors) put(&v.color, 4);
    // The two pairs lie side by side here, so a single copy of 8 or 16 bytes writes one or both.
    const float uv[4] = {v.u, v.v, v.u1, v.v1};
    put(uv, second ? 16 : 8);
    if (tangents) put(&v.tangent, 12);
    if (binormals) put(&v.binormal, 12);
    return out;
  }
};

}  // namespace

D3DMesh::D3DMesh() {
  XObjectLockScope lock;
  MeshContainerList().push_back(this);
}

D3DMesh::~D3DMesh() {
  XObjectLockScope lock;
  auto& list = MeshContainerList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Splits each texture file name at '#' into a texture and a material name: "skin#face.png" loads
// "skin.png" and names the material "face", while "#face.png" only names it. A texture that fails
// to load leaves its slot empty but keeps its path, and the result is still S_OK.
HRESULT D3DMesh::SetMaterials(const char* folder, const std::vector<D3DXMATERIAL>& materials) {
  size_t n = materials.size();
  Materials.assign(n, {});
  MaterialNames.assign(n, std::nullopt);
  Textures.clear();
  Textures.resize(n);
  SecondTextures.clear();
  SecondTextures.resize(n);
  MaterialFlags.assign(n, 0);
  TexturePaths.assign(n, std::string());
  for (size_t i = 0; i < n; ++i) {
    Materials[i].MatD3D = materials[i].MatD3D;
    // The ambient colour passed in is discarded, so ambient light is reflected in the diffuse
    // colour.
    Materials[i].MatD3D.Ambient = Materials[i].MatD3D.Diffuse;
    const std::string& file = materials[i].pTextureFilename;
    if (file.empty()) continue;
    std::string part = file.substr(FileNameStart(file));
    std::string textureName = part;
    size_t hash = part.find('#');
    if (hash != std::string::npos) {
      std::string tag = part.substr(hash + 1);
      size_t dot = tag.rfind('.');
      std::string extension = dot == std::string::npos ? "" : tag.substr(dot);
      std::string tagName = dot == std::string::npos ? tag : tag.substr(0, dot);
      textureName = hash == 0 ? "" : part.substr(0, hash) + extension;
      if (!tagName.empty()) MaterialNames[i] = tagName;
    }
    if (textureName.empty()) continue;
    std::string path = folder ? folder : "";
    // Only the part of `folder` up to its last separator counts: "data/a.x" and "data/" both give
    // "data/", but "data" gives nothing.
    path = path.substr(0, FileNameStart(path)) + textureName;
    TexturePaths[i] = path;
    D3DTexture* texture = nullptr;
    if (SUCCEEDED(LoadTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                              0)) &&
        texture) {
      Textures[i].reset(texture);
      // This flag is what `Draw` compares with its key; it stays 0 when the texture did not load.
      if (textureName[0] == '@') MaterialFlags[i] = 1;
    }
  }
  return S_OK;
}

void D3DMesh::SetMaterialNames(const std::vector<std::string>& names) {
  // A list of another length is ignored whole; a matching one replaces the names taken from the
  // file names.
  if (names.size() != MaterialNames.size()) return;
  for (size_t i = 0; i < names.size(); ++i) MaterialNames[i] = names[i];
}

// Collects the distinct material ids of the faces in ascending order: 2, 0, 2, 1 becomes 0, 1, 2.
// Without a mesh the list ends up empty.
void D3DMesh::ReadAttributeTable() {
  AttributeIds.clear();
  if (!Mesh) return;
  for (uint32_t id : Mesh->attributes)
    if (std::find(AttributeIds.begin(), AttributeIds.end(), id) == AttributeIds.end()) AttributeIds.push_back(id);
  std::sort(AttributeIds.begin(), AttributeIds.end());
}

// Fades by scaling vertex alpha, in the source mesh of a skinned mesh and otherwise in the drawn
// one. Without a mesh only the value is stored.
HRESULT D3DMesh::SetAlpha(int a) {
  a = std::clamp(a, 0, 255);
  XMesh* target = SkinInfo && SourceMesh ? SourceMesh.get() : Mesh.get();
  if (!target) {
    Alpha = a;
    return S_OK;
  }
  if (!target->hasColors) {
    // The mesh gets a colour element, white everywhere; so does the working copy of a skinned one.
    for (XMesh* m : {target, Mesh.get()}) {
      m->hasColors = true;
      for (auto& v : m->vertices) v.color = 0xFFFFFFFFu;
    }
    // Colours kept from before would otherwise replace the new white at the next fade.
    std::fill(KeptColors.begin(), KeptColors.end(), 0xFFFFFFFFu);
  }
  if (a == Alpha) {
    Alpha = a;
    return S_OK;
  }
  // Keeps the unfaded colours once, so each fade starts from them rather than from the last
  // result. A kept alpha of 200 at `a` = 128 becomes 200 * 128 / 255 = 100, and at 255 it returns
  // to 200.
  if (KeptColors.size() != target->vertices.size()) {
    KeptColors.resize(target->vertices.size());
    for (size_t i = 0; i < KeptColors.size(); ++i) KeptColors[i] = target->vertices[i].color;
  }
  for (size_t i = 0; i < KeptColors.size(); ++i) {
    uint32_t kept = KeptColors[i];
    uint32_t alpha = ((kept >> 24) * static_cast<uint32_t>(a)) / 255;
    target->vertices[i].color = alpha << 24 | (kept & 0x00FFFFFFu);
  }
  Alpha = a;
  return S_OK;
}

// Needs a non-null `Mesh`, which both callers check. False means there is nothing to draw or a
// device call failed; the callers treat both as success.
bool D3DMesh::PrepareBuffers(IDirect3DDevice9& device) {
  // The faces never change after loading: one index buffer, grouped by material, made once.
  if (!indexBuffer_ || bufferDevice_ != &device) {
    // Buffers and declarations belong to the device that made them, so a new device needs all
    // three again.
    indexBuffer_.reset();
    vertexBuffer_.reset();
    declaration_.reset();
    bufferDevice_ = &device;
    std::vector<uint32_t> indices;
    indices.reserve(Mesh->indices.size());
    // Each range is a first index and an index count: face attributes 1, 0, 1 give material 0 the
    // range (0, 3) and material 1 the range (3, 6). Faces whose attribute is beyond the materials
    // enter no range and are not drawn.
    subsetRanges_.assign(Materials.size(), {0, 0});
    for (uint32_t m = 0; m < Materials.size(); ++m) {
      subsetRanges_[m].first = static_cast<uint32_t>(indices.size());
      for (size_t f = 0; f < Mesh->attributes.size() && 3 * f + 2 < Mesh->indices.size(); ++f)
        if (Mesh->attributes[f] == m)
          indices.insert(indices.end(), Mesh->indices.begin() + 3 * f, Mesh->indices.begin() + 3 * f + 3);
      subsetRanges_[m].second = static_cast<uint32_t>(indices.size()) - subsetRanges_[m].first;
    }
    if (indices.empty()) return false;
    const uint32_t bytes = static_cast<uint32_t>(indices.size() * sizeof(uint32_t));
    void* data = nullptr;
    if (FAILED(device.CreateIndexBuffer(bytes, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indexBuffer_, nullptr)) ||
        FAILED(indexBuffer_->Lock(0, bytes, &data, 0))) {
      // A buffer that was created but never filled would pass the test above as ready on the next
      // call.
      indexBuffer_.reset();
      return false;
    }
    std::memcpy(data, indices.data(), bytes);
    indexBuffer_->Unlock();
  }
  // The vertices change with skinning and fades: written once per draw for every material.
  const BufferLayout layout(*Mesh);
  const uint32_t stride = layout.Stride();
  const uint32_t bytes = static_cast<uint32_t>(Mesh->vertices.size()) * stride;
  if (bytes == 0) return false;
  // Only the size matters for reuse, as the contents are rewritten below in the current layout.
  if (!vertexBuffer_ || vertexBufferBytes_ != bytes) {
    vertexBuffer_.reset();
    if (FAILED(device.CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &vertexBuffer_, nullptr))) return false;
    vertexBufferBytes_ = bytes;
  }
  // A tangent frame has no vertex format: its layout is declared (once per layout).
  vertexFVF_ = layout.FVF();
  if (vertexFVF_ == 0 && (!declaration_ || declarationKey_ != Key(*Mesh))) {
    declaration_.reset();
    const auto elements = layout.Declaration();
    if (FAILED(device.CreateVertexDeclaration(elements.data(), &declaration_))) return false;
    declarationKey_ = Key(*Mesh);
  }
  void* data = nullptr;
  if (FAILED(vertexBuffer_->Lock(0, bytes, &data, 0))) return false;
  auto* out = static_cast<uint8_t*>(data);
  // `Write` advances by exactly one stride; if it disagreed with `Stride`, this loop would run
  // past the locked bytes.
  for (const auto& v : Mesh->vertices) out = layout.Write(out, v);
  vertexBuffer_->Unlock();
  vertexStride_ = stride;
  return true;
}

// One bit per optional element, so colours with tangents give 1 + 4 = 5; `PrepareBuffers` compares
// it to see whether the declaration still fits.
uint32_t D3DMesh::Key(const XMesh& mesh) {
  return (mesh.hasColors ? 1u : 0u) | (mesh.hasTexCoords1 ? 2u : 0u) | (mesh.hasTangents ? 4u : 0u) |
         (mesh.hasBinormals ? 8u : 0u);
}

void D3DMesh::SetVertexLayout(IDirect3DDevice9& device) const {
  if (vertexFVF_) device.SetFVF(vertexFVF_);
  else device.SetVertexDeclaration(declaration_);
}

// A key of -1 draws every material; otherwise only those with an equal flag, 1 for loaded textures
// whose name starts with '@' and 0 for the rest.
HRESULT D3DMesh::Draw(int key) {
  if (!D3dapp || !D3dapp->Device || !Mesh) return D3DERR_INVALIDCALL;
  auto& device = *D3dapp->Device;
  std::vector<uint32_t> subsets;
  if (SkinInfo) {
    subsets = AttributeIds;
  } else {
    for (uint32_t m = 0; m < Materials.size(); ++m) subsets.push_back(m);
  }
  if (!PrepareBuffers(device)) return S_OK;  // nothing to draw
  SetVertexLayout(device);
  device.SetStreamSource(0, vertexBuffer_, 0, vertexStride_);
  device.SetIndices(indexBuffer_);
  const uint32_t vertexCount = static_cast<uint32_t>(Mesh->vertices.size());
  HRESULT result = S_OK;
  for (uint32_t m : subsets) {
    // Ids from a skinned mesh come from its faces and may exceed the material list.
    if (m >= Materials.size()) continue;
    if (key != -1 && MaterialFlags[m] != key) continue;
    device.SetMaterial(&Materials[m].MatD3D);
    // A null texture is set too, so the previous material's texture does not carry over.
    std::shared_ptr<IDirect3DBaseTexture9> texture = Textures[m] ? Textures[m]->texture_ : nullptr;
    HRESULT hr = device.SetTexture(0, texture);
    if (FAILED(hr)) {
      LogPrintf("%s: %s", "D3D_SetTexture", DXGetErrorString(hr));
      result = hr;
      break;
    }
    const auto [first, count] = subsetRanges_[m];
    // Direct3D 9 rejects a draw of zero primitives, which would end the loop as an error.
    if (count == 0) continue;
    hr = device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, first, count / 3);
    if (FAILED(hr)) {
      LogPrintf("%s: %s", "D3DMesh::Draw", DXGetErrorString(hr));
      result = hr;
      break;
    }
  }
  // As after a draw from memory: the mesh's buffers do not stay bound.
  device.SetStreamSource(0, nullptr, 0, 0);
  device.SetIndices(nullptr);
  return result;
}

// Sets neither material nor texture: the caller's device state applies. An index out of range or a
// material without faces counts as success.
HRESULT D3DMesh::DrawSubset(uint32_t material) {
  if (!D3dapp || !D3dapp->Device || !Mesh) return D3DERR_INVALIDCALL;
  auto& device = *D3dapp->Device;
  if (material >= Materials.size()) return S_OK;
  if (!PrepareBuffers(device)) return S_OK;  // nothing to draw
  const auto [first, count] = subsetRanges_[material];
  if (count == 0) return S_OK;
  SetVertexLayout(device);
  device.SetStreamSource(0, vertexBuffer_, 0, vertexStride_);
  device.SetIndices(indexBuffer_);
  HRESULT hr = device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<uint32_t>(Mesh->vertices.size()),
                                           first, count / 3);
  if (FAILED(hr)) LogPrintf("%s: %s", "D3DMesh::DrawSubset", DXGetErrorString(hr));
  device.SetStreamSource(0, nullptr, 0, 0);
  device.SetIndices(nullptr);
  return hr;
}

// The copy shares the textures but gets its own mesh and skin data; device buffers are not copied,
// so its first draw makes them.
std::shared_ptr<D3DMesh> D3DMesh::Clone() const {
  auto copy = std::make_shared<D3DMesh>();
  copy->Name = Name;
  copy->TexturePaths = TexturePaths;
  copy->Mesh = Mesh ? Mesh->Clone() : nullptr;
  copy->SourceMesh = SourceMesh ? SourceMesh->Clone() : nullptr;
  copy->SkinInfo = SkinInfo ? std::make_shared<XSkinInfo>(*SkinInfo) : nullptr;
  copy->Materials = Materials;
  copy->MaterialNames = MaterialNames;
  copy->Textures.resize(Textures.size());
  copy->SecondTextures.resize(SecondTextures.size());
  for (size_t i = 0; i < Textures.size(); ++i) {
    if (Textures[i]) {
      // The holder takes over a reference without adding one, so the copy needs its own first.
      Textures[i]->AddRef();
      copy->Textures[i].reset(Textures[i].get());
    }
  }
  for (size_t i = 0; i < SecondTextures.size(); ++i) {
    if (SecondTextures[i]) {
      SecondTextures[i]->AddRef();
      copy->SecondTextures[i].reset(SecondTextures[i].get());
    }
  }
  copy->MaterialFlags = MaterialFlags;
  copy->Adjacency = Adjacency;
  copy->ReadAttributeTable();
  copy->Alpha = Alpha;
  // Goes together with `Alpha`: without the unfaded colours the copy would take its faded ones as
  // the originals.
  copy->KeptColors = KeptColors;
  return copy;
}

// Adds an element before the end marker, ignoring one whose usage and index are already present.
// The result is 0 in every case.
int AddVertexElement(std::vector<D3DVERTEXELEMENT9>& declaration, const D3DVERTEXELEMENT9& element) {
  size_t end = 0;
  while (end < declaration.size() && declaration[end].Stream != 0xFF) {
    const D3DVERTEXELEMENT9& e = declaration[end];
    if (e.Usage == element.Usage && e.UsageIndex == element.UsageIndex) return 0;
    ++end;
  }
  // Room is needed for the new element and the end marker: with a limit of 64, 62 existing
  // elements still accept one, 63 do not.
  if (end + 2 > MAXD3DDECLLENGTH) return 0;
  uint16_t offset = 0;
  // The caller's offset is replaced by the end of the last element: after a three-float normal at
  // 12 the new one starts at 24. This relies on the last element lying furthest into the vertex.
  if (end > 0) offset = uint16_t(declaration[end - 1].Offset + VertexLayout::TypeSize(declaration[end - 1].Type));
  D3DVERTEXELEMENT9 added = element;
  added.Stream = 0;
  added.Offset = offset;
  declaration.resize(end);
  declaration.push_back(added);
  declaration.push_back(D3DDECL_END());
  return 0;
}
