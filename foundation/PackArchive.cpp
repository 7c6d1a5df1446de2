#include "foundation/PackArchive.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/CharLower.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/ZStream.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "platform/win32/Folders.h"

namespace {

// Raw deflate never expands more than this many times (plus a little), so an
// index that claims more is damaged and no larger buffer is ever asked for.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 1024;
// Path bytes a look-up works on.
constexpr size_t kMaxLookupBytes = kMaxPathBytes - 1;
// Least bytes an entry read asks of the file.
constexpr uint32_t kPackReadAhead = 8192;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// ---- in-memory tree ----

struct PackDirectory;

struct PackNode {
  PackEntry entry;
  uint16_t pack = 0;
  std::unique_ptr<PackDirectory> children;  // made when a first child arrives

  bool IsDirectory() const { return (entry.attributes & kPackDirectoryAttribute) != 0; }
  PackDirectory& Children();
};

// Lets a look-up find a name by a view into the path, without a copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct PackDirectory {
  std::unordered_map<std::string, PackNode, NameHash, std::equal_to<>> nodes;

  PackDirectory() = default;
  PackDirectory(const PackDirectory&) = delete;
  PackDirectory& operator=(const PackDirectory&) = delete;
  // Frees the folders below without recursion: an index may nest deeply.
  ~PackDirectory() {
    std::vector<std::unique_ptr<PackDirectory>> pending;
    auto takeChildren = [&pending](PackDirectory& d) {
      for (auto& [key, node] : d.nodes)
        if (node.children) pending.push_back(std::move(node.children));
    };
    takeChildren(*this);
    while (!pending.empty()) {
      std::unique_ptr<PackDirectory> d = std::move(pending.back());
      pending.pop_back();
      takeChildren(*d);
    }
  }
};

PackDirectory& PackNode::Children() {
  if (!children) children = std::make_unique<PackDirectory>();
  return *children;
}

struct PackArchive {
  std::string path;
  uint8_t fileHeader[kPackFileHeaderSize];
  uint8_t indexHeader[kPackIndexHeaderSize];
  win32::File file;
  // The whole pack in memory when it could be mapped: entries are then
  // inflated straight from it, without a read call each.
  win32::FileView view;
  uint32_t lastError = 0;

  uint32_t IndexOffset() const { return Le16(fileHeader + 4); }
  uint16_t Version() const { return Le16(fileHeader + 10); }
  uint32_t IndexHeaderSize() const { return Le32(indexHeader + 0); }
  uint32_t RootCount() const { return Le32(indexHeader + 8); }
  uint32_t UnpackedIndexSize() const { return Le32(indexHeader + 12); }
  uint32_t PackedIndexSize() const { return Le32(indexHeader + 16); }
  uint64_t DataStart() const { return uint64_t{IndexOffset()} + IndexHeaderSize() + PackedIndexSize(); }
};

struct PackSystem {
  PackDirectory root;
  std::vector<std::unique_ptr<PackArchive>> packs;
  std::mutex treeLock;
  std::mutex packLock;
  std::unique_ptr<uint8_t[]> readBuffer{new uint8_t[kPackReadChunk]};
  // The file bytes the read buffer holds, so that entries stored one after
  // the other are read with one call per 64 KiB, not one per entry.
  int bufferPack = -1;
  uint64_t bufferStart = 0;
  uint32_t bufferLength = 0;
  std::unique_ptr<uint8_t[]> dropBuffer;  // output beyond what a caller wanted
  ZStream inflater{static_cast<int>(kPackReadChunk)};

  std::mutex eventLock;
  std::vector<std::shared_ptr<PackEvent>> events;

  std::mutex threadLock;
  std::vector<std::thread> threads;

  void JoinThreads() {
    std::vector<std::thread> running;
    {
      std::lock_guard<std::mutex> lock(threadLock);
      running.swap(threads);
    }
    for (std::thread& t : running)
      if (t.joinable()) t.join();
  }

  ~PackSystem() { JoinThreads(); }
};

PackSystem& System() {
  static PackSystem system;
  return system;
}

// ---- index ----

// One record of an unpacked index, in file order.
struct IndexRecord {
  PackEntry entry;
  std::string_view name;
  bool refused = false;  // a file whose data runs past the pack: left out of the tree
};

