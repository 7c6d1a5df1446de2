/*
 * Shows and changes the voice switches and volumes of the table's characters. Each row is one word
 * with a volume and an off bit, held live in `voices_` and, once written, in `store_`. A change
 * goes to the live word first, is then copied to the store and last read back from there into the
 * shown row, so this order must hold. The view sets the switches through references before it
 * calls `OnCommand`, which works from the new values. The message-skip switch waits in the page
 * until it closes.
 */
#include "settings/VoicePage.h"

#include <algorithm>
#include <cstdio>

#include "adv/AdventureServices.h"
#include "adv/CharacterVoiceSettings.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/dx/DSSound.h"
#include "engine/SoundCache.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "settings/SoundPage.h"
#include "settings/VolumeBinding.h"

using namespace voice_page;

namespace {

constexpr int kVoicePageCommand = 41015;
constexpr int kVoiceButtonClicked = 0;
constexpr int kFullVoiceVolume = 100;

std::shared_ptr<voice_page_services_t>& VoiceServicesSlot() {
  static std::shared_ptr<voice_page_services_t> services = std::make_shared<voice_page_services_t>();
  return services;
}

// The volume a word shows: its low 16 bits as a signed number, kept within 0-100.
int ShownVolume(uint32_t word) { return std::clamp(int(int16_t(word & kVoiceVolumeMask)), 0, kFullVoiceVolume); }

}  // namespace

// ---- services ----

std::shared_ptr<CharacterVoiceSettings> voice_page_services_t::Voices() {
  if (AdventureServices* services = AdvServices())
    if (services->Voices) return services->Voices;
  // Static, so pages opened later share these settings, loaded once from the store.
  static std::shared_ptr<CharacterVoiceSettings> own;
  if (!own) {
    own = std::make_shared<CharacterVoiceSettings>(Store());
    own->LoadVoiceSettings();
  }
  return own;
}

std::shared_ptr<VoiceSettingStore> voice_page_services_t::Store() { return std::make_shared<VoiceSettingStore>(); }

std::string voice_page_services_t::SampleVoice(int row) {
  std::string sample;
  if (Voices()->GetSampleVoice(row, &sample) && !sample.empty()) return sample;
  if (row >= 0 && row < kRows && kVoiceCharacters[row].DefaultSample && *kVoiceCharacters[row].DefaultSample)
    return kVoiceCharacters[row].DefaultSample;
  return kFallbackSampleVoice;
}

voice_page_services_t& VoicePageServices() { return *VoiceServicesSlot(); }
void SetVoicePageServices(std::shared_ptr<voice_page_services_t> services) {
  VoiceServicesSlot() = services ? std::move(services) : std::make_shared<voice_page_services_t>();
}

// ---- the page ----

int voice_page_t::RowBox(int row) { return row >= 0 && row < kRows ? kVoiceCharacters[row].ControlId : 0; }

// The table key serves both as the label and as the name of the row's word in the store.
std::string voice_page_t::RowLabel(int row) { return row >= 0 && row < kRows ? kVoiceCharacters[row].Key : ""; }

voice_page_t::voice_page_t()
    : voices_(VoicePageServices().Voices()), store_(VoicePageServices().Store()), rows_(kRows) {
  skip_ = Settings().VoiceSkip != 0;
  // The cast switches must be read before the loop, since `ShowRow` enables each row by them; a
  // missing word counts as on.
  male_ = store_->ReadWord("male").value_or(1) != 0;
  female_ = store_->ReadWord("female").value_or(1) != 0;
  for (int row = 0; row < kRows; ++row) ShowRow(row);
}

voice_page_t::~voice_page_t() {
  ReleaseSample();
  Settings().VoiceSkip = skip_ ? 1 : 0;
  // Off is the default and adds no value of its own: a 0 is written just over an existing value,
  // which would otherwise keep its old state.
  if (skip_ || RegValueExists(kMainKey, "VoiceSkip")) RegWriteDword(skip_ ? 1 : 0, kMainKey, "VoiceSkip");
  SettingsChanged();
}

int voice_page_t::command() const { return kVoicePageCommand; }

bool voice_page_t::Stored(int row) const { return store_->ReadWord(kVoiceCharacters[row].Key).has_value(); }

void voice_page_t::WriteRow(int row) { store_->WriteWord(kVoiceCharacters[row].Key, voices_->Word(row)); }

void voice_page_t::ShowRow(int row) {
  voice_row_t& shown = rows_[size_t(row)];
  const std::optional<uint32_t> stored = store_->ReadWord(kVoiceCharacters[row].Key);
  // A row without a stored word is shown at volume 100.
  const uint32_t word = stored.value_or(kFullVoiceVolume);
  char button[16];
  std::snprintf(button, sizeof button, "%d %%", ShownVolume(word));
  shown.button = button;
  // A character marked this way stays masked and locked until a word for it exists in the store.
  if (!stored && kVoiceCharacters[row].KnownAfterFirstPlay) {
    shown.label = sjis("？？？");
    shown.boxEnabled = shown.buttonEnabled = false;
    shown.checked = true;
  } else {
    // A cast that is off locks its rows, yet the check mark still follows the row's own bit.
    const bool castOn = kVoiceCharacters[row].Female ? female_ : male_;
    shown.label = RowLabel(row);
    shown.boxEnabled = castOn;
    shown.buttonEnabled = castOn && !(word & kVoiceOffBit);
    shown.checked = !(word & kVoiceOffBit);
  }
  rowBoxes_[row] = shown.checked;
}

