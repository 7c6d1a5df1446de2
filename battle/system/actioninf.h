#pragma once
// Action descriptions ("btlAction"): per action id, the timed screen quakes
// that the action builder plays beside a skill's animation.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/system/effect_placement.h"
#include "foundation/deserialize.h"

namespace kestrin::battle {

class actioninf_t {
 public:
  /// Base of an action description command.
  struct command_t {
    explicit command_t(int32_t c) : code(c) {}
    virtual ~command_t() = default;
    int32_t code;
  };
  /// Code 1: a quake at start seconds after the action's start.
  struct quake_t : command_t {
    quake_t() : command_t(1) {}
    double start = 0.0;
    double duration = 1.0;
    std::array<float, 4> shake{1.0f, 1.0f, 1.0f, 1.0f};
  };
  using command_list_t = std::vector<std::shared_ptr<command_t>>;

  /// The commands of one action, in file order.
  command_list_t commands;

  /// Action tables by section; only section 1 is filled and read.
  struct storage_t {
    std::array<std::map<int32_t, std::shared_ptr<actioninf_t>>, 2> maps;
  };

  /// Takes one member of the file's root object (key text, value) into storage.
  static void add_section(storage_t& storage, const std::string& key,
                          const kestrin::deserialize::value_t& value);
  /// Reads a whole "btlAction" buffer into storage; false when it is not an object.
  static bool read_bytes(storage_t& storage, const uint8_t* bytes, size_t size);
  /// When an effect entry's travels end, when it ends and its hits, started at start over its pairs.
  static effect_timeline_t build_timeline(const effect_record_t& entry, double start,
                                          const std::vector<effect_pair_t>& pairs);
};

/// The key text as a number the way atoi reads it (0 when none; out of range saturates).
int32_t key_number(const std::string& key);

/// The action's description, or null for id 0 or an unknown id; the first
/// call with a non-zero id loads "btlAction" (once per run).
const actioninf_t* find_actioninf(int32_t id);
/// Forgets the loaded descriptions so that the next look-up reads the file again (tests).
void reset_actioninf();

}  // namespace kestrin::battle
