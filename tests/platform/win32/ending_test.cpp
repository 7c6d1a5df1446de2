// Endings from outside: the display's loss runs the program's handler and
// ends with its own code, and a hang-up reaches SDL's termination handler.

#include "platform/win32/Ending.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

/// Runs `body` in a child process; its exit code, or -1 when a signal ended it.
int ExitCodeOf(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    body();
    ::_exit(99);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int g_handlerPipe = -1;

TEST(Ending, TheLostDisplayRunsTheHandlerOnceAndEndsWithItsOwnCode) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  g_handlerPipe = fds[1];
  const int code = ExitCodeOf([] {
    win32::SetDisplayLostHandler([] { (void)!::write(g_handlerPipe, "h", 1); });
    win32::EndForLostDisplay();
  });
  ::close(fds[1]);
  char got[4] = {};
  const ssize_t n = ::read(fds[0], got, sizeof got);
  ::close(fds[0]);
  EXPECT_EQ(code, win32::kDisplayLostExitCode);
  EXPECT_EQ(n, 1) << "the handler ran once";
}

TEST(Ending, WithoutAHandlerTheLostDisplayStillEndsTheProgram) {
  EXPECT_EQ(ExitCodeOf([] {
              win32::SetDisplayLostHandler(nullptr);
              win32::EndForLostDisplay();
            }),
            win32::kDisplayLostExitCode);
}

// SDL's termination handler is stood in for by one that ends with 42.
TEST(Ending, AHangUpReachesTheTerminationHandler) {
  const auto hangUp = [](bool termHandled) {
    return ExitCodeOf([termHandled] {
      signal(SIGHUP, SIG_DFL);
      if (termHandled) signal(SIGTERM, [](int) { ::_exit(42); });
      win32::WatchOutsideEndings();
      raise(SIGHUP);
      ::pause();
    });
  };
  EXPECT_EQ(hangUp(true), 42);
  // Without a termination handler the hang-up keeps its own default.
  EXPECT_EQ(hangUp(false), -1);
}

}  // namespace
