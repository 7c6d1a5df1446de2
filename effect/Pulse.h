#pragma once
// The hot-spot pulse: a ring of light on the ground in the colour of the
// side that holds the spot, with waves, a turning light wall, rising glow
// balls and streaks, renewed for as long as the spot keeps it; a change of
// holder bursts the old colour and then the new one.

#include <cstdint>

#include "effect/Effect.h"

namespace efEffect {

/// Colour modes of the pulse.
inline constexpr int32_t kPulseModeOwn = 7;
inline constexpr int32_t kPulseModeOther = 8;
/// Colours of the modes (any other mode is grey).
inline constexpr D3DCOLOR kPulseOwnColor = 0xFF1E30FF;
inline constexpr D3DCOLOR kPulseOtherColor = 0xFFDC2014;
inline constexpr D3DCOLOR kPulseGreyColor = 0xA0808080;
/// The colour of a mode.
D3DCOLOR PulseModeColor(int32_t mode);

/// The pulse (logic only; every visible piece is its own effect).
class CPulse : public CEffect {
 public:
  CPulse(const D3DXVECTOR3& centre, int32_t mode, float radius);
  void SetPosition(const D3DXVECTOR3& position) override { centre_ = position; }
  void SetSize(float radius) override { radius_ = radius; }
  void SetMode(int mode) override;
  /// Rim smoke on or off; answers the new state.
  bool SetEnable(bool flag, int) override;
  /// Emits; never ends by itself.
  bool Update(double dt) override;

  D3DXVECTOR3 centre_;
  float radius_;
  int32_t mode_;
  int32_t previousMode_;
  bool enabled_ = false;
};

/// Sixty glow balls and sparks rising from a disc, one step every 0.01 s after a delay.
void SpawnPulseBurst(const D3DXVECTOR3& centre, D3DCOLOR color, float radius, double delay);

}  // namespace efEffect
