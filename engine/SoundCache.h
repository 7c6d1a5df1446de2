#pragma once
// Short sounds and voices played by name. The decoded PCM data of up to
// eight sounds stays in one process-wide collectable cache, so a sound heard
// again is not decoded again; the same cached sound is not started twice
// within 0.1 s, so a sound many units trigger in one frame does not stack
// up. Every play makes a fresh sound buffer that deletes itself when it
// stops. The battle voice table "btlVoice" picks voices and effects by id
// and variant, with a chance, two alternative names and per-character
// voice volumes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/SharedCaches.h"
#include "engine/VoiceSetting.h"
#include "platform/dsound/DSoundTypes.h"

namespace kestrin::sound {

/// Kind indexes: sound effects ("sound\%s") and voices ("voice\%s").
inline constexpr int32_t kind_sound_effect = 0;
inline constexpr int32_t kind_voice = 1;
/// A cached sound refuses to start again this soon, seconds.
inline constexpr double retrigger_guard = 0.1;
/// Capacity of the sound cache.
inline constexpr size_t sound_cache_capacity = 8;

/// A cached sound's identity: kind and lower-cased name, with their hash.
struct key_t {
  int32_t kind = 0;
  std::string name;
  uint32_t hash = 0;

  key_t() = default;
  /// The key of a kind and an already lower-cased name.
  key_t(int32_t kind_index, std::string lowered);
  bool operator==(const key_t& other) const {
    return hash == other.hash && kind == other.kind && name == other.name;
  }
};

/// The FNV-1a hash of the bytes, exclusive-or the kind index.
uint32_t key_hash(int32_t kind, const std::string& name);

/// One decoded sound.
struct cachable_sound_t {
  std::vector<uint8_t> data;
  int32_t length = 0;
  WAVEFORMATEX format;
  /// Program time before which the cached sound does not start again.
  double not_before = 0;
};

}  // namespace kestrin::sound

template <>
struct std::hash<kestrin::sound::key_t> {
  size_t operator()(const kestrin::sound::key_t& key) const noexcept { return key.hash; }
};

namespace kestrin::sound {

/// The process-wide cache of decoded sounds.
using sound_cache_t =
    shared_caches_t<key_t, cachable_sound_t, sound_cache_capacity, std::hash<key_t>, std::equal_to<key_t>>;
/// The one sound cache (collectable: the battle-cache release empties it).
sound_cache_t& sound_cache();

/// Plays a sound effect (kind 0) or voice (kind 1) by name at a level 0..10000 with a linear factor and a
/// pan -1..1; with the cache, a sound started less than 0.1 s ago answers false.
bool play(int32_t kind, const char* name, double factor, int32_t level, double pan, bool use_cache);
/// Plays one decoded sound in a new buffer that deletes itself when it stops.
bool play_decoded(const cachable_sound_t& sound, double factor, int32_t level, double pan);
/// A volume in hundredths of a decibel scaled by a linear factor, -10000..0.
int32_t scale_volume(int32_t volume, double factor);

/// One "btlVoice" record.
struct voice_entry_t {
  int32_t id = 0;
  /// -1 marks the default entry of an id.
  int32_t variant = 0;
  /// In a default entry: the id whose entries stand in for this id.
  int32_t alias_id = 0;
  /// Its magnitude below 1 is the chance of playing; 0 or more: voices, negative: sound effects.
  float chance = 0;
  std::string first_name;
  std::string second_name;
};

/// The voice table, loaded on first use, in ascending (variant, id) order compared unsigned.
const std::vector<voice_entry_t>& voice_table();
/// Forgets the loaded table so that the next use loads it again (tests).
void unload_voice_table();
/// Parses "btlVoice" records (the payload after the header); a cut record at the end is left out.
std::vector<voice_entry_t> parse_voice_records(const uint8_t* bytes, size_t size);
/// The entry of (id, variant), or else the alias id's entry of that variant; null when none.
const voice_entry_t* find_voice_entry(int32_t id, int32_t variant);
/// Plays a voice table entry: its chance, then its names (voice volumes for voices), shuffled when two.
bool play_scaled(int32_t id, int32_t variant, double factor, double pan, bool use_cache);

}  // namespace kestrin::sound

namespace kestrin::battle {
/// The "btlVoice" table: its name and record size.
inline constexpr const char* btl_voice_table_name = "btlVoice";
inline constexpr uint32_t btl_voice_record_size = 80;
}  // namespace kestrin::battle
