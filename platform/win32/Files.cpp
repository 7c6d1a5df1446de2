#include "platform/win32/Files.h"

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "platform/win32/CodePage.h"

namespace win32 {

namespace {

thread_local uint32_t t_lastError = 0;

uint32_t ErrorFromErrno(int e) {
  switch (e) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_WRITE_FAULT;
  }
}

void SetError(int e) { t_lastError = ErrorFromErrno(e); }

std::atomic<FileStepHook> g_fileStepHook{nullptr};

void AnnounceStep(FileStep step) {
  if (FileStepHook hook = g_fileStepHook.load(std::memory_order_relaxed)) hook(step);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a program path into its components, honouring double-byte characters.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsDBCSLeadByte(c) && i + 1 < path.size()) {
      cur += path[i];
      cur += path[i + 1];
      ++i;
    } else if (IsSeparator(path[i])) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += path[i];
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Folder listings keyed by their disk path, refreshed when the folder's
// modification time changes, so that a case-insensitive look-up costs one stat.
struct Listing {
  timespec mtime{};
  timespec readAt{};                                    // the clock when the folder was read
  std::multimap<std::string, std::string> byLowerName;  // lower-case → real name
};
std::mutex g_listingLock;
std::map<std::string, std::shared_ptr<const Listing>> g_listings;  // shared, never copied

// File systems stamp a folder from a coarse clock (up to seconds on some), so
// a name added soon after the folder was read may leave the stamp unchanged:
// a listing read this close to the folder's stamp is read again.
constexpr time_t kStampGrainSeconds = 2;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool ListingStillTrue(const Listing& listing, const struct stat& st) {
  if (!SameTime(listing.mtime, st.st_mtim)) return false;
  const timespec& read = listing.readAt;
  return read.tv_sec > st.st_mtim.tv_sec + kStampGrainSeconds ||
         (read.tv_sec == st.st_mtim.tv_sec + kStampGrainSeconds && read.tv_nsec >= st.st_mtim.tv_nsec);
}

// The listing of a folder, or null when it cannot be read.
std::shared_ptr<const Listing> ReadListing(const std::string& dir) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  std::lock_guard<std::mutex> lock(g_listingLock);
  auto it = g_listings.find(dir);
  if (it != g_listings.end() && ListingStillTrue(*it->second, st)) return it->second;
  auto made = std::make_shared<Listing>();
  Listing& listing = *made;
  listing.mtime = st.st_mtim;
  ::clock_gettime(CLOCK_REALTIME, &listing.readAt);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return nullptr;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.byLowerName.emplace(AsciiLower(name), name);
  }
  ::closedir(d);
  g_listings[dir] = made;
  return made;
}

std::string JoinNative(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool Exists(const std::string& native) {
  struct stat st;
  return ::lstat(native.c_str(), &st) == 0;
}

uint64_t ToFileTime(const timespec& ts) {
  constexpr uint64_t kEpochDifference = 116444736000000000ULL;  // 1601 → 1970
  if (ts.tv_sec < 0) return 0;
  return kEpochDifference + static_cast<uint64_t>(ts.tv_sec) * 10000000ULL +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

bool FillFindData(const std::string& native, const std::string& realName, FindData& data) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return false;
  data.name = Utf8ToAnsi(realName);
  data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) data.attributes |= FILE_ATTRIBUTE_READONLY;
  data.creationTime = ToFileTime(st.st_ctim);
  data.lastAccessTime = ToFileTime(st.st_atim);
  data.lastWriteTime = ToFileTime(st.st_mtim);
  return true;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Resolves every component but the last; returns the disk folder and the
// last component (UTF-8).
void ResolveFolder(std::string_view path, std::string& folder, std::string& last) {
  std::vector<std::string> parts = SplitComponents(path);
  last = AnsiToUtf8(parts.back());
  parts.pop_back();
  std::string native;
  bool resolving = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string comp = AnsiToUtf8(parts[i]);
    if (i == 0 && comp.empty()) {  // leading separator: the root
      native = "/";
      continue;
    }
    if (comp.empty()) continue;  // doubled separators
    if (resolving && comp != "." && comp != ".." && !Exists(JoinNative(native, comp))) {
      auto lower = AsciiLower(comp);
      if (auto listing = ReadListing(native)) {
        auto it = listing->byLowerName.find(lower);
        if (it != listing->byLowerName.end())
          comp = it->second;
        else
          resolving = false;
      } else {
        resolving = false;
      }
    }
    native = JoinNative(native, comp);
  }
  folder = native;
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }

void SetFileStepHook(FileStepHook hook) { g_fileStepHook.store(hook, std::memory_order_relaxed); }

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Two pointers with one remembered star: a mismatch retries from the
  // last star one byte further on, never from earlier ones, so the work is
  // at most pattern length times name length, however many stars there are.
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      if (p == pattern.size()) return true;
      star = p;
      mark = n;
      continue;
    }
    if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
      continue;
    }
    if (star == std::string_view::npos) return false;
    p = star;
    n = ++mark;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() >= 2 && path[1] == ':';
}

size_t FindLastSeparator(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsDBCSLeadByte(c) && i + 1 < path.size())
      ++i;
    else if (IsSeparator(path[i]))
      last = i;
  }
  return last;
}

std::string ToNativePath(std::string_view path) {
  std::string folder, last;
  ResolveFolder(path, folder, last);
  if (last.empty()) return folder.empty() ? std::string() : folder;
  std::string native = JoinNative(folder, last);
  if (!HasWildcard(last) && !Exists(native)) {
    if (auto listing = ReadListing(folder)) {
      auto it = listing->byLowerName.find(AsciiLower(last));
      if (it != listing->byLowerName.end()) native = JoinNative(folder, it->second);
    }
  }
  return native;
}

std::vector<FindData> FindFiles(std::string_view path) {
  std::vector<FindData> found;
  std::string folder, last;
  ResolveFolder(path, folder, last);
  if (last.empty()) return found;
  if (!HasWildcard(last)) {
    FindData data;
    std::string native = ToNativePath(path);
    size_t slash = native.find_last_of('/');
    std::string realName = slash == std::string::npos ? native : native.substr(slash + 1);
    if (FillFindData(native, realName, data)) found.push_back(std::move(data));
    else SetError(errno);
    return found;
  }
  std::string pattern = last == "*.*" ? "*" : last;
  auto listing = ReadListing(folder);
  if (!listing) {
    SetError(errno);
    return found;
  }
  std::vector<std::string> names;
  for (auto& [lower, real] : listing->byLowerName)
    if (MatchWildcard(pattern, real)) names.push_back(real);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return AsciiLower(a) < AsciiLower(b); });
  for (auto& name : names) {
    FindData data;
    if (FillFindData(JoinNative(folder, name), name, data)) found.push_back(std::move(data));
  }
  if (found.empty()) t_lastError = ERROR_FILE_NOT_FOUND;
  return found;
}

bool FindFirstFile(std::string_view path, FindData& data) {
  std::vector<FindData> all = FindFiles(path);
  if (all.empty()) return false;
  data = std::move(all.front());
  return true;
}

bool MakeSureDirectoryPathExists(std::string_view path) {
  size_t sep = FindLastSeparator(path);
  if (sep == std::string_view::npos) return true;
  std::string folder = ToNativePath(path.substr(0, sep));
  if (folder.empty()) return true;
  // Create each missing level from the top down.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    std::string level = folder.substr(0, i);
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
      SetError(errno);
      return false;
    }
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return false;
  }
  return true;
}

namespace {
// After a rename: the folder that holds the renamed entry goes to the disk. The rename has happened
// whatever this gives, so a folder that cannot be synced (some file systems refuse) fails nothing.
std::string FolderOf(const std::string& nativePath) {
  const size_t slash = nativePath.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
}
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
void FlushFolderOf(const std::string& nativePath) {
  AnnounceStep(FileStep::FlushFolder);
  SyncFolder(FolderOf(nativePath));
}
}  // namespace

