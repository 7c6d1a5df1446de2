/*
 * Builds field maps from X meshes and keeps the render state they share. Load runs the mesh loader
 * with AttachFieldMaterial hooked in, which turns each material slot's text record into flags,
 * draw functions, textures and a widened vertex layout. What the slots find, feature bits and
 * water samples, gathers in a load context, and Load then folds it into the shared state as
 * features and one water plane. The list of live maps decides the lifetime of that state: the
 * first map resets it and the last one to go releases its resources.
 */
#include "field/FieldMap.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "field/FieldDevice.h"
#include "field/MaterialDraw.h"
#include "field/ShadowMap.h"
#include "foundation/Log.h"

FieldRenderState::FieldRenderState() = default;
FieldRenderState::~FieldRenderState() = default;

void FieldRenderState::Reset() {
  // Resources go first, then the plain values. FLT_MAX in pickPoint marks that no point was
  // picked, since zero is a valid position.
  ReleaseResources();
  features = 0;
  passFlags = 0;
  layerHook = nullptr;
  waterPoint = waterNormal = D3DXVECTOR3(0, 0, 0);
  waterPlane = D3DXPLANE{0, 0, 0, 0};
  pickPoint = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
}

void FieldRenderState::ReleaseResources() {
  background.reset();
  reflect.reset();
  under.reset();
  sky.reset();
  scene.reset();
  glare.reset();
  glareColumns.reset();
  shadow.reset();
  // The effects are raw pointers holding one reference each, so they are nulled after Release.
  // That makes a second call harmless, which matters because the last map's destructor releases
  // and the next first map's Reset releases again.
  if (normalMap.effect) normalMap.effect->Release();
  normalMap.effect = nullptr;
  if (glareEffect) glareEffect->Release();
  glareEffect = nullptr;
  glareEffectFailed = false;
}

FieldRenderSettings& GetFieldRenderSettings() {
  static FieldRenderSettings settings;
  return settings;
}

FieldRenderState& GetFieldRenderState() {
  static FieldRenderState state;
  return state;
}

std::vector<CFieldMap*>& FieldMapList() {
  static std::vector<CFieldMap*> list;
  return list;
}

CFieldMap::CFieldMap() {
  // The emptiness test must come before push_back, otherwise the list would never be empty here
  // and state from an earlier set of maps would survive.
  if (FieldMapList().empty()) GetFieldRenderState().Reset();
  FieldMapList().push_back(this);
}

CFieldMap::~CFieldMap() {
  // The model goes while the map is still listed. Shared resources are released only once this map
  // has left the list and no other map remains.
  DropModel();
  auto& list = FieldMapList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (list.empty()) GetFieldRenderState().ReleaseResources();
}

void CFieldMap::DropModel() {
  // The model carries its own reference count, so only the last holder deletes it. The pointer is
  // nulled either way.
  if (model && --model->count <= 0) delete model;
  model = nullptr;
}

std::unique_ptr<CXFileExtend> LoadXFileExtend(const char* meshPath) { return CXFileExtend::LoadForPath(meshPath); }

CFieldMap* CFieldMap::FindByModelName(const char* name) {
  if (!name || !*name) return nullptr;
  // Both sides are compared as resolved keys, so different spellings of one path can match. Maps
  // without a loaded model are skipped.
  const std::string key = ResolvedPathKey(name);
  for (CFieldMap* m : FieldMapList())
    if (m->model && m->model->object && ResolvedPathKey(m->model->path.c_str()) == key) return m;
  return nullptr;
}

