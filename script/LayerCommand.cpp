#include "script/LayerCommand.h"

#include <cmath>

namespace {

std::function<bool()>& SkipMode() {
  static std::function<bool()> skip;
  return skip;
}

std::function<void(bool)>& CacheSwitch() {
  static std::function<void(bool)> setSwitch;
  return setSwitch;
}

bool Skipping() { return SkipMode() && SkipMode()(); }

void SetUp(LayerCommand& c, int32_t property, int32_t curve, double duration, float valueA, float valueB) {
  c.kind = duration > 0.0 ? layer_command_kind::kTimed : layer_command_kind::kInstant;
  c.property = property;
  c.valueA = valueA;
  c.valueB = valueB;
  c.duration = std::fabs(duration);
  c.curve = curve;
  c.name.clear();
  EvaluateTween(c, -1.0);
  g_tweenTotal += c.duration;
}

}  // namespace

LayerCommand::LayerCommand() { EvaluateTween(*this, -1.0); }

void StartTween(LayerCommand& command, int32_t property, float valueA, double duration) {
  SetUp(command, property, 0, duration, valueA, 0.0f);
}

void StartCurvedTween(LayerCommand& command, int32_t property, int32_t curve, double duration, float valueA,
                      float valueB) {
  SetUp(command, property, curve, duration, valueA, valueB);
}

float EvaluateTween(LayerCommand& c, double elapsedSeconds) {
  if (c.duration == 0.0 || Skipping()) return 1.0f;
  if (elapsedSeconds < 0.0) {
    c.started = 0;
    return 0.0f;
  }
  if (!c.started) {
    c.started = 1;
    c.elapsed = 0.0;
    return 0.0f;
  }
  c.elapsed = std::min(c.elapsed + elapsedSeconds, c.duration);
  if (c.elapsed >= c.duration) return 1.0f;
  double t = c.elapsed / c.duration;
  if (c.curve == 0) return static_cast<float>(t);
  double e = c.curve < 0 ? 1.0 - c.curve : 1.0 / (c.curve + 1.0);
  return static_cast<float>(1.0 - (e / ((e - 1.0) * t + 1.0) - 1.0) / (e - 1.0));
}

void SetTweenSkipMode(std::function<bool()> skipMode) { SkipMode() = std::move(skipMode); }

void SetPlaneAlpha(uint32_t& color, uint32_t& flags, int alpha) {
  color = (color & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha & 0xFF) << 24);
  flags |= kPlaneAlphaOnly;
}

void StoreBoolFlag(const uint8_t* saved) {
  if (saved && CacheSwitch()) CacheSwitch()(*saved != 0);
}

void SetTextureFileCacheSwitch(std::function<void(bool)> setSwitch) { CacheSwitch() = std::move(setSwitch); }
