/*
 * Loads mesh objects for models, splits their containers into one slot per material, and updates,
 * culls and draws those slots by blend code and layer. Load takes an object from a file, a
 * duplicate or another model, and BuildSlots fills its slots. These live in a table keyed by the
 * object's address, so models that share an object share its slots and bounds. A second table
 * holds the highest layer of each blend code and sets how many passes an all-layer draw makes;
 * RefreshLayers must run after a slot's blend or layer changes.
 */
#include "field/XModel.h"

#include <algorithm>
#include <cfloat>
#include <map>
#include <set>

#include "app/dx/D3DApplication.h"
#include "engine/FieldMath.h"
#include "foundation/Log.h"

namespace {

struct ContainerData {
  // Counts the models using this container: the first one builds the slots and the last one to
  // leave clears them.
  int32_t useCount = 0;
  std::vector<SMeshMaterialSlot> slots;
};

// What the models keep with an object they load: its layers and its containers' slots.
struct ObjectData {
  // Weak, so this table never keeps an object alive; Load locks it to share the object with
  // another model.
  std::weak_ptr<D3DObject> object;
  std::unique_ptr<ModelLayerInfo> info;
  std::map<D3DMesh*, ContainerData> containers;
  // Number of models holding the object; Release erases the entry when it reaches 0.
  int32_t holders = 0;
};

std::map<D3DObject*, ObjectData>& Objects() {
  static std::map<D3DObject*, ObjectData> objects;
  return objects;
}

int32_t g_highest[blend_code::kCount];
bool g_highestReady = false;

// Fills the table with -1 on first use. As -1 means no layer, a loop from 0 to the highest layer
// then makes no pass.
int32_t* Highest() {
  if (!g_highestReady) {
    std::fill(std::begin(g_highest), std::end(g_highest), -1);
    g_highestReady = true;
  }
  return g_highest;
}

// Slots without vertices never match, so materials that no face uses are not drawn.
bool SlotMatches(const SMeshMaterialSlot& s, int32_t blend, int32_t layer, uint32_t kinds) {
  return !s.vertices.empty() && (s.flags & kinds) != 0 && s.blend == blend && (layer == kAllLayers || s.layer == layer);
}

// Visits a frame's containers before its children and siblings. The shared go flag ends the
// recursion at every level once fn returns false.
void Walk(const std::shared_ptr<D3DFrame>& frame, const std::function<bool(D3DFrame*, D3DMesh*)>& fn, bool* go) {
  if (!frame || !*go) return;
  for (auto mc = frame->MeshContainer; mc && *go; mc = mc->Next)
    if (!fn(frame.get(), mc.get())) *go = false;
  Walk(frame->FirstChild, fn, go);
  Walk(frame->Sibling, fn, go);
}

}  // namespace

// Update only reads this clock; models flagged kFollowFieldClock take their time step from its
// change since their last update.
double& FieldClock() {
  static double clock = 0;
  return clock;
}

MaterialHook CModel::attachHook = nullptr;

// Models stand in order of construction, which is also the order DrawBlend draws them in within a
// layer.
std::vector<CModel*>& ModelList() {
  static std::vector<CModel*> list;
  return list;
}

void ForEachContainer(const std::shared_ptr<D3DFrame>& frame, const std::function<bool(D3DFrame*, D3DMesh*)>& fn) {
  bool go = true;
  Walk(frame, fn, &go);
}

// ---- mesh helpers ----

HRESULT GatherSubsetVertexIndices(const D3DMesh* container, uint32_t attribute, std::vector<uint32_t>* out) {
  // The attribute array has one entry per face and the index array three. The set drops shared
  // corners and sorts: faces (0,1,2) and (2,1,3) give 0,1,2,3. Indices past the vertex array are
  // ignored.
  if (!container || !container->Mesh || !out) return E_FAIL;
  const XMesh& m = *container->Mesh;
  std::set<uint32_t> seen;
  for (size_t f = 0; f < m.attributes.size() && 3 * f + 2 < m.indices.size(); ++f) {
    if (m.attributes[f] != attribute) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = m.indices[3 * f + k];
      if (i < m.vertices.size()) seen.insert(i);
    }
  }
  out->assign(seen.begin(), seen.end());
  return S_OK;
}

