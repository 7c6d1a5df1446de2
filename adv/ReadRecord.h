#pragma once
// The record of pages already read (which lets skip pass a page and colours
// its lines) and the record of options chosen at each choice. Both live for
// the whole run beside the save slots and are written with the safe write.
// The files are outside input: every count and name is checked against the
// bytes that remain, and a damaged file is left in place, never overwritten,
// until a load succeeds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Save numbers of the two records in the save folder (file kind 6).
inline constexpr int kReadRecordSaveNumber = 900;
inline constexpr int kChoiceRecordSaveNumber = 901;

/// One script's read pages: page p is bit p mod 8 (least significant first) of byte p / 8.
struct ReadRecordEntry {
  std::string script;
  std::vector<uint8_t> bits;
};

/// The read record: the entries and the flags of the page marked last.
struct ReadRecordState {
  std::vector<ReadRecordEntry> entries;
  bool pageNew = false;      ///< the current page was not read before
  bool dirty = false;        ///< changed since it was written
  int32_t lastPage = -1;     ///< last page number marked (-1 none)
  bool loaded = false;       ///< the first-use load has succeeded (or there was no file)
  bool failureLogged = false;  ///< one log line per run of failed loads
};

/// One script's chosen options: per choice number, the keys already chosen.
struct ChoiceRecordEntry {
  std::string script;
  std::vector<std::vector<int32_t>> slots;
};

struct ChoiceRecordState {
  std::vector<ChoiceRecordEntry> entries;
  bool loaded = false;
  bool failureLogged = false;
};

/// The one instance of each.
ReadRecordState& ReadRecord();
ChoiceRecordState& ChoiceRecord();

/// The key of a script path: its file name without folder ("\" or "/") and extension.
std::string ScriptRecordKey(std::string_view scriptPath);

/// Reads the read-record layout; false for a layout that runs past its bytes (entries stays empty). `used`
/// gets the bytes the layout takes.
bool ParseReadRecord(const uint8_t* bytes, size_t size, std::vector<ReadRecordEntry>& entries,
                     size_t* used = nullptr);
/// Builds the read-record layout.
std::string BuildReadRecord(const std::vector<ReadRecordEntry>& entries);
/// Reads the chosen-option layout; false for a layout that runs past its bytes.
bool ParseChoiceRecord(const uint8_t* bytes, size_t size, std::vector<ChoiceRecordEntry>& entries,
                       size_t* used = nullptr);
std::string BuildChoiceRecord(const std::vector<ChoiceRecordEntry>& entries);

/// A record file as written: the layout followed by the CRC-32 of it (4 bytes, little-endian).
std::string WithCheckValue(std::string layout);
/// Reads a record file's bytes: the layout, followed by its check value or, in a file written before
/// files carried one, by nothing. Returns null, or why the bytes are damaged (entries then empty).
const char* ReadReadRecordFile(const uint8_t* bytes, size_t size, std::vector<ReadRecordEntry>& entries);
const char* ReadChoiceRecordFile(const uint8_t* bytes, size_t size, std::vector<ChoiceRecordEntry>& entries);

/// The files' paths (save numbers 900 and 901).
std::string ReadRecordPath();
std::string ChoiceRecordPath();

/// Marks a page of a script read; answers whether it is new (false for a negative page or a record file
/// that cannot be read). A new page switches the skip toggle off unless unread pages may be skipped.
bool MarkPageRead(std::string_view scriptPath, int32_t page);
/// Whether the current page was read before (the last `MarkPageRead` found it set).
bool IsCurrentPageRead();
/// When the last marked page was new, writes the record if it changed; false when it was not new or the
/// write failed (the dirty flag then stays for the next try).
bool SaveReadRecordIfChanged();
/// Empties the record (entries and flags).
void ClearReadRecord();
/// Forgets the current page's flags only (the adventure reset: the record itself lives for the run).
void ResetPageReadState();
/// How a record's load went: `fault` says why it failed ("" when the file could not be read at all).
struct RecordLoad {
  bool ok = false;
  const char* fault = nullptr;
};

/// Loads the record from a file (a missing or empty file is an empty record).
RecordLoad LoadReadRecord(const std::string& path);
bool SaveReadRecord(const std::string& path);
/// Whether a page of a script is marked read.
bool IsPageRead(std::string_view scriptPath, int32_t page);

/// Records that `key` was chosen at a choice; answers false for a negative choice number, an unreadable
/// record file, or a write that failed (logged; the key is then not kept, so the next choice retries).
bool RecordChoice(std::string_view scriptPath, int32_t choice, int32_t key);
RecordLoad LoadChoiceRecord(const std::string& path);
bool SaveChoiceRecord(const std::string& path);
/// Whether a key was chosen at a choice of a script.
bool WasChoiceMade(std::string_view scriptPath, int32_t choice, int32_t key);

/// Forgets both records and their load state (tests; a new save folder).
void ResetReadingRecords();
