#include "battle/system/phase_tree.h"

#include "battle/system/records.h"
#include "battle/system/system.h"

namespace kestrin::battle {

phase_t::phase_t(const phase_args_t& args)
    : system(args.manager ? args.manager->system : nullptr), manager(args.manager), argument(args.argument) {}

// The children go with the phase, without their `on_end`.
phase_t::~phase_t() = default;

bool phase_t::end() {
  if (std::shared_ptr<phase_t> up = parent())
    if (up->remove_child(this, true)) return true;
  if (manager && manager->root.get() == this) return manager->end_root(this);
  return false;
}

void phase_t::refresh() {
  // A copy: a child's refresh may change the children.
  const std::vector<std::shared_ptr<phase_t>> walk_children = children;
  for (const std::shared_ptr<phase_t>& child : walk_children)
    if (child) child->refresh();
}

bool phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (is_top) end();
  return consumed;
}

bool stage_command_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (const std::optional<bool> handled = phase_services().update_stage_commands(*this, seconds, consumed, is_top))
    return *handled;
  return phase_t::update(seconds, consumed, is_top);
}

bool finalize_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (const std::optional<bool> handled = phase_services().update_finalize(*this, seconds, consumed, is_top))
    return *handled;
  return phase_t::update(seconds, consumed, is_top);
}

bool change_hotspot_phase_t::start() { return phase_services().start_change_hotspot(*this); }

bool change_hotspot_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (const std::optional<bool> handled = phase_services().update_change_hotspot(*this, seconds, consumed, is_top))
    return *handled;
  return phase_t::update(seconds, consumed, is_top);
}

bool gameend_phase_t::start() { return phase_services().start_game_end(*this); }

bool gameend_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (const std::optional<bool> handled = phase_services().update_game_end(*this, seconds, consumed, is_top))
    return *handled;
  return phase_t::update(seconds, consumed, is_top);
}

std::shared_ptr<phase_t> phase_t::adopt(std::shared_ptr<phase_t> child) {
  // Held: the child's start may end this phase or its root.
  const std::shared_ptr<phase_t> self = weak_from_this().lock();
  children.insert(children.begin(), child);
  ++children_version_;
  child->parent_ = weak_from_this();
  if (child->start()) return child;
  remove_child(child.get(), false);
  return nullptr;
}

bool phase_t::remove_child(phase_t* child, bool notify) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->get() != child) continue;
    const std::shared_ptr<phase_t> kept = *it;
    kept->parent_.reset();
    children.erase(it);
    ++children_version_;
    // A phase the tick is walking must outlive the walk; its ancestors are walked too.
    if (kept->walking_ && kept->manager) kept->manager->kept_while_walking.push_back(kept);
    if (notify) kept->notify_end();
    return true;
  }
  return false;
}

void phase_t::notify_end() {
  if (focus) {
    focus = false;
    on_focus(false);
  }
  if (top) {
    top = false;
    on_top(false);
  }
  on_end();
}

std::shared_ptr<phase_t> phase_t::root() {
  std::shared_ptr<phase_t> at = shared_from_this();
  while (std::shared_ptr<phase_t> up = at->parent()) at = std::move(up);
  return at;
}

bool phase_t::clear_root_children() {
  const std::shared_ptr<phase_t> r = root();
  // An `on_end` may push or remove children: the loop runs until none is left.
  while (!r->children.empty()) {
    const std::shared_ptr<phase_t> oldest = r->children.back();
    if (!r->remove_child(oldest.get(), true)) r->children.pop_back();
  }
  return true;
}

bool phase_t::flush_events() {
  if (!system || system->events.empty()) return false;
  phase_services().push_event_phase(*this);
  return true;
}

namespace {

// Ends a tick however it ends: the outermost tick lets the phases taken out meanwhile go.
struct phase_tick_guard_t {
  phase_manager_t* manager;
  ~phase_tick_guard_t() {
    if (!manager || --manager->walks != 0) return;
    // One at a time, so the list keeps its room for the next frame.
    std::vector<std::shared_ptr<phase_t>>& kept = manager->kept_while_walking;
    while (!kept.empty()) {
      const std::shared_ptr<phase_t> released = std::move(kept.back());
      kept.pop_back();
    }
  }
};

}  // namespace

bool phase_t::tick(double seconds, bool consumed, bool& is_top) {
  // Held for the whole tick: an update that ends this phase must not destroy it under the walk.
  const std::shared_ptr<phase_t> held = weak_from_this().lock();
  if (!manager) {
    phase_walk_stack_t stack;
    return walk(stack, seconds, consumed, is_top);
  }
  ++manager->walks;
  const phase_tick_guard_t guard{manager};
  return walk(manager->walk_stack, seconds, consumed, is_top);
}

