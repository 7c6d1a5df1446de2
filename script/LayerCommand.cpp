/*
 * Turns elapsed time into an eased fraction from 0 to 1. StartCurvedTween fills a command and
 * resets its clock; later EvaluateTween calls add seconds to that clock and answer the progress.
 * The skip function held here overrides the clock and ends commands at once.
 */
#include "script/LayerCommand.h"

#include <algorithm>
#include <cmath>

#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"

namespace {

std::function<bool()>& SkipMode() {
  static std::function<bool()> skip;
  return skip;
}

bool Skipping() { return SkipMode() && SkipMode()(); }

}  // namespace

LayerCommand::LayerCommand() { EvaluateTween(*this, -1.0); }

void StartTween(LayerCommand& command, int32_t kind, float valueA, double duration) {
  StartCurvedTween(command, kind, 0, duration, valueA, 0.0f);
}

void StartCurvedTween(LayerCommand& c, int32_t kind, int32_t curve, double duration, float valueA,
                      float valueB) {
  // A negative duration still runs for its size, but without the waiting flag.
  c.flags = duration > 0.0 ? LayerCommand::kActive | LayerCommand::kWaits : LayerCommand::kActive;
  c.kind = kind;
  c.a = LayerCommand::BitsOf(valueA);
  c.b = valueB;
  c.duration = std::fabs(duration);
  c.curve = curve;
  c.name.clear();
  EvaluateTween(c, -1.0);
  g_tweenTotal += c.duration;
}

float EvaluateTween(LayerCommand& c, double elapsedSeconds) {
  if (c.duration == 0 || Skipping()) return 1.0f;
  if (elapsedSeconds < 0) {
    c.started = 0;
    return 0.0f;
  }
  if (!c.started) {
    c.started = 1;
    c.elapsed = 0;
    return 0.0f;
  }
  // The clamp stores the duration itself, so the equality test below is exact.
  c.elapsed = std::min(c.elapsed + elapsedSeconds, c.duration);
  if (c.elapsed == c.duration) return 1.0f;
  // The fraction in double, the curve in single precision.
  const float t = float(c.elapsed / c.duration);
  if (c.curve == 0) return t;
  // Curve 0 would make e 1 and divide by zero, hence the return above. At t = 0.5, curve 1 gives e
  // = 0.5 and about 0.33; curve -1 gives e = 2 and about 0.67.
  const float e = c.curve < 0 ? float(1 - c.curve) : 1.0f / float(c.curve + 1);
  return 1.0f - (e / ((e - 1.0f) * t + 1.0f) - 1.0f) / (e - 1.0f);
}

void SetTweenSkipMode(std::function<bool()> skipMode) { SkipMode() = std::move(skipMode); }

void SetPlaneAlpha(D3DPlane& plane, int alpha) {
  plane.Color = (plane.Color & 0x00FFFFFFu) | (uint32_t(alpha & 0xFF) << 24);
  plane.Flags |= D3DPlane::kAlphaDirty;
}

void StoreBoolFlag(const uint8_t* saved) {
  if (saved) TextureFileCacheEnabled = *saved != 0;
}
