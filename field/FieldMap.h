#pragma once
// A field map: one X mesh as a `CModel` with the per-material settings of its
// material text, the list of live maps, and the one render state all maps
// share (features, render targets, shadow map, pass flags, layer hook, water
// plane).

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DEffect.h"
#include "field/EnvironmentText.h"
#include "field/MaterialText.h"
#include "field/XModel.h"

struct ShadowMapState;

/// Feature bits of the field renderer beyond the material flags.
namespace field_feature {
inline constexpr uint32_t kBackground = 0x01000000, kSky = 0x02000000, kUnderWater = 0x04000000,
                          kGlare = 0x08000000, kShadow = 0x30000000, kLoadExtras = 0x3B000000;
}

/// Pass flags: which view the material hooks draw.
namespace field_pass {
inline constexpr uint32_t kReflect = 0x20, kUnderWater = 0x04000000, kCaster = 0x10000000, kReceiver = 0x20000000,
                          kShadow = 0x30000000;
}

/// The settings the field renderer reads (filled from the main settings at start; tests set them).
struct FieldRenderSettings {
  int32_t fieldReduce = 0;  ///< "FieldReduce"
  int32_t charReduce = 0;   ///< "CharReduce" (the scene's sprites)
  int32_t reflectLevel = 1;  ///< "ReflectLevel"
  int32_t bumpEnable = 1;    ///< "BumpEnable"
  int32_t glareEnable = 1;   ///< "GlareEnable"
  int32_t shadowEnable = 1;  ///< "ShadowEnable"
};
FieldRenderSettings& GetFieldRenderSettings();

/// The NormalMap effect of the field and its technique.
struct NormalMapHolder {
  D3DEffect* effect = nullptr;  ///< one reference held
  int32_t technique = 2;
  /// Two values nothing fills; the reflection's aspect is their ratio (1 when they leave it open).
  float width = 0, height = 0;
};

/// Called between the blend groups of a map draw: (group code, pass flags, draw context); 0 ends the draw.
using FieldLayerHook = std::function<int(int code, uint32_t passFlags, void* context)>;

/// The one state of the field renderer, shared by every live map.
struct FieldRenderState {
  FieldRenderState();
  ~FieldRenderState();
  /// Back to the state of a first map: nothing made, no water, no pick point.
  void Reset();
  /// Releases the textures, the shadow map and the NormalMap effect (the last map went).
  void ReleaseResources();

  uint32_t features = 0;
  NormalMapHolder normalMap;
  D3DTextureHolder background, reflect, under, sky, scene, glare;
  /// The glare's streaks summed down the columns of "GLARE", a band per horizontal stretch.
  D3DTextureHolder glareColumns;
  std::unique_ptr<ShadowMapState> shadow;
  /// The one-draw glare composition (one reference held), and whether loading it already failed.
  D3DEffect* glareEffect = nullptr;
  bool glareEffectFailed = false;
  uint32_t passFlags = 0;
  FieldLayerHook layerHook;
  D3DXVECTOR3 waterPoint{0, 0, 0};
  D3DXVECTOR3 waterNormal{0, 0, 0};
  D3DXPLANE waterPlane{0, 0, 0, 0};
  D3DXVECTOR3 pickPoint{FLT_MAX, FLT_MAX, FLT_MAX};
};

FieldRenderState& GetFieldRenderState();

/// What the attach hook gets while one map loads.
struct SFieldLoadContext {
  CXFileExtend* text = nullptr;
  SFieldEnvironment* environment = nullptr;
  uint32_t flags = 0;
  D3DXVECTOR3 waterSum{0, 0, 0};
  float waterLowest = 0;
  D3DXVECTOR3 waterNormal{0, 0, 0};
  int32_t waterCount = 0;
};

class CFieldMap {
 public:
  CFieldMap();
  virtual ~CFieldMap();
  CFieldMap(const CFieldMap&) = delete;
  CFieldMap& operator=(const CFieldMap&) = delete;

  /// Loads (or replaces) the map's model; null on failure (the map then has none).
  CModel* Load(const char* path, CXFileExtend* text, SFieldEnvironment* environment, int reserved, int option);
  /// The first map whose model came from that file (paths as the file layer resolves them, any case), or null.
  static CFieldMap* FindByModelName(const char* name);
  /// Advances the field clock and every updated model; returns 0.
  static int UpdateAll(void* context, double dt);

  int32_t count = 1;
  CModel* model = nullptr;

 private:
  void DropModel();
};

/// Every live map, in creation order.
std::vector<CFieldMap*>& FieldMapList();
/// The material text beside a mesh, or null.
std::unique_ptr<CXFileExtend> LoadXFileExtend(const char* meshPath);
/// The per-material attach hook of the map loader; returns 0.
int AttachFieldMaterial(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot, void* context);
/// Widens a container's mesh for a material's flags: with pixel shader 2.0 a declaration with a colour,
/// @multi's second texture set and @normalmap's normal, tangent and binormal (computed); else the vertex
/// format with a colour (and one more texture set for @multi). A failed clone keeps the old mesh.
void ExtendVertexLayout(D3DMesh* container, uint32_t flags);
/// Turns D3DX's tangents into the frame the NormalMap effect reads: binormal := the tangent turned about
/// the normal by atan2(-n.z, n.x), tangent := tangent x normal. E_FAIL when the mesh lacks one of the three.
HRESULT FixTangentFrame(XMesh& mesh);
/// @multi's second texture coordinates: the first set scaled by the two values, on the listed vertices.
void SetSecondTexCoords(D3DMesh* container, const std::vector<uint32_t>& vertices, float uScale, float vScale);
/// The file names of n animation frames of a texture: the trailing number counts on with its width kept
/// ("water07.png", 3: water07, water08, water09), else 0, 1, … after the name ("sea.png", 2: sea0, sea1).
std::vector<std::string> AnimeFrameNames(const std::string& textureFile, int32_t n);
