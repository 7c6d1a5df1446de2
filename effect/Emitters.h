#pragma once
// Four logic-only emitters that draw nothing themselves: for a set time each
// throws billboards out around one point at a fixed rate (one batch per
// interval boundary the age passes, so a long frame emits every tick it
// covers), and the billboards live out their own lives after it has gone.

#include <cstdint>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectAssets.h"

namespace efEffect {

/// The end radius that means "keep the start radius".
inline constexpr float kFixedRadius = 3.4028235e38f;

/// A burst of thin rays of light shooting out from a point.
class CConcentrate : public CEffect {
 public:
  CConcentrate(const D3DXVECTOR3& centre, D3DCOLOR color, double emitTime, double interval, float length,
               float width);
  bool Update(double dt) override;

  CEffectResources resources_;
  double emitTime_;
  double interval_;
  D3DXVECTOR3 centre_;
  float length_;
  float width_;
  D3DCOLOR color_;
};

/// Rolling smoke ringing a point: the ring widens from the start to the end
/// radius over 0.6 s while its puffs roll outwards, brake and rise.
class CSmoke : public CEffect {
 public:
  /// Ring age at which the ring has its end radius and the emitter ends.
  static constexpr double kRingTime = 0.6;
  CSmoke(const D3DXVECTOR3& centre, float endRadius, D3DCOLOR color, double interval, float scale,
         float startRadius);
  bool Update(double dt) override;

  CEffectResources resources_;
  D3DXVECTOR3 centre_;
  float scale_;
  double interval_;
  float startRadius_;
  float endRadius_;
  D3DCOLOR color_;
  int32_t alpha_;
};

/// A billowing cloud of three-puff groups, dark and light in turn; lasts
/// 1/speed seconds and plays "ef072" when made.
class CSmokeBall : public CEffect {
 public:
  static constexpr D3DCOLOR kLightColor = 0xF0F0F0;
  static constexpr D3DCOLOR kDarkColor = 0xB4B4B4;
  CSmokeBall(const D3DXVECTOR3& centre, double speed);
  bool Update(double dt) override;

  CEffectResources resources_;
  D3DXVECTOR3 centre_;
  D3DCOLOR lightColor_ = kLightColor;
  D3DCOLOR darkColor_ = kDarkColor;
  double speed_;
  /// Which colour the next group takes (false: dark).
  bool toggle_ = false;
};

/// Flashes of fire filling a disc or a ball, optionally spreading outwards.
class CExplode : public CEffect {
 public:
  CExplode(const D3DXVECTOR3& centre, float endRadius, bool ball, D3DCOLOR color, uint32_t flashGroup,
           bool depthTest, double duration, float flashSize, float startRadius);
  bool Update(double dt) override;

  CEffectResources resources_;
  double duration_;
  D3DXVECTOR3 centre_;
  float flashSize_;
  float startRadius_;
  float endRadius_;
  bool ball_;
  D3DCOLOR color_;
  uint32_t flashGroup_;
  uint32_t flashesMade_ = 0;
  double interval_;
  bool depthTest_;

 private:
  void Flash(const D3DXVECTOR3& at);
  /// A unit direction: on the sphere with ball, else round the vertical.
  D3DXVECTOR3 Direction();
};

/// The catalogue's way to make a `CExplode`; null when it cannot be made.
CExplode* SpawnExplode(const D3DXVECTOR3& centre, bool ball, float flashSize, float startRadius, float endRadius,
                       D3DCOLOR color, uint32_t flashGroup, bool depthTest, double duration);

}  // namespace efEffect
