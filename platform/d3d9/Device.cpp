/*
 * Implements a Direct3D 9 style adapter object and device whose drawing is carried out by a
 * GLRenderer. Setters check their arguments, store them in the shared state_ record and mark the
 * changed state groups with Touch; Draw then checks a call against that record and hands the
 * state, the group serials and a call description to the renderer. A device created without a
 * window has no renderer, so it records its draws and does clears, copies and fills in surface
 * memory. CreateDevice runs Initialize, which builds the swap chain, and Reset builds it again
 * once the program has released its default-pool resources. Draws are accepted between BeginScene
 * and EndScene, while Present is refused inside a scene or while the device is lost.
 */
#include "platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/GLRenderer.h"
#include "platform/win32/Window.h"

// ---- the Direct3D object ----

std::shared_ptr<IDirect3D9> Direct3DCreate9(uint32_t sdkVersion) {
  // A caller built against another header version gets a null pointer, so the result must be
  // tested before use.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  auto d3d = std::make_shared<IDirect3D9>();
  D3DCAPS9& caps = d3d->caps_;
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps.RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
  // Keep this equal to kMaxSide below, which the creation calls enforce through SideOk; otherwise
  // the caps would promise sizes that are then refused.
  caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
  caps.MaxAnisotropy = 16;
  caps.MaxActiveLights = kMaxActiveLights;
  caps.MaxUserClipPlanes = kMaxClipPlanes;
  caps.MaxSimultaneousTextures = kMaxTextureStages;
  caps.MaxTextureBlendStages = kMaxTextureStages;
  // The stream calls test against a literal 4, and so do the render target calls for their slots;
  // a change here must be made there as well.
  caps.MaxStreams = 4;
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.NumSimultaneousRTs = 1;
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps.MaxVertexBlendMatrices = 4;
  auto& id = d3d->identifier_;
  // Copying at most the size minus one never writes the last byte, so a long string ends correctly
  // only if that byte was already zero.
  std::strncpy(id.Driver, "libGL.so.1", sizeof id.Driver - 1);
  std::strncpy(id.Description, "OpenGL 3.3 core", sizeof id.Description - 1);
  std::strncpy(id.DeviceName, "\\\\.\\DISPLAY1", sizeof id.DeviceName - 1);
  // Each half packs two 16-bit numbers, the first in the upper word: (9 << 16) | 18 is 589842.
  // Read together the halves give 9.18.13.2180.
  id.DriverVersionHighPart = (9 << 16) | 18;
  id.DriverVersionLowPart = (13 << 16) | 2180;
  int w = 0, h = 0, hz = 0;
  // The desktop mode is taken once, here. If it cannot be read, or has no size, desktop_ keeps the
  // value it was constructed with; a negative refresh rate is stored as 0, meaning unknown.
  if (win32::GetDesktopMode(&w, &h, &hz) && w > 0 && h > 0)
    d3d->desktop_ = D3DDISPLAYMODE{uint32_t(w), uint32_t(h), uint32_t(std::max(0, hz)), D3DFMT_X8R8G8B8};
  return d3d;
}

// There is a single adapter, number 0. After a device with a window has been made, the description
// holds the renderer's name, because Initialize writes it into this same record.
HRESULT IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* identifier) {
  if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
  *identifier = identifier_;
  return S_OK;
}

// Answers from the copy taken in Direct3DCreate9 and does not ask the system again.
HRESULT IDirect3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  *mode = desktop_;
  return S_OK;
}

namespace {

// Used for display formats as well as back buffers, and by CreateSwapChain, so what
// CheckDeviceType accepts and what a device can be made with stay the same list.
bool IsBackBufferFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
         f == D3DFMT_A1R5G5B5;
}

// Shared by CheckDeviceFormat and the creation calls, so a format added here becomes both reported
// and creatable. Block-compressed formats are recognised first by their own test.
bool IsTextureFormat(D3DFORMAT f) {
  if (IsBlockFormat(f)) return true;
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
    case D3DFMT_L16:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2: return true;
    default: return false;
  }
}

// Differs from the texture list in both directions: R32F and R16F can be drawn to but are not
// accepted for plain textures, while L8, for example, is a texture format only.
bool IsRenderTargetFormat(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
         f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_A8B8G8R8 || f == D3DFMT_X8B8G8R8 ||
         f == D3DFMT_R32F || f == D3DFMT_R16F || f == D3DFMT_A8;
}

bool IsDepthStencilFormat(D3DFORMAT f) {
  return f == D3DFMT_D16 || f == D3DFMT_D24S8 || f == D3DFMT_D24X8 || f == D3DFMT_D32;
}

// The largest side of a texture or surface (the caps' MaxTextureWidth).
constexpr uint32_t kMaxSide = 8192;

// Both limits are inclusive: 1 and 8192 pass, 0 and 8193 fail. The upper bound also keeps width
// times height within 2 to the power 26, which fits 32 bits.
bool SideOk(uint32_t w, uint32_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide; }

}  // namespace

HRESULT IDirect3D9::CheckDeviceType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                    int32_t) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  // refusedFormats_ overrides the built-in lists, so a format placed in it is reported as
  // unavailable even when the code below would accept it.
  if (refusedFormats_.count(displayFormat) || refusedFormats_.count(backBufferFormat)) return D3DERR_NOTAVAILABLE;
  if (!IsBackBufferFormat(displayFormat) || !IsBackBufferFormat(backBufferFormat)) return D3DERR_NOTAVAILABLE;
  return S_OK;
}

// The usage flags decide which list applies, depth-stencil before render target. With both flags
// set, only the depth list is consulted; with neither, the resource type matters.
HRESULT IDirect3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, uint32_t usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT format) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (refusedFormats_.count(format)) return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return IsDepthStencilFormat(format) ? S_OK : D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_RENDERTARGET) return IsRenderTargetFormat(format) ? S_OK : D3DERR_NOTAVAILABLE;
  // A plain surface may be either kind, so D24S8 passes here but fails as a texture without the
  // depth-stencil usage.
  if (resourceType == D3DRTYPE_SURFACE) return IsTextureFormat(format) || IsDepthStencilFormat(format) ? S_OK : D3DERR_NOTAVAILABLE;
  return IsTextureFormat(format) ? S_OK : D3DERR_NOTAVAILABLE;
}

// The adapter and target formats are not looked at: any known depth format that is not refused
// matches any colour format.
HRESULT IDirect3D9::CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depthFormat) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  return IsDepthStencilFormat(depthFormat) && !refusedFormats_.count(depthFormat) ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  // The caps are the same for each device type, so the copy is stamped with the type that was
  // asked for.
  caps->DeviceType = type;
  return S_OK;
}

namespace {

// Collects the modes of one format, in the order of their source. A list set in fake replaces the
// system's modes completely, even when it is empty.
std::vector<D3DDISPLAYMODE> ModesOfFormat(const std::optional<std::vector<D3DDISPLAYMODE>>& fake, D3DFORMAT format) {
  std::vector<D3DDISPLAYMODE> modes;
  if (fake) {
    for (const D3DDISPLAYMODE& mode : *fake)
      if (mode.Format == format) modes.push_back(mode);
    return modes;
  }
  for (const win32::DisplayModeInfo& info : win32::GetDisplayModes()) {
    // The system reports depths, not Direct3D formats: above 16 bits (24 or 32) counts as
    // X8R8G8B8, and exactly 16 as R5G6B5. Asking for another named format, such as A8R8G8B8,
    // therefore finds no system mode.
    D3DFORMAT own = info.bitsPerPixel > 16 ? D3DFMT_X8R8G8B8 : info.bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_UNKNOWN;
    if (own == format && info.width > 0 && info.height > 0)
      modes.push_back(D3DDISPLAYMODE{uint32_t(info.width), uint32_t(info.height),
                                     uint32_t(std::max(0, info.refreshRate)), format});
  }
  return modes;
}

}  // namespace

uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) {
  if (adapter != 0) return 0;
  // Counts with the same function that EnumAdapterModes indexes, so indices from 0 to the count
  // minus one are valid as long as the mode list does not change in between.
  return static_cast<uint32_t>(ModesOfFormat(modes_, format).size());
}

// Builds the list anew on each call. An index at or past its end gives D3DERR_INVALIDCALL, and
// FullScreenModeListed relies on that to end its loop.
HRESULT IDirect3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  std::vector<D3DDISPLAYMODE> modes = ModesOfFormat(modes_, format);
  if (index >= modes.size()) return D3DERR_INVALIDCALL;
  *mode = modes[index];
  return S_OK;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, int32_t,
                                               D3DMULTISAMPLE_TYPE multiSample, uint32_t* qualityLevels) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  // The quality count is written before the verdict, so a caller that ignores the result still
  // reads 0 levels for a multisample type that is not available.
  if (qualityLevels) *qualityLevels = multiSample == D3DMULTISAMPLE_NONE ? 1 : 0;
  return multiSample == D3DMULTISAMPLE_NONE ? S_OK : D3DERR_NOTAVAILABLE;
}

namespace {

// A full-screen back buffer must be one of the adapter's modes (a window takes any size).
bool FullScreenModeListed(IDirect3D9& d3d, const D3DPRESENT_PARAMETERS& p) {
  // An unknown format is read as X8R8G8B8, the same default CreateSwapChain fills in later; the
  // two must agree or the check would be made for another format than the one used.
  const D3DFORMAT format = p.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : p.BackBufferFormat;
  D3DDISPLAYMODE mode;
  // Width and height must match exactly. The refresh rate is compared only when both sides name
  // one: a request for 0 Hz takes any rate, and a mode listed with 0 Hz satisfies any request, but
  // a 75 Hz request does not match a 60 Hz mode.
  for (uint32_t i = 0; d3d.EnumAdapterModes(0, format, i, &mode) == S_OK; ++i)
    if (mode.Width == p.BackBufferWidth && mode.Height == p.BackBufferHeight &&
        (p.FullScreen_RefreshRateInHz == 0 || mode.RefreshRate == 0 || mode.RefreshRate == p.FullScreen_RefreshRateInHz))
      return true;
  return false;
}

}  // namespace

// On failure the caller's device pointer is left untouched, and the half-made device is destroyed
// with the local pointer. The adapter object must itself be owned by a shared_ptr, because
// shared_from_this is used.
HRESULT IDirect3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE, win32::HWND focusWindow, uint32_t behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, std::shared_ptr<IDirect3DDevice9>* device) {
  if (adapter != 0 || !parameters || !device) return D3DERR_INVALIDCALL;
  auto created = std::make_shared<IDirect3DDevice9>();
  // The window in the parameters wins over the focus window. When both are null the device runs
  // without a renderer.
  win32::HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
  HRESULT hr = created->Initialize(shared_from_this(), window, behaviorFlags, parameters);
  if (FAILED(hr)) return hr;
  *device = created;
  return S_OK;
}

// ---- device life ----

IDirect3DDevice9::IDirect3DDevice9() = default;

IDirect3DDevice9::~IDirect3DDevice9() {
  // Resources still held elsewhere outlive the context; they must not call into it.
  state_.SetDefaults(false);
  backBuffer_.reset();
  autoDepth_.reset();
}

// Fills in a freshly made device. The full-screen check comes before the renderer is created, so a
// refused mode costs no context; without a window neither step happens, and any mode is accepted.
HRESULT IDirect3DDevice9::Initialize(const std::shared_ptr<IDirect3D9>& d3d, win32::HWND window,
                                     uint32_t behaviorFlags, D3DPRESENT_PARAMETERS* parameters) {
  d3d_ = d3d;
  window_ = window;
  behavior_ = behaviorFlags;
  // As at a reset: a display without that mode cannot go full screen, so no device is made for it.
  if (window && !parameters->Windowed && !FullScreenModeListed(*d3d, *parameters)) return D3DERR_INVALIDCALL;
  if (window) {
    std::string error;
    renderer_ = GLRenderer::Create(window, &error);
    if (!renderer_) return D3DERR_NOTAVAILABLE;
    // The name goes into the adapter object, not the device, so GetAdapterIdentifier reports it
    // from now on to whoever holds that object.
    auto& id = d3d->identifier_;
    std::strncpy(id.Description, renderer_->RendererName().c_str(), sizeof id.Description - 1);
  }
  // Recording is the counterpart of having a renderer: a device that shows nothing keeps its draws
  // in draws_ instead.
  recordDraws_ = renderer_ == nullptr;
  // CreateSwapChain works on this copy and replaces zeros and unknowns in it. It is written back
  // to the caller at the end, so a caller that passed width 0 learns the size actually used; after
  // a failure the caller's record is unchanged.
  parameters_ = *parameters;
  HRESULT hr = CreateSwapChain();
  if (FAILED(hr)) return hr;
  ApplyPresentInterval();
  *parameters = parameters_;
  return S_OK;
}

// Completes parameters_ and builds the back buffer, the optional depth surface and the default
// state from it. Initialize and Reset both call it after storing parameters_.
HRESULT IDirect3DDevice9::CreateSwapChain() {
  auto& pp = parameters_;
  // Width and height are filled separately: with 800 x 0 and a client area of 1024 x 576, the
  // result is 800 x 576.
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    int w = 0, h = 0;
    if (window_ && win32::GetClientSize(window_, &w, &h)) {
      // A client area can be zero, for example while the window is minimised, and a surface needs
      // at least one pixel.
      if (pp.BackBufferWidth == 0) pp.BackBufferWidth = uint32_t(std::max(1, w));
      if (pp.BackBufferHeight == 0) pp.BackBufferHeight = uint32_t(std::max(1, h));
    } else {
      if (pp.BackBufferWidth == 0) pp.BackBufferWidth = 640;
      if (pp.BackBufferHeight == 0) pp.BackBufferHeight = 480;
    }
  }
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (!IsBackBufferFormat(pp.BackBufferFormat)) return D3DERR_INVALIDCALL;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  // Both format tests come before any surface is replaced, so a refused format leaves backBuffer_
  // and autoDepth_ as they were.
  if (pp.EnableAutoDepthStencil && !IsDepthStencilFormat(pp.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
  backBuffer_ = MakeSurface(pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                            D3DPOOL_DEFAULT, renderer_ != nullptr);
  // Marks this surface apart from the render targets made by CreateRenderTarget, which come out of
  // the same MakeSurface call.
  backBuffer_->backBuffer_ = true;
  autoDepth_.reset();
  if (pp.EnableAutoDepthStencil)
    autoDepth_ = MakeSurface(pp.BackBufferWidth, pp.BackBufferHeight, pp.AutoDepthStencilFormat,
                             D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, renderer_ != nullptr);
  // Defaults go in first and the targets, viewport and scissor are laid over them; in the other
  // order the defaults could wipe what was just set.
  state_.SetDefaults(autoDepth_ != nullptr);
  state_.renderTargets[0] = backBuffer_;
  state_.depthStencil = autoDepth_;
  state_.viewport = D3DVIEWPORT9{0, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0.0f, 1.0f};
  state_.scissor = RECT{0, 0, int32_t(pp.BackBufferWidth), int32_t(pp.BackBufferHeight)};
  // Each state group gets a new number of its own, so none still carries a number from before the
  // reset. With serial_ at 10, the first group becomes 11, the second 12 and so on.
  for (auto& s : serials_) s = ++serial_;
  return S_OK;
}

// Builds a surface without registering it. Callers that hand a default-pool surface to the program
// must pass it to Track; the back buffer and automatic depth surface are not tracked, since the
// device replaces them itself in a reset.
std::shared_ptr<IDirect3DSurface9> IDirect3DDevice9::MakeSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                                 uint32_t usage, D3DPOOL pool, bool gpuOwned) {
  auto surface = std::make_shared<IDirect3DSurface9>();
  surface->desc_.Format = format;
  surface->desc_.Type = D3DRTYPE_SURFACE;
  surface->desc_.Usage = usage;
  surface->desc_.Pool = pool;
  surface->desc_.Width = width;
  surface->desc_.Height = height;
  surface->pool_ = pool;
  surface->renderer_ = renderer_;
  surface->gpuOwned_ = gpuOwned;
  // When the GPU holds the picture, the copy in memory starts out of date and has to be fetched
  // before it is read.
  surface->memoryStale_ = gpuOwned;
  // Depth surfaces get no memory copy, so paths that work on surface memory must not count on one
  // being there.
  if (!IsDepthFormat(format)) surface->AllocateMemory();
  return surface;
}

