#pragma once
// The effect entry: one timed change of a layer (move, fade, scale, rotate,
// shake, scroll, colour, blend, priority, delay, sound, animation, loop,
// removal). A layer plays its list one entry after another; an entry that
// does not wait runs alongside those after it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/// One effect entry.
struct EffectEntry {
  static constexpr int32_t kActive = 0x1, kWaits = 0x2;

  int32_t flags = 0;
  int32_t kind = 0;
  uint32_t a = 0;  ///< an int or a float, by kind
  float b = 0;
  double duration = 0;  ///< 0 or positive
  int32_t curve = 0;
  std::string name;
  uint32_t startA = 0, startB = 0;
  int32_t started = 0;
  double elapsed = 0;

  float AFloat() const { return FloatOf(a); }
  int32_t AInt() const { return int32_t(a); }
  static float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  static uint32_t BitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  }
};

/// The kinds.
namespace effect_kind {
inline constexpr int32_t kApply = 0, kPivot = 1, kPosition = 2, kMoveBy = 3, kAlpha = 4, kScale = 5,
                         kRotation = 6, kDelay = 7, kShake = 8, kBlend = 9, kRemove = 10, kAnimation = 11,
                         kLoop = 12, kPriority = 13, kScroll = 14, kSound = 15, kColor = 16;
}

/// Advances one entry and answers its progress in [0, 1]; 1 at once for duration 0 or while skipping; a
/// negative time resets it.
float EvaluateTween(EffectEntry& entry, double dt);

/// The program-wide pending list that `_effect` fills entry by entry.
std::vector<EffectEntry>& PendingEffects();
void ClearPendingEffects();
/// Adds one entry to the pending list from a script's numbers (kind, A, B, duration, curve, name): the
/// numbers are turned into stored values by kind; a negative duration runs without waiting; with
/// adventure effects off the duration is 0. A kind outside 1-16 adds nothing (false).
bool AddPendingEffect(int32_t kind, double a, double b, double duration, int32_t curve, const char* name);
