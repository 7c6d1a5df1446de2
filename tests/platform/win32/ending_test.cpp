// Endings from outside: the display's loss runs the program's handler and
// ends with its own code, and a hang-up reaches SDL's termination handler; each
// in a fresh process, since the ending is the end of the process.

#include "platform/win32/Ending.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/testkit/ChildProcess.h"

namespace {

/// Runs `body` in a fresh process (the test again, given `task`); its exit code, -1 when a signal ended it,
/// -2 when it could not be run or outlived its limit. `output` gets what it wrote.
int ExitCodeOf(const std::string& task, const std::function<void()>& body, std::string* output = nullptr) {
  if (const auto mine = testkit::ChildTask()) {
    if (*mine == task) {
      body();
      ::_exit(99);
    }
    return -2;
  }
  const testkit::ChildEnd end = testkit::RunChild(task, std::chrono::seconds(10));
  if (output) *output = end.output;
  if (end.timedOut) return -2;
  return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : WIFSIGNALED(end.status) ? -1 : -2;
}

TEST(Ending, TheLostDisplayRunsTheHandlerOnceAndEndsWithItsOwnCode) {
  std::string output;
  const int code = ExitCodeOf(
      "lost",
      [] {
        win32::SetDisplayLostHandler([] { (void)!::write(STDOUT_FILENO, "[handler]", 9); });
        win32::EndForLostDisplay();
      },
      &output);
  EXPECT_EQ(code, win32::kDisplayLostExitCode);
  const size_t first = output.find("[handler]");
  EXPECT_NE(first, std::string::npos) << "the handler ran: " << output;
  EXPECT_EQ(output.find("[handler]", first + 1), std::string::npos) << "the handler ran once: " << output;
}

TEST(Ending, WithoutAHandlerTheLostDisplayStillEndsTheProgram) {
  EXPECT_EQ(ExitCodeOf("lost",
                       [] {
                         win32::SetDisplayLostHandler(nullptr);
                         win32::EndForLostDisplay();
                       }),
            win32::kDisplayLostExitCode);
}

// SDL's termination handler is stood in for by one that ends with 42.
TEST(Ending, AHangUpReachesTheTerminationHandler) {
  const auto hangUp = [](bool termHandled) {
    return ExitCodeOf(termHandled ? "handled" : "default", [termHandled] {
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
