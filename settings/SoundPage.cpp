/*
 * Runs the sound settings page: four volume bindings edit the shared MainSettings fields in place,
 * and their callbacks recompute the levels, restore defaults and answer queries. The page offers
 * each command or scroll to the bindings in turn and handles the voice boost and the reset itself.
 * Changes take effect in memory at once, but the registry is written when the page is destroyed.
 * The bindings are made on first use and stay until ReleaseSoundBindings, so they can outlive a
 * page.
 */
#include "settings/SoundPage.h"

#include "app/DialogBox.h"
#include "app/MainSettings.h"
#include "app/MusicWindow.h"
#include "app/SettingQueries.h"
#include "app/SettingValues.h"
#include "app/dx/DSMovie9.h"
#include "app/dx/DSSound.h"
#include "app/dx/DirectSound.h"
#include "foundation/FileKind.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "platform/win32/Shell.h"

using namespace sound_page;

namespace {

constexpr int kSoundPageCommand = 41012;
constexpr unsigned kMessageBoxQuestionIcon = 0x0020;
// Added to a voice level to get the volume for the sample: a level of 9000 becomes -1000, and 0
// becomes -10000, the lowest volume DirectSound knows.
constexpr int kVolumeFloor = -10000;

// Defaults of the page's values.
constexpr int kMasterDefault = 100, kMusicDefault = 35, kSoundDefault = 95, kVoiceDefault = 100;
constexpr int kMusicDeviceDefault = 1;

// The values the reset deletes, so that the defaults apply at the next start.
constexpr const char* kSoundPageValues[] = {"MusicDevice", "MasterVolume", "SoundVolume", "MusicVolume",
                                            "VoiceVolume", "MasterMute",   "SoundMute",   "MusicMute",
                                            "VoiceMute",   "VoicePower"};

double g_voiceGain = 1.0;
// The factor VoiceGain returns while VoicePower is on; with it off the gain is 1.0.
double g_voiceGainFactor = kVoiceGainFactor;

std::unique_ptr<sound_bindings_t>& BindingsSlot() {
  static std::unique_ptr<sound_bindings_t> bindings;
  return bindings;
}

// The slot is never empty: it starts with the default services, and SetConfigServices puts a new
// default in place of null. ConfigServices can therefore dereference it unchecked.
std::shared_ptr<config_services_t>& ConfigServicesSlot() {
  static std::shared_ptr<config_services_t> services = std::make_shared<config_services_t>();
  return services;
}

// The levels are recomputed together (one computation with start-up's) and every copy of the
// settings hears of it.
void RecomputeLevels() {
  // Computed before the announcement, so that those who hear of the change find the new levels.
  ComputeSoundLevels(Settings());
  SettingsChanged();
}

// The meaning of the result depends on the question: 1 or 0 for query_disabled, the level for
// query_level, and plain 0 for events. A reset only puts the fields back and recomputes nothing in
// this function.
long NotifyMusicVolume(volume_t::notify_t what) {
  MainSettings& s = Settings();
  switch (what) {
    case volume_t::notify_t::changed:
      // Must come before the message, which carries g_musicVolume as it stands at that moment.
      RecomputeLevels();
      if (g_musicWindow) {
        win32::SendMessage(g_musicWindow, kMusicVolume, static_cast<win32::WPARAM>(g_musicVolume), 0);
      }
      // Movies follow the music volume, but take it as an attenuation worked out afresh from the
      // settings.
      DSMovie9::SetVolume(GetMusicAttenuation());
      return 0;
    case volume_t::notify_t::reset:
      s.MusicVolume = kMusicDefault;
      s.MusicMute = 0;
      return 0;
    // The master mute disables music too: MasterMute 1 with MusicMute 0 still answers 1.
    case volume_t::notify_t::query_disabled: return (s.MasterMute || s.MusicMute) ? 1 : 0;
    case volume_t::notify_t::query_level: return g_musicVolume;
    default: return 0;
  }
}

// Works as the music callback does, but has no window to tell. Effects already playing are brought
// into line by the master callback through ApplyToPlaying.
long NotifySoundVolume(volume_t::notify_t what) {
  MainSettings& s = Settings();
  switch (what) {
    case volume_t::notify_t::changed: RecomputeLevels(); return 0;
    case volume_t::notify_t::reset:
      s.SoundVolume = kSoundDefault;
      s.SoundMute = 0;
      return 0;
    case volume_t::notify_t::query_disabled: return (s.MasterMute || s.SoundMute) ? 1 : 0;
    case volume_t::notify_t::query_level: return g_soundLevel;
    default: return 0;
  }
}

long NotifyVoiceVolume(volume_t::notify_t what) {
  MainSettings& s = Settings();
  switch (what) {
    case volume_t::notify_t::changed: RecomputeLevels(); return 0;
    case volume_t::notify_t::reset:
      s.VoiceVolume = kVoiceDefault;
      s.VoiceMute = 0;
      return 0;
    case volume_t::notify_t::query_disabled: return (s.MasterMute || s.VoiceMute) ? 1 : 0;
    case volume_t::notify_t::query_level: return g_voiceLevel;
    default: return 0;
  }
}

long NotifyMasterVolume(volume_t::notify_t what) {
  MainSettings& s = Settings();
  sound_bindings_t& b = SoundBindings();
  switch (what) {
    // The master has no output level of its own, so its change is passed on to the three bindings
    // it governs, and each reacts as if its own slider had moved.
    case volume_t::notify_t::changed:
      b.music->Notify(what);
      b.effects->Notify(what);
      b.voice->Notify(what);
      // A sound of either kind already playing follows the new master volume too.
      b.effects->ApplyToPlaying();
      b.voice->ApplyToPlaying();
      return 0;
    // The other callbacks count MasterMute in query_disabled, so their mute display has to be
    // refreshed when it changes.
    case volume_t::notify_t::mute_changed:
      b.music->ShowMute();
      b.effects->ShowMute();
      b.voice->ShowMute();
      return 0;
    case volume_t::notify_t::reset:
      s.MasterVolume = kMasterDefault;
      s.MasterMute = 0;
      return 0;
    case volume_t::notify_t::query_disabled: return s.MasterMute ? 1 : 0;
    // query_level also ends here, so the master answers 0.
    default: return 0;
  }
}

void WriteIfChanged(const char* name, int value, int defaultValue) {
  RegWriteDwordIfChanged(kMainKey, name, static_cast<uint32_t>(value), static_cast<uint32_t>(defaultValue));
}

}  // namespace

