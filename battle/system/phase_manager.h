#pragma once
// The battle's phase manager: the root of the phase tree that is ticked, the
// root that ended last, and a root scheduled to take over at the next frame.
// The roots of the turn cycle belong to the phase floor above; the manager
// reaches them through the phase services that start-up installs.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/system/bases.h"

namespace kestrin::battle {

class system_t;
class phase_t;
class phase_manager_t;
struct phase_args_t;
struct message_args_t;
struct result_args_t;
class gameend_phase_t;
class change_hotspot_phase_t;
class stage_command_phase_t;
class finalize_phase_t;

/// What the battle floor reaches of the phase floor (the default installs nothing).
class phase_services_t {
 public:
  virtual ~phase_services_t() = default;
  /// Installs the waiting root of a battle shown but not run yet; false: none.
  virtual bool set_waiting_root(phase_manager_t& /*manager*/) { return false; }
  /// Schedules the start of a turn cycle as the pending root; false: none.
  virtual bool schedule_turn_cycle(phase_manager_t& /*manager*/) { return false; }
  /// Pushes an event phase below the phase; false: none.
  virtual bool push_event_phase(phase_t& /*parent*/) { return false; }
  /// Pushes a message phase (modal: waits for the player) below the phase; empty: none.
  virtual std::shared_ptr<phase_t> push_message(phase_t& /*parent*/, const message_args_t& /*args*/,
                                                bool /*modal*/) {
    return nullptr;
  }
  /// Pushes a result banner phase below the phase; empty: none.
  virtual std::shared_ptr<phase_t> push_result_banner(phase_t& /*parent*/, const result_args_t& /*args*/,
                                                      bool /*modal*/) {
    return nullptr;
  }
  /// Pushes the result pages below the phase; empty: none.
  virtual std::shared_ptr<phase_t> push_result_pages(phase_t& /*parent*/, const phase_args_t& /*args*/) {
    return nullptr;
  }
  /// A stage-command phase's frame; none: the phase ends as a plain phase does.
  virtual std::optional<bool> update_stage_commands(stage_command_phase_t& /*phase*/, double /*seconds*/,
                                                    bool /*consumed*/, bool /*top*/) {
    return std::nullopt;
  }
  /// A finalize phase's frame; none: the phase ends as a plain phase does.
  virtual std::optional<bool> update_finalize(finalize_phase_t& /*phase*/, double /*seconds*/, bool /*consumed*/,
                                              bool /*top*/) {
    return std::nullopt;
  }
  /// A hot spot's change of owner: its start (true keeps it installed) and its frame (none: the
  /// phase ends as a plain phase does).
  virtual bool start_change_hotspot(change_hotspot_phase_t& /*phase*/) { return true; }
  virtual std::optional<bool> update_change_hotspot(change_hotspot_phase_t& /*phase*/, double /*seconds*/,
                                                    bool /*consumed*/, bool /*top*/) {
    return std::nullopt;
  }
  /// The game end's start (its closing show); true keeps it installed.
  virtual bool start_game_end(gameend_phase_t& /*phase*/) { return true; }
  /// The game end's frame; none: the phase ends as a plain phase does.
  virtual std::optional<bool> update_game_end(gameend_phase_t& /*phase*/, double /*seconds*/, bool /*consumed*/,
                                              bool /*top*/) {
    return std::nullopt;
  }
};
/// The phase services in use.
phase_services_t& phase_services();
/// Installs phase services (null restores the default).
void set_phase_services(phase_services_t* services);

/// Logs a phase that could not be made ("error: " + text).
void log_phase_error(const std::exception& e);

/// Where the tick's walk left a phase to walk one of its children.
struct phase_walk_t {
  phase_t* phase = nullptr;
  /// The child's place, and the children's count and version when it was taken: unchanged after
  /// its walk, the scan goes on after it; else it starts again from the front.
  size_t index = 0;
  size_t count = 0;
  uint32_t version = 0;
  /// The stamp of the frame that walks the children.
  uint32_t frame = 0;
};

/// The tick's walk stack: the frames below `depth` are live. A walk deeper than its room goes on
/// in a nested call.
struct phase_walk_stack_t {
  static constexpr size_t kRoom = 128;
  std::array<phase_walk_t, kRoom> frames;
  /// Brought up to date by the walk before each update and nested walk, so that a tick started from
  /// inside one starts above the frames in use.
  size_t depth = 0;
};

/// Owns the root of the battle's phase tree and hands it over from root to root.
class phase_manager_t {
 public:
  explicit phase_manager_t(system_t* battle) : system(battle) {}
  phase_manager_t(const phase_manager_t&) = delete;
  phase_manager_t& operator=(const phase_manager_t&) = delete;

  /// The root to tick, after a pending root took over, the waiting root was made or an ended
  /// root's `next` installed its successor; null when there is none.
  phase_t* current();
  /// `current` as a shared pointer.
  std::shared_ptr<phase_t> current_shared();
  /// The newest deepest phase under the current root; empty without a root.
  std::shared_ptr<phase_t> active_leaf();
  /// Ends the pending or the current root with its notifications; false for any other phase.
  bool end_root(phase_t* ended_root);
  /// Makes T and installs it as the current root; false when it threw or its `start` said no.
  template <class T, class... Args>
  bool set_root(Args&&... args);
  /// Makes T and keeps it as the pending root; false as for `set_root`. Clears `begin`: a root
  /// scheduled before the first request must not be followed by a waiting root that never ends.
  template <class T, class... Args>
  bool set_pending(Args&&... args);
  /// Drops the pending, current and ended roots without notification (the battle's destruction).
  void clear();

  system_t* system;
  /// Set until the first request for a root: that request makes the waiting root.
  bool begin = true;
  /// The root that is ticked (the Part's `current`).
  std::shared_ptr<phase_t> root;
  /// The root that ended last, until its `next` ran.
  std::shared_ptr<phase_t> ended;
  /// The root that replaces `root` at the next request.
  std::shared_ptr<phase_t> pending;
  /// The frame stamp of the tick, raised before each tick of the root.
  uint32_t stamp = 0;
  /// Phases taken out of the tree while the tick walked them, kept until the walk is over, so the
  /// walk holds no reference of its own to each phase it visits.
  std::vector<std::shared_ptr<phase_t>> kept_while_walking;
  /// Ticks under way (a tick started from inside an update nests).
  uint32_t walks = 0;
  /// The phases the tick has left to walk a child, root first (a tick started from inside an
  /// update adds its own above): an explicit stack, so a deep tree costs no deeper call chain.
  phase_walk_stack_t walk_stack;

 private:
  /// Makes a root of type T into the slot; false (the error logged) when making it threw.
  template <class T, class... Args>
  bool make_into(std::shared_ptr<phase_t>& slot, Args&&... args);
  /// Stores the made root in the slot and starts it; clears the slot again when `start` says no.
  bool install(std::shared_ptr<phase_t>& slot, std::shared_ptr<phase_t> made);
};

template <class T, class... Args>
bool phase_manager_t::make_into(std::shared_ptr<phase_t>& slot, Args&&... args) {
  std::shared_ptr<phase_t> made;
  try {
    made = std::make_shared<T>(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    log_phase_error(e);
    return false;
  }
  return install(slot, std::move(made));
}

template <class T, class... Args>
bool phase_manager_t::set_root(Args&&... args) {
  return make_into<T>(root, std::forward<Args>(args)...);
}

template <class T, class... Args>
bool phase_manager_t::set_pending(Args&&... args) {
  begin = false;
  return make_into<T>(pending, std::forward<Args>(args)...);
}

}  // namespace kestrin::battle
