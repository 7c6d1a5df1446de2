#include "platform/win32/Process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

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

}  // namespace win32
