#pragma once
// The small pieces an arrow or a magic bolt dresses its flight and its hit
// with: a flash of growing glows, a burst of needles, a double ring, sparks
// shed sideways from the path and a short spinning cone thrown along it.
// Each makes its pieces at once and keeps nothing.

#include <cstdint>

#include "effect/Billboard.h"
#include "effect/EffectModel.h"

namespace efEffect {

/// Three glows growing at a point after `delay`.
void SpawnHitFlash(const D3DXVECTOR3& position, D3DCOLOR color, float size, double delay);
/// Twelve needles shooting out in the screen plane (the hit streaks of the spawn helpers).
void SpawnShardBurst(const D3DXVECTOR3& position, D3DCOLOR color, float size, float widthFactor, double life,
                     double delay);
/// Two growing rings, the second 0.05 s late.
void SpawnHitRing(const D3DXVECTOR3& position, float size);
/// One spark shed sideways and backwards from the path at `point` flying along `direction`;
/// `rgba` is red, green, blue, alpha in 0..1 (its alpha is not used). The streak, or null.
CPrimitive* SpawnPathSpark(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, const float* rgba,
                           float width, float size);
/// A short cone of light standing along `direction`; always white to light blue. The model, or null.
CEffectModel* SpawnConeSpark(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, const float* rgba,
                             float size);

/// ARGB from four floats 0..1, each clamped and rounded: 255 at 1 or more,
/// 0 at 0 or less, else trunc(value × 255 + 0.5).
D3DCOLOR RoundedColorFromFloats(const float* rgba);

}  // namespace efEffect
