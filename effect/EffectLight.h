#pragma once
// Effect lights: point lights that glow up and fade, kept in one global list
// and put on the device once a frame; the companion that starts the fade-out
// at a set time, and the one-call recipe of the pair.

#include <cstdint>
#include <list>

#include "effect/Effect.h"
#include "effect/EffectHelpers.h"

namespace efEffect {

/// A point light animated by its level.
class CLight : public CEffect {
 public:
  CLight(const float* position, const float* rgba, EffectCurve curve, double fadeIn, float intensity);
  ~CLight() override;
  bool Update(double dt) override;
  /// Range and attenuation from the current level.
  void ApplyLevel();
  /// Puts every live light on the device (first free index from 1).
  static void SetAll();
  /// The live lights in creation order.
  static const std::list<CLight*>& All();

  D3DLIGHT9 light_;
  int32_t index_ = -1;
  float intensity_ = 0;
  float attenuationRatio_ = 1.0f;
  float level_ = 0;
  double fadeIn_ = 0;
  double fadeOut_ = 0;
  bool dieAfterFadeOut_ = false;
  EffectCurve curve_ = T_LERP;
};

/// Starts its light's fade-out at a set age. The light is held by handle,
/// so a light already gone (table emptied) is never touched.
class CAutoLight : public CEffect {
 public:
  CAutoLight(double fadeOutStart, double fadeOutLength);
  bool Update(double dt) override;
  CLight* Light() const;
  EffectHandle light_;
  double fadeOutStart_ = 0;
  double fadeOutLength_ = 0;
};

/// Fade in, hold, fade out, then both are gone; null when not made.
CAutoLight* SpawnAutoLight(const float* position, const float* rgba, float intensity, double fadeIn, double hold,
                           double fadeOut);

}  // namespace efEffect