// Remembers a default-pool resource so that Reset can tell whether the program still holds it. The
// references are weak, so tracking does not prolong a resource's life; other pools survive a reset
// and are skipped.
void IDirect3DDevice9::Track(const std::shared_ptr<IDirect3DResource9>& resource) {
  if (resource->pool_ != D3DPOOL_DEFAULT) return;
  // Dead entries are swept on each addition, so the list does not grow without end in a program
  // that keeps creating and releasing resources.
  defaultPool_.erase(std::remove_if(defaultPool_.begin(), defaultPool_.end(), [](auto& w) { return w.expired(); }),
                     defaultPool_.end());
  defaultPool_.push_back(resource);
}

// Tells the program what to do next: wait while the device is lost, call Reset once it can be
// reset, or carry on.
HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  switch (loss_) {
    case Loss::kLost: return D3DERR_DEVICELOST;
    case Loss::kNotReset: return D3DERR_DEVICENOTRESET;
    default: return S_OK;
  }
}

void IDirect3DDevice9::SimulateDeviceLost() { loss_ = Loss::kLost; }

void IDirect3DDevice9::SimulateDeviceRegained() {
  // Only a lost device moves on to waiting for a reset; a working one stays usable if this is
  // called out of turn.
  if (loss_ == Loss::kLost) loss_ = Loss::kNotReset;
}

// Rebuilds the swap chain with new parameters. Past the test for a lost device, each failure
// leaves the state at kNotReset, so Present keeps failing until a later Reset succeeds.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  if (loss_ == Loss::kLost) return D3DERR_DEVICELOST;
  // A display without that mode cannot go full screen: the reset fails and the device waits for another
  // (a device that draws nowhere has no display to ask).
  const std::shared_ptr<IDirect3D9> d3d = d3d_.lock();
  if (!parameters->Windowed && d3d && renderer_ && !FullScreenModeListed(*d3d, *parameters)) {
    loss_ = Loss::kNotReset;
    return D3DERR_INVALIDCALL;
  }
  // The device lets go of what it holds, as Direct3D does on a reset.
  state_.SetDefaults(false);
  // The program is kept outside state_, so it has to be released separately.
  shaderProgram_.reset();
  // A failure set in resetFailure_ is used up by one call: the next Reset goes through the normal
  // path. It strikes after the state was dropped, so bindings are gone even though the reset
  // failed.
  if (FAILED(resetFailure_)) {
    HRESULT hr = resetFailure_;
    resetFailure_ = S_OK;
    loss_ = Loss::kNotReset;
    return hr;
  }
  // Default-pool resources still held by the program block a reset.
  for (auto& weak : defaultPool_) {
    // This must follow the release of state_ above. A texture that was bound but no longer held by
    // the program has its last reference dropped there and counts as expired here; checked
    // earlier, it would block the reset.
    if (!weak.expired()) {
      loss_ = Loss::kNotReset;
      return D3DERR_INVALIDCALL;
    }
  }
  defaultPool_.clear();
  // Up to this point parameters_ still describes the old swap chain, so a reset stopped earlier
  // leaves GetDisplayMode answering as before.
  parameters_ = *parameters;
  HRESULT hr = CreateSwapChain();
  if (FAILED(hr)) {
    loss_ = Loss::kNotReset;
    return hr;
  }
  ApplyPresentInterval();
  *parameters = parameters_;
  // Cleared last, after the swap chain and pacing are in place. An open scene is forgotten as
  // well, so the program must call BeginScene again before drawing.
  loss_ = Loss::kNone;
  inScene_ = false;
  return S_OK;
}

// Passes the presentation interval to the renderer and the pacer. It must run after
// CreateSwapChain, because GetDisplayMode answers from parameters_ for a full-screen device.
void IDirect3DDevice9::ApplyPresentInterval() {
  // Only a device that shows its pictures keeps the display's pace; one that draws nowhere never waits.
  if (!renderer_) return;
  // The swap interval is only on or off, so the default interval and the longer ones all turn it
  // on; the pacer receives the exact value together with the refresh rate.
  const bool vsync = parameters_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
  renderer_->SetSwapInterval(vsync);
  D3DDISPLAYMODE mode{};
  GetDisplayMode(0, &mode);
  pacer_.Configure(parameters_.PresentationInterval, mode.RefreshRate);
}

// The rectangles, window and region are ignored: the whole back buffer goes to the device's own
// window. Without a renderer the call checks its conditions and succeeds.
HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, win32::HWND, const void*) {
  if (loss_ != Loss::kNone) return D3DERR_DEVICELOST;
  if (inScene_) return D3DERR_INVALIDCALL;
  if (renderer_) {
    // The wait comes before the picture is handed over, so that it delays this frame and not the
    // one after it.
    pacer_.BeforePresent();
    renderer_->Present(*backBuffer_);
  }
  return S_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
  // Scenes do not nest: a second BeginScene fails and leaves the first one open.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return S_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return S_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) {
  // The device holds the adapter object weakly and does not keep it alive; once the program has
  // released it, the caps can no longer be read.
  auto d3d = d3d_.lock();
  if (!d3d || !caps) return D3DERR_INVALIDCALL;
  return d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

// A windowed device reports the desktop, a full-screen one its own back buffer, with 60 Hz
// standing in when no rate was requested. A windowed device whose adapter object is gone also
// answers from its back buffer.
HRESULT IDirect3DDevice9::GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
  auto d3d = d3d_.lock();
  if (parameters_.Windowed && d3d) {
    *mode = d3d->desktop_;
  } else {
    *mode = D3DDISPLAYMODE{parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                           parameters_.FullScreen_RefreshRateInHz ? parameters_.FullScreen_RefreshRateInHz : 60,
                           parameters_.BackBufferFormat};
  }
  return S_OK;
}

