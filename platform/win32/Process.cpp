#include "platform/win32/Process.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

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

namespace {

struct EndSteps {
  std::mutex lock;
  std::vector<std::function<void()>> steps;
};

// Never destroyed: a step may be added from a static's destructor after the end.
EndSteps& TheEndSteps() {
  static EndSteps* steps = new EndSteps;
  return *steps;
}

// The programs let go: one thread reaps them as they end, so none stays a zombie, and stops at the end
// (init reaps those still running once the program is gone).
struct Forgotten {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<pid_t> pids;
  std::thread waiter;
  bool stopping = false;

  void Wait() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
      std::erase_if(pids, [](pid_t pid) { return ProgramEnded(pid); });
      // Ended with the last one: a program forgotten later starts a new waiter.
      if (pids.empty()) return;
      // A program's end is noticed within this time; no signal of its own is taken from the game.
      wake.wait_for(guard, std::chrono::milliseconds(200), [this] { return stopping; });
    }
  }

  void Stop() {
    std::thread ending;
    {
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
      ending = std::move(waiter);
    }
    wake.notify_all();
    if (ending.joinable()) ending.join();
  }
};

Forgotten& TheForgotten() {
  static Forgotten* forgotten = new Forgotten;
  return *forgotten;
}

}  // namespace

void ForgetProgram(int pid) {
  if (pid <= 0) return;
  Forgotten& f = TheForgotten();
  std::thread ended;
  {
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.stopping) return;
    f.pids.push_back(static_cast<pid_t>(pid));
    // Others still listed: the waiter is still in its loop and takes this one too.
    if (f.pids.size() > 1) return;
    // The last waiter has run out (or none ran yet): it is joined and a new one started.
    ended = std::move(f.waiter);
  }
  if (ended.joinable()) ended.join();
  static std::once_flag added;
  std::call_once(added, [] { AtProgramEnd([] { TheForgotten().Stop(); }); });
  std::lock_guard<std::mutex> guard(f.lock);
  if (!f.stopping && !f.waiter.joinable()) f.waiter = std::thread([&f] { f.Wait(); });
}

void AtProgramEnd(std::function<void()> stopAndJoin) {
  EndSteps& e = TheEndSteps();
  std::lock_guard<std::mutex> guard(e.lock);
  e.steps.push_back(std::move(stopAndJoin));
}

void EndProgramThreads() {
  EndSteps& e = TheEndSteps();
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard<std::mutex> guard(e.lock);
      if (e.steps.empty()) return;
      step = std::move(e.steps.back());
      e.steps.pop_back();
    }
    step();
  }
}

}  // namespace win32