// ---- levels ----

int GetMusicLevel() { return ComputeMusicVolume(Settings()); }
// These getters compute from the current settings on each call and do not read the stored g_
// levels.
int GetMusicAttenuation() { return ComputeMusicAttenuation(Settings()); }
int GetSoundLevel() { return ComputeSoundLevel(Settings()); }
int GetVoiceLevel() { return ComputeVoiceLevel(Settings()); }
double VoiceGain() { return Settings().VoicePower ? g_voiceGainFactor : 1.0; }

// ---- services ----

bool config_services_t::AskYesNo(const std::string& text, const std::string& caption) {
  // "No" is the default button, so a hasty Enter resets nothing. A result other than IDYES counts
  // as no.
  return GetDialogHost().MessageBox(g_mainWindow, text, caption,
                                    win32::MB_YESNO | win32::MB_DEFBUTTON2 | kMessageBoxQuestionIcon) ==
         win32::IDYES;
}

void config_services_t::PlayVoiceOnce(const std::string& name, double gain, int volume) {
  if (!Dsound) return;
  const char* path = GetFilePath(file_kind::kVoice, name.c_str());
  std::shared_ptr<DSSound> sound;
  // Without a path or a buffer the sample is silently left out. DSBCAPS_CTRLVOLUME is required,
  // because DirectSound refuses to set the volume of a buffer made without it.
  if (!path || FAILED(Dsound->CreateWaveBuffer(path, &sound, DSBCAPS_CTRLVOLUME, 0, gain)) || !sound) return;
  sound->SetVolume(volume);
  sound->PlayAndDelete();
}

config_services_t& ConfigServices() { return *ConfigServicesSlot(); }
void SetConfigServices(std::shared_ptr<config_services_t> services) {
  ConfigServicesSlot() = services ? std::move(services) : std::make_shared<config_services_t>();
}

// ---- bindings ----

sound_bindings_t& SoundBindings() {
  std::unique_ptr<sound_bindings_t>& slot = BindingsSlot();
  if (!slot) {
    MainSettings& s = Settings();
    // The slot is filled before the bindings are made, so a call back into SoundBindings during
    // their construction finds this object and does not start a second one.
    slot = std::make_unique<sound_bindings_t>();
    // Each binding is given the addresses of its fields in Settings(), so that object must stay in
    // place for as long as the bindings use it.
    slot->master = std::make_unique<volume_t>(kMasterSlider, kMasterEdit, kMasterMute, kMasterLabel,
                                              &s.MasterVolume, &s.MasterMute, NotifyMasterVolume);
    slot->music = std::make_unique<volume_t>(kMusicSlider, kMusicEdit, kMusicMute, kMusicLabel, &s.MusicVolume,
                                             &s.MusicMute, NotifyMusicVolume);
    slot->effects = std::make_unique<se_volume_t>(kSoundSlider, kSoundEdit, kSoundMute, kSoundLabel,
                                                  &s.SoundVolume, &s.SoundMute, NotifySoundVolume,
                                                  kSoundKindEffect, kSoundSample);
    slot->voice = std::make_unique<se_volume_t>(kVoiceSlider, kVoiceEdit, kVoiceMute, kVoiceLabel,
                                                &s.VoiceVolume, &s.VoiceMute, NotifyVoiceVolume, kSoundKindVoice,
                                                kVoiceSample);
  }
  return *slot;
}

