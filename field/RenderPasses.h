#pragma once
// One frame of a field map: the targets and effects the settings and the
// loaded materials need, the reflection and under-water views, the
// background, the main view and the glare.

#include <cstdint>

#include "field/EnvironmentText.h"
#include "field/FieldMap.h"
#include "platform/win32/Result.h"
#include "platform/win32/Window.h"

/// The side of the shared texture size: the smallest power of two, at least 256, not below the shorter side.
uint32_t FieldTextureSize(uint32_t width, uint32_t height);
/// Makes, resizes or releases the targets, images, shadow map and NormalMap effect; clears the feature bits
/// of what cannot be made.
void PrepareFieldTargets(SFieldEnvironment* environment, CFieldMap* map);
/// Draws one map (null: the first of the list) for one frame; returns 0.
int DrawFieldMap(SFieldEnvironment* environment, const win32::RECT* viewport, CFieldMap* map);

/// The camera mirrored in the water plane: eye and look-at point reflected through it, the up vector
/// mirrored in it (2(N·Y)N − Y, which is Y for a horizontal plane).
void ReflectCamera(const D3DXPLANE& plane, const D3DXVECTOR3& normal, const D3DXVECTOR3& eye, const D3DXVECTOR3& at,
                   D3DXVECTOR3* eyeOut, D3DXVECTOR3* atOut, D3DXVECTOR3* upOut);
/// The alpha of a fog factor at a distance put into a colour.
uint32_t FogVertexAlpha(uint32_t fogMode, float distance, uint32_t color);
/// A colour with every channel (alpha too) scaled and clamped.
uint32_t ScaleColor(uint32_t color, float scale);
