/*
 * Owns the one Direct3D 9 application object and carries it through creation, device set-up, reset
 * and teardown, with free helpers that draw and set state through its device.
 * `CreateD3DApplication` must come first, then `D3DApp::SetDevice`; until both have succeeded the
 * helpers find no device and return a failure or do nothing. Resources register in four lists
 * (effects, surfaces, planes, textures), which a reset walks to release and rebuild them and the
 * destructor walks to empty them. The view, projection and viewport setters keep copies in the
 * application, and `D3D_UpdateViewVectors` derives its matrices from those copies.
 */
#include "app/dx/D3DApplication.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/dx/D3DFont.h"
#include "app/dx/D3DObject.h"
#include "app/dx/D3DTexture.h"
#include "foundation/Log.h"
#include "foundation/SystemProfile.h"

std::unique_ptr<D3DApplication> D3dapp;
namespace {
// The screen settings' start values: a 1024 x 576 window with one back
// buffer and an automatic 16-bit depth buffer.
D3DPRESENT_PARAMETERS StartPresentParameters() {
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = 1024;
  p.BackBufferHeight = 576;
  p.BackBufferFormat = D3DFMT_UNKNOWN;
  p.BackBufferCount = 1;
  p.MultiSampleType = D3DMULTISAMPLE_NONE;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = nullptr;
  p.Windowed = 1;
  p.EnableAutoDepthStencil = 1;
  p.AutoDepthStencilFormat = D3DFMT_D16;
  p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
  p.FullScreen_RefreshRateInHz = 0;
  p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  return p;
}
}  // namespace

// `SetDevice` copies this into the application, so a later change here has no effect on a standing
// device until `SetDevice` runs again or the values are passed to `Reset`.
D3DPRESENT_PARAMETERS g_screenPresentParameters = StartPresentParameters();
// The z that `D3D_ColorFill` gives its four corners.
float D3D_ScreenDepth = 0.0f;

// The lists are never destroyed: what holds a resource (a font kept idle, a sheet) may let
// it go during the exit, after the statics made later than the application are gone.
D3DResourceList<D3DResettable>& D3DEffectList() {
  static auto* list = new D3DResourceList<D3DResettable>;
  return *list;
}
D3DResourceList<D3DResettable>& D3DSurfaceList() {
  static auto* list = new D3DResourceList<D3DResettable>;
  return *list;
}
D3DResourceList<D3DResettable>& D3DPlaneList() {
  static auto* list = new D3DResourceList<D3DResettable>;
  return *list;
}
D3DResourceList<D3DTexture>& D3DTextureList() {
  static auto* list = new D3DResourceList<D3DTexture>;
  return *list;
}

namespace {

void LogFailure(const char* operation, HRESULT hr) { LogPrintf("%s: %s", operation, DXGetErrorString(hr)); }

// The pointer is borrowed: it holds no reference, so it must not be kept past a call that may
// replace the device.
IDirect3DDevice9* DeviceOrNull() { return D3dapp ? D3dapp->Device.get() : nullptr; }

}  // namespace

// ---- format names ----

