// Drawing the title: the items layer by layer in their looks, with their
// shadows, overlays and balloons, and the effects between the layers.

#include <algorithm>
#include <cmath>

#include "adv/Layer.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DPlane.h"
#include "effect/Effect.h"
#include "effect/EffectLight.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "menu/Balloon.h"

namespace {

/// The drop shadow's width at scale 1, and its darkness.
constexpr double kTitleShadowSize = 6.0;
// Multiplied into the look's colour. As the shadow quads multiply what is already on the screen, a
// white item leaves 62.5% of the background's brightness.
constexpr float kTitleShadowShade = 0.625f;
/// The overlay's blue over the item's blue.
constexpr float kTitleOverlayBlue = 0.625f;

IDirect3DDevice9* TitleDevice() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

// NaN is the one value unequal to itself; it becomes 0 before the clamp, which would let it
// through. The added 0.5 rounds to nearest: 0.625 gives 159.375, stored as 159.
uint8_t TitleColorByte(float value) {
  if (!(value == value)) value = 0;
  return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Packed as alpha, red, green, blue from the top byte down, the D3DCOLOR layout.
D3DCOLOR TitleColor(float red, float green, float blue, float alpha) {
  return D3DCOLOR(uint32_t(TitleColorByte(alpha)) << 24 | uint32_t(TitleColorByte(red)) << 16 |
                  uint32_t(TitleColorByte(green)) << 8 | TitleColorByte(blue));
}

// The baseline for all title drawing. The quad and item functions change only a few of these
// states and put them back themselves, so they rely on this having run first.
void SetTitleRenderStates(IDirect3DDevice9& device) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device.SetTransform(D3DTS_WORLD, &identity);
  // At scale 1 a texel falls on one pixel and point sampling keeps it sharp; at other scales
  // linear filtering smooths the stretched picture.
  const uint32_t filter = GetTitleView().scale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  device.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device.SetRenderState(D3DRS_FOGENABLE, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_SPECULARENABLE, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetRenderState(D3DRS_ZENABLE, 0);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
}

// The effects of layers 3 and 2 between the item layers, additively; layer 3 twice as bright.
void DrawTitleEffects(IDirect3DDevice9& device) {
  CEffectContext::Capture();
  efEffect::CLight::SetAll();
  // A destination factor of ONE adds the effects to the picture below instead of covering it.
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  if (CEffect::LayerCount(3) > 0 || CEffect::LayerCount(2) > 0) {
    CEffect::CurrentLayer() = 3;
    device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    CEffect::DrawCurrentLayer();
    device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    CEffect::CurrentLayer() = 2;
    CEffect::DrawCurrentLayer();
    CEffect::CurrentLayer() = 3;
    // The effects leave their own states behind; the items need theirs back.
    SetTitleRenderStates(device);
  }
  // Needed even after the reset above, which is skipped when neither effect layer holds anything.
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

bool TitleItemHasLook(const CTitleItem* item, int look) { return item && item->pictures[look]; }

// An index of -1 or one past the list gives null, which callers read as no such item.
CTitleItem* TitleItemAt(CTitleScreen& screen, int32_t index) {
  return index >= 0 && size_t(index) < screen.items.size() ? screen.items[size_t(index)].get() : nullptr;
}

}  // namespace

// Draws one rectangle as a two-triangle strip, with the picture's texels multiplied by color.
// Without a source rectangle the used part of the texture is shown. Scale and angle act about the
// rectangle's centre. Blend states are the caller's: the shadow and overlay passes set theirs
// before calling.
void DrawTitleQuad(D3DTexture* picture, const TitleQuadRect& rect, const win32::RECT* source, uint32_t color,
                   float scaleX, float scaleY, float angle) {
  IDirect3DDevice9* device = TitleDevice();
  if (!device) return;
  float x[4], y[4];
  if (scaleX == 1 && scaleY == 1 && angle == 0) {
    // Direct3D 9 puts pixel centres at whole coordinates, so edges move back half a pixel: 10 to
    // 20 becomes 9.5 to 19.5 and covers exactly pixels 10 to 19.
    x[0] = x[2] = rect.left - 0.5f, x[1] = x[3] = rect.right - 0.5f;
    y[0] = y[1] = rect.top - 0.5f, y[2] = y[3] = rect.bottom - 0.5f;
  } else {
    const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    const float hx = (rect.right - rect.left) / 2 * scaleX, hy = (rect.bottom - rect.top) / 2 * scaleY;
    const float c = std::cos(angle), s = std::sin(angle);
    // Offsets in strip order: top left, top right, bottom left, bottom right. With y growing
    // downwards, a positive angle turns the quad clockwise.
    const float dx[4] = {-hx, hx, -hx, hx}, dy[4] = {-hy, -hy, hy, hy};
    for (int i = 0; i < 4; ++i) {
      x[i] = cx + dx[i] * c - dy[i] * s;
      y[i] = cy + dx[i] * s + dy[i] * c;
    }
  }
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  // A texture can be larger than the picture in it: 800 used columns of 1024 end at u = 0.78125.
  // Testing the sizes also prevents a division by zero.
  if (picture && picture->TextureWidth && picture->TextureHeight) {
    const float w = float(picture->TextureWidth), h = float(picture->TextureHeight);
    if (source) {
      u0 = float(source->left) / w, v0 = float(source->top) / h;
      u1 = float(source->right) / w, v1 = float(source->bottom) / h;
    } else {
      u1 = float(picture->UsedWidth) / w, v1 = float(picture->UsedHeight) / h;
    }
  }
  const PlaneVertex quad[4] = {{x[0], y[0], 0, 1, color, u0, v0},
                               {x[1], y[1], 0, 1, color, u1, v0},
                               {x[2], y[2], 0, 1, color, u0, v1},
                               {x[3], y[3], 0, 1, color, u1, v1}};
  device->SetFVF(D3DPlane::kFVF1);
  if (picture) {
    D3D_SetTexture(0, picture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PlaneVertex));
  } else {
    // A flat quad takes the diffuse colour alone, whatever an empty stage would give.
    D3D_SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PlaneVertex));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  }
}

