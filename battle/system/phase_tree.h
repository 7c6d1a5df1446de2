#pragma once
// The phase tree: the phase base with its children, its push, removal, end
// and once-a-frame tick, and the frame's tick of the tree from the manager's
// root. Beside it the phases the battle posts before their own floors build
// them: they keep what they were built with, so the battle's posting can be
// checked, and end as the base phase does; and the base of the battle events.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/phase_manager.h"
#include "battle/system/services.h"
#include "battle/system/stage.h"

namespace kestrin::battle {

class unit_t;
class spot_t;
class voice_set_t;
struct action_request_t;
struct action_phase_args_t;

/// The construction argument every phase takes.
struct phase_args_t {
  phase_manager_t* manager = nullptr;
  int32_t argument = 0;
};

/// One step of the battle's flow. Children are held newest first; once a frame the tick updates
/// them before their parent, and the newest deepest phase alone is top and may take input.
class phase_t : public virtual_t, public std::enable_shared_from_this<phase_t> {
 public:
  explicit phase_t(const phase_args_t& args);
  ~phase_t() override;

  /// Takes the phase out of the tree: out of its parent, or ended as the manager's current root;
  /// false when it is in neither.
  virtual bool end();
  /// Puts what the phase shows back in place; the base refreshes the children, front to back.
  virtual void refresh();
  /// Installs the successor of a root that ended; nothing by default.
  virtual void next() {}
  /// Called once the phase is in the tree; false takes it out again at once, without notification.
  virtual bool start() { return true; }
  /// Called when the phase leaves the tree with notification.
  virtual void on_end() {}
  /// Called when `focus` changes.
  virtual void on_focus(bool /*focus*/) {}
  /// Called when `top` changes.
  virtual void on_top(bool /*top*/) {}
  /// The phase's own frame; the base ends the phase when it is top. Returns the consumed flag for
  /// whatever is updated next.
  virtual bool update(double seconds, bool consumed, bool top);

  /// Makes a child of type T and installs it at the front; empty when making it threw, or when
  /// its `start` said no (it is then taken out without notification).
  template <class T, class... Args>
  std::shared_ptr<T> push(Args&&... args);
  /// Takes a child out; false when it is not a child of this phase.
  bool remove_child(phase_t* child, bool notify);
  /// The parent, empty for a root or a detached phase.
  std::shared_ptr<phase_t> parent() const { return parent_.lock(); }
  /// The phase at the top of this one's parent chain (itself without a parent).
  std::shared_ptr<phase_t> root();
  /// Takes every child of the root out with notification, oldest first, until none is left;
  /// always true.
  bool clear_root_children();
  /// Pushes an action phase for the requests under this phase through the action floor's maker;
  /// empty when nothing was built.
  std::shared_ptr<phase_t> push_action_phase(const action_phase_args_t& args);
  /// Pushes an event phase when the battle's event queue holds events; whether it held any.
  bool flush_events();
  /// The frame's walk of this subtree: the children newest first, each once a frame, then the
  /// phase itself. `top` is shared by the whole walk: the first phase updated takes it.
  bool tick(double seconds, bool consumed, bool& top);
  /// The leaf reached by always taking the newest child; `first` is cleared once it is found.
  std::shared_ptr<phase_t> first_leaf(bool& first);
  /// Clears `focus` and `top` with their notifications, then calls `on_end` (a root that ends).
  void notify_end();

  system_t* system = nullptr;
  phase_manager_t* manager = nullptr;
  int32_t argument = 0;
  /// The frame stamp of the last tick that visited this phase as a child.
  uint32_t stamp = 0;
  /// Newest first.
  std::vector<std::shared_ptr<phase_t>> children;
  bool top = false;
  bool focus = false;

 private:
  /// The tick's walk of the subtree, while the caller holds the phase: each phase's children
  /// before it, the phases left for a child kept on the stack above what it holds.
  bool walk(phase_walk_stack_t& stack, double seconds, bool consumed, bool& top);
  /// A phase's own part of the walk once its children are done: focus, top, the update, which
  /// takes the top from whatever follows.
  bool finish_walk(double seconds, bool consumed, bool& top);
  /// Installs a made child; empty when its `start` said no.
  std::shared_ptr<phase_t> adopt(std::shared_ptr<phase_t> child);