// A fixed answer of 512 MiB (0x20000000 bytes); it does not fall as textures are created.
uint32_t IDirect3DDevice9::GetAvailableTextureMem() { return 0x20000000u; }

HRESULT IDirect3DDevice9::EvictManagedResources() { return S_OK; }

size_t IDirect3DDevice9::GeneratedProgramCount() const { return renderer_ ? renderer_->ProgramCount() : 0; }

// ---- targets and surfaces ----

HRESULT IDirect3DDevice9::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                                uint32_t stencil) {
  // A count and a rectangle list must come together or both be absent; with neither, the whole
  // area is cleared.
  if ((count && !rects) || (!count && rects)) return D3DERR_INVALIDCALL;
  // Asking for depth or stencil without a depth surface fails the entire call, so the colour is
  // not cleared either.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !state_.depthStencil) return D3DERR_INVALIDCALL;
  if (renderer_) {
    renderer_->Clear(state_, count, rects, flags, color, z, stencil);
    return S_OK;
  }
  // Without a backend the colour clear happens in the target's memory.
  auto& target = state_.renderTargets[0];
  // Depth and stencil flags have no effect on this path, as depth surfaces have no memory.
  if ((flags & D3DCLEAR_TARGET) && target && !target->bytes_.empty()) {
    std::vector<uint32_t> pixels;
    if (ReadSurfaceArgb(*target, &pixels)) {
      const RECT area = ClearArea(state_);
      // Cuts each rectangle to the clear area and the target before filling. On a 640 x 480 target
      // with the full area, x from 600 to 700 fills columns 600 to 639. A rectangle that ends up
      // empty or reversed runs no loop.
      auto fill = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        x1 = std::max(x1, area.left);
        y1 = std::max(y1, area.top);
        x2 = std::min({x2, area.right, int32_t(target->desc_.Width)});
        y2 = std::min({y2, area.bottom, int32_t(target->desc_.Height)});
        for (int32_t y = y1; y < y2; ++y)
          for (int32_t x = x1; x < x2; ++x) pixels[size_t(y) * target->desc_.Width + x] = color;
      };
      if (count)
        for (uint32_t i = 0; i < count; ++i) fill(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
      else
        fill(0, 0, int32_t(target->desc_.Width), int32_t(target->desc_.Height));
      WriteSurfaceArgb(*target, pixels.data());
    }
  }
  return S_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE,
                                        std::shared_ptr<IDirect3DSurface9>* surface) {
  // One swap chain with one back buffer is kept, whatever BackBufferCount says, so any other index
  // is refused.
  if (swapChain != 0 || index != 0 || !surface || !backBuffer_) return D3DERR_INVALIDCALL;
  *surface = backBuffer_;
  return S_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, std::shared_ptr<IDirect3DSurface9>* surface) {
  // An empty slot is written to the caller as a null pointer and reported as D3DERR_NOTFOUND,
  // unlike a bad index, which leaves the pointer alone.
  if (index >= 4 || !surface) return D3DERR_INVALIDCALL;
  *surface = state_.renderTargets[index];
  return *surface ? S_OK : D3DERR_NOTFOUND;
}

HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, const std::shared_ptr<IDirect3DSurface9>& surface) {
  // Slot 0 must always have a target, as the viewport and scissor are taken from it; the other
  // slots can be emptied with null.
  if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  if (surface && !(surface->desc_.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  state_.renderTargets[index] = surface;
  if (index == 0) {
    // Direct3D resets the viewport and the scissor rectangle to the new target.
    state_.viewport = D3DVIEWPORT9{0, 0, surface->desc_.Width, surface->desc_.Height, 0.0f, 1.0f};
    state_.scissor = RECT{0, 0, int32_t(surface->desc_.Width), int32_t(surface->desc_.Height)};
    // The viewport belongs to this group too, as in SetViewport, so replacing it here has to mark
    // the group as well.
    Touch(kGroupMisc);
  }
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(std::shared_ptr<IDirect3DSurface9>* surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = state_.depthStencil;
  return *surface ? S_OK : D3DERR_NOTFOUND;
}

// Null is allowed and removes the depth surface; Clear then refuses depth and stencil flags until
// another one is set.
HRESULT IDirect3DDevice9::SetDepthStencilSurface(const std::shared_ptr<IDirect3DSurface9>& surface) {
  if (surface && !(surface->desc_.Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  state_.depthStencil = surface;
  Touch(kGroupPipeline);
  return S_OK;
}

// The multisample, quality and lockable arguments are ignored. The surface is tracked, so the
// program must release it before a Reset.
HRESULT IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                             uint32_t, int32_t, std::shared_ptr<IDirect3DSurface9>* surface, void*) {
  if (!surface || !SideOk(width, height) || !IsRenderTargetFormat(format)) return D3DERR_INVALIDCALL;
  *surface = MakeSurface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, renderer_ != nullptr);
  Track(*surface);
  return S_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE, uint32_t, int32_t,
                                                    std::shared_ptr<IDirect3DSurface9>* surface, void*) {
  if (!surface || !SideOk(width, height) || !IsDepthStencilFormat(format)) return D3DERR_INVALIDCALL;
  // A format the adapter says it cannot use cannot be made either.
  if (std::shared_ptr<IDirect3D9> d3d = d3d_.lock(); d3d && d3d->refusedFormats_.count(format))
    return D3DERR_NOTAVAILABLE;
  *surface = MakeSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, renderer_ != nullptr);
  Track(*surface);
  return S_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                                      std::shared_ptr<IDirect3DSurface9>* surface, void*) {
  // Managed surfaces are refused, as Direct3D allows that pool for textures and buffers but not
  // for plain surfaces. The result is not GPU-owned, so its memory is current from the start.
  if (!surface || !SideOk(width, height) || pool == D3DPOOL_MANAGED || !IsTextureFormat(format))
    return D3DERR_INVALIDCALL;
  *surface = MakeSurface(width, height, format, 0, pool, false);
  Track(*surface);
  return S_OK;
}

namespace {

RECT WholeRect(const IDirect3DSurface9& s) { return RECT{0, 0, int32_t(s.desc_.Width), int32_t(s.desc_.Height)}; }

// Empty and reversed rectangles fail as well as those that stick out. For a 64 x 64 surface, 0 to
// 64 passes because right and bottom are exclusive, while 10 to 10 does not.
bool RectInside(const RECT& r, const IDirect3DSurface9& s) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(s.desc_.Width) &&
         r.bottom <= int32_t(s.desc_.Height);
}

}  // namespace

// Copies between two default-pool surfaces, scaling when the rectangles differ in size. A null
// rectangle means the whole surface.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  if (!source || !dest || source->pool_ != D3DPOOL_DEFAULT || dest->pool_ != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : WholeRect(*source);
  RECT d = destRect ? *destRect : WholeRect(*dest);
  if (!RectInside(s, *source) || !RectInside(d, *dest)) return D3DERR_INVALIDCALL;
  // One surface with a GPU side is enough to take the renderer's path, because its memory copy may
  // be out of date.
  if (renderer_ && (source->gpuOwned_ || dest->gpuOwned_ || source->glTexture_ || dest->glTexture_)) {
    return renderer_->StretchRect(*source, s, *dest, d, filter == D3DTEXF_LINEAR) ? S_OK : D3DERR_INVALIDCALL;
  }
  // Memory surfaces: nearest-texel scaling.
  std::vector<uint32_t> src, dst;
  // The destination is read as well because WriteSurfaceArgb is given a whole surface: pixels
  // outside the rectangle have to go back unchanged. Reading into two buffers also lets source and
  // destination be the same surface.
  if (!ReadSurfaceArgb(*source, &src) || !ReadSurfaceArgb(*dest, &dst)) return D3DERR_INVALIDCALL;
  // RectInside has ruled out empty rectangles, so dw and dh are at least 1 and can be divided by.
  // Each position is scaled with truncation: going from 2 to 4 columns, x = 0, 1, 2, 3 reads
  // source columns 0, 0, 1, 1.
  int32_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x)
      dst[size_t(d.top + y) * dest->desc_.Width + d.left + x] =
          src[size_t(s.top + y * sh / dh) * source->desc_.Width + s.left + x * sw / dw];
  return WriteSurfaceArgb(*dest, dst.data()) ? S_OK : D3DERR_INVALIDCALL;
}

