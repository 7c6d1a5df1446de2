#include "battle/system/voice_set.h"

namespace kestrin::battle {

voice_set_t::voice_set_t() : queue_(battle_drawers().make_voice_queue()) {}

voice_set_t::~voice_set_t() {
  if (!empty()) flush();
}

void voice_set_t::push(voice_key_t key, int32_t kind, bool flag) {
  if (queue_) queue_->push(key, kind, flag);
}

bool voice_set_t::flush() {
  if (empty()) return false;
  return queue_->flush_played();
}

void voice_set_t::destroy() {
  if (queue_) queue_->destroy();
}

}  // namespace kestrin::battle
