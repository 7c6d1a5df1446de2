#include "effect/Impact.h"

#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/Thrust.h"

namespace efEffect {

// ---- the shock wave ----

CWaveImpact::CWaveImpact(float size, const D3DXVECTOR3& position, double life, double interval)
    : CEffect(kLogicLayer), life_(life), interval_(interval), position_(position), size_(size) {
  Disc();
  ++count_;
}

void CWaveImpact::Disc() { SpawnFlatDisc(position_, colorInner_, size_, colorOuter_, 1.0f, life_); }

bool CWaveImpact::Update(double dt) {
  for (int32_t n = CountPeriods(interval_, age_, dt); n > 0; --n) {
    Disc();
    if (++count_ >= total_) return false;
  }
  return true;
}

// ---- the directed blast ----

namespace {

/// The blast's shading, pale yellow at the tip ring to red at the base ring.
constexpr float kTipShade[4] = {255 / 255.0f, 230 / 255.0f, 180 / 255.0f, 0};
constexpr float kBaseShade[4] = {200 / 255.0f, 50 / 255.0f, 50 / 255.0f, 0};

/// A cone of the blast aligned to its direction, moving and scaling from its
/// description to the given values by `T_SQRT`; null when its mesh cannot be built.
CEffectModel* BlastCone(double life, float bottom, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                        const D3DXVECTOR3& scaleFrom, const D3DXVECTOR3& scaleTo,
                        const D3DXVECTOR3& direction) {
  CEffectModel* m = MakeAxisBand(
      ModelDesc(from, scaleFrom.x, scaleFrom.y, scaleFrom.z, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 3, 1), 3, life,
      1.2f, 32, bottom, "effect06", &direction, kTipShade, kBaseShade, 0, 150);
  if (!m) return nullptr;
  ModelChannel(m, kMcPosition, LerpVec3, T_SQRT, to.x, to.y, to.z);
  ModelChannel(m, kMcScale, LerpVec3, T_SQRT, scaleTo.x, scaleTo.y, scaleTo.z);
  ModelFade(m, 0.1f, 0.7f);
  return m;
}

}  // namespace

CDirImpact::CDirImpact(float size, const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
    : CEffect(kLogicLayer), position_(position), direction_(direction), size_(size) {
  const D3DXVECTOR3& P = position_;
  const D3DXVECTOR3& D = direction_;
  const float s = size_;
  // The leading cone comes to a point (bottom radius 0).
  BlastCone(0.56, 0, P + D * (0.5f * s), P + D * (2 * s), D3DXVECTOR3(0.3f * s, -0.5f * s, 0.3f * s),
            D3DXVECTOR3(0, -2 * s, 0), D);
  CSoundEffect::Play("ef073", 100, 0);
  CSoundEffect::Play("ef044", 100, 0);
}

bool CDirImpact::Update(double dt) {
  const D3DXVECTOR3& P = position_;
  const D3DXVECTOR3& D = direction_;
  const float s = size_;
  for (int32_t n = CountPeriods(kPeriod, age_, dt); n > 0; --n) {
    const float f = float(12 - int32_t(emitted_)) / 12;
    const D3DXVECTOR3 B = P + D * (s * float(emitted_ + 2) / 8);
    if (!BlastCone(0.4, 0.6f, B + D * (0.4f * s), B, D3DXVECTOR3(0.2f * s * f, -8 * f, 0.2f * s * f),
                   D3DXVECTOR3(1.2f * s * f, -2 * f, 1.2f * s * f), D))
      return false;  // without a mesh the blast ends early
    if (++emitted_ >= kCones) return false;
  }
  return true;
}

// ---- compositions ----

void SpawnEffect403(const D3DXVECTOR3& position) {
  CSoundEffect::Play("ef073", 100, 0);
  new CWaveImpact(8, D3DXVECTOR3(position.x, 0.1f, position.z), 0.4, 0.1);
}

void SpawnEffect404(const D3DXVECTOR3& source, const D3DXVECTOR3& offset) {
  D3DXVECTOR3 D;
  D3DXVec3Normalize(&D, &offset);
  // A source on its target has no direction: blast straight up instead of
  // along a zero (or undefined) axis.
  if (!(std::isfinite(D.x) && std::isfinite(D.y) && std::isfinite(D.z)) || D3DXVec3Length(&D) == 0)
    D = D3DXVECTOR3(0, 1, 0);
  new CDirImpact(15, source, D);
}

void RegisterImpactCompositions() {
  RegisterComposition(403, [](const CompositionCall& c) { SpawnEffect403(c.target); });
  RegisterComposition(404, [](const CompositionCall& c) { SpawnEffect404(c.origin, c.target - c.origin); });
}

}  // namespace efEffect
