#pragma once
// The battle voices queued while a battle starts: the start pushes the key
// of every living unit into one queue and flushes it once the battle runs,
// so that the first pending voice that plays is heard. The voices belong to
// the drawer floor; until it installs its queues the default keeps what is
// pushed and plays nothing.

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrin::battle {

/// A unit's voice key: the unit number and variant of its "btlUnit" record.
struct voice_key_t {
  int32_t number = 0;
  int32_t variant = 0;
  friend bool operator==(const voice_key_t&, const voice_key_t&) = default;
};

/// The voice kind the start pushes.
inline constexpr int32_t voice_kind_entrance = 1;

class voice_queue_t {
 public:
  struct entry_t {
    voice_key_t key;
    int32_t kind = 0;
    bool flag = false;
  };
  virtual ~voice_queue_t() = default;
  /// Queues a voice of the unit.
  virtual void push(voice_key_t key, int32_t kind, bool flag) { pending.push_back({key, kind, flag}); }
  /// Plays the first pending voice that plays, in priority order (the default plays none).
  virtual void flush() { pending.clear(); }

  std::vector<entry_t> pending;
};

/// Makes the voice queues of the battle.
class battle_voices_t {
 public:
  virtual ~battle_voices_t() = default;
  virtual std::unique_ptr<voice_queue_t> make_queue() { return std::make_unique<voice_queue_t>(); }
};
battle_voices_t& battle_voices();
/// Installs the voice queues (null restores the default).
void set_battle_voices(battle_voices_t* voices);

}  // namespace kestrin::battle
