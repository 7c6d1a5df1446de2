#pragma once
// Joining a name that came from a script or a data file to a folder: the
// result must stay under that folder, so ".." parts are refused.

#include <string>
#include <string_view>

/// Sets `out` to folder + name and answers true; a name with a ".." part (between "\" or "/"), an
/// absolute name or a drive name is refused with a log line naming the caller, and `out` is emptied.
bool JoinNameUnderFolder(std::string_view folder, std::string_view name, std::string& out, const char* caller);
/// Where the file name's extension starts (its dot), or npos: a dot in a folder's name is none.
size_t ExtensionDot(std::string_view name);
/// `name` with `extension` (".png") added when its last part (after the last "\\" or "/") has no dot.
std::string WithDefaultExtension(std::string name, std::string_view extension);
