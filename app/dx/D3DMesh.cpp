#include "app/dx/D3DMesh.h"

#include <algorithm>

#include "app/dx/D3DApplication.h"
#include "foundation/Log.h"

std::recursive_mutex& XObjectLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::vector<D3DMesh*>& MeshContainerList() {
  static std::vector<D3DMesh*> list;
  return list;
}

namespace {

size_t FileNameStart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

#pragma pack(push, 1)
struct DrawVertex {
  float x, y, z, nx, ny, nz;
  uint32_t color;
  float u, v;
};
#pragma pack(pop)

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

HRESULT D3DMesh::SetMaterials(const char* folder, const std::vector<D3DXMATERIAL>& materials) {
  size_t n = materials.size();
  Materials.assign(n, {});
  MaterialNames.assign(n, std::nullopt);
  Textures.clear();
  Textures.resize(n);
  SecondTextures.clear();
  SecondTextures.resize(n);
  MaterialFlags.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    Materials[i].MatD3D = materials[i].MatD3D;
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
    path = path.substr(0, FileNameStart(path)) + textureName;
    D3DTexture* texture = nullptr;
    if (SUCCEEDED(LoadTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                              0)) &&
        texture) {
      Textures[i].reset(texture);
      if (textureName[0] == '@') MaterialFlags[i] = 1;
    }
  }
  return S_OK;
}

void D3DMesh::SetMaterialNames(const std::vector<std::string>& names) {
  if (names.size() != MaterialNames.size()) return;
  for (size_t i = 0; i < names.size(); ++i) MaterialNames[i] = names[i];
}

void D3DMesh::ReadAttributeTable() {
  AttributeIds.clear();
  if (!Mesh) return;
  for (uint32_t id : Mesh->attributes)
    if (std::find(AttributeIds.begin(), AttributeIds.end(), id) == AttributeIds.end()) AttributeIds.push_back(id);
  std::sort(AttributeIds.begin(), AttributeIds.end());
}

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
    std::fill(KeptColors.begin(), KeptColors.end(), 0xFFFFFFFFu);
  }
  if (a == Alpha) {
    Alpha = a;
    return S_OK;
  }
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

HRESULT D3DMesh::Draw(int key) {
  if (!D3dapp || !D3dapp->Device || !Mesh) return D3DERR_INVALIDCALL;
  auto& device = *D3dapp->Device;
  std::vector<uint32_t> subsets;
  if (SkinInfo) {
    subsets = AttributeIds;
  } else {
    for (uint32_t m = 0; m < Materials.size(); ++m) subsets.push_back(m);
  }
  std::vector<DrawVertex> vertices(Mesh->vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const auto& v = Mesh->vertices[i];
    vertices[i] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.color, v.u, v.v};
  }
  uint32_t fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | (Mesh->hasColors ? D3DFVF_DIFFUSE : 0);
  device.SetFVF(fvf);
  std::vector<uint32_t> indices;
  for (uint32_t m : subsets) {
    if (m >= Materials.size()) continue;
    if (key != -1 && MaterialFlags[m] != key) continue;
    device.SetMaterial(&Materials[m].MatD3D);
    std::shared_ptr<IDirect3DBaseTexture9> texture = Textures[m] ? Textures[m]->texture_ : nullptr;
    HRESULT hr = device.SetTexture(0, texture);
    if (FAILED(hr)) {
      LogPrintf("%s: %s", "D3D_SetTexture", DXGetErrorString(hr));
      return hr;
    }
    indices.clear();
    for (size_t f = 0; f < Mesh->attributes.size(); ++f) {
      if (Mesh->attributes[f] != m) continue;
      indices.insert(indices.end(), Mesh->indices.begin() + 3 * f, Mesh->indices.begin() + 3 * f + 3);
    }
    if (indices.empty()) continue;
    // Without a diffuse element the vertex layout skips the colour: draw from a packed copy.
    if (!Mesh->hasColors) {
      std::vector<float> packed;
      packed.reserve(vertices.size() * 8);
      for (const auto& v : vertices) packed.insert(packed.end(), {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v});
      hr = device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(vertices.size()),
                                         static_cast<uint32_t>(indices.size() / 3), indices.data(), D3DFMT_INDEX32,
                                         packed.data(), 8 * sizeof(float));
    } else {
      hr = device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(vertices.size()),
                                         static_cast<uint32_t>(indices.size() / 3), indices.data(), D3DFMT_INDEX32,
                                         vertices.data(), sizeof(DrawVertex));
    }
    if (FAILED(hr)) {
      LogPrintf("%s: %s", "D3DMesh::Draw", DXGetErrorString(hr));
      return hr;
    }
  }
  return S_OK;
}

std::shared_ptr<D3DMesh> D3DMesh::Clone() const {
  auto copy = std::make_shared<D3DMesh>();
  copy->Name = Name;
  copy->Mesh = Mesh ? Mesh->Clone() : nullptr;
  copy->SourceMesh = SourceMesh ? SourceMesh->Clone() : nullptr;
  copy->SkinInfo = SkinInfo ? std::make_shared<XSkinInfo>(*SkinInfo) : nullptr;
  copy->Materials = Materials;
  copy->MaterialNames = MaterialNames;
  copy->Textures.resize(Textures.size());
  copy->SecondTextures.resize(SecondTextures.size());
  for (size_t i = 0; i < Textures.size(); ++i) {
    if (Textures[i]) {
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
  copy->KeptColors = KeptColors;
  return copy;
}
