#include "platform/win32/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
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

// Every call that changes the disk is made here, named by its step: the one place the step hook sees.
template <class Call>
auto ChangeDisk(FileStep step, Call&& call) {
  if (FileStepHook hook = g_fileStepHook.load(std::memory_order_relaxed)) hook(step);
  return call();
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

// Folder listings keyed by their disk path, so that a case-insensitive look-up need not read the folder
// each time; the only cache of the path mapping. A listing whose folder the kernel agreed to watch (inotify)
// is kept current by the change events: every entry created, renamed or deleted in the folder is applied
// before the listing is used again. A folder the kernel will not watch (no change events to be had, or
// too many watches) holds its listing while the folder's modification time is unchanged.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec mtime{};
  timespec readAt{};  // the clock when the folder was read
  int watch = -1;     // the change events' watch keeping it current, or -1
  // (lower-case name, real name): equal lower-case names answer with the least real name.
  std::set<std::pair<std::string, std::string>> names;
};
std::mutex g_listingLock;
std::map<std::string, Listing> g_listings;
// The change events' descriptor (made on first use), and the listings each watch keeps current.
int g_events = -1;
bool g_eventsMade = false;
bool g_eventsWanted = true;
std::multimap<int, std::string> g_watched;
constexpr size_t kMaxWatchedFolders = 32;
constexpr size_t kMaxListings = 256;

// File systems stamp a folder from a coarse clock (up to seconds on some), so
// a name added soon after the folder was read may leave the stamp unchanged:
// a listing read this close to the folder's stamp is read again.
constexpr time_t kStampGrainSeconds = 2;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool ListingStillTrue(const Listing& listing, const struct stat& st) {
  if (listing.device != st.st_dev || listing.inode != st.st_ino) return false;
  if (listing.watch >= 0) return true;
  if (!SameTime(listing.mtime, st.st_mtim)) return false;
  const timespec& read = listing.readAt;
  return read.tv_sec > st.st_mtim.tv_sec + kStampGrainSeconds ||
         (read.tv_sec == st.st_mtim.tv_sec + kStampGrainSeconds && read.tv_nsec >= st.st_mtim.tv_nsec);
}

// Forgets a listing (the lock is held); its watch goes with the last listing it keeps.
void DropListing(std::map<std::string, Listing>::iterator it) {
  if (const int watch = it->second.watch; watch >= 0) {
    bool shared = false;
    for (auto [w, end] = g_watched.equal_range(watch); w != end;) {
      if (w->second == it->first) w = g_watched.erase(w);
      else shared = true, ++w;
    }
    if (!shared && g_events >= 0) ::inotify_rm_watch(g_events, watch);
  }
  g_listings.erase(it);
}

void DropWatchedListings(int watch) {
  for (auto [w, end] = g_watched.equal_range(watch); w != end; w = g_watched.erase(w)) {
    auto it = g_listings.find(w->second);
    if (it != g_listings.end()) g_listings.erase(it);
  }
}

void DropEveryWatchedListing() {
  for (auto it = g_listings.begin(); it != g_listings.end();) {
    if (it->second.watch >= 0) it = g_listings.erase(it);
    else ++it;
  }
  g_watched.clear();
}

// The change events' descriptor of this process, or -1 (the lock is held).
int EventsDescriptor() {
  if (!g_eventsMade) {
    g_eventsMade = true;
    g_events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return g_events;
}

// Applies every change event waiting (the lock is held).
void ApplyChangeEvents() {
  const int fd = EventsDescriptor();
  if (fd < 0 || g_watched.empty()) return;
  alignas(inotify_event) char buffer[16384];
  // A read returns every event waiting that fits: one with room left for the longest event emptied the
  // queue, and what comes after it is a later change.
  constexpr ssize_t kDrained = ssize_t(sizeof buffer - sizeof(inotify_event) - NAME_MAX - 1);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: every watched folder is read again.
        for (auto& [watch, key] : g_watched) ::inotify_rm_watch(fd, watch);
        DropEveryWatchedListing();
        continue;
      }
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        DropWatchedListings(event->wd);
        if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(fd, event->wd);
        continue;
      }
      if (event->len == 0) continue;
      const std::string name(event->name);
      const bool added = event->mask & (IN_CREATE | IN_MOVED_TO);
      for (auto [w, end] = g_watched.equal_range(event->wd); w != end; ++w) {
        auto it = g_listings.find(w->second);
        if (it == g_listings.end()) continue;
        std::pair<std::string, std::string> entry(AsciiLower(name), name);
        if (added) it->second.names.insert(std::move(entry));
        else it->second.names.erase(entry);
      }
    }
    if (n <= kDrained) return;
  }
}

