#include "effect/EffectCatalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/dx/D3DApplication.h"
#include "effect/Emitters.h"
#include "foundation/Random.h"

namespace efEffect {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTwoPi = 6.28318530717958647692f;

/// The routine of each number from 10 to 406, in that order; 104 creates nothing.
// clang-format off
constexpr std::array<uint8_t, kLastEffectNumber - kFirstEffectNumber + 1> kRoutines = {
      0,   1,   2,   3,   4, 104, 104, 104, 104, 104,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  // 10-29
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  15,  16,  17,  18, 104, 104, 104, 104, 104, 104,  // 30-49
     19,  19,  20,  20,  21,  21,  22,  22,  22,  22,  23,  23,  24,  24,  25,  25,  26,  26,  27,  27,  // 50-69
     28,  28,  29,  29,  30,  30,  31,  31,  32,  32,  33,  33,  34,  34, 104, 104, 104, 104, 104, 104,  // 70-89
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  35,  36,  37,  38,  39, 104, 104, 104, 104, 104,  // 90-109
     40,  41,  42,  43,  44,  45,  46,  47,  48, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 110-129
     49,  50,  51,  52,  53,  54,  55,  56,  57,  58, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 130-149
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 150-169
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 170-189
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  // 190-209
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 210-229
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 230-249
     69,  70,  71,  72, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 250-269
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 270-289
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  // 290-309
     83,  84,  85,  86, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 310-329
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 330-349
     53,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 350-369
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  // 370-389
    104, 104, 104, 104, 104, 104, 104, 104, 104, 104,  97,  98,  99, 100, 101, 102, 103,  // 390-406
};
// clang-format on

/// The first number of a routine: where a routine shared by several numbers is registered.
int32_t FirstNumberOf(int32_t routine) {
  for (size_t i = 0; i < kRoutines.size(); ++i)
    if (kRoutines[i] == routine) return kFirstEffectNumber + int32_t(i);
  return 0;
}

/// The composition a number runs: its own, else the one registered under the first number of its routine.
CompositionFn RoutineOf(int32_t number) {
  const int32_t routine = CatalogueRoutine(number);
  if (routine == kNoRoutine) return nullptr;
  if (CompositionFn fn = FindComposition(number)) return fn;
  return FindComposition(FirstNumberOf(routine));
}

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// The target scattered on screen round its projection, within the unit's projected height times k.
D3DXVECTOR3 Scatter(const D3DXVECTOR3& target, float height, float k) {
  if (!D3dapp) return target;
  D3DXVECTOR3 v = target - D3dapp->Eye;
  if (D3DXVec3Length(&v) == 0) return target;
  D3DXVECTOR3 q = D3dapp->Eye + v * 0.99f;
  D3DXVECTOR3 top = q + D3DXVECTOR3(0, std::max(height, 1.0f), 0);
  const D3DVIEWPORT9& vp = D3dapp->Viewport;
  D3DXVECTOR3 qs, ts;
  D3DXVec3Project(&qs, &q, &vp, &D3dapp->Projection, &D3dapp->View, &D3dapp->World);
  D3DXVec3Project(&ts, &top, &vp, &D3dapp->Projection, &D3dapp->View, &D3dapp->World);
  float d = std::hypot(ts.x - qs.x, ts.y - qs.y);
  float r1 = RandomReal24();
  float r2 = RandomReal24();
  float rho = std::sqrt(r1) * d * k;
  float phi = kTwoPi * r2;
  D3DXVECTOR3 screen(qs.x + std::cos(phi) * rho, qs.y + std::sin(phi) * rho, qs.z);
  D3DXVECTOR3 p;
  // A degenerate camera (no world matrix kept yet) cannot scatter; the target is still a sound point.
  if (!D3DXVec3Unproject(&p, &screen, &vp, &D3dapp->Projection, &D3dapp->View, &D3dapp->World)) return target;
  return Finite(p) ? p : target;
}

// ---- the catalogue's own composition ----

void Effect405(const CompositionCall& c) {
  GetCatalogueBattle().PlaySe("ef060", 1, 0);
  GetCatalogueBattle().PlaySe("ef061", 1, 0);
  const float K = c.scale;
  SpawnExplode(c.target, false, std::max(K / 2, 3.0f), 0, K, 0xFF643296, uint32_t(-1), false,
               std::min(double(K) / 10, 0.8));
}

CatalogueBattle g_noBattle;
CatalogueBattle* g_battle = &g_noBattle;

}  // namespace

int32_t CatalogueRoutine(int32_t number) {
  if (number < kFirstEffectNumber || number > kLastEffectNumber) return kNoRoutine;
  return kRoutines[size_t(number - kFirstEffectNumber)];
}

bool HasComposition(int32_t number) { return RoutineOf(number) != nullptr; }

CompositionCall DeriveCatalogueCall(const CatalogueEntry& entry, bool altScale,
                                    const D3DXVECTOR3& source, const D3DXVECTOR3& target, float height,
                                    bool sound, double delay) {
  CompositionCall call;
  call.sound = sound;
  call.delay = delay;

  // D: a negative time is seconds per unit of the source-target distance.
  call.time = entry.time < 0 ? -entry.time * Distance(source, target) : entry.time;

  // K: a NaN scale counts as 1; a NaN alternative falls back to the scale.
  float K = std::isnan(entry.scale) ? 1.0f : entry.scale;
  if (altScale && !std::isnan(entry.altScale)) K = entry.altScale;
  if (K < 0) K = height * 0.5f - K;
  call.scale = K;

  // L: a NaN lower bound counts as 0; the draw is made whenever an upper bound is given.
  float low = std::isnan(entry.extentMin) ? 0.0f : entry.extentMin;
  call.extent = low;
  if (!std::isnan(entry.extentMax)) call.extent = low + (entry.extentMax - low) * RandomReal24Closed();

  // O: the source, or with the lead flag a point 2.5 units in front of it towards the target.
  call.origin = source;
  if ((entry.placeFlags & kPlaceOriginLead) && !(source == target)) {
    float length = Distance(source, target);
    float along = std::max(length - kOriginLead, 0.0f);
    call.origin = target + (source - target) * (along / length);
  }

  // P: the target, or scattered on screen round it.
  call.target = target;
  if (entry.placeFlags & (kPlaceScatter | kPlaceScatterWide))
    call.target = Scatter(target, height, (entry.placeFlags & kPlaceScatterWide) ? 10.0f : 1.0f);
  return call;
}

void CreateByNumber(const CatalogueEntry& entry, bool altScale, const D3DXVECTOR3& source,
                    const D3DXVECTOR3& target, float height, D3DXVECTOR3* out, bool sound, double delay) {
  CompositionCall call = DeriveCatalogueCall(entry, altScale, source, target, height, sound, delay);
  if (out) *out = call.target;
  CompositionFn fn = RoutineOf(entry.number);
  if (!fn) {
    if (out) out->x = kNaN;
  } else if (Finite(call.target)) {
    // A source without a point (a unit without a puppet) starts at the effect point instead.
    if (!Finite(call.origin)) call.origin = call.target;
    fn(call);
  }
  // (An effect point without a place, a target without a puppet, shows nothing, so that no pose is
  // drawn at NaN; the point still goes out for the caller to leave aside.)
  effect_color_variant = 0;
}

void RegisterCatalogueCompositions() { RegisterComposition(405, Effect405); }

CatalogueBattle& GetCatalogueBattle() { return *g_battle; }
void SetCatalogueBattle(CatalogueBattle* battle) { g_battle = battle ? battle : &g_noBattle; }

}  // namespace efEffect
