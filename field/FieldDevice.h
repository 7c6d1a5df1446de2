#pragma once
// Small device helpers of the field's materials and render passes.

#include "platform/d3d9/D3D9Types.h"
#include "platform/win32/Result.h"
#include "platform/win32/Window.h"

/// Whether the application's depth-stencil format has stencil bits (D15S1, D24S8, D24X4S4).
bool HasStencilDepthFormat();
/// Sets (and keeps) a viewport from a rectangle, or for null holds the scene to the back buffer's picture
/// (`D3D_HoldSceneToPicture`).
HRESULT SetViewportRect(const win32::RECT* rect, float minZ, float maxZ);
