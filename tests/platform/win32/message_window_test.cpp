// Message-only windows: their own procedure for posted and sent messages,
// a refused creation, and destruction that takes their messages and timers.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/win32/Message.h"

namespace {

using Seen = std::vector<std::pair<win32::UINT, win32::WPARAM>>;

// Two logs tell the routes apart: `main` holds what reaches the procedure set for the whole queue,
// and each test's own Seen holds what reaches its window.
class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetMessageQueue();
    win32::SetWindowProcedure([this](win32::HWND, win32::UINT m, win32::WPARAM w, win32::LPARAM) {
      main.emplace_back(m, w);
      return 0;
    });
  }
  void TearDown() override {
    // The procedure set in SetUp captures this fixture, so it is taken out before the fixture is
    // destroyed.
    win32::SetWindowProcedure(nullptr);
    win32::ResetMessageQueue();
  }
  // The procedure keeps only the pointer, so `seen` must outlive the window. `onCreate` is its
  // answer to WM_CREATE, and the 42 for WM_USER lets a test see that SendMessage hands back the
  // procedure's own result.
  win32::WindowProcedure Recorder(Seen* seen, win32::LRESULT onCreate = 0) {
    return [seen, onCreate](win32::HWND, win32::UINT m, win32::WPARAM w, win32::LPARAM) -> win32::LRESULT {
      seen->emplace_back(m, w);
      if (m == win32::WM_CREATE) return onCreate;
      return m == win32::WM_USER ? 42 : 0;
    };
  }
  void DispatchAll() {
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessage(&msg);
  }
  Seen main;
};

TEST_F(MessageWindowTest, PostedAndSentMessagesReachTheWindowsOwnProcedure) {
  Seen own;
  win32::HWND window = win32::CreateMessageWindow(Recorder(&own));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(own, (Seen{{win32::WM_CREATE, 0}}));
  EXPECT_EQ(win32::SendMessage(window, win32::WM_USER, 1, 0), 42);
  win32::PostMessage(window, win32::WM_USER + 1, 2, 0);
  // Posted to no window, so it must land in `main` and not in `own`.
  win32::PostMessage(nullptr, win32::WM_USER + 2, 3, 0);
  DispatchAll();
  EXPECT_EQ(own, (Seen{{win32::WM_CREATE, 0}, {win32::WM_USER, 1}, {win32::WM_USER + 1, 2}}));
  EXPECT_EQ(main, (Seen{{win32::WM_USER + 2, 3}}));
  EXPECT_TRUE(win32::DestroyMessageWindow(window));
}

TEST_F(MessageWindowTest, CreationRefusedByTheProcedureGivesNoWindow) {
  Seen own;
  EXPECT_EQ(win32::CreateMessageWindow(Recorder(&own, -1)), nullptr);
  // The one entry is WM_CREATE: a window refused with -1 gets no WM_DESTROY.
  EXPECT_EQ(own.size(), 1u);
  EXPECT_EQ(win32::CreateMessageWindow(nullptr), nullptr);
}

TEST_F(MessageWindowTest, DestructionSendsDestroyAndDropsMessagesAndTimers) {
  Seen own;
  win32::HWND window = win32::CreateMessageWindow(Recorder(&own));
  ASSERT_NE(window, nullptr);
  win32::PostMessage(window, win32::WM_USER, 0, 0);
  win32::SetTimer(window, 2, 10);
  EXPECT_TRUE(win32::DestroyMessageWindow(window));
  EXPECT_EQ(own.back(), (std::pair<win32::UINT, win32::WPARAM>{win32::WM_DESTROY, 0}));
  // False means no such timer is left: destruction has already removed it.
  EXPECT_FALSE(win32::KillTimer(window, 2));
  // With no MSG to fill and PM_NOREMOVE, this only asks whether the WM_USER posted above is still
  // queued.
  EXPECT_FALSE(win32::PeekMessage(nullptr, window, 0, 0, win32::PM_NOREMOVE));
  EXPECT_FALSE(win32::DestroyMessageWindow(window));
}

}  // namespace
