#pragma once
// Screen projection of world points with the device's current viewport,
// projection, view and world matrices.

#include <cstdint>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::graphic {

/// A world point to screen pixels and depth; null without a device.
D3DXVECTOR3* vec3_project(D3DXVECTOR3* out, const D3DXVECTOR3* point, IDirect3DDevice9* device = nullptr);
/// Screen pixels and depth back to a world point; null without a device.
D3DXVECTOR3* vec3_unproject(D3DXVECTOR3* out, const D3DXVECTOR3* screen, IDirect3DDevice9* device = nullptr);
/// count points stride bytes apart (in and out) to the screen; null without a device.
D3DXVECTOR3* vec3_project_array(D3DXVECTOR3* out, uint32_t stride, const D3DXVECTOR3* in, uint32_t count,
                                IDirect3DDevice9* device = nullptr);

}  // namespace kestrin::graphic
