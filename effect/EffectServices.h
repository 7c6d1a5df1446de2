#pragma once
// What the effects take from their neighbours (the settings read at start,
// the sound output: each replaceable by the program or a test).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d9/Result.h"

/// Settings the effects read (filled by the settings at start).
struct EffectSettings {
  /// Texture size reduction exponent of effect textures ("FieldReduce").
  uint32_t fieldReduce = 0;
  /// Texture size reduction exponent of automatic textures ("CharReduce").
  uint32_t charReduce = 0;
  /// Effective sound-effect volume on a 0..10000 scale (0: muted).
  int32_t soundVolume = 10000;
};
EffectSettings& GetEffectSettings();

/// The sound output of effect sounds.
class EffectAudio {
 public:
  virtual ~EffectAudio() = default;
  /// Whether a sound file exists at the path.
  virtual bool Exists(const std::string& path);
  /// Plays a sound file once at a buffer volume (hundredths of a decibel, -10000..0).
  virtual HRESULT PlayOnce(const std::string& path, int32_t volume);
};
/// The audio in use (the sound device by default).
EffectAudio& GetEffectAudio();
/// Replaces the audio (null: the default); the caller keeps ownership.
void SetEffectAudio(EffectAudio* audio);

