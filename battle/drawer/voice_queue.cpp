// The voice queue.
#include "battle/drawer/voice_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "battle/system/services.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// Variant priorities of variants 0 to 10.
constexpr int32_t voice_variant_priorities[] = {100,
                                                75,
                                                50,
                                                25,
                                                100,
                                                played_voice_queue_t::last_variant_priority,
                                                played_voice_queue_t::last_variant_priority,
                                                played_voice_queue_t::last_variant_priority,
                                                played_voice_queue_t::last_variant_priority,
                                                played_voice_queue_t::last_variant_priority,
                                                75};
// The kinds 0 to 44 have a priority; these differ from the others'.
constexpr int32_t voice_last_kind = 44;
// Pairs of kind and priority. Kinds 37, 44 and 36 rank above 100, so they are tried after the
// kinds that are not listed.
constexpr std::pair<int32_t, int32_t> voice_kind_priorities[] = {
    {14, 10}, {13, 20}, {24, 40}, {12, 50}, {22, 50},  {23, 50},  {39, 50},
    {41, 50}, {42, 50}, {19, 60}, {18, 80}, {37, 101}, {44, 101}, {36, 102},
};
constexpr float voice_factor = 1.0f;

}  // namespace

int32_t played_voice_queue_t::variant_priority(int32_t variant) {
  if (variant < 0 || static_cast<size_t>(variant) >= std::size(voice_variant_priorities))
    return last_variant_priority;
  return voice_variant_priorities[variant];
}

int32_t played_voice_queue_t::kind_priority(int32_t kind) {
  if (kind < 0 || kind > voice_last_kind) return other_kind_priority;
  for (const auto& [k, priority] : voice_kind_priorities)
    if (k == kind) return priority;
  return other_kind_priority;
}

// A queue that was neither flushed nor destroyed plays its voice here, so letting it go out of
// scope is enough to be heard.
played_voice_queue_t::~played_voice_queue_t() {
  if (waiting) try_flush();
}

// Requests are filed under variant priority first and kind priority second. Both maps are ordered
// by key, so the flush needs no sorting of its own.
void played_voice_queue_t::push(voice_key_t key, int32_t kind, bool flag) {
  // Variants of equal priority share the group of the first of them.
  auto [group, added] = groups.try_emplace(variant_priority(key.variant));
  if (added) group->second.variant = key.variant;
  std::vector<request_t>& requests = group->second.kinds[kind_priority(kind)];
  auto less = [](const request_t& a, const request_t& b) {
    return a.race != b.race ? a.race < b.race : a.kind < b.kind;
  };
  const request_t request{flag, kind, key.number};
  // The binary search relies on the vector being sorted by race and then kind, which inserting at
  // the found place preserves. A repeated race and kind overwrites the flag instead of gaining a
  // second chance in the shuffle.
  auto at = std::lower_bound(requests.begin(), requests.end(), request, less);
  if (at != requests.end() && at->race == key.number && at->kind == kind)
    at->flag = flag;
  else
    requests.insert(at, request);
}

// Clearing `waiting` as well keeps the destructor, and a later flush, from playing anything.
void played_voice_queue_t::destroy() {
  groups.clear();
  waiting = false;
}

bool played_voice_queue_t::try_flush() {
  if (!waiting) return false;
  // Cleared before anything plays, so a second flush or the destructor returns at once, whatever
  // the outcome here.
  waiting = false;
  Random& random = GlobalRandom();
  // Variant rank outweighs kind rank: variant 3 (25) with kind 36 (102) is tried before variant 0
  // (100) with kind 14 (10). The shuffle only mixes requests equal in both ranks, and a refused
  // request passes the turn to the next.
  for (auto& [variant_rank, group] : groups) {
    for (auto& [kind_rank, requests] : group.kinds) {
      // Forward Fisher-Yates on the global generator.
      for (size_t i = 1; i < requests.size(); ++i) std::swap(requests[i], requests[random.Next() % (i + 1)]);
      for (const request_t& r : requests)
        if (battle_sound().play_voice(unit_voice_key(r.race, group.variant), r.kind, voice_factor, r.flag))
          return true;
    }
  }
  groups.clear();
  return false;
}

}  // namespace kestrin::battle
