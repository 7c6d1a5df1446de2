/*
 * Checks and joins names as plain text, treating "\" and "/" alike; whether a file exists is never
 * asked.
 */
#include "foundation/NamePath.h"

#include "foundation/Log.h"

bool JoinNameUnderFolder(std::string_view folder, std::string_view name, std::string& out, const char* caller) {
  // Cleared first, so folder and name must not be views into out.
  out.clear();
  bool refused = !name.empty() && (name.front() == '\\' || name.front() == '/');
  if (name.find(':') != std::string_view::npos) refused = true;
  size_t start = 0;
  while (!refused && start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    // Only a whole part counts: "a/../b" is refused, "a..b" passes.
    if (name.substr(start, end - start) == "..") refused = true;
    start = end + 1;
  }
  if (refused) {
    LogPrintf("%s: name refused, it leaves its folder: \"%.*s\"", caller, int(name.size()), name.data());
    return false;
  }
  out.reserve(folder.size() + name.size());
  out.append(folder);
  out.append(name);
  return true;
}

size_t ExtensionDot(std::string_view name) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  // For "a.b/c" the dot at 1 lies before the slash at 3, so there is no extension.
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
             ? dot
             : std::string_view::npos;
}

std::string WithDefaultExtension(std::string name, std::string_view extension) {
  if (ExtensionDot(name) == std::string::npos) name += extension;
  return name;
}