const char* GetD3DFormatName(D3DFORMAT format, int* bits) {
  struct Named {
    D3DFORMAT format;
    const char* name;
    int bits;
  };
  static const Named kNames[] = {
      {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 128},
      {D3DFMT_A16B16G16R16, "A16B16G16R16", 64}, {D3DFMT_Q16W16V16U16, "Q16W16V16U16", 64},
      {D3DFMT_A16B16G16R16F, "A16B16G16R16F", 64}, {D3DFMT_G32R32F, "G32R32F", 64},
      {D3DFMT_A8R8G8B8, "A8R8G8B8", 32}, {D3DFMT_X8R8G8B8, "X8R8G8B8", 32}, {D3DFMT_A2B10G10R10, "A2B10G10R10", 32},
      {D3DFMT_A8B8G8R8, "A8B8G8R8", 32}, {D3DFMT_X8B8G8R8, "X8B8G8R8", 32}, {D3DFMT_G16R16, "G16R16", 32},
      {D3DFMT_A2R10G10B10, "A2R10G10B10", 32}, {D3DFMT_X8L8V8U8, "X8L8V8U8", 32}, {D3DFMT_Q8W8V8U8, "Q8W8V8U8", 32},
      {D3DFMT_V16U16, "V16U16", 32}, {D3DFMT_A2W10V10U10, "A2W10V10U10", 32}, {D3DFMT_D32, "D32", 32},
      {D3DFMT_D24S8, "D24S8", 32}, {D3DFMT_D24X8, "D24X8", 32}, {D3DFMT_D24X4S4, "D24X4S4", 32},
      {D3DFMT_D32F_LOCKABLE, "D32F_LOCKABLE", 32}, {D3DFMT_D24FS8, "D24FS8", 32}, {D3DFMT_INDEX32, "INDEX32", 32},
      {D3DFMT_G16R16F, "G16R16F", 32}, {D3DFMT_R32F, "R32F", 32}, {D3DFMT_G8R8_G8B8, "G8R8_G8B8", 32},
      {D3DFMT_R8G8_B8G8, "R8G8_B8G8", 32},
      {D3DFMT_R8G8B8, "R8G8B8", 24},
      {D3DFMT_R5G6B5, "R5G6B5", 16}, {D3DFMT_X1R5G5B5, "X1R5G5B5", 16}, {D3DFMT_A1R5G5B5, "A1R5G5B5", 16},
      {D3DFMT_A4R4G4B4, "A4R4G4B4", 16}, {D3DFMT_A8R3G3B2, "A8R3G3B2", 16}, {D3DFMT_X4R4G4B4, "X4R4G4B4", 16},
      {D3DFMT_A8P8, "A8P8", 16}, {D3DFMT_A8L8, "A8L8", 16}, {D3DFMT_V8U8, "V8U8", 16}, {D3DFMT_L6V5U5, "L6V5U5", 16},
      {D3DFMT_D16_LOCKABLE, "D16_LOCKABLE", 16}, {D3DFMT_D15S1, "D15S1", 16}, {D3DFMT_D16, "D16", 16},
      {D3DFMT_L16, "L16", 16}, {D3DFMT_INDEX16, "INDEX16", 16}, {D3DFMT_R16F, "R16F", 16},
      {D3DFMT_CxV8U8, "CxV8U8", 16},
      {D3DFMT_R3G3B2, "R3G3B2", 8}, {D3DFMT_A8, "A8", 8}, {D3DFMT_P8, "P8", 8}, {D3DFMT_L8, "L8", 8},
      {D3DFMT_A4L4, "A4L4", 8},
      {D3DFMT_VERTEXDATA, "VERTEXDATA", 0}, {D3DFMT_MULTI2_ARGB8, "MULTI2_ARGB8", 0}, {D3DFMT_DXT1, "DXT1", 0},
      {D3DFMT_DXT2, "DXT2", 0}, {D3DFMT_DXT3, "DXT3", 0}, {D3DFMT_DXT4, "DXT4", 0}, {D3DFMT_DXT5, "DXT5", 0},
      {D3DFMT_YUY2, "YUY2", 0}, {D3DFMT_UYVY, "UYVY", 0},
  };
  // Linear search by format. Block-compressed and packed video formats carry 0 bits in the table,
  // so 0 bits alone does not mean the format was not found; the name "Unknown" does.
  for (const auto& n : kNames) {
    if (n.format == format) {
      if (bits) *bits = n.bits;
      return n.name;
    }
  }
  if (bits) *bits = 0;
  return "Unknown";
}

// ---- creation and destruction ----

bool CreateD3DApplication() {
  // The old application must be gone before the new one is made: its destructor empties the shared
  // resource lists and the texture file cache, which the new one will use too.
  DestroyD3DApplication();
  D3dapp = std::make_unique<D3DApplication>();
  D3dapp->D3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!D3dapp->D3D) {
    // Dropping the object here keeps the rule that an application left in `D3dapp` has its
    // Direct3D object, which `SelectAdapter` uses unchecked.
    D3dapp.reset();
    return false;
  }
  return true;
}

