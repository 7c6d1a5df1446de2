// The program's entry point. It takes no arguments.

#include <cstdio>

#include "engine/LogStream.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/PackArchive.h"
#include "foundation/ProductInfo.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"

int main() {
  TimerSeconds();
  GlobalRandom();

  char subFolder[64];
  std::snprintf(subFolder, sizeof subFolder, "%s\\%s", velmo::kMakerWord, velmo::kProductWord);
  SetupFilePaths(subFolder);
  ResetLogFile();
  MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));

  char programFolder[kMaxPathBytes];
  char writeFolder[kMaxPathBytes];
  FormatFilePath(programFolder, file_kind::kRoot, "");
  FormatFilePath(writeFolder, file_kind::kWrite, "");
  LogPrintf("ExecutePath:   %s", programFolder);
  LogPrintf("WritePath:     %s", writeFolder);
  LogPrintf("LogPath:       %s", GetLogPath());

  ClearPacks();
  return 0;
}
