#include "frontend/SlotFiles.h"

#include <chrono>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "foundation/Crc32.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "frontend/SaveSnapshot.h"
#include "platform/win32/Files.h"
#include "script/SaveFile.h"

namespace {

constexpr char kSlotModule[] = "saveload";

// ---- the journal ----

/// The journal: magic "KRSJ", operation, two slots, step, which of the operation's work files exist (a
/// bit each, in the order of its list), CRC-32 of the 24 bytes before it.
constexpr char kJournalMagic[4] = {'K', 'R', 'S', 'J'};
constexpr uint32_t kJournalBytes = 28;
constexpr uint32_t kJournalFilesOffset = 20;
constexpr uint32_t kJournalCrcOffset = 24;
enum class SlotOperation : uint32_t { Copy = 1, Exchange = 2, Delete = 3 };
/// The only step a journal records: the commit has begun (backups and work files are complete).
constexpr uint32_t kJournalStepCommit = 1;

constexpr const char* kJournalExtension = ".op";
constexpr const char* kWorkExtensions[] = {".body.bak",   ".snap.bak",   ".snap.wrk",   ".a.body.bak",
                                           ".b.body.bak", ".a.snap.bak", ".b.snap.bak", ".a.snap.wrk",
                                           ".b.snap.wrk"};

struct Journal {
  SlotOperation operation = SlotOperation::Copy;
  int32_t first = 0, second = 0;
  uint32_t files = 0;
};

/// Which of the work files exist, a bit each in the list's order: an empty slot leaves no backup, so only
/// the journal can tell a backup that was never made from one that went missing.
uint32_t PresentFiles(std::span<const char* const> extensions) {
  uint32_t bits = 0;
  for (size_t i = 0; i < extensions.size(); ++i)
    if (FindFile(WorkFilePath(extensions[i]).c_str())) bits |= 1u << i;
  return bits;
}

PreparedWrite PrepareJournal(SlotOperation operation, int first, int second, uint32_t files,
                             win32::FlushGroup* flushLater) {
  uint8_t bytes[kJournalBytes] = {};
  std::memcpy(bytes, kJournalMagic, 4);
  WriteLe32(bytes + 4, uint32_t(operation));
  WriteLe32(bytes + 8, uint32_t(first));
  WriteLe32(bytes + 12, uint32_t(second));
  WriteLe32(bytes + 16, kJournalStepCommit);
  WriteLe32(bytes + kJournalFilesOffset, files);
  WriteCrc32Trailer(bytes + kJournalCrcOffset, bytes, kJournalCrcOffset);
  return PrepareFileSafely(WorkFilePath(kJournalExtension).c_str(), bytes, kJournalBytes, flushLater);
}

bool WriteJournal(SlotOperation operation, int first, int second) {
  PreparedWrite journal = PrepareJournal(operation, first, second, 0, nullptr);
  return journal && journal.Commit();
}

bool ReadJournal(const std::vector<uint8_t>& bytes, Journal& journal) {
  if (bytes.size() != kJournalBytes || std::memcmp(bytes.data(), kJournalMagic, 4) != 0 ||
      CheckCrc32Trailer(bytes.data(), kJournalCrcOffset, bytes.data() + kJournalCrcOffset,
                        kJournalBytes - kJournalCrcOffset) != Crc32Trailer::kGood ||
      ReadLe32(bytes.data() + 16) != kJournalStepCommit)
    return false;
  const uint32_t operation = ReadLe32(bytes.data() + 4);
  journal.first = int32_t(ReadLe32(bytes.data() + 8));
  journal.second = int32_t(ReadLe32(bytes.data() + 12));
  journal.files = ReadLe32(bytes.data() + kJournalFilesOffset);
  const bool normal = journal.first >= 0 && journal.first < kNormalSlotCount;
  switch (operation) {
    case uint32_t(SlotOperation::Copy):
      journal.operation = SlotOperation::Copy;
      return normal && journal.second >= 0 && journal.second < kSlotCount && journal.first != journal.second;
    case uint32_t(SlotOperation::Exchange):
      journal.operation = SlotOperation::Exchange;
      return normal && journal.second >= 0 && journal.second < kNormalSlotCount && journal.first != journal.second;
    case uint32_t(SlotOperation::Delete):
      journal.operation = SlotOperation::Delete;
      return normal;
    default:
      return false;
  }
}

// ---- files ----

/// Reads a loose file whole (never from a pack); false with the error code when it cannot.
bool ReadLooseFile(const std::string& path, std::vector<uint8_t>& bytes, uint32_t& error) {
  bytes.clear();
  win32::File file;
  if (!file.Open(path, win32::File::Mode::Read)) {
    error = win32::GetLastError();
    return false;
  }
  const uint64_t size = file.Size();
  if (size > UINT32_MAX) {
    error = win32::ERROR_READ_FAULT;
    return false;
  }
  bytes.resize(size_t(size));
  bool ok = true;
  if (file.Read(bytes.data(), uint32_t(size), &ok) != size || !ok) {
    error = win32::ERROR_READ_FAULT;
    return false;
  }
  return true;
}

bool IsMissing(uint32_t error) { return error == win32::ERROR_FILE_NOT_FOUND || error == win32::ERROR_PATH_NOT_FOUND; }

bool IsBusy(uint32_t error) {
  return error == win32::ERROR_SHARING_VIOLATION || error == win32::ERROR_LOCK_VIOLATION ||
         error == win32::ERROR_USER_MAPPED_FILE;
}

/// Whether two files hold the same bytes; two missing files count as the same.
bool SameFileContents(const std::string& a, const std::string& b) {
  std::vector<uint8_t> left, right;
  uint32_t errorA = 0, errorB = 0;
  const bool readA = ReadLooseFile(a, left, errorA), readB = ReadLooseFile(b, right, errorB);
  if (!readA || !readB) return !readA && !readB && IsMissing(errorA) && IsMissing(errorB);
  return left == right;
}

std::string SlotBodyPath(int slot) { return SaveFilePath(slot + 1); }

/// The save folder with its trailing separator.
std::string SaveFolder() {
  const std::string any = SaveFilePath(kWorkFileNumber);
  const size_t sep = win32::FindLastSeparator(any);
  return sep == std::string::npos ? std::string() : any.substr(0, sep + 1);
}

/// Ends a batch: its renames reach the disk before anything that relies on them (the journal's
/// deletion). Always true, for chaining.
bool FlushSaveFolder() {
  win32::FlushFolder(SaveFilePath(kWorkFileNumber));
  return true;
}

/// The operation is over (done or rolled back) and what it changed is on disk: the journal goes first,
/// so a kill from here on leaves only stray work files, which the next start deletes. Its deletion
/// reaches the disk before the work files go: after a power cut, a journal still on disk beside missing
/// backups would roll the slots back to nothing. An operation looks only for its own work files
/// (another kind's were deleted by the start, or by the settling of an earlier operation).
void EndOperation(std::span<const char* const> workExtensions = kWorkExtensions) {
  DeleteFileWithRetry(WorkFilePath(kJournalExtension));
  std::vector<std::string> left;
  for (const char* extension : workExtensions)
    if (std::string path = WorkFilePath(extension); FindFile(path.c_str())) left.push_back(std::move(path));
  if (left.empty()) return;
  FlushSaveFolder();
  for (const std::string& path : left) DeleteFileWithRetry(path);
}

/// Each (target, source) pair copied in order as one batch of renames whose order among themselves does
/// not matter: the caller flushes the save folder once after the batch (`FlushSaveFolder`, or with the
/// journal in `WriteJournalAfter`). False at the first failure.
bool CopyBatch(std::initializer_list<std::pair<std::string, std::string>> steps) {
  for (const auto& [target, source] : steps)
    if (!CopyOrClearFile(target, source, win32::FolderFlush::Later)) return false;
  return true;
}
/// Writes the journal once the batch before it is wholly on disk: the work pictures' data (flushes the
/// group holds), the journal's own data and the batch's renames are flushed together, as none waits on
/// another; the journal's rename follows, and is flushed before the commit's first rename.
bool WriteJournalAfter(win32::FlushGroup& batch, SlotOperation operation, int first, int second,
                       std::span<const char* const> workFiles) {
  PreparedWrite journal = PrepareJournal(operation, first, second, PresentFiles(workFiles), &batch);
  if (!journal) return false;
  batch.AddFolderOf(SaveFilePath(kWorkFileNumber));
  return batch.Wait() && journal.Commit();
}
/// One file of a rollback: the backup put back over its target, a save or the picture of a slot. `fresh`
/// is the file the commit puts there: the target may hold only what one of the two holds.
struct Restore {
  std::string target, backup;
  bool picture;
  int slot;
  std::string fresh;
};

/// Whether a backup that is there reads whole: a save as the loader reads it (the check of its trailer),
/// a picture as its slot's reader checks it. `why` says what is wrong.
bool BackupReadsWhole(const Restore& r, std::string& why) {
  if (!r.picture) {
    SaveRecord record;
    if (ReadSaveFile(r.backup, record, &why)) return true;
    if (why.empty()) why = "it cannot be read";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint32_t error = 0;
  if (!ReadLooseFile(r.backup, bytes, error)) {
    why = "it cannot be read";
    return false;
  }
  if (CheckSnapshotFile(bytes.data(), bytes.size(), r.slot)) return true;
  why = "its picture does not check for slot " + std::to_string(r.slot);
  return false;
}

/// The first backup of the list that is there and does not read whole, with what is wrong; null when
/// every backup there reads whole (a missing one stands for a slot that held no file).
const Restore* DamagedBackup(std::span<const Restore> restores, std::string& why) {
  for (const Restore& r : restores)
    if (FindFile(r.backup.c_str()) && !BackupReadsWhole(r, why)) return &r;
  return nullptr;
}

/// The first target that holds neither what its backup holds (nothing, for a slot that held no such file)
/// nor what the commit puts there: the operation never leaves it so, so a rollback would replace a file
/// the journal knows nothing of.
const Restore* UnexplainedTarget(std::span<const Restore> restores) {
  for (const Restore& r : restores)
    if (!SameFileContents(r.target, r.backup) && !SameFileContents(r.target, r.fresh)) return &r;
  return nullptr;
}

/// Puts every backup back over its target, once every backup there has been read whole: a damaged one
/// never replaces anything. False when one is damaged or a step failed. With `logged` (the start-up's
/// recovery) each file restored or removed is named in the log.
bool RestoreAll(std::span<const Restore> restores, bool logged) {
  std::string why;
  if (DamagedBackup(restores, why)) return false;
  bool all = true;
  for (const Restore& r : restores) {
    const bool fromBackup = FindFile(r.backup.c_str()), hadTarget = FindFile(r.target.c_str());
    const bool done = CopyOrClearFile(r.target, r.backup);
    all = done && all;
    if (!logged || !done) continue;
    if (fromBackup)
      LogPrintf("%s:%s: %s restored from %s.", kSlotModule, "RecoverSlotOperation", LoggedPath(r.target),
                LoggedPath(r.backup));
    else if (hadTarget)
      LogPrintf("%s:%s: %s removed: the slot held no such file before the operation.", kSlotModule,
                "RecoverSlotOperation", LoggedPath(r.target));
  }
  return all;
}
bool AllSame(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  for (const auto& [a, b] : pairs)
    if (!SameFileContents(a, b)) return false;
  return true;
}

/// `RenumberSnapshot`: a picture's work copy renumbered for its new slot, written at once from the
/// source's bytes (not copied and then rewritten). A missing source, or one whose block does not check for
/// the old slot, leaves no work copy, so the slot takes no picture. The rename joins the caller's batch, and
/// the data's flush its group: both are on disk before the journal that names the work copy.
bool RenumberSnapshot(const std::string& work, const std::string& source, int newSlot, int oldSlot,
                      win32::FlushGroup& batch) {
  std::vector<uint8_t> bytes;
  uint32_t error = 0;
  if (!ReadLooseFile(source, bytes, error)) return IsMissing(error) && DeleteFileWithRetry(work) == 0;
  if (!RenumberSnapshotBytes(bytes.data(), bytes.size(), newSlot, oldSlot)) return DeleteFileWithRetry(work) == 0;
  PreparedWrite written = PrepareFileSafely(work.c_str(), bytes.data(), uint32_t(bytes.size()), &batch);
  return written && written.Commit(win32::FolderFlush::Later);
}

// ---- the three operations' file lists ----

struct CopyFiles {
  static constexpr const char* kWork[] = {".body.bak", ".snap.bak", ".snap.wrk"};
  std::string bodyBak = WorkFilePath(".body.bak"), snapBak = WorkFilePath(".snap.bak"),
              snapWrk = WorkFilePath(".snap.wrk");
  std::string targetBody, targetSnap, sourceBody, sourceSnap;
  int destination;
  CopyFiles(int d, int s)
      : targetBody(SlotBodyPath(d)), targetSnap(SnapshotPath(d)), sourceBody(SlotBodyPath(s)),
        sourceSnap(SnapshotPath(s)), destination(d) {}
  /// The save folder is flushed also after a failure: what was renamed reaches the disk before the rollback.
  bool Commit() const {
    const bool done = CopyBatch({{targetBody, sourceBody}, {targetSnap, snapWrk}});
    return FlushSaveFolder() && done;
  }
  bool Committed() const { return AllSame({{targetBody, sourceBody}, {targetSnap, snapWrk}}); }
  std::vector<Restore> Restores() const {
    return {{targetBody, bodyBak, false, destination, sourceBody}, {targetSnap, snapBak, true, destination, snapWrk}};
  }
  bool RollBack(bool logged = false) const { return RestoreAll(Restores(), logged); }
};

struct ExchangeFiles {
  static constexpr const char* kWork[] = {".a.body.bak", ".b.body.bak", ".a.snap.bak",
                                          ".b.snap.bak", ".a.snap.wrk", ".b.snap.wrk"};
  std::string aBodyBak = WorkFilePath(".a.body.bak"), bBodyBak = WorkFilePath(".b.body.bak"),
              aSnapBak = WorkFilePath(".a.snap.bak"), bSnapBak = WorkFilePath(".b.snap.bak"),
              aSnapWrk = WorkFilePath(".a.snap.wrk"), bSnapWrk = WorkFilePath(".b.snap.wrk");
  std::string xBody, yBody, xSnap, ySnap;
  int x, y;
  ExchangeFiles(int first, int second)
      : xBody(SlotBodyPath(first)), yBody(SlotBodyPath(second)), xSnap(SnapshotPath(first)),
        ySnap(SnapshotPath(second)), x(first), y(second) {}
  bool Commit() const {
    const bool done = CopyBatch({{xBody, aBodyBak}, {yBody, bBodyBak}, {xSnap, aSnapWrk}, {ySnap, bSnapWrk}});
    return FlushSaveFolder() && done;
  }
  bool Committed() const {
    return AllSame({{xBody, aBodyBak}, {yBody, bBodyBak}, {xSnap, aSnapWrk}, {ySnap, bSnapWrk}});
  }
  std::vector<Restore> Restores() const {
    return {{xBody, bBodyBak, false, x, aBodyBak},
            {yBody, aBodyBak, false, y, bBodyBak},
            {xSnap, bSnapBak, true, x, aSnapWrk},
            {ySnap, aSnapBak, true, y, bSnapWrk}};
  }
  bool RollBack(bool logged = false) const { return RestoreAll(Restores(), logged); }
};

/// An earlier operation whose rollback failed still holds its backups: it is settled first, and while it
/// cannot be, no new operation may overwrite them.
bool NoOperationPending() {
  const std::string journal = WorkFilePath(kJournalExtension);
  if (!FindFile(journal.c_str())) return true;
  RecoverSlotOperation();
  return !FindFile(journal.c_str());
}

void LogRollbackFailure(const char* operation) {
  LogPrintf("%s:%s: error. %s could not be rolled back; it is tried again at the next start.", kSlotModule,
            operation, operation);
}

}  // namespace

std::string WorkFilePath(const char* extension) {
  std::string path = SaveFilePath(kWorkFileNumber);
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > win32::FindLastSeparator(path)) path.resize(dot);
  return path + extension;
}