PackEntry ParseEntry(const uint8_t* p) {
  PackEntry e;
  e.dataOffset = Le64(p + 0);
  e.size = Le64(p + 8);
  e.packedSize = Le64(p + 16);
  e.attributes = Le32(p + 24);
  e.creationTime = Le64(p + 28);
  e.lastAccessTime = Le64(p + 36);
  e.lastWriteTime = Le64(p + 44);
  return e;
}

// Reads the records of the whole tree; false when a record, a name or a
// child count runs past the end of the index, or when a file claims more
// bytes than its packed data could hold (callers allocate what it claims).
// A file whose data runs past the end of the pack is marked refused and its
// path (folders joined with "\\") added to `refused`.
bool ParseIndex(const uint8_t* index, size_t size, uint32_t rootCount, uint64_t fileSize, uint64_t dataStart,
                std::vector<IndexRecord>& out, std::vector<std::string>& refused) {
  std::vector<uint64_t> remaining{rootCount};
  std::vector<std::string_view> folders;  // below the root, for the refused paths
  size_t pos = 0;
  while (!remaining.empty()) {
    if (remaining.back() == 0) {
      remaining.pop_back();
      if (!folders.empty()) folders.pop_back();  // the folder whose children these were
      continue;
    }
    --remaining.back();
    if (size - pos < kPackEntrySize) return false;
    IndexRecord record;
    record.entry = ParseEntry(index + pos);
    pos += kPackEntrySize;
    const void* zero = std::memchr(index + pos, 0, size - pos);
    if (!zero) return false;
    size_t length = static_cast<const uint8_t*>(zero) - (index + pos);
    record.name = std::string_view(reinterpret_cast<const char*>(index + pos), length);
    pos += length + 1;
    bool directory = (record.entry.attributes & kPackDirectoryAttribute) != 0;
    uint64_t packed = static_cast<uint32_t>(record.entry.packedSize);
    if (!directory && (packed > fileSize ||
                       static_cast<uint32_t>(record.entry.size) > packed * kMaxDeflateRatio + kDeflateSlack))
      return false;
    if (!directory && (dataStart > fileSize || record.entry.dataOffset > fileSize - dataStart ||
                       packed > fileSize - dataStart - record.entry.dataOffset)) {
      record.refused = true;
      std::string path;
      for (std::string_view folder : folders) path.append(folder).append("\\");
      refused.push_back(path.append(record.name));
    }
    out.push_back(record);
    if (directory) {
      remaining.push_back(static_cast<uint32_t>(record.entry.size));
      folders.push_back(record.name);
    }
  }
  return true;
}

// Merges parsed records into the tree; the newer last-write time wins, and
// a file never replaces a folder. Call under the tree lock.
void MergePackIndex(const std::vector<IndexRecord>& records, uint32_t rootCount, PackDirectory& root,
                    uint16_t pack, std::vector<std::string>& conflicts) {
  struct Frame {
    PackDirectory* directory;
    uint64_t remaining;
    std::string_view name;  // of the folder, for log lines
  };
  std::vector<Frame> stack;
  stack.push_back({&root, rootCount, std::string_view()});
  size_t next = 0;
  while (!stack.empty() && next < records.size()) {
    if (stack.back().remaining == 0) {
      stack.pop_back();
      continue;
    }
    --stack.back().remaining;
    const IndexRecord& record = records[next++];
    if (record.refused) continue;
    PackDirectory* directory = stack.back().directory;
    std::string key = LowerMultiByte(record.name);
    auto [it, inserted] = directory->nodes.try_emplace(std::move(key));
    PackNode& node = it->second;
    bool isDirectory = (record.entry.attributes & kPackDirectoryAttribute) != 0;
    auto conflict = [&] {
      std::string path;
      for (size_t i = 1; i < stack.size(); ++i) path.append(stack[i].name).append("\\");
      conflicts.push_back(path.append(record.name));
    };
    if (inserted) {
      node.entry = record.entry;
      node.pack = pack;
    }
    if (isDirectory) {
      // A folder that already existed keeps its first record. A file of its
      // name gives way, so that no later, newer file can drop the folder's
      // contents and the tree does not depend on the order of the merges.
      if (!inserted && !node.IsDirectory()) {
        conflict();
        node.entry = record.entry;
        node.pack = pack;
      }
      stack.push_back({&node.Children(), static_cast<uint32_t>(record.entry.size), record.name});
      continue;
    }
    if (inserted) continue;
    if (node.IsDirectory()) {
      // Replacing would drop the whole folder below it.
      conflict();
      continue;
    }
    if (node.entry.lastWriteTime < record.entry.lastWriteTime) {
      node.entry = record.entry;
      node.pack = pack;
      node.children.reset();
    }
  }
}

