/*
 * Computes the animated values of effects and provides the scoped device states, colour packing,
 * light setup, random draws and turns that effect code shares. A channel rebuilds its value from
 * the base on each call, so nothing accumulates between frames and a skipped frame does no harm.
 * Interpolating channels shape age over life, while the adding and ballistic ones shape the raw
 * age. The scopes remember a device state on construction and put it back on destruction, so
 * nested scopes unwind in reverse order. Flicker and the random draws step one shared generator,
 * so adding or removing a draw shifts the results of later ones.
 */
#include "effect/EffectHelpers.h"

#include <cmath>

#include "effect/Effect.h"
#include "foundation/Random.h"

// ---- curves ----

float T_LERP(double x) { return float(x); }
// Rises from 0 to 1 at x = 0.5 and returns to 0 at x = 1; without an absolute value it turns
// negative just past 1.
float T_RSIN(double x) { return float(std::sin(double(kPi) * x)); }
// The absolute value folds the negative half wave up, giving two humps over 0..1; the next two
// curves give three and four in the same way.
float T_PI2(double x) { return float(std::fabs(std::sin(double(kTwoPi) * x))); }
float T_PI3(double x) { return float(std::fabs(std::sin(double(kThreePi) * x))); }
float T_PI4(double x) { return float(std::fabs(std::sin(double(kFourPi) * x))); }
float T_SQRT(double x) { return float(std::sqrt(x)); }
float T_SQRT2(double x) { return float(std::sqrt(std::sqrt(x))); }
// Four nested roots make this x to the power 1/16, a far steeper start than the 1/4 power of
// T_SQRT2.
float T_SQRT4(double x) { return float(std::sqrt(std::sqrt(std::sqrt(std::sqrt(x))))); }
float T_POW2(double x) { return float(x * x); }
float T_POW3(double x) { return float(x * x * x); }
// Equal x can give different answers, since every call draws again.
float CurveFlicker(double x) { return (GlobalRandom().Next() & 1) ? 0.0f : float(x); }

// ---- channels ----

namespace {
float Shape(EffectCurve c, double t) { return c ? c(t) : float(t); }
// A zero life yields 0 instead of a division by zero. The ratio is not clamped, so an age beyond
// life runs past 1.
double Ratio(double age, double life) { return life != 0 ? age / life : 0.0; }
}  // namespace

bool ChannelNoop(float*, const float*, double, double, EffectCurve, const float*, const float*) { return true; }

// p1 is the end value itself, not an offset from the base.
bool LerpFloat(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float*) {
  v[0] = b[0] + Shape(c, Ratio(age, life)) * (p1[0] - b[0]);
  return true;
}

// p1 is an amount per unit of shaped age, and life plays no part, so the value keeps moving for as
// long as it is called.
bool AddFloat(float* v, const float* b, double age, double, EffectCurve c, const float* p1, const float*) {
  v[0] = b[0] + Shape(c, age) * p1[0];
  return true;
}

bool EnvelopeFloat(float* v, const float* b, double age, double life, EffectCurve c, const float* p1,
                   const float* p2) {
  double t = Ratio(age, life);
  double u;
  // With p1[0] at 0 a non-negative t never enters this branch, so the division by zero is not
  // reached.
  if (t < p1[0])
    u = t / p1[0];
  else if (t < p2[0])
    u = 1.0;
  else
    u = (1.0 - t) / (1.0 - p2[0]);
  v[0] = Shape(c, u) * b[0];
  return true;
}

namespace {
// The curve runs once for the whole vector, so a flickering curve switches all components
// together.
bool LerpN(int n, float* v, const float* b, double age, double life, EffectCurve c, const float* p1) {
  float e = Shape(c, Ratio(age, life));
  for (int i = 0; i < n; ++i) v[i] = b[i] + e * (p1[i] - b[i]);
  return true;
}
bool AddN(int n, float* v, const float* b, double age, EffectCurve c, const float* p1) {
  float e = Shape(c, age);
  for (int i = 0; i < n; ++i) v[i] = b[i] + e * p1[i];
  return true;
}
}  // namespace

