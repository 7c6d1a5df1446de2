#pragma once
// Pack archives: "*.pak" files whose indexes are merged into one file tree.

#include <cstdint>

#include "foundation/FileKind.h"

/// Opens every pack that the pattern matches, in name order.
void MountPacks(const char* pattern);
/// True when every started mount has finished (or none was started).
bool AllPacksMounted();
/// Fills info and returns 1 when the path names an entry of the pack tree.
int FindInPacks(FileInfo* info, const char* path);
/// Reads an entry into destination (at most wanted bytes); with a null
/// destination only the entry's size goes to count.
bool ReadPackEntry(const char* path, void* destination, uint32_t wanted, uint32_t* count);
/// Empties the pack tree and closes every pack.
void ClearPacks();