// `reset` clears the pointer before the destructor runs, so a helper called from there through
// `DeviceOrNull` finds no device.
void DestroyD3DApplication() { D3dapp.reset(); }

D3DApplication::~D3DApplication() {
  std::lock_guard lock(D3DLock());
  // The fonts, which hold textures of the texture list, then the X objects; then every wrapper still held
  // (a static may keep one past the device) is emptied and leaves its list.
  ReleaseAllFonts();
  ReleaseAllObjects();
  D3DEffectList().EndAll();
  D3DSurfaceList().EndAll();
  D3DPlaneList().EndAll();
  D3DTextureList().EndAll();
  CountDeviceChange();
  ClearTextureFileCache();
  ReleaseWICFactory();
  // The device goes after everything made from it, and the Direct3D object that created it goes
  // last.
  Device.reset();
  D3D.reset();
}

// Reads the adapter's abilities and records in `Support` what it can show: bit 1 for full screen
// in X8R8G8B8, bit 2 for a window in the desktop's format. Only the windowed check decides the
// result, so an adapter with `Support` 2 is accepted, while one with `Support` 1 returns a
// failure.
HRESULT D3DApplication::SelectAdapter(uint32_t adapter, D3DDEVTYPE type) {
  HRESULT hr = D3D->GetDeviceCaps(adapter, type, &Caps);
  D3DDISPLAYMODE mode;
  if (SUCCEEDED(hr)) hr = D3D->GetAdapterDisplayMode(adapter, &mode);
  if (FAILED(hr)) {
    LogFailure("", hr);
    return hr;
  }
  Support = 0;
  if (SUCCEEDED(D3D->CheckDeviceType(adapter, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0))) Support |= 1;
  hr = D3D->CheckDeviceType(adapter, type, mode.Format, mode.Format, 1);
  if (SUCCEEDED(hr)) Support |= 2;
  Adapter = adapter;
  DeviceType = type;
  if (FAILED(hr)) LogFailure("", hr);
  return hr;
}