// Uploads from system memory to the default pool without scaling; the formats must be equal.
HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                        const POINT* destPoint) {
  if (!source || !dest || source->pool_ != D3DPOOL_SYSTEMMEM || dest->pool_ != D3DPOOL_DEFAULT ||
      source->desc_.Format != dest->desc_.Format)
    return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : WholeRect(*source);
  POINT p = destPoint ? *destPoint : POINT{0, 0};
  // The destination takes its size from the source rectangle. A source spanning 10 to 30 placed at
  // x = 5 covers 5 to 25, and the call fails if that leaves the surface; nothing is clipped.
  RECT d{p.x, p.y, p.x + (s.right - s.left), p.y + (s.bottom - s.top)};
  if (!RectInside(s, *source) || !RectInside(d, *dest)) return D3DERR_INVALIDCALL;
  std::vector<uint32_t> src, dst;
  if (!ReadSurfaceArgb(*source, &src) || !ReadSurfaceArgb(*dest, &dst)) return D3DERR_INVALIDCALL;
  for (int32_t y = s.top; y < s.bottom; ++y)
    for (int32_t x = s.left; x < s.right; ++x)
      dst[size_t(d.top + y - s.top) * dest->desc_.Width + d.left + x - s.left] = src[size_t(y) * source->desc_.Width + x];
  return WriteSurfaceArgb(*dest, dst.data()) ? S_OK : D3DERR_INVALIDCALL;
}

// Copies a target back to system memory. The sizes must match, but the formats need not, since the
// pixels pass through ARGB on the way.
HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  if (!renderTarget || !dest || dest->pool_ != D3DPOOL_SYSTEMMEM ||
      renderTarget->desc_.Width != dest->desc_.Width || renderTarget->desc_.Height != dest->desc_.Height)
    return D3DERR_INVALIDCALL;
  std::vector<uint32_t> pixels;
  if (!ReadSurfaceArgb(*renderTarget, &pixels)) return D3DERR_INVALIDCALL;
  return WriteSurfaceArgb(*dest, pixels.data()) ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  if (!surface || surface->pool_ != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : WholeRect(*surface);
  if (!RectInside(r, *surface)) return D3DERR_INVALIDCALL;
  // A GPU-owned surface is filled by the renderer; a fill in memory would start from a copy that
  // may be stale. The path below reads and rewrites the whole surface so that pixels outside the
  // rectangle survive.
  if (renderer_ && surface->gpuOwned_) return renderer_->ColorFill(*surface, r, color) ? S_OK : D3DERR_INVALIDCALL;
  std::vector<uint32_t> pixels;
  if (!ReadSurfaceArgb(*surface, &pixels)) return D3DERR_INVALIDCALL;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) pixels[size_t(y) * surface->desc_.Width + x] = color;
  return WriteSurfaceArgb(*surface, pixels.data()) ? S_OK : D3DERR_INVALIDCALL;
}

// ---- resources ----

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, D3DPOOL pool, std::shared_ptr<IDirect3DTexture9>* texture,
                                        void*) {
  if (!texture || !SideOk(width, height)) return D3DERR_INVALIDCALL;
  bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
  // Render targets are held to the target list and must live in the default pool; other textures
  // are held to the texture list in whichever pool was asked for.
  if (renderTarget ? (!IsRenderTargetFormat(format) || pool != D3DPOOL_DEFAULT) : !IsTextureFormat(format))
    return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  // A format the adapter says it cannot use cannot be made either.
  if (std::shared_ptr<IDirect3D9> d3d = d3d_.lock(); d3d && d3d->refusedFormats_.count(format))
    return D3DERR_NOTAVAILABLE;
  uint32_t maxLevels = 1;
  // The longer side decides the length of the chain: 256 x 64 halves eight times to reach 1,
  // giving 9 levels, and 100 x 100 goes 50, 25, 12, 6, 3, 1, giving 7.
  for (uint32_t s = std::max(width, height); s > 1; s /= 2) ++maxLevels;
  // Zero asks for the full chain, and a request beyond it is cut down rather than refused.
  if (levels == 0 || levels > maxLevels) levels = maxLevels;
  auto made = std::make_shared<IDirect3DTexture9>();
  made->pool_ = pool;
  made->format_ = format;
  made->usage_ = usage;
  made->levels_ = levels;
  made->width_ = width;
  made->height_ = height;
  made->renderer_ = renderer_;
  for (uint32_t l = 0; l < levels; ++l) {
    // The shorter side reaches 0 first and is held at 1: level 7 of a 256 x 64 texture is 2 x 1.
    // Only the levels of a render target are GPU-owned, and only with a renderer.
    auto s = MakeSurface(std::max(1u, width >> l), std::max(1u, height >> l), format, usage, pool,
                         renderTarget && renderer_ != nullptr);
    s->desc_.Type = D3DRTYPE_SURFACE;
    s->container_ = made;
    s->level_ = l;
    made->surfaces_.push_back(s);
  }
  // The texture is tracked as a whole; its level surfaces are not registered one by one.
  Track(made);
  *texture = made;
  return S_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, std::shared_ptr<IDirect3DCubeTexture9>* texture, void*) {
  if (!texture || !SideOk(edge, edge)) return D3DERR_INVALIDCALL;
  bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
  if (renderTarget ? (!IsRenderTargetFormat(format) || pool != D3DPOOL_DEFAULT) : !IsTextureFormat(format))
    return D3DERR_INVALIDCALL;
  uint32_t maxLevels = 1;
  for (uint32_t s = edge; s > 1; s /= 2) ++maxLevels;
  if (levels == 0 || levels > maxLevels) levels = maxLevels;
  auto made = std::make_shared<IDirect3DCubeTexture9>();
  made->pool_ = pool;
  made->format_ = format;
  made->usage_ = usage;
  made->levels_ = levels;
  made->width_ = made->height_ = edge;
  made->renderer_ = renderer_;
  // Surfaces are stored face by face, so a level sits at face * levels + level: with 7 levels,
  // level 3 of face 2 is entry 17. Swapping the loops would break any lookup built on that order.
  for (uint32_t f = 0; f < 6; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      uint32_t size = std::max(1u, edge >> l);
      auto s = MakeSurface(size, size, format, usage, pool, renderTarget && renderer_ != nullptr);
      s->container_ = made;
      s->level_ = l;
      s->face_ = f;
      made->surfaces_.push_back(s);
    }
  Track(made);
  *texture = made;
  return S_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                             std::shared_ptr<IDirect3DVertexBuffer9>* buffer, void*) {
  if (!buffer || !length) return D3DERR_INVALIDCALL;
  auto made = std::make_shared<IDirect3DVertexBuffer9>();
  made->pool_ = pool;
  made->renderer_ = renderer_;
  made->desc_ = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
  // The contents start as zeros. The size of bytes_ is what Draw checks its vertex range against,
  // so it must stay equal to the length in the description.
  made->bytes_.assign(length, 0);
  Track(made);
  *buffer = made;
  return S_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                            std::shared_ptr<IDirect3DIndexBuffer9>* buffer, void*) {
  // The format is fixed here to 16 or 32 bits, which lets Draw take any bound buffer that is not
  // INDEX32 as having 2-byte indices.
  if (!buffer || !length || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
  auto made = std::make_shared<IDirect3DIndexBuffer9>();
  made->pool_ = pool;
  made->renderer_ = renderer_;
  made->desc_ = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
  made->bytes_.assign(length, 0);
  Track(made);
  *buffer = made;
  return S_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  std::shared_ptr<IDirect3DVertexDeclaration9>* declaration) {
  if (!elements || !declaration) return D3DERR_INVALIDCALL;
  auto made = std::make_shared<IDirect3DVertexDeclaration9>();
  // The layout is built first, and a list it cannot use creates nothing. Draw later works from
  // this layout, not from the copied elements.
  if (!VertexLayout::FromElements(elements, &made->layout_)) return D3DERR_INVALIDCALL;
  // Copies up to and including the end marker, whose stream is 0xFF, and never more than the
  // maximum length, so a list without a marker cannot run on.
  for (uint32_t i = 0; i < MAXD3DDECLLENGTH; ++i) {
    made->elements_.push_back(elements[i]);
    if (elements[i].Stream == 0xFF) break;
  }
  *declaration = made;
  return S_OK;
}

// ---- states ----

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  const auto& target = state_.renderTargets[0];
  // The sums are made in 64 bits so that they cannot wrap: X = 0xFFFFFFFF with Width = 2 would
  // come out as 1 in 32 bits and pass. A viewport that ends exactly at the target's edge is
  // allowed.
  if (target && (uint64_t(viewport->X) + viewport->Width > target->desc_.Width ||
                 uint64_t(viewport->Y) + viewport->Height > target->desc_.Height))
    return D3DERR_INVALIDCALL;
  state_.viewport = *viewport;
  Touch(kGroupMisc);
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return S_OK;
}