int32_t CopyFileWithRetry(const std::string& destination, const std::string& source, win32::FolderFlush flush) {
  if (destination.empty() || source.empty()) return int32_t(win32::ERROR_PATH_NOT_FOUND);
  for (int attempt = 1;; ++attempt) {
    // Save files and snapshots are only ever replaced, never written in place, so a second name is as
    // good as a copy, and costs no writing. Without links the bytes are copied.
    if (win32::ReplaceWithHardLink(source, destination, kSafeWriteTempPrefix, flush)) return 0;
    std::vector<uint8_t> bytes;
    uint32_t error = 0;
    if (ReadLooseFile(source, bytes, error)) {
      // The destination is replaced by a rename: a kill leaves it whole, old or new.
      PreparedWrite written = PrepareFileSafely(destination.c_str(), bytes.data(), uint32_t(bytes.size()));
      if (written && written.Commit(flush)) return 0;
      error = win32::GetLastError();
    }
    if (!IsBusy(error) || attempt >= kFileRetryAttempts)
      return error != win32::ERROR_SUCCESS ? int32_t(error) : kFileErrorUnknown;
    std::this_thread::sleep_for(std::chrono::milliseconds(kFileRetryWaitMs));
  }
}

int32_t DeleteFileWithRetry(const std::string& path) {
  if (path.empty()) return int32_t(win32::ERROR_PATH_NOT_FOUND);
  for (int attempt = 1;; ++attempt) {
    if (win32::DeleteFile(path)) return 0;
    const uint32_t error = win32::GetLastError();
    if (IsMissing(error)) return 0;
    if (!IsBusy(error) || attempt >= kFileRetryAttempts)
      return error != win32::ERROR_SUCCESS ? int32_t(error) : kFileErrorUnknown;
    std::this_thread::sleep_for(std::chrono::milliseconds(kFileRetryWaitMs));
  }
}