// Replaces the device and logs what was obtained. A failure before or in `CreateDevice` leaves no
// device; one in a later step returns its error with the new device still held.
HRESULT D3DApp::SetDevice(uint32_t adapter, D3DDEVTYPE type) {
  if (!D3dapp) return E_FAIL;
  D3DApplication& app = *D3dapp;
  app.PresentParameters = g_screenPresentParameters;
  // The old device is let go before the new one is asked for, as both would present to the same
  // window.
  app.Device.reset();
  HRESULT hr = app.SelectAdapter(adapter, type);
  if (FAILED(hr)) return hr;
  // Hardware vertex processing needs transform and lighting and a vertex shader version above 1.1:
  // 0xFFFE0101 itself falls back to software, 0xFFFE0200 (2.0) passes.
  bool hardware = (app.Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && app.Caps.VertexShaderVersion > 0xFFFE0101u;
  // Multithreaded makes the device guard its own calls. FPU preserve stops Direct3D 9 from
  // lowering the thread's floating-point precision, which would spoil `double` arithmetic
  // elsewhere.
  uint32_t behavior = (hardware ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING) |
                      D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
  hr = app.D3D->CreateDevice(adapter, type, app.PresentParameters.hDeviceWindow, behavior, &app.PresentParameters,
                             &app.Device);
  if (FAILED(hr)) {
    LogFailure("D3DApp::SetDevice", hr);
    return hr;
  }
  CountDeviceChange();
  app.Adapter = adapter;
  hr = app.D3D->GetAdapterIdentifier(adapter, 0, &app.Identifier);
  if (FAILED(hr)) {
    LogFailure("D3DApp::SetDevice", hr);
    return hr;
  }
  const D3DADAPTER_IDENTIFIER9& id = app.Identifier;
  LogPrintf("Display Driver Name: %s", id.Description);
  LogPrintf("Driver File Name: %s", id.Driver);
  // Four 16-bit numbers are packed into two words: high 0x001F0000 and low 0x000F1234 are logged
  // as 31.00.15.4660.
  uint32_t high = uint32_t(id.DriverVersionHighPart), low = id.DriverVersionLowPart;
  LogPrintf("Driver Version: %d.%02d.%02d.%04d", int(high >> 16), int(high & 0xFFFF), int(low >> 16), int(low & 0xFFFF));
  if (id.WHQLLevel != 0) LogPrintf("WHQL Certified.");
  const char* typeName = type == D3DDEVTYPE_HAL ? "HAL" : type == D3DDEVTYPE_REF ? "REF" : type == D3DDEVTYPE_NULLREF ? "NULLREF" : "Unknown";
  LogPrintf("Device Type: %s", typeName);
  LogPrintf("Behavior: %s", hardware ? "Hardware vp" : "Software vp");
  // The major version is in the second-lowest byte and the minor in the lowest, so 0xFFFF0300
  // gives 3.0.
  LogPrintf("Pixel Shader: %d.%d", int((app.Caps.PixelShaderVersion >> 8) & 0xFF), int(app.Caps.PixelShaderVersion & 0xFF));
  LogPrintf("Vertex Shader: %d.%d", int((app.Caps.VertexShaderVersion >> 8) & 0xFF), int(app.Caps.VertexShaderVersion & 0xFF));
  D3DDISPLAYMODE mode;
  hr = app.D3D->GetAdapterDisplayMode(adapter, &mode);
  if (FAILED(hr)) {
    LogFailure("D3DApp::SetDevice", hr);
    return hr;
  }
  int bits = 0;
  GetD3DFormatName(mode.Format, &bits);
  // A rate of 0 stands for the adapter's default, so no figure is printed.
  if (mode.RefreshRate)
    LogPrintf("Desktop: %dx%dx%d(%dHz)", int(mode.Width), int(mode.Height), bits, int(mode.RefreshRate));
  else
    LogPrintf("Desktop: %dx%dx%d", int(mode.Width), int(mode.Height), bits);
  D3DVIEWPORT9 viewport{0, 0, app.PresentParameters.BackBufferWidth, app.PresentParameters.BackBufferHeight, 0.0f, 1.0f};
  // Going through the helper also fills the application's `Viewport`, which
  // `D3D_UpdateViewVectors` reads.
  hr = D3D_SetViewport(&viewport);
  if (FAILED(hr)) {
    LogFailure("D3DApp::SetDevice", hr);
    return hr;
  }
  LogBufferFormats();
  return S_OK;
}

// Runs after a device is made and after each successful reset. The size comes from the present
// parameters, but colour depth and refresh rate come from the device's display mode.
void LogBufferFormats() {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return;
  const D3DPRESENT_PARAMETERS& pp = D3dapp->PresentParameters;
  D3DDISPLAYMODE mode;
  if (FAILED(device->GetDisplayMode(0, &mode))) mode = D3DDISPLAYMODE{};
  int bits = 0;
  GetD3DFormatName(mode.Format, &bits);
  LogPrintf(pp.Windowed ? "\r\nChanged windowed mode: %dx%dx%d:%dHz" : "\r\nChanged fullscreen mode: %dx%dx%d:%dHz",
            int(pp.BackBufferWidth), int(pp.BackBufferHeight), bits, int(mode.RefreshRate));
  std::shared_ptr<IDirect3DSurface9> surface;
  D3DSURFACE_DESC desc;
  if (SUCCEEDED(device->GetRenderTarget(0, &surface)) && SUCCEEDED(surface->GetDesc(&desc)))
    LogPrintf("Back Buffer:  %dx%d(%s)", int(desc.Width), int(desc.Height), GetD3DFormatName(desc.Format, nullptr));
  // The depth surface is asked for only when an automatic one was requested; the order of the
  // conditions keeps `surface` from being used after a failed call.
  if (pp.EnableAutoDepthStencil && SUCCEEDED(device->GetDepthStencilSurface(&surface)) &&
      SUCCEEDED(surface->GetDesc(&desc)))
    LogPrintf("Depth Buffer: %dx%d(%s)", int(desc.Width), int(desc.Height), GetD3DFormatName(desc.Format, nullptr));
}

// ---- reset ----

HRESULT D3DApplication::Present() {
  if (!D3D || !Device) return E_FAIL;
  // Four nulls present the whole back buffer to the whole device window. A lost device comes back
  // as a failure code; the reset is left to the caller.
  HRESULT hr = Device->Present(nullptr, nullptr, nullptr, nullptr);
  if (FAILED(hr)) LogFailure("D3DApplication::Present", hr);
  return hr;
}

// Releases what cannot outlive a reset, resets the device, then rebuilds. A null `parameters`
// reuses the current ones; given ones are stored before the attempt and stay stored even when it
// fails.
HRESULT D3DApplication::Reset(const D3DPRESENT_PARAMETERS* parameters) {
  std::lock_guard lock(D3DLock());
  if (!Device) return E_FAIL;
  HRESULT hr = Device->TestCooperativeLevel();
  // A lost device cannot be reset yet, so the method leaves before any resource is released and
  // the caller can try again. Other answers, such as "not reset" or success during a mode change,
  // go on.
  if (hr == D3DERR_DEVICELOST) {
    LogFailure("D3DApplication::Reset", hr);
    return hr;
  }
  // Direct3D 9 refuses a reset while resources of the default pool are alive, so all four lists
  // are walked before `Device->Reset`.
  D3DEffectList().ForEach([](D3DResettable& e) {
    e.OnLostDevice();
    return true;
  });
  D3DSurfaceList().ForEach([](D3DResettable& s) {
    s.OnLostDevice();
    return true;
  });
  D3DPlaneList().ForEach([](D3DResettable& p) {
    p.OnLostDevice();
    return true;
  });
  D3DTextureList().ForEach([](D3DTexture& t) {
    // Only default-pool textures are lost with the device. The backup has to precede the release,
    // since the contents are gone afterwards.
    if (t.texture_ && t.Pool == D3DPOOL_DEFAULT) {
      t.Backup();  // a failed backup is logged and the reset goes on
      t.ReleaseTexture();
    }
    return true;
  });
  if (parameters) PresentParameters = *parameters;
  hr = Device->Reset(&PresentParameters);
  if (SUCCEEDED(hr)) {
    D3DEffectList().ForEach([](D3DResettable& e) {
      e.OnResetDevice();
      return true;
    });
    // `hr` is captured by reference, so the code of a failed restore is what gets logged and
    // returned at the end.
    auto restore = [&hr](auto& resource) {
      hr = resource.Restore();
      return SUCCEEDED(hr);
    };
    // Textures are restored first, then planes, then surfaces. The `&&` chain stops at the first
    // list that reports a failure, leaving the later lists unrestored. The pool test mirrors the
    // release loop: other pools kept their textures.
    bool ok = D3DTextureList().ForEach([&](D3DTexture& t) { return t.Pool != D3DPOOL_DEFAULT || restore(t); }) &&
              D3DPlaneList().ForEach(restore) && D3DSurfaceList().ForEach(restore);
    if (ok) {
      LogBufferFormats();
      return hr;
    }
  }
  LogFailure("D3DApplication::Reset", hr);
  return hr;
}

// ---- helpers ----

HRESULT D3D_SetRenderTarget(D3DTexture* texture) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  std::shared_ptr<IDirect3DSurface9> surface;
  HRESULT hr;
  if (texture) {
    auto t = texture->Texture2D();
    hr = t ? t->GetSurfaceLevel(0, &surface) : D3DERR_INVALIDCALL;
  } else {
    hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
  }
  if (SUCCEEDED(hr)) hr = device->SetRenderTarget(0, surface);
  if (FAILED(hr)) LogFailure("D3D_SetRenderTarget", hr);
  // The device resets its viewport to the new target; keep what it has now.
  device->GetViewport(&D3dapp->Viewport);
  return hr;
}

