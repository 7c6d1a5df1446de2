#pragma once
// Process, thread and system-time queries.

#include <cstdint>

namespace win32 {
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();
/// The system time as a FILETIME: 100-nanosecond ticks since 1601-01-01 UTC.
uint64_t GetSystemTimeAsFileTime();
}  // namespace win32
