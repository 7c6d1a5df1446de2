#pragma once
// The field's shader path: the shadow map (its float target, the light-space
// fitting and its caster and receiver passes with the "ShadowMap" effect) and
// the parameters of the per-material "NormalMap" effect.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/dx/D3DEffect.h"
#include "app/dx/D3DSurface.h"
#include "app/dx/D3DTexture.h"
#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

/// The light's view and projection fitted around what the camera sees of the scene box.
struct LightSpaceFit {
  D3DXMATRIX view = kIdentityMatrix;
  D3DXMATRIX projection = kIdentityMatrix;
  /// The warp (the identity when the light and the view leave none).
  D3DXMATRIX warp = kIdentityMatrix;
  /// The points the fitting used.
  std::vector<D3DXVECTOR3> points;
};

/// Fits the light space: eye, view direction, light direction (need not be unit), the camera's
/// view × projection, the scene box. Always finite, also for a light along the view.
LightSpaceFit FitLightSpace(const D3DXVECTOR3& eye, const D3DXVECTOR3& viewDirection, const D3DXVECTOR3& lightDirection,
                            const D3DXMATRIX& viewProjection, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);

/// A unit vector perpendicular to a unit vector.
D3DXVECTOR3 AnyPerpendicular(const D3DXVECTOR3& v);

struct ShadowMapState {
  ShadowMapState();
  ~ShadowMapState();
  ShadowMapState(const ShadowMapState&) = delete;
  ShadowMapState& operator=(const ShadowMapState&) = delete;

  /// Makes the "SHADOWMAP" target in the first float format the adapter accepts, and its depth surface.
  HRESULT CreateTarget(uint32_t width, uint32_t height);
  /// Takes the "ShadowMap" effect (shared with an earlier load of the path).
  HRESULT LoadEffect(const char* path);
  /// Saves the device states, selects "RenderShadowScene", fits the light and begins the effect.
  HRESULT ComputeLightView();
  HRESULT BeginCaster();
  HRESULT EndCaster();
  HRESULT BeginReceiver();
  HRESULT EndReceiver();
  /// The saved states back, then the effect ends.
  HRESULT RestoreStates();
  /// wvp form: "mWVP" := world × view-projection slot, else "mWV" := world × view slot; with light: "mLVP".
  void SetObjectMatrices(bool wvpForm, bool withLight);
  ID3DXEffect* Effect() const { return effect && effect->Effect ? effect->Effect.get() : nullptr; }

  D3DTextureHolder texture;
  /// The caster pass's depth surface, in the surface list: a device reset lets it go and makes it anew.
  D3DSurface* depth = nullptr;
  D3DEffect* effect = nullptr;
  D3DXHANDLE technique = nullptr;
  float strength = 0.7f;
  float bias = 0.01f;
  D3DLIGHT9 light{};
  D3DXVECTOR3 boxMin{0, 0, 0}, boxMax{0, 0, 0};
  D3DXMATRIX lightProjection = kIdentityMatrix, lightView = kIdentityMatrix, viewSlot = kIdentityMatrix,
             projectionSlot = kIdentityMatrix, viewProjectionSlot = kIdentityMatrix;

 private:
  uint32_t saved_[11] = {};
  bool savedValid_ = false;
  bool casterOpen_ = false;
  std::shared_ptr<IDirect3DSurface9> savedTarget_, savedDepth_;
  D3DVIEWPORT9 savedViewport_{};
};

/// The receiver parameters of a material: "SceneTex", the matrices, "LightAmbient" := 1 − strength × alpha.
void SetShadowReceiverMaterial(D3DTexture* texture, float alpha);
/// Takes the "NormalMap" effect into the shared holder (dropping the old one).
HRESULT LoadNormalMapEffect(const char* path);
/// Selects technique 0..7 by name and begins the effect and its pass 0; E_FAIL without it.
HRESULT BeginMaterialTechnique(int index);
/// The NormalMap parameters of one material, committed.
HRESULT SetMaterialEffectParams(D3DTexture* texture, D3DTexture* normalMap, D3DTexture* reflect, D3DTexture* cube,
                                D3DTexture* under, float water1, float water2, float normalMapValue);
/// Ends the pass and the effect.
HRESULT EndMaterialTechnique();
/// The technique names of the NormalMap effect by index.
const char* NormalMapTechniqueName(int index);
