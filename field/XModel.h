#pragma once
// A placed instance of an X-file object as the field draws it: every material
// of every mesh container gets a slot (blend code, layer, kind bits, hooks,
// run-time extension) that the field's renderer draws group by group, either
// model by model or sorted by depth in view.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DObject.h"
#include "field/MaterialText.h"

class CModel;
struct SMeshMaterialSlot;

/// The run-time material record of a field material.
struct SFieldMaterialExtend : _SMaterialExtend, SCommonMaterialExtend {
  /// The blend code as it stood after attach; a fully opaque @trans material returns to it.
  int32_t baseBlend = 0;
  /// The vertex colours kept for @bump materials.
  std::vector<uint32_t> savedColors;
  int32_t reserved = 0;
};

/// A draw hook (non-zero: handled) or the attach hook (negative: abort the load).
using MaterialHook = int (*)(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot,
                             void* context);
/// An update hook with the elapsed seconds.
using MaterialUpdateHook = int (*)(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot,
                                   void* context, double dt);

/// Blend codes of the material texts.
namespace blend_code {
inline constexpr int32_t kCopy = 0, kAlpha = 1, kAdd = 3, kSub = 4, kAlpha2 = 6, kMask = 7, kCopym = 8, kCopya = 9,
                         kMulti = 10, kNone = 11, kAnti = 12, kAlpha3 = 13;
inline constexpr int32_t kCount = 32;
}  // namespace blend_code

/// One material of a mesh container as the field draws it.
struct SMeshMaterialSlot {
  int32_t material = 0;
  int32_t blend = 0;
  int32_t layer = 0;
  uint32_t flags = 0;
  /// The sorted distinct vertex indices of the subset.
  std::vector<uint32_t> vertices;
  D3DXVECTOR3 centre{0, 0, 0};
  MaterialUpdateHook update = nullptr;
  MaterialHook draw = nullptr;
  std::unique_ptr<SFieldMaterialExtend> extension;
};

/// The layers one object uses, kept with the object while models hold it.
struct ModelLayerInfo {
  D3DXVECTOR3 boundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  D3DXVECTOR3 boundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  D3DXVECTOR3 centre{0, 0, 0};
  float radius = 0;
  int32_t highest[blend_code::kCount];
  ModelLayerInfo() { std::fill(std::begin(highest), std::end(highest), -1); }
};

/// The all-layers value of a layer argument.
inline constexpr int32_t kAllLayers = 2147483647;

/// The field clock in seconds (advanced by `CFieldMap::UpdateAll`).
double& FieldClock();

class CModel {
 public:
  /// Flag bits.
  static constexpr int32_t kDrawn = 1, kUpdated = 2, kFollowFieldClock = 4;

  CModel();
  virtual ~CModel();
  CModel(const CModel&) = delete;
  CModel& operator=(const CModel&) = delete;

  /// Loads or shares the object of an X file and builds its slots; the context reaches the attach hook.
  HRESULT Load(const char* path, void* context, int copy);
  /// Drops the model's object.
  void Release();

  static void Update(CModel* model, double dt, void* context);
  /// Draws the matching slots of every listed drawn model; returns 0.
  static int DrawBlend(int32_t blend, int32_t layer, uint32_t kinds, void* context);
  static int DrawBlendSorted(int backToFront, int32_t blend, int32_t layer, uint32_t kinds, void* context);
  /// The process-wide highest layer of a blend code (-1: none).
  static int32_t HighestLayer(int32_t blend);
  static void RefreshLayers();

  /// Visitor of `WalkFrames`: (model, frame, container or null, slot or null, context); 0 ends the walk,
  /// negative skips what lies inside.
  using Visitor = std::function<int(CModel*, D3DFrame*, D3DMesh*, SMeshMaterialSlot*, void*)>;
  int WalkFrames(const Visitor& visitor, void* context);
  bool IsVisible() const;

  /// The combined transform (base transform × placement).
  D3DXMATRIX Combined() const { return baseTransform * placement; }
  /// The slots of a container of this model's object (empty when none).
  std::vector<SMeshMaterialSlot>* Slots(D3DMesh* container) const;
  const ModelLayerInfo* LayerInfo() const;

  int32_t count = 1;
  std::shared_ptr<D3DObject> object;
  D3DXMATRIX placement = kIdentityMatrix;
  D3DXMATRIX baseTransform = kIdentityMatrix;
  double clock = 0;
  double speed = 1.0;
  int32_t flags = 3;
  /// The path the object was loaded from (the key of map look-ups).
  std::string path;

  /// The attach hook the slot walk runs (set by the field map's loader).
  static MaterialHook attachHook;

 private:
  void FreeSlots();
  HRESULT BuildSlots(void* context);
  void PrepareFrames();
  int DrawMatching(int32_t blend, int32_t layer, uint32_t kinds, void* context);
};

/// Every live model, in creation order.
std::vector<CModel*>& ModelList();
/// Draws one slot: its draw hook, else the material, texture and subset.
void DrawModelSlot(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot, void* context);
/// Every mesh container of a frame tree in the slot walk's order (containers, first child, next sibling).
void ForEachContainer(const std::shared_ptr<D3DFrame>& frame, const std::function<bool(D3DFrame*, D3DMesh*)>& fn);

/// The distinct vertex indices of the faces of one attribute id, ascending.
HRESULT GatherSubsetVertexIndices(const D3DMesh* container, uint32_t attribute, std::vector<uint32_t>* out);
/// The slot's vertex list (emptied first; empty on failure).
HRESULT BuildSubsetVertexList(std::vector<uint32_t>* list, const D3DMesh* container, uint32_t material);
/// The box of the listed vertices' positions.
HRESULT GetSubsetBounds(const std::vector<uint32_t>& list, const D3DMesh* container, D3DXVECTOR3* min,
                        D3DXVECTOR3* max);
/// The centre of that box; the zero vector when it fails.
D3DXVECTOR3 GetSubsetCentre(const std::vector<uint32_t>& list, const D3DMesh* container);
