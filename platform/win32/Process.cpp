#include "platform/win32/Process.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <thread>
#include <ctime>

extern char** environ;

namespace win32 {

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }
uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint64_t GetSystemTimeAsFileTime() {
  constexpr uint64_t kEpochDifference = 116444736000000000ULL;  // 1601 → 1970
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return kEpochDifference +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

std::tm GetLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::tm GetUtcTime() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc;
}

bool GetTimeZoneBias(int32_t* minutes) {
  if (!minutes) return false;
  ::tzset();
  // `timezone` holds the seconds west of UTC of standard time.
  *minutes = static_cast<int32_t>(::timezone / 60);
  return true;
}

int StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
  if (path.empty() || path[0] != '/') return -1;
  std::vector<std::string> copies = arguments;
  if (copies.empty()) copies.push_back(path);
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn reports a program that cannot be executed as its own failure.
  if (::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return static_cast<int>(child);
}

bool ProgramEnded(int pid) {
  if (pid <= 0) return true;
  int status = 0;
  pid_t got;
  do got = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  while (got < 0 && errno == EINTR);
  // 0: still running; the child itself or an error (reaped before, not ours): ended.
  return got != 0;
}

void ForgetProgram(int pid) {
  if (pid <= 0) return;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace win32
