#pragma once
// Easing curves, channel callbacks and the small helpers effect classes
// share: scoped device states, colour packing, light helpers and the random
// draws of the effect code on the program-wide generator.

#include <cstdint>

#include "foundation/Random.h"
#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

/// An easing curve: normalised time in, shaped value out.
using EffectCurve = float (*)(double);

float T_LERP(double x);
float T_RSIN(double x);
float T_PI2(double x);
float T_PI3(double x);
float T_PI4(double x);
float T_SQRT(double x);
float T_SQRT2(double x);
float T_SQRT4(double x);
float T_POW2(double x);
float T_POW3(double x);
/// 0 when a draw of the program-wide generator is odd, else x.
float CurveFlicker(double x);

/// The multiples of pi the curves use, as floats.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kThreePi = 9.424778f;
inline constexpr float kFourPi = 12.566371f;

/// A channel callback: (value out, base value, age, life, curve, p1, p2).
using ChannelFn = bool (*)(float* value, const float* base, double age, double life, EffectCurve curve,
                           const float* p1, const float* p2);

/// Leaves the value unchanged (the default of every channel).
bool ChannelNoop(float*, const float*, double, double, EffectCurve, const float*, const float*);
bool LerpFloat(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool AddFloat(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool EnvelopeFloat(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool LerpVec2(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool LerpVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool AddVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool BallisticVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool LerpVec4(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool AddVec4(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool OrbitVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool HopVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);
bool SwayVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2);

/// The state number a scope that remembered nothing holds.
inline constexpr uint32_t kScopeNothingSaved = 0x7FFFFFFF;

/// Sets a render state and sets the read value back at its end; a failed read changes nothing.
class CRenderStateScope {
 public:
  CRenderStateScope(D3DRENDERSTATETYPE state, uint32_t value);
  CRenderStateScope(const CRenderStateScope&) = delete;
  CRenderStateScope& operator=(const CRenderStateScope&) = delete;
  ~CRenderStateScope();
  uint32_t state_ = kScopeNothingSaved;
  uint32_t saved_ = 0;
};

/// The same for a sampler state of sampler 0.
class CSamplerStateScope {
 public:
  CSamplerStateScope(D3DSAMPLERSTATETYPE state, uint32_t value);
  CSamplerStateScope(const CSamplerStateScope&) = delete;
  CSamplerStateScope& operator=(const CSamplerStateScope&) = delete;
  ~CSamplerStateScope();
  uint32_t state_ = kScopeNothingSaved;
  uint32_t saved_ = 0;
};

/// The same for a texture-stage state of stage 0.
class CTextureStageStateScope {
 public:
  CTextureStageStateScope(D3DTEXTURESTAGESTATETYPE state, uint32_t value);
  CTextureStageStateScope(const CTextureStageStateScope&) = delete;
  CTextureStageStateScope& operator=(const CTextureStageStateScope&) = delete;
  ~CTextureStageStateScope();
  uint32_t state_ = kScopeNothingSaved;
  uint32_t saved_ = 0;
};

/// ARGB from four floats 0..1; out-of-range values are clamped (NaN gives 0).
D3DCOLOR ColorFromFloats(const float* rgba);
/// Four floats 0..1 (red, green, blue, alpha) from ARGB.
void ColorToFloats(D3DCOLOR color, float* rgba);
/// Red, green and blue multiplied by alpha / 255.
D3DCOLOR PremultiplyAlpha(D3DCOLOR color);

/// The largest float: attenuation that lets a light reach nothing.
inline constexpr float kNoReach = 3.4028235e38f;
/// pi squared, the range of a light per unit of radius.
inline constexpr float kRangePerRadius = 9.869605f;
/// Range and attenuation of a point light; false for a directional light.
bool SetLightRange(D3DLIGHT9& light, float radius, float falloff);
/// Sets (or with null switches off) the first free device light from index 1.
HRESULT SetDeviceLight(int32_t* index, const D3DLIGHT9* light);

/// One step of the program-wide generator modulo n (0 without a step for n 0).
uint32_t RandomBelow(uint32_t n);
/// The smaller bound plus a step modulo the distance; equal bounds without a step.
uint32_t RandomRange(uint32_t a, uint32_t b);

/// The turn that carries `from` onto `to` (axis from × to, not normalised;
/// no turn when they point the same way, half a turn about a perpendicular axis when opposite), as a matrix.
D3DXMATRIX TurnCarrying(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
/// normalize(v − n (n · v)), with (0, 1, 0) and then (0, 0, 1) as fallbacks when that is too short.
D3DXVECTOR3 PerpendicularPart(const D3DXVECTOR3& n, const D3DXVECTOR3& v);
