/*
 * Plays sounds and voices by file name or through the voice table. `play_scaled` turns an id and
 * variant into a table entry, rolls its chance, and hands its names to `play` until one starts.
 * `play` finds or decodes the sound, keeps it in the shared cache and holds back quick repeats,
 * and `play_decoded` gives the samples to a new DirectSound buffer. The voice table is read and
 * sorted on first use; entries found in it are pointers that `unload_voice_table` makes invalid.
 */
#include "engine/SoundCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "app/dx/DecodeSoundFile.h"
#include "app/dx/DirectSound.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"
#include "foundation/data_file.h"

namespace kestrin::sound {

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811c9dc5u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr int32_t kFullLevel = 10000;

/// "btlVoice" record layout.
constexpr size_t kVoiceIdOffset = 0;
constexpr size_t kVoiceVariantOffset = 4;
constexpr size_t kVoiceAliasOffset = 8;
constexpr size_t kVoiceChanceOffset = 12;
constexpr size_t kVoiceFirstNameOffset = 16;
constexpr size_t kVoiceSecondNameOffset = 48;
constexpr size_t kVoiceNameBytes = 32;

// A name that fills its field without a NUL is taken at the full 32 bytes, so the next field is
// never read into it.
std::string ReadName(const uint8_t* p) {
  const void* end = std::memchr(p, 0, kVoiceNameBytes);
  size_t n = end ? size_t(static_cast<const uint8_t*>(end) - p) : kVoiceNameBytes;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Any kind other than `kind_voice` is looked for among the sound files.
FileKind KindOf(int32_t kind) { return kind == kind_voice ? file_kind::kVoice : file_kind::kSound; }

// Decodes the sound file of the kind and name; false when nothing came out (the decoder logged why).
bool Decode(int32_t kind, const char* name, cachable_sound_t* sound) {
  std::string path = GetFilePath(KindOf(kind), name);
  uint32_t length = DecodeSoundFile(path.c_str(), &sound->format, &sound->data, 0, 1.0);
  if (length == 0 || sound->data.empty()) return false;
  // The reported length is capped at the bytes really held, since `play_decoded` passes it on
  // together with the data.
  sound->length = int32_t(std::min<size_t>(length, sound->data.size()));
  return true;
}

// The optional tells a table not yet read from one that was read and came out empty, so an empty
// one is not loaded again.
std::optional<std::vector<voice_entry_t>>& LoadedTable() {
  static std::optional<std::vector<voice_entry_t>> table;
  return table;
}

// Compares as unsigned, so variant -1 becomes 0xFFFFFFFF and its entries sort after those of all
// other variants. `FindExact` searches with this same order and depends on it.
bool VoiceOrder(const voice_entry_t& a, const voice_entry_t& b) {
  return std::pair(uint32_t(a.variant), uint32_t(a.id)) < std::pair(uint32_t(b.variant), uint32_t(b.id));
}

const voice_entry_t* FindExact(int32_t id, int32_t variant) {
  const auto& table = voice_table();
  voice_entry_t probe;
  probe.id = id;
  probe.variant = variant;
  auto it = std::lower_bound(table.begin(), table.end(), probe, VoiceOrder);
  if (it == table.end() || it->id != id || it->variant != variant) return nullptr;
  return &*it;
}

// The cache is built with the program, so it is registered as collectable from the start.
sound_cache_t& g_soundCacheAtStart = sound_cache();

}  // namespace

// The hash reads the member `name`, because `lowered` has been moved from by then; `name` must
// therefore stay declared before `hash` in the class.
key_t::key_t(int32_t kind_index, std::string lowered)
    : kind(kind_index), name(std::move(lowered)), hash(key_hash(kind_index, name)) {}

// FNV-1a over the bytes of the name, with the kind mixed in last, so the same name under two kinds
// gets two different hashes.
uint32_t key_hash(int32_t kind, const std::string& name) {
  uint32_t h = kFnvOffsetBasis;
  for (unsigned char c : name) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h ^ uint32_t(kind);
}

sound_cache_t& sound_cache() {
  static sound_cache_t cache;
  return cache;
}

int32_t scale_volume(int32_t volume, double factor) {
  double x;
  if (volume <= DSBVOLUME_MIN)
    x = 0;
  else if (volume >= DSBVOLUME_MAX)
    x = 1;
  else
    x = std::clamp(std::pow(10.0, double(volume) / 100.0 / 33.2), 0.0, 1.0);
  return LinearToVolume(x * factor);
}

bool play_decoded(const cachable_sound_t& sound, double factor, int32_t level, double pan) {
  (void)g_soundCacheAtStart;
  if (sound.data.empty() || sound.length <= 0 || !Dsound) return false;
  // Pan control is requested just for a sound that is panned; DirectSound refuses `SetPan` on a
  // buffer created without that flag.
  uint32_t flags = DSBCAPS_CTRLVOLUME | (pan != 0 ? DSBCAPS_CTRLPAN : 0);
  std::shared_ptr<DSSound> buffer;
  HRESULT hr = Dsound->CreateBuffer(&buffer, flags, &sound.format, &sound.data, uint32_t(sound.length));
  if (FAILED(hr) || !buffer || !buffer->Buffer) return false;
  if (pan != 0) buffer->Buffer->SetPan(LinearToPan(pan));
  // Maps a level of 0 to 10000 onto DirectSound's range of -10000 to 0: level 7000 gives -3000,
  // and 10000 gives full volume.
  int32_t volume = level * kFullLevel / kFullLevel - kFullLevel;
  if (factor != 1.0) volume = scale_volume(volume, factor);
  buffer->SetVolume(volume);
  if (FAILED(buffer->Buffer->Play(0, 0, 0))) {
    buffer->Destroy();
    return false;
  }
  buffer->PlayAndDelete();
  return true;
}

bool play(int32_t kind, const char* name, double factor, int32_t level, double pan, bool use_cache) {
  if (!name || !*name) return false;
  // Without the cache the sound is decoded for this one call, and the retrigger guard does not
  // apply either.
  if (!use_cache) {
    cachable_sound_t sound;
    return Decode(kind, name, &sound) && play_decoded(sound, factor, level, pan);
  }
  // The lowered name is the key, so spellings that differ in case share one decoded sound and one
  // guard time.
  key_t key(kind, LowerMultiByte(name));
  std::shared_ptr<cachable_sound_t> sound = sound_cache().find(key);
  if (!sound) {
    sound = std::make_shared<cachable_sound_t>();
    // A failed decode is not cached, so the next request tries the file again.
    if (!Decode(kind, name, sound.get())) return false;
    sound_cache().insert(key, sound, cache_stamp_now());
  }
  double now = TimerSeconds();
  // A repeat inside the guard time answers false, just as a failed start does. The guard moves on
  // only after a successful start, so a failure does not block the next attempt.
  if (now > sound->not_before && play_decoded(*sound, factor, level, pan)) {
    sound->not_before = now + retrigger_guard;
    return true;
  }
  return false;
}

// ---- the voice table ----

std::vector<voice_entry_t> parse_voice_records(const uint8_t* bytes, size_t size) {
  std::vector<voice_entry_t> out;
  if (!bytes) return out;
  const size_t record = battle::btl_voice_record_size;
  for (size_t at = 0; at + record <= size; at += record) {
    const uint8_t* r = bytes + at;
    voice_entry_t e;
    e.id = int32_t(ReadLe32(r + kVoiceIdOffset));
    e.variant = int32_t(ReadLe32(r + kVoiceVariantOffset));
    e.alias_id = int32_t(ReadLe32(r + kVoiceAliasOffset));
    uint32_t chance = ReadLe32(r + kVoiceChanceOffset);
    std::memcpy(&e.chance, &chance, sizeof e.chance);
    e.first_name = ReadName(r + kVoiceFirstNameOffset);
    e.second_name = ReadName(r + kVoiceSecondNameOffset);
    out.push_back(std::move(e));
  }
  // A stable sort keeps entries with equal variant and id in file order, and the lower bound in
  // `FindExact` then picks the first of them.
  std::stable_sort(out.begin(), out.end(), VoiceOrder);
  return out;
}

const std::vector<voice_entry_t>& voice_table() {
  auto& table = LoadedTable();
  if (!table) {
    data_file_t file = load_data_file(battle::btl_voice_table_name, true, battle::btl_voice_record_size);
    // An odd size is only logged; the whole records are still used and the remainder is dropped by
    // the parser.
    if (file.size() % battle::btl_voice_record_size != 0)
      LogPrintf("error: element size error. %s S:%zu E:%u", battle::btl_voice_table_name, file.size(),
                battle::btl_voice_record_size);
    table = parse_voice_records(file.begin, file.size());
  }
  return *table;
}

void unload_voice_table() { LoadedTable().reset(); }

const voice_entry_t* find_voice_entry(int32_t id, int32_t variant) {
  if (const voice_entry_t* exact = FindExact(id, variant)) return exact;
  // The entry with variant -1 redirects to another id and is not returned itself. If (5, 3) is
  // absent and (5, -1) has alias 2, the answer is entry (2, 3) or null; the alias is followed
  // once.
  if (const voice_entry_t* fallback = FindExact(id, -1)) return FindExact(fallback->alias_id, variant);
  return nullptr;
}

bool play_scaled(int32_t id, int32_t variant, double factor, double pan, bool use_cache) {
  if (factor <= 0 || g_voiceLevel <= 0) return false;
  const voice_entry_t* entry = find_voice_entry(id, variant);
  if (!entry) return false;
  // The size of `chance` is the probability and its sign picks the kind: -0.25 plays a sound
  // effect about one time in four. At 1 or above no random number is drawn.
  float chance = std::fabs(entry->chance);
  if (chance < 1.0f && !(RandomReal24() < chance)) return false;

  const bool voices = entry->chance >= 0;
  const int32_t kind = voices ? kind_voice : kind_sound_effect;
  std::vector<std::pair<const std::string*, double>> candidates;
  for (const std::string* name : {&entry->first_name, &entry->second_name}) {
    if (voices) {
      // A voice also needs a setting above 0, which scales it as a percentage: setting 50 with
      // factor 0.8 gives 0.4.
      int32_t volume = GetVoiceSetting(name->c_str(), false);
      if (volume > 0) candidates.push_back({name, factor * volume / 100.0});
    } else if (!name->empty()) {
      candidates.push_back({name, factor});
    }
  }
  if (candidates.empty()) return false;
  // Swaps the second candidate with the first or with itself, so either order is about equally
  // likely.
  if (candidates.size() == 2) std::swap(candidates[1], candidates[GlobalRandom().Next() % 2]);
  // The other name is the fallback when the first cannot start, for instance because its file
  // fails to decode or its guard time is still running.
  for (const auto& [name, scaled] : candidates)
    if (play(kind, name->c_str(), scaled, g_voiceLevel, pan, use_cache)) return true;
  return false;
}

}  // namespace kestrin::sound
