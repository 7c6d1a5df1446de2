#include "foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/FileKind.h"
#include "foundation/ProductInfo.h"
#include "platform/win32/Files.h"
#include "platform/win32/Folders.h"

namespace {

constexpr size_t kLogBufferBytes = 4096;

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

// Set while this thread holds the log lock. Making the log path may log a
// failed resolution; that text must not wait for the lock its own thread
// holds, so it reaches the trace output alone.
thread_local bool t_holdsLogLock = false;

// The log lock, marked as held by this thread.
class LogLockScope {
 public:
  LogLockScope() : guard_(LogLock()) { t_holdsLogLock = true; }
  ~LogLockScope() { t_holdsLogLock = false; }
  LogLockScope(const LogLockScope&) = delete;
  LogLockScope& operator=(const LogLockScope&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
};

char g_logPath[kMaxPathBytes];
bool g_firstText = true;

// Builds the path once the file kinds are set up; before that a text reaches
// only the trace output (resolving now would log, and so re-enter the lock).
void BuildLogPath() {
  if (g_logPath[0] != '\0' || !FindFileKindRow(file_kind::kWrite)) return;
  char name[64];
  std::snprintf(name, sizeof name, "%s.log", velmo::kProductWord);
  FormatFilePath(g_logPath, file_kind::kWrite, name);
}

// Returns false while there is no log path yet.
bool CreateLogFileAfresh() {
  BuildLogPath();
  if (g_logPath[0] == '\0') return false;
  win32::File file;
  file.Open(g_logPath, win32::File::Mode::CreateAlways);
  return true;
}

// vsnprintf into a buffer of kLogBufferBytes keeping at most `keep` characters.
size_t FormatInto(char* buffer, size_t keep, const char* format, va_list args) {
  int n = std::vsnprintf(buffer, kLogBufferBytes, format, args);
  if (n < 0) n = 0;
  size_t len = std::min<size_t>(static_cast<size_t>(n), keep);
  buffer[len] = '\0';
  return len;
}

void LogFormatted(const char* format, va_list args) {
  char buffer[kLogBufferBytes];
  size_t len = FormatInto(buffer, kLogLineMax, format, args);
  std::memcpy(buffer + len, "\r\n", 3);
  AppendLog(buffer);
}

}  // namespace

void LogPrintf(const char* format, ...) {
  if (!LogEnabled) return;
  va_list args;
  va_start(args, format);
  LogFormatted(format, args);
  va_end(args);
}

void LogWrite(const char* format, ...) {
  if (!LogEnabled) return;
  char buffer[kLogBufferBytes];
  va_list args;
  va_start(args, format);
  FormatInto(buffer, kLogTextMax, format, args);
  va_end(args);
  AppendLog(buffer);
}

void LogLine(const char* format, ...) {
  char buffer[kLogBufferBytes];
  va_list args;
  va_start(args, format);
  FormatInto(buffer, kLogTextMax, format, args);
  va_end(args);
  LogPrintf("%s", buffer);
}

void AppendLog(const char* text) {
  if (t_holdsLogLock) {
    if (text && text[0] != '\0') win32::OutputDebugString(text);
    return;
  }
  LogLockScope lock;
  if (g_firstText && CreateLogFileAfresh()) g_firstText = false;
  WriteLogText(text);
}

const char* GetLogPath() {
  LogLockScope lock;
  BuildLogPath();
  return g_logPath;
}

void ResetLogFile() {
  LogLockScope lock;
  g_logPath[0] = '\0';
  BuildLogPath();
  win32::MakeSureDirectoryPathExists(g_logPath);
  CreateLogFileAfresh();
}

void WriteLogText(const char* text) {
  if (!text || text[0] == '\0') return;
  size_t len = std::strlen(text);
  win32::OutputDebugString(std::string_view(text, len));
  if (g_logPath[0] == '\0') return;
  win32::File file;
  if (!file.Open(g_logPath, win32::File::Mode::OpenAlways)) return;
  file.SeekToEnd();
  file.Write(text, len);
}
