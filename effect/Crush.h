#pragma once
// A rock prop popping up out of the ground at a target, landing with a burst
// of embers, breaking by its own animation and fading out. Unlike the other
// battle effects it draws something itself: the prop.

#include <cstdint>
#include <memory>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

class D3DObject;

namespace efEffect {

/// The prop's file and object name.
inline constexpr const char* kCrushProp = "crush_break";

/// A rock that pops up, breaks and fades; lives exactly as long as it holds its prop.
class CCrush : public CEffect {
 public:
  /// Seconds the prop takes to pop up.
  static constexpr double kRise = 0.15;
  /// Seconds from landing to the break.
  static constexpr double kHold = 0.8;
  /// Seconds from the break to the fade.
  static constexpr double kBreak = 1.0;
  /// Seconds from the break animation's start to the release of the prop.
  static constexpr double kBreakToEnd = 1.5;
  /// The fade lasts 1 / kFadeRate seconds.
  static constexpr double kFadeRate = 2.0;

  /// `startAge` below 0 holds back the prop and its opening ring and cones alike.
  CCrush(const D3DXVECTOR3& position, const D3DXVECTOR3& scale, double startAge = 0);
  ~CCrush() override;
  bool Update(double dt) override;
  bool Draw() override;

  /// Loads the prop "crush_break" (shared by name); false leaves none.
  bool LoadProp();

  CEffectResources resources_;
  double animTime_ = 0;
  double riseTime_ = kRise;
  D3DXVECTOR3 position_;
  D3DXVECTOR3 scale_;
  float drop_;
  bool landed_ = false;
  bool breaking_ = false;
  int32_t withSound_ = 1;
  std::shared_ptr<D3DObject> prop_;

 private:
  /// Embers thrown up round the foot; `ring` adds the landing's outer offset.
  void SpawnEmbers(int count, bool ring, float lift);
};

}  // namespace efEffect
