/*
 * Keeps a depth-stencil surface usable across device resets: creation records the description the
 * device reports, the lost-device step drops a default-pool surface, and the restore step builds
 * it anew from that record. CreateDepthSurface puts such an object in the surface list and hands
 * its one reference to the caller.
 */
#include "app/dx/D3DSurface.h"

#include "app/dx/D3DApplication.h"
#include "foundation/Log.h"

namespace {

IDirect3DDevice9* DeviceOrNull() { return D3dapp ? D3dapp->Device.get() : nullptr; }

}  // namespace

D3DSurface::~D3DSurface() { DropDeviceObjects(); }

void D3DSurface::DropDeviceObjects() {
  std::lock_guard lock(D3DLock());
  Surface.reset();
}

HRESULT D3DSurface::SetName(const char* name) {
  Name = name ? name : "";
  return S_OK;
}

HRESULT D3DSurface::CreateDepthStencilSurface(uint32_t width, uint32_t height) {
  Surface.reset();
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  HRESULT hr = device->CreateDepthStencilSurface(width, height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 1,
                                                 &Surface, nullptr);
  if (SUCCEEDED(hr)) hr = Surface->GetDesc(&Desc);
  if (FAILED(hr)) {
    Surface.reset();
    LogPrintf("%s: %s", "D3DSurface::CreateDepthStencilSurface", DXGetErrorString(hr));
    return hr;
  }
  // Desc has no initial values, so Restore may read it only once Discard is no longer negative;
  // for that reason Discard is set last, after GetDesc has succeeded.
  Discard = 1;
  return hr;
}

void D3DSurface::OnLostDevice() {
  if (Surface && Desc.Pool == D3DPOOL_DEFAULT) Surface.reset();
}

HRESULT D3DSurface::Restore() {
  // Never created (or not in the default pool): nothing the reset took away.
  if (Surface || Discard < 0 || Desc.Pool != D3DPOOL_DEFAULT) return S_OK;
  IDirect3DDevice9* device = DeviceOrNull();
  HRESULT hr =
      device ? device->CreateDepthStencilSurface(Desc.Width, Desc.Height, Desc.Format, Desc.MultiSampleType,
                                                 Desc.MultiSampleQuality, Discard, &Surface, nullptr)
             : E_FAIL;
  if (FAILED(hr)) {
    Surface.reset();
    LogPrintf("%s: %s \"%s\"", "D3DSurface::Restore", DXGetErrorString(hr),
              Name.empty() ? "no name" : Name.c_str());
  }
  return hr;
}

HRESULT CreateDepthSurface(uint32_t width, uint32_t height, D3DSurface** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!DeviceOrNull()) return E_FAIL;
  D3DSurface* surface = D3DSurfaceList().Create<D3DSurface>();
  HRESULT hr = surface->CreateDepthStencilSurface(width, height);
  if (FAILED(hr)) {
    // This is the only reference, so the wrapper leaves the list and is destroyed, and the reset
    // walk never meets a half-made surface.
    surface->Release();
    return hr;
  }
  *out = surface;
  return hr;
}
