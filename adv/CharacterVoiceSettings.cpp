/*
 * Turns a voice file name into a volume and plays the voice with it. The first two letters of the
 * name pick a row of the character table, that row's setting word gives a volume or silence, and
 * playback opens the file through Opener and keeps the buffer in Playing. Setting words and the
 * last voice heard per character pass through the store. The words are read by LoadVoiceSettings,
 * while the samples load on first use and return to the store in SaveSampleVoices.
 */
#include "adv/CharacterVoiceSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/dx/DSSound.h"
#include "app/dx/DirectSound.h"
#include "engine/SoundCache.h"
#include "foundation/FileKind.h"
#include "foundation/RegistrySettings.h"
#include "platform/win32/Registry.h"

// Row 6's file prefix is a code of its own, unlike the other eight.
const VoiceCharacter kVoiceCharacters[9] = {
    {1303, false, false, "Mi", "MIKIYA", "mi001-001"},   {1304, false, false, "Mh", "MIKIYA_H", "mh014-029"},
    {1301, false, false, "Me", "MENS", nullptr},         {1305, true, true, "Ke", "KEIKA", nullptr},
    {1306, true, true, "Ha", "HATSUKA", nullptr},        {1307, true, true, "Yo", "YOUKO", nullptr},
    {1308, true, true, "Vl", "VELMO", nullptr},          {1309, true, true, "Nt", "NINETAIL", nullptr},
    {1302, false, true, "Mn", "LADIES", "Mna135-001"},
};

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// The first row whose two letters match wins and the rest of the name is ignored, so "MI001" and
// "mi-x" both give row 0. A name of fewer than two characters goes to the no-match slot.
int VoiceRowOf(const std::string& name) {
  if (name.size() < 2) return kNoMatchSlot;
  for (int row = 0; row < 9; ++row) {
    const char* prefix = kVoiceCharacters[row].Prefix;
    if (Lower(name[0]) == Lower(prefix[0]) && Lower(name[1]) == Lower(prefix[1])) return row;
  }
  return kNoMatchSlot;
}

// ---- the registry store ----

std::optional<uint32_t> VoiceSettingStore::ReadWord(const char* name) {
  uint32_t value = 0, size = 0;
  // An empty value counts as absent, so callers fall back to their default and do not take it for
  // a stored zero.
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, kVoiceKey, name, &value, sizeof value, &size) || size == 0) return std::nullopt;
  return value;
}

void VoiceSettingStore::WriteWord(const char* name, uint32_t value) { RegWriteDword(value, kVoiceKey, name); }

void VoiceSettingStore::DeleteWord(const char* name) { RegDeleteSetting(win32::HKEY_CURRENT_USER, kVoiceKey, name); }

std::optional<std::string> VoiceSettingStore::ReadText(const char* name) {
  std::vector<char> buffer(1024, 0);
  uint32_t size = 0;
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, kVoiceKey, name, buffer.data(), static_cast<uint32_t>(buffer.size()), &size))
    return std::nullopt;
  std::string text(buffer.data(), std::min<size_t>(size, buffer.size()));
  // WriteText stores the terminator with the text, so the string is cut at the first zero byte.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