bool CopyOrClearFile(const std::string& destination, const std::string& source, win32::FolderFlush flush) {
  const int32_t copied = CopyFileWithRetry(destination, source, flush);
  if (copied == 0) return true;
  if (copied == int32_t(win32::ERROR_FILE_NOT_FOUND)) return DeleteFileWithRetry(destination) == 0;
  return false;
}

// Commits the prepared files of an operation and then its table entries; when the commit fails, only the
// files go back (the entries were not changed yet).
template <typename Files, typename Apply>
bool FinishOperation(bool prepared, const Files& files, Apply applyToTable, const char* name) {
  if (!prepared) {
    EndOperation(Files::kWork);
    return false;
  }
  if (files.Commit()) {
    applyToTable();
    EndOperation(Files::kWork);
    SaveSeams().SlotsChanged();
    return true;
  }
  if (files.RollBack())
    EndOperation(Files::kWork);
  else
    LogRollbackFailure(name);
  return false;
}

bool CopySaveSlot(int destination, int source) {
  if (destination < 0 || destination >= kNormalSlotCount || source < 0 || source >= kSlotCount) return false;
  LoadSlotTable();
  auto& table = SlotTable();
  if (!table[size_t(source)].valid) return false;
  if (destination == source) return true;
  if (!NoOperationPending()) return false;
  const CopyFiles files(destination, source);
  // The backups and the work picture are one batch: the journal that names them is put in place only
  // after the flushes that end it.
  win32::FlushGroup batch;
  const bool prepared = RenumberSnapshot(files.snapWrk, files.sourceSnap, destination, source, batch) &&
                        CopyBatch({{files.bodyBak, files.targetBody}, {files.snapBak, files.targetSnap}}) &&
                        WriteJournalAfter(batch, SlotOperation::Copy, destination, source, CopyFiles::kWork);
  return FinishOperation(prepared, files, [&] { table[size_t(destination)] = table[size_t(source)]; },
                         "CopySaveSlot");
}