bool LerpVec2(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float*) {
  return LerpN(2, v, b, age, life, c, p1);
}
bool LerpVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float*) {
  return LerpN(3, v, b, age, life, c, p1);
}
bool LerpVec4(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float*) {
  return LerpN(4, v, b, age, life, c, p1);
}
bool AddVec3(float* v, const float* b, double age, double, EffectCurve c, const float* p1, const float*) {
  return AddN(3, v, b, age, c, p1);
}
bool AddVec4(float* v, const float* b, double age, double, EffectCurve c, const float* p1, const float*) {
  return AddN(4, v, b, age, c, p1);
}

// p1 acts as velocity and p2 as acceleration over the shaped age h. From base 0 with velocity 10
// and acceleration -4, h = 2 gives 20 - 8 = 12.
bool BallisticVec3(float* v, const float* b, double age, double, EffectCurve c, const float* p1, const float* p2) {
  float h = Shape(c, age);
  for (int i = 0; i < 3; ++i) v[i] = b[i] + p1[i] * h + 0.5f * p2[i] * h * h;
  return true;
}

// p1 and p2 hold yaw, pitch (radians) and radius at the start and end, around the base as centre.
// Yaw 0 and pitch 0 point along +x; a positive pitch lifts towards +y.
bool OrbitVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2) {
  float e = Shape(c, Ratio(age, life));
  float yaw = p1[0] + e * (p2[0] - p1[0]);
  float pitch = p1[1] + e * (p2[1] - p1[1]);
  float radius = p1[2] + e * (p2[2] - p1[2]);
  v[0] = b[0] + radius * (std::cos(yaw) * std::cos(pitch));
  v[1] = b[1] + radius * std::sin(pitch);
  v[2] = b[2] + radius * (std::sin(yaw) * std::cos(pitch));
  return true;
}

// Two hops: the first covers 70% of the horizontal way and peaks at p1[1], the second covers the
// rest at half that height. Both halves give 0.7 and no lift at e = 0.5, so the path has no jump,
// and it ends at the base height.
bool HopVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float*) {
  float e = Shape(c, Ratio(age, life));
  if (e < 0.5f) {
    float g = 1.4f * e;
    v[0] = b[0] + g * p1[0];
    v[2] = b[2] + g * p1[2];
    v[1] = b[1] + std::sin(kTwoPi * e) * p1[1];
  } else {
    float e2 = 2.0f * (e - 0.5f);
    float g = 0.3f * e2 + 0.7f;
    v[0] = b[0] + g * p1[0];
    v[2] = b[2] + g * p1[2];
    v[1] = b[1] + std::sin(kPi * e2) * 0.5f * p1[1];
  }
  return true;
}

// A straight move from b to p1 with a vertical circle added: p2 holds its angular rate, radius and
// heading. The circle follows raw age, so the curve does not change its speed, and at age 0 the
// point already lies one radius from the base.
bool SwayVec3(float* v, const float* b, double age, double life, EffectCurve c, const float* p1, const float* p2) {
  float e = Shape(c, Ratio(age, life));
  float k = p2[0], r = p2[1], phi = p2[2];
  float swing = float(std::cos(double(k) * age)) * r;
  v[0] = b[0] + e * (p1[0] - b[0]) + std::cos(phi) * swing;
  v[1] = b[1] + e * (p1[1] - b[1]) + float(std::sin(double(k) * age)) * r;
  v[2] = b[2] + e * (p1[2] - b[2]) + std::sin(phi) * swing;
  return true;
}

// ---- scoped states ----

