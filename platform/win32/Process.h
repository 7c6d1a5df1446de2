#pragma once
// Process, thread and system-time queries.

#include <cstdint>
#include <ctime>

namespace win32 {
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();
/// The system time as a FILETIME: 100-nanosecond ticks since 1601-01-01 UTC.
uint64_t GetSystemTimeAsFileTime();
/// The local date and time now.
std::tm GetLocalTime();
/// The UTC date and time now.
std::tm GetUtcTime();
/// The standard-time bias of the local time zone in minutes (UTC minus local
/// time, daylight saving left out); false when the zone is not known.
bool GetTimeZoneBias(int32_t* minutes);
}  // namespace win32
