/*
 * Composes one frame of the adventure picture on the back buffer, bottom to top: black, then one
 * scene process or the background colour, the sorted layers, the effects and the curtain over the
 * margins. DrawLayers runs that sequence and sends a plane that has a rule image through a wipe,
 * done by shader or by alpha test. SetTransition and SetCurtain draw nothing themselves; they
 * store state in the layer entry and in Adv() for later draws to read. FadeScreen draws first,
 * then copies the result into a layer that fades out.
 */
#include <algorithm>
#include <cmath>

#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "foundation/NamePath.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "platform/d3d9/Resources.h"

namespace {

IDirect3DDevice9* Device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

// The process walk in DrawLayers passes over these two names and takes the first other process as
// the scene.
bool IsSceneBelow(const CProcess* p) { return p->name != "Script" && p->name != "SystemMenu"; }

// The rule image's grey becomes its alpha, which the alpha test compares.
void GreyToAlpha(D3DTexture& texture) {
  std::shared_ptr<IDirect3DTexture9> t = texture.Texture2D();
  std::shared_ptr<IDirect3DSurface9> level;
  if (!t || FAILED(t->GetSurfaceLevel(0, &level))) return;
  std::vector<uint32_t> pixels;
  if (!ReadSurfaceArgb(*level, &pixels)) return;
  // The blue byte serves as the grey, so 0x00406080 becomes 0x80406080; in a coloured rule image
  // red and green have no say.
  for (uint32_t& p : pixels) p = (p & 0x00FFFFFFu) | ((p & 0xFF) << 24);
  WriteSurfaceArgb(*level, pixels.data());
}

// A second coordinate set stretching the rule picture over the quad, widened on the long side of a screen
// that is not 16:9.
void GiveRuleCoordinates(CLayer& plane, const D3DTexture& rule) {
  // The picture may fill only part of its texture: 640 used of 1024 ends at 0.625, not at 1.
  // max(1u, ...) keeps an empty size from dividing by zero.
  float u1 = float(rule.UsedWidth) / float(std::max(1u, rule.TextureWidth));
  float v1 = float(rule.UsedHeight) / float(std::max(1u, rule.TextureHeight));
  float u0 = 0, v0 = 0;
  const AdventureScreen& screen = AdvScreen();
  const float aspect = float(screen.width) / float(std::max(1u, screen.height)), wide = 16.0f / 9.0f;
  // At an aspect of 2.0 the ratio to 16:9 is 1.125, so u runs from -0.0625 to u1 + 0.0625. At 4:3
  // the ratio is 0.75, and v grows by 0.125 / 1.333 = 0.09375 at each end.
  if (aspect > wide) {
    const float grow = (aspect / wide - 1) / 2;
    u0 -= grow, u1 += grow;
  } else if (aspect < wide) {
    const float grow = ((1 - aspect / wide) / 2) / aspect;
    v0 -= grow, v1 += grow;
  }
  const float w = plane.quadWidth, h = plane.quadHeight, u = plane.quadU, v = plane.quadV;
  const D3DCOLOR c = plane.Color;
  // The half pixel shift lines texels up with pixels, as Direct3D 9 needs for pre-transformed
  // vertices. The first coordinate set keeps the picture's own extent; the second carries the
  // rule.
  PlaneVertex2 quad[4] = {{-0.5f, -0.5f, 0.1f, 1, c, 0, 0, u0, v0},
                          {w - 0.5f, -0.5f, 0.1f, 1, c, u, 0, u1, v0},
                          {-0.5f, h - 0.5f, 0.1f, 1, c, 0, v, u0, v1},
                          {w - 0.5f, h - 0.5f, 0.1f, 1, c, u, v, u1, v1}};
  plane.CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFVF2, quad, 4, 0, D3DPOOL_SYSTEMMEM);
  // Clearing the request makes this a one-time rebuild; SetTransition raises it again for each new
  // rule image.
  plane.ruleCoordinatesWanted = 0;
}

