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
  if (manager) ++manager->walks;
  const phase_tick_guard_t guard{manager};
  return walk(seconds, consumed, is_top);
}

bool phase_t::walk(double seconds, bool consumed, bool& is_top) {
  walking_ = true;
  try {
    if (!children.empty()) consumed = walk_children(seconds, consumed, is_top);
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
  } catch (...) {
    walking_ = false;
    throw;
  }
}

bool phase_t::walk_children(double seconds, bool consumed, bool& is_top) {
  // Each child once a frame, newest first. After a child's tick the scan would start again from
  // the front, since the children may have changed; when they did not, every child before the
  // next one already carries the stamp, so the scan goes on from there.
  const uint32_t frame = manager ? manager->stamp : 0;
  size_t i = 0;
  size_t count = children.size();
  while (i < count) {
    phase_t* child = children[i].get();
    if (!child || child->stamp == frame) {
      ++i;
      continue;
    }
    child->stamp = frame;
    const uint32_t version = children_version_;
    if (child->manager) {
      // Kept alive by the manager should it be taken out while it is walked.
      consumed = child->walk(seconds, consumed, is_top);
    } else {
      const std::shared_ptr<phase_t> held = children[i];
      consumed = child->walk(seconds, consumed, is_top);
    }
    if (children_version_ == version && children.size() == count && children[i].get() == child) {
      ++i;
    } else {
      i = 0;
      count = children.size();
    }
  }
  return consumed;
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

bool tick_phase_tree(phase_manager_t& manager, double seconds, bool consumed) {
  phase_t* r = manager.current();
  if (!r) return consumed;
  r->stamp = ++manager.stamp;
  bool is_top = true;
  return r->tick(seconds, consumed, is_top);
}

}  // namespace kestrin::battle
