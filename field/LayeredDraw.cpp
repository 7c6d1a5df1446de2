/*
 * Draws the field's geometry one blend group after another, setting the device states that a group
 * needs before its CModel draw call. Solid and alpha-tested groups come first and write depth; the
 * multiply, subtract, alpha and add groups follow with depth writing off, and faded @trans
 * geometry comes last. With shadows on, the first part runs three times: normal, caster and
 * receiver. The shared FieldRenderState supplies the feature bits, the shadow map and the hook,
 * and its passFlags tell the hook which pass is running.
 */
#include "field/LayeredDraw.h"

#include <algorithm>

#include "app/dx/D3DApplication.h"
#include "field/FieldMap.h"
#include "field/MaterialDraw.h"
#include "field/ShadowMap.h"

namespace {

// These bits serve two uses: they are tested against state.features, and they choose the geometry
// groups in the draw calls. 0x9 is kOrdinary and kTrans together.
constexpr uint32_t kOrdinary = 0x1, kPoket = 0x2, kClip = 0x4, kTrans = 0x8, kOrdinaryAndTrans = 0x9;

// A negative highest layer means that nothing uses the blend, so the caller can skip the draw and
// its state changes.
bool Used(int32_t blend) { return CModel::HighestLayer(blend) >= 0; }

}  // namespace

