#pragma once
// The voice queue that plays one voice of a moment when several units could
// speak: the candidates are gathered by the speaker's variant and the kind
// of voice, each in a fixed priority order, and the first the voice player
// agrees to play is heard, chosen at random among requests of equal rank.

#include <cstdint>
#include <map>
#include <vector>

#include "battle/system/battle_drawer.h"

namespace kestrin::battle {

/// The voice queue the drawers' maker gives.
class played_voice_queue_t : public voice_queue_t {
 public:
  /// The priority of variants and kinds outside the tables (and of variants 5 to 9).
  static constexpr int32_t last_variant_priority = 2147483647;
  static constexpr int32_t other_kind_priority = 100;

  /// One request of a kind group.
  struct request_t {
    bool flag = false;
    int32_t kind = 0;
    int32_t race = 0;
  };
  /// The requests of kinds of one priority, sorted by (race, kind) without repeats.
  using kind_groups_t = std::map<int32_t, std::vector<request_t>>;
  /// The kind groups of variants of one priority, with the variant that made the group.
  struct variant_group_t {
    int32_t variant = 0;
    kind_groups_t kinds;
  };

  /// Plays the first request still pending when the moment ends.
  ~played_voice_queue_t() override;
  /// Adds a request, or gives the one of that speaker and kind the new flag.
  void push(voice_key_t key, int32_t kind, bool flag) override;
  void flush() override { try_flush(); }
  bool flush_played() override { return try_flush(); }
  /// Drops every request without playing.
  void destroy() override;
  /// Plays at most one request, the first the voice player plays; true when one played. Only the
  /// first flush can play.
  bool try_flush();

  /// Smaller is tried first.
  static int32_t variant_priority(int32_t variant);
  static int32_t kind_priority(int32_t kind);

  std::map<int32_t, variant_group_t> groups;
  bool waiting = true;
};

}  // namespace kestrin::battle
