#pragma once
// Everything the device was told, so that every Get answers from what was
// set, with Direct3D's own initial values before anything was set.

#include <cstdint>
#include <map>
#include <memory>

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/Resources.h"

/// One light slot: the record and whether it is on.
struct LightSlot {
  D3DLIGHT9 light;
  bool enabled = false;
};

/// One vertex stream binding.
struct StreamSource {
  std::shared_ptr<IDirect3DVertexBuffer9> buffer;
  uint32_t offset = 0;
  uint32_t stride = 0;
  uint32_t frequency = 1;
};

/// The device's kept state.
struct DeviceState {
  uint32_t renderStates[kRenderStateCount] = {};
  uint32_t samplerStates[kMaxSamplers][kSamplerStateCount] = {};
  uint32_t stageStates[kMaxTextureStages][kTextureStageStateCount] = {};
  D3DMATRIX view = kIdentityMatrix, projection = kIdentityMatrix;
  D3DMATRIX textureTransforms[kMaxTextureStages];
  std::map<uint32_t, D3DMATRIX> worlds;
  std::map<uint32_t, LightSlot> lights;
  D3DMATERIAL9 material;
  D3DVIEWPORT9 viewport;
  float clipPlanes[kMaxClipPlanes][4] = {};
  RECT scissor;
  uint32_t fvf = 0;
  std::shared_ptr<IDirect3DVertexDeclaration9> declaration;
  StreamSource streams[4];
  std::shared_ptr<IDirect3DIndexBuffer9> indices;
  std::shared_ptr<IDirect3DBaseTexture9> textures[kMaxSamplers];
  std::shared_ptr<IDirect3DSurface9> renderTargets[4];
  std::shared_ptr<IDirect3DSurface9> depthStencil;

  /// Direct3D's initial values; the depth test starts on when the device has a depth buffer.
  void SetDefaults(bool hasDepthBuffer);
  /// The world matrix of an index (identity when never set).
  const D3DMATRIX& World(uint32_t index = 0) const;
};

/// What a Clear may touch: the viewport, within the scissor rectangle while the scissor test is on.
RECT ClearArea(const DeviceState& state);
/// The initial value of a render state (0 for states Direct3D does not define).
uint32_t DefaultRenderState(uint32_t state, bool hasDepthBuffer);
/// The initial value of a texture-stage state on a stage.
uint32_t DefaultStageState(uint32_t stage, uint32_t type);
/// The initial value of a sampler state.
uint32_t DefaultSamplerState(uint32_t type);
/// Whether a projection keeps w at 1 (no perspective): Direct3D's table fog
/// then reads the depth-buffer z instead of the eye depth.
bool IsAffineProjection(const D3DMATRIX& m);
/// The bits of a float as a state value.
uint32_t FloatBits(float value);
/// A state value's bits as a float.
float BitsFloat(uint32_t bits);
