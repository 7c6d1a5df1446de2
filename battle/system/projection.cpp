/*
 * Converts points between world space and screen pixels by reading the device's viewport and its
 * projection, view and world transforms on each call and handing them to the D3DX math functions.
 * The three conversions share one reader; when it fails they return null and do not write to out.
 */
#include "battle/system/projection.h"

#include "app/dx/D3DApplication.h"

namespace kestrin::graphic {

namespace {

// The matrices and viewport of the device now in use.
struct view_state_t {
  D3DVIEWPORT9 viewport{};
  D3DXMATRIX projection;
  D3DXMATRIX view;
  D3DXMATRIX world;
};

// Takes the pointer by reference so that a null device is replaced by the application's in the
// caller too. The queries stop at the first failure, so s may be partly filled when this returns
// false.
bool read_state(IDirect3DDevice9*& device, view_state_t& s) {
  if (!device && D3dapp && D3dapp->Device) device = D3dapp->Device.get();
  if (!device) return false;
  return SUCCEEDED(device->GetViewport(&s.viewport)) &&
         SUCCEEDED(device->GetTransform(D3DTS_PROJECTION, &s.projection)) &&
         SUCCEEDED(device->GetTransform(D3DTS_VIEW, &s.view)) &&
         SUCCEEDED(device->GetTransform(D3DTS_WORLD, &s.world));
}

}  // namespace

D3DXVECTOR3* vec3_project(D3DXVECTOR3* out, const D3DXVECTOR3* point, IDirect3DDevice9* device) {
  view_state_t s;
  if (!read_state(device, s)) return nullptr;
  return D3DXVec3Project(out, point, &s.viewport, &s.projection, &s.view, &s.world);
}

D3DXVECTOR3* vec3_unproject(D3DXVECTOR3* out, const D3DXVECTOR3* screen, IDirect3DDevice9* device) {
  view_state_t s;
  if (!read_state(device, s)) return nullptr;
  return D3DXVec3Unproject(out, screen, &s.viewport, &s.projection, &s.view, &s.world);
}

D3DXVECTOR3* vec3_project_array(D3DXVECTOR3* out, uint32_t stride, const D3DXVECTOR3* in, uint32_t count,
                                IDirect3DDevice9* device) {
  view_state_t s;
  if (!read_state(device, s)) return nullptr;
  return D3DXVec3ProjectArray(out, stride, in, stride, &s.viewport, &s.projection, &s.view, &s.world, count);
}

}  // namespace kestrin::graphic