// The shader wipe: the effect reads the picture, the rule and the layer's alpha as the progress.
void DrawWithShader(LayerEntry& entry) {
  CLayer& plane = *entry.plane;
  ID3DXEffect& effect = *entry.shader->Effect;
  effect.SetTechnique(entry.technique);
  effect.SetFloat("Smooth", entry.smooth);
  effect.SetTexture("Picture", plane.Texture ? plane.Texture->Texture2D() : nullptr);
  effect.SetTexture("Rule", entry.rule->Texture2D());
  if (FAILED(entry.shader->Begin())) return;  // begins the effect too
  if (SUCCEEDED(effect.BeginPass(0))) {
    // Bound inside the pass, after BeginPass has applied the pass's own states. EndPass runs even
    // when the binding fails, since the pass is already open.
    if (SUCCEEDED(D3D_SetTexture(1, entry.rule.get()))) plane.Draw(true);
    effect.EndPass();
  }
  entry.shader->End();
  D3D_SetTexture(1, nullptr);
}

// The alpha-test wipe: a pixel shows once the progress has passed its rule grey.
void DrawWithTransition(LayerEntry& entry) {
  IDirect3DDevice9* device = Device();
  CLayer& plane = *entry.plane;
  if (plane.ruleCoordinatesWanted && plane.quadWidth > 0) GiveRuleCoordinates(plane, *entry.rule.get());
  // The shader needs all three: the holder, a loaded effect and the technique. If one is absent,
  // the alpha test below does the wipe.
  if (entry.shader && entry.shader->Effect && entry.technique) {
    DrawWithShader(entry);
    return;
  }
  const uint32_t alpha = plane.Color >> 24;
  // Alpha 0 would give a reference of 256, cut to 255, and rule pixels of grey 255 would already
  // pass the test.
  if (alpha == 0) return;  // nothing of the new picture is through yet
  HRESULT hr = D3D_SetTexture(1, entry.rule.get());
  if (FAILED(hr)) return;  // logged by D3D_SetTexture
  // The reference falls as the layer's alpha rises: alpha 1 gives 255, alpha 64 gives 192 and
  // alpha 255 gives 0, which lets every pixel through. So the brightest parts of the rule show
  // first.
  const int reference = std::min(255, int(std::lround((1.0 - alpha / 255.0) * 256.0)));
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  device->SetRenderState(D3DRS_ALPHAREF, uint32_t(reference));
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  // Stage 1 passes the picture's colour through and multiplies only the alpha. The tested value is
  // thus rule grey times picture alpha, and transparent parts of the picture appear later or not
  // until the end.
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  // A plane without the second coordinate set lays the rule over the picture's own coordinates.
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, plane.FVF == D3DPlane::kFVF2 ? 1 : 0);
  const uint32_t src = plane.SrcBlend, dest = plane.DestBlend, color = plane.Color;
  // Pixels that pass the test are written unblended, giving a hard edge. The colour's alpha is
  // forced to 255 for this draw because it holds the progress, already used in the reference, and
  // would otherwise count twice.
  plane.SrcBlend = D3DBLEND_ONE, plane.DestBlend = D3DBLEND_ZERO;
  plane.Color = color | 0xFF000000u;
  plane.Flags |= D3DPlane::kAlphaDirty;
  plane.Draw(true);
  // The progress must be back in Color before the next frame computes its reference. The dirty
  // flag goes with each change of the colour's alpha, here as above.
  plane.SrcBlend = src, plane.DestBlend = dest, plane.Color = color;
  plane.Flags |= D3DPlane::kAlphaDirty;
  // The states of the test and of stage 1 are undone here, or the layers drawn next would be wiped
  // by this rule too.
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  D3D_SetTexture(1, nullptr);
}

}  // namespace

