/*
 * Measures seconds on the steady clock and keeps the largest result under a lock, so threads share
 * one non-decreasing time.
 */
#include "foundation/Timer.h"

#include <chrono>
#include <mutex>

double TimerSeconds() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point start = clock::now();
  static double last = 0.0;
  static std::mutex lock;
  double t = std::chrono::duration<double>(clock::now() - start).count();
  std::lock_guard<std::mutex> guard(lock);
  if (t > last) last = t;
  return last;
}
