#pragma once
// The battle record: the battle state that outlives one battle (the party's
// unit data, the latest result, the counters, the next battle's seed, the
// selected mode and the specter set). It is written into every save slot and
// read back on load; a copy can be kept for retrying a battle.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "battle/system/unit_data.h"
#include "foundation/deserialize.h"
#include "foundation/serialize.h"

namespace kestrin {

/// `BTLRESULT_` values of the latest battle.
inline constexpr int32_t BTLRESULT_Error = -2;
inline constexpr int32_t BTLRESULT_Lose = -1;
inline constexpr int32_t BTLRESULT_Escape = 0;
inline constexpr int32_t BTLRESULT_Win = 1;
inline constexpr int32_t BTLRESULT_Draw = 2;
inline constexpr int32_t BTLRESULT_Retry = 3;

/// A "btlMode" record (44 bytes).
struct mode_record_t {
  static constexpr size_t size = 44;
  int32_t number = 0;
  int32_t value_a = 1;
  int32_t value_b = 1;
  /// The battle item limit.
  int32_t item_limit = 1;
  /// The spirit base of the status panels.
  float spirit_base = 0.0f;
  uint32_t value_c = 0;
  float value_d = 120.0f;
  float value_e = 30.0f;
  int32_t value_f = 100;
  int32_t value_g = 10;
  int32_t value_h = 5;

  int32_t key() const { return number; }
  static std::optional<mode_record_t> read(const uint8_t* bytes, size_t size);
  friend bool operator==(const mode_record_t&, const mode_record_t&) = default;
};

/// The record used when a mode number has none.
inline constexpr mode_record_t default_mode_record{};

/// The battle counter: 1 at start, never 0.
uint32_t battle_counter();
/// Counts one battle (skipping 0 when it wraps).
void advance_battle_counter();
/// A new battle's random numbers: the program-wide generator takes the record's battle seed and is
/// stepped 40 times, then the battle counter counts the battle (so the seed is drawn for this battle).
void seed_battle_random();
/// Back to 1 (tests).
void reset_battle_counter();

class battle_record_t {
 public:
  battle_record_t();
  battle_record_t(const battle_record_t&) = delete;
  battle_record_t& operator=(const battle_record_t&) = delete;

  /// Writes "rs", "latest" and "cumulative" into an open object.
  bool write(serialize::container_t& object);
  /// A whole record for a save slot: "mode" 1, then write; the bytes are kept as the last record bytes.
  bool save(std::vector<uint8_t>& out);
  /// Reads a parsed root (none or not an object: only the rebuild and the rank).
  bool read(const deserialize::value_t* root);
  /// Parses and reads, catching failures with their log line.
  bool read_bytes(const uint8_t* bytes, size_t size);

  /// The seed of the next battle, drawn once per battle counter (the global generator's next word
  /// and the battle seed source's mix word: by default the process id and the clock).
  std::array<uint32_t, 4> battle_seed();
  /// The "btlMode" record of the number, or the default.
  const mode_record_t& select_mode(int32_t number);
  /// Adds or removes a race number; false for race 0.
  bool set_specter(int32_t race, bool member);
  /// A unit data of the base form for the race, inserted into the units.
  std::shared_ptr<unit_data_t> make_unit_data(int32_t race);
  /// The unit data of the race found by one search mode: 0 the race's own record (its id is the race
  /// number), 1 the first of the race in its base form, 2 the first of the race in any form; empty when
  /// the mode finds none (or is another value).
  std::shared_ptr<unit_data_t> find_by_race(int32_t race, int32_t mode) const;
  /// A new game takes over the party: forms 1 and 2 back to 0, latest values and counters cleared.
  void inherit();
  /// The party rebuilt from every party member of "btlUnit".
  void rebuild_units();
  /// The number of entries of the specter set.
  int32_t specter_count() const { return static_cast<int32_t>(specters.size()); }
  /// How many unit data the record may hold.
  static constexpr int32_t unit_limit() { return 999; }

  int32_t value_a = 0;
  int32_t value_b = 0;
  unit_data_table_t units;
  std::shared_ptr<void> shared;
  const mode_record_t* mode = nullptr;
  int32_t latest_r = BTLRESULT_Error;
  int32_t latest_wr = 0, latest_ws = 0, latest_lr = 0, latest_ls = 0;
  uint32_t battle_count = 0, won_count = 0, lost_count = 0, escape_count = 0;
  std::array<uint32_t, 4> seed{};
  uint32_t seed_stamp = 0;
  std::set<int32_t> specters;
};

/// The record, made on first use (null when making it failed).
battle_record_t* battle_record();
/// Drops the record so that the next call makes a new one (tests).
void reset_battle_record();

/// The save slot's checks (bytes, parse, "mode" against the version), without touching the record.
bool check_record_bytes(const uint8_t* bytes, size_t size, uint32_t version);
/// Reads a slot's record into a new record and makes it the record only when it reads.
bool load(const uint8_t* bytes, size_t size, uint32_t version);

/// The retry copy.
bool store_retry();
bool restore_retry();
void discard_retry();
const std::vector<uint8_t>& retry_bytes();

/// The difficulty setting clamped to -2..1 (a value outside is written back clamped).
int32_t battle_difficulty();

/// Ends every process named "battle" left on the process stack, then frees the battle caches.
void terminate_battle();
/// Empties the battle's caches (the area patterns and every collectable cache) and has the device
/// evict its managed resources.
void delete_battle_cache();

namespace battle {
/// Marks the script state once with "__registered_ks" (nothing without a script state).
void register_script_keys_once();
}  // namespace battle
/// A new game takes over the party: the battles end, the record inherits and the kept slot bytes go.
void inherit_unit_data();
/// The battles end and the record and the kept slot bytes go (the next use makes a fresh record).
void delete_unit_data();
/// Before a loaded game's record is read: the battles end, then the slot's bytes are read into a new
/// record, which replaces the running one only when it reads.
bool reset_for_loaded_game(const uint8_t* bytes, size_t size, uint32_t version);

/// Installs the record into the save layer (start-up): the slots carry it.
void install_battle_record_save_link();

}  // namespace kestrin