D3DSceneScope::D3DSceneScope() {
  // Inside a scene BeginScene is refused: the scene open stays the one that ends it.
  if (D3dapp && D3dapp->Device && SUCCEEDED(D3dapp->Device->BeginScene())) device_ = D3dapp->Device;
}

// `device_` is set only if this scope's own `BeginScene` succeeded, so a nested scope ends
// nothing. The scope holds the device itself and ends the scene on the one that began it.
D3DSceneScope::~D3DSceneScope() {
  if (device_) device_->EndScene();
}

HRESULT D3D_SetTexture(uint32_t stage, D3DTexture* texture) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  HRESULT hr = device->SetTexture(stage, texture ? texture->texture_ : nullptr);
  if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  return hr;
}

// The copy is stored before the device is asked, so it holds the requested viewport even if the
// device refuses it.
HRESULT D3D_SetViewport(const D3DVIEWPORT9* viewport) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device || !viewport) return E_FAIL;
  D3dapp->Viewport = *viewport;
  return device->SetViewport(viewport);
}

// Finds the largest 1024:576 picture that fits, centred. For 1920 x 1200 the scales are 2.083 by
// height and 1.875 by width; the smaller gives 1920 x 1080 with 60 pixels above and below, so {0,
// 60, 1920, 1140}.
RECT D3D_PictureRect(uint32_t width, uint32_t height) {
  const double scale = std::min(height / 576.0, width / 1024.0);
  const int32_t w = static_cast<int32_t>(scale * 1024), h = static_cast<int32_t>(scale * 576);
  const int32_t left = (int32_t(width) - w) / 2, top = (int32_t(height) - h) / 2;
  return RECT{left, top, left + w, top + h};
}