// The current listing of a folder, or null when it cannot be read (the lock is held).
const Listing* CurrentListing(const std::string& dir) {
  const char* path = dir.empty() ? "." : dir.c_str();
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  ApplyChangeEvents();
  auto it = g_listings.find(dir);
  if (it != g_listings.end()) {
    if (ListingStillTrue(it->second, st)) return &it->second;
    DropListing(it);
  }
  if (g_listings.size() >= kMaxListings) {
    for (auto drop = g_listings.begin(); drop != g_listings.end();) DropListing(drop++);
  }
  Listing listing;
  ::clock_gettime(CLOCK_REALTIME, &listing.readAt);
  // The watch comes before the reading: a change made meanwhile is applied after it, never lost.
  const int events = g_eventsWanted && g_watched.size() < kMaxWatchedFolders ? EventsDescriptor() : -1;
  int watch = events >= 0 ? ::inotify_add_watch(events, path,
                                                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR)
                          : -1;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat read;
  if (fd < 0 || ::fstat(fd, &read) != 0) {
    if (fd >= 0) ::close(fd);
    if (watch >= 0 && g_watched.find(watch) == g_watched.end()) ::inotify_rm_watch(events, watch);
    return nullptr;
  }
  listing.device = read.st_dev, listing.inode = read.st_ino, listing.mtime = read.st_mtim;
  if (watch >= 0 && (read.st_dev != st.st_dev || read.st_ino != st.st_ino)) {
    if (g_watched.find(watch) == g_watched.end()) ::inotify_rm_watch(events, watch);
    watch = -1;
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    if (watch >= 0 && g_watched.find(watch) == g_watched.end()) ::inotify_rm_watch(events, watch);
    return nullptr;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.names.emplace(AsciiLower(name), std::move(name));
  }
  ::closedir(d);
  listing.watch = watch;
  Listing& kept = g_listings[dir] = std::move(listing);
  if (watch >= 0) {
    g_watched.emplace(watch, dir);
    ApplyChangeEvents();  // the changes made while the folder was read
    // (An event that ended the watch has dropped the listing: it is read again next time.)
    auto again = g_listings.find(dir);
    return again == g_listings.end() ? nullptr : &again->second;
  }
  return &kept;
}

enum class Folded { Found, Absent, Unreadable };

// The real name of the entry of the folder that matches the name without regard to case.
Folded FindFolded(const std::string& dir, const std::string& name, std::string& real) {
  std::lock_guard<std::mutex> lock(g_listingLock);
  const Listing* listing = CurrentListing(dir);
  if (!listing) {
    // Read once more on a failure the events may have caused (the folder dropped while it was read).
    listing = CurrentListing(dir);
    if (!listing) return Folded::Unreadable;
  }
  const std::string lower = AsciiLower(name);
  auto it = listing->names.lower_bound({lower, std::string()});
  if (it == listing->names.end() || it->first != lower) return Folded::Absent;
  real = it->second;
  return Folded::Found;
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

void FillFindData(const struct stat& st, const std::string& realName, FindData& data) {
  data.name = Utf8ToAnsi(realName);
  data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) data.attributes |= FILE_ATTRIBUTE_READONLY;
  data.creationTime = ToFileTime(st.st_ctim);
  data.lastAccessTime = ToFileTime(st.st_atim);
  data.lastWriteTime = ToFileTime(st.st_mtim);
}

bool FillFindData(const std::string& native, const std::string& realName, FindData& data) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return false;
  FillFindData(st, realName, data);
  return true;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

/// A program path split into its disk folder and last component.
struct Resolved {
  std::string programFolder;  ///< the program's spelling of the folder
  std::string folder;         ///< the disk folder
  std::string last;           ///< the last component, UTF-8
  bool unconfirmed = false;   ///< the folder is the spelling asked for, not looked at yet
};

// The disk folder of a program folder. Without `lookUp`, the spelling asked for. With it, each component
// is looked for as spelt, and one missing so is found in its folder's listing in another letter case.
std::string ResolveComponents(std::string_view programFolder, bool lookUp) {
  std::vector<std::string> parts = SplitComponents(programFolder);
  std::string native;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string comp = AnsiToUtf8(parts[i]);
    if (i == 0 && comp.empty()) {  // leading separator: the root
      native = "/";
      continue;
    }
    if (comp.empty()) continue;  // doubled separators
    if (lookUp && comp != "." && comp != ".." && !Exists(JoinNative(native, comp))) {
      std::string real;
      if (FindFolded(native, comp, real) == Folded::Found)
        comp = std::move(real);
      else
        lookUp = false;  // nothing below a missing folder is there to find
    }
    native = JoinNative(native, comp);
  }
  return native;
}

