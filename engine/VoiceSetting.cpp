/*
 * Answers voice volumes from the first letter of the name and the global voice level, through one
 * replaceable settings object that is never null.
 */
#include "engine/VoiceSetting.h"

namespace {

// Every character at its start setting: volume 100, no mute bit.
constexpr int32_t kStartVolume = 100;

std::shared_ptr<VoiceSettings>& Installed() {
  static std::shared_ptr<VoiceSettings> settings = std::make_shared<VoiceSettings>();
  return settings;
}

}  // namespace

int32_t VoiceSettings::GetVoiceSetting(const char* name, bool /*remember*/) {
  if (!name || !*name) return 0;
  // Tested before the voice level, so a name such as _a still gets 100 when the level is 0.
  if (name[0] == '_') return kStartVolume;
  if (g_voiceLevel == 0 || name[0] == '*') return 0;
  return kStartVolume;
}

VoiceSettings& GetVoiceSettings() { return *Installed(); }

void SetVoiceSettings(std::shared_ptr<VoiceSettings> settings) {
  Installed() = settings ? std::move(settings) : std::make_shared<VoiceSettings>();
}

int32_t GetVoiceSetting(const char* name, bool remember) {
  return GetVoiceSettings().GetVoiceSetting(name, remember);
}
