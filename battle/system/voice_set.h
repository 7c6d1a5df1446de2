#pragma once
// The unit voices an action or a phase gathers, kept by shared reference so
// that the phase which settles the action can play them: of the requests
// the first that plays is heard. It works through the battle's voice queue
// that the drawers' maker gives.

#include <cstdint>
#include <memory>

#include "battle/system/battle_drawer.h"

namespace kestrin::battle {

/// A set of unit voice requests; the first pending one that plays is played when it is flushed or
/// when the set goes with requests still pending.
class voice_set_t {
 public:
  voice_set_t();
  ~voice_set_t();
  voice_set_t(const voice_set_t&) = delete;
  voice_set_t& operator=(const voice_set_t&) = delete;

  /// Adds a request of the unit's voice key and kind.
  void push(voice_key_t key, int32_t kind, bool flag);
  /// Plays the first pending request that plays and clears the set (nothing when it is empty);
  /// whether a voice played.
  bool flush();
  /// Drops the requests without playing them.
  void destroy();
  /// Whether no request is pending.
  bool empty() const { return !queue_ || queue_->pending.empty(); }

 private:
  std::unique_ptr<voice_queue_t> queue_;
};

}  // namespace kestrin::battle
