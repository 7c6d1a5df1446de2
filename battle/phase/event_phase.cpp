#include "battle/phase/event_phase.h"

#include <exception>
#include <utility>

#include "battle/system/services.h"
#include "battle/system/system.h"

namespace kestrin::battle {

bool event_phase_t::update(double seconds, bool /*consumed*/, bool is_top) {
  wait -= seconds;
  if (!is_top || wait > 0.0) return false;
  if (system) {
    std::deque<std::shared_ptr<event_t>>& queue = system->events;
    while (!queue.empty()) {
      // Out of the queue before it runs: an event may append or put events at the front.
      const std::shared_ptr<event_t> event = std::move(queue.front());
      queue.pop_front();
      if (!event) continue;
      // A failing event must not leave the phase mid-frame: it is logged and the next one goes on.
      try {
        wait = event->execute();
      } catch (const std::exception& e) {
        log_error(e);
        wait = 0.0;
      }
      if (wait > 0.0) return false;
    }
  }
  end();
  return true;
}

std::shared_ptr<time_wait_event_t> make_time_wait_event(double seconds) {
  return std::make_shared<time_wait_event_t>(seconds);
}

std::shared_ptr<callback_event_t> make_callback_event(std::function<double()> function) {
  return std::make_shared<callback_event_t>(std::move(function));
}

}  // namespace kestrin::battle