// Limits drawing to the centred picture by viewport and scissor rectangle together. Both stay in
// force after the return, so code that draws into the borders must lift them first.
HRESULT D3D_HoldSceneToPicture(float minZ, float maxZ) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  const RECT picture =
      D3D_PictureRect(D3dapp->PresentParameters.BackBufferWidth, D3dapp->PresentParameters.BackBufferHeight);
  const D3DVIEWPORT9 viewport{uint32_t(picture.left), uint32_t(picture.top), uint32_t(picture.right - picture.left),
                              uint32_t(picture.bottom - picture.top), minZ, maxZ};
  HRESULT hr = D3D_SetViewport(&viewport);
  if (SUCCEEDED(hr)) hr = device->SetScissorRect(&picture);
  if (SUCCEEDED(hr)) hr = device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  return hr;
}

// Draws a filled rectangle given as left, top, right, bottom in pixels; null covers the back
// buffer's size, whichever target is set. It must run inside a scene, and blending and depth
// states are taken as the caller left them.
HRESULT D3D_ColorFill(const float* rect, D3DCOLOR color) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  float l, t, r, b;
  if (rect) {
    l = rect[0], t = rect[1], r = rect[2], b = rect[3];
  } else {
    std::shared_ptr<IDirect3DSurface9> back;
    D3DSURFACE_DESC desc;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (SUCCEEDED(hr)) hr = back->GetDesc(&desc);
    if (FAILED(hr)) {
      LogFailure("D3D_ColorFill", hr);
      return hr;
    }
    l = 0, t = 0, r = float(desc.Width), b = float(desc.Height);
  }
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  const float z = D3D_ScreenDepth;
  // The corners run top left, top right, bottom left, bottom right, so the strip's two triangles
  // cover the rectangle. They are already in screen space, so no view or projection applies.
  const Vertex quad[4] = {{l, t, z, 1, color}, {r, t, z, 1, color}, {l, b, z, 1, color}, {r, b, z, 1, color}};
  HRESULT hr = device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  if (FAILED(hr)) {
    LogFailure("D3D_ColorFill", hr);
    return hr;
  }
  // Without this a texture left on stage 0 could tint the fill. It stays unbound afterwards.
  hr = D3D_SetTexture(0, nullptr);
  if (FAILED(hr)) return hr;
  hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  if (FAILED(hr)) LogFailure("D3D_ColorFill", hr);
  return hr;
}

HRESULT D3D_ColorFillRect(const RECT* rect, D3DCOLOR color) {
  if (!rect) return D3D_ColorFill(nullptr, color);
  const float r[4] = {float(rect->left), float(rect->top), float(rect->right), float(rect->bottom)};
  return D3D_ColorFill(r, color);
}