namespace {

// The stamp a phase's scan compares its children's with.
inline uint32_t walk_frame(const phase_t& phase) { return phase.manager ? phase.manager->stamp : 0; }

}  // namespace

inline bool phase_t::finish_walk(double seconds, bool consumed, bool& is_top) {
  const bool f = is_top && !consumed;
  if (f != focus) {
    focus = f;
    on_focus(f);
  }
  if (is_top != top) {
    top = is_top;
    on_top(is_top);
  }
  const bool result = update(seconds, consumed, is_top);
  is_top = false;
  walking_ = false;
  return result;
}

bool phase_t::walk(phase_walk_stack_t& stack, double seconds, bool consumed, bool& is_top) {
  // Each phase's children once a frame, newest first, then the phase itself. After a child's walk
  // the scan would start again from the front, since the children may have changed; when they did
  // not, every child before the next one already carries the stamp, so the scan goes on from there.
  // The phase being walked and its scan stay in locals; the stack keeps the phases left for a
  // child. Its depth is written only before an update or a nested walk (the only ways a tick can
  // start inside this one) and on the way out, not at every step: a store per step slowed the
  // whole walk.
  phase_t* p = this;
  const size_t base = stack.depth;
  size_t top = base;
  bool top_left = is_top;  // written back before every way out
  try {
    p->walking_ = true;
    size_t index = 0;
    size_t count = p->children.size();
    uint32_t frame = walk_frame(*p);
    // After a child's walk: on after it when the children stand as they stood, else from the front.
    const auto go_on_after = [&](const phase_t* child, uint32_t version) {
      if (p->children_version_ == version && p->children.size() == count && p->children[index].get() == child) {
        ++index;
      } else {
        index = 0;
        count = p->children.size();
      }
    };
    for (;;) {
      phase_t* next = nullptr;
      if (index < count) {
        const std::shared_ptr<phase_t>* const kids = p->children.data();
        do {
          phase_t* const child = kids[index].get();
          if (child && child->stamp != frame) {
            next = child;
            break;
          }
        } while (++index < count);
      }
      if (next) {
        next->stamp = frame;
        const uint32_t version = p->children_version_;
        if (!next->manager || top == phase_walk_stack_t::kRoom) {
          // Walked by a nested call: without a manager to keep it should it be taken out while it
          // is walked, it is held here; past the stack's room it needs no more than the call.
          const std::shared_ptr<phase_t> held = next->manager ? nullptr : p->children[index];
          stack.depth = top;
          consumed = next->walk(stack, seconds, consumed, top_left);
        } else if (next->children.empty()) {
          // A leaf needs no frame: walked here, the scan goes on.
          next->walking_ = true;
          stack.depth = top;
          try {
            consumed = next->finish_walk(seconds, consumed, top_left);
          } catch (...) {
            next->walking_ = false;
            throw;
          }
        } else {
          phase_walk_t& left = stack.frames[top];
          left.phase = p;
          left.index = index;
          left.count = count;
          left.version = version;
          left.frame = frame;
          ++top;
          p = next;
          p->walking_ = true;
          index = 0;
          count = p->children.size();
          frame = walk_frame(*p);
          continue;
        }
        go_on_after(next, version);
        continue;
      }

      stack.depth = top;
      consumed = p->finish_walk(seconds, consumed, top_left);
      if (top == base) {
        stack.depth = base;
        is_top = top_left;
        return consumed;
      }
      const phase_t* const child = p;
      const phase_walk_t& left = stack.frames[--top];
      p = left.phase;
      index = left.index;
      count = left.count;
      frame = left.frame;
      go_on_after(child, left.version);
    }
  } catch (...) {
    // Deepest first, as a recursion would unwind: nothing stays marked as walked.
    is_top = top_left;
    p->walking_ = false;
    while (top > base) stack.frames[--top].phase->walking_ = false;
    stack.depth = base;
    throw;
  }
}

std::shared_ptr<phase_t> phase_t::first_leaf(bool& first) {
  for (const std::shared_ptr<phase_t>& child : children) {
    if (!child) continue;
    if (std::shared_ptr<phase_t> leaf = child->first_leaf(first)) return leaf;
  }
  if (!first) return nullptr;
  first = false;
  return shared_from_this();
}

std::shared_ptr<phase_t> current_root(const phase_manager_t& manager) { return manager.root; }

int32_t root_side_marker(const phase_t* root) {
  if (!root) return -1;
  return (root->argument & 1) ? 0 : 2;
}

bool tick_phase_tree(phase_manager_t& manager, double seconds, bool consumed) {
  phase_t* r = manager.current();
  if (!r) return consumed;
  r->stamp = ++manager.stamp;
  bool is_top = true;
  return r->tick(seconds, consumed, is_top);
}

}  // namespace kestrin::battle
