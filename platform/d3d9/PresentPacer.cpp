#include "platform/d3d9/PresentPacer.h"

#include <chrono>
#include <thread>

#include "platform/d3d9/D3D9Types.h"

PresentPacer::PresentPacer()
    : PresentPacer(
          [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
          [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }) {}

PresentPacer::PresentPacer(Clock clock, Sleep sleep) : clock_(std::move(clock)), sleep_(std::move(sleep)) {}

void PresentPacer::Configure(uint32_t presentationInterval, uint32_t refreshHz) {
  period_ = presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE
                ? 0.0
                : 1.0 / double(refreshHz ? refreshHz : kUnknownRefreshHz);
  started_ = false;
}

void PresentPacer::BeforePresent() {
  if (period_ <= 0) return;
  const double now = clock_();
  if (!started_) {
    started_ = true;
    lastTick_ = now;
    return;
  }
  const double due = lastTick_ + period_;
  if (now < due) {
    sleep_(due - now);
    // The tick, not the waking: a late wake-up is made up by a shorter wait at the next present.
    lastTick_ = due;
  } else if (now < due + period_) {
    // A little late: the picture goes at once and the ticks stay where they were.
    lastTick_ = due;
  } else {
    // A frame of more than a refresh: the ticks start again from here rather than hurry to catch up.
    lastTick_ = now;
  }
}