bool ExchangeSaveSlots(int first, int second) {
  if (first < 0 || first >= kNormalSlotCount || second < 0 || second >= kNormalSlotCount) return false;
  LoadSlotTable();
  auto& table = SlotTable();
  if (!table[size_t(first)].valid && !table[size_t(second)].valid) return false;
  if (first == second) return true;
  if (!NoOperationPending()) return false;
  const ExchangeFiles files(first, second);
  // One batch, on disk before the journal that names it: the backups, then each work picture written
  // renumbered from its backup.
  win32::FlushGroup batch;
  const bool prepared = CopyBatch({{files.bBodyBak, files.xBody},
                                   {files.aBodyBak, files.yBody},
                                   {files.bSnapBak, files.xSnap},
                                   {files.aSnapBak, files.ySnap}}) &&
                        RenumberSnapshot(files.aSnapWrk, files.aSnapBak, first, second, batch) &&
                        RenumberSnapshot(files.bSnapWrk, files.bSnapBak, second, first, batch) &&
                        WriteJournalAfter(batch, SlotOperation::Exchange, first, second, ExchangeFiles::kWork);
  return FinishOperation(prepared, files, [&] { std::swap(table[size_t(first)], table[size_t(second)]); },
                         "ExchangeSaveSlots");
}

bool DeleteSaveSlot(int slot) {
  if (slot < 0 || slot >= kNormalSlotCount) return false;
  LoadSlotTable();
  if (!NoOperationPending()) return false;
  // With the journal, a kill between the two deletions is finished at the next start, so a slot never
  // keeps a picture without its save.
  if (!WriteJournal(SlotOperation::Delete, slot, slot)) return false;
  if (DeleteFileWithRetry(SlotBodyPath(slot)) != 0) {
    EndOperation();
    return false;
  }
  DeleteFileWithRetry(SnapshotPath(slot));
  // Both deletions on disk before the journal goes: else a power cut could keep a picture without its save.
  FlushSaveFolder();
  SlotTable()[size_t(slot)].valid = 0;
  EndOperation();
  SaveSeams().SlotsChanged();
  return true;
}

