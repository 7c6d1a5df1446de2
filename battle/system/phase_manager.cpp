/*
 * Hands the battle from one root phase to the next and keeps the replaceable services that make
 * phases. A request for the root first lets a pending root take over; failing that, and with no
 * root standing, it asks for the waiting root once or runs the ended root's `next`. Ending a root
 * moves it into `ended` before its notifications run, where a later request finds it.
 */
#include "battle/system/phase_manager.h"

#include "battle/system/phase_tree.h"
#include "battle/system/services.h"

namespace kestrin::battle {

namespace {

phase_services_t g_default_phase_services;
phase_services_t* g_phase_services = &g_default_phase_services;

}  // namespace

phase_services_t& phase_services() { return *g_phase_services; }
void set_phase_services(phase_services_t* services) {
  // The pointer is borrowed, so the services must outlive their use here.
  g_phase_services = services ? services : &g_default_phase_services;
}

void log_phase_error(const std::exception& e) { log_error(e); }

phase_t* phase_manager_t::current() {
  if (pending) {
    // Taken first: a root scheduled by the ending root's notifications waits for the next request.
    std::shared_ptr<phase_t> taking_over = std::move(pending);
    pending.reset();
    end_root(root.get());
    root = std::move(taking_over);
    return root.get();
  }
  if (!root) {
    if (begin) {
      phase_services().set_waiting_root(*this);
      begin = false;
      return root.get();
    }
    if (ended) {
      // Held: `next` may end or replace roots while it runs.
      const std::shared_ptr<phase_t> last = ended;
      last->next();
      // `next` may have ended another root; that one stays for its own turn.
      if (ended == last) ended.reset();
      return root.get();
    }
  }
  return root.get();
}

std::shared_ptr<phase_t> phase_manager_t::current_shared() {
  phase_t* r = current();
  return r ? r->weak_from_this().lock() : nullptr;
}

std::shared_ptr<phase_t> phase_manager_t::active_leaf() {
  const std::shared_ptr<phase_t> r = current_shared();
  if (!r) return nullptr;
  // first_leaf clears this flag once it has found its phase, so each search needs a fresh one.
  bool first = true;
  return r->first_leaf(first);
}

bool phase_manager_t::end_root(phase_t* ended_root) {
  if (!ended_root) return false;
  std::shared_ptr<phase_t>* slot = nullptr;
  if (pending.get() == ended_root)
    slot = &pending;
  else if (root.get() == ended_root)
    slot = &root;
  if (!slot) return false;
  ended = std::move(*slot);
  slot->reset();
  // Held: the notifications may end or replace roots.
  const std::shared_ptr<phase_t> held = ended;
  held->notify_end();
  return true;
}

void phase_manager_t::clear() {
  pending.reset();
  root.reset();
  ended.reset();
}

bool phase_manager_t::install(std::shared_ptr<phase_t>& slot, std::shared_ptr<phase_t> made) {
  if (!made) return false;
  // Stored before `start`, so that `start` already finds the phase in its slot. An earlier
  // occupant is dropped without notification.
  slot = made;
  if (made->start()) return true;
  // `start` may have put another root into the slot, which must survive this refusal.
  if (slot == made) slot.reset();
  return false;
}

}  // namespace kestrin::battle
