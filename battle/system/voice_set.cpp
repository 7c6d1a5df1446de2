/*
 * Hands voice requests to the drawer maker's queue and plays from it when the set is flushed or
 * destroyed.
 */
#include "battle/system/voice_set.h"

#include "battle/system/unit.h"

namespace kestrin::battle {

voice_key_t voice_key_of(const unit_t& unit) { return {unit.race, unit.form == 3 ? 0 : unit.form}; }

voice_set_t::voice_set_t() : queue(battle_drawers().make_voice_queue()) {}

voice_set_t::~voice_set_t() {
  // empty() is also true without a queue, so this test guards the pointer as well.
  if (!empty()) queue->flush();
}

void voice_set_t::push(const unit_t& unit, int32_t kind, bool flag) { push(voice_key_of(unit), kind, flag); }

void voice_set_t::push(voice_key_t key, int32_t kind, bool flag) {
  if (queue) queue->push(key, kind, flag);
}

bool voice_set_t::flush() { return !empty() && queue->flush_played(); }

void voice_set_t::destroy() {
  if (queue) queue->destroy();
}

}  // namespace kestrin::battle
