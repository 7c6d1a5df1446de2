#pragma once
// The sound page of the settings dialog: the master, music, effect and voice
// volumes with their mutes, the voice boost and the page reset. Every change
// reaches the running game at once; the values are written when the page closes.

#include <memory>
#include <string>
#include <vector>

#include "settings/ConfigPage.h"
#include "settings/VolumeBinding.h"

/// Control ids of the sound page.
namespace sound_page {
inline constexpr int kMasterMute = 1032, kMasterSlider = 1033, kMasterEdit = 1034, kMasterLabel = 1035;
inline constexpr int kMusicMute = 1036, kMusicSlider = 1037, kMusicEdit = 1038, kMusicLabel = 1039;
inline constexpr int kSoundMute = 1040, kSoundSlider = 1041, kSoundEdit = 1042, kSoundLabel = 1043;
inline constexpr int kVoiceMute = 1044, kVoiceSlider = 1045, kVoiceEdit = 1046, kVoiceLabel = 1047;
inline constexpr int kVoicePower = 1048;
inline constexpr int kReset = 1049;
/// The samples of the effect and voice sliders.
inline constexpr const char* kSoundSample = "se904";
inline constexpr const char* kVoiceSample = "ha007-014";
/// The voice gain while "VoicePower" is on.
inline constexpr double kVoiceGainFactor = 2.0;
}  // namespace sound_page

/// The music level 0-10000 of the settings in force (0 when the master or the music is muted).
int GetMusicLevel();
/// The music level as a movie volume: -10000 (silent) to 0 (full).
int GetMusicAttenuation();
/// The sound-effect level 0-10000 of the settings in force.
int GetSoundLevel();
/// The voice level 0-10000 of the settings in force.
int GetVoiceLevel();
/// The voice gain now in force (1.0, or the gain factor while "VoicePower" is on).
double VoiceGain();

/// The four channel bindings, made on the page's first opening and kept for the run.
struct sound_bindings_t {
  std::unique_ptr<volume_t> master, music;
  std::unique_ptr<se_volume_t> effects, voice;
  /// Every binding, in the order commands are offered to them.
  std::vector<volume_t*> all() { return {master.get(), music.get(), effects.get(), voice.get()}; }
};
/// The bindings (made on first use).
sound_bindings_t& SoundBindings();
/// Lets go of the bindings and a sample still playing (shut-down, tests).
void ReleaseSoundBindings();

/// The sound page while it is open.
class sound_page_t : public config_page_t {
 public:
  /// Attaches the voice, effects, music and master bindings and shows "VoicePower".
  sound_page_t();
  /// Stops any sample and writes the values that differ from their defaults or were stored.
  ~sound_page_t() override;

  int command() const override;
  bool OnCommand(int control_id, int code) override;
  bool OnScroll(int slider_id, int code, int position) override;
  std::vector<tool_tip_t> ToolTips() const override { return ToolTipTable(); }
  /// The page's tool tips.
  static std::vector<tool_tip_t> ToolTipTable();

  /// The voice-boost box's state; `OnCommand(kVoicePower, …)` takes it.
  bool& voice_power_box() { return voicePowerBox_; }
  bool voice_power_enabled() const { return true; }
  /// What the reset does after the player said Yes.
  void ResetPage();
  /// The reset's question and caption (CP932).
  static std::string ResetQuestion();
  static std::string ResetCaption();

 private:
  bool voicePowerBox_ = false;
};
