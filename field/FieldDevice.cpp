/*
 * Reports whether the depth buffer has stencil bits and sets the viewport, answering false or
 * E_FAIL while the application object does not exist.
 */
#include "field/FieldDevice.h"

#include "app/dx/D3DApplication.h"

bool HasStencilDepthFormat() {
  if (!D3dapp) return false;
  const D3DFORMAT f = D3dapp->PresentParameters.AutoDepthStencilFormat;
  return f == D3DFMT_D15S1 || f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4;
}

HRESULT SetViewportRect(const win32::RECT* rect, float minZ, float maxZ) {
  if (!D3dapp) return E_FAIL;
  // No rectangle: the scene's own place on the back buffer, the picture, never its margins.
  if (!rect) return D3D_HoldSceneToPicture(minZ, maxZ);
  D3DVIEWPORT9 viewport;
  // Right and bottom are exclusive: 10, 20, 110, 70 gives 100 × 50. An inverted rectangle would
  // wrap the unsigned size.
  viewport.X = static_cast<uint32_t>(rect->left);
  viewport.Y = static_cast<uint32_t>(rect->top);
  viewport.Width = static_cast<uint32_t>(rect->right - rect->left);
  viewport.Height = static_cast<uint32_t>(rect->bottom - rect->top);
  viewport.MinZ = minZ;
  viewport.MaxZ = maxZ;
  return D3D_SetViewport(&viewport);
}
