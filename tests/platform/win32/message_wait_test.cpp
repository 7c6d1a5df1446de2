// The window thread's wait sleeps until something is for it: a message another thread posts, a timer that
// falls due, a timer another thread sets meanwhile. Each case has a later wake-up of the other kind standing
// by (a timer for a posted message, a posted message for a timer), so a wait that never wakes for its cause
// ends on that one and fails, rather than hanging.

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <thread>

#include "platform/win32/Message.h"
#include "platform/win32/Window.h"

using namespace win32;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kStandBy = WM_USER + 2;
constexpr uintptr_t kTimerId = 7;
// Far beyond any wake-up on a busy machine, yet well within a test's time.
constexpr auto kStandByAfter = milliseconds(2000);

class MessageWait : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitVideo()) << LastVideoError();
    ASSERT_TRUE(InitMessageQueue());
    ResetMessageQueue();
    // A window: the wait sleeps on the display's connection too, as the game's does.
    WindowOptions options;
    options.hidden = true;
    window_ = CreateGameWindow("wait", 64, 64, options);
    ASSERT_NE(window_, nullptr) << LastVideoError();
  }
  void TearDown() override {
    for (std::thread& t : threads_) t.join();
    ResetMessageQueue();
    if (window_) DestroyWindow(window_);
  }
  // Posts `message` from another thread after `after`.
  void PostLater(UINT message, Clock::duration after) {
    threads_.emplace_back([message, after] {
      std::this_thread::sleep_for(after);
      PostMessage(nullptr, message, 0, 0);
    });
  }
  // The next message the window thread takes, with the time it waited for it.
  static std::pair<UINT, milliseconds> Next() {
    const Clock::time_point start = Clock::now();
    MSG msg;
    EXPECT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
    return {msg.message, std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
  }
  HWND window_ = nullptr;
  std::vector<std::thread> threads_;
};

TEST_F(MessageWait, AMessagePostedFromAnotherThreadWakesTheWait) {
  PostLater(kPosted, milliseconds(100));
  SetTimer(nullptr, kTimerId, UINT(kStandByAfter.count()));
  const auto [message, waited] = Next();
  EXPECT_EQ(message, kPosted) << "the wait slept through the posted message";
  EXPECT_GE(waited.count(), 90);
  KillTimer(nullptr, kTimerId);
}

TEST_F(MessageWait, ABoxsWaitForAnEventWakesForAPostedMessage) {
  PostLater(kPosted, milliseconds(100));
  SetTimer(nullptr, kTimerId, UINT(kStandByAfter.count()));
  const Clock::time_point start = Clock::now();
  SDL_Event event;
  EXPECT_TRUE(WaitForEvent(&event, int(kStandByAfter.count())));
  EXPECT_LT(Clock::now() - start, kStandByAfter / 2) << "the wait slept through the posted message";
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kPosted);
}

TEST_F(MessageWait, ATimerWakesTheWaitWhenItFallsDue) {
  const Clock::time_point set = Clock::now();
  SetTimer(nullptr, kTimerId, 150);
  PostLater(kStandBy, kStandByAfter);
  EXPECT_EQ(Next().first, WM_TIMER) << "the wait slept through the timer";
  EXPECT_GE(Clock::now() - set, milliseconds(150));
  KillTimer(nullptr, kTimerId);
}

TEST_F(MessageWait, ATimerSetByAnotherThreadWakesAWaitAlreadyUnderWay) {
  threads_.emplace_back([] {
    std::this_thread::sleep_for(milliseconds(100));
    SetTimer(nullptr, kTimerId, 50);
  });
  PostLater(kStandBy, kStandByAfter);
  const auto [message, waited] = Next();
  EXPECT_EQ(message, WM_TIMER) << "the wait never learnt of the timer";
  EXPECT_GE(waited.count(), 145);
  KillTimer(nullptr, kTimerId);
}

}  // namespace
