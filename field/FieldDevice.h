#pragma once
// Small device helpers of the field's materials and render passes.

#include "platform/d3d9/D3D9Types.h"
#include "platform/win32/Result.h"
#include "platform/win32/Window.h"

/// Whether the application's depth-stencil format has stencil bits (D15S1, D24S8, D24X4S4).
bool HasStencilDepthFormat();
/// Sets (and keeps) a viewport from a rectangle, or the whole back buffer for null.
HRESULT SetViewportRect(const win32::RECT* rect, float minZ, float maxZ);
