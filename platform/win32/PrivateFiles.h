#pragma once
// A folder of the user's own for files the program fetched and may start:
// made with mode 0700 and refused unless it is a real directory owned by
// the user; its files are made new (never through a link, never over an
// existing file) with mode 0600, and only a checked file is made
// executable and started, with an argument vector and no shell.

#include <cstdint>
#include <string>

namespace win32 {

/// "$XDG_CACHE_HOME/<product>/<name>" (else "~/.cache/..."), made 0700 when
/// missing (CP932); "" when it cannot be made or is not the user's own
/// directory (a link, another owner, open to others).
std::string GetPrivateCacheFolder(const std::string& product, const std::string& name);
/// Deletes every regular file directly in the folder (no folders, and no
/// link is followed); the number deleted.
int DeleteRegularFiles(const std::string& folder);
/// Deletes one regular file of the folder (not through a link); true when it is gone.
bool DeletePrivateFile(const std::string& folder, const std::string& name);
/// Makes a file of the folder executable by its owner only (0700), not through a link.
bool MakeOwnerExecutable(const std::string& folder, const std::string& name);
/// Starts a program by its path with the argument vector {path} in the
/// working folder, without a shell or a search of PATH; true when started.
bool SpawnProgram(const std::string& path, const std::string& workingFolder);

/// A new file of a private folder, written in pieces.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  /// Makes the file new (an existing file or link of that name: false), mode 0600.
  bool Create(const std::string& folder, const std::string& name);
  /// Writes every byte; false on a failed or short write.
  bool Write(const void* bytes, size_t count);
  /// Closes; false when the system reported a failed write.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace win32
