#pragma once
// Reads what the program wrote to its log file during a test.

#include <string>

namespace testkit {

/// Empties the log file and returns the read position for `LogSince`.
void ResetLog();
/// The whole log file as it is now.
std::string LogText();

}  // namespace testkit