// Draws the frame from the clear to the curtain. The scale applies to the picture rectangle only;
// the first clear and the curtain use the full screen size. Without a device nothing happens.
void DrawLayers(float scale) {
  IDirect3DDevice9* device = Device();
  if (!device) return;
  const AdventureScreen& screen = AdvScreen();
  D3DVIEWPORT9 whole{0, 0, screen.width, screen.height, 0, 1};
  D3D_SetViewport(&whole);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  bool sceneDrawn = false;
  // Walks the processes from depth 0 and draws at most one scene. The end of the list or a process
  // with drawing disabled stops the search, even if a scene lies beyond it.
  for (size_t depth = 0;; ++depth) {
    CProcess* p = GetProcessAt(depth);
    if (!p || !p->drawEnabled) break;
    if (IsSceneBelow(p)) {
      p->Draw();
      sceneDrawn = true;
      break;
    }
  }
  // A visual area from x 160 to 1120 at scale 0.5 gives a viewport at x 80 with width 480.
  const win32::RECT& v = screen.visual;
  D3DVIEWPORT9 view{uint32_t(std::lround(v.left * scale)), uint32_t(std::lround(v.top * scale)),
                    uint32_t(std::lround((v.right - v.left) * scale)),
                    uint32_t(std::lround((v.bottom - v.top) * scale)), 0, 1};
  // Clear fills only the current viewport, so the background colour stays out of the margins. Over
  // a scene it is skipped, as it would wipe out what the scene has just drawn.
  if (!sceneDrawn) {
    D3D_SetViewport(&view);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, Adv().backgroundColor, 1.0f, 0);
  }
  // The layers and effects stay inside the picture, over a scene too, screen-space ones as well (the ambient
  // scene's particles project onto the whole viewport and reach past its edges): the margins stay black.
  const win32::RECT picture{int32_t(view.X), int32_t(view.Y), int32_t(view.X + view.Width),
                            int32_t(view.Y + view.Height)};
  device->SetScissorRect(&picture);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  // With depth testing and depth writes off, the order of drawing alone decides what covers what,
  // which is why the list is sorted before the loop.
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  SortLayers();
  for (LayerEntry& entry : Layers()) {
    // The sprite is tested first, so a rule image set on a sprite entry has no effect on how it is
    // drawn.
    if (entry.sprite) {
      if (entry.sprite->visible) entry.sprite->Draw(true);
    } else if (entry.plane) {
      if (entry.rule)
        DrawWithTransition(entry);
      else
        entry.plane->Draw(true);
    }
  }
  AdvSeams().DrawEffects();
  // The curtain's bars lie in the margins, outside the scissor rectangle, and would be cut away
  // with the test still on.
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  // Planes carry blend factors of their own, so the usual alpha blending is put back after them.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawCurtain();
}

void DrawLayersForCapture() {
  // A script command may run this outside the frame's scene.
  const D3DSceneScope scene;
  DrawLayers(1.0f);
}

// The current layers are drawn afresh so that the back buffer holds the picture to keep before it
// is copied into the layer.
void FadeScreen(double duration) {
  DrawLayersForCapture();
  // Compared with S_OK rather than tested with FAILED, because CaptureToLayer can also return 1,
  // which counts as success.
  if (CaptureToLayer("FADE", nullptr, 1.0f, 199) != S_OK) return;
  CLayer* fade = FindPlaneLayer("FADE");
  if (!fade) return;
  // Without adventure effects the old picture goes at once.
  const bool timed = AdvSettings().advEffectEnable && GetSystemFlag(9);
  EffectEntry out, remove;
  StartTween(out, effect_kind::kAlpha, 0.0f, timed ? duration : 0.0);
  StartTween(remove, effect_kind::kRemove, 0.0f, 0.0);
  // The order matters: the alpha tween to 0 stands in front of the removal. Assigning the list
  // also drops any effects the layer had.
  fade->effects = {out, remove};
}

