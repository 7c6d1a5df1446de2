#pragma once
// The recipes battle effects are built from: one call makes a growing quad,
// a ground ring, a cone-mesh disc, a shine flash, sparks, smoke puffs or
// streaks, hands the pieces to their vertex manager (or the effect table)
// and answers the last piece made. Nothing keeps the pieces afterwards.
// Every random draw steps the program-wide generator in the order each
// recipe documents, so a seed fixes the outcome.

#include <cstdint>
#include <string>

#include "effect/Billboard.h"
#include "effect/EffectModel.h"

/// √(x / 0.15) while x < 0.15, else 1: a quick rise that then holds.
float CurveRiseHold(double x);
/// |sin(31.415928 x)|: five full blinks over 0..1.
float CurveBlink(double x);

namespace efEffect {

// ---- simple growers: start size 0, grow to (s, s), fade 0/0.7 ----

/// A billboard on a blend index growing by `T_SQRT2`; depth test off.
CBillboard* SpawnGrowingBillboard(const std::string& texture, const D3DXVECTOR3& position, float size,
                                  D3DCOLOR color, int32_t blend, double life);
/// A billboard on blend index 3 growing by `T_SQRT`; depth test off.
CBillboard* SpawnBurstBillboard(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                                double life);
/// A world quad lying flat (axis up, turned about the vertical) growing by `T_SQRT2`; depth test on.
CPrimitive* SpawnFlatQuad(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                          int32_t blend, double life);
/// A world quad on blend index 3 lying across `axis` (flat without one), growing by `T_SQRT`; depth test on.
CPrimitive* SpawnAxisQuad(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                          const D3DXVECTOR3* axis, double life);

// ---- cone-mesh discs: a ring from 0.5 s to s on layer 3 ----

/// The disc turned to face the camera, depth test off.
CEffectModel* SpawnFacingDisc(const D3DXVECTOR3& position, D3DCOLOR inner, float size, D3DCOLOR outer,
                              float textureRepeat, double life);
/// The disc lying in its own x-z plane, depth test on.
CEffectModel* SpawnFlatDisc(const D3DXVECTOR3& position, D3DCOLOR inner, float size, D3DCOLOR outer,
                            float textureRepeat, double life);

// ---- other recipes ----

/// A ring "circle_18" flat on the ground growing from `startSize` to `endSize`.
bool SpawnGroundCircle(const D3DXVECTOR3& position, float startSize, float endSize, D3DCOLOR color, int32_t blend,
                       double life);
/// A spark "spark_ball" that grows to (w, h) and slides off its anchor to `pivotY`.
CBillboard* SpawnSparkBall(const D3DXVECTOR3& position, D3DCOLOR color, float height, float width, float angle,
                           float pivotY, double life);
/// Three puffs "smoke_00" 120° apart round a random angle, shifted by `drift` when given.
bool SpawnSmokeTrio(const D3DXVECTOR3& position, D3DCOLOR color, float size, const D3DXVECTOR3* drift,
                    double startAge, double lifeDivisor);
/// One puff "smoke" on blend index 1 that swells and fades.
CBillboard* SpawnSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size);
/// One puff "smoke" thrown sideways that brakes and rises over `life`.
CBillboard* SpawnDriftSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, const D3DXVECTOR3* drift,
                            double life);
/// A flash of three layered billboards fading to `endColor` after `delay`; answers the third.
CBillboard* SpawnShine(const D3DXVECTOR3& position, D3DCOLOR color, float size, D3DCOLOR endColor, double life,
                       double delay);
/// Sixteen orange sparks thrown up and falling, then a shine.
void SpawnFireSparks(const D3DXVECTOR3& position, float size);
/// `count` thin streaks "hit2" shooting out in the screen plane.
void SpawnHitStreaks(const D3DXVECTOR3& position, D3DCOLOR color, float size, int32_t count, float widthFactor,
                     double life, double delay);
/// A spinning ring "wind_00" flat on the ground growing from `startSize` to `endSize`.
CPrimitive* SpawnWindRing(const D3DXVECTOR3& position, D3DCOLOR color, float startSize, float endSize,
                          int32_t blend, double life);
/// A blinking star "cross_00" that flies to `target` leaving after-images.
CBBAfter* SpawnCrossSpark(const D3DXVECTOR3& position, float size, const D3DXVECTOR3& target, D3DCOLOR color,
                          double life);
/// A star "cross_01" that swells and shrinks with a faint halo "circle_01"; answers the halo.
CBillboard* SpawnTwinkle(const D3DXVECTOR3& position, D3DCOLOR color, float size, float angle, double life);

}  // namespace efEffect
