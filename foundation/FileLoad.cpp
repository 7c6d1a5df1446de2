/*
 * Loads whole files from disk or pack into zero-padded buffers, and writes files so that the
 * target is replaced only by a finished copy. LoadFile lets FindFile decide where the bytes come
 * from. PrepareFileSafely fills a temporary file and hands it to a PreparedWrite, which owns it
 * until Commit moves it over the target or Discard deletes it.
 */
#include "foundation/FileLoad.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/PackArchive.h"

namespace {
// Prefix of the temporary files of a safe write.
}  // namespace

int FileHandle::Open(const char* path, win32::File::Mode mode) {
  Close();
  // The result is not checked here: if the folders cannot be made, the open below fails and
  // reports the error.
  if (mode != win32::File::Mode::Read) win32::MakeSureDirectoryPathExists(path);
  if (!file_.Open(path, mode)) {
    lastError_ = file_.LastError();
    return 0;
  }
  lastError_ = 0;
  return 1;
}

void FileHandle::Close() {
  if (file_.IsOpen()) {
    file_.Flush();  // a read handle skips the sync
    file_.Close();
  }
}

FileBuffer LoadFile(const char* path, uint32_t* sizeOut, uint32_t mostBytes) {
  FileInfo info;
  uint32_t inPack = 0;
  if (!FindFile(path, &info, &inPack)) {
    LogPrintf("%s is not found.\r\n", LoggedPath(path));
    return {};
  }
  if (info.attributes & win32::FILE_ATTRIBUTE_DIRECTORY) {
    // A folder, loose or packed, has no bytes to load.
    LogPrintf("%s is a folder.\r\n", LoggedPath(path));
    return {};
  }
  uint32_t n = static_cast<uint32_t>(info.size);
  if (mostBytes != 0 && mostBytes < n) n = mostBytes;

  // The nothrow form turns a lack of memory into an empty result. With a 10-byte file and a limit
  // of 4, this reserves 8 bytes, the last 4 zero.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(n) + kLoadPadding]);
  if (!bytes) return {};
  std::memset(bytes.get() + n, 0, kLoadPadding);

  bool ok = false;
  uint32_t count = 0;
  if (inPack) {
    ok = ReadPackEntry(path, bytes.get(), n, &count);
    count = std::min<uint32_t>(n, static_cast<uint32_t>(info.size));
  } else {
    FileHandle handle;
    if (handle.Open(info.name.c_str(), win32::File::Mode::Read)) {
      count = handle.file().Read(bytes.get(), n, &ok);
      handle.Close();
    }
    // A file that shrank since it was found leaves no stale bytes.
    if (ok && count < n) std::memset(bytes.get() + count, 0, n - count);
  }
  // Set even when the read failed, but left untouched by the earlier returns, so success is judged
  // by the returned buffer.
  if (sizeOut) *sizeOut = count;
  if (!ok) return {};
  return FileBuffer(std::move(bytes), count);
}

PreparedWrite PrepareFileSafely(const char* path, const void* bytes, uint32_t count, win32::FlushGroup* flushLater) {
  PreparedWrite prepared;
  if (!path || !*path) return prepared;
  std::string target = path;
  // The temporary file lives in the target's folder, so the final rename
  // replaces the target in one step; missing folders are made first.
  if (!win32::MakeSureDirectoryPathExists(target)) return prepared;
  size_t sep = win32::FindLastSeparator(target);
  std::string folder = sep == std::string::npos ? std::string() : target.substr(0, sep);
  std::string temp = win32::GetTempFileName(folder, kSafeWriteTempPrefix);
  if (temp.empty()) return prepared;

  win32::File file;
  bool ok = file.Open(temp, win32::File::Mode::CreateAlways);
  // Null bytes or a zero count leave an empty file, which still counts as success.
  if (ok && bytes && count > 0) ok = file.Write(bytes, count);
  if (ok && flushLater)
    flushLater->Add(std::move(file));
  else if (ok)
    ok = file.Flush();
  file.Close();
  if (!ok) {
    win32::DeleteFile(temp);
    return prepared;
  }
  prepared.temp_ = std::move(temp);
  prepared.target_ = std::move(target);
  return prepared;
}

PreparedWrite::PreparedWrite(PreparedWrite&& other) noexcept
    : temp_(std::move(other.temp_)), target_(std::move(other.target_)) {
  // A moved-from string may still hold text; clearing it keeps the other object's destructor from
  // deleting the file now owned here.
  other.temp_.clear();
}

PreparedWrite& PreparedWrite::operator=(PreparedWrite&& other) noexcept {
  // Without this test a self-move would discard its own pending file.
  if (this != &other) {
    Discard();
    temp_ = std::move(other.temp_);
    target_ = std::move(other.target_);
    other.temp_.clear();
  }
  return *this;
}

bool PreparedWrite::Commit(win32::FolderFlush flush) {
  if (temp_.empty()) return false;
  const bool ok = win32::MoveFileReplace(temp_, target_, flush);
  if (!ok) win32::DeleteFile(temp_);
  // Cleared on success and failure alike, so a second Commit returns false and the destructor has
  // nothing to delete.
  temp_.clear();
  return ok;
}

void PreparedWrite::Discard() {
  if (temp_.empty()) return;
  win32::DeleteFile(temp_);
  temp_.clear();
}

int WriteFileSafely(const char* path, const void* bytes, uint32_t count) {
  PreparedWrite prepared = PrepareFileSafely(path, bytes, count);
  return prepared && prepared.Commit() ? 1 : 0;
}