CRenderStateScope::CRenderStateScope(D3DRENDERSTATETYPE state, uint32_t value) {
  IDirect3DDevice9* device = EffectDevice();
  if (!device || FAILED(device->GetRenderState(state, &saved_))) return;
  // Recorded after a successful read, so the destructor never writes back a value that was not
  // read.
  state_ = state;
  device->SetRenderState(state, value);
}
CRenderStateScope::~CRenderStateScope() {
  IDirect3DDevice9* device = EffectDevice();
  if (device && state_ != kScopeNothingSaved) device->SetRenderState(D3DRENDERSTATETYPE(state_), saved_);
}

CSamplerStateScope::CSamplerStateScope(D3DSAMPLERSTATETYPE state, uint32_t value) {
  IDirect3DDevice9* device = EffectDevice();
  if (!device || FAILED(device->GetSamplerState(0, state, &saved_))) return;
  state_ = state;
  device->SetSamplerState(0, state, value);
}
CSamplerStateScope::~CSamplerStateScope() {
  IDirect3DDevice9* device = EffectDevice();
  if (device && state_ != kScopeNothingSaved) device->SetSamplerState(0, D3DSAMPLERSTATETYPE(state_), saved_);
}

CTextureStageStateScope::CTextureStageStateScope(D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
  IDirect3DDevice9* device = EffectDevice();
  if (!device || FAILED(device->GetTextureStageState(0, state, &saved_))) return;
  state_ = state;
  device->SetTextureStageState(0, state, value);
}
CTextureStageStateScope::~CTextureStageStateScope() {
  IDirect3DDevice9* device = EffectDevice();
  if (device && state_ != kScopeNothingSaved)
    device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(state_), saved_);
}

// ---- colours ----

namespace {
// Clamped rather than wrapped: 1.2 must stay full, not turn dark.
uint32_t Channel(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  // Truncates rather than rounds: 0.5 gives 127.
  return uint32_t(v * 255.0f) & 0xFF;
}
}  // namespace

// Input order is red, green, blue, alpha, so {1, 0.5, 0, 1} packs to 0xFFFF7F00.
D3DCOLOR ColorFromFloats(const float* c) {
  return (Channel(c[3]) << 24) | (Channel(c[0]) << 16) | (Channel(c[1]) << 8) | Channel(c[2]);
}

void ColorToFloats(D3DCOLOR color, float* c) {
  c[0] = float((color >> 16) & 0xFF) / 255.0f;
  c[1] = float((color >> 8) & 0xFF) / 255.0f;
  c[2] = float(color & 0xFF) / 255.0f;
  c[3] = float(color >> 24) / 255.0f;
}

