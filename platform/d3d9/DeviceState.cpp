/*
 * Fills a DeviceState with Direct3D's initial values and answers a few questions about what it
 * holds. SetDefaults walks the state tables by index and asks the matching Default function for
 * each entry, so a changed default belongs in those switches, not in the loops. States are kept as
 * raw 32-bit words, and float-valued ones go in through FloatBits and come back through BitsFloat.
 * ClearArea, World and IsAffineProjection only read the state or matrix they are given.
 */
#include "platform/d3d9/DeviceState.h"

#include <algorithm>
#include <cstring>

uint32_t FloatBits(float value) {
  uint32_t bits;
  // Copying the bytes keeps the exact pattern without the undefined behaviour of a pointer cast:
  // 1.0f becomes 0x3F800000, where a numeric conversion would give 1.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool IsAffineProjection(const D3DMATRIX& m) {
  // With row vectors the new w is x*_14 + y*_24 + z*_34 + w*_44, so this column leaves w at 1. The
  // identity passes; a usual perspective matrix has _34 = 1 and _44 = 0 and fails.
  return m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f;
}

RECT ClearArea(const DeviceState& state) {
  const D3DVIEWPORT9& vp = state.viewport;
  RECT area{int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width), int32_t(vp.Y + vp.Height)};
  if (state.renderStates[D3DRS_SCISSORTESTENABLE]) {
    const RECT& s = state.scissor;
    // A viewport spanning 0..100 with a scissor of 80..200 gives 80..100. Without overlap the
    // edges cross: a scissor of 150..200 gives left 150 and right 100, which means there is
    // nothing to clear.
    area.left = std::max(area.left, s.left);
    area.top = std::max(area.top, s.top);
    area.right = std::min(area.right, s.right);
    area.bottom = std::min(area.bottom, s.bottom);
  }
  return area;
}

uint32_t DefaultRenderState(uint32_t state, bool hasDepthBuffer) {
  switch (state) {
    case D3DRS_ZENABLE: return hasDepthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
    case D3DRS_FILLMODE: return D3DFILL_SOLID;
    case D3DRS_SHADEMODE: return D3DSHADE_GOURAUD;
    case D3DRS_ZWRITEENABLE: return 1;
    case D3DRS_LASTPIXEL: return 1;
    case D3DRS_SRCBLEND: return D3DBLEND_ONE;
    case D3DRS_DESTBLEND: return D3DBLEND_ZERO;
    case D3DRS_CULLMODE: return D3DCULL_CCW;
    case D3DRS_ZFUNC: return D3DCMP_LESSEQUAL;
    case D3DRS_ALPHAFUNC: return D3DCMP_ALWAYS;
    case D3DRS_FOGEND: return FloatBits(1.0f);
    case D3DRS_FOGDENSITY: return FloatBits(1.0f);
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS: return D3DSTENCILOP_KEEP;
    case D3DRS_STENCILFUNC:
    case D3DRS_CCW_STENCILFUNC: return D3DCMP_ALWAYS;
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_MULTISAMPLEMASK:
    case D3DRS_BLENDFACTOR: return 0xFFFFFFFFu;
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_MULTISAMPLEANTIALIAS: return 1;
    case D3DRS_DIFFUSEMATERIALSOURCE: return D3DMCS_COLOR1;
    case D3DRS_SPECULARMATERIALSOURCE: return D3DMCS_COLOR2;
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_MINTESSELLATIONLEVEL:
    case D3DRS_MAXTESSELLATIONLEVEL:
    case D3DRS_ADAPTIVETESS_Z: return FloatBits(1.0f);
    case D3DRS_POINTSIZE_MAX: return FloatBits(64.0f);
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3: return 0xF;
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA: return D3DBLENDOP_ADD;
    case D3DRS_POSITIONDEGREE: return 3;  // cubic
    case D3DRS_NORMALDEGREE: return 1;    // linear
    case D3DRS_DEBUGMONITORTOKEN: return 0xFFFFFFFFu;
    case D3DRS_SRCBLENDALPHA: return D3DBLEND_ONE;
    case D3DRS_DESTBLENDALPHA: return D3DBLEND_ZERO;
    // Also reached by indexes that name no state, because SetDefaults asks for the whole range
    // below kRenderStateCount.
    default: return 0;
  }
}

uint32_t DefaultStageState(uint32_t stage, uint32_t type) {
  switch (type) {
    // Only stage 0 starts active. MakeFixedFunctionKey stops at the first disabled colour
    // operation, so the defaults yield a single stage.
    case D3DTSS_COLOROP: return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP: return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1: return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG: return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX: return stage;
    default: return 0;
  }
}

uint32_t DefaultSamplerState(uint32_t type) {
  switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW: return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER: return D3DTEXF_POINT;
    case D3DSAMP_MAXANISOTROPY: return 1;
    default: return 0;
  }
}

void DeviceState::SetDefaults(bool hasDepthBuffer) {
  for (uint32_t s = 0; s < kRenderStateCount; ++s) renderStates[s] = DefaultRenderState(s, hasDepthBuffer);
  for (uint32_t i = 0; i < kMaxSamplers; ++i)
    for (uint32_t t = 0; t < kSamplerStateCount; ++t) samplerStates[i][t] = DefaultSamplerState(t);
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    for (uint32_t t = 0; t < kTextureStageStateCount; ++t) stageStates[i][t] = DefaultStageState(i, t);
  view = projection = kIdentityMatrix;
  for (auto& m : textureTransforms) m = kIdentityMatrix;
  worlds.clear();
  lights.clear();
  material = D3DMATERIAL9{};
  // A zeroed viewport makes ClearArea return an empty rectangle until a real one is set.
  viewport = D3DVIEWPORT9{};
  std::memset(clipPlanes, 0, sizeof clipPlanes);
  scissor = RECT{};
  fvf = 0;
  declaration.reset();
  // Assigning a fresh StreamSource releases the buffer and puts the frequency back to 1, which
  // plain zeroing would not.
  for (auto& s : streams) s = StreamSource{};
  indices.reset();
  for (auto& t : textures) t.reset();
  for (auto& t : renderTargets) t.reset();
  depthStencil.reset();
}

const D3DMATRIX& DeviceState::World(uint32_t index) const {
  auto it = worlds.find(index);
  // Using find leaves the map unchanged for an unset index. A reference into the map dies when
  // SetDefaults clears worlds.
  return it == worlds.end() ? kIdentityMatrix : it->second;
}
