#pragma once
// The event phase, which plays the battle's event queue from the front, each
// event saying how long to wait before the next; and the two plain events:
// a wait and a call-back.

#include <functional>
#include <memory>

#include "battle/system/battle_events.h"
#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// Plays the queue while it is top, then ends itself.
class event_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  /// Counts the wait down every frame; while top and the wait is over, runs events until one
  /// waits or the queue is empty, then ends. True only in the frame in which it ends. An event
  /// that throws is logged and counts as a wait of 0.
  bool update(double seconds, bool consumed, bool top) override;

  /// Seconds still to wait.
  double wait = 0.0;
};

/// Waits the seconds.
class time_wait_event_t : public event_t {
 public:
  explicit time_wait_event_t(double s) : seconds(s) {}
  double execute() override { return seconds; }
  double seconds;
};

/// Runs a function that answers the wait; an empty function waits 0.
class callback_event_t : public event_t {
 public:
  explicit callback_event_t(std::function<double()> f) : function(std::move(f)) {}
  double execute() override { return function ? function() : 0.0; }
  std::function<double()> function;
};

/// A wait of the seconds.
std::shared_ptr<time_wait_event_t> make_time_wait_event(double seconds);
/// A call-back.
std::shared_ptr<callback_event_t> make_callback_event(std::function<double()> function);

}  // namespace kestrin::battle
