/*
 * Reruns the current test in a second process and reports how that process ended. RunChild builds
 * the child's arguments and environment, starts it with its standard output sent to a file, polls
 * until it ends or the limit passes, and returns the wait status with the tail of that file. The
 * task travels in an environment variable, which ChildTask reads on the child's side. KilledBy and
 * ExitedWith decode the status for the test.
 */
#include "tests/testkit/ChildProcess.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/testkit/Sandbox.h"

extern char** environ;

namespace testkit {

namespace {
constexpr const char* kTaskVariable = "VELMO_TEST_CHILD_TASK";

// What a child must not inherit: sharding would filter its one test out, a filter or repeat would run others.
bool Inherited(const char* entry) {
  // Each name ends in '=' so that only the exact variable matches. The task and sandbox entries
  // are dropped because RunChild appends its own values, and a duplicate name would make the
  // lookup ambiguous.
  for (const char* name : {"GTEST_SHARD_INDEX=", "GTEST_TOTAL_SHARDS=", "GTEST_FILTER=", "GTEST_REPEAT=",
                           "GTEST_SHUFFLE=", "VELMO_TEST_CHILD_TASK=", "VELMO_TEST_SANDBOX="})
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return false;
  return true;
}
}  // namespace

std::optional<std::string> ChildTask() {
  const char* task = std::getenv(kTaskVariable);
  return task ? std::optional<std::string>(task) : std::nullopt;
}

bool ChildEnd::KilledBy(int signal) const { return !timedOut && WIFSIGNALED(status) && WTERMSIG(status) == signal; }
bool ChildEnd::ExitedWith(int code) const { return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == code; }

ChildEnd RunChild(const std::string& task, std::chrono::seconds limit) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  EXPECT_NE(test, nullptr) << "RunChild outside a test";
  if (!test) return {};
  const std::string program = "/proc/self/exe";
  std::vector<std::string> args{program,
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    if (Inherited(*entry)) env.emplace_back(*entry);
  env.push_back(std::string(kTaskVariable) + "=" + task);
  env.push_back("VELMO_TEST_SANDBOX=" + SandboxRoot().string());

  // These pointers refer into the strings of args and env, so both vectors must be complete by now
  // and outlive the spawn.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child's own test report would be noise in the parent's: it is kept in a file, and its end handed
  // back (a failure in the child says there what failed).
  static int children = 0;
  const std::string report = (SandboxRoot() / "tmp" / ("child-" + std::to_string(++children) + ".out")).string();
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  const int err = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(err, 0) << "the child could not be started: " << std::strerror(err);
  if (err != 0) return {};

  ChildEnd end;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which lets the deadline below be checked; an
    // EINTR just leads to another round.
    const pid_t done = ::waitpid(child, &end.status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waiting for the child failed: " << std::strerror(errno);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGTERM);
      ::waitpid(child, &end.status, 0);
      // The status may now show the SIGTERM sent above; this flag keeps KilledBy(SIGTERM) from
      // taking it for the child's own end.
      end.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end.output = ReadBytes(report);
  // Keeps the end, where gtest sums up its failures: a 10000-byte report loses its first 6000
  // bytes.
  if (end.output.size() > 4000) end.output = end.output.substr(end.output.size() - 4000);
  ::unlink(report.c_str());
  return end;
}

}  // namespace testkit
