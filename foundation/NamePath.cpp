#include "foundation/NamePath.h"

#include "foundation/Log.h"

bool JoinNameUnderFolder(std::string_view folder, std::string_view name, std::string& out, const char* caller) {
  out.clear();
  bool refused = !name.empty() && (name.front() == '\\' || name.front() == '/');
  if (name.find(':') != std::string_view::npos) refused = true;
  size_t start = 0;
  while (!refused && start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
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