// Returns 1 after the whole sequence and 0 as soon as the hook asks to stop. D3dapp and its device
// must exist.
int DrawFieldLayers(void* context) {
  auto& d = *D3dapp->Device;
  FieldRenderState& state = GetFieldRenderState();
  // Without a hook the draw goes on. The codes come in the order 32, 0 (once per shadow pass), 10,
  // 4, 1, 6, 3, 13.
  auto hook = [&](int code) { return !state.layerHook || state.layerHook(code, state.passFlags, context) != 0; };
  const bool mirrored = (state.passFlags & field_pass::kReflect) != 0;
  auto rs = [&](D3DRENDERSTATETYPE s, uint32_t v) { d.SetRenderState(s, v); };

  // Mirroring reverses the winding of triangles, so the reflected view has to cull the opposite
  // side.
  rs(D3DRS_CULLMODE, mirrored ? D3DCULL_CW : D3DCULL_CCW);
  if (!hook(32)) return 0;

  // Read after hook 32, so filters or a cull mode set by the hook are the ones kept and put back
  // later.
  uint32_t minFilter = 0, magFilter = 0, anisotropy = 0, passCull = 0;
  d.GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  d.GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
  d.GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &anisotropy);
  d.GetRenderState(D3DRS_CULLMODE, &passCull);
  // Anisotropic (3) is lowered to linear (2), while point (1) and none (0) stay as they are.
  const uint32_t clampedMin = std::min<uint32_t>(minFilter, D3DTEXF_LINEAR);
  const uint32_t clampedMag = std::min<uint32_t>(magFilter, D3DTEXF_LINEAR);
  auto clamped = [&] { SetStageFilters(0, 1, clampedMin, clampedMag, 0); };
  auto filtersBack = [&] { SetStageFilters(0, 1, minFilter, magFilter, anisotropy); };
  rs(D3DRS_ZWRITEENABLE, 1);
  rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  rs(D3DRS_ALPHABLENDENABLE, 0);
  rs(D3DRS_ALPHATESTENABLE, 0);

  // Stencil marks of the @clip materials (no colour written).
  if (state.features & kClip) {
    uint32_t shade = 0;
    d.GetRenderState(D3DRS_SHADEMODE, &shade);
    rs(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    rs(D3DRS_ZENABLE, 0);
    rs(D3DRS_ZWRITEENABLE, 0);
    rs(D3DRS_STENCILENABLE, 1);
    rs(D3DRS_STENCILREF, 0);
    rs(D3DRS_STENCILMASK, 0xFFFFFFFF);
    rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    // Only pixels still at 0 pass and rise to 1; a second triangle on the same pixel fails and
    // keeps it at 1. The kPoket draws below look for exactly that 1, so the stencil has to start
    // at 0.
    rs(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    rs(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    clamped();
    rs(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    rs(D3DRS_DESTBLEND, D3DBLEND_ONE);
    CModel::DrawBlend(blend_code::kCopy, kAllLayers, kClip, context);
    filtersBack();
    rs(D3DRS_SHADEMODE, shade);
    rs(D3DRS_ZENABLE, 1);
    rs(D3DRS_ZWRITEENABLE, 1);
    rs(D3DRS_STENCILENABLE, 0);
  }

  ShadowMapState* shadow = state.shadow.get();
  // Comparing with the whole mask demands all bits of kShadow. Reflected and underwater views go
  // without shadows.
  const bool shadows = shadow && (state.features & field_feature::kShadow) == field_feature::kShadow &&
                       !(state.passFlags & (field_pass::kReflect | field_pass::kUnderWater));
  // The light in slot 0 is the one that casts the shadow; it must be stored before
  // ComputeLightView runs.
  if (shadows) d.GetLight(0, &shadow->light);
  const int passes = shadows ? 3 : 1;
  for (int p = 0; p < passes; ++p) {
    // The previous round ends with culling off and blending on, so the states for solid geometry
    // are set again. This comes before BeginCaster and BeginReceiver so that it cannot overwrite
    // states they set.
    rs(D3DRS_CULLMODE, passCull);
    rs(D3DRS_ALPHABLENDENABLE, 0);
    rs(D3DRS_ALPHATESTENABLE, 0);
    rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
    rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // Nothing in the loop undoes this, so the receiver pass runs with it as well; that is why the
    // masked groups below switch filters in pass 0 only.
    if (p == 1) clamped();
    if (p == 1) {
      shadow->ComputeLightView();
      shadow->BeginCaster();
      state.passFlags |= field_pass::kCaster;
    } else if (p == 2) {
      shadow->BeginReceiver();
      state.passFlags |= field_pass::kReceiver;
    }
    if (state.features & kPoket) {
      // The caster pass ignores the stencil marks, which belong to the view on screen; the other
      // two passes draw only where the mark is 1.
      if (p == 1) {
        CModel::DrawBlend(blend_code::kCopy, kAllLayers, kPoket, context);
      } else {
        rs(D3DRS_STENCILENABLE, 1);
        rs(D3DRS_STENCILREF, 1);
        rs(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        if (p == 2) {
          CModel::DrawBlend(blend_code::kCopy, kAllLayers, kPoket, context);
        } else {
          rs(D3DRS_ALPHABLENDENABLE, 1);
          rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
          rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
          CModel::DrawBlend(blend_code::kCopy, kAllLayers, kPoket, context);
          rs(D3DRS_ALPHABLENDENABLE, 0);
          rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
          rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        }
        rs(D3DRS_STENCILENABLE, 0);
      }
    }
    CModel::DrawBlend(blend_code::kCopy, kAllLayers, kOrdinaryAndTrans, context);
    rs(D3DRS_CULLMODE, D3DCULL_NONE);
    rs(D3DRS_ALPHATESTENABLE, 1);
    if (Used(blend_code::kMask)) {
      if (p == 0) clamped();
      CModel::DrawBlend(blend_code::kMask, kAllLayers, kOrdinaryAndTrans, context);
      if (p == 0) filtersBack();
    }
    // First half of the anti group: the pixels that pass the alpha test are drawn here with the
    // solid geometry, the others after the alpha group.
    CModel::DrawBlend(blend_code::kAnti, kAllLayers, kOrdinaryAndTrans, context);
    rs(D3DRS_CULLMODE, passCull);
    if (!hook(0)) return 0;
    // The shadow passes keep the blend factors in force since BeginCaster or BeginReceiver.
    if (p == 0) {
      rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    rs(D3DRS_ALPHABLENDENABLE, 1);
    rs(D3DRS_ALPHATESTENABLE, 0);
    CModel::DrawBlendSorted(1, blend_code::kCopya, kAllLayers, kOrdinaryAndTrans, context);
    rs(D3DRS_CULLMODE, D3DCULL_NONE);
    if (Used(blend_code::kCopym)) {
      rs(D3DRS_ALPHATESTENABLE, 1);
      if (p == 0) clamped();
      CModel::DrawBlend(blend_code::kCopym, kAllLayers, kOrdinaryAndTrans, context);
      if (p == 0) filtersBack();
      rs(D3DRS_ALPHATESTENABLE, 0);
    }
    // On screen this geometry is drawn at the very end, but it has to be in the caster pass to
    // throw a shadow.
    if (p == 1 && (state.features & kTrans)) {
      rs(D3DRS_CULLMODE, passCull);
      rs(D3DRS_ALPHATESTENABLE, 1);
      CModel::DrawBlendSorted(1, blend_code::kAlpha, kAllLayers, kTrans, context);
      rs(D3DRS_ALPHATESTENABLE, 0);
    }
    if (p == 1) {
      // passFlags outlives the pass, so a bit left set would mark the later draws as caster draws.
      state.passFlags &= ~field_pass::kCaster;
      shadow->EndCaster();
    } else if (p == 2) {
      state.passFlags &= ~field_pass::kReceiver;
      shadow->EndReceiver();
    }
  }
  if (shadows) {
    shadow->RestoreStates();
    // Repeats the states that pass 0 leaves behind, so the groups below start alike with and
    // without shadows. The multiply group relies on blending already being on.
    rs(D3DRS_CULLMODE, D3DCULL_NONE);
    rs(D3DRS_ALPHABLENDENABLE, 1);
    rs(D3DRS_ALPHATESTENABLE, 0);
    rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }

  // Multiply.
  clamped();
  rs(D3DRS_CULLMODE, D3DCULL_NONE);
  // Nothing below turns depth writing on again, so blended surfaces do not hide one another.
  rs(D3DRS_ZWRITEENABLE, 0);
  rs(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  // The result is picture times source: 0.8 under a source of 0.5 becomes 0.4, and white changes
  // nothing.
  rs(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
  if (Used(blend_code::kMulti)) CModel::DrawBlend(blend_code::kMulti, kAllLayers, kOrdinaryAndTrans, context);
  if (!hook(10)) return 0;

  // Subtract, without fog or lights.
  uint32_t fog = 0, specular = 0, lighting = 0, fogColor = 0;
  d.GetRenderState(D3DRS_FOGENABLE, &fog);
  d.GetRenderState(D3DRS_SPECULARENABLE, &specular);
  d.GetRenderState(D3DRS_LIGHTING, &lighting);
  rs(D3DRS_FOGENABLE, 0);
  rs(D3DRS_SPECULARENABLE, 0);
  rs(D3DRS_LIGHTING, 0);
  if (fog) {
    d.GetRenderState(D3DRS_FOGCOLOR, &fogColor);
    // Black is the neutral source for this blend, since it leaves the picture as it was.
    rs(D3DRS_FOGCOLOR, 0x00000000);
  }
  rs(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  // The result is picture times (1 - source): 0.8 under a source of 0.25 becomes 0.6.
  rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
  CModel::DrawBlend(blend_code::kSub, kAllLayers, kOrdinaryAndTrans, context);
  if (!hook(4)) return 0;
  // The colour was read only if fog was on; otherwise fogColor is a mere 0 and must not be
  // written.
  if (fog) rs(D3DRS_FOGCOLOR, fogColor);
  rs(D3DRS_FOGENABLE, fog);
  rs(D3DRS_SPECULARENABLE, specular);
  rs(D3DRS_LIGHTING, lighting);

  // Alpha, far first.
  rs(D3DRS_CULLMODE, D3DCULL_NONE);
  rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  rs(D3DRS_ZWRITEENABLE, 0);
  // Takes kOrdinary alone, because the kTrans part of this blend is left for the last step.
  CModel::DrawBlendSorted(1, blend_code::kAlpha, kAllLayers, kOrdinary, context);
  rs(D3DRS_CULLMODE, D3DCULL_NONE);
  if (!hook(1)) return 0;

  // What the alpha test held back of the anti group.
  if (Used(blend_code::kAnti)) {
    rs(D3DRS_ALPHATESTENABLE, 1);
    // Turns the test round to catch the rest: with a reference of 128, alpha 127 is drawn here and
    // 128 was drawn before. GREATEREQUAL has to return for later alpha tests.
    rs(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    CModel::DrawBlend(blend_code::kAnti, kAllLayers, kOrdinaryAndTrans, context);
    rs(D3DRS_ALPHATESTENABLE, 0);
    rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  }
  CModel::DrawBlendSorted(1, blend_code::kAlpha2, kAllLayers, kOrdinaryAndTrans, context);
  rs(D3DRS_CULLMODE, D3DCULL_NONE);
  if (!hook(6)) return 0;

  // Add, without fog or lights.
  rs(D3DRS_FOGENABLE, 0);
  rs(D3DRS_SPECULARENABLE, 0);
  rs(D3DRS_LIGHTING, 0);
  // The result is picture plus source times alpha: 0.3 with a source of 0.4 at alpha 0.5 becomes
  // 0.5.
  rs(D3DRS_DESTBLEND, D3DBLEND_ONE);
  rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  CModel::DrawBlend(blend_code::kAdd, kAllLayers, kOrdinaryAndTrans, context);
  if (!hook(3)) return 0;
  rs(D3DRS_FOGENABLE, fog);
  rs(D3DRS_SPECULARENABLE, specular);
  rs(D3DRS_LIGHTING, lighting);

  rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  CModel::DrawBlendSorted(1, blend_code::kAlpha3, kAllLayers, kOrdinaryAndTrans, context);
  rs(D3DRS_CULLMODE, D3DCULL_NONE);
  if (!hook(13)) return 0;

  // Faded @trans geometry last of all, and its shadow.
  if (state.features & kTrans) {
    // Two passes are enough here, normal and receiver, as the caster pass above has already drawn
    // this geometry.
    const int transPasses = shadows ? 2 : 1;
    for (int q = 0; q < transPasses; ++q) {
      if (q == 1) {
        shadow->ComputeLightView();
        shadow->BeginReceiver();
        state.passFlags |= field_pass::kReceiver;
      }
      rs(D3DRS_CULLMODE, passCull);
      if (q == 0) {
        rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      }
      CModel::DrawBlendSorted(1, blend_code::kAlpha, kAllLayers, kTrans, context);
      rs(D3DRS_ALPHATESTENABLE, 0);
      if (q == 1) {
        state.passFlags &= ~field_pass::kReceiver;
        shadow->EndReceiver();
        shadow->RestoreStates();
      }
    }
  }
  // The filters have been clamped since the multiply group, so the values read at the start are
  // handed back.
  SetStageFilters(0, 0, minFilter, magFilter, anisotropy);
  return 1;
}