HRESULT BuildSubsetVertexList(std::vector<uint32_t>* list, const D3DMesh* container, uint32_t material) {
  if (!list) return E_FAIL;
  // Cleared first, so a failed gather leaves an empty list rather than the old one.
  list->clear();
  std::vector<uint32_t> found;
  HRESULT hr = GatherSubsetVertexIndices(container, material, &found);
  if (SUCCEEDED(hr)) *list = std::move(found);
  return hr;
}

HRESULT GetSubsetBounds(const std::vector<uint32_t>& list, const D3DMesh* container, D3DXVECTOR3* min,
                        D3DXVECTOR3* max) {
  // An empty list succeeds but leaves min at FLT_MAX and max at -FLT_MAX, so callers must test for
  // it, as GetSubsetCentre does.
  if (!container || !container->Mesh || !min || !max) return E_FAIL;
  *min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
  *max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  const auto& v = container->Mesh->vertices;
  for (uint32_t i : list) {
    if (i >= v.size()) return E_FAIL;
    const D3DXVECTOR3& p = v[i].position;
    min->x = std::min(min->x, p.x), min->y = std::min(min->y, p.y), min->z = std::min(min->z, p.z);
    max->x = std::max(max->x, p.x), max->y = std::max(max->y, p.y), max->z = std::max(max->z, p.z);
  }
  return S_OK;
}

D3DXVECTOR3 GetSubsetCentre(const std::vector<uint32_t>& list, const D3DMesh* container) {
  D3DXVECTOR3 mn, mx;
  if (FAILED(GetSubsetBounds(list, container, &mn, &mx)) || list.empty()) return D3DXVECTOR3(0, 0, 0);
  return (mn + mx) * 0.5f;
}

// ---- the model ----

CModel::CModel() { ModelList().push_back(this); }

// Layers are refreshed last, once this model is off the list, so the highest-layer table no longer
// counts it.
CModel::~CModel() {
  Release();
  auto& list = ModelList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  RefreshLayers();
}

// Gives null when the object or container has no entry. The pointer stays good while the entry
// lives, because adding other entries to a std::map does not move it.
std::vector<SMeshMaterialSlot>* CModel::Slots(D3DMesh* container) const {
  if (!object) return nullptr;
  auto it = Objects().find(object.get());
  if (it == Objects().end()) return nullptr;
  auto c = it->second.containers.find(container);
  return c == it->second.containers.end() ? nullptr : &c->second.slots;
}

const ModelLayerInfo* CModel::LayerInfo() const {
  if (!object) return nullptr;
  auto it = Objects().find(object.get());
  return it == Objects().end() ? nullptr : it->second.info.get();
}

// Gives up this model's use of each container. It looks the entry up by the object's address, so
// it must run before the object is reset.
void CModel::FreeSlots() {
  auto it = Objects().find(object.get());
  if (it == Objects().end()) return;
  for (auto& [mc, data] : it->second.containers) {
    if (data.useCount > 0 && --data.useCount == 0) data.slots.clear();
  }
}

void CModel::Release() {
  if (!object) return;
  auto it = Objects().find(object.get());
  if (it != Objects().end()) {
    FreeSlots();
    // The entry goes before the object is reset: the key is a raw address, which a later object
    // could be given once this one is freed.
    if (--it->second.holders <= 0) Objects().erase(it);
  }
  object.reset();
}