// All three pointers must be valid, unlike in `D3D_GetView`, which skips null ones. The derived
// matrices stay old until `D3D_UpdateViewVectors` runs.
HRESULT D3D_SetView(const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  D3DApplication& app = *D3dapp;
  app.Eye = *eye;
  app.At = *at;
  app.Up = *up;
  D3DXMatrixLookAtLH(&app.View, eye, at, up);
  return device->SetTransform(D3DTS_VIEW, &app.View);
}

void D3D_GetView(D3DXVECTOR3* eye, D3DXVECTOR3* at, D3DXVECTOR3* up) {
  if (!D3dapp) return;
  if (eye) *eye = D3dapp->Eye;
  if (at) *at = D3dapp->At;
  if (up) *up = D3dapp->Up;
}

// `fov` is the vertical angle in radians. The values are kept for later readers, and a refusal by
// the device is not reported.
void D3D_SetProjection(float fov, float aspect, float zNear, float zFar) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return;
  D3DApplication& app = *D3dapp;
  app.Fov = fov;
  app.Aspect = aspect;
  app.Near = zNear;
  app.Far = zFar;
  D3DXMatrixPerspectiveFovLH(&app.Projection, fov, aspect, zNear, zFar);
  device->SetTransform(D3DTS_PROJECTION, &app.Projection);
}

// Call this after a change of view, projection or viewport: it reads only the stored copies. With
// a plain perspective matrix `ScreenScale` comes down to half the viewport width times `_11`, so
// 1024 pixels and 1.0 give 512.
void D3D_UpdateViewVectors() {
  if (!D3dapp) return;
  D3DApplication& app = *D3dapp;
  D3DXVECTOR3 direction = app.At - app.Eye;
  D3DXVec3Normalize(&app.ViewDirection, &direction);
  const D3DXMATRIX& p = app.Projection;
  float w = float(app.Viewport.Width), h = float(app.Viewport.Height);
  float x = float(app.Viewport.X), y = float(app.Viewport.Y);
  // The pixels one unit spans at unit depth: the projected x/w of (1, 1, 1/P34).
  app.ScreenScale = w / 2 * (p._31 / p._34 + p._21 + p._11 + p._41) / (p._24 + p._14 + 1 + p._44);
  // Maps clip space to pixels with y turned over: at height 576 and offset 0, y = 1 lands on 0 and
  // y = -1 on 576.
  app.ViewportMatrix = D3DXMATRIX(w / 2, 0, 0, 0, 0, -h / 2, 0, 0, 0, 0, app.Viewport.MaxZ - app.Viewport.MinZ, 0,
                                  x + w / 2, y + h / 2, app.Viewport.MinZ, 1);
  // Vectors are rows here, so the factors apply from left to right: view, projection, viewport.
  app.ViewProjection = app.View * p;
  app.ViewProjectionViewport = app.ViewProjection * app.ViewportMatrix;
}

void GetAvailableVidMem(uint32_t, uint64_t* total, uint64_t* free) {
  // No DirectDraw here: the query fails and both numbers are 0.
  if (total) *total = 0;
  if (free) *free = 0;
}

void LogVideoMemory() {
  std::lock_guard lock(D3DLock());
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return;
  LogPrintf("\r\n%-24s: %s", "AvailableTextureMem", FormatByteSize(device->GetAvailableTextureMem()));
  struct Query {
    const char* label;
    uint32_t caps;
  };
  const Query queries[] = {{"Video Memory", 0x4000},
                           {"Local Video Memory", 0x10000000},
                           {"Non-Local Video Memory", 0x08000000},
                           {"Texture Memory", 0x1000}};
  for (const auto& q : queries) {
    // Each query yields 0 for both numbers, so these four lines show zero sizes; only the texture
    // memory line above them carries a figure from the device.
    uint64_t total = 0, free = 0;
    GetAvailableVidMem(q.caps, &total, &free);
    std::string totalText = FormatByteSize(total), freeText = FormatByteSize(free);
    LogPrintf("%-24s: %s(free: %s)", q.label, totalText.c_str(), freeText.c_str());
  }
}
