#pragma once
// The poison family: mist bursting out and drifting down, then bubbles
// rising and popping, ring bursts and swirling columns (numbers 50 to 63).

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

/// Mist bursts for 0.6 s, then bubbles until 1.2 s, one per 0.04 s.
class CBatPoison : public CEffect {
 public:
  /// The age at which mist gives way to bubbles, and the end.
  static constexpr double kMistEnd = 0.6;
  static constexpr double kLife = 1.2;
  CBatPoison(const D3DXVECTOR3& position, float size, float heightFactor, D3DCOLOR mistColor,
             D3DCOLOR bubbleColor, int32_t bubbleBlend);
  ~CBatPoison() override { resources_.Release(); }
  bool Update(double dt) override;

  CEffectResources resources_;
  D3DXVECTOR3 position_;
  float size_;
  float heightFactor_;
  D3DCOLOR mistColor_;
  D3DCOLOR bubbleColor_;
  int32_t bubbleBlend_;

 protected:
  /// One burst of mist drifting back and down.
  void MistBurst();
  /// One bubble rising from round the unit.
  void Bubble();
};

/// One swirl orbiting a centre, four turns a second.
void SpawnPoisonSwirl(float radius, float angle, double life, const D3DXVECTOR3& centre, float startSize,
                      float endSize);

void SpawnEffect50(const D3DXVECTOR3& P, float s);
void SpawnEffect52(const D3DXVECTOR3& P, float s);
void SpawnEffect54(const D3DXVECTOR3& P, float s);
void SpawnEffect56(const D3DXVECTOR3& P, float s);
void SpawnEffect60(const D3DXVECTOR3& P, float s);
void SpawnEffect62(const D3DXVECTOR3& P, float s);

}  // namespace efEffect