HRESULT CModel::Load(const char* filePath, void* context, int copy) {
  // The old object is dropped first, so a failed load, even one with a null path, leaves the model
  // empty.
  Release();
  if (!filePath) return E_FAIL;
  std::shared_ptr<D3DObject> loaded;
  // Shared by the file it came from, never by its bare name: two folders may hold files of one name.
  D3DObject* found = D3DObject::FindByPath(filePath);
  std::shared_ptr<D3DObject> shared;
  if (found) {
    auto it = Objects().find(found);
    if (it != Objects().end()) shared = it->second.object.lock();
  }
  // A duplicate is made on request, when the object is animated, or when no model's entry can
  // supply a shared pointer. Animated objects are not shared because each model's Update advances
  // its object, so two holders would advance it twice.
  if (found && (copy || found->AnimationController || !shared)) {
    loaded = found->Duplicate();
    if (!loaded) return E_FAIL;
    loaded->AnimationTime = 0;
  } else if (shared) {
    loaded = shared;
  } else {
    HRESULT hr = D3DObject::Load(&loaded, filePath);
    if (FAILED(hr)) return hr;
    if (!loaded) return E_FAIL;
  }
  object = loaded;
  path = filePath;
  ObjectData& data = Objects()[object.get()];
  data.object = object;
  ++data.holders;
  baseTransform = object->BaseMatrix;

  bool madeInfo = false;
  // Only the first holder measures the object. It is posed at its current animation time with an
  // identity world matrix, so the bounds do not include the model's placement.
  if (!data.info) {
    object->AdvanceAnimation(0);
    object->WorldMatrix = kIdentityMatrix;
    object->UpdateFrameMatrices();
    data.info = std::make_unique<ModelLayerInfo>();
    madeInfo = true;
  }
  HRESULT result = BuildSlots(context);
  if (madeInfo) {
    RefreshLayers();
    ModelLayerInfo& info = *data.info;
    info.centre = (info.boundsMin + info.boundsMax) * 0.5f;
    const D3DXVECTOR3 d = info.boundsMax - info.boundsMin;
    // Half the box diagonal gives a sphere around the whole box: corners (-3,0,-4) and (3,0,4)
    // differ by (6,0,8), of length 10, so the radius is 5.
    info.radius = D3DXVec3Length(&d) * 0.5f;
  }
  return result;
}

HRESULT CModel::BuildSlots(void* context) {
  ObjectData& data = Objects()[object.get()];
  if (!data.info) return E_FAIL;
  HRESULT result = S_OK;
  ForEachContainer(object->RootFrame, [&](D3DFrame* frame, D3DMesh* mc) {
    ContainerData& c = data.containers[mc];
    // Each model is counted, but only the first builds; later ones go on to the next container and
    // use the slots already there.
    if (++c.useCount != 1) return true;
    if (!mc->Mesh) {
      result = E_FAIL;
      return false;
    }
    mc->ReadAttributeTable();
    if (mc->SecondTextures.size() < mc->Materials.size()) mc->SecondTextures.resize(mc->Materials.size());
    c.slots.clear();
    // A slot's place equals its material number, which is also the attribute number of its faces
    // and the subset DrawModelSlot draws.
    c.slots.resize(mc->Materials.size());
    HRESULT hr = SetFrameWorld(frame, mc);
    if (SUCCEEDED(hr)) hr = SkinMeshContainer(mc);
    if (FAILED(hr)) {
      result = hr;
      return false;
    }
    D3DXVECTOR3 mn, mx;
    // The box uses D3dapp->World as it stands after SetFrameWorld and grows the bounds over all
    // containers visited. A failed measurement is skipped without failing the load.
    if (SUCCEEDED(kestrin::graphic::mesh_bounding_box(*mc->Mesh, &mn, &mx, &D3dapp->World))) {
      ModelLayerInfo& info = *data.info;
      info.boundsMin = D3DXVECTOR3(std::min(info.boundsMin.x, mn.x), std::min(info.boundsMin.y, mn.y),
                                   std::min(info.boundsMin.z, mn.z));
      info.boundsMax = D3DXVECTOR3(std::max(info.boundsMax.x, mx.x), std::max(info.boundsMax.y, mx.y),
                                   std::max(info.boundsMax.z, mx.z));
    }
    for (uint32_t i = 0; i < c.slots.size(); ++i) {
      SMeshMaterialSlot& slot = c.slots[i];
      slot.material = int32_t(i);
      BuildSubsetVertexList(&slot.vertices, mc, i);
      // An unused material keeps its empty slot so that later slots stay in step with their
      // material numbers.
      if (slot.vertices.empty()) continue;
      slot.centre = GetSubsetCentre(slot.vertices, mc);
      if (attachHook) {
        // The hook gets the slot by pointer and may fill it in. A negative result stops the walk
        // and becomes the result of Load.
        const int r = attachHook(this, frame, mc, &slot, context);
        if (r < 0) {
          result = r;
          return false;
        }
      }
    }
    // Done after the hooks, so a blend or layer set by them is counted.
    for (const auto& s : c.slots)
      if (s.blend >= 0 && s.blend < blend_code::kCount)
        data.info->highest[s.blend] = std::max(data.info->highest[s.blend], s.layer);
    return true;
  });
  return result;
}