// Sorts the transform by its type number: view, projection, eight texture matrices, then 256 world
// matrices, so D3DTS_WORLD + 3 goes to world matrix 3. Any other type is refused before anything
// is marked as changed.
HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  if (type == D3DTS_VIEW)
    state_.view = *matrix;
  else if (type == D3DTS_PROJECTION) {
    // The depth that table fog reads changes with the kind of projection.
    if (IsAffineProjection(*matrix) != IsAffineProjection(state_.projection)) Touch(kGroupPipeline);
    // Stored only after the comparison above, which needs the previous matrix.
    state_.projection = *matrix;
  } else if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
    state_.textureTransforms[type - D3DTS_TEXTURE0] = *matrix;
  else if (type >= D3DTS_WORLD && type < D3DTS_WORLD + 256)
    state_.worlds[type - D3DTS_WORLD] = *matrix;
  else
    return D3DERR_INVALIDCALL;
  Touch(kGroupTransforms);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  if (type == D3DTS_VIEW)
    *matrix = state_.view;
  else if (type == D3DTS_PROJECTION)
    *matrix = state_.projection;
  else if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
    *matrix = state_.textureTransforms[type - D3DTS_TEXTURE0];
  else if (type >= D3DTS_WORLD && type < D3DTS_WORLD + 256)
    *matrix = state_.World(type - D3DTS_WORLD);
  else
    return D3DERR_INVALIDCALL;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  // Setting the value already in place leaves the serials alone, so repeated identical calls do
  // not mark anything as changed.
  if (state_.renderStates[state] == value) return S_OK;
  state_.renderStates[state] = value;
  Touch(kGroupPipeline);
  // These states hold plain values such as colours, fog distances and the alpha reference, so they
  // mark the misc group in addition to the pipeline group. A new state of that kind needs a case
  // here.
  switch (state) {
    case D3DRS_AMBIENT:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_ALPHAREF:
    case D3DRS_TEXTUREFACTOR: Touch(kGroupMisc); break;
    default: break;
  }
  return S_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) {
  if (state >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return S_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) {
  if (sampler >= kMaxSamplers || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  // As with render states, an unchanged value marks nothing.
  if (state_.samplerStates[sampler][type] == value) return S_OK;
  state_.samplerStates[sampler][type] = value;
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) {
  if (sampler >= kMaxSamplers || type >= kSamplerStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[sampler][type];
  return S_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  if (state_.stageStates[stage][type] == value) return S_OK;
  state_.stageStates[stage][type] = value;
  // The stage constant is only a value, so it marks the misc group alone; the other stage states
  // mark the pipeline group.
  Touch(type == D3DTSS_CONSTANT ? kGroupMisc : kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value) {
  if (stage >= kMaxTextureStages || type >= kTextureStageStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return S_OK;
}

HRESULT IDirect3DDevice9::SetLight(uint32_t index, const D3DLIGHT9* light) {
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // The slot for an index is created on first use, so light numbers need not be consecutive or
  // start at 0.
  state_.lights[index].light = *light;
  Touch(kGroupLights);
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetLight(uint32_t index, D3DLIGHT9* light) {
  auto it = state_.lights.find(index);
  if (!light || it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return S_OK;
}

HRESULT IDirect3DDevice9::LightEnable(uint32_t index, int32_t enable) {
  auto it = state_.lights.find(index);
  // Enabling or disabling an index that was never set creates the light first; afterwards GetLight
  // and GetLightEnable succeed for it.
  if (it == state_.lights.end()) {
    // Direct3D's default light: white, directional, pointing along +z.
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    light.Direction = D3DVECTOR{0, 0, 1};
    it = state_.lights.emplace(index, LightSlot{light, false}).first;
  }
  it->second.enabled = enable != 0;
  Touch(kGroupLights);
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(uint32_t index, int32_t* enable) {
  // An index that neither SetLight nor LightEnable has touched is an error, not a disabled light.
  auto it = state_.lights.find(index);
  if (!enable || it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled ? 1 : 0;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  state_.material = *material;
  Touch(kGroupMaterial);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetClipPlane(uint32_t index, const float* plane) {
  if (index >= kMaxClipPlanes || !plane) return D3DERR_INVALIDCALL;
  // Copies one whole row of the array, so the caller must supply that many floats.
  std::memcpy(state_.clipPlanes[index], plane, sizeof state_.clipPlanes[index]);
  Touch(kGroupMisc);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetClipPlane(uint32_t index, float* plane) {
  if (index >= kMaxClipPlanes || !plane) return D3DERR_INVALIDCALL;
  std::memcpy(plane, state_.clipPlanes[index], sizeof state_.clipPlanes[index]);
  return S_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  // Stored as given, without a check against the target. Setting render target 0 later replaces it
  // with the full target.
  state_.scissor = *rect;
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = state_.scissor;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetTexture(uint32_t sampler, const std::shared_ptr<IDirect3DBaseTexture9>& texture) {
  if (sampler >= kMaxSamplers) return D3DERR_INVALIDCALL;
  // Direct3D does not draw with textures from the system memory and scratch pools; they serve as
  // sources for copies.
  if (texture && (texture->pool_ == D3DPOOL_SYSTEMMEM || texture->pool_ == D3DPOOL_SCRATCH)) return D3DERR_INVALIDCALL;
  if (state_.textures[sampler] == texture) return S_OK;
  // The state shares ownership, so a bound texture stays alive after the program releases it,
  // until the slot is changed or a reset empties it.
  state_.textures[sampler] = texture;
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetTexture(uint32_t sampler, std::shared_ptr<IDirect3DBaseTexture9>* texture) {
  if (sampler >= kMaxSamplers || !texture) return D3DERR_INVALIDCALL;
  *texture = state_.textures[sampler];
  return S_OK;
}

HRESULT IDirect3DDevice9::SetFVF(uint32_t fvf) {
  VertexLayout layout;
  if (fvf && !VertexLayout::FromFVF(fvf, &layout)) return D3DERR_INVALIDCALL;
  // The shortcut needs both conditions: with a declaration set, even the same format is a real
  // change, because the declaration takes precedence in Draw and has to be removed.
  if (state_.fvf == fvf && !state_.declaration) return S_OK;
  state_.fvf = fvf;
  state_.declaration.reset();
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetFVF(uint32_t* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(const std::shared_ptr<IDirect3DVertexDeclaration9>& declaration) {
  state_.declaration = declaration;
  // Setting a declaration clears the vertex format, so one of the two describes the vertices at a
  // time. Passing null removes the declaration but does not bring the earlier format back; SetFVF
  // must be called again.
  if (declaration) state_.fvf = 0;
  Touch(kGroupPipeline);
  return S_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(std::shared_ptr<IDirect3DVertexDeclaration9>* declaration) {
  if (!declaration) return D3DERR_INVALIDCALL;
  *declaration = state_.declaration;
  return S_OK;
}

// Stream changes mark no state group; the renderer receives the whole state with each draw. The
// range is not checked until Draw, so a buffer may be bound before its use is known. A null buffer
// unbinds the stream.
HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, const std::shared_ptr<IDirect3DVertexBuffer9>& buffer,
                                          uint32_t offset, uint32_t stride) {
  if (stream >= 4) return D3DERR_INVALIDCALL;
  auto& s = state_.streams[stream];
  s.buffer = buffer;
  s.offset = offset;
  s.stride = stride;
  return S_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(uint32_t stream, std::shared_ptr<IDirect3DVertexBuffer9>* buffer,
                                          uint32_t* offset, uint32_t* stride) {
  if (stream >= 4 || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
  const auto& s = state_.streams[stream];
  *buffer = s.buffer;
  *offset = s.offset;
  *stride = s.stride;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(uint32_t stream, uint32_t divider) {
  if (stream >= 4) return D3DERR_INVALIDCALL;
  state_.streams[stream].frequency = divider;
  return S_OK;
}

HRESULT IDirect3DDevice9::GetStreamSourceFreq(uint32_t stream, uint32_t* divider) {
  if (stream >= 4 || !divider) return D3DERR_INVALIDCALL;
  *divider = state_.streams[stream].frequency;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetIndices(const std::shared_ptr<IDirect3DIndexBuffer9>& indices) {
  // Marks no group either: Draw takes the index format and size from the bound buffer at the time
  // of the call.
  state_.indices = indices;
  return S_OK;
}

HRESULT IDirect3DDevice9::GetIndices(std::shared_ptr<IDirect3DIndexBuffer9>* indices) {
  if (!indices) return D3DERR_INVALIDCALL;
  *indices = state_.indices;
  return S_OK;
}

// ---- the pointer ----

HRESULT IDirect3DDevice9::SetCursorProperties(uint32_t hotX, uint32_t hotY, IDirect3DSurface9* image) {
  // The image must be A8R8G8B8 and the hot spot must lie inside it: for a 32 x 32 image, 31 is the
  // last valid coordinate.
  if (!image || image->desc_.Format != D3DFMT_A8R8G8B8 || hotX >= image->desc_.Width || hotY >= image->desc_.Height)
    return D3DERR_INVALIDCALL;
  std::vector<uint32_t> pixels;
  if (!ReadSurfaceArgb(*image, &pixels)) return D3DERR_INVALIDCALL;
  cursorSet_ = true;
  // Headless runs have no pointer to change; the call still succeeds.
  if (window_)
    win32::SetImageCursor(pixels.data(), int(image->desc_.Width), int(image->desc_.Height), int(hotX), int(hotY));
  return S_OK;
}

// Returns the earlier setting as 1 or 0, not a counter as the Windows function of the same name
// does.
int32_t IDirect3DDevice9::ShowCursor(int32_t show) {
  bool previous = cursorShown_;
  cursorShown_ = show != 0;
  // Both a request to show and an image are needed, so showing the pointer before
  // SetCursorProperties has succeeded leaves it hidden.
  if (window_) win32::ShowPointer(cursorShown_ && cursorSet_);
  return previous;
}

// ---- programs of the program's own ----

HRESULT IDirect3DDevice9::CreateShaderProgram(const std::string& vertex, const std::string& fragment,
                                              std::shared_ptr<IDirect3DShaderProgram9>* program, std::string* log) {
  if (!program) return D3DERR_INVALIDCALL;
  auto made = std::make_shared<IDirect3DShaderProgram9>();
  made->vertex_ = vertex;
  made->fragment_ = fragment;
  // Without a renderer the sources are only stored and the call succeeds, so a mistake in the
  // shader text shows up only on a device with a window.
  if (renderer_) {
    made->renderer_ = renderer_;
    if (!renderer_->BuildProgram(*made)) {
      // The log is copied out because the failed program object is dropped on return; the caller's
      // program pointer stays as it was.
      if (log) *log = made->log_;
      return E_FAIL;
    }
  }
  *program = made;
  return S_OK;
}

HRESULT IDirect3DDevice9::SetShaderProgram(const std::shared_ptr<IDirect3DShaderProgram9>& program) {
  // Compared before the assignment, so that setting the same program again does not mark the
  // pipeline as changed.
  if (shaderProgram_ != program) Touch(kGroupPipeline);
  shaderProgram_ = program;
  return S_OK;
}

HRESULT IDirect3DDevice9::GetShaderProgram(std::shared_ptr<IDirect3DShaderProgram9>* program) {
  if (!program) return D3DERR_INVALIDCALL;
  *program = shaderProgram_;
  return S_OK;
}

// ---- drawing ----

HRESULT IDirect3DDevice9::Draw(D3DPRIMITIVETYPE type, uint32_t primitiveCount, bool indexed, bool user,
                               const void* vertices, uint32_t stride, const void* indices, D3DFORMAT indexFormat,
                               int32_t baseVertex, uint32_t startVertex, uint32_t minIndex, uint32_t numVertices,
                               uint32_t startIndex) {
  // Every draw call ends up here. The checks run first, then recording, then the renderer, so a
  // refused call leaves no record and reaches no GPU code.
  if (!inScene_) return D3DERR_INVALIDCALL;
  const uint64_t wanted = PrimitiveVertexCount(type, primitiveCount);
  // Zero primitives is a successful call that draws nothing. The count is held in 64 bits because
  // it can exceed 32: a list of 0x60000000 triangles needs 0x120000000 vertices and is refused.
  if (wanted == 0 || wanted > 0xFFFFFFFFu) return primitiveCount == 0 ? S_OK : D3DERR_INVALIDCALL;
  const uint32_t vertexCount = uint32_t(wanted);
  // The layout: the declaration when one is set, else the vertex format.
  static thread_local VertexLayout fvfLayout;
  // The decoded layout is kept per thread and reused while the format stays the same. It depends
  // on the format code alone, so several devices on a thread can share it.
  static thread_local uint32_t fvfLayoutOf = ~0u;
  const VertexLayout* layout = nullptr;
  // The lowest bit keeps the two kinds of identifier apart: a declaration's address shifted left
  // ends in 0, a vertex format ends in 1. Format 0x142 becomes 0x285.
  uint64_t layoutId = 0;
  if (state_.declaration) {
    layout = &state_.declaration->layout_;
    layoutId = uint64_t(reinterpret_cast<uintptr_t>(state_.declaration.get())) << 1;
  } else {
    if (fvfLayoutOf != state_.fvf) {
      if (!VertexLayout::FromFVF(state_.fvf, &fvfLayout)) return D3DERR_INVALIDCALL;
      fvfLayoutOf = state_.fvf;
    }
    layout = &fvfLayout;
    layoutId = (uint64_t(state_.fvf) << 1) | 1;
  }
  if (user) {
    if (!vertices || !stride || (indexed && !indices)) return D3DERR_INVALIDCALL;
  } else {
    // Stream 0 must be bound for any draw from buffers, even if the declaration also reads other
    // streams.
    if (!state_.streams[0].buffer) return D3DERR_INVALIDCALL;
    if (indexed && !state_.indices) return D3DERR_INVALIDCALL;
    if (indexed) {
      uint32_t size = state_.indices->desc_.Format == D3DFMT_INDEX32 ? 4 : 2;
      // Counts bytes in 64 bits to avoid wrapping: starting at index 6 with 12 indices of 2 bytes
      // needs 36 bytes in the buffer.
      if ((uint64_t(startIndex) + vertexCount) * size > state_.indices->bytes_.size())
        return D3DERR_INVALIDCALL;
    } else {
      const auto& s = state_.streams[0];
      // A stride of 0 means the layout's own size. With offset 0, start vertex 4, 6 vertices and
      // stride 24, the buffer must hold at least 240 bytes.
      uint32_t stride0 = s.stride ? s.stride : layout->fvfStride;
      if (uint64_t(s.offset) + (uint64_t(startVertex) + vertexCount) * stride0 > s.buffer->bytes_.size())
        return D3DERR_INVALIDCALL;
    }
  }
  if (recordDraws_) {
    DrawRecord record;
    record.type = type;
    record.primitiveCount = primitiveCount;
    // For an indexed draw this is the size of the vertex range, not the number of indices.
    record.vertexCount = indexed ? numVertices : vertexCount;
    record.fvf = state_.fvf;
    record.indexed = indexed;
    record.userMemory = user;
    record.stride = stride;
    record.texture0 = state_.textures[0];
    record.program = shaderProgram_;
    std::copy(std::begin(state_.renderStates), std::end(state_.renderStates), record.renderStates.begin());
    std::copy(std::begin(state_.samplerStates[0]), std::end(state_.samplerStates[0]), record.sampler0.begin());
    if (user) {
      // An indexed draw copies only its vertex range, so the first recorded vertex is number
      // minIndex: with minIndex 4 and stride 20 the copy starts at byte 80. The copy is needed
      // because the caller's memory is only lent for the call.
      const auto* bytes = static_cast<const uint8_t*>(vertices) + size_t(indexed ? minIndex : 0) * stride;
      record.vertices.assign(bytes, bytes + size_t(record.vertexCount) * stride);
    } else {
      // A draw from buffers records the buffer itself instead of copying vertices, and takes the
      // stride from the stream because the argument is 0 for such draws.
      record.stream0 = state_.streams[0].buffer;
      record.stride = state_.streams[0].stride;
    }
    draws_.push_back(std::move(record));
  }
  // While the device is lost, a valid draw still returns S_OK but is not passed on; the program
  // learns of the loss from Present or TestCooperativeLevel.
  if (renderer_ && loss_ == Loss::kNone) {
    GLDrawCall call;
    call.type = type;
    call.primitiveCount = primitiveCount;
    // The layout, user memory and program are passed as plain pointers. They are owned by the
    // state, the cache, the device or the caller, and are lent for this one call.
    call.layout = layout;
    call.layoutId = layoutId;
    call.indexed = indexed;
    call.userVertices = user ? vertices : nullptr;
    call.userStride = stride;
    call.userIndices = user ? indices : nullptr;
    // User draws bring their own index format; the others take it from the bound buffer. INDEX16
    // is a filler for draws without indices.
    call.indexFormat = user ? indexFormat : (state_.indices ? state_.indices->desc_.Format : D3DFMT_INDEX16);
    call.baseVertex = baseVertex;
    call.startVertex = startVertex;
    call.minIndex = minIndex;
    call.numVertices = numVertices;
    call.startIndex = startIndex;
    call.program = shaderProgram_.get();
    renderer_->Draw(state_, serials_, call);
  }
  return S_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
  return Draw(type, primitiveCount, false, false, nullptr, 0, nullptr, D3DFMT_UNKNOWN, 0, startVertex, 0, 0, 0);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                               uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
  // The unknown format is never used, since Draw reads the format from the bound index buffer.
  return Draw(type, primitiveCount, true, false, nullptr, 0, nullptr, D3DFMT_UNKNOWN, baseVertex, 0, minIndex,
              numVertices, startIndex);
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                          uint32_t stride) {
  HRESULT hr = Draw(type, primitiveCount, false, true, vertices, stride, nullptr, D3DFMT_UNKNOWN, 0, 0, 0, 0, 0);
  // Direct3D leaves stream 0 unbound after a draw from user memory.
  if (SUCCEEDED(hr)) state_.streams[0] = StreamSource{};
  return hr;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t numVertices,
                                                 uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                                 const void* vertices, uint32_t stride) {
  // Checked here because Draw does not test the format it is given for user indices.
  if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  HRESULT hr = Draw(type, primitiveCount, true, true, vertices, stride, indices, indexFormat, 0, 0, minIndex,
                    numVertices, 0);
  // Direct3D also leaves the index buffer unbound after an indexed draw from user memory. A failed
  // call keeps both bindings, while a successful one with zero primitives still drops them.
  if (SUCCEEDED(hr)) {
    state_.streams[0] = StreamSource{};
    state_.indices.reset();
  }
  return hr;
}

// Reads what the window shows, so it returns false on a device without a renderer.
bool IDirect3DDevice9::ReadWindowPixels(std::vector<uint32_t>* pixels, int* width, int* height) {
  return renderer_ && renderer_->ReadWindow(pixels, width, height);
}

// Reads the picture being drawn, shown or not, and also works without a window. The sizes are
// optional and are written before the read, so they may be set even when the result is false.
bool IDirect3DDevice9::ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
  if (!backBuffer_ || !pixels) return false;
  if (width) *width = backBuffer_->desc_.Width;
  if (height) *height = backBuffer_->desc_.Height;
  return ReadSurfaceArgb(*backBuffer_, pixels);
}
