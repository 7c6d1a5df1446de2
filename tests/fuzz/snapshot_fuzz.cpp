// Slot snapshots: the block found and checked, the picture taken apart, the
// caption cleaned, and the bytes renumbered.
#include <string>
#include <vector>

#include "frontend/SaveSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The slot the block names, so that inputs whose check passes reach the rest.
  int slot = 0;
  size_t at = 0;
  if (FindSnapshotBlock(data, size, at))
    slot = int(uint32_t(data[at + 12]) | uint32_t(data[at + 13]) << 8 | uint32_t(data[at + 14]) << 16 |
               uint32_t(data[at + 15]) << 24);
  SnapshotContents contents;
  if (ParseSnapshotFile(data, size, slot, contents)) {
    CleanSnapshotCaption(contents.caption);
    BuildSnapshotFile(contents.bitmap.data(), contents.bitmap.size(), slot, contents.caption.c_str());
  }
  CleanSnapshotCaption(std::string(reinterpret_cast<const char*>(data), size));
  BuildSnapshotFile(data, size, 3, "caption");
  std::vector<uint8_t> copy(data, data + size);
  RenumberSnapshotBytes(copy.data(), copy.size(), 9, slot);
  return 0;
}