namespace {

constexpr char kRecoverName[] = "RecoverSlotOperation";

/// The first suffix (".bad", ".bad2", …) under which neither the journal nor any work file has been kept
/// yet: an earlier operation's kept files are never replaced, however many there are (the folder holds
/// finitely many, so one is free).
std::string FreeAsideSuffix() {
  for (uint64_t n = 1;; ++n) {
    const std::string suffix = n == 1 ? ".bad" : ".bad" + std::to_string(n);
    bool taken = FindFile((WorkFilePath(kJournalExtension) + suffix).c_str()) != 0;
    for (const char* extension : kWorkExtensions)
      taken = taken || FindFile((WorkFilePath(extension) + suffix).c_str()) != 0;
    if (!taken) return suffix;
  }
}

/// An operation that cannot be replayed (its journal damaged, naming backups that are not there, or a
/// backup that does not read whole) settles nothing: a rollback from it could empty or spoil slots. The
/// slots stay as they are; the journal and every work file are kept under another name, each named in
/// the log, so that no save or picture they hold is lost.
void SetOperationAside(const std::string& journalPath, const std::string& why) {
  LogPrintf("%s:%s: error. the slot operation %s; the slots are left as they are.", kSlotModule, kRecoverName,
            why.c_str());
  const std::string suffix = FreeAsideSuffix();
  std::vector<std::string> kept{journalPath};
  for (const char* extension : kWorkExtensions) kept.push_back(WorkFilePath(extension));
  for (const std::string& path : kept) {
    if (!FindFile(path.c_str())) continue;
    const std::string aside = path + suffix;
    if (win32::MoveFileReplace(path, aside))
      LogPrintf("%s:%s: %s kept as %s.", kSlotModule, kRecoverName, LoggedPath(path), LoggedPath(aside));
    else
      LogPrintf("%s:%s: error. %s could not be kept under another name; it stays.", kSlotModule, kRecoverName,
                LoggedPath(path));
  }
  FlushSaveFolder();
}

/// Deletes the work files of no operation (or of one settled), each named in the log.
void RemoveWorkFiles() {
  for (const char* extension : kWorkExtensions) {
    const std::string path = WorkFilePath(extension);
    if (!FindFile(path.c_str())) continue;
    if (DeleteFileWithRetry(path) == 0)
      LogPrintf("%s:%s: %s removed.", kSlotModule, kRecoverName, LoggedPath(path));
  }
}

enum class Settled { kDone, kRetry, kAside };

/// Settles the journal's operation: forward when its commit is whole, else back from backups that all read
/// whole. kRetry when a step failed (the backups stay for a later try); kAside when a backup is damaged.
Settled SettleOperation(const Journal& journal, std::string& why) {
  auto settle = [&](const auto& files, const char* name) {
    if (files.Committed()) {
      LogPrintf("%s:%s: the %s was complete; its new files stay.", kSlotModule, kRecoverName, name);
      return Settled::kDone;
    }
    const std::vector<Restore> restores = files.Restores();
    std::string wrong;
    if (const Restore* damaged = DamagedBackup(restores, wrong)) {
      why = "cannot be rolled back: its backup " + LoggedPath(damaged->backup).Shown() + " is damaged (" +
            wrong + ")";
      return Settled::kAside;
    }
    if (const Restore* unexplained = UnexplainedTarget(restores)) {
      why = "cannot be rolled back: " + LoggedPath(unexplained->target).Shown() +
            " holds neither its backup nor the operation's new file";
      return Settled::kAside;
    }
    LogPrintf("%s:%s: the %s was cut off; the slots go back to what they held.", kSlotModule, kRecoverName, name);
    return files.RollBack(true) ? Settled::kDone : Settled::kRetry;
  };
  switch (journal.operation) {
    case SlotOperation::Copy:
      return settle(CopyFiles(journal.first, journal.second), "slot copy");
    case SlotOperation::Exchange:
      return settle(ExchangeFiles(journal.first, journal.second), "slot exchange");
    case SlotOperation::Delete: {
      LogPrintf("%s:%s: the deletion of slot %d was cut off; it is finished.", kSlotModule, kRecoverName,
                int(journal.first));
      bool all = true;
      for (const std::string& path : {SlotBodyPath(journal.first), SnapshotPath(journal.first)}) {
        const bool had = FindFile(path.c_str());
        const bool gone = DeleteFileWithRetry(path) == 0;
        if (had && gone) LogPrintf("%s:%s: %s removed.", kSlotModule, kRecoverName, LoggedPath(path));
        all = all && gone;
      }
      return all ? Settled::kDone : Settled::kRetry;
    }
  }
  return Settled::kRetry;
}

std::span<const char* const> WorkFilesOf(SlotOperation operation) {
  switch (operation) {
    case SlotOperation::Copy: return CopyFiles::kWork;
    case SlotOperation::Exchange: return ExchangeFiles::kWork;
    case SlotOperation::Delete: break;
  }
  return {};
}

}  // namespace

