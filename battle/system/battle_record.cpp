/*
 * Keeps the party's unit data, the battle seed and the result counts in one record, created on
 * first use, and carries it through save slots, the retry buffer and the change to a new game.
 * Loading always fills a fresh record and swaps it in only on success, so a failed read leaves the
 * current one alone. The battle counter and the record's seed stamp work together: while they
 * match, the seed stays the same, and seeding a battle advances the counter so that the next one
 * draws anew. A link in the save layer connects the record to the slots.
 */
#include "battle/system/battle_record.h"

#include <algorithm>
#include <exception>

#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/system/area_pattern.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/bytes.h"
#include "engine/LogStream.h"
#include "engine/SharedCaches.h"
#include "engine/Skin.h"
#include "foundation/Random.h"
#include "script/SaveFile.h"
#include "script/ScriptCall.h"
#include "script/ScriptVars.h"

namespace kestrin {

namespace {

/// The "mode" written into a save slot, and the version from which mode 0 is accepted.
constexpr int32_t record_slot_mode = 1;
constexpr uint32_t record_mode0_version = 0x1000000;
// From this "GameRank" on, reading a record sets every party unit to the rank as its level; below
// it the units keep the level they were built with.
constexpr int32_t record_rank_from = 2;
/// Steps of the generator after a battle's seed, before the battle draws.
constexpr int record_seed_steps = 40;
/// The name every battle process (and every engine-root scene) carries.
constexpr const char* record_battle_process_name = "battle";
/// The script global that marks a state whose script keys are registered.
constexpr const char* record_registered_keys_global = "__registered_ks";

uint32_t record_battle_counter = 1;
std::unique_ptr<battle_record_t> record_instance;
std::vector<uint8_t> record_last_bytes;
// Empty means there is nothing to restore; a failed store leaves it empty as well.
std::vector<uint8_t> record_retry_buffer;

// Local static, so the table is constructed at the first mode selection and not at program start.
lazy_table_t<mode_record_t>& record_mode_table() {
  static lazy_table_t<mode_record_t> table("btlMode");
  return table;
}

void record_deserialize_error(const char* what) {
  if (what)
    log_line() << "deserialize error. " << what;
  else
    log_line() << "deserialize error.";
}

/// Parses bytes into a root; the root is empty when it is not an object.
deserialize::value_t record_parse(const uint8_t* bytes, size_t size) {
  const uint8_t* cursor = bytes;
  deserialize::value_t root = deserialize::parse(cursor, bytes + size, false);
  if (!root.as_object_or_null()) return deserialize::value_t{};
  return root;
}

/// The slot checks: bytes present, and a "mode" the version allows.
bool record_mode_accepted(const deserialize::value_t& root, uint32_t version) {
  const deserialize::object_t* object = root.as_object_or_null();
  // A missing "mode" reads as 0 and so passes only from the version that accepts mode 0.
  const int32_t mode = object ? object->get_int("mode", 0) : 0;
  return mode == record_slot_mode || (mode == 0 && version >= record_mode0_version);
}

}  // namespace

std::optional<mode_record_t> mode_record_t::read(const uint8_t* bytes, size_t size) {
  // The last field starts at byte 40 and takes four, so 44 bytes are read; shorter input is
  // refused before any of them is touched.
  if (!bytes || size < mode_record_t::size) return std::nullopt;
  mode_record_t r;
  r.number = battle::le_i32(bytes);
  r.value_a = battle::le_i32(bytes + 4);
  r.value_b = battle::le_i32(bytes + 8);
  r.item_limit = battle::le_i32(bytes + 12);
  r.spirit_base = battle::lef(bytes + 16);
  r.value_c = battle::le32(bytes + 20);
  r.value_d = battle::lef(bytes + 24);
  r.value_e = battle::lef(bytes + 28);
  r.value_f = battle::le_i32(bytes + 32);
  r.value_g = battle::le_i32(bytes + 36);
  r.value_h = battle::le_i32(bytes + 40);
  return r;
}

uint32_t battle_counter() { return record_battle_counter; }
void advance_battle_counter() {
  // 0 is skipped on wrap-around: after 4294967295 comes 1. The seed stamp keeps clear of 0 in the
  // same way when a redraw is forced.
  if (++record_battle_counter == 0) record_battle_counter = 1;
}
void reset_battle_counter() { record_battle_counter = 1; }

// The seed is taken before the counter moves, so a battle runs on the same seed that a save made
// just before it has written. Without a record the generator and the counter stay as they are.
void seed_battle_random() {
  battle_record_t* record = battle_record();
  if (!record) return;
  const std::array<uint32_t, 4> s = record->battle_seed();
  Random& generator = GlobalRandom();
  generator = Random{s[0], s[1], s[2], s[3]};
  for (int i = 0; i < record_seed_steps; ++i) generator.Next();
  // Makes the record's stamp stale, so the next request for a seed draws a new one instead of
  // repeating this battle's.
  advance_battle_counter();
}

battle_record_t::battle_record_t() { rebuild_units(); }

// Replaces all unit data, so levels and forms set earlier are lost and pointers taken before no
// longer lead to the record's units. Entries without the party flag or without race data are
// skipped.
void battle_record_t::rebuild_units() {
  units.clear();
  for (const unitinf_t& u : battle::unit_table().records()) {
    if (!(unit_fields::flags(u) & unit_fields::party_flag)) continue;
    const int32_t race = static_cast<int32_t>(u.race), form = static_cast<int32_t>(u.variant);
    const raceinf_t* r = battle::find_raceinf(race, form, 0);
    if (!r) continue;
    // Each unit data is handed this record's address; loading keeps that address valid by moving
    // the owning pointer and not the record.
    units.insert(std::make_shared<unit_data_t>(this, race, race, form, *r, u));
  }
}

// Returns the same four words until the battle counter moves. The first call after that also takes
// a number from the global generator, so it changes the generator's state.
std::array<uint32_t, 4> battle_record_t::battle_seed() {
  if (battle_counter() != seed_stamp) {
    seed_stamp = battle_counter();
    const uint32_t w = GlobalRandom().Next();
    // The process id and the clock, unless a numbered source makes the battle repeatable.
    uint32_t v = battle::battle_seed_source().mix_word() ^ w;
    for (uint32_t i = 0; i < 4; ++i) {
      // Spreads one word over four. The added i + 1 keeps a start word of 0 from giving only
      // zeros: the first word becomes 0 * 1812433253 + 1 = 1, the second 1 * 1812433253 + 2 =
      // 1812433255.
      v = (v ^ (v >> 30)) * 1812433253u + (i + 1);
      seed[i] = v;
    }
  }
  return seed;
}

// Writes into an object the caller has already opened. Units are not written, since reading
// rebuilds them from the tables. Asking for the seed here may draw it, which fixes it for the
// coming battle.
bool battle_record_t::write(serialize::container_t& object) {
  const std::array<uint32_t, 4> s = battle_seed();
  {
    serialize::container_t rs = object.put_array("rs");
    for (uint32_t v : s) rs.put_uint(v);
  }
  {
    serialize::container_t latest = object.put_object("latest");
    latest.put_int("r", latest_r);
    latest.put_int("wr", latest_wr);
    latest.put_int("ws", latest_ws);
    latest.put_int("lr", latest_lr);
    latest.put_int("ls", latest_ls);
  }
  {
    serialize::container_t cumulative = object.put_object("cumulative");
    cumulative.put_uint("b", battle_count);
    cumulative.put_uint("w", won_count);
    cumulative.put_uint("l", lost_count);
    cumulative.put_uint("e", escape_count);
  }
  return true;
}

// Appends to `out` and keeps what is already there. The "mode" is put in here and not in `write`,
// because only the slot check looks at it.
bool battle_record_t::save(std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  {
    serialize::writer_t writer;
    writer.put_tag(serialize::kind_object);
    writer.put_int("mode", record_slot_mode);
    write(writer);
    writer.take_buffer(bytes);
  }
  record_last_bytes = bytes;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

// A null root or a missing key is no error: the values concerned stay as they are, and the units
// are rebuilt in any case.
bool battle_record_t::read(const deserialize::value_t* root) {
  const deserialize::object_t* object = root ? root->as_object_or_null() : nullptr;
  if (object) {
    if (auto it = object->find("rs"); it != object->end()) {
      // Drawn first, so that a missing element keeps a fresh value.
      battle_seed();
      if (const deserialize::array_t* rs = it->second.as_array_or_null()) {
        for (size_t i = 0; i < 4 && i < rs->size(); ++i) seed[i] = (*rs)[i].as_uint(seed[i]);
      }
      if (seed == std::array<uint32_t, 4>{}) {
        // An all-zero state would answer 0 for ever: draw again.
        seed_stamp = battle_counter() - 1;
        if (seed_stamp == 0) seed_stamp = UINT32_MAX;
        battle_seed();
      }
      // Ties the loaded seed to the current counter; without this the next call would find a stale
      // stamp and draw over the seed just read.
      seed_stamp = battle_counter();
    }
    if (auto it = object->find("latest"); it != object->end()) {
      if (const deserialize::object_t* latest = it->second.as_object_or_null()) {
        latest_r = latest->get_int("r", latest_r);
        latest_wr = latest->get_int("wr", latest_wr);
        latest_ws = latest->get_int("ws", latest_ws);
        latest_lr = latest->get_int("lr", latest_lr);
        latest_ls = latest->get_int("ls", latest_ls);
      }
    }
    if (auto it = object->find("cumulative"); it != object->end()) {
      if (const deserialize::object_t* c = it->second.as_object_or_null()) {
        auto get_uint = [c](const char* name, uint32_t def) {
          auto m = c->find(name);
          return m == c->end() ? def : m->second.as_uint(def);
        };
        battle_count = get_uint("b", battle_count);
        won_count = get_uint("w", won_count);
        lost_count = get_uint("l", lost_count);
        escape_count = get_uint("e", escape_count);
      }
    }
  }
  rebuild_units();
  const int32_t rank = GetScriptVar("GameRank");
  // With rank 3 each unit goes to level 3. This has to follow the rebuild, which would discard the
  // levels again.
  if (rank >= record_rank_from)
    for (const auto& [id, unit] : units) unit->set_level(rank);
  return true;
}

// Exceptions from parsing are logged and become false. By then some members may already have
// changed, so callers read into a fresh record and drop it on failure.
bool battle_record_t::read_bytes(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0) {
    record_deserialize_error(nullptr);
    return false;
  }
  try {
    deserialize::value_t root = record_parse(bytes, size);
    return read(&root);
  } catch (const std::exception& e) {
    record_deserialize_error(e.what());
  } catch (...) {
    record_deserialize_error(nullptr);
  }
  return false;
}

const mode_record_t& battle_record_t::select_mode(int32_t number) {
  const mode_record_t* found = record_mode_table().find(number);
  // An unknown number selects the default record, so `mode` is never null after this call.
  mode = found ? found : &default_mode_record;
  return *mode;
}

// The result says whether the race number could be used, not whether the set changed.
bool battle_record_t::set_specter(int32_t race, bool member) {
  if (race == 0) return false;
  if (member) specters.insert(race);
  else specters.erase(race);
  return true;
}

// Needs both the race data of form 0 and a unit table entry, else returns null and adds nothing.
// The level is taken from the race data, and the record shares ownership of the result.
std::shared_ptr<unit_data_t> battle_record_t::make_unit_data(int32_t race) {
  const raceinf_t* r = battle::find_raceinf(race, 0, 0);
  const unitinf_t* u = battle::find_unitinf(race, 0).first;
  if (!r || !u) return {};
  auto unit = std::make_shared<unit_data_t>(this, race, race, 0, *r, *u);
  unit->set_level(static_cast<int32_t>(r->level));
  units.insert(unit);
  return unit;
}

// Mode 0 takes the race number as a unit id and confirms the race. Mode 1 gives the first unit of
// the race in form 0, mode 2 the first in whatever form; other modes find nothing.
std::shared_ptr<unit_data_t> battle_record_t::find_by_race(int32_t race, int32_t mode) const {
  if (mode == 0) {
    std::shared_ptr<unit_data_t> own = units.find(static_cast<gameid::UNIT_ID>(race));
    return own && own->race == race ? own : nullptr;
  }
  if (mode != 1 && mode != 2) return nullptr;
  for (const auto& [id, unit] : units)
    if (unit && unit->race == race && (mode == 2 || unit->form == 0)) return unit;
  return nullptr;
}

// Keeps the units and the seed but clears the results. Only forms 1 and 2 go back to 0; a unit in
// another form stays in it.
void battle_record_t::inherit() {
  for (const auto& [id, unit] : units)
    if (unit->form == 1 || unit->form == 2) unit->change_form(0);
  latest_r = BTLRESULT_Error;
  latest_wr = latest_ws = latest_lr = latest_ls = 0;
  battle_count = won_count = lost_count = escape_count = 0;
}

// Creates the record at the first call. If that throws, the error is logged and null returned, so
// callers have to check; the next call tries again.
battle_record_t* battle_record() {
  if (record_instance) return record_instance.get();
  try {
    record_instance = std::make_unique<battle_record_t>();
  } catch (const std::exception& e) {
    log_line() << "create offline data error. " << e.what();
  } catch (...) {
    log_line() << "create offline data error.";
  }
  return record_instance.get();
}

void reset_battle_record() { record_instance.reset(); }

// Parses the bytes only to judge them and changes no record, so a slot can be examined while a
// game is running.
bool check_record_bytes(const uint8_t* bytes, size_t size, uint32_t version) {
  if (!bytes || size == 0) {
    record_deserialize_error(nullptr);
    return false;
  }
  try {
    deserialize::value_t root = record_parse(bytes, size);
    return record_mode_accepted(root, version);
  } catch (const std::exception& e) {
    record_deserialize_error(e.what());
  } catch (...) {
    record_deserialize_error(nullptr);
  }
  return false;
}

bool load(const uint8_t* bytes, size_t size, uint32_t version) {
  // Checked before anything changes, so that a refused slot keeps the party's record.
  if (!check_record_bytes(bytes, size, version)) return false;
  record_last_bytes.assign(bytes, bytes + size);
  // Read apart from the current record, which stays in place if this fails. On success the old
  // record is destroyed, and pointers obtained from `battle_record()` before are no longer valid.
  auto fresh = std::make_unique<battle_record_t>();
  if (!fresh->read_bytes(bytes, size)) return false;
  record_instance = std::move(fresh);
  return true;
}

bool store_retry() {
  try {
    battle_record_t* record = battle_record();
    if (!record) {
      record_retry_buffer.clear();
      return false;
    }
    {
      serialize::writer_t writer;
      writer.put_tag(serialize::kind_object);
      record->write(writer);
      writer.take_buffer(record_retry_buffer);
    }
    // A trial read into a throwaway record: bytes that could not be restored later are cleared
    // now, so that a retry is refused instead of failing halfway.
    battle_record_t check;
    if (!check.read_bytes(record_retry_buffer.data(), record_retry_buffer.size())) {
      record_retry_buffer.clear();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    log_line() << "error: " << e.what();
  } catch (...) {
    log_line() << "error: unknown exception.";
  }
  record_retry_buffer.clear();
  return false;
}

// The buffer survives a successful restore, so the same battle can be retried repeatedly until the
// buffer is discarded or stored anew.
bool restore_retry() {
  if (record_retry_buffer.empty()) return false;
  try {
    auto fresh = std::make_unique<battle_record_t>();
    if (!fresh->read_bytes(record_retry_buffer.data(), record_retry_buffer.size())) return false;
    record_instance = std::move(fresh);
    return true;
  } catch (...) {
    return false;
  }
}

void discard_retry() { record_retry_buffer.clear(); }
const std::vector<uint8_t>& retry_bytes() { return record_retry_buffer; }

int32_t battle_difficulty() {
  // A reference, so a value outside -2 to 1 is also corrected in the settings: 5 is stored back as
  // 1, -7 as -2.
  int& setting = Settings().BattleDifficulty;
  const int clamped = std::clamp(setting, -2, 1);
  if (clamped != setting) setting = clamped;
  return clamped;
}

void delete_battle_cache() {
  battle::clear_area_pattern_caches();
  // The skins' direction modes and the holds that keep ended model skins alive for one update.
  clear_skin_caches();
  has_gc_t::gc_all();
  // The device may not exist yet or any more. Evicting frees video memory only; Direct3D keeps its
  // system copies of managed resources and uploads them again when needed.
  if (D3dapp && D3dapp->Device) D3dapp->Device->EvictManagedResources();
}

void terminate_battle() {
  // Every process of the name goes, an engine-root scene as well as a battle.
  while (CProcess* process = FindProcess(record_battle_process_name)) DeleteProcess(process);
  // The caches go last, when no process of that name is left to use them.
  delete_battle_cache();
}

namespace battle {

void register_script_keys_once() {
  // The registration itself has nothing to add yet: the mark is what later calls look for.
  register_once(nullptr, record_registered_keys_global, [](lua_State*) {});
}

}  // namespace battle

void inherit_unit_data() {
  battle::register_script_keys_once();
  terminate_battle();
  // The battle has ended by now, so no running battle sees its units change form or its counts
  // drop to 0.
  if (battle_record_t* record = battle_record()) record->inherit();
  record_last_bytes.clear();
}

void delete_unit_data() {
  battle::register_script_keys_once();
  terminate_battle();
  reset_battle_record();
  record_last_bytes.clear();
}

// The running battle is ended before the bytes are checked, so it is gone even when they are
// refused; the record itself then stays as it was.
bool reset_for_loaded_game(const uint8_t* bytes, size_t size, uint32_t version) {
  battle::register_script_keys_once();
  terminate_battle();
  return load(bytes, size, version);
}

namespace {

/// The save layer with the record carried in its slots; everything else goes to the layer installed before.
class battle_record_save_link_t : public SaveLayerSeams {
 public:
  // The forwarding methods use this without a null test, so it must be set before the link is
  // installed.
  SaveLayerSeams* inner = nullptr;
  void WriteReplayBlock(std::vector<uint8_t>& out) override { inner->WriteReplayBlock(out); }
  void ReplayToSavePoint(const std::vector<uint8_t>& block) override { inner->ReplayToSavePoint(block); }
  bool Replaying() override { return inner->Replaying(); }
  void ResetAdventure() override { inner->ResetAdventure(); }
  bool ScriptStartable(const std::string& name, const std::string& label) override {
    return inner->ScriptStartable(name, label);
  }
  bool ExecScript(const std::string& name, const std::string& label) override {
    return inner->ExecScript(name, label);
  }
  void CallScriptFunction(const char* name) override { inner->CallScriptFunction(name); }
  void AppendBattleRecord(std::vector<uint8_t>& block) override {
    // Without a record nothing is appended and the block stays as it came.
    if (battle_record_t* record = battle_record()) record->save(block);
  }
  bool CheckBattleRecord(const uint8_t* bytes, size_t size, uint32_t version) override {
    return check_record_bytes(bytes, size, version);
  }
  void LoadBattleRecord(const uint8_t* bytes, size_t size, uint32_t version) override {
    reset_for_loaded_game(bytes, size, version);
  }
  void WriteHeldSnapshot(int slot) override { inner->WriteHeldSnapshot(slot); }
  bool SetSnapshotAside(int slot, SnapshotAside step) override { return inner->SetSnapshotAside(slot, step); }
  void QueueSnapshot(int slot) override { inner->QueueSnapshot(slot); }
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    return inner->MessageBox(text, caption, type);
  }
  void SlotsChanged() override { inner->SlotsChanged(); }
};

}  // namespace

void install_battle_record_save_link() {
  static battle_record_save_link_t link;
  // Installed once over the layer already there (a second call keeps the first wrapping).
  if (&SaveSeams() == &link) return;
  // Taken before the link is installed: afterwards `SaveSeams()` would return the link itself, and
  // each forwarded call would call itself without end.
  link.inner = &SaveSeams();
  SetSaveLayerSeams(&link);
}

}  // namespace kestrin