void ResolveWhole(Resolved& r) {
  r.unconfirmed = false;
  r.folder = ResolveComponents(r.programFolder, true);
}

// Splits the path; the folder is taken as spelt until a call finds it is not there. Most paths name their
// folders as they are on disk, and a call on the file itself shows that at no extra cost.
Resolved ResolveFolder(std::string_view path) {
  Resolved r;
  const size_t sep = FindLastSeparator(path);
  if (sep == std::string_view::npos) {
    r.last = AnsiToUtf8(path);
    return r;
  }
  r.programFolder.assign(path.substr(0, sep));
  r.last = AnsiToUtf8(path.substr(sep + 1));
  r.folder = ResolveComponents(r.programFolder, false);
  r.unconfirmed = true;
  return r;
}

// Makes sure a folder taken as spelt is there, resolving it when it is not.
void Confirm(Resolved& r) {
  if (!r.unconfirmed) return;
  r.unconfirmed = false;
  struct stat st;
  if (::stat(r.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  ResolveWhole(r);
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }

void SetFolderChangeEventsForTest(bool use) {
  std::lock_guard<std::mutex> lock(g_listingLock);
  g_eventsWanted = use;
  const int fd = EventsDescriptor();
  for (auto& [watch, key] : g_watched)
    if (fd >= 0) ::inotify_rm_watch(fd, watch);
  DropEveryWatchedListing();
}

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

std::string ShownPath(std::string_view path) {
  std::string shown(path);
  for (size_t i = 0; i < shown.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<unsigned char>(shown[i])) && i + 1 < shown.size())
      ++i;
    else if (shown[i] == '\\')
      shown[i] = '/';
  }
  return shown;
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
  ChangeDisk(FileStep::FlushFolder, [&] { SyncFolder(FolderOf(nativePath)); });
}

// What mapping a path learnt of the entry it names, so that callers need not look again.
struct Seen {
  bool found = false;   ///< `st` is the entry's own status (lstat), found under the spelling asked for
  bool absent = false;  ///< no entry answers to the name in any letter case; `error` says why
  int error = 0;
  struct stat st {};
};

// How a name is looked for: as spelt first, or only in the folder's listing, where the caller needs no
// answer about the spelling asked for (it has just tried that, or creates under it only if it is free).
enum class Spelt { LookFirst, Skip };

std::string NativePath(Resolved& r, Seen* seen = nullptr, Spelt spelt = Spelt::LookFirst) {
  if (r.last.empty()) {
    Confirm(r);
    return r.folder;
  }
  if (HasWildcard(r.last)) {
    Confirm(r);
    return JoinNative(r.folder, r.last);
  }
  std::string native = JoinNative(r.folder, r.last);
  // A name found as spelt shows the folder above it is there too; so does a listing of the folder.
  int error = ENOENT;
  auto lookAsSpelt = [&] {
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0) {
      if (seen) seen->found = true, seen->st = st;
      return true;
    }
    error = errno;
    return false;
  };
  if (spelt == Spelt::LookFirst && lookAsSpelt()) return native;
  std::string real;
  Folded folded = FindFolded(r.folder, r.last, real);
  if (folded == Folded::Unreadable && r.unconfirmed) {
    Confirm(r);
    native = JoinNative(r.folder, r.last);
    if (lookAsSpelt()) return native;
    folded = FindFolded(r.folder, r.last, real);
  }
  if (folded == Folded::Found) {
    native = JoinNative(r.folder, real);
  } else if (seen) {
    seen->absent = true;
    seen->error = error;
  }
  return native;
}

// Runs a system call on an existing entry (`call` gives false with errno set). The spelling asked for
// is tried first, under its folder as last resolved: an entry found so is the one mapping the path would
// give. Only a miss maps the path (another letter case, or a folder found again) and tries once more
// where that leads.
template <class Call>
bool OnExisting(std::string_view path, Call call) {
  Resolved r = ResolveFolder(path);
  if (r.last.empty() || HasWildcard(r.last)) return call(NativePath(r));
  const std::string native = JoinNative(r.folder, r.last);
  if (call(native)) return true;
  const int error = errno;
  if (error != ENOENT && error != ENOTDIR) return false;
  const std::string mapped = NativePath(r, nullptr, Spelt::Skip);
  if (mapped == native) {
    errno = error;
    return false;
  }
  return call(mapped);
}