bool MoveFileReplace(std::string_view from, std::string_view to, FolderFlush flush) {
  AnnounceStep(FileStep::Rename);
  const std::string target = ToNativePath(to);
  if (::rename(ToNativePath(from).c_str(), target.c_str()) != 0) {
    SetError(errno);
    return false;
  }
  if (flush == FolderFlush::Now) FlushFolderOf(target);
  return true;
}

void FlushFolder(std::string_view path) { FlushFolderOf(ToNativePath(path)); }

bool DeleteFile(std::string_view path) {
  AnnounceStep(FileStep::Unlink);
  if (::unlink(ToNativePath(path).c_str()) != 0) {
    SetError(errno);
    return false;
  }
  return true;
}

bool ReplaceWithHardLink(std::string_view existing, std::string_view target, std::string_view tempPrefix,
                         FolderFlush flush) {
  const std::string from = ToNativePath(existing);
  const size_t sep = FindLastSeparator(target);
  const std::string base = sep == std::string_view::npos ? std::string() : std::string(target.substr(0, sep + 1));
  static std::mutex seedLock;
  static std::mt19937 rng(std::random_device{}());
  unsigned start;
  {
    std::lock_guard<std::mutex> lock(seedLock);
    start = rng() & 0xFFFF;
  }
  for (unsigned i = 0; i < 0x10000; ++i) {
    const unsigned unique = (start + i) & 0xFFFF;
    if (unique == 0) continue;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", unique);
    const std::string temp = ToNativePath(base + std::string(tempPrefix) + digits + ".tmp");
    AnnounceStep(FileStep::Create);
    if (::link(from.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      SetError(errno);
      return false;
    }
    AnnounceStep(FileStep::Rename);
    const std::string native = ToNativePath(target);
    if (::rename(temp.c_str(), native.c_str()) != 0) {
      SetError(errno);
      ::unlink(temp.c_str());
      return false;
    }
    if (flush == FolderFlush::Now) FlushFolderOf(native);
    // A target that already was this file keeps the temporary name too (rename does nothing then).
    struct stat st;
    if (::lstat(temp.c_str(), &st) == 0) {
      AnnounceStep(FileStep::Unlink);
      ::unlink(temp.c_str());
    }
    return true;
  }
  t_lastError = ERROR_FILE_EXISTS;
  return false;
}

std::string GetTempFileName(std::string_view folder, std::string_view prefix) {
  std::string base(folder);
  if (!base.empty() && !IsSeparator(base.back())) base += '\\';
  static std::mutex seedLock;
  static std::mt19937 rng(std::random_device{}());
  unsigned start;
  {
    std::lock_guard<std::mutex> lock(seedLock);
    start = rng() & 0xFFFF;
  }
  for (unsigned i = 0; i < 0x10000; ++i) {
    unsigned unique = (start + i) & 0xFFFF;
    if (unique == 0) continue;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", unique);
    std::string name = base + std::string(prefix) + digits + ".tmp";
    AnnounceStep(FileStep::Create);
    int fd = ::open(ToNativePath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      SetError(errno);
      return {};
    }
  }
  t_lastError = ERROR_FILE_EXISTS;
  return {};
}

// ---- File ----

namespace {
std::atomic<uint64_t> g_diskSyncs{0};
}  // namespace

FileView::~FileView() { Unmap(); }

FileView::FileView(FileView&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

bool FileView::Map(const File& file) {
  Unmap();
  uint64_t size = file.Size();
  if (file.fd_ < 0 || size == 0 || size > SIZE_MAX) return false;
  void* at = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, file.fd_, 0);
  if (at == MAP_FAILED) {
    SetError(errno);
    return false;
  }
  data_ = static_cast<const uint8_t*>(at);
  size_ = size;
  return true;
}

void FileView::Unmap() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

uint64_t DiskSyncCount() { return g_diskSyncs.load(std::memory_order_relaxed); }

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_), writable_(other.writable_), error_(other.error_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    writable_ = other.writable_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::Open(std::string_view path, Mode mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::CreateAlways:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::OpenAlways:
      flags |= O_WRONLY | O_CREAT;
      break;
  }
  std::string native = ToNativePath(path);
  if (mode != Mode::Read) AnnounceStep(FileStep::Create);
  fd_ = ::open(native.c_str(), flags, 0644);
  if (fd_ < 0) {
    SetError(errno);
    error_ = t_lastError;
    return false;
  }
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    error_ = t_lastError = ERROR_ACCESS_DENIED;
    return false;
  }
  writable_ = mode != Mode::Read;
  error_ = 0;
  return true;
}