// Writes this model's transform into the object. Models sharing an object overwrite each other's
// matrices, so this must run again before each model's frames are used.
void CModel::PrepareFrames() {
  object->WorldMatrix = Combined();
  object->UpdateFrameMatrices();
}

void CModel::Update(CModel* model, double dt, void* context) {
  if (!model || !model->object) return;
  double step;
  if (model->flags & kFollowFieldClock) {
    step = FieldClock() - model->clock;
    // If the field clock was set back, the step is 0 rather than negative, and the model picks up
    // the new time.
    if (step < 0) step = 0;
    model->clock = FieldClock();
  } else {
    // The model's clock runs at its speed, while the animation gets the plain step. With speed 2
    // and dt 0.5 the clock gains 1, AdvanceAnimation gets 0.5 and the slot updates get 1.
    model->clock += model->speed * dt;
    step = dt;
  }
  model->object->AdvanceAnimation(step);
  model->PrepareFrames();
  HRESULT failed = S_OK;
  ForEachContainer(model->object->RootFrame, [&](D3DFrame* frame, D3DMesh* mc) {
    HRESULT hr = SkinMeshContainer(mc);
    if (FAILED(hr)) {
      failed = hr;
      return false;
    }
    auto* slots = model->Slots(mc);
    if (!slots) return true;
    bool first = true;
    for (auto& s : *slots) {
      if (s.vertices.empty() || !s.update) continue;
      // The world matrix is set once per container, and only if some slot has an update function
      // to run.
      if (first) {
        first = false;
        hr = SetFrameWorld(frame, mc);
        if (FAILED(hr)) {
          failed = hr;
          return false;
        }
      }
      s.update(model, frame, mc, &s, context, model->speed * step);
    }
    return true;
  });
}

void DrawModelSlot(CModel* model, D3DFrame* frame, D3DMesh* mc, SMeshMaterialSlot* slot, void* context) {
  // A slot's own draw function replaces the default drawing when it returns true; otherwise the
  // plain material and texture are used.
  if (slot->draw && slot->draw(model, frame, mc, slot, context)) return;
  auto& device = *D3dapp->Device;
  const uint32_t i = uint32_t(slot->material);
  if (i >= mc->Materials.size()) return;
  device.SetMaterial(&mc->Materials[i].MatD3D);
  // With fewer textures than materials the rest draw with a null texture, so the texture of the
  // previous draw does not carry over.
  D3DTexture* t = i < mc->Textures.size() ? mc->Textures[i].get() : nullptr;
  HRESULT hr = device.SetTexture(0, t ? t->texture_ : nullptr);
  if (FAILED(hr)) LogPrintf("%s: %s", "D3D_SetTexture", DXGetErrorString(hr));
  mc->DrawSubset(i);
}

int CModel::DrawMatching(int32_t blend, int32_t layer, uint32_t kinds, void* context) {
  if (!object || !(flags & kDrawn) || !IsVisible()) return 0;
  PrepareFrames();
  ForEachContainer(object->RootFrame, [&](D3DFrame* frame, D3DMesh* mc) {
    auto* slots = Slots(mc);
    if (!slots) return true;
    bool first = true;
    for (auto& s : *slots) {
      if (!SlotMatches(s, blend, layer, kinds)) continue;
      if (first) {
        first = false;
        // A failure here ends the walk for this model alone; DrawBlend goes on with the next one.
        if (FAILED(SetFrameWorld(frame, mc))) return false;
      }
      DrawModelSlot(this, frame, mc, &s, context);
    }
    return true;
  });
  return 0;
}

