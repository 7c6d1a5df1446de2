#pragma once
// Counts the files synced to disk, through the file layer's step hook.

#include <cstdint>

namespace testkit {

/// While it lives, counts every file flush (on any thread); the step hook is its own meanwhile.
class DiskSyncs {
 public:
  DiskSyncs();
  ~DiskSyncs();
  DiskSyncs(const DiskSyncs&) = delete;
  DiskSyncs& operator=(const DiskSyncs&) = delete;
  /// The flushes since it began.
  uint64_t Count() const;
};

}  // namespace testkit