// The disk path of a name to be made only where nothing answers to it (an exclusive create or a link,
// which fail on a name taken as spelt): only another letter case needs looking for.
std::string MapUnusedName(std::string_view path) {
  Resolved r = ResolveFolder(path);
  return NativePath(r, nullptr, Spelt::Skip);
}

// Opens an entry, trying the spelling asked for first; a miss opens where mapping the path leads, and
// with `create` makes the file there. -1 with errno set when it cannot.
int OpenMapped(std::string_view path, int flags, bool create) {
  Resolved r = ResolveFolder(path);
  if (r.last.empty() || HasWildcard(r.last))
    return ::open(NativePath(r).c_str(), flags | (create ? O_CREAT : 0), 0644);
  std::string native = JoinNative(r.folder, r.last);
  const int fd = ::open(native.c_str(), flags, 0644);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  const int error = errno;
  std::string mapped = NativePath(r, nullptr, Spelt::Skip);
  if (mapped == native && !create) {
    errno = error;
    return -1;
  }
  return ::open(mapped.c_str(), flags | (create ? O_CREAT : 0), 0644);
}

// Opens the disk folder that holds the path's last component, for a flush (-1 when there is none). A
// folder last resolved is opened at once; only when it is gone is it resolved again.
int OpenFolderOf(std::string_view path) {
  Resolved r = ResolveFolder(path);
  auto open = [](const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  if (r.last.empty()) return open(FolderOf(NativePath(r)));
  // The last component's spelling cannot move the folder.
  const int fd = open(FolderOf(JoinNative(r.folder, r.last)));
  if (fd >= 0 || !r.unconfirmed) return fd;
  ResolveWhole(r);
  return open(FolderOf(JoinNative(r.folder, r.last)));
}

}  // namespace

std::string ToNativePath(std::string_view path) {
  Resolved r = ResolveFolder(path);
  return NativePath(r);
}

std::vector<FindData> FindFiles(std::string_view path) {
  std::vector<FindData> found;
  Resolved r = ResolveFolder(path);
  if (r.last.empty()) return found;
  if (!HasWildcard(r.last)) {
    FindData data;
    Seen seen;
    std::string native = NativePath(r, &seen);
    size_t slash = native.find_last_of('/');
    std::string realName = slash == std::string::npos ? native : native.substr(slash + 1);
    // The entry's own status serves unless it is a link, which is followed.
    if (seen.found && !S_ISLNK(seen.st.st_mode)) {
      FillFindData(seen.st, realName, data);
      found.push_back(std::move(data));
    } else if (seen.absent) {
      SetError(seen.error);
    } else if (FillFindData(native, realName, data)) {
      found.push_back(std::move(data));
    } else {
      SetError(errno);
    }
    return found;
  }
  Confirm(r);
  const std::string pattern = r.last == "*.*" ? "*" : r.last;
  // In name order without regard to case (the listing's own order).
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(g_listingLock);
    const Listing* listing = CurrentListing(r.folder);
    if (!listing) {
      SetError(errno);
      return found;
    }
    for (auto& [lower, real] : listing->names)
      if (MatchWildcard(pattern, real)) names.push_back(real);
  }
  for (auto& name : names) {
    FindData data;
    if (FillFindData(JoinNative(r.folder, name), name, data)) found.push_back(std::move(data));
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
  Resolved r = ResolveFolder(path.substr(0, sep));
  Seen seen;
  std::string folder = NativePath(r, &seen);
  if (folder.empty()) return true;
  if (seen.found && S_ISDIR(seen.st.st_mode)) return true;  // nothing to create
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // Create each missing level from the top down.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    std::string level = folder.substr(0, i);
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
      SetError(errno);
      return false;
    }
  }
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return false;
  }
  return true;
}

bool MoveFileReplace(std::string_view from, std::string_view to, FolderFlush flush) {
  const std::string target = ToNativePath(to);
  if (!ChangeDisk(FileStep::Rename, [&] {
        return OnExisting(
            from, [&](const std::string& native) { return ::rename(native.c_str(), target.c_str()) == 0; });
      })) {
    SetError(errno);
    return false;
  }
  if (flush == FolderFlush::Now) FlushFolderOf(target);
  return true;
}

void FlushFolder(std::string_view path) {
  const int folder = OpenFolderOf(path);
  ChangeDisk(FileStep::FlushFolder, [folder] {
    if (folder >= 0) ::fsync(folder);
  });
  if (folder >= 0) ::close(folder);
}

