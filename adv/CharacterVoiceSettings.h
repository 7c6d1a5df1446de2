#pragma once
// The nine voiced characters and their settings: a volume and an on switch
// per character, "male" and "female" switches over whole groups, kept as one
// word per character under the "voice" registry key; which setting a voice
// file name falls under; the last voice heard per character; and playing a
// voice at its character's volume. The registry and the sound buffers are
// reached through seams so that the rules can be tried without either.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/VoiceSetting.h"

/// Bits 0-15 of a setting word: the volume (signed 16-bit).
inline constexpr uint32_t kVoiceVolumeMask = 0xFFFF;
/// Bit 16: this character's voice is off.
inline constexpr uint32_t kVoiceOffBit = 1u << 16;
/// Bit 17: this character's gender switch is off.
inline constexpr uint32_t kVoiceGenderOffBit = 1u << 17;
/// The nine characters, the no-match slot and a spare.
inline constexpr int kVoiceSlots = 11;
/// The slot of names that match no character.
inline constexpr int kNoMatchSlot = 9;
/// The longest voice fade a script can ask for, milliseconds (a day).
inline constexpr double kLongestVoiceFadeMs = 86400000.0;
/// The sample the settings dialog plays for a character with none.
inline constexpr const char* kFallbackSampleVoice = "ha007-014";

/// One row of the character table.
struct VoiceCharacter {
  int ControlId;
  bool KnownAfterFirstPlay;
  bool Female;
  const char* Prefix;
  const char* Key;
  const char* DefaultSample;  ///< null: none
};
/// The nine characters, in matching order.
extern const VoiceCharacter kVoiceCharacters[9];

/// The row a voice name belongs to (prefix compared case-blind), or `kNoMatchSlot`.
int VoiceRowOf(const std::string& name);

/// Where the settings are kept.
class VoiceSettingStore {
 public:
  virtual ~VoiceSettingStore() = default;
  /// A DWORD of the "voice" key, or none when absent or unreadable.
  virtual std::optional<uint32_t> ReadWord(const char* name);
  virtual void WriteWord(const char* name, uint32_t value);
  /// Deletes a value of the "voice" key (a page's reset).
  virtual void DeleteWord(const char* name);
  /// A string of the "voice" key, or none.
  virtual std::optional<std::string> ReadText(const char* name);
  virtual void WriteText(const char* name, const std::string& value);
};

/// A voice sound opened for playing.
class VoiceBuffer {
 public:
  virtual ~VoiceBuffer() = default;
  /// Total length, seconds.
  virtual double Length() const = 0;
  /// Seconds left while playing; a negative or non-finite value when not.
  virtual double Remaining() const = 0;
  /// Sets the volume (hundredths of a decibel) and plays once from the start.
  virtual void Play(int32_t volume) = 0;
  virtual void Stop() = 0;
  /// Fades to a volume (hundredths of a decibel) in 100 steps over milliseconds.
  virtual void Fade(int32_t /*volume*/, uint32_t /*milliseconds*/) {}
};

/// Opens voice files ("voice" folder, ".ogg" then ".wav").
class VoiceOpener {
 public:
  virtual ~VoiceOpener() = default;
  /// The buffer for a voice, or null when the file cannot be opened.
  virtual std::shared_ptr<VoiceBuffer> Open(const std::string& name, double gain) = 0;
};

/// Opens voices as DirectSound buffers (flags 128) through the voice file kind.
class DSVoiceOpener : public VoiceOpener {
 public:
  std::shared_ptr<VoiceBuffer> Open(const std::string& name, double gain) override;
};

/// The voice settings and the playing voices of the adventure.
class CharacterVoiceSettings : public VoiceSettings {
 public:
  explicit CharacterVoiceSettings(std::shared_ptr<VoiceSettingStore> store = std::make_shared<VoiceSettingStore>());

  /// Reads "male", "female" and each character's word.
  void LoadVoiceSettings();
  /// The volume a voice plays at (0: silent); `remember` records it as the character's sample.
  int32_t GetVoiceSetting(const char* name, bool remember) override;
  /// The dialog's change for the character of a control id.
  void SetVoiceSetting(int controlId, int volume, bool on);
  /// The last voice heard of a row, if any.
  bool GetSampleVoice(int row, std::string* out);
  /// Writes every recorded sample as "S_" + key.
  void SaveSampleVoices();
  /// Whether a character has been heard (or needs no first hearing).
  bool IsVoiceCharacterKnown(const std::string& name);

  /// Plays a voice; false when it makes no sound (silent setting, skip, missing file).
  bool PlayVoice(const std::string& name);
  /// The length of a voice, or with an empty name the longest time left of the playing voices.
  double GetVoiceTime(const std::string& name);
  /// Stops every playing voice and clears the page's voice flags.
  void StopVoices();
  /// `_fadevoice`: every playing voice fades to a percentage of the voice level (0-10000) over seconds.
  void FadeVoices(int32_t percent, int32_t voiceLevel, double seconds);

  /// The setting word and needs-default flag of a slot (for the dialog and tests).
  uint32_t Word(int slot) const { return words_[slot].Word; }
  bool NeedsDefault(int slot) const { return words_[slot].NeedsDefault; }

  // What the rest of the adventure sets and reads.
  std::shared_ptr<VoiceOpener> Opener;  ///< null: nothing can be opened
  int VoiceVolume = 0;                  ///< global voice volume, hundredths of a decibel (0 loudest)
  bool VoiceEnabled = true;             ///< the global voice volume is above zero
  bool Skipping = false;
  bool VoicePower = false;
  double VoiceBoost = 2.0;
  bool VoiceStartedOnPage = false;
  bool StopBeforeNextVoice = false;
  std::vector<std::shared_ptr<VoiceBuffer>> Playing;

 private:
  struct Slot {
    bool NeedsDefault = true;
    uint32_t Word = 100;
  };
  // Whether a row's gender group is switched off, read now (default on).
  bool GenderOff(int row);
  void LoadSamples();

  std::shared_ptr<VoiceSettingStore> store_;
  Slot words_[kVoiceSlots];
  bool maleOn_ = true, femaleOn_ = true;
  bool samplesLoaded_ = false;
  std::map<int, std::string> samples_;
};
