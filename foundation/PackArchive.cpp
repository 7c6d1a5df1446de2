#include "foundation/PackArchive.h"

// No pack support yet: every look-up answers "not in a pack".

void MountPacks(const char*) {}
bool AllPacksMounted() { return true; }
int FindInPacks(FileInfo* info, const char*) {
  if (info) *info = FileInfo{};
  return 0;
}
bool ReadPackEntry(const char*, void*, uint32_t, uint32_t*) { return false; }
void ClearPacks() {}