voice_volume_t voice_page_t::VolumeOf(int row) const {
  voice_volume_t volume;
  volume.row = std::clamp(row, 0, kRows - 1);
  const uint32_t word = voices_->Word(volume.row);
  volume.volume = ShownVolume(word);
  volume.on = !(word & kVoiceOffBit);
  return volume;
}

void voice_page_t::ApplyVolume(const voice_volume_t& volume) {
  if (volume.row < 0 || volume.row >= kRows) return;
  voices_->SetVoiceSetting(RowBox(volume.row), std::clamp(volume.volume, 0, kFullVoiceVolume), volume.on);
  WriteRow(volume.row);
  ShowRow(volume.row);
}

void voice_page_t::DragSample(const voice_volume_t& volume) {
  if (!samplePlaying_) {
    // Set before the start, so a sample that fails to open is not tried again on each further drag
    // call.
    samplePlaying_ = true;
    sample_ = SamplePlayer().StartLooping(kSoundKindVoice, VoicePageServices().SampleVoice(volume.row), VoiceGain());
  }
  if (!sample_) return;
  // The voice level in force, scaled down by the dialog's volume below full.
  int32_t level = g_voiceLevel - 10000;
  // A voice level of 7000 gives a `level` of -3000, which a dialog volume of 60 then scales by
  // 0.6; at 100 it is left as it is.
  if (volume.volume < kFullVoiceVolume) level = kestrin::sound::scale_volume(level, volume.volume / 100.0);
  sample_->SetVolume(level);
}

void voice_page_t::ReleaseSample() {
  samplePlaying_ = false;
  if (!sample_) return;
  // Moved out first, so the page no longer holds the sample when the player releases it; with the
  // flag cleared, the next drag starts a new one.
  std::shared_ptr<DSSound> sample = std::move(sample_);
  sample_.reset();
  SamplePlayer().Release(sample);
}

bool voice_page_t::OnCommand(int control_id, int code) {
  if (control_id == kVoiceSkip) return true;  // taken when the page closes
  if (control_id == kMale || control_id == kFemale) {
    // An "on" is written just over an existing word, so the default leaves no entry. Both words
    // must be in the store before the loop below.
    if (!male_ || store_->ReadWord("male")) store_->WriteWord("male", male_ ? 1 : 0);
    if (!female_ || store_->ReadWord("female")) store_->WriteWord("female", female_ ? 1 : 0);
    const bool female = control_id == kFemale;
    for (int row = 0; row < kRows; ++row) {
      if (kVoiceCharacters[row].Female != female) continue;
      const uint32_t word = voices_->Word(row);
      // The live word takes the cast's bit from the store written above.
      voices_->SetVoiceSetting(RowBox(row), ShownVolume(word), !(word & kVoiceOffBit));
      // Rows without a word stay without one, as storing it would unmask a character not yet
      // known.
      if (Stored(row)) WriteRow(row);
      ShowRow(row);
    }
    return true;
  }
  if (control_id == kReset) {
    if (code == kVoiceButtonClicked && ConfigServices().AskYesNo(sjis("このページの設定を全て初期設定に戻しますか？"),
                                                                 sjis("確認")))
      ResetPage();
    return true;
  }
  for (int row = 0; row < kRows; ++row) {
    if (control_id == RowBox(row)) {
      voices_->SetVoiceSetting(control_id, ShownVolume(voices_->Word(row)), rowBoxes_[row]);
      WriteRow(row);
      ShowRow(row);
      return true;
    }
    if (control_id == kVolumeButtonBase + row) return true;  // the view opens the volume dialog
  }
  return false;
}

void voice_page_t::ResetPage() {
  skip_ = false;
  Settings().VoiceSkip = 0;
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "VoiceSkip");
  // Deleted before the loop because `SetVoiceSetting` takes the cast's bit from the store.
  store_->DeleteWord("male");
  store_->DeleteWord("female");
  male_ = female_ = true;
  for (int row = 0; row < kRows; ++row) {
    voices_->SetVoiceSetting(RowBox(row), kFullVoiceVolume, true);
    // A stored row is overwritten with the defaults instead of deleted, so an already known
    // character keeps its name on the page.
    if (Stored(row)) WriteRow(row);
    ShowRow(row);
  }
}

std::string voice_page_t::VolumeTip(const std::string& label) {
  return (label.empty() ? sjis("音声") : label) + sjis("の音量を調整します。");
}

std::vector<tool_tip_t> voice_page_t::ToolTips() const {
  std::vector<tool_tip_t> tips = {
      {kMale, sjis("男性陣全ての音声をON/OFFします。")},
      {kFemale, sjis("女性陣全ての音声をON/OFFします。")},
      {kVoiceSkip, sjis("シナリオパートで次のメッセージへ進めるときに、\r\n再生中の音声を止め、次の音声を聞き取りやすくします。")},
  };
  char text[256];
  for (int row = 0; row < kRows; ++row) {
    // The label as shown, so the tip of a masked row does not give the name away.
    const std::string label = rows_[size_t(row)].label;
    std::snprintf(text, sizeof text, sjis("%sの音声をON/OFFします。").c_str(), label.c_str());
    tips.push_back({RowBox(row), text});
    tips.push_back({kVolumeButtonBase + row, VolumeTip(label)});
  }
  return tips;
}
