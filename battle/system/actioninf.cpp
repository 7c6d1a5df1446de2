/*
 * Reads the "btlAction" data into per-action command lists and answers look-ups by action id. The
 * first look-up with a non-zero id loads the file into one shared storage; later ones only search
 * it. Entries of an unexpected shape are skipped one by one, so the rest of the file still counts.
 */
#include "battle/system/actioninf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "battle/system/element.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"

namespace kestrin::battle {

namespace ds = kestrin::deserialize;

// Reads the leading digits, so "12abc" gives 12 and "abc" gives 0; "3000000000" is held at
// INT32_MAX rather than wrapping in the cast.
int32_t key_number(const std::string& key) {
  errno = 0;
  long long n = std::strtoll(key.c_str(), nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

void actioninf_t::add_section(storage_t& storage, const std::string& key, const ds::value_t& value) {
  if (key_number(key) != 1) return;
  const ds::object_t* table = value.as_object_or_null();
  if (!table) return;
  auto& actions = storage.maps[1];
  for (const auto& [action_key, commands] : *table) {
    int32_t id = key_number(action_key);
    // Id 0 is also what a key without a number reads as, and find_actioninf answers null for it
    // anyway.
    if (id == 0) continue;
    const ds::array_t* list = commands.as_array_or_null();
    if (!list) continue;
    for (const ds::value_t& command : *list) {
      const ds::array_t* a = command.as_array_or_null();
      if (!a || a->empty()) continue;
      element_cursor_t c(a);
      // The cursor moves with each read, so the reads must keep the array's order: code, start,
      // duration, then the four shake values.
      if (c.next_int(0) != 1) continue;
      auto q = std::make_shared<quake_t>();
      q->start = c.next_double(0.0);
      q->duration = c.next_double(1.0);
      for (float& s : q->shake) s = c.next_float(1.0f);
      auto& action = actions[id];
      // The action is made only once a usable command turns up, so an action without one stays
      // unknown to find_actioninf.
      if (!action) action = std::make_shared<actioninf_t>();
      action->commands.push_back(std::move(q));
    }
  }
}

bool actioninf_t::read_bytes(storage_t& storage, const uint8_t* bytes, size_t size) {
  if (!bytes) return false;
  const uint8_t* cursor = bytes;
  ds::value_t root = ds::parse(cursor, bytes + size, false);
  const ds::object_t* members = root.as_object_or_null();
  if (!members) return false;
  for (const auto& [key, value] : *members) add_section(storage, key, value);
  return true;
}

namespace {

struct loaded_t {
  bool tried = false;
  actioninf_t::storage_t storage;
};

loaded_t& loaded() {
  static loaded_t l;
  return l;
}

}  // namespace

const actioninf_t* find_actioninf(int32_t id) {
  if (id == 0) return nullptr;
  loaded_t& l = loaded();
  if (!l.tried) {
    // Set before the load, so a missing or unreadable file is not tried again at each look-up.
    l.tried = true;
    uint32_t size = 0;
    FileBuffer file = LoadFile(GetFilePath(file_kind::kData, "btlAction"), &size);
    if (file) actioninf_t::read_bytes(l.storage, file.data(), size);
  }
  auto& actions = l.storage.maps[1];
  auto it = actions.find(id);
  return it == actions.end() ? nullptr : it->second.get();
}

void reset_actioninf() { loaded() = loaded_t{}; }

effect_timeline_t actioninf_t::build_timeline(const effect_record_t& entry, double start,
                                             const std::vector<effect_pair_t>& pairs) {
  // The full qualification reaches the free function; the bare name would find this method and
  // recurse.
  return ::kestrin::battle::build_timeline(entry, start, pairs);
}

}  // namespace kestrin::battle