bool RecoverSlotOperation() {
  SettleSnapshotsAside();
  const std::string journalPath = WorkFilePath(kJournalExtension);
  std::vector<uint8_t> bytes;
  uint32_t error = 0;
  bool found = false, setAside = false;
  if (ReadLooseFile(journalPath, bytes, error)) {
    Journal journal;
    std::string why;
    setAside = true;
    if (!ReadJournal(bytes, journal)) {
      SetOperationAside(journalPath, "journal is damaged");
    } else if (PresentFiles(WorkFilesOf(journal.operation)) != journal.files) {
      SetOperationAside(journalPath, "journal names work files that are not there");
    } else {
      setAside = false;
      found = true;
      switch (SettleOperation(journal, why)) {
        case Settled::kRetry:
          // The backups stay for the next try.
          LogRollbackFailure(kRecoverName);
          return true;
        case Settled::kAside:
          SetOperationAside(journalPath, why);
          setAside = true;
          break;
        case Settled::kDone:
          // A commit found whole may not be on disk yet (the process was killed before its flush); the
          // journal goes before the work files, as at the end of an operation.
          FlushSaveFolder();
          DeleteFileWithRetry(journalPath);
          FlushSaveFolder();
          break;
      }
    }
  } else if (!IsMissing(error)) {
    // A journal there but unreadable may name backups still needed: nothing is touched until it reads.
    LogPrintf("%s:%s: error. the slot operation journal %s cannot be read; its work files stay.", kSlotModule,
              kRecoverName, LoggedPath(journalPath));
    return true;
  }
  // Work files kept aside under their own names are not touched; one that could not be moved stays.
  if (!setAside) RemoveWorkFiles();
  // A kill inside a safe write leaves its temporary file behind.
  const std::string folder = SaveFolder();
  for (const win32::FindData& stray : win32::FindFiles(folder + kSafeWriteTempPrefix + "*.tmp"))
    DeleteFileWithRetry(folder + stray.name);
  return found;
}
