#pragma once
// The unit voices gathered over one moment of the battle (an action's hits,
// its deaths): requests are kept in the drawers' voice queue and the first
// that plays is heard when the set is flushed, at the latest when it goes.

#include <cstdint>
#include <memory>

#include "battle/system/battle_drawer.h"

namespace kestrin::battle {

class unit_t;

/// A unit's voice key: its race and its form, form 3 counted as 0.
voice_key_t voice_key_of(const unit_t& unit);

class voice_set_t {
 public:
  /// An empty set over the drawer maker's voice queue.
  voice_set_t();
  /// Flushes what is still pending.
  ~voice_set_t();
  voice_set_t(const voice_set_t&) = delete;
  voice_set_t& operator=(const voice_set_t&) = delete;

  /// Adds a request of the unit's voice key and the kind (or gives the pending one the flag).
  void push(const unit_t& unit, int32_t kind, bool flag);
  /// Adds a request of the voice key and the kind.
  void push(voice_key_t key, int32_t kind, bool flag);
  /// Plays the first pending request that plays; whether one played.
  bool flush();
  /// Drops the requests without playing.
  void destroy();
  /// Whether no request is pending.
  bool empty() const { return !queue || queue->pending.empty(); }

  std::unique_ptr<voice_queue_t> queue;
};

}  // namespace kestrin::battle