// References taken from SoundBindings earlier dangle after this; the next call builds a new set.
void ReleaseSoundBindings() { BindingsSlot().reset(); }

// ---- the page ----

sound_page_t::sound_page_t() {
  sound_bindings_t& b = SoundBindings();
  b.voice->Attach();
  b.effects->Attach();
  b.music->Attach();
  b.master->Attach();
  // The check box has its own copy of the setting; OnCommand carries it back when the box is
  // clicked.
  voicePowerBox_ = Settings().VoicePower != 0;
}

// Stops the samples, then saves the values. MusicDevice is not among them: this page only resets
// it and deletes its entry.
sound_page_t::~sound_page_t() {
  sound_bindings_t& b = SoundBindings();
  b.voice->StopSample();
  b.effects->StopSample();
  b.music->StopSample();
  b.master->StopSample();
  const MainSettings& s = Settings();
  WriteIfChanged("MasterVolume", s.MasterVolume, kMasterDefault);
  WriteIfChanged("SoundVolume", s.SoundVolume, kSoundDefault);
  WriteIfChanged("MusicVolume", s.MusicVolume, kMusicDefault);
  WriteIfChanged("VoiceVolume", s.VoiceVolume, kVoiceDefault);
  WriteIfChanged("MasterMute", s.MasterMute, 0);
  WriteIfChanged("SoundMute", s.SoundMute, 0);
  WriteIfChanged("MusicMute", s.MusicMute, 0);
  WriteIfChanged("VoiceMute", s.VoiceMute, 0);
  WriteIfChanged("VoicePower", s.VoicePower, 0);
}

int sound_page_t::command() const { return kSoundPageCommand; }

bool sound_page_t::OnCommand(int control_id, int code) {
  // The first binding that accepts the control ends the search; the page's own controls are tried
  // only when none does.
  for (volume_t* binding : SoundBindings().all())
    if (binding->OnCommand(control_id, code)) return true;
  if (control_id == kVoicePower) {
    // The box must already hold its new state when the command arrives. The setting is stored
    // first because VoiceGain reads it on the next line, and the sample then plays with the new
    // gain.
    Settings().VoicePower = voicePowerBox_ ? 1 : 0;
    g_voiceGain = VoiceGain();
    SettingsChanged();
    ConfigServices().PlayVoiceOnce(kVoiceSample, g_voiceGain, g_voiceLevel + kVolumeFloor);
    return true;
  }
  if (control_id == kReset) {
    // The command counts as handled even when the user declines.
    if (ConfigServices().AskYesNo(ResetQuestion(), ResetCaption())) ResetPage();
    return true;
  }
  return false;
}

bool sound_page_t::OnScroll(int slider_id, int code, int position) {
  for (volume_t* binding : SoundBindings().all())
    if (binding->OnScroll(slider_id, code, position)) return true;
  return false;
}

// Brings the settings, the running globals and the registry back to defaults in one go. The
// bindings restore their own volume and mute, while the music device and voice boost belong to no
// binding and are set here.
void sound_page_t::ResetPage() {
  MainSettings& s = Settings();
  s.MusicDevice = kMusicDeviceDefault;
  g_musicDevice = kMusicDeviceDefault;
  sound_bindings_t& b = SoundBindings();
  b.master->Reset();
  b.music->Reset();
  b.effects->Reset();
  b.voice->Reset();
  s.VoicePower = 0;
  g_voiceGainFactor = kVoiceGainFactor;
  g_voiceGain = 1.0;
  // Only the box depends on the control being enabled; the setting itself has already been cleared
  // above.
  if (voice_power_enabled()) voicePowerBox_ = false;
  SettingsChanged();
  // Memory already holds the defaults by now, so the destructor later compares like with like, for
  // example a MusicVolume of 35 against the default 35.
  for (const char* name : kSoundPageValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
}

std::string sound_page_t::ResetQuestion() { return sjis("このページの設定を全て初期設定に戻しますか？"); }
std::string sound_page_t::ResetCaption() { return sjis("確認"); }

// A slider and its edit box share one text, while each mute box has its own. The reset button has
// no tip.
std::vector<tool_tip_t> sound_page_t::ToolTipTable() {
  const std::string master = sjis("全体の音量を調整します。"), music = sjis("音楽の音量を調整します。"),
                    sound = sjis("効果音の音量を調整します。"), voice = sjis("音声の音量を調整します。");
  return {{kMasterSlider, master},
          {kMasterEdit, master},
          {kMusicSlider, music},
          {kMusicEdit, music},
          {kSoundSlider, sound},
          {kSoundEdit, sound},
          {kVoiceSlider, voice},
          {kVoiceEdit, voice},
          {kMasterMute, sjis("音を鳴らさないようにします。")},
          {kMusicMute, sjis("音楽を鳴らさないようにします。")},
          {kSoundMute, sjis("効果音を鳴らさないようにします。")},
          {kVoiceMute, sjis("音声を鳴らさないようにします。")},
          {kVoicePower, sjis("音声の音量を増幅します。")}};
}
