#pragma once
// The program's known folders, as code page 932 paths.

#include <string>
#include <string_view>

namespace win32 {

/// The full path of the program's executable.
std::string GetModuleFileName();
/// The user's documents folder, without a trailing separator:
/// $XDG_DOCUMENTS_DIR, else $HOME/Documents.
std::string GetDocumentsFolder();
/// The temporary folder with a trailing separator: $TMPDIR, else /tmp/.
std::string GetTempPath();

/// Makes the program folder another one (tests, and a program started from
/// a data folder that is not its own); the path names a file inside it.
void SetModuleFileNameOverride(std::string_view path);

/// The system trace output: texts go to standard error, converted to UTF-8.
void OutputDebugString(std::string_view text);

}  // namespace win32
