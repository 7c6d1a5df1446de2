#pragma once
// The support effects: healing (sparkling crosses spiralling up, a burst
// and a crown of twinkles), revival (beams, a rain of crosses, wind rings)
// and the stat-up (flaring bands and a fountain of needles).

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

/// Crosses spiralling up round a healed unit, a burst at the top and an optional crown.
class CHealing : public CEffect {
 public:
  /// Seconds the spiral climbs.
  static constexpr double kSpiral = 0.4666667;
  CHealing(const D3DXVECTOR3& position, float size, D3DCOLOR color, int32_t crownPairs, float bigTwinkle,
           float radius, float height);
  ~CHealing() override { resources_.Release(); }
  void SetPosition(const D3DXVECTOR3& position) override { position_ = position; }
  /// Sets the sparks' opacity, clamped to 0..255; 0 ends the effect at its next update.
  void SetParam(int alpha) override;
  bool Update(double dt) override;

  CEffectResources resources_;
  D3DXVECTOR3 position_;
  float radius_;
  float height_;
  float sparkSize_;
  D3DCOLOR color_;
  int32_t alpha_;
  bool sound_ = true;
  double crownClock_ = 0;
  int32_t crownPairs_;
  int32_t pairsMade_ = 0;
  float bigTwinkle_;
};

/// Two beams and a rain of crosses over a revived unit, then wind rings at its feet.
class CRevival : public CEffect {
 public:
  static constexpr int32_t kRings = 10;
  CRevival(const D3DXVECTOR3& position, float size);
  bool Update(double dt) override;
  D3DXVECTOR3 position_;
  float size_;
  int32_t rings_ = 0;
};

/// Flaring bands and a fountain of rising needles over a unit whose stat rises.
class CUpper : public CEffect {
 public:
  static constexpr int32_t kNeedles = 60;
  CUpper(const D3DXVECTOR3& position, D3DCOLOR color, int32_t layer, float size);
  void SetPosition(const D3DXVECTOR3& position) override { position_ = position; }
  bool Update(double dt) override;
  D3DXVECTOR3 position_;
  float size_;
  D3DCOLOR color_;
  int32_t needles_ = 0;
  int32_t layer_;

 private:
  /// The colour of the next piece (the next rainbow colour in rainbow mode).
  D3DCOLOR PieceColor() const;
};

/// The rainbow cycle of the stat-up: the colour at the program-wide index, which then advances.
D3DCOLOR NextRainbowColor();
/// The program-wide rainbow index (0..6).
int32_t& RainbowIndex();

/// Two needles and six lifting sparks.
void SpawnUpperSparkle(const D3DXVECTOR3& position, float size);
/// One needle rising outwards from a ring round the position.
void SpawnUpperNeedle(const D3DXVECTOR3& position, D3DCOLOR color, float size);

void SpawnEffect110(const D3DXVECTOR3& P, float S, float L);
void SpawnEffect112(const D3DXVECTOR3& P, float S, float L);
void SpawnEffect308(const D3DXVECTOR3& P, float S, float L);

}  // namespace efEffect
