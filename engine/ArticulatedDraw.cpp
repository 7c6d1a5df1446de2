// Placement, bounds and drawing of the SpriteStudio 5 player.

#include <algorithm>
#include <cmath>

#include "app/dx/D3DApplication.h"
#include "engine/Articulated.h"
#include "engine/ArticulatedDrawContext.h"

namespace articulated {

namespace {

/// Screen pixels between the root and the points that measure its scale.
constexpr float kMeasurePixels = 16;
/// Depth step toward the viewer that measures the depth offset's direction.
constexpr float kMeasureDepth = 0.1f;

// Corners come as LT, RT, LB, RB, so the two triangles (2,0,1) and (1,3,2) share the RT-LB
// diagonal.
constexpr uint16_t kQuadIndices[6] = {2, 0, 1, 1, 3, 2};
// One triangle per edge (0-1, 1-3, 3-2, 2-0), all meeting at vertex 4.
constexpr uint16_t kFanIndices[12] = {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4};

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

// Gives the comparison that also rejects equal depth, so a part in the stencil pass cannot pass
// over a pixel already written at its own depth. A saved value of 0 counts as LESSEQUAL, as it
// does in the single pass.
uint32_t StrictZFunc(uint32_t saved) {
  switch (saved) {
    case D3DCMP_LESSEQUAL:
      return D3DCMP_LESS;
    case D3DCMP_GREATEREQUAL:
      return D3DCMP_GREATER;
    case 0:
      return D3DCMP_LESS;
    default:
      return saved;
  }
}

// Modes outside mix to mul leave the device untouched. Mix and add switch separate alpha off, so
// the alpha factors set by an earlier sub or mul stop applying.
void SetBlendStates(IDirect3DDevice9* d, int32_t mode) {
  switch (mode) {
    case kModeMix:
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
      d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
      break;
    case kModeAdd:
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
      d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
      break;
    // Takes the source from the destination: 0.8 under a source of 0.5 at alpha 0.4 gives 0.8 -
    // 0.2 = 0.6.
    case kModeSub:
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
      d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
      d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_REVSUBTRACT);
      d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
      d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_DESTALPHA);
      break;
    // Colour becomes destination times source with no alpha in it, so only a white source leaves
    // the destination alone; SetMultiplyStages supplies that white.
    case kModeMul:
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
      d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
      d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
      d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
      d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_INVSRCALPHA);
      d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
      break;
    default:
      break;
  }
}

/// Transparent texels turn white before multiplying.
void SetMultiplyStages(ArticulatedDrawContext& c, bool on) {
  IDirect3DDevice9* d = c.device();
  // The flag mirrors the device, so stages 1 and 2 are touched only on a change.
  if (on == c.MultiplyStages) return;
  c.MultiplyStages = on;
  if (on) {
    uint32_t result = D3DTA_CURRENT;
    d->GetTextureStageState(0, D3DTSS_RESULTARG, &result);
    // Stage 1 mixes the stage 0 colour with the white texture factor by alpha: colour 0.4 at alpha
    // 0.25 becomes 0.4 * 0.25 + 1 * 0.75 = 0.85. Alpha itself passes through unchanged.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_RESULTARG, result);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  } else {
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
}

}  // namespace

// Measures scale by stepping 16 pixels right and down from the projected point and unprojecting
// back to world lengths. TargetSizeX and TargetSizeY are thus the world lengths 16 pixels must
// span for scale 1: if they span 2 units and the target is 4, the scale is 2.
void CArticulated::UpdateRootPlacement(const camera_t& camera) {
  const D3DXVECTOR3 w(WorldX, WorldY, WorldZ);
  const D3DXVECTOR3 p = camera.Project(w);
  const D3DXVECTOR3 up = camera.Project(w + D3DXVECTOR3(0, 1, 0));
  const D3DXVECTOR3 right(p.x + kMeasurePixels, p.y, p.z);
  const D3DXVECTOR3 u1 = camera.Unproject(right);
  const D3DXVECTOR3 u2 = camera.Unproject(D3DXVECTOR3(p.x, p.y + kMeasurePixels, p.z));
  const D3DXVECTOR3 u3 = camera.Unproject(D3DXVECTOR3(p.x, p.y, p.z - kMeasureDepth));
  D3DXPlaneFromPoints(&RootPlane, &p, &up, &right);
  const float l1 = Distance(u1, w), l2 = Distance(u2, w), l3 = Distance(u3, w);
  float depth = p.z;
  // Moves DepthOffset world units along the unit vector toward the viewer and keeps only the
  // resulting z, so the screen position stays put. The zero test avoids dividing by a collapsed
  // step.
  if (DepthOffset != 0 && l3 != 0) depth = camera.Project(w + (u3 - w) * (DepthOffset / l3)).z;
  const float sx = l1 != 0 ? TargetSizeX / l1 : 0, sy = l2 != 0 ? TargetSizeY / l2 : 0;
  // An unchanged placement leaves RootDirty as it was, so a still root asks for no rebuild.
  if (sx != ScaleX || sy != ScaleY || p.x != ScreenX || p.y != ScreenY || depth != Depth) {
    ScaleX = sx;
    ScaleY = sy;
    ScreenX = p.x;
    ScreenY = p.y;
    Depth = depth;
    RootDirty = true;
  }
}

