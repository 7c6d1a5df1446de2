#pragma once
// Two small impacts of the battle catalogue: a ground shock wave of flat
// discs at the foot of the target, and a blast of cones travelling from a
// source along a direction. Both only make pieces; neither draws itself.

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

/// Flat discs one interval apart at a point; ends with its second disc.
class CWaveImpact : public CEffect {
 public:
  static constexpr D3DCOLOR kInnerColor = 0x4B6464C8;
  static constexpr D3DCOLOR kOuterColor = 0x5AC86432;
  /// The count at which the wave ends (it starts at 1).
  static constexpr int32_t kTotal = 3;

  CWaveImpact(float size, const D3DXVECTOR3& position, double life, double interval);
  ~CWaveImpact() override { resources_.Release(); }
  bool Update(double dt) override;

  CEffectResources resources_;
  double life_;
  double interval_;
  D3DXVECTOR3 position_;
  float size_;
  D3DCOLOR colorInner_ = kInnerColor;
  D3DCOLOR colorOuter_ = kOuterColor;
  int32_t total_ = kTotal;
  int32_t count_ = 1;

 private:
  void Disc();
};

/// A leading cone and eight shrinking cones stepping forward along a direction.
class CDirImpact : public CEffect {
 public:
  /// Travelling cones made after the leading one.
  static constexpr uint32_t kCones = 8;
  /// Seconds between two travelling cones.
  static constexpr double kPeriod = 0.04;

  CDirImpact(float size, const D3DXVECTOR3& position, const D3DXVECTOR3& direction);
  bool Update(double dt) override;

  D3DXVECTOR3 position_;
  D3DXVECTOR3 direction_;
  float size_;
  uint32_t emitted_ = 0;
};

/// Number 403: the shock wave, always at height 0.1.
void SpawnEffect403(const D3DXVECTOR3& position);
/// Number 404: the blast from a source along an offset (straight up when the offset has no direction).
void SpawnEffect404(const D3DXVECTOR3& source, const D3DXVECTOR3& offset);

}  // namespace efEffect
