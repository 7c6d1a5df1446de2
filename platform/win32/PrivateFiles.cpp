/*
 * Keeps fetched files in folders that belong to the user alone, and removes, marks executable or
 * starts them. Folder paths come in and go out in the program's ANSI code page and are turned into
 * UTF-8 just before a system call. Apart from starting a program, the calls refuse a link as the
 * last part of a path and work through descriptors where a check must still hold when it is acted
 * on.
 */
#include "platform/win32/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/win32/CodePage.h"

extern char** environ;

namespace win32 {

namespace {

// Makes one folder 0700 when missing; true when it is then a directory of
// the user's own that nobody else may enter.
bool EnsurePrivateDirectory(const std::string& path, bool mustBePrivate) {
  // A folder that already exists is not an error here; it goes on to the same checks as a new one.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // An existing folder is refused, not repaired: mode 0750 leaves 050 under the mask and fails,
  // 0700 leaves 0.
  return !mustBePrivate || (info.st_mode & 077) == 0;
}

std::string ChildPath(const std::string& folder, const std::string& name) {
  return AnsiToUtf8(folder) + "/" + name;
}

int OpenFolder(const std::string& folder) {
  return ::open(AnsiToUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string GetPrivateCacheFolder(const std::string& product, const std::string& name) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache && *cache == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return {};
    base = std::string(home) + "/.cache";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The cache folder itself may be shared by the user's programs; ours below it is private.
  if (!EnsurePrivateDirectory(base, false)) return {};
  // Each level is made and checked before the next, since mkdir makes only one; a missing parent
  // of the base gives "".
  std::string productFolder = base + "/" + product;
  if (!EnsurePrivateDirectory(productFolder, true)) return {};
  std::string folder = productFolder + "/" + name;
  if (!EnsurePrivateDirectory(folder, true)) return {};
  return Utf8ToAnsi(folder);
}

int DeleteRegularFiles(const std::string& folder) {
  int dirFd = OpenFolder(folder);
  if (dirFd < 0) return 0;
  // From here the stream owns dirFd, so closedir closes it; the descriptor stays usable for
  // fstatat and unlinkat until then.
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return 0;
  }
  // Names are gathered first, because removing entries during readdir may disturb the listing.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      names.emplace_back(entry->d_name);
  }
  int deleted = 0;
  for (const std::string& name : names)
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++deleted;
  ::closedir(dir);
  return deleted;
}

bool DeletePrivateFile(const std::string& folder, const std::string& name) {
  int dirFd = OpenFolder(folder);
  if (dirFd < 0) return false;
  struct stat info {};
  // A missing file counts as gone. After any other failure info stays zeroed, so the regular-file
  // test fails and the result is false.
  bool gone = ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  if (!gone && S_ISREG(info.st_mode)) gone = ::unlinkat(dirFd, name.c_str(), 0) == 0;
  ::close(dirFd);
  return gone;
}

bool MakeOwnerExecutable(const std::string& folder, const std::string& name) {
  int fd = ::open(ChildPath(folder, name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Check and mode change use one descriptor, so a file swapped in under the name meanwhile is not
  // touched.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

bool SpawnProgram(const std::string& path, const std::string& workingFolder) {
  std::string program = AnsiToUtf8(path);
  std::string folder = AnsiToUtf8(workingFolder);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // With an empty folder the child keeps the caller's working directory.
  bool ok = folder.empty() || posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
  pid_t child = 0;
  if (ok) {
    char* argv[] = {program.data(), nullptr};
    ok = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

ExclusiveFile::~ExclusiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ExclusiveFile::Create(const std::string& folder, const std::string& name) {
  if (fd_ >= 0) Close();
  fd_ = ::open(ChildPath(folder, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd_ >= 0;
}

bool ExclusiveFile::Write(const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    // write may take less than asked: of 10 bytes with 4 taken, the next turn sends the other 6.
    ssize_t n = ::write(fd_, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool ExclusiveFile::Close() {
  if (fd_ < 0) return false;
  bool ok = ::close(fd_) == 0;
  // Cleared even when close fails, so the destructor won't close a reused number.
  fd_ = -1;
  return ok;
}

}  // namespace win32
