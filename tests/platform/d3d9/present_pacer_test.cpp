// The pace of presents: with an interval of one (or the default) a present waits for the next
// refresh tick after the last one, the immediate interval never waits. The pacer's own rule runs
// on a fake clock whose sleeps are counted; the device's, on a window, is held to a measured floor.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/d3d9/PresentPacer.h"
#include "tests/testkit/HeadlessDevice.h"

namespace {

// A clock that moves only when the pacer sleeps or the test says the frame took time.
struct FakeClock {
  double now = 100.0;
  std::vector<double> sleeps;
  PresentPacer Pacer() {
    return PresentPacer([this] { return now; },
                        [this](double s) {
                          sleeps.push_back(s);
                          now += s;
                        });
  }
};

struct PaceCase {
  const char* what;
  uint32_t interval;
  uint32_t refreshHz;
  double frameSeconds;  // the work between two presents
  int presents;
  double expectSeconds;  // from the first present to the last
  size_t expectSleeps;
};

TEST(PresentPacer, PresentsKeepTheRefreshTicksTheIntervalAsksFor) {
  const PaceCase cases[] = {
      {"default interval, fast frames: one a tick", D3DPRESENT_INTERVAL_DEFAULT, 60, 0.001, 61, 1.0, 60},
      {"interval one at 75 Hz", D3DPRESENT_INTERVAL_ONE, 75, 0.0, 76, 1.0, 75},
      {"an unknown rate is taken as 60 Hz", D3DPRESENT_INTERVAL_ONE, 0, 0.0, 61, 1.0, 60},
      {"immediate never waits", D3DPRESENT_INTERVAL_IMMEDIATE, 60, 0.001, 61, 0.06, 0},
      {"frames slower than a tick are not held back", D3DPRESENT_INTERVAL_ONE, 60, 0.05, 11, 0.5, 0},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    PresentPacer pacer = clock.Pacer();
    pacer.Configure(c.interval, c.refreshHz);
    pacer.BeforePresent();
    const double first = clock.now;
    for (int i = 1; i < c.presents; ++i) {
      clock.now += c.frameSeconds;
      pacer.BeforePresent();
    }
    EXPECT_NEAR(clock.now - first, c.expectSeconds, 1e-6);
    EXPECT_EQ(clock.sleeps.size(), c.expectSleeps);
  }
}

TEST(PresentPacer, ALateWakeUpIsMadeUpAndALongFrameStartsTheTicksAfresh) {
  FakeClock clock;
  PresentPacer pacer = clock.Pacer();
  pacer.Configure(D3DPRESENT_INTERVAL_ONE, 50);
  pacer.BeforePresent();  // tick at 100.00
  clock.now += 0.025;     // 5 ms past the next tick
  pacer.BeforePresent();  // goes at once, the tick stays at 100.02
  EXPECT_TRUE(clock.sleeps.empty());
  pacer.BeforePresent();  // waits for 100.04
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_NEAR(clock.sleeps[0], 0.015, 1e-9);
  clock.now += 0.1;  // a long frame: five ticks missed
  pacer.BeforePresent();
  pacer.BeforePresent();  // one tick after the long frame's present, not a burst to catch up
  ASSERT_EQ(clock.sleeps.size(), 2u);
  EXPECT_NEAR(clock.sleeps[1], 0.02, 1e-9);
  // A new configuration (a reset) starts afresh: its first present goes at once.
  pacer.Configure(D3DPRESENT_INTERVAL_ONE, 50);
  pacer.BeforePresent();
  EXPECT_EQ(clock.sleeps.size(), 2u);
}

// The device on a window: twenty presents at the default interval span at least nineteen ticks
// of the display's rate, before and after a reset; with the immediate interval sixty take less than a second.
TEST(PresentPacer, TheDeviceOnAWindowKeepsThePaceAcrossAReset) {
  testkit::HeadlessDevice h(16, 16);
  ASSERT_TRUE(h) << h.error;
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(h.device->GetDisplayMode(0, &mode), S_OK);
  const double tick = 1.0 / (mode.RefreshRate ? mode.RefreshRate : PresentPacer::kUnknownRefreshHz);
  auto presents = [&](int n) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) EXPECT_EQ(h.device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  EXPECT_EQ(h.parameters.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
  EXPECT_GE(presents(20), 19 * tick * 0.99);
  D3DPRESENT_PARAMETERS p = h.device->PresentParameters();
  ASSERT_EQ(h.device->Reset(&p), S_OK);
  EXPECT_GE(presents(20), 19 * tick * 0.99);
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(h.device->Reset(&p), S_OK);
  // A 16 x 16 picture on the software rasteriser: far below a tick each, even on a loaded machine.
  EXPECT_LT(presents(60), 59 * tick);
}

}  // namespace
