#pragma once
// Process, thread and system-time queries.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

/// Starts the program at an absolute path with the argument vector given
/// (argv[0] first), with no shell and no search of PATH; its process id, or
/// -1 when it could not be started (missing, not executable).
int StartProgram(const std::string& path, const std::vector<std::string>& arguments);
/// Whether a program StartProgram started has ended; an ended one is reaped
/// (ask once more and the answer is true again).
bool ProgramEnded(int pid);
/// No longer watches a started program: it is reaped when it ends, whenever that is.
void ForgetProgram(int pid);

/// Adds a step to the program's end that asks one of the program's threads to stop and waits for it; each
/// owner of such threads adds its step once, as it starts the first.
void AtProgramEnd(std::function<void()> stopAndJoin);
/// The program's end: runs every step added so far, newest first, each once. The exit path calls it before
/// the static destructors run, so no thread of the program meets them.
void EndProgramThreads();
}  // namespace win32
