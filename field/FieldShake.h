#pragma once
// Two things the field scene does to its picture every draw: shaking the
// camera while shake requests are queued, and, while the screen is dimmed,
// darkening the lights and ambient colour and lighting the camera's target
// with a spot light instead.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::field {

/// One camera shake request.
struct shake_t {
  double elapsed = 0;
  double duration = 1;
  float amplitude = 1;
  float exponent = 1;
  float horizontal = 0;
  float vertical = 0;
};

/// The queued shakes, oldest first.
using shake_queue = std::deque<shake_t>;

/// Ages every entry and drops the finished ones from the front.
void age_shakes(shake_queue& queue, double dt);
/// A shake's strength at its age.
float shake_strength(const shake_t& shake);

/// The shake result of one draw.
struct shake_result_t {
  D3DXVECTOR3 offset{0, 0, 0};
  float strength = 0;
  bool applied = false;
};
/// Draws this frame's offset from the queue with the program-wide generator.
shake_result_t compute_shake(const shake_queue& queue);

/// The dimming of one draw, undone by `restore`.
class dimming_t {
 public:
  /// Dims every enabled, non-exempt light and the ambient colour by c and adds the spot in the first free
  /// slot, aimed from the eye at the aim point.
  void apply(IDirect3DDevice9& device, float c, const D3DXVECTOR3& eye, const D3DXVECTOR3& aim,
             const std::vector<uint32_t>& exempt, uint32_t lightCount);
  /// Writes the saved lights and ambient back and switches the spot off.
  void restore(IDirect3DDevice9& device);
  bool applied() const { return applied_; }
  /// The slot of the added spot, if any.
  std::optional<uint32_t> spot_slot() const { return spot_; }

 private:
  std::vector<std::pair<uint32_t, D3DLIGHT9>> saved_;
  uint32_t ambient_ = 0;
  bool ambientSaved_ = false;
  std::optional<uint32_t> spot_;
  bool applied_ = false;
};

/// The spot's cone angles in radians for an eye-to-aim distance; each at least 0.
void dimming_cones(float distance, float* inner, float* outer);

}  // namespace kestrin::field
