/*
 * Runs the message loop on the test's own thread and checks how posted messages, quits, timers and
 * frames take turns. The fixture installs fake frame services and a window procedure that records
 * each message it receives, so a test compares that record and the fake process's update times
 * with what it posted. A loop run ends when a posted quit is read, and the quit's code is what
 * RunMessageLoop returns. The queue, the window procedure, the services and the frame state
 * outlive a test, so they are reset on both sides of it.
 */
#include "app/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/Process.h"
#include "platform/win32/Message.h"
#include "tests/app/FrameFakes.h"

namespace {

using apptest::FakeFrame;
using apptest::FakeProcess;

class MessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(win32::InitMessageQueue());
    win32::ResetMessageQueue();
    ResetFrameState();
    fake.Install();
    win32::SetWindowProcedure([this](win32::HWND, win32::UINT message, win32::WPARAM w, win32::LPARAM) {
      dispatched.push_back({message, w});
      return 0;
    });
  }
  void TearDown() override {
    // The procedure captures this fixture or a test's locals by reference, so it has to go before
    // they do; a later dispatch would otherwise write through dead references.
    win32::SetWindowProcedure(nullptr);
    win32::ResetMessageQueue();
    ReleaseAllProcesses();
    ResetFrameServices();
    ResetFrameState();
  }
  FakeFrame fake;
  std::vector<std::pair<win32::UINT, win32::WPARAM>> dispatched;
};

TEST_F(MessageLoopTest, MessagesAreHandledFirstAndFramesRunWhenTheQueueIsEmpty) {
  auto* scene = CreateProcess<FakeProcess>("Script", fake.trace);
  // The current update is already in times when this runs, so the first frame posts WM_USER + 1
  // and the third WM_USER + 3.
  scene->onUpdate = [&](double) {
    // Every frame posts a message; the third frame asks the loop to end.
    win32::PostMessage(nullptr, win32::WM_USER + static_cast<win32::UINT>(scene->times.size()), 0, 0);
    // This quit is posted after WM_USER + 3, and that message is still dispatched before the loop
    // ends: one message up front plus three from frames gives the four checked below.
    if (scene->times.size() == 3) win32::PostQuitMessage(7);
    return 1;
  };
  win32::PostMessage(nullptr, win32::WM_USER, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 7);
  EXPECT_EQ(g_framesStarted, 1);
  EXPECT_EQ(scene->times.size(), 3u);
  ASSERT_EQ(dispatched.size(), 4u);
  for (size_t i = 0; i < dispatched.size(); ++i) EXPECT_EQ(dispatched[i].first, win32::WM_USER + i);
}

TEST_F(MessageLoopTest, WhilePausedOnlyAMouseButtonChangeRunsAFrame) {
  auto* scene = CreateProcess<FakeProcess>("Script", fake.trace);
  g_pause = 1;
  win32::PostMessage(nullptr, win32::WM_USER, 0, 0);
  win32::PostMessage(nullptr, win32::WM_USER + 1, 0, 0);
  // With the quit queued beforehand, the paused loop has a message to read on each pass and does
  // not block.
  win32::PostQuitMessage(0);
  fake.input->changed = true;  // taken by the first message
  EXPECT_EQ(RunMessageLoop(), 0);
  ASSERT_EQ(scene->times.size(), 1u);
  // The one frame run during the pause advances by no time.
  EXPECT_EQ(scene->times[0], 0.0);
  EXPECT_EQ(dispatched.size(), 2u);
}

TEST_F(MessageLoopTest, AcceleratorsKeepTheirMessagesFromTheWindowProcedure) {
  struct Accelerators : apptest::FakeWindow {
    using apptest::FakeWindow::FakeWindow;
    // Returning true claims the message, so the loop must not dispatch it; WM_USER is declined and
    // goes through.
    bool TranslateAccelerator(const win32::MSG& msg) override { return msg.message == win32::WM_KEYDOWN; }
  };
  GetFrameServices().window = std::make_shared<Accelerators>(fake.trace);
  g_pause = 1;
  win32::PostMessage(nullptr, win32::WM_KEYDOWN, win32::VK_RETURN, 0);
  win32::PostMessage(nullptr, win32::WM_USER, 0, 0);
  win32::PostQuitMessage(0);
  RunMessageLoop();
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].first, win32::WM_USER);
}

TEST_F(MessageLoopTest, AMessagePostedFromAnotherThreadWakesABlockedWait) {
  g_pause = 1;
  std::thread poster([] {
    // The delay lets the loop drain its empty queue and enter the wait before the quit arrives.
    // Posted earlier, the quit would be found by an ordinary look and the wake-up would go
    // untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    win32::PostQuitMessage(3);
  });
  EXPECT_EQ(RunMessageLoop(), 3);
  poster.join();
}

TEST_F(MessageLoopTest, TimersPostWmTimerUntilKilled) {
  win32::SetTimer(nullptr, 9000, 5);
  int ticks = 0;
  // Replaces the fixture's recorder. The counter goes up only for timer 9000, and the third tick
  // kills the timer before posting the quit.
  win32::SetWindowProcedure([&](win32::HWND, win32::UINT message, win32::WPARAM w, win32::LPARAM) {
    if (message == win32::WM_TIMER && w == 9000 && ++ticks == 3) {
      EXPECT_TRUE(win32::KillTimer(nullptr, 9000));
      win32::PostQuitMessage(0);
    }
    return 0;
  });
  g_pause = 1;
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(win32::KillTimer(nullptr, 9000));
  win32::MSG msg;
  // Nothing is left behind: no further WM_TIMER was queued between the kill and the quit.
  EXPECT_FALSE(win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_NOREMOVE));
}

TEST_F(MessageLoopTest, AZeroIntervalTimerStillLetsTheLoopRunFrames) {
  // Raised to 10 ms: it must not be due again at the very next look.
  win32::SetTimer(nullptr, 9001, 0);
  // 15 ms is past the raised interval of 10 ms, so one tick is due; the second look follows at
  // once, well inside the next interval.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  win32::MSG msg;
  ASSERT_TRUE(win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE));
  EXPECT_EQ(msg.message, win32::WM_TIMER);
  EXPECT_FALSE(win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_NOREMOVE));
  EXPECT_TRUE(win32::KillTimer(nullptr, 9001));
}

TEST_F(MessageLoopTest, PeekWithoutRemovingLeavesTheMessageAndFiltersWork) {
  win32::PostMessage(nullptr, win32::WM_USER + 5, 1, 2);
  win32::PostMessage(nullptr, win32::WM_COMMAND, 41024, 0);
  win32::MSG msg;
  ASSERT_TRUE(win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_NOREMOVE));
  EXPECT_EQ(msg.message, win32::WM_USER + 5);
  // Equal lower and upper bounds admit WM_COMMAND alone, so the older WM_USER + 5 is passed over
  // and stays queued for the GetMessage below.
  ASSERT_TRUE(win32::PeekMessage(&msg, nullptr, win32::WM_COMMAND, win32::WM_COMMAND, win32::PM_REMOVE));
  EXPECT_EQ(msg.wParam, 41024u);
  ASSERT_EQ(win32::GetMessage(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.message, win32::WM_USER + 5);
  EXPECT_EQ(msg.lParam, 2);
  EXPECT_FALSE(win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_NOREMOVE));
}

}  // namespace
