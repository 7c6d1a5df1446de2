/*
 * Captures the device's viewport and matrices with the application's eye, at and up into one
 * shared snapshot, and passes the application's matrices and back-buffer size on to the pick-ray
 * and layout functions.
 */
#include "field/ViewSnapshot.h"

#include "app/dx/D3DApplication.h"
#include "engine/Camera.h"
#include "engine/FieldMath.h"
#include "field/ScreenLayout.h"

namespace kestrin::graphic {

std::shared_ptr<D3DXMATRIX> current_world_matrix = shared_identity_matrix();

view_snapshot_t& view_snapshot() {
  static view_snapshot_t snapshot;
  return snapshot;
}

void take_view_snapshot() {
  if (!D3dapp) return;
  view_snapshot_t& s = view_snapshot();
  // Without a device the viewport and matrices keep their earlier values, while eye, at and up are
  // still refreshed below.
  if (D3dapp->Device) {
    D3dapp->Device->GetViewport(&s.viewport);
    D3dapp->Device->GetTransform(D3DTS_PROJECTION, &s.projection);
    D3dapp->Device->GetTransform(D3DTS_VIEW, &s.view);
  }
  s.eye = D3dapp->Eye;
  s.at = D3dapp->At;
  s.up = D3dapp->Up;
}

int screen_ray(D3DXVECTOR3* origin, D3DXVECTOR3* direction, float x, float y, const win32::RECT* rect) {
  // The result is 1 here too, so it does not tell a caller that origin and direction were left
  // unwritten.
  if (!D3dapp) return 1;
  float rw, rh;
  if (rect) {
    rw = static_cast<float>(rect->right - rect->left);
    rh = static_cast<float>(rect->bottom - rect->top);
  } else {
    rw = static_cast<float>(D3dapp->PresentParameters.BackBufferWidth);
    rh = static_cast<float>(D3dapp->PresentParameters.BackBufferHeight);
  }
  const D3DXMATRIX worldView = D3dapp->World * D3dapp->View;
  screen_ray(origin, direction, x, y, rw, rh, D3dapp->Projection, worldView);
  return 1;
}

void update_screen_layout() {
  if (!D3dapp) return;
  update_screen_layout(static_cast<int>(D3dapp->PresentParameters.BackBufferWidth),
                       static_cast<int>(D3dapp->PresentParameters.BackBufferHeight));
}

}  // namespace kestrin::graphic
