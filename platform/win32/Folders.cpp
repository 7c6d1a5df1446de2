/*
 * Finds the executable, documents and temporary paths through /proc and the environment and
 * converts them from UTF-8 to code page 932, while trace text is converted the opposite way.
 */
#include "platform/win32/Folders.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/win32/CodePage.h"

namespace win32 {

namespace {
std::mutex g_folderLock;
std::string g_moduleOverride;

// Unset and empty variables look alike to the callers, which then fall back.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

std::string GetModuleFileName() {
  {
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (!g_moduleOverride.empty()) return g_moduleOverride;
  }
  static const std::string exe = [] {
    char buf[4096];
    // readlink writes no terminating zero, so its count sets the length; a longer path is cut at
    // 4095 bytes.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string("./velmo");
    return Utf8ToAnsi(std::string(buf, static_cast<size_t>(n)));
  }();
  return exe;
}

void SetModuleFileNameOverride(std::string_view path) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  // An empty path drops the override.
  g_moduleOverride = std::string(path);
}

std::string GetDocumentsFolder() {
  std::string dir = Env("XDG_DOCUMENTS_DIR");
  if (dir.empty()) {
    std::string home = Env("HOME");
    if (home.empty()) home = "/tmp";
    dir = home + "/Documents";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return Utf8ToAnsi(dir);
}

std::string GetTempPath() {
  std::string dir = Env("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  // "/var/tmp" becomes "/var/tmp/"; the fallback above keeps back() off an empty string.
  if (dir.back() != '/') dir += '/';
  return Utf8ToAnsi(dir);
}

void OutputDebugString(std::string_view text) {
  if (text.empty()) return;
  std::string utf8 = AnsiToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

}  // namespace win32