int CModel::DrawBlend(int32_t blend, int32_t layer, uint32_t kinds, void* context) {
  if (!D3dapp || !D3dapp->Device) return 0;
  if (layer != kAllLayers) {
    // Works on a copy, because a slot's draw function that creates a model appends to ModelList
    // and could invalidate the loop.
    std::vector<CModel*> models = ModelList();
    for (CModel* m : models) m->DrawMatching(blend, layer, kinds, context);
    return 0;
  }
  const int32_t top = HighestLayer(blend);
  // Layers form the outer loop, so layer 0 of all models is drawn before layer 1 of the first.
  for (int32_t i = 0; i <= top; ++i) {
    std::vector<CModel*> models = ModelList();
    for (CModel* m : models) m->DrawMatching(blend, i, kinds, context);
  }
  return 0;
}

int CModel::DrawBlendSorted(int backToFront, int32_t blend, int32_t layer, uint32_t kinds, void* context) {
  if (!D3dapp || !D3dapp->Device) return 0;
  auto& device = *D3dapp->Device;
  D3DXMATRIX view;
  device.GetTransform(D3DTS_VIEW, &view);
  struct Entry {
    float depth;
    CModel* model;
    D3DFrame* frame;
    D3DMesh* container;
    SMeshMaterialSlot* slot;
  };
  // Sorts within one layer, so layer order still comes before depth. The entries hold raw pointers
  // to models and slots, so nothing drawn here may release a model before the layer is finished.
  auto runLayer = [&](int32_t L) {
    std::vector<Entry> entries;
    for (CModel* m : ModelList()) {
      if (!m->object || !(m->flags & kDrawn) || !m->IsVisible()) continue;
      m->PrepareFrames();
      ForEachContainer(m->object->RootFrame, [&](D3DFrame* frame, D3DMesh* mc) {
        auto* slots = m->Slots(mc);
        if (!slots) return true;
        bool first = true;
        for (auto& s : *slots) {
          if (!SlotMatches(s, blend, L, kinds)) continue;
          if (first) {
            first = false;
            SetFrameWorld(frame, mc);
          }
          // Depth is the view-space z of the slot's centre, not of its nearest vertex, so large
          // overlapping slots are ordered by their middles.
          const D3DXMATRIX wv = D3dapp->World * view;
          D3DXVECTOR3 p;
          D3DXVec3TransformCoord(&p, &s.centre, &wv);
          entries.push_back({p.z, m, frame, mc, &s});
        }
        return true;
      });
    }
    // Farthest first: depths 5, 20, 12 become 20, 12, 5, and the reverse loop below draws 5, 12,
    // 20. Equal depths keep the order they were gathered in, or its reverse.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.depth > b.depth; });
    const D3DFrame* lastFrame = nullptr;
    const D3DMesh* lastContainer = nullptr;
    auto draw = [&](const Entry& e) {
      // Neighbours in the sorted list often come from different frames, so the world matrix is set
      // again whenever the frame or container changes.
      if (e.frame != lastFrame || e.container != lastContainer) {
        if (FAILED(SetFrameWorld(e.frame, e.container))) return false;
        lastFrame = e.frame;
        lastContainer = e.container;
      }
      DrawModelSlot(e.model, e.frame, e.container, e.slot, context);
      return true;
    };
    if (backToFront) {
      for (const auto& e : entries)
        if (!draw(e)) break;
    } else {
      for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!draw(*it)) break;
    }
  };
  if (layer == kAllLayers) {
    const int32_t top = HighestLayer(blend);
    for (int32_t i = 0; i <= top; ++i) runLayer(i);
  } else {
    runLayer(layer);
  }
  return 0;
}

int32_t CModel::HighestLayer(int32_t blend) {
  if (blend < 0 || blend >= blend_code::kCount) return -1;
  return Highest()[blend];
}

