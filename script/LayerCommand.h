#pragma once
// Timed layer commands of the adventure layer: a property of a picture layer
// driven toward one or two values over a duration along an easing curve;
// the program-wide sum of the durations started; and two small setters the
// adventure layer uses on planes and the texture file cache.

#include <cstdint>
#include <functional>
#include <string>

/// One layer command.
struct LayerCommand {
  /// The empty record, then evaluated once with -1.0.
  LayerCommand();

  int32_t kind = 0;
  int32_t property = 0;
  float valueA = 0.0f;
  float valueB = 0.0f;
  int32_t extra = 0;
  double duration = 0.0;
  int32_t curve = 0;
  std::string name;
  int32_t evaluation[3] = {0, 0, 0};
  int32_t started = 0;
  double elapsed = 0.0;
};

/// Kinds of a command.
namespace layer_command_kind {
inline constexpr int32_t kEmpty = 0;
inline constexpr int32_t kInstant = 1;  ///< built with a duration of 0 or less
inline constexpr int32_t kTimed = 3;    ///< built with a positive duration
}  // namespace layer_command_kind

/// The sum of the durations started since the adventure layer last set it to 0.
inline double g_tweenTotal = 0.0;

/// Sets up a linear command toward one value and adds its duration to the total.
void StartTween(LayerCommand& command, int32_t property, float valueA, double duration);
/// The same with a curve and two values.
void StartCurvedTween(LayerCommand& command, int32_t property, int32_t curve, double duration, float valueA,
                      float valueB);

/// Advances a command and answers its progress from 0 to 1 (a negative time restarts it).
float EvaluateTween(LayerCommand& command, double elapsedSeconds);
/// The adventure layer's skip mode, which finishes every command at once (off by default).
void SetTweenSkipMode(std::function<bool()> skipMode);

/// The plane flag that makes the next transform replace only the vertex alpha.
inline constexpr uint32_t kPlaneAlphaOnly = 0x40000;
/// Puts alpha (0-255) into the top byte of a plane colour and sets kPlaneAlphaOnly in its flags.
void SetPlaneAlpha(uint32_t& color, uint32_t& flags, int alpha);

/// Sets the texture-file-cache switch from a saved byte (non-zero: on).
void StoreBoolFlag(const uint8_t* saved);
/// Installs the switch StoreBoolFlag sets (the textures bring it).
void SetTextureFileCacheSwitch(std::function<void(bool)> setSwitch);
