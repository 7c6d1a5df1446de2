#pragma once
// Whole-file reading (loose or packed) and safe whole-file writing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/Files.h"

/// A loaded file: its bytes followed by four zero bytes, so that a text file
/// is also a zero-terminated string. Owned by the caller.
class FileBuffer {
 public:
  FileBuffer() = default;
  FileBuffer(std::unique_ptr<uint8_t[]> bytes, uint32_t size) : bytes_(std::move(bytes)), size_(size) {}

  explicit operator bool() const { return bytes_ != nullptr; }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  const char* c_str() const { return reinterpret_cast<const char*>(bytes_.get()); }
  /// The number of file bytes, without the four zero bytes.
  uint32_t size() const { return size_; }
  std::string_view view() const { return {c_str(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t size_ = 0;
};

/// Four zero bytes follow every loaded file.
inline constexpr uint32_t kLoadPadding = 4;

/// Reads a file whole, loose on disk first, then from the packs. mostBytes
/// limits the read (0: the whole file); sizeOut gets the count read.
FileBuffer LoadFile(const char* path, uint32_t* sizeOut = nullptr, uint32_t mostBytes = 0);

/// The name prefix of the safe write's temporary files ("ZVK" + four hexadecimal digits + ".tmp").
inline constexpr char kSafeWriteTempPrefix[] = "ZVK";

/// Writes count bytes to path through a temporary file in the same folder
/// that then replaces the target; returns 1 on success, 0 on failure.
int WriteFileSafely(const char* path, const void* bytes, uint32_t count);

/// A safe write whose bytes are written and flushed to its temporary file but
/// not yet put in place; dropping it unfinished deletes the temporary file.
class PreparedWrite {
 public:
  PreparedWrite() = default;
  PreparedWrite(const PreparedWrite&) = delete;
  PreparedWrite& operator=(const PreparedWrite&) = delete;
  PreparedWrite(PreparedWrite&& other) noexcept;
  PreparedWrite& operator=(PreparedWrite&& other) noexcept;
  ~PreparedWrite() { Discard(); }

  /// Whether a temporary file waits for its commit.
  explicit operator bool() const { return !temp_.empty(); }
  /// Replaces the target with the temporary file in one step; true when done. The folder is flushed
  /// at once unless the caller flushes it after a batch (`win32::FlushFolder`).
  bool Commit(win32::FolderFlush flush = win32::FolderFlush::Now);
  /// Deletes the temporary file and leaves the target as it was.
  void Discard();

 private:
  friend PreparedWrite PrepareFileSafely(const char* path, const void* bytes, uint32_t count,
                                         win32::FlushGroup* flushLater);
  std::string temp_, target_;
};

/// The first half of WriteFileSafely: the bytes in a flushed temporary file
/// beside the target; an empty result when that failed (the target untouched).
/// Given a group, the file's flush joins it instead: the caller waits for the
/// group before anything relies on the bytes being on disk.
PreparedWrite PrepareFileSafely(const char* path, const void* bytes, uint32_t count,
                                win32::FlushGroup* flushLater = nullptr);

/// The owner of one open file, used by the loader.
class FileHandle {
 public:
  /// Opens the file; creating a file for writing creates its folders first.
  int Open(const char* path, win32::File::Mode mode);
  /// Flushes and closes the file, if one is open.
  void Close();
  win32::File& file() { return file_; }
  uint32_t lastError() const { return lastError_; }

 private:
  win32::File file_;
  uint32_t lastError_ = 0;
};