// Each call starts from no transition, so an empty rule image takes an existing one away and the
// layer is drawn plainly again. The shader is looked up only for a smooth value above 0 with pixel
// shader 2.0 and the setting on.
void SetTransition(const char* layerName, const char* ruleImage, float smooth) {
  LayerEntry* entry = FindLayer(layerName && *layerName ? layerName : CurrentLayerName().c_str());
  if (!entry) return;
  entry->shader.reset();
  entry->technique = nullptr;
  const bool shaders = D3dapp && D3dapp->Caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
  if (ruleImage && *ruleImage && smooth > 0 && AdvSettings().shaderEnable && shaders) {
    const std::string path = GetFilePath(file_kind::kShader, "transition");
    D3DEffect* effect = FindEffect(path.c_str());
    // Either way the entry ends up owning one reference: a found effect gets an extra one, a
    // created one brings its own. The deleter gives it back through Release.
    if (effect) {
      effect->AddRef();
    } else if (FAILED(CreateEffect(&effect, path.c_str()))) {
      effect = nullptr;  // the alpha-test wipe stands in
    }
    if (effect) {
      entry->shader = std::shared_ptr<D3DEffect>(effect, [](D3DEffect* e) { e->Release(); });
      entry->technique = effect->Effect ? effect->Effect->GetTechniqueByName("universal") : nullptr;
    }
  }
  entry->rule.reset();
  if (ruleImage && *ruleImage) {
    std::string relative;
    if (JoinNameUnderFolder("trans\\", ruleImage, relative, "SetTransition")) {
      D3DTexture* texture = nullptr;
      // The 32-bit format gives GreyToAlpha an alpha byte to write into, and the single level
      // means no smaller mip level is left with the old alpha.
      HRESULT hr = LoadTexture(GetFilePath(file_kind::kBitmap, relative.c_str()), &texture, 1, 0,
                               D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
      if (SUCCEEDED(hr) && texture) {
        GreyToAlpha(*texture);
        entry->rule.reset(texture);
        if (entry->plane) entry->plane->ruleCoordinatesWanted = 1;
      } else {
        LogPrintf("%s: %s \"%s\"", "SetTransition", DXGetErrorString(hr), ruleImage);
      }
    }
  }
  entry->smooth = smooth < 0 ? 0 : smooth;
}

// Without margins the curtain's own state is left alone. A negative duration stands for 0.5 s, the
// span that CurtainProgress maps onto its full range.
void SetCurtain(bool closing, double duration) {
  const AdventureScreen& screen = AdvScreen();
  AdventureState& s = Adv();
  if (screen.visual.left > 0 || screen.visual.top > 0) {
    s.curtainClosing = closing;
    s.curtainTime = duration < 0 ? 0.5 : duration;
  }
  // Also on a screen without margins: the curtain marks a change of scene, not a page to click on.
  CmdSeams().SetClickWaitIconVisible(false);
  if (!AdvSettings().msgSkipLowCancel) s.skipMode = s.skippingNow = false;
}

double CurtainProgress() {
  const AdventureState& s = Adv();
  // Clamped: a curtain longer than 0.5 s would otherwise give alphas past 255 and negative bars.
  double p = std::clamp(2.0 * s.curtainTime, 0.0, 1.0);
  // With 0.1 s in curtainTime, p is 0.2 when opening and 0.8 when closing. At 0 an opening curtain
  // is gone and a closing one is complete.
  return s.curtainClosing ? 1.0 - p : p;
}

void DrawCurtain() {
  const AdventureState& s = Adv();
  IDirect3DDevice9* device = Device();
  // A closed curtain is still drawn at time 0, which keeps the margins covered; only an opened one
  // needs no drawing.
  if (!device || (s.curtainTime == 0 && !s.curtainClosing)) return;
  const AdventureScreen& screen = AdvScreen();
  const double p = CurtainProgress();
  // At p = 0.25 the alpha is 64 and k is 0.5, so a margin of 160 pixels gets a bar of 80. From p =
  // 0.5 on the bars have full width and only darken.
  const uint32_t color = uint32_t(std::lround(p * 255)) << 24;
  const double k = std::min(2 * p, 1.0);
  D3DVIEWPORT9 whole{0, 0, screen.width, screen.height, 0, 1};
  D3D_SetViewport(&whole);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The second argument is the vertex colour, as DrawLayers has set it, so the bars need no
  // texture. Modulate is restored at the end.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  const win32::RECT& v = screen.visual;
  const float W = float(screen.width), H = float(screen.height);
  auto bar = [&](float x0, float y0, float x1, float y1) {
    // Drops empty bars, such as those at k = 0 or on a side that has no margin.
    if (x1 <= x0 || y1 <= y0) return;
    PlaneVertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                           {x1 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                           {x0 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 0},
                           {x1 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 0}};
    D3D_SetTexture(0, nullptr);
    device->SetFVF(D3DPlane::kFVF1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PlaneVertex));
  };
  // Only one pair of margins is covered: left and right when there is a left margin, otherwise top
  // and bottom.
  if (v.left > 0) {
    bar(0, 0, float(k * v.left), H);
    bar(W - float(k * (W - v.right)), 0, W, H);
  } else {
    bar(0, 0, W, float(k * v.top));
    bar(0, H - float(k * (H - v.bottom)), W, H);
  }
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}
