#pragma once
// Copy, exchange and deletion of whole slots (save file, snapshot and slot
// table entry), so that a failed step or a kill at any moment leaves each
// slot as it was or with its new contents. Every file a commit writes is a
// temporary file in the save folder renamed over its target; a journal work
// file names the operation and which backups it made while its commit runs,
// and the next start rolls an operation it finds back from its backups (or
// forward when every target already holds its new contents). A backup is
// read whole, as the loader reads a save, before it replaces anything. An
// operation that cannot be replayed (its journal damaged, a backup gone or
// damaged) leaves the slots as they are and keeps the journal and every work
// file under another name; the log names each file kept, restored or removed.

#include <cstdint>
#include <string>

#include "platform/win32/Files.h"

/// The file number that names the work files.
inline constexpr int kWorkFileNumber = 111;
/// Busy files are tried this many times in all, this many milliseconds apart.
inline constexpr int kFileRetryAttempts = 10;
inline constexpr int kFileRetryWaitMs = 50;
/// `CopyFileWithRetry` and `DeleteFileWithRetry` for a failure without an error code.
inline constexpr int32_t kFileErrorUnknown = -1;

/// The work file of number 111 with the extension (".body.bak", ".a.snap.wrk", ".op", …).
std::string WorkFilePath(const char* extension);

/// `CopyFileWithRetry`: copies the source over the destination through a temporary file and a rename;
/// 0, or the Windows error code (3 for an empty name, 2 for a missing source). A batch flushes the folder
/// once after its renames (`FolderFlush::Later`).
int32_t CopyFileWithRetry(const std::string& destination, const std::string& source,
                          win32::FolderFlush flush = win32::FolderFlush::Now);
/// `DeleteFileWithRetry`: 0 when deleted or absent, else the error code.
int32_t DeleteFileWithRetry(const std::string& path);
/// `CopyOrClearFile`: true when the destination now equals the source, or the source is missing and the
/// destination is gone too.
bool CopyOrClearFile(const std::string& destination, const std::string& source,
                     win32::FolderFlush flush = win32::FolderFlush::Now);

/// `CopySaveSlot`: true when the destination (0-99) holds a copy of the source (0-109).
bool CopySaveSlot(int destination, int source);
/// `ExchangeSaveSlots`: true when the two normal slots have exchanged their contents.
bool ExchangeSaveSlots(int first, int second);
/// `DeleteSaveSlot`: true when the normal slot's save file is gone.
bool DeleteSaveSlot(int slot);

/// Start-up, before the slot table loads: settles the pictures cut-off saves left aside, finishes or rolls
/// back an operation whose journal remains (or keeps its files aside when it cannot be replayed) and
/// deletes the remaining work files and stray temporary files of the save folder. True when an operation
/// was found.
bool RecoverSlotOperation();