  std::weak_ptr<phase_t> parent_;
  /// Raised whenever `children` changes, so a tick's scan knows when it must restart.
  uint32_t children_version_ = 0;
  /// Set while the tick walks this phase: taken out meanwhile, it is kept by the manager until the
  /// walk is over.
  bool walking_ = false;
};

template <class T, class... Args>
std::shared_ptr<T> phase_t::push(Args&&... args) {
  std::shared_ptr<T> child;
  try {
    child = std::make_shared<T>(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    log_phase_error(e);
    return nullptr;
  }
  if (!child) return nullptr;
  if (!adopt(child)) return nullptr;
  return child;
}

/// Makes a root of type T and keeps it as the manager's pending root; empty when that failed.
template <class T, class... Args>
std::shared_ptr<T> set_pending(phase_manager_t& manager, Args&&... args) {
  if (!manager.set_pending<T>(std::forward<Args>(args)...)) return nullptr;
  return std::dynamic_pointer_cast<T>(manager.pending);
}

/// The manager's current root as it stands (no root is made or replaced by asking).
std::shared_ptr<phase_t> current_root(const phase_manager_t& manager);

/// The side marker a fainted player unit keeps with its return turn, read from the current root's
/// side mask: 0 for an odd mask, 2 for an even one, -1 without a root.
int32_t root_side_marker(const phase_t* root);

/// The frame's tick of the phase tree (step 3 of the battle's update): asks the manager for its
/// current root, raises the frame stamp and ticks the root as top. The consumed flag for what
/// follows; unchanged without a root.
bool tick_phase_tree(phase_manager_t& manager, double seconds, bool consumed);

// ---- the phases the battle posts ----

/// A message's lines.
using message_list_t = std::vector<std::string>;

/// The arguments of a hot spot's change of owner.
struct change_hotspot_args_t : phase_args_t {
  std::weak_ptr<spot_t> spot;
  int32_t owner = -1;
  std::shared_ptr<unit_t> unit;
};
/// A hot spot changes its owner.
class change_hotspot_phase_t : public phase_t {
 public:
  explicit change_hotspot_phase_t(const change_hotspot_args_t& a)
      : phase_t(a), spot(a.spot), owner(a.owner), unit(a.unit) {}
  /// Queues the change (the phase services'; without them nothing is queued).
  bool start() override;
  /// Judges the battle once the change played (the phase services'; without them it ends at its
  /// first update as top).
  bool update(double seconds, bool consumed, bool top) override;
  std::weak_ptr<spot_t> spot;
  int32_t owner;
  std::shared_ptr<unit_t> unit;
  /// Set when the start found the spot.
  bool started = false;
};

/// The arguments of a spot's stage commands.
struct spot_command_args_t : phase_args_t {
  stage_t::command_list_t commands;
};
/// Plays a list of stage commands, front first, over several frames; its frame is the phase
/// services' (without them it ends at its first update as top).
class stage_command_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool top) override;

  /// The commands still to play, front first.
  stage_t::command_list_t commands;
  /// Set once the first unit command was seen (the voices before the first unit played).
  bool voices_done = false;
  /// Set once the voice callback was posted.
  bool callback_posted = false;
  /// Set once a unit was placed.
  bool placed = false;
  /// Set once the closing message was posted.
  bool message_posted = false;
  /// Set once a unit was placed by a command numbered 809.
  bool special_placed = false;
};

/// Runs a spot's stage commands.
class general_command_phase_t : public stage_command_phase_t {
 public:
  explicit general_command_phase_t(spot_command_args_t& a) : stage_command_phase_t(a) {
    commands = std::move(a.commands);
    a.commands.clear();
  }
};


/// The arguments of a message phase.
struct message_args_t : phase_args_t {
  message_list_t lines;
  int32_t mode = 0;
  bool emphasised = false;
};
/// The arguments of a result banner phase.
struct result_args_t : phase_args_t {
  int32_t banner = -2;
  int32_t turn = 0;
};
/// The arguments of the game end: the seconds to wait before the end.
struct gameend_args_t : phase_args_t {
  double wait = 0.0;
};
/// The end of the battle: its start and frame are the phase services' (the closing show and the
/// countdown); without them it ends at its first update as top.
class gameend_phase_t : public phase_t {
 public:
  explicit gameend_phase_t(const gameend_args_t& a) : phase_t(a), wait(a.wait), countdown(a.wait) {}
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
  /// The delay it was scheduled with.
  double wait;
  /// Seconds left before the battle is asked to end.
  double countdown;
};

// ---- the battle events ----

/// An entry of the battle's event queue (the kinds: battle_events.h and the phase floor).
class event_t : public virtual_t {
 public:
  /// Plays the event; the seconds to wait before the next one.
  virtual double execute() { return 0.0; }
};

}  // namespace kestrin::battle
