#pragma once
// Timed layer commands: one timed change of an adventure picture layer (a
// property driven toward one or two values over a duration along an easing
// curve), the program-wide sum of the durations started, and two small
// setters the adventure uses on planes and the texture file cache.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

class D3DPlane;

/// One layer command; the adventure calls it an effect entry.
struct LayerCommand {
  static constexpr int32_t kActive = 0x1, kWaits = 0x2;

  /// The empty record, then evaluated once with -1.0.
  LayerCommand();

  /// 0 empty; kActive, with kWaits when built with a positive duration (the entries after it wait for it).
  int32_t flags = 0;
  int32_t kind = 0;  ///< the property driven, by the adventure's effect kinds
  uint32_t a = 0;    ///< an int or a float, by kind
  float b = 0;
  double duration = 0;  ///< 0 or positive
  int32_t curve = 0;    ///< 0 linear, above 0 a slow start, below 0 a slow end
  std::string name;
  uint32_t startA = 0, startB = 0;  ///< the values captured when it starts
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

/// The sum of the durations started since the adventure last set it to 0: its save-point replay runs each
/// script step's effects to their end by it.
inline double g_tweenTotal = 0.0;

/// Sets up a linear command toward one value: active, waiting when the duration is positive, the duration
/// stored as its size, the clock reset; the duration is added to the total.
void StartTween(LayerCommand& command, int32_t kind, float valueA, double duration);
/// The same with a curve and two values.
void StartCurvedTween(LayerCommand& command, int32_t kind, int32_t curve, double duration, float valueA,
                      float valueB);

/// Advances a command and answers its progress from 0 to 1: 1 at once for a duration of 0 or while the
/// adventure skips; a negative time resets it; the first call after that only starts it.
float EvaluateTween(LayerCommand& command, double elapsedSeconds);
/// The adventure's skip mode, which finishes every command at once (off when none is installed).
void SetTweenSkipMode(std::function<bool()> skipMode);

/// Puts alpha (0-255) into the top byte of the plane's colour and marks the plane so that its next
/// transform replaces only the vertex alpha.
void SetPlaneAlpha(D3DPlane& plane, int alpha);

/// Sets the texture-file-cache switch from a saved byte (non-zero: on); the adventure gives the switch
/// back with it after loading face and standing pictures.
void StoreBoolFlag(const uint8_t* saved);
