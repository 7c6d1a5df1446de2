#pragma once
// The per-character voice volume as the sound cache asks the adventure layer
// for it. Until the adventure layer installs its own, the default answers
// from the name alone, with every character at its start setting (on, 100).

#include <cstdint>
#include <memory>

#include "app/SettingValues.h"


/// The adventure layer's voice settings.
class VoiceSettings {
 public:
  virtual ~VoiceSettings() = default;
  /// The voice volume in percent for a voice file name (0: silent); remember stores it as the character's
  /// last voice.
  virtual int32_t GetVoiceSetting(const char* name, bool remember);
};

/// The voice settings in use (never null).
VoiceSettings& GetVoiceSettings();
/// Installs the adventure layer's voice settings; null puts the default back.
void SetVoiceSettings(std::shared_ptr<VoiceSettings> settings);
/// `GetVoiceSettings().GetVoiceSetting(name, remember)`.
int32_t GetVoiceSetting(const char* name, bool remember);