// Merges one pack's parsed index into the tree; the records point into index.
void PackMergeThread(std::unique_ptr<uint8_t[]> index, std::vector<IndexRecord> records, uint32_t rootCount,
                     uint16_t pack, std::string packPath, std::shared_ptr<PackEvent> event) {
  PackSystem& sys = System();
  std::vector<std::string> conflicts;
  {
    std::lock_guard<std::mutex> lock(sys.treeLock);
    MergePackIndex(records, rootCount, sys.root, pack, conflicts);
  }
  // Logged outside the tree lock: the log may resolve its path, and path
  // resolution looks into the tree.
  for (const std::string& name : conflicts)
    LogPrintf("Warning: Pack file conflicts with a folder; the folder is kept. \"%s\" in \"%s\"",
              LoggedPath(name), LoggedPath(packPath));
  records.clear();
  index.reset();
  if (event) event->Set();
}

// Reads up to count bytes at offset over the buffer's defaults; false only on
// a failed seek or read, a short read keeps the defaults.
bool ReadOver(win32::File& file, uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (!file.Seek(offset)) return false;
  bool ok = true;
  uint32_t got = 0;
  std::vector<uint8_t> temp(count);
  got = file.Read(temp.data(), count, &ok);
  if (!ok) return false;
  std::memcpy(buffer, temp.data(), got);
  return true;
}

void FailOpen(const std::shared_ptr<PackEvent>& event) {
  if (event) event->Set();
}

// ---- look-up ----

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The lower-cased path relative to the program folder when it lies below it.
std::string RelativeLowerPath(const char* path) {
  std::string lower = LowerMultiByte(path);
  const std::string& folder = GetProgramFolder();
  if (!folder.empty() && lower.size() >= folder.size()) {
    bool same = true;
    for (size_t i = 0; i < folder.size() && same; ++i)
      same = lower[i] == folder[i] || (IsSeparator(lower[i]) && IsSeparator(folder[i]));
    if (same) lower.erase(0, folder.size());
  }
  if (lower.size() > kMaxLookupBytes) lower.resize(kMaxLookupBytes);
  return lower;
}

// The position of the next backslash from pos, never a trail byte; npos at the end.
size_t NextSeparator(std::string_view path, size_t pos) {
  for (size_t i = pos; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (win32::IsDBCSLeadByte(c) && i + 1 < path.size())
      ++i;
    else if (c == '\\')
      return i;
  }
  return std::string_view::npos;
}

// The node a path names. Call under the tree lock.
const PackNode* LookUp(const PackDirectory& root, const char* path, std::string* name) {
  if (!path) return nullptr;
  std::string lower = RelativeLowerPath(path);
  std::string_view rest = lower;
  const PackDirectory* directory = &root;
  // Every component followed by a backslash is a folder.
  for (size_t sep; (sep = NextSeparator(rest, 0)) != std::string_view::npos; rest.remove_prefix(sep + 1)) {
    auto it = directory->nodes.find(rest.substr(0, sep));
    if (it == directory->nodes.end() || !it->second.children) return nullptr;
    directory = it->second.children.get();
  }
  std::string_view last = rest;
  if (last.find_first_of("*?") != std::string_view::npos) {
    std::string pattern(last);
    for (const auto& [key, node] : directory->nodes) {
      std::string candidate = key.find('.') == std::string::npos ? key + "." : key;
      if (MatchWildcard(pattern.c_str(), candidate.c_str())) {
        if (name) *name = key;
        return &node;
      }
    }
    return nullptr;
  }
  auto it = directory->nodes.find(last);
  if (it == directory->nodes.end()) return nullptr;
  if (name) *name = it->first;
  return &it->second;
}

// Up to left packed bytes at pos of a pack, from the read buffer, which is
// refilled with up to 64 KiB when it does not hold pos. Call under the pack lock.
bool ReadPacked(PackSystem& sys, int number, win32::File& file, uint64_t pos, uint32_t left,
                const uint8_t*& bytes, uint32_t& got) {
  if (sys.bufferPack != number || pos < sys.bufferStart || pos - sys.bufferStart >= sys.bufferLength) {
    sys.bufferPack = -1;
    // A little beyond what this entry needs: the next entry of the pack
    // often follows, and a short read costs about as much as a tiny one.
    uint32_t want = std::min(kPackReadChunk, std::max(left, kPackReadAhead));
    bool ok = true;
    uint32_t n = file.ReadAt(pos, sys.readBuffer.get(), want, &ok);
    if (!ok || n == 0) return false;
    sys.bufferPack = number;
    sys.bufferStart = pos;
    sys.bufferLength = n;
  }
  uint64_t offset = pos - sys.bufferStart;
  bytes = sys.readBuffer.get() + offset;
  got = static_cast<uint32_t>(std::min<uint64_t>(left, sys.bufferLength - offset));
  return true;
}