CModel* CFieldMap::Load(const char* path, CXFileExtend* text, SFieldEnvironment* environment, int /*reserved*/,
                        int option) {
  // The attach step only reads the records: it loads textures into the slots' own extensions.
  SFieldLoadContext context;
  context.text = text;
  context.environment = environment;
  // This has to be asked before DropModel. A file that is already loaded, even by this very map,
  // counts as shared, so its water is not averaged into the state a second time.
  const bool shared = FindByModelName(path) != nullptr;
  DropModel();
  auto* loaded = new CModel();
  // The hook is a static of CModel, so it is set just for this load and cleared before the result
  // is checked. Left in place, it would also turn the materials of unrelated models into field
  // materials.
  CModel::attachHook = AttachFieldMaterial;
  HRESULT hr = loaded->Load(path, &context, option);
  CModel::attachHook = nullptr;
  if (FAILED(hr)) {
    delete loaded;
    loaded = nullptr;
  }
  model = loaded;
  if (model && !shared) {
    FieldRenderState& state = GetFieldRenderState();
    // Bits are only added here. Dropping or replacing a map leaves its features set until Reset.
    state.features |= context.flags | field_feature::kLoadExtras;
    if (context.waterCount > 0) {
      const float n = float(context.waterCount);
      // The point takes the mean centre in x and z but the lowest height. Two water slots with
      // centres at x 10 and 30 and lowest points at y 1 and -2 give x 20, y -2.
      D3DXVECTOR3 point(context.waterSum.x / n, context.waterLowest, context.waterSum.z / n);
      D3DXVECTOR3 normal;
      D3DXVec3Normalize(&normal, &context.waterNormal);
      // A zero normal means no water yet. Later maps are blended half and half with the result so
      // far, so load order matters: points at x 0, 10 and 20 give 5 and then 12.5.
      if (state.waterNormal.x != 0 || state.waterNormal.y != 0 || state.waterNormal.z != 0) {
        state.waterPoint = (state.waterPoint + point) * 0.5f;
        state.waterNormal = (state.waterNormal + normal) * 0.5f;
      } else {
        state.waterPoint = point;
        state.waterNormal = normal;
      }
      D3DXPlaneFromPointNormal(&state.waterPlane, &state.waterPoint, &state.waterNormal);
    }
  }
  return model;
}

int CFieldMap::UpdateAll(void* context, double dt) {
  if (!context && !FieldMapList().empty()) context = FieldMapList().front();
  FieldClock() += dt;
  // The loop walks a copy, so a change to the model list during an update cannot invalidate its
  // iterators. The clock has already advanced by then, and the layers are refreshed after the last
  // model.
  std::vector<CModel*> models = ModelList();
  for (CModel* m : models)
    if (m->flags & CModel::kUpdated) CModel::Update(m, dt, context);
  CModel::RefreshLayers();
  return 0;
}

std::vector<std::string> AnimeFrameNames(const std::string& textureFile, int32_t n) {
  std::vector<std::string> names;
  if (n <= 0) return names;
  const size_t slash = textureFile.find_last_of("\\/");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = textureFile.rfind('.');
  // A dot counts only after the last separator, so "maps.v2/sea" has no extension and its folder
  // name stays whole.
  const bool hasDot = dot != std::string::npos && dot >= start;
  std::string stem = textureFile.substr(0, hasDot ? dot : std::string::npos);
  const std::string extension = hasDot ? textureFile.substr(dot) : std::string();
  // At most nine digits count, so the number always fits.
  size_t digits = 0;
  // The bound also keeps the scan inside the file name. Of a longer number only the last nine
  // digits count on; the ones before them stay in the stem.
  while (digits < 9 && digits < stem.size() - start &&
         std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits])))
    ++digits;
  uint64_t first = 0;
  if (digits > 0) first = std::stoull(stem.substr(stem.size() - digits));
  stem.resize(stem.size() - digits);
  for (int32_t k = 0; k < n; ++k) {
    std::string number = std::to_string(first + uint64_t(k));
    // Padding restores leading zeros but never cuts: "water08.png" with 3 gives water08, water09,
    // water10, and "sea9.png" with 2 gives sea9, sea10.
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    names.push_back(stem + number + extension);
  }
  return names;
}

namespace {

std::string FilePart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty name or a failed load gives null, so a missing texture does not stop the map from
// loading. The caller takes over the returned reference.
D3DTexture* LoadBeside(const std::string& reference, const std::string& name) {
  if (name.empty()) return nullptr;
  const std::string path = MakeSiblingPath(reference.c_str(), name.c_str());
  D3DTexture* texture = nullptr;
  if (FAILED(LoadTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0)))
    return nullptr;
  return texture;
}

}  // namespace