// Integer division truncates: 0x80FF8000 becomes 0x80804000. Alpha stays in place, so a second
// pass would darken the colour again.
D3DCOLOR PremultiplyAlpha(D3DCOLOR color) {
  uint32_t a = color >> 24;
  uint32_t r = ((color >> 16) & 0xFF) * a / 255;
  uint32_t g = ((color >> 8) & 0xFF) * a / 255;
  uint32_t b = (color & 0xFF) * a / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// ---- lights ----

bool SetLightRange(D3DLIGHT9& light, float radius, float falloff) {
  if (light.Type == D3DLIGHT_DIRECTIONAL) return false;
  // Handled apart because the attenuation below divides by the squared radius.
  if (radius == 0.0f) {
    light.Range = 0;
    light.Attenuation0 = light.Attenuation1 = light.Attenuation2 = kNoReach;
    return true;
  }
  light.Range = radius * kRangePerRadius;
  light.Attenuation0 = 1.0f;
  // Radius 2 with falloff 0.5 gives a linear term of about 1.571 and a quadratic term of about
  // 0.785.
  light.Attenuation1 = kTwoPi / (radius * radius);
  light.Attenuation2 = light.Attenuation1 * falloff;
  return true;
}

// Light 0 is never touched. When every slot is taken, index becomes -1; without a device it keeps
// its former value.
HRESULT SetDeviceLight(int32_t* index, const D3DLIGHT9* light) {
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return D3DERR_INVALIDCALL;
  D3DCAPS9 caps;
  device->GetDeviceCaps(&caps);
  for (int32_t i = 1; uint32_t(i) < caps.MaxActiveLights; ++i) {
    *index = i;
    int32_t enabled = 0;
    HRESULT hr = device->GetLightEnable(uint32_t(i), &enabled);
    // A light whose state cannot be read counts as free, like one that is off.
    if (FAILED(hr) || !enabled) {
      if (!light) return device->LightEnable(uint32_t(i), 0);
      // The properties go in before the light is enabled, so it does not shine with the slot's
      // previous settings.
      hr = device->SetLight(uint32_t(i), light);
      if (FAILED(hr)) return hr;
      return device->LightEnable(uint32_t(i), 1);
    }
  }
  *index = -1;
  return D3DERR_INVALIDCALL;
}

// ---- random draws ----

uint32_t RandomBelow(uint32_t n) {
  if (n == 0) return 0;  // no step: a modulo by zero has no answer
  return GlobalRandom().Next() % n;
}

// The bounds may come in either order and the larger one is excluded: 5 and 2 give 2, 3 or 4.
uint32_t RandomRange(uint32_t a, uint32_t b) {
  if (a == b) return a;
  uint32_t low = a < b ? a : b;
  uint32_t high = a < b ? b : a;
  return low + GlobalRandom().Next() % (high - low);
}


// ---- orientation ----

D3DXMATRIX TurnCarrying(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  // Both vectors must have unit length, because the length of their cross product is read as the
  // sine of the angle.
  D3DXVECTOR3 axis;
  D3DXVec3Cross(&axis, &from, &to);
  float length = D3DXVec3Length(&axis);
  D3DXMATRIX m;
  if (length < 1e-6f) {
    if (D3DXVec3Dot(&from, &to) >= 0) {
      D3DXMatrixIdentity(&m);
      return m;
    }
    // Opposite directions have no cross product: half a turn about any perpendicular axis carries
    // one onto the other (a piece aimed straight down must not stay upright).
    D3DXVECTOR3 unit = from;
    const float fromLength = D3DXVec3Length(&unit);
    if (fromLength > 0) unit = unit / fromLength;
    D3DXVECTOR3 side = PerpendicularPart(unit, D3DXVECTOR3(1, 0, 0));
    D3DXMatrixRotationAxis(&m, &side, kPi);
    return m;
  }
  // Rounding can push the length slightly above 1, where asin would give NaN.
  float angle = std::asin(length > 1.0f ? 1.0f : length);
  // asin stops at a quarter turn, so a negative dot product selects the obtuse angle: at 120
  // degrees the sine 0.866 gives 60, corrected to 120.
  if (D3DXVec3Dot(&from, &to) < 0) angle = kPi - angle;
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, angle);
  D3DXMatrixRotationQuaternion(&m, &q);
  return m;
}

// n must have unit length, or the subtraction leaves part of v along n.
D3DXVECTOR3 PerpendicularPart(const D3DXVECTOR3& n, const D3DXVECTOR3& v) {
  auto remove = [&](const D3DXVECTOR3& w) { return w - n * D3DXVec3Dot(&n, &w); };
  D3DXVECTOR3 p = remove(v);
  float length = D3DXVec3Length(&p);
  if (length >= 1e-6f) return p / length;
  // Reached when v is nearly parallel to n, as with (1, 0, 0) against an n on the x axis.
  p = remove(D3DXVECTOR3(0, 1, 0));
  length = D3DXVec3Length(&p);
  if (length >= 1e-6f) return p / length;
  p = remove(D3DXVECTOR3(0, 0, 1));
  length = D3DXVec3Length(&p);
  // A zero remainder is returned as it is, avoiding a division by zero.
  return length > 0 ? p / length : p;
}
