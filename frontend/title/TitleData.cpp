/*
 * Keeps one global store of title tables and seen flags, filled by the loaders and read by the
 * rest of the title code. The flags need the names and the key first: LoadTitleFlags sizes one
 * byte per name, then replays the file's parts through SetMeFlag. That sets bits and extends
 * seenList together, and SaveTitleFlags writes seenList, not the bytes, back in scrambled form.
 */
#include "frontend/title/TitleData.h"

#include <algorithm>
#include <cstring>

#include "adv/ReadRecord.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/Random.h"
#include "frontend/SlotFiles.h"
#include "platform/win32/CodePage.h"
#include "script/SaveFile.h"

namespace {

TitleData g_titleData;

// Lowest byte first, whatever the machine's own order: 0x11223344 is stored as 44 33 22 11.
// ReadLe32 is the reading side.
void TitleDataPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Case is ignored, but the byte lengths must agree; testing them first spares most lowercasing.
bool TitlePartsEqual(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerMultiByte(a) == LowerMultiByte(b);
}

// The walk both flag operations share: the index and bit of the first name part equal to `part`,
// logging each name whose parts run past the eighth on the way.
bool FindTitlePart(const std::string& part, const char* caller, size_t& index, uint8_t& bit) {
  const TitleData& data = g_titleData;
  // Names and flags are filled by separate loads and can differ in length; the smaller count keeps
  // the returned index valid for both.
  const size_t count = std::min(data.names.size(), data.flags.size());
  for (size_t i = 0; i < count; ++i) {
    const std::vector<std::string> parts = SplitTitleName(data.names[i]);
    for (size_t k = 0; k < parts.size(); ++k) {
      // A flag byte has bits 0 to 7, so a ninth part (k = 8) has none. The break leaves this name
      // only; the search goes on with the next one.
      if (k >= kTitleMaxNameParts) {
        LogPrintf("Title: %s error: item(\"%s\") fname(\"%s\")", caller, data.names[i].c_str(), part.c_str());
        break;
      }
      if (TitlePartsEqual(parts[k], part)) {
        index = i;
        // Part "c" of the name "a+b+c" has k = 2 and so bit 4.
        bit = uint8_t(1u << k);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

TitleData& GetTitleData() { return g_titleData; }

void ResetTitleData() { g_titleData = TitleData{}; }

// The result has at least one part: an empty name gives one empty text, and "a+" gives "a" and an
// empty text. Empty parts are kept so that the later parts keep their bit positions.
std::vector<std::string> SplitTitleName(const std::string& name) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t plus = name.find(kTitleNamePartSeparator, from);
    parts.push_back(name.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
    if (plus == std::string::npos) break;
    from = plus + 1;
  }
  return parts;
}

// ---- readers ----

std::vector<std::string> ParseTitleTextRecords(const uint8_t* bytes, size_t size) {
  std::vector<std::string> texts;
  if (!bytes) return texts;
  for (size_t at = 0; at + kTitleTextRecordBytes <= size; at += kTitleTextRecordBytes) {
    const char* record = reinterpret_cast<const char*>(bytes + at);
    texts.emplace_back(record, strnlen(record, kTitleTextRecordBytes));
  }
  return texts;
}

std::vector<int32_t> ParseTitlePageCounts(const uint8_t* bytes, size_t size) {
  std::vector<int32_t> counts;
  if (!bytes) return counts;
  for (size_t at = 0; at + 4 <= size; at += 4) counts.push_back(int32_t(ReadLe32(bytes + at)));
  return counts;
}

size_t WholeTitleRecords(const std::string& path, size_t size, size_t recordBytes) {
  // With 200 bytes and 64-byte records, 8 are left over and 192 are returned. A record size of 0
  // skips the division and returns the size unchanged.
  const size_t left = recordBytes ? size % recordBytes : 0;
  if (left != 0)
    LogPrintf("Title: %s: %zu bytes are not a whole number of %zu-byte records; the last %zu are left out.",
              LoggedPath(path), size, recordBytes, left);
  return size - left;
}

void LogUnreadableTitleTexts(const char* path, const uint8_t* bytes, size_t size) {
  size_t unreadable = 0, first = 0, index = 0;
  for (size_t at = 0; at + kTitleTextRecordBytes <= size; at += kTitleTextRecordBytes, ++index) {
    const char* record = reinterpret_cast<const char*>(bytes + at);
    const size_t length = strnlen(record, kTitleTextRecordBytes);
    // strnlen returning the full 64 means no NUL was found within the record.
    bool text = length < kTitleTextRecordBytes;
    if (text) win32::MultiByteToWide(win32::CP_SHIFT_JIS, std::string_view(record, length), &text);
    // The post-increment is 0 only at the first bad record, so first is set once while the count
    // goes on.
    if (!text && unreadable++ == 0) first = index;
  }
  if (unreadable)
    LogPrintf(
        "Title: %s: %zu of its %zu records hold no text (no end within the record, or bytes of no "
        "character), the first record %zu.",
        LoggedPath(path), unreadable, index, first);
}

bool LoadTitleNames(const char* path) {
  uint32_t size = 0;
  FileBuffer file = LoadFile(path, &size);
  // Returns before the store is touched, so a failed load keeps the names loaded earlier.
  if (!file || size < kTitleTextRecordBytes) return false;
  const size_t whole = WholeTitleRecords(path, size, kTitleTextRecordBytes);
  LogUnreadableTitleTexts(path, file.data(), whole);
  g_titleData.names = ParseTitleTextRecords(file.data(), whole);
  return true;
}

bool LoadTitleBalloons(const char* path) {
  if (!path || FindFile(path) != 1) return true;  // balloons are optional
  uint32_t size = 0;
  FileBuffer file = LoadFile(path, &size);
  if (!file || size < kTitleTextRecordBytes) return false;
  const size_t whole = WholeTitleRecords(path, size, kTitleTextRecordBytes);
  LogUnreadableTitleTexts(path, file.data(), whole);
  g_titleData.balloons = ParseTitleTextRecords(file.data(), whole);
  return true;
}

bool LoadTitlePages(const char* path) {
  TitleData& data = g_titleData;
  uint32_t size = 0;
  FileBuffer file = LoadFile(path, &size);
  if (!file || size < 4) {
    // With no names, SetMeFlag and LoadTitleFlags refuse to work, so this failure switches the
    // seen flags off as well.
    data.names.clear();
    return false;
  }
  data.pageCounts = ParseTitlePageCounts(file.data(), WholeTitleRecords(path, size, 4));
  // A count no gallery has (below -1, or a wrong word) would page to any number: the mode gets no pages.
  for (size_t mode = 0; mode < data.pageCounts.size(); ++mode) {
    int32_t& count = data.pageCounts[mode];
    if (count >= -1 && count <= kTitlePageLimit) continue;
    LogPrintf("Title: %s: the page count %d of mode %d is out of range; the mode has no pages.",
              LoggedPath(path), int(count), int(mode));
    count = -1;
  }
  // Until a mode is chosen again, CurrentTitlePage gives -1.
  data.mode = -1;
  return true;
}

bool LoadTitleKey(const char* path) {
  uint32_t size = 0;
  FileBuffer file = LoadFile(path, &size);
  if (!file || size < 4) {
    LogPrintf("Title: LoadScranbleCode error.");
    return false;
  }
  g_titleData.key = ReadLe32(file.data());
  return true;
}

// ---- seen flags ----

bool SetMeFlag(const std::string& part, bool save) {
  TitleData& data = g_titleData;
  if (data.names.empty() || part.empty() || part[0] == kTitlePlaceholderMark) return false;
  size_t index = 0;
  uint8_t bit = 0;
  if (!FindTitlePart(part, "SetMeFlag", index, bit)) return false;
  // A part already seen is neither listed twice nor written again, yet counts as success.
  if (data.flags[index] & bit) return true;
  data.flags[index] |= bit;
  // The list takes the caller's spelling, which may differ in case from the name's; the NUL is
  // what ParseTitleFlagFile splits on.
  data.seenList.append(part);
  data.seenList.push_back('\0');
  if (save) SaveTitleFlags();
  return true;
}

bool FindFlag(const std::string& part) {
  if (part.empty()) return false;
  size_t index = 0;
  uint8_t bit = 0;
  if (!FindTitlePart(part, "FindFlag", index, bit)) return false;
  return (g_titleData.flags[index] & bit) != 0;
}

// Each word is XORed with a running value that depends on mode, seed, key and position but not on
// the data, so a second call with the same arguments restores the payload. The last length % 4
// bytes stay as they are.
bool ScrambleTitleFlags(uint32_t mode, uint32_t seed, uint8_t* payload, size_t length, uint32_t key) {
  if (mode == kTitleFlagModePlain) return true;
  if (mode != kTitleFlagModeToggle && mode != kTitleFlagModeInvert) return false;
  uint32_t v = seed;
  const size_t words = length / 4;
  for (size_t i = 0; i < words; ++i) {
    // This also happens at word 0, so the seed itself is not used directly. In invert mode, seed 5
    // and key 3 give 0xFFFFFFFA + 3 = 0xFFFFFFFD for word 0, and the sum wraps to 0 for word 1.
    if (i % kTitleScrambleBlockWords == 0) v = mode == kTitleFlagModeInvert ? ~v : (v == 0 ? 1u : 0u);
    v += key;
    TitleDataPutLe32(payload + 4 * i, ReadLe32(payload + 4 * i) ^ v);
  }
  return true;
}

bool ParseTitleFlagFile(const uint8_t* bytes, size_t size, uint32_t key, std::vector<std::string>& parts) {
  parts.clear();
  if (!bytes || size < kTitleFlagFileMinimumBytes) return true;
  const uint32_t mode = ReadLe32(bytes), seed = ReadLe32(bytes + 4);
  // Unscrambling works in place, so it gets a copy and the caller's bytes stay unchanged.
  std::vector<uint8_t> payload(bytes + kTitleFlagHeaderBytes, bytes + size);
  if (!ScrambleTitleFlags(mode, seed, payload.data(), payload.size(), key)) return false;
  size_t from = 0;
  for (size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] != 0) continue;
    // Two NULs in a row yield an empty text here; SetMeFlag refuses it later.
    parts.emplace_back(reinterpret_cast<const char*>(payload.data() + from), i - from);
    from = i + 1;
  }
  return true;
}

bool LoadTitleFlags(const std::string& path) {
  TitleData& data = g_titleData;
  data.flagPath = path;
  data.seenList.clear();
  if (data.names.empty() || data.key == 0) {
    data.flags.clear();
    return false;
  }
  data.flags.assign(data.names.size(), 0);
  uint32_t size = 0;
  FileBuffer file =
      path.empty() || FindFile(path.c_str()) != 1 ? FileBuffer{} : LoadFile(path.c_str(), &size);
  // No file yet, or one too short, is a fresh start: all flags are clear and the load succeeds.
  if (!file || size < kTitleFlagFileMinimumBytes) return true;
  std::vector<std::string> parts;
  if (!ParseTitleFlagFile(file.data(), size, data.key, parts)) return false;
  // Replaying drops repeated parts and parts no name holds. Passing false avoids a file write per
  // part; the one write follows the loop.
  for (const std::string& part : parts) SetMeFlag(part, false);
  SaveTitleFlags();
  return true;
}

const char* TitleFlagNumberRefusal(int32_t number) {
  if (number >= 1 && number <= kSlotCount) return "a save slot";
  if (number == kWorkFileNumber) return "the slot operations' work files";
  if (number == kReadRecordSaveNumber) return "the read record";
  if (number == kChoiceRecordSaveNumber) return "the choice record";
  if (number == kGlobalSaveNumber) return "the global save";
  return nullptr;
}

bool LoadTitleFlagsOfSave(int32_t number) {
  if (const char* reason = TitleFlagNumberRefusal(number)) {
    // Writing the flags there would overwrite another file of the save folder.
    LogPrintf("Title: save number %d belongs to %s.", int(number), reason);
    TitleData& data = g_titleData;
    // An empty path makes SaveTitleFlags refuse, and empty flags make SetMeFlag find nothing, so
    // no later call writes to the refused number.
    data.flagPath.clear();
    data.seenList.clear();
    data.flags.clear();
    return false;
  }
  return LoadTitleFlags(GetFilePath(file_kind::kSave, int(number)));
}

bool SaveTitleFlags() {
  const TitleData& data = g_titleData;
  if (data.seenList.empty() || data.key == 0 || data.flagPath.empty()) return false;
  // The seed goes into the header unscrambled, because the reader needs it to undo the payload.
  const uint32_t seed = GlobalRandom().Next();
  std::vector<uint8_t> file(kTitleFlagHeaderBytes + data.seenList.size());
  TitleDataPutLe32(file.data(), kTitleFlagWriteMode);
  TitleDataPutLe32(file.data() + 4, seed);
  std::memcpy(file.data() + kTitleFlagHeaderBytes, data.seenList.data(), data.seenList.size());
  // Only the bytes after the header are scrambled; mode and seed must stay readable.
  ScrambleTitleFlags(kTitleFlagWriteMode, seed, file.data() + kTitleFlagHeaderBytes, data.seenList.size(),
                     data.key);
  return WriteFileSafely(data.flagPath.c_str(), file.data(), uint32_t(file.size())) == 1;
}

int32_t GetSave99Flag(int32_t index) {
  const std::vector<uint8_t>& flags = g_titleData.flags;
  // The cast turns a negative index into a huge one, so a single comparison rejects both ends: -1
  // becomes 4294967295 and gives 0.
  return uint32_t(index) < flags.size() ? flags[size_t(uint32_t(index))] : 0;
}

void SetSave99Flag(int32_t index, int32_t value) {
  std::vector<uint8_t>& flags = g_titleData.flags;
  if (uint32_t(index) >= flags.size()) return;
  flags[size_t(uint32_t(index))] = uint8_t(value & 0xFF);
  SaveTitleFlags();
}

int32_t CurrentTitlePage() {
  const TitleData& data = g_titleData;
  // The bound is the size of pages, not of pageCounts; a mode without an entry there has no
  // current page.
  if (data.mode < 0 || size_t(data.mode) >= data.pages.size()) return -1;
  return data.pages[size_t(data.mode)];
}