// ---- vertex layout ----

HRESULT FixTangentFrame(XMesh& mesh) {
  if (!mesh.hasNormals || !mesh.hasTangents || !mesh.hasBinormals) return E_FAIL;
  for (XMeshVertex& v : mesh.vertices) {
    // Both vectors are copied because the tangent is overwritten while its old value is still
    // needed. For level ground with normal (0,1,0) and tangent (1,0,0) the angle is 0, so the
    // binormal becomes (1,0,0) and the tangent (0,0,1). A zero normal gives no axis to turn about,
    // so the tangent is then used unturned.
    const D3DXVECTOR3 n = v.normal, t = v.tangent;
    D3DXVECTOR3 turned = t;
    if (D3DXVec3LengthSq(&n) > 0) {
      D3DXMATRIX rotation;
      D3DXMatrixRotationAxis(&rotation, &n, std::atan2(-n.z, n.x));
      D3DXVec3TransformNormal(&turned, &t, &rotation);
    }
    v.binormal = turned;
    D3DXVec3Cross(&v.tangent, &t, &n);
  }
  return S_OK;
}

void ExtendVertexLayout(D3DMesh* mc, uint32_t flags) {
  using namespace material_flag;
  // A skinned container is widened at its source; the working copy follows it.
  const bool skinned = mc->SkinInfo && mc->SourceMesh;
  // This is a reference to the container's own pointer, so the assignment near the end swaps the
  // mesh in place. Nothing may read the old mesh after that assignment.
  std::shared_ptr<XMesh>& target = skinned ? mc->SourceMesh : mc->Mesh;
  if (!target) return;
  const XMesh& old = *target;
  const uint32_t* adjacency = mc->Adjacency.empty() ? nullptr : mc->Adjacency.data();
  std::shared_ptr<XMesh> widened;
  if (CanUsePixelShader2()) {
    std::vector<D3DVERTEXELEMENT9> declaration = old.GetDeclaration();
    const size_t before = declaration.size();
    auto add = [&declaration](uint8_t type, uint8_t usage, uint8_t index) {
      AddVertexElement(declaration, {0, 0, type, D3DDECLMETHOD_DEFAULT, usage, index});
    };
    add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (flags & kMulti) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1);
    if (flags & kNormalMap) {
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0);
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0);
    }
    // An unchanged size means no element was added, so the mesh stays as it is and its tangents
    // are not computed again for a further slot.
    if (declaration.size() == before) return;
    if (FAILED(old.CloneMesh(declaration.data(), &widened))) return;
    if (flags & kNormalMap) {
      // Normals that came with the mesh are kept; they are computed only when it had none. A
      // failure here or in the tangents is logged, and the widened mesh is still used.
      if (!old.hasNormals && FAILED(D3DXComputeNormals(widened.get(), adjacency)))
        LogPrintf("D3DXComputeNormals: error.");
      if (FAILED(D3DXComputeTangent(widened.get(), 0, 0, 0, 1, adjacency)))
        LogPrintf("D3DXComputeTangent: error.");
      else
        FixTangentFrame(*widened);
    }
  } else {
    // One more texture set for @multi, so its stage has coordinates of its own.
    uint32_t fvf = old.GetFVF() | D3DFVF_DIFFUSE;
    if (flags & kMulti) {
      // Adds one set up to a limit of two: 0 becomes 1, 1 becomes 2, and 2 stays 2.
      const uint32_t sets = std::min<uint32_t>(((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) + 1, 2);
      fvf = (fvf & ~D3DFVF_TEXCOUNT_MASK) | sets << D3DFVF_TEXCOUNT_SHIFT;
    }
    if (FAILED(old.CloneMeshFVF(fvf, &widened))) return;
  }
  // A colour the mesh did not have starts as opaque white, which leaves whatever it is multiplied
  // with unchanged.
  if (!old.hasColors)
    for (XMeshVertex& v : widened->vertices) v.color = 0xFFFFFFFFu;
  target = widened;
  if (skinned) mc->Mesh = widened->Clone();
}