bool CArticulated::Drawable(const part_state_t& s, const std::vector<int32_t>& modes) const {
  // The binary search needs modes in ascending order. Passing this test also guarantees the cell
  // map that DrawPart dereferences.
  return s.part && s.part->type == kPartNormal && s.cell_map &&
         std::binary_search(modes.begin(), modes.end(), EffectiveBlendMode(s));
}

float_rect_t CArticulated::GetBounds(const std::vector<int32_t>& modes) {
  float_rect_t at{ScreenX, ScreenY, ScreenX, ScreenY};
  if (!Show) return at;
  if (Use3D) {
    IDirect3DDevice9* device = D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr;
    UpdateRootPlacement(camera_t::FromDevice(device, false));
    // The placement may just have moved the root, so the empty fallback rectangle is taken again.
    at = {ScreenX, ScreenY, ScreenX, ScreenY};
  }
  // Written as a negated range so that a NaN depth also leaves here.
  if (!(Depth >= 0 && Depth <= 1)) return at;
  // Evaluation comes first, so that the screen vertices are built from the current frame.
  EvaluateIfNeeded();
  TransformToScreen();
  bool any = false;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  for (size_t i : drawList_) {
    const part_state_t& s = parts_[i];
    if (!Drawable(s, modes)) continue;
    for (int k = 0; k < (s.corners ? 5 : 4); ++k) {
      // Fractions are dropped before comparing and half a pixel is added at the end: 10.9 becomes
      // 10, then 10.5.
      const int32_t x = SaturatingInt(s.vertices[k].x), y = SaturatingInt(s.vertices[k].y);
      if (!any) {
        left = right = x;
        top = bottom = y;
        any = true;
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (!any) {
    left = right = SaturatingInt(ScreenX);
    top = bottom = SaturatingInt(ScreenY);
  }
  return {left + 0.5f, top + 0.5f, right + 0.5f, bottom + 0.5f};
}

void CArticulated::Draw(ArticulatedDrawContext& context, const std::vector<int32_t>& modes) {
  bool shown = Show && alpha_ > 0 && (color_ >> 24) > 0;
  Ptr self = weak_from_this().lock();
  // The handler runs even for a hidden or fully transparent player and may turn the local switch
  // either way; Show itself is not changed. The pointer is null when no shared_ptr owns the
  // player.
  if (PreDrawHandler) PreDrawHandler(self, shown, modes);
  IDirect3DDevice9* d = context.device();
  if (!shown || !current_ || !d) return;
  if (Use3D) UpdateRootPlacement(context.Camera);
  if (!(Depth >= 0 && Depth <= 1)) return;
  EvaluateIfNeeded();
  TransformToScreen();
  // Forgetting the mode makes the first part announce its blend mode to the handler, even if the
  // previous draw ended in the same one.
  if (BlendHandler) context.CurrentMode = kModeUnset;
  // An earlier stencil draw leaves these three states off, so the saved values are put back before
  // either path.
  d->SetRenderState(D3DRS_ZENABLE, context.Saved(D3DRS_ZENABLE));
  d->SetRenderState(D3DRS_ZWRITEENABLE, context.Saved(D3DRS_ZWRITEENABLE));
  d->SetRenderState(D3DRS_ALPHATESTENABLE, context.Saved(D3DRS_ALPHATESTENABLE));

  size_t count = 0;
  for (size_t i : drawList_) count += Drawable(parts_[i], modes) ? 1 : 0;

  // With two or more parts, a first pass settles depth and marks the covered pixels in the
  // stencil, and a second blends the colours there. A lone part needs no such split.
  if (context.UseStencil && count >= 2) {
    D3DFORMAT depthFormat = D3dapp ? D3dapp->PresentParameters.AutoDepthStencilFormat : D3DFMT_UNKNOWN;
    const uint32_t mask = depthFormat == D3DFMT_D24S8 ? 255 : depthFormat == D3DFMT_D24X4S4 ? 15 : 1;
    // Each draw takes a fresh reference value, so old marks do not match and no clear is needed
    // until the value wraps. With 8 bits, 255 + 1 masks to 0, which forces a clear and a restart
    // at 1; with a mask of 1 that happens on every second step at the latest.
    context.StencilRef = (context.StencilRef + 1) & mask;
    if (context.StencilRef == 0) {
      if (context.LastClear) {
        float_rect_t r = *context.LastClear;
        context.ClearStencil(&r);
      } else {
        context.ClearStencil(nullptr);
      }
      context.StencilRef = 1;
    }
    d->SetRenderState(D3DRS_STENCILREF, context.StencilRef);
    d->SetRenderState(D3DRS_ZFUNC, StrictZFunc(context.Saved(D3DRS_ZFUNC)));
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    // Runs against drawing order, so the topmost part writes its depth first and parts at equal
    // depth behind it fail the strict test.
    for (auto it = drawList_.rbegin(); it != drawList_.rend(); ++it)
      if (Drawable(parts_[*it], modes)) DrawPart(context, parts_[*it], 1);
    // Depth was already decided in the first pass and would now reject the parts themselves, so
    // only the stencil mark limits the colours, blended in drawing order.
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    for (size_t i : drawList_)
      if (Drawable(parts_[i], modes)) DrawPart(context, parts_[i], 2);
  } else {
    const uint32_t zfunc = context.Saved(D3DRS_ZFUNC);
    d->SetRenderState(D3DRS_ZFUNC, zfunc ? zfunc : uint32_t(D3DCMP_LESSEQUAL));
    d->SetRenderState(D3DRS_STENCILENABLE, 0);
    for (size_t i : drawList_)
      if (Drawable(parts_[i], modes)) DrawPart(context, parts_[i], 0);
  }

  // Closes the last mode reported to the handler. CurrentMode is forgotten too, so the next part
  // drawn sets its blend states again.
  if (context.ReportedMode >= 0) {
    const int32_t reported = context.ReportedMode;
    context.ReportedMode = -1;
    context.CurrentMode = kModeUnset;
    if (BlendHandler) BlendHandler(self, reported, 1);
  }
}

void CArticulated::DrawPart(ArticulatedDrawContext& c, part_state_t& s, int pass) {
  IDirect3DDevice9* d = c.device();
  const int32_t mode = EffectiveBlendMode(s);
  // The stencil pass writes no colour, so blend changes wait for a pass that does.
  if (pass != 1 && mode != c.CurrentMode) {
    c.CurrentMode = mode;
    int32_t apply = mode;
    if (BlendHandler) {
      // The handler is called with the multiply stages off; the old mode is ended before the new
      // one begins.
      SetMultiplyStages(c, false);
      Ptr self = weak_from_this().lock();
      if (c.ReportedMode >= 0) BlendHandler(self, c.ReportedMode, 1);
      c.ReportedMode = mode;
      apply = BlendHandler(self, mode, 0);
    }
    // A handler returning kModeNone keeps whatever blend states it set itself.
    if (apply != kModeNone) SetBlendStates(d, apply);
    if (apply >= kModeMix && apply <= kModeMul) SetMultiplyStages(c, apply == kModeMul);
  }

  const cell_map_t& map = *s.cell_map->map;
  uint32_t address = D3DTADDRESS_WRAP;
  uint32_t minFilter = c.MinFilter, magFilter = c.MagFilter;
  if (map.override_texture_settings) {
    if (map.wrap_mode == kWrapClamp) address = D3DTADDRESS_CLAMP;
    if (map.wrap_mode == kWrapMirror) address = D3DTADDRESS_MIRROR;
    if (map.filter_mode == kFilterLinear) minFilter = magFilter = D3DTEXF_LINEAR;
  }
  // The assignment inside the call keeps the context's cached sampler value in step with the
  // device.
  if (address != c.AddressU) d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.AddressU = address);
  if (address != c.AddressV) d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.AddressV = address);
  if (minFilter != c.SamplerMin) d->SetSamplerState(0, D3DSAMP_MINFILTER, c.SamplerMin = minFilter);
  if (magFilter != c.SamplerMag) d->SetSamplerState(0, D3DSAMP_MAGFILTER, c.SamplerMag = magFilter);

  // Pixel centres lie on whole coordinates for these vertices, so edges go to halves to line
  // texels up under point filtering: 10.2 becomes 9.5. The stored vertices are changed, so pass 2
  // reuses what pass 1 snapped.
  if (pass != 2 && (minFilter == D3DTEXF_POINT || magFilter == D3DTEXF_POINT))
    for (auto& v : s.vertices) {
      v.x = std::floor(v.x + 0.5f) - 0.5f;
      v.y = std::floor(v.y + 0.5f) - 0.5f;
    }

  D3D_SetTexture(0, s.cell_map->texture ? s.cell_map->texture->get() : nullptr);
  if (s.corners)
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 5, 4, kFanIndices, D3DFMT_INDEX16, s.vertices,
                              sizeof(screen_vertex_t));
  else
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16, s.vertices,
                              sizeof(screen_vertex_t));
}

}  // namespace articulated
