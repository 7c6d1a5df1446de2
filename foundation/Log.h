#pragma once
// The log file: one plain-text file per run in the write folder, opened,
// appended and closed for every text so that it is complete after a crash.

#include <atomic>
#include <string>

/// Logging on or off as a whole; `AppendLog` itself does not look at it.
inline std::atomic<bool> LogEnabled{true};

/// Most characters a `LogPrintf` line keeps before its "\r\n".
inline constexpr int kLogLineMax = 4091;
/// Most characters of a `LogWrite` or `LogLine` text.
inline constexpr int kLogTextMax = 4095;

/// Formats a line (at most 4091 characters), adds "\r\n" and appends it.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Formats a text (at most 4095 characters) and appends it as it is.
void LogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Formats a text and logs the result as one line, "%" printed as is.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Appends a text under the log lock; the first text of a run empties the file.
void AppendLog(const char* text);
/// The log file's path, built on first need.
const char* GetLogPath();
/// Writes a text to the trace output and the log file; call under the log lock.
void WriteLogText(const char* text);
/// Empties the log file (start-up does this before anything is logged).
void ResetLogFile();