bool DeleteFile(std::string_view path) {
  if (!ChangeDisk(FileStep::Unlink, [&] {
        return OnExisting(path, [](const std::string& native) { return ::unlink(native.c_str()) == 0; });
      })) {
    SetError(errno);
    return false;
  }
  return true;
}

bool ReplaceWithHardLink(std::string_view existing, std::string_view target, std::string_view tempPrefix,
                         FolderFlush flush) {
  Seen source, replaced;
  Resolved sourceFolder = ResolveFolder(existing), targetFolder = ResolveFolder(target);
  const std::string from = NativePath(sourceFolder, &source);
  const std::string native = NativePath(targetFolder, &replaced);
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
    const std::string temp = MapUnusedName(base + std::string(tempPrefix) + digits + ".tmp");
    if (ChangeDisk(FileStep::Create, [&] { return ::link(from.c_str(), temp.c_str()); }) != 0) {
      if (errno == EEXIST) continue;
      SetError(errno);
      return false;
    }
    if (ChangeDisk(FileStep::Rename, [&] { return ::rename(temp.c_str(), native.c_str()); }) != 0) {
      SetError(errno);
      ::unlink(temp.c_str());
      return false;
    }
    if (flush == FolderFlush::Now) FlushFolderOf(native);
    // A target that already was this file keeps the temporary name too (rename does nothing then):
    // told by the two entries mapping saw as spelt, else by a look at the temporary name.
    bool kept;
    if (source.found && (replaced.found || replaced.absent)) {
      kept =
          replaced.found && replaced.st.st_dev == source.st.st_dev && replaced.st.st_ino == source.st.st_ino;
    } else {
      struct stat st;
      kept = ::lstat(temp.c_str(), &st) == 0;
    }
    if (kept) ChangeDisk(FileStep::Unlink, [&] { return ::unlink(temp.c_str()); });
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
    const std::string unused = MapUnusedName(name);
    int fd = ChangeDisk(FileStep::Create, [&] {
      return ::open(unused.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    });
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
      flags |= O_WRONLY | O_TRUNC;
      break;
    case Mode::OpenAlways:
      flags |= O_WRONLY;
      break;
  }
  fd_ = mode == Mode::Read ? OpenMapped(path, flags, false)
                           : ChangeDisk(FileStep::Create, [&] { return OpenMapped(path, flags, true); });
  if (fd_ < 0) {
    SetError(errno);
    error_ = t_lastError;
    return false;
  }
  // A folder opened for writing has failed already; one opened for reading is refused here.
  struct stat st;
  if (mode == Mode::Read && ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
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
  return ChangeDisk(FileStep::Write, [&] { return WriteAll(bytes, count); });
}

bool File::WriteAll(const void* bytes, size_t count) {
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
  return ChangeDisk(FileStep::Flush, [this] { return Sync(); });
}

bool File::Sync() {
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

void FlushGroup::AddFolderOf(std::string_view path) {
  // Held open from here (a folder that cannot be opened is announced all the same, and flushes nothing).
  File folder;
  folder.fd_ = OpenFolderOf(path);
  folders_.push_back(std::move(folder));
}

bool FlushGroup::Wait() {
  std::vector<File> files = std::move(files_);
  std::vector<File> folders = std::move(folders_);
  files_.clear(), folders_.clear();
  // The disk takes a batch's syncs together in about the time of one, so each runs on a thread of its
  // own for this batch alone, the last on the calling one; every thread has ended when this returns.
  // Each is started from the calling thread, in the order added, so the steps are seen there.
  std::vector<std::pair<FileStep, std::function<void()>>> syncs;
  std::vector<char> synced(files.size(), 1);
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].writable_)
      syncs.emplace_back(FileStep::Flush, [&files, &synced, i] { synced[i] = files[i].Sync(); });
  for (const File& folder : folders)
    syncs.emplace_back(FileStep::FlushFolder, [fd = folder.fd_] {
      if (fd >= 0) ::fsync(fd);
    });
  {
    std::vector<std::jthread> helpers;
    for (size_t i = 0; i + 1 < syncs.size(); ++i)
      ChangeDisk(syncs[i].first, [&] { helpers.emplace_back(syncs[i].second); });
    if (!syncs.empty()) ChangeDisk(syncs.back().first, syncs.back().second);
  }
  bool all = true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!synced[i]) {
      all = false;
      t_lastError = files[i].error_;
    }
    files[i].Close();
  }
  return all;
}

}  // namespace win32
