#pragma once
// A test that must see a process die in the middle of its work (killed at a file step, say) runs that work
// in a fresh process: the test program itself, started again with a filter that selects only the running
// test, in the same sandbox. A fork of the test program would copy every lock its other threads held at that
// moment (a delayed save's, a listing's, malloc's), and a child that needed one would wait forever; a fresh
// process holds none.
//
// The test asks ChildTask() first: in the child it says what to do, and the test does only that.

#include <chrono>
#include <optional>
#include <string>

namespace testkit {

/// In a child that RunChild started: the task it was given; nullopt in the test program itself.
std::optional<std::string> ChildTask();

/// How a child ended: `status` as waitpid gives it; `timedOut` when it was still running at its limit (it
/// was then killed with SIGTERM).
struct ChildEnd {
  int status = 0;
  bool timedOut = false;
  /// The end of what it wrote to its standard output (its test report: a failure's lines).
  std::string output;
  /// It was killed by `signal` (and did not run out of time).
  bool KilledBy(int signal) const;
  /// It ended by itself with exit code `code` (0: the test passed in it).
  bool ExitedWith(int code) const;
};

/// Runs the current test again in a fresh process whose ChildTask() is `task`, and waits for it to end.
ChildEnd RunChild(const std::string& task, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace testkit