bool FindNode(const char* path, PackEntry& entry, uint16_t& pack, std::string* name) {
  PackSystem& sys = System();
  std::lock_guard<std::mutex> lock(sys.treeLock);
  const PackNode* node = LookUp(sys.root, path, name);
  if (!node) return false;
  entry = node->entry;
  pack = node->pack;
  return true;
}

}  // namespace

// ---- PackEvent ----

void PackEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    set_ = true;
  }
  signalled_.notify_all();
}

bool PackEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(lock_);
  return set_;
}

void PackEvent::Wait() const {
  std::unique_lock<std::mutex> lock(lock_);
  signalled_.wait(lock, [this] { return set_; });
}

// ---- mounting ----

const std::string& GetProgramFolder() {
  static const std::string folder = [] {
    std::string exe = win32::GetModuleFileName();
    size_t sep = win32::FindLastSeparator(exe);
    return LowerMultiByte(sep == std::string::npos ? std::string() : exe.substr(0, sep + 1));
  }();
  return folder;
}

bool OpenPack(const char* path, const std::shared_ptr<PackEvent>& event) {
  PackSystem& sys = System();
  auto pack = std::make_unique<PackArchive>();
  pack->path = path ? path : "";
  // Defaults that a short read leaves in place: an empty pack.
  std::memset(pack->fileHeader, 0, sizeof pack->fileHeader);
  std::memcpy(pack->fileHeader, kPackSignature, 4);
  pack->fileHeader[4] = static_cast<uint8_t>(kPackFileHeaderSize);
  std::memset(pack->indexHeader, 0, sizeof pack->indexHeader);
  pack->indexHeader[0] = static_cast<uint8_t>(kPackIndexHeaderSize);

  if (!pack->file.Open(pack->path, win32::File::Mode::Read) ||
      !ReadOver(pack->file, 0, pack->fileHeader, kPackFileHeaderSize) ||
      std::memcmp(pack->fileHeader, kPackSignature, 4) != 0 || pack->Version() != kPackVersion ||
      !ReadOver(pack->file, pack->IndexOffset(), pack->indexHeader, kPackIndexHeaderSize)) {
    FailOpen(event);
    return false;
  }
  uint64_t fileSize = pack->file.Size();
  uint64_t packedStart = uint64_t{pack->IndexOffset()} + pack->IndexHeaderSize();
  uint32_t packedSize = pack->PackedIndexSize();
  uint32_t unpackedSize = pack->UnpackedIndexSize();
  if (packedStart + packedSize > fileSize && packedSize > 0) {
    FailOpen(event);  // the index cannot be read whole
    return false;
  }
  if (unpackedSize > uint64_t{packedSize} * kMaxDeflateRatio + kDeflateSlack) {
    LogPrintf("Warning: Pack index is damaged. \"%s\"", LoggedPath(pack->path));
    FailOpen(event);
    return false;
  }
  // One spare byte: an index that inflates to more than it claims is caught.
  std::unique_ptr<uint8_t[]> unpacked(new (std::nothrow) uint8_t[size_t{unpackedSize} + 1]);
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[size_t{packedSize} + 1]);
  if (!unpacked || !packed) {
    FailOpen(event);
    return false;
  }
  if (packedSize > 0) {
    bool ok = pack->file.Seek(packedStart);
    if (ok && pack->file.Read(packed.get(), packedSize, &ok) != packedSize) ok = false;
    if (!ok) {
      FailOpen(event);
      return false;
    }
    ZStream z(0);
    uint32_t made = 0;
    int code = z.InitInflate();
    if (code == Z_OK) {
      z.stream().next_in = packed.get();
      z.stream().avail_in = packedSize;
      z.stream().next_out = unpacked.get();
      z.stream().avail_out = unpackedSize + 1;
      code = z.Run(Z_FINISH, &made);
    }
    packed.reset();
    if (code != Z_STREAM_END || made != unpackedSize) {
      LogPrintf("Warning: Pack index is damaged. \"%s\"", LoggedPath(pack->path));
      FailOpen(event);
      return false;
    }
  } else {
    unpackedSize = 0;  // nothing to inflate: an empty tree
  }
  packed.reset();

  uint32_t rootCount = pack->RootCount();
  // Checked here, on the calling thread, so that a damaged index is
  // refused like any other bad pack.
  std::vector<IndexRecord> records;
  std::vector<std::string> refused;
  if (!ParseIndex(unpacked.get(), unpackedSize, rootCount, fileSize, pack->DataStart(), records, refused)) {
    LogPrintf("Warning: Pack index is damaged. \"%s\"", LoggedPath(pack->path));
    FailOpen(event);
    return false;
  }
  for (const std::string& entry : refused)
    LogPrintf("Warning: Pack entry runs past the end of the pack; it is left out. \"%s\" \"%s\"",
              LoggedPath(pack->path), LoggedPath(entry));
  pack->view.Map(pack->file);  // reads fall back to the file without it
  std::string packPath = pack->path;
  uint16_t number = 0;
  {
    std::lock_guard<std::mutex> lock(sys.packLock);
    if (sys.packs.size() >= kMaxPacks) {
      FailOpen(event);
      return false;
    }
    number = static_cast<uint16_t>(sys.packs.size());
    sys.packs.push_back(std::move(pack));
  }
  try {
    std::thread merge(PackMergeThread, std::move(unpacked), std::move(records), rootCount, number,
                      std::move(packPath), event);
    if (event) {
      std::lock_guard<std::mutex> lock(sys.threadLock);
      sys.threads.push_back(std::move(merge));
    } else {
      merge.join();
    }
  } catch (const std::system_error&) {
    FailOpen(event);
    return false;
  }
  return true;
}

