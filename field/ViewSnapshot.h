#pragma once
// A snapshot of the view state for later projections, the world matrix the
// project helpers use, and the pick ray through the application's view.

#include <memory>

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/win32/Window.h"

namespace kestrin::graphic {

struct view_snapshot_t {
  D3DVIEWPORT9 viewport;
  D3DXMATRIX projection = D3DXMATRIX(kIdentityMatrix);
  D3DXMATRIX view = D3DXMATRIX(kIdentityMatrix);
  D3DXVECTOR3 eye{0, 0, 0}, at{0, 0, 0}, up{0, 0, 0};
};

/// The program-wide snapshot.
view_snapshot_t& view_snapshot();
/// Fills the snapshot from the device (viewport, projection, view) and the application's eye, at and up.
void take_view_snapshot();
/// The world matrix of the project helpers (the shared identity at start).
extern std::shared_ptr<D3DXMATRIX> current_world_matrix;

/// The pick ray through a point; the rectangle (default: the back buffer) gives the size only.
int screen_ray(D3DXVECTOR3* origin, D3DXVECTOR3* direction, float x, float y, const win32::RECT* rect = nullptr);

/// The layout for the application's back-buffer size.
void update_screen_layout();

}  // namespace kestrin::graphic

namespace kestrin::field {
using graphic::update_screen_layout;
}
