#pragma once
// What the battle's overlay pass and HUD share with the drawers: the draw
// context, a render-state scope of eight slots that the drawers save a state
// in before they change it, and the map from the field's render passes to
// the battle's own pass numbers.

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/Device.h"

namespace kestrin::battle {

/// The battle pass of a field pass: 0 and 5 give 0, 1 gives 1, 3 gives 2, 4 gives 3, 10 gives 8,
/// 13 gives 10, any other -1.
int32_t battle_pass_of(int32_t field_pass);

/// Grid panel 0's colour while the first developer switch is on (fainter) and off.
inline constexpr uint32_t grid_panel0_dimmed = 0x3000ff00;
inline constexpr uint32_t grid_panel0_normal = 0x8000ff00;

/// The render-state scope one overlay pass or HUD hands to every drawer it draws; releasing it sets
/// each saved state back, slot 7 first and slot 0 last.
class draw_context_t {
 public:
  static constexpr size_t slot_count = 8;
  struct slot_t {
    D3DRENDERSTATETYPE state = D3DRENDERSTATETYPE(0);
    uint32_t previous = 0;
    bool saved = false;
  };

  /// On the device (null: the application's).
  explicit draw_context_t(IDirect3DDevice9* device = nullptr);
  ~draw_context_t() { release(); }
  draw_context_t(const draw_context_t&) = delete;
  draw_context_t& operator=(const draw_context_t&) = delete;

  /// Saves the state in a free slot (once per state) and sets the value; false when the device
  /// is missing, the read failed or every slot is taken (the state is then left as it is).
  bool set(D3DRENDERSTATETYPE state, uint32_t value);
  /// Sets every saved slot's state back, slot 7 first; the slots are free again.
  void release();

  slot_t slots[slot_count];

 private:
  IDirect3DDevice9* device_;
};

}  // namespace kestrin::battle