void MountPacks(const char* pattern) {
  if (!pattern) return;
  std::string pat = pattern;
  size_t sep = win32::FindLastSeparator(pat);
  std::string folder = sep == std::string::npos ? std::string() : pat.substr(0, sep + 1);
  // Name order, so that mounting does not depend on the directory's order.
  for (const win32::FindData& found : win32::FindFiles(pat)) {
    if (found.attributes & win32::FILE_ATTRIBUTE_DIRECTORY) continue;
    auto event = std::make_shared<PackEvent>();
    {
      PackSystem& sys = System();
      std::lock_guard<std::mutex> lock(sys.eventLock);
      sys.events.push_back(event);
    }
    // One foreign or damaged pack must not hide the packs after it.
    std::string path = folder + found.name;
    if (!OpenPack(path.c_str(), event))
      LogPrintf("Warning: Pack cannot be opened; it is skipped. \"%s\"", LoggedPath(path));
  }
}

bool AllPacksMounted() {
  PackSystem& sys = System();
  std::lock_guard<std::mutex> lock(sys.eventLock);
  return std::all_of(sys.events.begin(), sys.events.end(),
                     [](const std::shared_ptr<PackEvent>& e) { return e->IsSet(); });
}

void ClosePackEvents() {
  PackSystem& sys = System();
  std::lock_guard<std::mutex> lock(sys.eventLock);
  sys.events.clear();
}

void ClearPacks() {
  PackSystem& sys = System();
  sys.JoinThreads();
  std::lock_guard<std::mutex> treeLock(sys.treeLock);
  std::lock_guard<std::mutex> packLock(sys.packLock);
  sys.root.nodes.clear();
  sys.bufferPack = -1;
  while (!sys.packs.empty()) {
    sys.packs.back()->view.Unmap();
    sys.packs.back()->file.Close();
    sys.packs.pop_back();
  }
}

// ---- look-up and reading ----

int FindInPacks(FileInfo* info, const char* path) {
  PackEntry entry;
  uint16_t pack = 0;
  std::string name;
  if (!FindNode(path, entry, pack, &name)) {
    if (info) *info = FileInfo{};
    return 0;
  }
  if (info) {
    info->name = name;
    info->size = entry.size;
    info->attributes = entry.attributes;
    info->creationTime = entry.creationTime;
    info->lastAccessTime = entry.lastAccessTime;
    info->lastWriteTime = entry.lastWriteTime;
  }
  return 1;
}

namespace {
enum class EntryRead { Ok, Unreadable, Damaged };
// Reads and inflates an entry under the pack lock.
EntryRead ReadEntryLocked(const PackEntry& entry, uint16_t number, void* destination, uint32_t n);
}  // namespace

