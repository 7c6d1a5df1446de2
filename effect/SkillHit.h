#pragma once
// Skill hits played on a target: the slash (bursts, fire sparks, three
// streaks), the spinning strike (flashes round a square, counter-turning
// bands, wind swirls) and the blood splash.

#include <cstdint>

#include "effect/Effect.h"

namespace efEffect {

/// Three quick horizontal streaks, one every 0.04 s.
class CIbukiSkill1 : public CEffect {
 public:
  static constexpr int32_t kStreaks = 3;
  CIbukiSkill1(const D3DXVECTOR3& position, float width, float angle);
  bool Update(double dt) override;
  D3DXVECTOR3 position_;
  float width_;
  D3DCOLOR color_ = 0x786464C8;
  float angle_;
  int32_t streaks_ = 0;
};

/// Two counter-turning bands and wind swirls at the centre of a spinning strike.
class CRotateHit : public CEffect {
 public:
  CRotateHit(const D3DXVECTOR3& position, D3DCOLOR color, double duration, float size);
  bool Update(double dt) override;
  D3DXVECTOR3 position_;
  float size_;
  D3DCOLOR color_;
  double duration_;
};

void SpawnIbukiSkill1(const D3DXVECTOR3& P);
void SpawnRotateHit(const D3DXVECTOR3& P);
void SpawnBloodSplash(const D3DXVECTOR3& P, float s);
/// A flash line, two glows and eight sparks of the spinning strike; true.
bool SpawnRotateHitFlash(const D3DXVECTOR3& Q, float s, float w, double life, double startAge);
/// A wind swirl; `axis` may be null (flat on the ground). Whether it was made.
bool SpawnWindSwirl(const D3DXVECTOR3& position, float a, float b, float angle, D3DCOLOR color,
                    const D3DXVECTOR3* axis, double life);

}  // namespace efEffect
