#pragma once
// Files and folders. Paths come from the program as code page 932 byte
// strings in Windows form ("data\btlMap.dat", any letter case); they are
// mapped to the disk here: `\` becomes `/` (never a trail byte of a
// double-byte character), each existing component is matched without regard
// to case, and the names are converted to UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

/// Win32 error codes the program looks at.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
/// Another process holds the file; callers that copy or delete saves wait and try again.
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_USER_MAPPED_FILE = 1224;

/// The steps that change files, each announced to the step hook before it happens.
/// FlushFolder follows every rename unless the caller batches renames whose order among themselves does
/// not matter and flushes the folder once after the batch: the folder's entries reach the disk, so the
/// order that matters survives a power cut as well as a killed process.
enum class FileStep { Create, Write, Flush, Rename, Unlink, FlushFolder };
/// Whether a rename flushes its folder at once or leaves that to one `FlushFolder` after its batch.
enum class FolderFlush { Now, Later };
/// Called before every file-changing step (tests cut an operation off at a chosen step).
using FileStepHook = void (*)(FileStep step);
/// Installs the hook (null: none).
void SetFileStepHook(FileStepHook hook);

/// One directory entry as FindFirstFile reports it. Times are FILETIME
/// values: 100-nanosecond ticks since 1601-01-01 UTC.
struct FindData {
  std::string name;  ///< the entry's own name, code page 932
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t lastAccessTime = 0;
  uint64_t lastWriteTime = 0;
};

/// True for a path that names its own root: "/…" here, or a drive or UNC path.
bool IsAbsolutePath(std::string_view path);
/// Index of the last separator (`\` or `/`, never a trail byte), or npos.
size_t FindLastSeparator(std::string_view path);
/// The disk path (UTF-8) of a program path.
std::string ToNativePath(std::string_view path);
/// A program path as this system writes it, for texts a person reads (the log): every separator `\`
/// becomes `/`, a trail byte of a double-byte character stays; still code page 932, letters as given.
std::string ShownPath(std::string_view path);

/// True when the name matches the pattern: "*" any run, "?" one byte,
/// ASCII letters in any case. Packs and loose files share it.
bool MatchWildcard(std::string_view pattern, std::string_view name);

/// The first entry matching a path whose last component may hold "*" and "?"
/// (matched without regard to case); false when there is none.
bool FindFirstFile(std::string_view path, FindData& data);
/// Every entry matching such a path, in name order ("." and ".." left out).
std::vector<FindData> FindFiles(std::string_view path);

/// Creates every missing folder above the last separator of the path.
bool MakeSureDirectoryPathExists(std::string_view path);
/// Renames a file over another one, replacing it, and flushes the target's folder (or leaves that to
/// the caller's `FlushFolder`).
bool MoveFileReplace(std::string_view from, std::string_view to, FolderFlush flush = FolderFlush::Now);
/// Brings the entries of the folder that holds the path to the disk: every rename made in it before
/// survives a power cut. A folder that cannot be synced (some file systems refuse) fails nothing.
void FlushFolder(std::string_view path);
bool DeleteFile(std::string_view path);
/// Makes the target name a second name of the existing file (CreateHardLink under a temporary name
/// prefix + four hexadecimal digits + ".tmp" in the target's folder, then a rename over the target), so
/// the target is replaced in one step without copying. For files that are only ever replaced, never
/// written in place. False (with the error code) when the file system has no such links. The folder is
/// flushed as `MoveFileReplace` does.
bool ReplaceWithHardLink(std::string_view existing, std::string_view target, std::string_view tempPrefix,
                         FolderFlush flush = FolderFlush::Now);
/// Creates an empty file named prefix + four hexadecimal digits + ".tmp" in
/// the folder ("" is the current folder) and returns its path, or "" on failure.
std::string GetTempFileName(std::string_view folder, std::string_view prefix);

/// Folder listings are kept current by the kernel's change events where it watches the folder; tests
/// turn those off to exercise the listings that hold by the folders' stamps alone.
void SetFolderChangeEventsForTest(bool use);

/// The error code of the calling thread's last failed file call.
uint32_t GetLastError();

/// One open file.
class File {
 public:
  enum class Mode {
    Read,          ///< existing file, reading
    CreateAlways,  ///< writing, created or emptied
    OpenAlways,    ///< writing, created when missing, kept otherwise
  };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(std::string_view path, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }
  /// Reads up to count bytes; returns the count read, sets ok on an error.
  uint32_t Read(void* bytes, uint32_t count, bool* ok = nullptr);
  /// Reads up to count bytes at offset without moving the file position;
  /// returns the count read, sets ok on an error.
  uint32_t ReadAt(uint64_t offset, void* bytes, uint32_t count, bool* ok = nullptr);
  /// Writes every byte or fails; a short write is a failure.
  bool Write(const void* bytes, size_t count);
  /// Brings the written bytes to the disk; a file opened for reading has
  /// none, so nothing is synced.
  bool Flush();
  bool SeekToEnd();
  bool Seek(uint64_t offset);
  uint64_t Size() const;
  void Close();
  uint32_t LastError() const { return error_; }

 private:
  template <class ReadSome>
  uint32_t ReadAll(void* bytes, uint32_t count, bool* ok, ReadSome readSome);

  friend class FileView;
  friend class FlushGroup;
  /// fsync; the error kept on failure.
  bool Sync();
  /// The write itself, after its step is announced.
  bool WriteAll(const void* bytes, size_t count);
  int fd_ = -1;
  bool writable_ = false;
  uint32_t error_ = 0;
};

/// A read-only view of a whole file in memory (MapViewOfFile), so that its
/// bytes are read without a system call each. Empty when the file is empty
/// or cannot be mapped; the view stays valid after the file is closed.
class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;

  /// Maps the open file whole; false when it cannot be mapped.
  bool Map(const File& file);
  void Unmap();
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

/// Flushes that do not depend on one another (written files' data, folders' entries), made together at
/// the end of a batch of writes and renames instead of after each. Nothing is flushed before `Wait`; a
/// group dropped unwaited closes its files unflushed.
class FlushGroup {
 public:
  FlushGroup() = default;
  FlushGroup(const FlushGroup&) = delete;
  FlushGroup& operator=(const FlushGroup&) = delete;
  /// Takes a file open for writing; `Wait` flushes and closes it.
  void Add(File file);
  /// Adds the folder that holds the path (its renames so far reach the disk).
  void AddFolderOf(std::string_view path);
  /// Starts every flush in the order added (the files, then the folders), each announced, and waits for
  /// them; false when a file could not be flushed (a folder that cannot be synced fails nothing, as with
  /// `FlushFolder`). The group is empty afterwards.
  bool Wait();

 private:
  std::vector<File> files_;
  std::vector<File> folders_;  ///< the folders, open for reading
};

}  // namespace win32
