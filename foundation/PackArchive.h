#pragma once
// Pack archives: "*.pak" files whose indexes are merged into one file tree.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/FileKind.h"

/// The four signature bytes of a pack: "P", "A", "K" and a zero byte.
inline constexpr char kPackSignature[4] = {'P', 'A', 'K', '\0'};
/// The only pack format version there is.
inline constexpr uint16_t kPackVersion = 0;
/// Size of the file header at offset 0.
inline constexpr uint32_t kPackFileHeaderSize = 16;
/// Size of the index header.
inline constexpr uint32_t kPackIndexHeaderSize = 24;
/// Size of one index record before its name.
inline constexpr uint32_t kPackEntrySize = 52;
/// The attribute bit of a folder entry.
inline constexpr uint32_t kPackDirectoryAttribute = 0x10;
/// Size of the read buffer and of the inflate output buffer of entry reads.
inline constexpr uint32_t kPackReadChunk = 65536;
/// A node keeps its pack's position in 16 bits.
inline constexpr size_t kMaxPacks = 65536;

/// One index record of a pack (52 bytes in the file).
struct PackEntry {
  uint64_t dataOffset = 0;  ///< from the start of the data area
  uint64_t size = 0;        ///< file: unpacked bytes; folder: child count
  uint64_t packedSize = 0;
  uint32_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t lastAccessTime = 0;
  uint64_t lastWriteTime = 0;
};

/// A manual-reset event: a merge thread sets it when its merge is done.
class PackEvent {
 public:
  /// Signals the event and wakes every waiter.
  void Set();
  /// True once signalled.
  bool IsSet() const;
  /// Blocks until signalled.
  void Wait() const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable signalled_;
  bool set_ = false;
};

/// Opens every pack that the pattern matches, in name order; a pack that
/// cannot be opened is logged and skipped.
void MountPacks(const char* pattern);
/// Opens one pack and starts its merge thread; true when the thread started.
/// With an event the call returns at once and the thread signals it when
/// done; without one the call waits for the merge.
bool OpenPack(const char* path, const std::shared_ptr<PackEvent>& event = nullptr);
/// True when every started mount has finished (or none was started).
bool AllPacksMounted();
/// Fills info and returns 1 when the path names an entry of the pack tree.
int FindInPacks(FileInfo* info, const char* path);
/// Reads an entry into destination (at most wanted bytes); with a null
/// destination only the entry's size goes to count. False when the entry is
/// missing, cannot be read or does not inflate to exactly its size.
bool ReadPackEntry(const char* path, void* destination, uint32_t wanted, uint32_t* count);
/// The program folder with its trailing separator, lower-cased; kept after
/// its first use.
const std::string& GetProgramFolder();
/// Waits for running merges, empties the pack tree and closes every pack.
void ClearPacks();
/// Forgets the mount events.
void ClosePackEvents();