// Reads until count bytes, the end of the file or an error; readSome is
// one read or pread call given the bytes done so far.
template <class ReadSome>
uint32_t File::ReadAll(void* bytes, uint32_t count, bool* ok, ReadSome readSome) {
  if (ok) *ok = true;
  uint32_t total = 0;
  auto* out = static_cast<char*>(bytes);
  while (total < count) {
    ssize_t n = readSome(out + total, count - total, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(errno);
      error_ = ERROR_READ_FAULT;
      if (ok) *ok = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  return total;
}

uint32_t File::Read(void* bytes, uint32_t count, bool* ok) {
  return ReadAll(bytes, count, ok, [this](char* to, uint32_t n, uint32_t) { return ::read(fd_, to, n); });
}

uint32_t File::ReadAt(uint64_t offset, void* bytes, uint32_t count, bool* ok) {
  return ReadAll(bytes, count, ok, [this, offset](char* to, uint32_t n, uint32_t done) {
    return ::pread(fd_, to, n, static_cast<off_t>(offset + done));
  });
}

bool File::Write(const void* bytes, size_t count) {
  AnnounceStep(FileStep::Write);
  const auto* in = static_cast<const char*>(bytes);
  size_t total = 0;
  while (total < count) {
    ssize_t n = ::write(fd_, in + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(errno);
      error_ = t_lastError;
      return false;
    }
    if (n == 0) {
      error_ = t_lastError = ERROR_WRITE_FAULT;
      return false;
    }
    total += static_cast<size_t>(n);
  }
  return true;
}

bool File::Flush() {
  if (fd_ < 0) return false;
  // A disk sync costs milliseconds and a read handle has nothing to sync.
  if (!writable_) return true;
  AnnounceStep(FileStep::Flush);
  return SyncData();
}

bool File::SyncData() {
  g_diskSyncs.fetch_add(1, std::memory_order_relaxed);
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    SetError(errno);
    error_ = t_lastError;
    return false;
  }
  return true;
}

bool File::SeekToEnd() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_END) >= 0; }

bool File::Seek(uint64_t offset) {
  return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

uint64_t File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void FlushGroup::Add(File file) {
  if (file.IsOpen()) files_.push_back(std::move(file));
}

void FlushGroup::AddFolderOf(std::string_view path) { folders_.push_back(FolderOf(ToNativePath(path))); }

bool FlushGroup::Wait() {
  std::vector<File> files = std::move(files_);
  std::vector<std::string> folders = std::move(folders_);
  files_.clear(), folders_.clear();
  for (const File& file : files)
    if (file.writable_) AnnounceStep(FileStep::Flush);
  for (size_t i = 0; i < folders.size(); ++i) AnnounceStep(FileStep::FlushFolder);
  // One flush per thread, the last on the calling one.
  std::vector<std::function<void()>> flushes;
  std::vector<char> flushed(files.size(), 1);
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].writable_) flushes.push_back([&files, &flushed, i] { flushed[i] = files[i].SyncData(); });
  for (const std::string& folder : folders) flushes.push_back([&folder] { SyncFolder(folder); });
  std::vector<std::thread> helpers;
  helpers.reserve(flushes.size());  // no reallocation once threads run
  for (size_t i = 0; i + 1 < flushes.size(); ++i) {
    try {
      helpers.emplace_back(flushes[i]);
    } catch (const std::exception&) {
      flushes[i]();  // no thread to be had: this one waits its turn
    }
  }
  if (!flushes.empty()) flushes.back()();
  for (std::thread& helper : helpers) helper.join();
  bool all = true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!flushed[i]) {
      all = false;
      t_lastError = files[i].error_;
    }
    files[i].Close();
  }
  return all;
}

}  // namespace win32
