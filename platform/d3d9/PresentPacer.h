#pragma once
// The wait a present with an interval of one promises: at most one picture a
// refresh of the display. The GL's own swap control is asked as well, but
// Xvfb's software GL has none and EGL without a display accepts the interval
// without waiting, so the device keeps the pace itself; where the swap
// already waited for the display, the pacer's wait comes to nothing.

#include <cstdint>
#include <functional>

class PresentPacer {
 public:
  /// A clock in seconds and a sleep of some seconds.
  using Clock = std::function<double()>;
  using Sleep = std::function<void(double)>;
  /// The rate taken when the display does not say its own.
  static constexpr uint32_t kUnknownRefreshHz = 60;

  /// On the steady clock, sleeping the calling thread.
  PresentPacer();
  PresentPacer(Clock clock, Sleep sleep);

  /// Takes the present parameters' interval and the display's refresh rate (0: unknown). The pace
  /// starts afresh: the next present goes at once.
  void Configure(uint32_t presentationInterval, uint32_t refreshHz);
  /// Before a present: waits for the next refresh tick after the last present's, when the interval asks.
  void BeforePresent();
  /// Whether presents wait for the refresh ticks.
  bool Paced() const { return period_ > 0; }
  /// Seconds between two ticks (0: not paced).
  double Period() const { return period_; }

 private:
  Clock clock_;
  Sleep sleep_;
  double period_ = 0;
  double lastTick_ = 0;
  bool started_ = false;
};