bool ReadPackEntry(const char* path, void* destination, uint32_t wanted, uint32_t* count) {
  PackEntry entry;
  uint16_t number = 0;
  if (!FindNode(path, entry, number, nullptr)) return false;
  uint32_t size = static_cast<uint32_t>(entry.size);
  if (!destination) {
    if (count) *count = size;
    return true;
  }
  // A folder has no stream: nothing to read and nothing damaged.
  if (entry.attributes & kPackDirectoryAttribute) return false;
  uint32_t n = std::min(wanted, size);
  if (count) *count = n;

  EntryRead result = ReadEntryLocked(entry, number, destination, n);
  // Logged after the pack lock is released.
  if (result == EntryRead::Unreadable)
    LogPrintf("Warning: Pack entry cannot be read. \"%s\"", LoggedPath(path));
  if (result == EntryRead::Damaged) LogPrintf("Warning: Pack entry is damaged. \"%s\"", LoggedPath(path));
  return result == EntryRead::Ok;
}

namespace {

EntryRead ReadEntryLocked(const PackEntry& entry, uint16_t number, void* destination, uint32_t n) {
  uint32_t size = static_cast<uint32_t>(entry.size);
  PackSystem& sys = System();
  std::lock_guard<std::mutex> lock(sys.packLock);
  if (number >= sys.packs.size()) return EntryRead::Unreadable;
  PackArchive& pack = *sys.packs[number];
  uint64_t start = pack.DataStart() + entry.dataOffset;
  if (start < entry.dataOffset) return EntryRead::Unreadable;
  uint32_t left = static_cast<uint32_t>(entry.packedSize);
  // An empty file stored without any packed bytes: there is no stream to end.
  if (left == 0 && size == 0) return EntryRead::Ok;
  ZStream& z = sys.inflater;
  if (z.InitInflate() != Z_OK) return EntryRead::Damaged;

  auto* out = static_cast<uint8_t*>(destination);
  uint32_t written = 0;
  bool damaged = false;
  // Takes output until the stream yields nothing more; bytes past what the
  // caller wanted are dropped, bytes past the entry's size mean damage.
  auto drain = [&] {
    for (;;) {
      int got;
      if (written < n) {
        got = z.Drain(out + written, n - written);
        if (got > 0) written += static_cast<uint32_t>(got);
      } else {
        if (!sys.dropBuffer) sys.dropBuffer.reset(new uint8_t[kPackReadChunk]);
        got = z.Drain(sys.dropBuffer.get(), kPackReadChunk);
      }
      if (z.stream().total_out > size) damaged = true;
      if (got <= 0 || damaged) return;
    }
  };

  bool readFailed = false;
  uint64_t pos = start;
  if (pack.view.data()) {
    // The packed bytes lie in the mapped pack: one input for the whole entry.
    if (start > pack.view.size() || left > pack.view.size() - start) return EntryRead::Unreadable;
    z.stream().next_in = const_cast<Bytef*>(pack.view.data() + start);
    z.stream().avail_in = left;
    if (n == size && n > 0) {
      // The whole entry in one finishing call straight into the caller's
      // buffer: no copy through the stream's own buffer or window. A stream
      // that does not end exactly at the entry's size is damaged.
      z.stream().next_out = out;
      z.stream().avail_out = n;
      int code = z.Run(Z_FINISH);
      return code == Z_STREAM_END && z.stream().total_out == size ? EntryRead::Ok : EntryRead::Damaged;
    }
    left = 0;
    drain();
  }
  while (left > 0 && !damaged && !z.finished()) {
    const uint8_t* chunk = nullptr;
    uint32_t got = 0;
    if (!ReadPacked(sys, number, pack.file, pos, left, chunk, got)) {
      readFailed = true;
      break;
    }
    pos += got;
    left -= got;
    int code = z.Feed(chunk, got);
    if (code != Z_OK && code != Z_STREAM_END && code != ZStream::kInputLeft) {
      damaged = true;
      break;
    }
    if (code == ZStream::kInputLeft || left == 0) drain();
  }
  if (!readFailed && !damaged) {
    if (!z.finished()) z.Run(Z_FINISH);
    drain();
  }
  if (readFailed) return EntryRead::Unreadable;
  if (damaged || !z.finished() || z.stream().total_out != size) return EntryRead::Damaged;
  return EntryRead::Ok;
}

}  // namespace
