#include "tests/testkit/LogCapture.h"

#include "foundation/Log.h"
#include "platform/win32/Files.h"
#include "tests/testkit/Sandbox.h"

namespace testkit {

void ResetLog() {
  ResetLogFile();
  AppendLog("");  // spends the first-text emptying now, not in the middle of a test
}

std::string LogText() {
  std::string native = win32::ToNativePath(GetLogPath());
  return ReadBytes(native);
}

}  // namespace testkit
