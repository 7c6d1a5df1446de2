/*
 * Wraps Direct3D 9 state changes in scopes: a constructor records the device's current value and
 * the destructor writes it back, but only where the read succeeded. DrawStateScope combines such
 * guards into the 2D set-up, while ClipScope narrows drawing to a ClipRect record by scissor test
 * or viewport. Each of these looks the device up through Device() and does nothing when there is
 * none. The texture loaders at the end turn a picture name into a counted reference, working under
 * the application's device lock.
 */
#include "menu/Menu2Draw.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "foundation/FileKind.h"
#include "menu/MenuSettings.h"
#include "platform/d3dx9/D3DXImage.h"

namespace menu2 {

IDirect3DDevice9* Device() { return D3dapp ? D3dapp->Device.get() : nullptr; }

// ---- guards ----

RenderStateGuard::RenderStateGuard(D3DRENDERSTATETYPE s) : state(s) {
  // ok stays false without a device or after a failed read, which tells the destructor that saved
  // holds no real value.
  if (auto* d = Device()) ok = SUCCEEDED(d->GetRenderState(state, &saved));
}

// The delegated constructor reads the old value before Set overwrites it; the other order would
// save the new value.
RenderStateGuard::RenderStateGuard(D3DRENDERSTATETYPE s, uint32_t value) : RenderStateGuard(s) { Set(value); }

RenderStateGuard::~RenderStateGuard() {
  // Without the ok test a failed read would write back saved's initial 0, a value the device may
  // never have had.
  if (auto* d = Device(); d && ok) d->SetRenderState(state, saved);
}

void RenderStateGuard::Set(uint32_t value) {
  if (auto* d = Device()) d->SetRenderState(state, value);
}

SamplerStateGuard::SamplerStateGuard(D3DSAMPLERSTATETYPE t) : type(t) {
  if (auto* d = Device()) ok = SUCCEEDED(d->GetSamplerState(0, type, &saved));
}

SamplerStateGuard::SamplerStateGuard(D3DSAMPLERSTATETYPE t, uint32_t value) : SamplerStateGuard(t) {
  Set(value);
}

SamplerStateGuard::~SamplerStateGuard() {
  if (auto* d = Device(); d && ok) d->SetSamplerState(0, type, saved);
}

void SamplerStateGuard::Set(uint32_t value) {
  if (auto* d = Device()) d->SetSamplerState(0, type, value);
}

StageStateGuard::StageStateGuard(D3DTEXTURESTAGESTATETYPE t, uint32_t value) : type(t) {
  if (auto* d = Device()) {
    // Read before write, as in the other guards. The new value is set even when the read fails,
    // and then it is not undone.
    ok = SUCCEEDED(d->GetTextureStageState(0, type, &saved));
    d->SetTextureStageState(0, type, value);
  }
}

StageStateGuard::~StageStateGuard() {
  if (auto* d = Device(); d && ok) d->SetTextureStageState(0, type, saved);
}

TextureGuard::TextureGuard() {
  if (auto* d = Device()) ok = SUCCEEDED(d->GetTexture(0, &saved));
}

TextureGuard::~TextureGuard() {
  if (auto* d = Device(); d && ok) d->SetTexture(0, saved);
}

// ---- draw-state scope ----

DrawStateScope::DrawStateScope(bool smooth)
    : cull_(D3DRS_CULLMODE, D3DCULL_CCW),
      lighting_(D3DRS_LIGHTING, 0),
      zEnable_(D3DRS_ZENABLE, 1),
      zWrite_(D3DRS_ZWRITEENABLE, 0),
      zFunc_(D3DRS_ZFUNC, D3DCMP_ALWAYS),
      srcBlend_(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
      destBlend_(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
      blendOp_(D3DRS_BLENDOP, D3DBLENDOP_ADD),
      alphaBlend_(D3DRS_ALPHABLENDENABLE, 1),
      alphaTest_(D3DRS_ALPHATESTENABLE, 0),
      alphaFunc_(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL),
      addressU_(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
      addressV_(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
      minFilter_(D3DSAMP_MINFILTER, smooth ? D3DTEXF_LINEAR : D3DTEXF_POINT),
      magFilter_(D3DSAMP_MAGFILTER, smooth ? D3DTEXF_LINEAR : D3DTEXF_POINT),
      colorOp_(D3DTSS_COLOROP, D3DTOP_MODULATE),
      colorArg1_(D3DTSS_COLORARG1, D3DTA_TEXTURE),
      colorArg2_(D3DTSS_COLORARG2, D3DTA_DIFFUSE),
      alphaOp_(D3DTSS_ALPHAOP, D3DTOP_MODULATE),
      alphaArg1_(D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
      alphaArg2_(D3DTSS_ALPHAARG2, D3DTA_DIFFUSE) {
  // The member guards have already set their states by now; the body handles the bindings, which
  // have no guard class of their own.
  auto* d = Device();
  if (!d) return;
  streamOk_ = SUCCEEDED(d->GetStreamSource(0, &stream_, &streamOffset_, &streamStride_));
  // The old buffer, offset and stride are held in the members, so unbinding here loses nothing and
  // the destructor can bind them again.
  d->SetStreamSource(0, nullptr, 0, 0);
  indicesOk_ = SUCCEEDED(d->GetIndices(&indices_));
  d->SetIndices(nullptr);
  // The vertex format is only saved. The scope sets none, so each drawer must choose its own.
  fvfOk_ = SUCCEEDED(d->GetFVF(&fvf_));
}

DrawStateScope::~DrawStateScope() {
  auto* d = Device();
  if (!d) return;
  // The texture guard restores itself after this body; the vertex format first.
  if (fvfOk_) d->SetFVF(fvf_);
  if (indicesOk_) d->SetIndices(indices_);
  if (streamOk_) d->SetStreamSource(0, stream_, streamOffset_, streamStride_);
}

// ---- clip records ----

namespace {
IntRect& ScreenRect() {
  // The logical screen as it was when the first record was made.
  static IntRect screen{0, 0, GetMenuSettings().logicalWidth, GetMenuSettings().logicalHeight};
  return screen;
}
}  // namespace

// All four rectangles begin as the whole screen. Set relies on this, because it never writes the
// full-width and full-height edges itself.
ClipRect::ClipRect() {
  for (auto& r : rects) r = ScreenRect();
}

// On a 640 by 480 screen the area (-10, 20, 700, 100) is clamped to (0, 20, 640, 100). Rectangle 1
// then becomes (0, 20, 640, 100) and rectangle 2 (0, 0, 640, 480).
void ClipRect::Set(const IntRect& area) {
  const IntRect& s = ScreenRect();
  IntRect a{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, s.right),
            std::min(area.bottom, s.bottom)};
  rects[0] = a;
  // Only top and bottom change here, and only left and right in rectangle 2; rectangle 3 is left
  // as the whole screen.
  rects[1].top = a.top;
  rects[1].bottom = a.bottom;
  rects[2].left = a.left;
  rects[2].right = a.right;
}

// ---- clip scope ----

ClipScope::ClipScope() {
  auto* d = Device();
  if (!d) return;
  // Without the capability both scissor flags stay false, which sends Apply straight to the
  // viewport.
  if (D3dapp->Caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST) {
    scissorEnableOk = SUCCEEDED(d->GetRenderState(D3DRS_SCISSORTESTENABLE, &savedScissorEnable));
    scissorRectOk = SUCCEEDED(d->GetScissorRect(&savedScissor));
  }
  viewportOk = SUCCEEDED(d->GetViewport(&savedViewport));
}

ClipScope::~ClipScope() { Restore(); }

// May be called repeatedly: the saved state comes from the constructor alone, so a second
// rectangle replaces the first without being mistaken for the state to restore.
bool ClipScope::Apply(const IntRect& rect) {
  auto* d = Device();
  if (!d) return false;
  if (scissorEnableOk && scissorRectOk) {
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    if (SUCCEEDED(d->SetScissorRect(&r)) && SUCCEEDED(d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1))) {
      scissorActive = true;
      // An earlier call may have fallen back to the viewport. Left in place, it would go on
      // limiting drawing along with the new scissor rectangle.
      if (viewportChanged && viewportOk) {
        d->SetViewport(&savedViewport);
        viewportChanged = false;
      }
      return true;
    }
  }
  if (viewportOk) {
    D3DVIEWPORT9 v;
    v.X = uint32_t(std::max(rect.left, 0));
    v.Y = uint32_t(std::max(rect.top, 0));
    // The fields are unsigned, so a rectangle from 300 to 200 must give width 0 here; -100 would
    // wrap to a huge number.
    v.Width = uint32_t(std::max(rect.right - rect.left, 0));
    v.Height = uint32_t(std::max(rect.bottom - rect.top, 0));
    // The saved depth range: a range beyond 0..1 is no valid depth mapping.
    v.MinZ = savedViewport.MinZ;
    v.MaxZ = savedViewport.MaxZ;
    if (SUCCEEDED(d->SetViewport(&v))) {
      viewportChanged = true;
      // The reverse switch: an older scissor rectangle would otherwise still cut into the new
      // viewport.
      if (scissorActive) {
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, savedScissorEnable);
        d->SetScissorRect(&savedScissor);
        scissorActive = false;
      }
      return true;
    }
  }
  return false;
}

void ClipScope::Reapply(const ClipRect& record) {
  Restore();
  // Only the address is kept, and drawers read rects[0] through it later, so the record must live
  // as long as it is current.
  current = &record;
  changed = false;
  Apply(record.rects[0]);
}

void ClipScope::Restore() {
  auto* d = Device();
  if (!d) return;
  // Clearing each flag after its restore makes a second call harmless, such as the destructor's
  // after an explicit Restore.
  if (scissorActive) {
    if (scissorEnableOk) d->SetRenderState(D3DRS_SCISSORTESTENABLE, savedScissorEnable);
    if (scissorRectOk) d->SetScissorRect(&savedScissor);
    scissorActive = false;
  }
  if (viewportChanged && viewportOk) {
    d->SetViewport(&savedViewport);
    viewportChanged = false;
  }
}

// ---- textures ----

D3DTexture* LoadTextureFile(const char* path) {
  if (!path) return nullptr;
  std::string resolved = path;
  // A leading slash or backslash, or a colon in second place, marks a full path. Testing path[0]
  // first keeps an empty string from being read past its terminator.
  bool relative = !(path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':'));
  if (relative) resolved = GetFilePath(file_kind::kBitmap, path);
  // TextureReduction is a global, so the lock must span the change, the load and the restore.
  std::lock_guard lock(D3DLock());
  uint32_t previous = TextureReduction;
  TextureReduction = 1;
  D3DTexture* texture = nullptr;
  HRESULT hr;
  {
    // The menus' pictures are loaded again whenever a screen opens with no
    // widget holding them: through the texture file cache their decoded
    // images are kept, and each file is decoded once. The cache holds no
    // device object and is emptied with the device.
    TextureFileCacheScope keepDecoded;
    hr = ::LoadTexture(resolved.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
  }
  // A former 2 comes back as 2, but a former 0 becomes 1.
  TextureReduction = previous ? previous : 1;
  if (FAILED(hr) || !texture) return nullptr;
  // A wrapper without a device texture counts as a failure; its reference is dropped here because
  // the caller only gets null.
  if (!texture->texture_) {
    texture->Release();
    return nullptr;
  }
  return texture;
}

std::shared_ptr<D3DTexture> LoadTexture(const char* name) {
  D3DTexture* texture = LoadTextureFile(name);
  if (!texture) return nullptr;
  // The deleter gives back the one reference LoadTextureFile handed over, so nobody else may
  // release it.
  return std::shared_ptr<D3DTexture>(texture, [](D3DTexture* t) { t->Release(); });
}

}  // namespace menu2