// Rebuilds each object's highest layers from its slots, then takes the maximum over the listed
// models. Starting from -1 lets a layer number fall again when the slots that used it are gone.
void CModel::RefreshLayers() {
  int32_t* table = Highest();
  std::fill(table, table + blend_code::kCount, -1);
  for (CModel* m : ModelList()) {
    if (!m->object) continue;
    auto it = Objects().find(m->object.get());
    if (it == Objects().end() || !it->second.info) continue;
    ModelLayerInfo& info = *it->second.info;
    std::fill(std::begin(info.highest), std::end(info.highest), -1);
    for (auto& [mc, c] : it->second.containers)
      for (const auto& s : c.slots)
        if (s.blend >= 0 && s.blend < blend_code::kCount) info.highest[s.blend] = std::max(info.highest[s.blend], s.layer);
    for (int b = 0; b < blend_code::kCount; ++b) table[b] = std::max(table[b], info.highest[b]);
  }
}

namespace {
// The visitor sees a frame with null container and slot, then each container with a null slot,
// then its slots. A result of 0 ends the whole walk. A negative one skips what lies inside: a
// frame's containers, though its children are still visited, or a container's slots.
int WalkFrame(CModel* model, const std::shared_ptr<D3DFrame>& frame, const CModel::Visitor& visitor, void* context) {
  if (!frame) return 1;
  int r = visitor(model, frame.get(), nullptr, nullptr, context);
  if (r == 0) return 0;
  if (r > 0) {
    for (auto mc = frame->MeshContainer; mc; mc = mc->Next) {
      int c = visitor(model, frame.get(), mc.get(), nullptr, context);
      if (c == 0) return 0;
      if (c < 0) continue;
      if (auto* slots = model->Slots(mc.get()))
        for (auto& s : *slots) {
          int v = visitor(model, frame.get(), mc.get(), &s, context);
          if (v == 0) return 0;
        }
    }
  }
  if (WalkFrame(model, frame->FirstChild, visitor, context) == 0) return 0;
  return WalkFrame(model, frame->Sibling, visitor, context);
}
}  // namespace

int CModel::WalkFrames(const Visitor& visitor, void* context) {
  // A model without an object gives 1, the same as a walk that ran to its end.
  if (!object) return 1;
  return WalkFrame(this, object->RootFrame, visitor, context);
}

// Tests the bounding sphere in view space against near and far, then its projected circle against
// the screen. A model without layer info counts as not visible.
bool CModel::IsVisible() const {
  const ModelLayerInfo* info = LayerInfo();
  if (!info || !D3dapp) return false;
  const D3DXMATRIX m = Combined() * D3dapp->View;
  D3DXVECTOR3 v;
  D3DXVec3TransformCoord(&v, &info->centre, &m);
  const float r = info->radius;
  const float nearZ = D3dapp->Near, farZ = D3dapp->Far;
  // Rejects a sphere lying wholly before the near plane or beyond the far plane. With near 1,
  // centre z 0 and radius 2 it reaches z 2 and is kept.
  if (nearZ > v.z + r || farZ < v.z - r) return false;
  const float w = float(D3dapp->PresentParameters.BackBufferWidth);
  const float h = float(D3dapp->PresentParameters.BackBufferHeight);
  const D3DXMATRIX& p = D3dapp->Projection;
  // Maps a view-space point to pixels with y pointing down: at width 800, a projected x of 0 gives
  // 400 and 1 gives 800. A zero w gives the screen centre instead of a division by zero.
  auto screen = [&](const D3DXVECTOR3& q, float* sx, float* sy) {
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &q, &p);
    const float iw = c.w != 0 ? 1.0f / c.w : 0.0f;
    *sx = (c.x * iw * 0.5f + 0.5f) * w;
    *sy = (0.5f - c.y * iw * 0.5f) * h;
  };
  // Uses the sphere's nearest depth, where it looks largest, clamped so that the point projected
  // is never in front of the near plane.
  const float d = std::clamp(v.z - r, nearZ, farZ);
  float rx, ry;
  screen(D3DXVECTOR3(r, 0, d), &rx, &ry);
  // The pixel radius is how far a point r to the right of the view axis lands from the screen
  // centre: at width 800, rx 500 gives 100, so centres with sx between -100 and 900 pass.
  const float R = rx - w * 0.5f;
  float sx, sy;
  screen(D3DXVECTOR3(v.x, v.y, std::clamp(v.z, nearZ, farZ)), &sx, &sy);
  return -R < sx && sx < w + R && -R < sy && sy < h + R;
}