// Draws shadow, picture and overlay in that order, then opens the balloon if it is due. The alpha
// parameter affects the overlay only; the picture's own opacity comes from the computed look.
void DrawTitleItem(CTitleItem& item, int look, int32_t alpha, double hoverTime) {
  IDirect3DDevice9* device = TitleDevice();
  if (!device || look < 0 || look >= kTitleLookCount) return;
  // A look without a picture falls back to the next lower one, from 2 to 1 to 0; with none left,
  // nothing is drawn.
  int shown = look;
  while (shown >= 0 && !item.pictures[shown]) --shown;
  if (shown < 0) return;
  D3DTexture* picture = item.pictures[shown].get();
  TitleView& view = GetTitleView();
  // Takes the requested look, not the fallback, so colour and movement still follow the item's
  // state when a lower look's picture stands in.
  TitleItemLook f = ComputeTitleItemLook(item, look);
  const float scale = float(view.scale);
  TitleQuadRect rect;
  // The cast drops fractions so the item stays on whole pixels: a move of 3 at scale 1.5 is 4.5
  // and shifts it by 4. The clamp keeps large values within what an int32_t can hold.
  rect.left = float(item.rect.left + int32_t(std::clamp(f.moveX * scale, -1e7f, 1e7f)));
  rect.top = float(item.rect.top + int32_t(std::clamp(f.moveY * scale, -1e7f, 1e7f)));
  rect.right = rect.left + float(item.rect.right - item.rect.left);
  rect.bottom = rect.top + float(item.rect.bottom - item.rect.top);

  if (item.flags & title_item_flag::kShadow) {
    // Scale 1.5 gives 9 pixels; a scale so small that this truncates to 0 draws no shadow.
    const int s = int(view.scale * kTitleShadowSize);
    if (s != 0) {
      // The first shadowed item sets the colour, and later ones reuse it for as long as the flag
      // stays set.
      if (!view.shadowColorTaken) {
        view.shadowColor = TitleColor(kTitleShadowShade * f.red, kTitleShadowShade * f.green,
                                      kTitleShadowShade * f.blue, f.alpha);
        view.shadowColorTaken = true;
      }
      // ZERO and SRCCOLOR make the result the background times the shadow colour, so the quads
      // darken and the colour's alpha has no effect on them.
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
      const float fs = float(s);
      // The two strips form an L that meets at rect.bottom without overlapping, so no pixel is
      // darkened twice. For a rectangle 10 to 110 by 20 to 60 and s = 6, they are 110 to 116 by 26
      // to 60, and 16 to 116 by 60 to 66.
      DrawTitleQuad(nullptr, {rect.right, rect.top + fs, rect.right + fs, rect.bottom}, nullptr,
                    view.shadowColor, 1, 1, 0);
      DrawTitleQuad(nullptr, {rect.left + fs, rect.bottom, rect.right + fs, rect.bottom + fs}, nullptr,
                    view.shadowColor, 1, 1, 0);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
  }
  // Done after the shadow, whose colour would otherwise be halved too.
  if (look == 0 && (item.flags & title_item_flag::kHalfBright)) f.red /= 2, f.green /= 2, f.blue /= 2;
  // Also after the shadow, so that its strips keep the unextended edges.
  if (view.scale != 1.0) rect.right += 0.5f, rect.bottom += 0.5f;
  // Uses shown, because the source rectangle must belong to the picture actually drawn.
  const win32::RECT* source = &item.sources[shown];
  DrawTitleQuad(picture, rect, source, TitleColor(f.red, f.green, f.blue, f.alpha), f.scaleX, f.scaleY,
                f.angle);
  // A second, additive pass of the same picture carrying blue only, so the item glows without
  // losing its colours. An alpha of 255 gives it the look's full opacity.
  if ((item.flags & title_item_flag::kOverlay) && (look == 1 || look == 2)) {
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const float overlayAlpha = float(alpha) / 255.0f * f.alpha;
    DrawTitleQuad(picture, rect, source, TitleColor(0, 0, kTitleOverlayBlue * f.blue, overlayAlpha), f.scaleX,
                  f.scaleY, f.angle);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  CTitleScreen* screen = TitleScreen();
  // At most one balloon is open at a time. The hover time is multiplied by 1000 before the
  // comparison, so 0.75 counts as 750. The balloon is anchored to the item's resting rectangle,
  // not the moved one.
  if (look == 1 && screen && item.nameIndex != -1 && !GetTitleData().balloons.empty() && !screen->balloon &&
      int64_t(hoverTime * 1000) >= view.balloonTime) {
    if (const char* text = TitleBalloonText(item.nameIndex))
      screen->balloon =
          CBalloon::NewText((item.rect.left + item.rect.right) / 2, item.rect.top, text, nullptr);
  }
}

void DrawTitle() {
  IDirect3DDevice9* device = TitleDevice();
  CTitleScreen* screen = TitleScreen();
  if (!device || !screen) return;
  // Has to come before the render states, whose filter depends on the view's scale.
  RefreshTitleView();
  SetTitleRenderStates(*device);
  std::shared_ptr<IDirect3DSurface9> back;
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back)
    device->SetRenderTarget(0, back);
  const TitleView& view = GetTitleView();
  D3DSURFACE_DESC desc{};
  if (back) back->GetDesc(&desc);
  D3DVIEWPORT9 whole{0, 0, desc.Width, desc.Height, 0, 1};
  // Clear reaches only the current viewport, so the whole target is set first; otherwise the
  // borders around an offset picture would keep old contents.
  D3D_SetViewport(&whole);
  if (view.visual.left != 0 || view.visual.top != 0)
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // The viewport fields are unsigned, and a negative value would wrap to a huge one; hence the
  // floor of 0.
  D3DVIEWPORT9 visual{uint32_t(std::max(0, view.visual.left)),
                      uint32_t(std::max(0, view.visual.top)),
                      uint32_t(std::max(0, view.visual.right - view.visual.left)),
                      uint32_t(std::max(0, view.visual.bottom - view.visual.top)),
                      0,
                      1};
  D3D_SetViewport(&visual);

  CTitleItem* hovered = TitleItemAt(*screen, screen->hovered);
  CTitleItem* decided = TitleItemAt(*screen, screen->decided);
  // Decided is settled first because the hovered test compares with it. An item that is both is
  // drawn once, as decided; if it lacks that look, it can still appear as hovered. Items dropped
  // here return to the ordinary pass below.
  if (!TitleItemHasLook(decided, 2)) decided = nullptr;
  if (!TitleItemHasLook(hovered, 1) || hovered == decided) hovered = nullptr;
  // Within a layer, items are drawn in list order, so later ones cover earlier ones. The effects
  // come just before the items of kTitleEffectLayer.
  for (int32_t layer = 0; layer < kTitleLayerCount; ++layer) {
    if (layer == kTitleEffectLayer) DrawTitleEffects(*device);
    for (auto& item : screen->items) {
      if (item->layer != layer || item.get() == hovered || item.get() == decided) continue;
      DrawTitleItem(*item, 0, 255, 0);
    }
  }
  // Hovered and decided items are drawn after all layers, so they lie on top whatever their own
  // layer is, the decided one topmost.
  if (hovered) DrawTitleItem(*hovered, 1, TitleHoverAlpha(screen->clock), screen->clock);
  if (decided) DrawTitleItem(*decided, 2, 255, 0);
}

// Draws the title anew before capturing, so the layer shows its present state. The inner block
// ends the scene scope before CaptureToLayer runs.
void CaptureTitle() {
  IDirect3DDevice9* device = TitleDevice();
  if (!device) return;
  {
    // A script may run this outside the frame's scene.
    const D3DSceneScope scene;
    DrawTitle();
  }
  CaptureToLayer("title", nullptr, 1.0f, 0);
}
