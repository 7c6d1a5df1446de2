#include "app/D3DFrameDevice.h"

#include "app/dx/D3DApplication.h"
#include "platform/d3d9/Result.h"

namespace {
IDirect3DDevice9* Device() { return D3dapp ? D3dapp->Device.get() : nullptr; }
}  // namespace

bool D3DFrameDevice::Usable() { return D3dapp && D3dapp->D3D && D3dapp->Device; }

int32_t D3DFrameDevice::TestCooperativeLevel() {
  IDirect3DDevice9* device = Device();
  return device ? device->TestCooperativeLevel() : E_FAIL;
}

// Until the main window can switch modes, applying the current mode again is
// a reset with the current presentation parameters.
void D3DFrameDevice::SwitchDisplayMode(bool /*windowed*/) { Reset(); }

void D3DFrameDevice::BeginScene() {
  if (IDirect3DDevice9* device = Device()) device->BeginScene();
}

int32_t D3DFrameDevice::EndScene() {
  IDirect3DDevice9* device = Device();
  return device ? device->EndScene() : E_FAIL;
}

void D3DFrameDevice::ClearBlack() {
  IDirect3DDevice9* device = Device();
  if (!device) return;
  uint32_t flags = D3DCLEAR_TARGET;
  // Depth and stencil only where the back buffer has them; Direct3D refuses the clear otherwise.
  if (D3dapp->PresentParameters.EnableAutoDepthStencil) {
    flags |= D3DCLEAR_ZBUFFER;
    switch (D3dapp->PresentParameters.AutoDepthStencilFormat) {
      case D3DFMT_D15S1:
      case D3DFMT_D24S8:
      case D3DFMT_D24X4S4:
        flags |= D3DCLEAR_STENCIL;
        break;
      default:
        break;
    }
  }
  device->Clear(0, nullptr, flags, 0xFF000000u, 1.0f, 0);
}

void D3DFrameDevice::SetOverlayStates() {
  IDirect3DDevice9* device = Device();
  if (!device) return;
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_FOGENABLE, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The scene was held to the picture; what lies over it (dialogs, the cursor) may use the whole window.
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
}

int32_t D3DFrameDevice::Present() { return D3dapp ? D3dapp->Present() : E_FAIL; }

void D3DFrameDevice::Reset() {
  if (D3dapp) D3dapp->Reset(nullptr);
}

const char* D3DFrameDevice::ErrorName(int32_t result) { return DXGetErrorString(result); }