void SetSecondTexCoords(D3DMesh* mc, const std::vector<uint32_t>& vertices, float uScale, float vScale) {
  // A skinned container's working mesh is a separate clone, so both are written. The values are
  // derived from the first set, not scaled in place, so a repeat gives the same result: u 0.5 at
  // scale 4 is 2.0.
  for (XMesh* mesh : {mc->SourceMesh.get(), mc->Mesh.get()}) {
    if (!mesh || !mesh->hasTexCoords || !mesh->hasTexCoords1) continue;
    for (uint32_t i : vertices) {
      if (i >= mesh->vertices.size()) continue;
      XMeshVertex& v = mesh->vertices[i];
      v.u1 = v.u * uScale;
      v.v1 = v.v * vScale;
    }
  }
}

int AttachFieldMaterial(CModel* /*model*/, D3DFrame* /*frame*/, D3DMesh* mc, SMeshMaterialSlot* slot, void* ctx) {
  // A slot that already has a draw function or an extension was attached before and is left alone.
  if (!slot || !mc || slot->draw || slot->extension || mc->Materials.empty()) return 0;
  auto* context = static_cast<SFieldLoadContext*>(ctx);
  // A negative index turns into a huge unsigned one, so the size checks below reject it.
  const uint32_t i = uint32_t(slot->material);
  const std::string texturePath = i < mc->TexturePaths.size() ? mc->TexturePaths[i] : std::string();

  // The material's record: by material name first, then by texture file name.
  static const SXFileMaterialExtend kDefault;
  const SXFileMaterialExtend* record = nullptr;
  if (context && context->text) {
    if (i < mc->MaterialNames.size() && mc->MaterialNames[i])
      record = context->text->Find(2, mc->MaterialNames[i]->c_str());
    if (!record && !texturePath.empty()) record = context->text->Find(1, FilePart(texturePath).c_str());
  }
  if (!record) record = &kDefault;

  auto ext = std::make_unique<SFieldMaterialExtend>();
  slot->blend = record->blend;
  slot->layer = record->layer;
  slot->flags = record->flags;
  ext->zEnable = record->zEnable;
  ext->cull = record->cull;
  ext->zBias = record->zBias;
  ext->bumpTexture = record->bumpTexture;
  ext->bumpValue = record->bumpValue;
  ext->normalMap = record->normalMap;
  ext->normalMapValue = record->normalMapValue;
  ext->multiTexture = record->multiTexture;
  ext->multiValue1 = record->multiValue1;
  ext->multiValue2 = record->multiValue2;
  ext->scrollStages = record->scrollStages;
  ext->scrollU = record->scrollU;
  ext->scrollV = record->scrollV;
  ext->scrollPeriod = record->scrollPeriod;
  ext->trans = record->trans;
  ext->animationFrames.clear();
  // Only the number of frames comes from the record. The textures are loaded further down into the
  // slot's own list.
  ext->animationFrames.resize(record->animationFrames.size());
  ext->animationTime = record->animationTime;
  ext->waterValue1 = record->waterValue1;
  ext->waterValue2 = record->waterValue2;
  ext->cubeMap = record->cubeMap;

  using namespace material_flag;
  // Flags the device cannot serve are removed before anything reads them, so the draw choice, the
  // textures, the vertex layout and the reported features all agree.
  if (!CanUsePixelShader2())
    slot->flags &= ~(kReflect | kNormalMap | kCubeMap | kUnderWater | field_feature::kShadow);
  if (!CanUseVertexShader2()) slot->flags &= ~(kReflect | kNormalMap | kCubeMap | kUnderWater);
  if (!HasStencilDepthFormat()) slot->flags &= ~(kPoket | kClip);

  uint32_t collected = 0;
  // The kinds exclude each other in this order: a material with both kTrans and kClip is treated
  // as kTrans. The two middle kinds also force the copy blend over the record's own.
  if (slot->flags & kTrans) {
    collected |= kTrans;
    slot->update = UpdateTransMaterial;
    slot->draw = DrawTransMaterial;
    ext->trans.baseOpacity = i < mc->Materials.size() ? mc->Materials[i].MatD3D.Diffuse.a : 1.0f;
  } else if (slot->flags & kPoket) {
    collected |= kPoket;
    slot->blend = blend_code::kCopy;
    slot->draw = DrawFieldMaterial;
  } else if (slot->flags & kClip) {
    collected |= kClip;
    slot->blend = blend_code::kCopy;
    slot->draw = DrawClipMaterial;
  } else if (slot->flags & kWater) {
    collected |= kWater;
    slot->draw = DrawFieldMaterial;
    if ((slot->flags & kUnderWater) && (slot->flags & kNormalMap)) collected |= kUnderWater;
  } else {
    slot->draw = DrawFieldMaterial;
  }
  collected |= slot->flags & (kReflect | kMulti | kBump | kNormalMap | kCubeMap);

  if ((slot->flags & kMulti) && i < mc->SecondTextures.size())
    mc->SecondTextures[i].reset(LoadBeside(texturePath, ext->multiTexture));
  if ((slot->flags & kCubeMap) && !ext->cubeMap.empty()) {
    const std::string path = MakeSiblingPath(texturePath.c_str(), ext->cubeMap.c_str());
    D3DTexture* cube = nullptr;
    if (SUCCEEDED(LoadCubeTexture(path.c_str(), &cube))) ext->cubeTexture.reset(cube);
  }
  if (!ext->animationFrames.empty() && !texturePath.empty()) {
    const auto names = AnimeFrameNames(FilePart(texturePath), int32_t(ext->animationFrames.size()));
    for (size_t k = 0; k < names.size(); ++k) ext->animationFrames[k].reset(LoadBeside(texturePath, names[k]));
  }
  // Taken after the choice above, so a forced copy blend is what gets remembered.
  ext->baseBlend = slot->blend;

  // Widening comes before the two steps below, because it creates the colours that are saved and
  // the second texture set that is filled. It may also replace mc->Mesh.
  ExtendVertexLayout(mc, slot->flags);
  if ((slot->flags & kBump) && ext->savedColors.empty() && mc->Mesh) {
    for (const auto& v : mc->Mesh->vertices) ext->savedColors.push_back(v.color);
  }

  if (slot->flags & kMulti) SetSecondTexCoords(mc, slot->vertices, ext->multiValue1, ext->multiValue2);
  if (context && (slot->flags & (kReflect | kUnderWater))) {
    const bool listed = std::find(mc->AttributeIds.begin(), mc->AttributeIds.end(), i) != mc->AttributeIds.end();
    D3DXVECTOR3 mn, mx;
    if (listed && SUCCEEDED(GetSubsetBounds(slot->vertices, mc, &mn, &mx))) {
      context->waterSum.x += slot->centre.x;
      context->waterSum.z += slot->centre.z;
      context->waterLowest = context->waterCount == 0 ? mn.y : std::min(context->waterLowest, mn.y);
      ++context->waterCount;
    }
    // Keeps the normal with the largest y over all reflecting and under-water slots of the load.
    // The start value is 0, so normals that point level or down never count.
    if (mc->Mesh)
      for (uint32_t v : slot->vertices)
        if (v < mc->Mesh->vertices.size() && mc->Mesh->vertices[v].normal.y > context->waterNormal.y)
          context->waterNormal = mc->Mesh->vertices[v].normal;
  }
  if (slot->flags & kTrans) {
    D3DXVECTOR3 mn, mx;
    // The box is needed by the kTrans kind; without one the slot falls back to the ordinary field
    // draw and loses its update function.
    if (SUCCEEDED(GetSubsetBounds(slot->vertices, mc, &mn, &mx)) && !slot->vertices.empty()) {
      for (int k = 0; k < 3; ++k) {
        ext->trans.boxMin[k] = (&mn.x)[k];
        ext->trans.boxMax[k] = (&mx.x)[k];
      }
    } else {
      slot->flags &= ~kTrans;
      slot->update = nullptr;
      slot->draw = DrawFieldMaterial;
    }
  }
  if (context) context->flags |= collected;
  slot->extension = std::move(ext);
  return 0;
}