void VoiceSettingStore::WriteText(const char* name, const std::string& value) {
  RegWriteValue(win32::HKEY_CURRENT_USER, kVoiceKey, name, win32::REG_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

// ---- settings ----

CharacterVoiceSettings::CharacterVoiceSettings(std::shared_ptr<VoiceSettingStore> store) : store_(std::move(store)) {}

// Reads the switch from the store on each call and does not use maleOn_ or femaleOn_, so a switch
// changed since the last load already counts. A missing switch means on.
bool CharacterVoiceSettings::GenderOff(int row) {
  if (row < 0 || row >= 9) return false;
  const char* group = kVoiceCharacters[row].Female ? "female" : "male";
  return store_->ReadWord(group).value_or(1) == 0;
}

void CharacterVoiceSettings::LoadVoiceSettings() {
  maleOn_ = store_->ReadWord("male").value_or(1) != 0;
  femaleOn_ = store_->ReadWord("female").value_or(1) != 0;
  for (int row = 0; row < 9; ++row) {
    std::optional<uint32_t> word = store_->ReadWord(kVoiceCharacters[row].Key);
    Slot& slot = words_[row];
    if (word) slot.Word = *word;
    slot.NeedsDefault = !word;
    const bool off = !(kVoiceCharacters[row].Female ? femaleOn_ : maleOn_);
    // The current gender switch overrides whatever bit 17 the stored word had. A stored 80 with
    // its group off becomes 80 + 131072 = 131152, and loses the bit again once the group is on.
    slot.Word = off ? (slot.Word | kVoiceGenderOffBit) : (slot.Word & ~kVoiceGenderOffBit);
  }
}

int32_t CharacterVoiceSettings::GetVoiceSetting(const char* name, bool remember) {
  if (!name || !*name) return 0;
  // Names with a leading underscore play at full setting, ahead of the global switch, the
  // character words and sample recording.
  if (name[0] == '_') return 100;
  const std::string voice(name);
  const int row = VoiceRowOf(voice);
  if (remember && row < 9) {
    // Stored samples must come in first, or a later load would overwrite the name recorded here.
    // Recording precedes the silence test, so a muted character's voice is remembered too.
    LoadSamples();
    samples_[row] = voice;
  }
  Slot& slot = words_[row];
  if (slot.NeedsDefault) {
    slot.NeedsDefault = false;
    // First use of a character with no stored word: volume 100, or 131172 when its gender group is
    // off. Writing it to the store is also what makes IsVoiceCharacterKnown answer true from then
    // on.
    slot.Word = 100 | (GenderOff(row) ? kVoiceGenderOffBit : 0);
    // The no-match slot has no key of its own and stays unwritten.
    if (row < 9) store_->WriteWord(kVoiceCharacters[row].Key, slot.Word);
  }
  if (!VoiceEnabled || voice[0] == '*' || (slot.Word & (kVoiceOffBit | kVoiceGenderOffBit))) return 0;
  // The low 16 bits are signed, so 0xFFFF gives -1, which PlayVoice and GetVoiceTime treat as
  // silent.
  return static_cast<int16_t>(slot.Word & kVoiceVolumeMask);
}

// Rebuilds the whole word in memory without writing the store. Volume 150 with the switch off
// becomes 100 + 65536 = 65636. An unknown control id changes nothing.
void CharacterVoiceSettings::SetVoiceSetting(int controlId, int volume, bool on) {
  for (int row = 0; row < 9; ++row) {
    if (kVoiceCharacters[row].ControlId != controlId) continue;
    uint32_t word = static_cast<uint32_t>(std::clamp(volume, 0, 100));
    if (!on) word |= kVoiceOffBit;
    if (GenderOff(row)) word |= kVoiceGenderOffBit;
    words_[row].Word = word;
    return;
  }
}

// Runs once until SaveSampleVoices resets the flag. Empty strings are skipped, so such a character
// counts as having no sample.
void CharacterVoiceSettings::LoadSamples() {
  if (samplesLoaded_) return;
  samplesLoaded_ = true;
  for (int row = 0; row < 9; ++row)
    if (std::optional<std::string> text = store_->ReadText((std::string("S_") + kVoiceCharacters[row].Key).c_str()))
      if (!text->empty()) samples_[row] = *text;
}

bool CharacterVoiceSettings::GetSampleVoice(int row, std::string* out) {
  LoadSamples();
  auto it = samples_.find(row);
  if (it == samples_.end()) return false;
  if (out) *out = it->second;
  return true;
}

// Writes the samples in memory, then forgets them so that the next use reads the store afresh.
// Only rows below nine enter the map, which keeps the table index in range.
void CharacterVoiceSettings::SaveSampleVoices() {
  for (const auto& [row, name] : samples_)
    store_->WriteText((std::string("S_") + kVoiceCharacters[row].Key).c_str(), name);
  samples_.clear();
  samplesLoaded_ = false;
}

// A stored word stands for having been heard, since GetVoiceSetting writes one at first use.
// Without it, only rows not flagged KnownAfterFirstPlay are known.
bool CharacterVoiceSettings::IsVoiceCharacterKnown(const std::string& name) {
  const int row = VoiceRowOf(name);
  if (row >= 9) return true;
  if (store_->ReadWord(kVoiceCharacters[row].Key)) return true;
  return !kVoiceCharacters[row].KnownAfterFirstPlay;
}

// ---- playback ----

bool CharacterVoiceSettings::PlayVoice(const std::string& name) {
  // Set before the silence tests, so a muted or skipped voice still marks the page.
  VoiceStartedOnPage = true;
  const int32_t volume = GetVoiceSetting(name.c_str(), true);
  if (volume < 1 || Skipping || !Opener) return false;
  std::shared_ptr<VoiceBuffer> buffer = Opener->Open(name, VoicePower ? VoiceBoost : 1.0);
  if (!buffer) return false;
  // Earlier voices stop only once the new buffer has opened, so a missing file leaves them
  // sounding and the request pending.
  if (StopBeforeNextVoice) StopVoices();
  buffer->Play(volume >= 100 ? VoiceVolume : kestrin::sound::scale_volume(VoiceVolume, volume / 100.0));
  Playing.push_back(std::move(buffer));
  return true;
}

// Asking for a named voice's length goes through GetVoiceSetting with remembering on, so it
// records the sample and may write the default word, though nothing is played.
double CharacterVoiceSettings::GetVoiceTime(const std::string& name) {
  if (!name.empty()) {
    if (GetVoiceSetting(name.c_str(), true) <= 0 || Skipping || !Opener) return 0;
    std::shared_ptr<VoiceBuffer> buffer = Opener->Open(name, VoicePower ? VoiceBoost : 1.0);
    return buffer ? buffer->Length() : 0;
  }
  double longest = 0;
  for (const auto& voice : Playing) {
    const double left = voice->Remaining();
    // Stopped voices report -1 and drop out here, so the result is 0 when nothing sounds.
    if (std::isfinite(left) && left > longest) longest = left;
  }
  return longest;
}

void CharacterVoiceSettings::StopVoices() {
  for (const auto& voice : Playing) voice->Stop();
  Playing.clear();
  VoiceStartedOnPage = false;
  StopBeforeNextVoice = false;
}

void CharacterVoiceSettings::FadeVoices(int32_t percent, int32_t voiceLevel, double seconds) {
  // Half of level 8000 gives 4000 - 10000 = -6000. The product is taken in 64 bits so that large
  // script values cannot overflow before the clamp.
  const int64_t target = int64_t(percent) * voiceLevel / 100 - 10000;
  const int32_t volume = int32_t(std::clamp<int64_t>(target, -10000, 0));
  // A time from a script that is negative, not a number or beyond a day fades at once or within the day.
  const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000, 0.0, kLongestVoiceFadeMs) : 0.0;
  for (const auto& voice : Playing)
    if (voice && voice->Remaining() >= 0) voice->Fade(volume, uint32_t(ms));
}

// ---- DirectSound voices ----

namespace {
constexpr uint32_t kVoiceBufferFlags = 128;

// Wraps one DSSound as a VoiceBuffer and calls its Release when the last holder lets go.
class DSVoiceBuffer : public VoiceBuffer {
 public:
  explicit DSVoiceBuffer(std::shared_ptr<DSSound> sound) : sound_(std::move(sound)) {}
  ~DSVoiceBuffer() override {
    if (sound_) sound_->Release();
  }
  double Length() const override {
    double seconds = 0;
    return SUCCEEDED(sound_->GetLength(&seconds)) ? seconds : 0;
  }
  // Returns -1 for anything but a buffer that is playing now, so that 0 can still mean a voice at
  // its very end.
  double Remaining() const override {
    uint32_t status = 0;
    if (!sound_->Buffer || FAILED(sound_->Buffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING)) return -1;
    double seconds = 0;
    return SUCCEEDED(sound_->GetRemainingTime(&seconds)) ? seconds : -1;
  }
  void Play(int32_t volume) override {
    sound_->SetVolume(volume);
    if (sound_->Buffer) {
      // DirectSound resumes from the current position, so a replay needs the rewind.
      sound_->Buffer->SetCurrentPosition(0);
      sound_->Buffer->Play(0, 0, 0);
    }
  }
  void Stop() override {
    if (sound_->Buffer) sound_->Buffer->Stop();
  }
  void Fade(int32_t volume, uint32_t milliseconds) override { sound_->FadeVolume(volume, milliseconds); }

 private:
  std::shared_ptr<DSSound> sound_;
};
}  // namespace

std::shared_ptr<VoiceBuffer> DSVoiceOpener::Open(const std::string& name, double gain) {
  if (!Dsound) return nullptr;
  const char* path = GetFilePath(file_kind::kVoice, name.c_str());
  std::shared_ptr<DSSound> sound;
  // The tests run in this order because CreateWaveBuffer needs a path, and an empty sound must not
  // reach DSVoiceBuffer, which uses it unchecked.
  if (!path || FAILED(Dsound->CreateWaveBuffer(path, &sound, kVoiceBufferFlags, 0, gain)) || !sound) return nullptr;
  return std::make_shared<DSVoiceBuffer>(std::move(sound));
}
