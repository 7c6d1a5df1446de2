#include "battle/system/phase_tree.h"

#include "engine/LogStream.h"

namespace kestrin::battle {

phase_t::phase_t(const phase_args_t& args)
    : system(args.manager ? args.manager->owner : nullptr), manager(args.manager), argument(args.argument) {}

phase_t::~phase_t() = default;

bool phase_t::tick(double seconds, bool consumed, bool is_top) {
  // A copy: a child's frame may push or remove children.
  const std::deque<std::shared_ptr<phase_t>> walk = children;
  bool child_top = is_top;
  for (const std::shared_ptr<phase_t>& child : walk) {
    if (!child || child->parent().get() != this) continue;
    consumed = child->tick(seconds, consumed, child_top);
    child_top = false;
  }
  return update(seconds, consumed, is_top && walk.empty());
}

bool phase_t::remove_child(phase_t* child, bool notify) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->get() != child) continue;
    const std::shared_ptr<phase_t> kept = *it;
    kept->parent_.reset();
    children.erase(it);
    if (notify) {
      kept->focus = false;
      kept->top = false;
      kept->on_end();
    }
    return true;
  }
  return false;
}

std::shared_ptr<phase_t> phase_t::root() {
  std::shared_ptr<phase_t> at = shared_from_this();
  while (std::shared_ptr<phase_t> up = at->parent()) at = std::move(up);
  return at;
}

bool phase_t::clear_root_children() {
  const std::shared_ptr<phase_t> r = root();
  while (!r->children.empty()) r->remove_child(r->children.back().get(), true);
  return true;
}

std::shared_ptr<phase_t> current_root(const phase_manager_t& manager) {
  return std::dynamic_pointer_cast<phase_t>(manager.current);
}

std::deque<message_list_t>& static_message_queue() {
  static std::deque<message_list_t> queue;
  return queue;
}

}  // namespace kestrin::battle
