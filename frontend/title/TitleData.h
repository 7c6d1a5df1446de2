#pragma once
// The title data the scripts load once and keep for the whole run: the item
// names, their balloon texts, the page counts of the title modes, the
// scramble key and the seen flags with their scrambled file beside the
// saves. The gallery greys out or hides what the flags say was not seen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Bytes of one name or balloon record (a NUL-terminated text).
inline constexpr size_t kTitleTextRecordBytes = 64;
/// Bytes of the flag file's header (u32 mode, u32 seed) before the payload.
inline constexpr size_t kTitleFlagHeaderBytes = 8;
/// A flag file shorter than this holds no flags.
inline constexpr size_t kTitleFlagFileMinimumBytes = 10;
/// The scramble modes of the flag file.
inline constexpr uint32_t kTitleFlagModePlain = 0;
inline constexpr uint32_t kTitleFlagModeToggle = 1;
inline constexpr uint32_t kTitleFlagModeInvert = 2;
/// Every write uses this mode.
inline constexpr uint32_t kTitleFlagWriteMode = kTitleFlagModeInvert;
/// Words between two inversions of the running value.
inline constexpr size_t kTitleScrambleBlockWords = 256;
/// A name carries a flag bit for at most this many "+" parts.
inline constexpr size_t kTitleMaxNameParts = 8;
/// The text that joins the parts of a name.
inline constexpr char kTitleNamePartSeparator = '+';
/// A name or balloon beginning with this is a placeholder.
inline constexpr char kTitlePlaceholderMark = '*';

/// Most pages a title mode may have; a page file with a larger count (or one below -1) is damaged.
inline constexpr int32_t kTitlePageLimit = 1000;

/// The one title data store.
struct TitleData {
  std::vector<std::string> names;
  std::vector<std::string> balloons;
  /// One byte per name index: bit k set when part k was seen.
  std::vector<uint8_t> flags;
  /// The parts seen so far, NUL-terminated, in the order first marked: the flag file's payload.
  std::string seenList;
  /// The current flag file; empty while none is loaded (nothing is written then).
  std::string flagPath;
  /// The scramble key; 0 = none loaded.
  uint32_t key = 0;
  /// The title mode (-1 none) and, per mode, the page count (-1 no pages) and the current page.
  int32_t mode = -1;
  std::vector<int32_t> pageCounts;
  std::vector<int32_t> pages;
};

/// The store for the whole run.
TitleData& GetTitleData();
/// Empties the store (start of a test; the program keeps it until exit).
void ResetTitleData();

// ---- readers of the data files ----

/// The bytes of the whole records of a table file of `size` bytes: a cut last record is left out, with a
/// log line naming the file.
size_t WholeTitleRecords(const std::string& path, size_t size, size_t recordBytes);
/// Logs, once for the file, how many of its text records hold no text (no NUL within the record, or bytes
/// that are no CP932 text) and the first of them; the records are still taken as they stand.
void LogUnreadableTitleTexts(const char* path, const uint8_t* bytes, size_t size);

/// The texts of 64-byte records: each ends at its first NUL or at the record's end; a tail is ignored.
std::vector<std::string> ParseTitleTextRecords(const uint8_t* bytes, size_t size);
/// 32-bit page counts, one per mode; a tail of 1-3 bytes is ignored.
std::vector<int32_t> ParseTitlePageCounts(const uint8_t* bytes, size_t size);
/// The name list from a data file; false when it cannot be read or holds no whole record.
bool LoadTitleNames(const char* path);
/// The balloon list; a missing file is no error (true, the list kept), a file under one record is.
bool LoadTitleBalloons(const char* path);
/// The page counts; the mode becomes -1. A failure also empties the name list.
bool LoadTitlePages(const char* path);
/// The key from the first 4 bytes; a missing or shorter file logs and gives false.
bool LoadTitleKey(const char* path);

// ---- seen flags ----

/// Marks a part seen; with `save` the flag file is written when the part was new. False when no name
/// holds the part (or it is empty, a placeholder, or there are no names).
bool SetMeFlag(const std::string& part, bool save);
/// Whether a part is seen.
bool FindFlag(const std::string& part);
/// Scrambles (and, being its own inverse, unscrambles) the whole words of a payload; false for an
/// unknown mode.
bool ScrambleTitleFlags(uint32_t mode, uint32_t seed, uint8_t* payload, size_t length, uint32_t key);
/// The NUL-terminated texts of a flag file as the key unscrambles them (an unterminated tail is
/// dropped); false for an unknown mode. A file under the minimum gives true with no texts.
bool ParseTitleFlagFile(const uint8_t* bytes, size_t size, uint32_t key, std::vector<std::string>& parts);
/// Loads the flags of a flag file path (see the script function for the save numbers it may use).
bool LoadTitleFlags(const std::string& path);
/// Why a save number may not hold the flags (a slot, a work file, a record, the global save), or null.
const char* TitleFlagNumberRefusal(int32_t number);
/// Loads the flags of a save number after refusing the numbers of other files (nothing is loaded or
/// written then, and a line names the reason).
bool LoadTitleFlagsOfSave(int32_t number);
/// Writes the seen list in mode 2 with a fresh seed through the safe write; false when nothing was
/// written (no list, no key, no path, or the write failed).
bool SaveTitleFlags();
/// The seen-flag byte of a name index (0 outside the bytes), and its store with a write of the file.
int32_t GetSave99Flag(int32_t index);
void SetSave99Flag(int32_t index, int32_t value);
/// The page of the current mode, or -1.
int32_t CurrentTitlePage();
/// Splits a name at "+".
std::vector<std::string> SplitTitleName(const std::string& name);
