/*
 * Remembers, per script, which pages were read (one bit each) and which option keys were chosen,
 * and keeps both in save files. MarkPageRead and RecordChoice load their record on first use and
 * then change the shared state behind ReadRecord() and ChoiceRecord(). A load parses the layout
 * and checks the CRC-32 behind it; a save builds the same layout and appends that value. Read
 * marks wait in memory for SaveReadRecordIfChanged, while a new choice is written at once.
 * IsPageRead and WasChoiceMade search what is in memory and do not start a load.
 */
#include "adv/ReadRecord.h"

#include <algorithm>
#include <cstring>

#include "adv/AdventureState.h"
#include "adv/AutoSkip.h"
#include "foundation/CharLower.h"
#include "foundation/Crc32.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"

namespace {

// ---- little-endian field reader bounded by the bytes that remain ----

class FieldReader {
 public:
  FieldReader(const uint8_t* bytes, size_t size) : p_(bytes), left_(size) {}
  size_t left() const { return left_; }
  // A refused read leaves the cursor and the output as they were; the other readers here check the
  // remaining bytes before moving in the same way.
  bool U32(uint32_t& out) {
    if (left_ < 4) return false;
    out = ReadLe32(p_);
    Skip(4);
    return true;
  }
  bool I32(int32_t& out) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    out = int32_t(u);
    return true;
  }
  /// A NUL-terminated string whose terminator lies within the bytes.
  bool String(std::string& out) {
    // The search is skipped with no bytes left, when the pointer may be null.
    const void* nul = left_ ? std::memchr(p_, 0, left_) : nullptr;
    if (!nul) return false;
    const size_t n = size_t(static_cast<const uint8_t*>(nul) - p_);
    out.assign(reinterpret_cast<const char*>(p_), n);
    Skip(n + 1);
    return true;
  }
  bool Bytes(size_t n, std::vector<uint8_t>& out) {
    if (n > left_) return false;
    out.assign(p_, p_ + n);
    Skip(n);
    return true;
  }

 private:
  // Does no check of its own: the caller must have made sure that n bytes remain, or left_ would
  // wrap around.
  void Skip(size_t n) {
    p_ += n;
    left_ -= n;
  }
  const uint8_t* p_;
  size_t left_;
};

void PutU32(std::string& out, uint32_t v) {
  uint8_t bytes[4];
  WriteLe32(bytes, v);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}
void PutString(std::string& out, const std::string& s) {
  // Cuts the name at an embedded NUL. The reader stops at the first one, so bytes behind it would
  // be taken for the count that follows.
  out.append(s.data(), strnlen(s.data(), s.size()));
  out.push_back('\0');
}

// Smallest sizes of one read entry (empty name and count) and one choice slot (its count): a count
// larger than the remaining bytes allow is a damaged file, caught before anything is reserved.
constexpr size_t kLeastReadEntry = 1 + 4;
constexpr size_t kLeastChoiceEntry = 1 + 4;
constexpr size_t kLeastSlot = 4;

bool FileExists(const std::string& path) { return FindFile(path.c_str()) != 0; }

/// Loads a file whole; an unreadable file is a failure, a missing one an empty record.
bool ReadWhole(const std::string& path, FileBuffer& out, bool& missing) {
  // A missing file also returns true, with the buffer left empty, so callers must look at
  // `missing` before using it.
  missing = !FileExists(path);
  if (missing) return true;
  out = LoadFile(path.c_str());
  return bool(out);
}

// Compares both names in lower case, so keys differing just in case share one entry. The pointer
// goes into the vector and is no longer valid once an entry is added.
template <typename Entry>
Entry* FindEntry(std::vector<Entry>& entries, const std::string& key) {
  for (Entry& e : entries)
    if (LowerMultiByte(e.script) == LowerMultiByte(key)) return &e;
  return nullptr;
}

/// The first-use load of a record; logs one line for a run of failures.
template <typename State, typename LoadFn>
bool EnsureLoaded(State& state, const std::string& path, const char* what, LoadFn load) {
  // A failed load leaves `loaded` unset, so each later call tries the file again; failureLogged
  // keeps those retries from filling the log.
  if (state.loaded) return true;
  const RecordLoad loaded = load(path);
  if (loaded.ok) {
    state.loaded = true;
    state.failureLogged = false;
    return true;
  }
  if (!state.failureLogged) {
    const char* fault = loaded.fault ? loaded.fault : "";
    LogPrintf("%s: %s cannot be read%s%s; it is kept as it is and not written until it loads", what,
              LoggedPath(path), *fault ? ": " : "", fault);
    state.failureLogged = true;
  }
  return false;
}

/// The layout and what follows it: nothing (a file written before files carried a check value) or the
/// layout's CRC-32. A flipped bit in the bits or keys parses as well as the true ones: only the check
/// value tells them apart.
template <typename Entries, typename Parse>
const char* ReadRecordFileWith(const uint8_t* bytes, size_t size, Entries& entries, Parse parse) {
  // The parser sets this to the length of the layout it consumed, and whatever lies behind that is
  // handed over as the check value.
  size_t used = 0;
  if (!parse(bytes, size, entries, &used)) return "its entries run past its end";
  const char* fault = nullptr;
  switch (CheckCrc32Trailer(bytes, used, bytes + used, size - used)) {
    case Crc32Trailer::kGood:
    case Crc32Trailer::kNone:
      return nullptr;
    case Crc32Trailer::kCut:
      fault = "the check value behind its entries is cut or followed by other bytes";
      break;
    case Crc32Trailer::kMismatch:
      fault = "its check value does not match its entries";
      break;
  }
  // The entries parsed well but failed the check, so they are dropped and the caller sees an empty
  // record beside the fault text.
  entries.clear();
  return fault;
}

/// The load of a record's file into `entries`: a missing file is an empty record.
template <typename Entries, typename Read>
RecordLoad LoadRecordFile(const std::string& path, Entries& entries, Read read) {
  FileBuffer file;
  bool missing = false;
  // The empty fault text marks a file that could not be read at all, which EnsureLoaded logs
  // without a reason; a parse or check failure brings its own text.
  if (!ReadWhole(path, file, missing)) return {false, ""};
  if (missing) return {true, nullptr};
  const char* fault = read(file.data(), file.size(), entries);
  return {fault == nullptr, fault};
}

}  // namespace

ReadRecordState& ReadRecord() {
  static ReadRecordState state;
  return state;
}

ChoiceRecordState& ChoiceRecord() {
  static ChoiceRecordState state;
  return state;
}

// The directory goes first, so a dot in a folder name is not taken for the extension:
// "a.b/ch01.v2.txt" gives "ch01.v2". Scripts of the same name in different folders share one key.
std::string ScriptRecordKey(std::string_view scriptPath) {
  const size_t sep = scriptPath.find_last_of("\\/");
  std::string_view name = sep == std::string_view::npos ? scriptPath : scriptPath.substr(sep + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// ---- read record ----

bool ParseReadRecord(const uint8_t* bytes, size_t size, std::vector<ReadRecordEntry>& entries, size_t* used) {
  // The layout is a count, then for each entry a NUL-terminated name, a byte count and that many
  // bytes of bits. An empty input is a valid empty record.
  entries.clear();
  if (used) *used = 0;
  FieldReader in(bytes, size);
  uint32_t count = 0;
  if (size == 0) return true;
  // Dividing the remaining bytes avoids the overflow that multiplying the count could cause. With
  // 100 bytes behind the count, at most 100 / 5 = 20 entries pass.
  if (!in.U32(count) || count > in.left() / kLeastReadEntry) return false;
  std::vector<ReadRecordEntry> read;
  read.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ReadRecordEntry e;
    uint32_t n = 0;
    if (!in.String(e.script) || !in.U32(n) || !in.Bytes(n, e.bits)) return false;
    read.push_back(std::move(e));
  }
  // Entries are gathered in a local vector and handed over here, so a failure halfway leaves the
  // caller's list empty instead of partly filled.
  entries = std::move(read);
  if (used) *used = size - in.left();
  return true;
}

// Must write the fields in the order ParseReadRecord reads them.
std::string BuildReadRecord(const std::vector<ReadRecordEntry>& entries) {
  std::string out;
  PutU32(out, uint32_t(entries.size()));
  for (const ReadRecordEntry& e : entries) {
    PutString(out, e.script);
    PutU32(out, uint32_t(e.bits.size()));
    out.append(reinterpret_cast<const char*>(e.bits.data()), e.bits.size());
  }
  return out;
}

std::string WithCheckValue(std::string layout) {
  uint8_t check[kCrc32TrailerBytes];
  // Computed before the append, so the value covers the layout alone, which is the range the
  // reader checks.
  WriteCrc32Trailer(check, layout.data(), layout.size());
  layout.append(reinterpret_cast<const char*>(check), sizeof check);
  return layout;
}

const char* ReadReadRecordFile(const uint8_t* bytes, size_t size, std::vector<ReadRecordEntry>& entries) {
  return ReadRecordFileWith(bytes, size, entries, ParseReadRecord);
}

const char* ReadChoiceRecordFile(const uint8_t* bytes, size_t size, std::vector<ChoiceRecordEntry>& entries) {
  return ReadRecordFileWith(bytes, size, entries, ParseChoiceRecord);
}

std::string ReadRecordPath() { return GetFilePath(file_kind::kSave, kReadRecordSaveNumber); }
std::string ChoiceRecordPath() { return GetFilePath(file_kind::kSave, kChoiceRecordSaveNumber); }

// Leaves `loaded` and `failureLogged` as they are; LoadReadRecord sets `loaded` itself after
// calling this.
void ClearReadRecord() {
  ReadRecordState& r = ReadRecord();
  r.entries.clear();
  r.pageNew = false;
  r.dirty = false;
  r.lastPage = -1;
}

RecordLoad LoadReadRecord(const std::string& path) {
  // Runs before the file is looked at, so marks not yet saved are dropped even when the load then
  // fails.
  ClearReadRecord();
  const RecordLoad loaded = LoadRecordFile(path, ReadRecord().entries, ReadReadRecordFile);
  // Only a record that loaded may be written back over its file.
  ReadRecord().loaded = loaded.ok;
  return loaded;
}

// Forgets the current page but keeps the entries and the dirty flag, so marks still waiting to be
// saved are not lost.
void ResetPageReadState() {
  ReadRecordState& r = ReadRecord();
  r.pageNew = false;
  r.lastPage = -1;
}

bool SaveReadRecord(const std::string& path) {
  const std::string bytes = WithCheckValue(BuildReadRecord(ReadRecord().entries));
  return WriteFileSafely(path.c_str(), bytes.data(), uint32_t(bytes.size())) != 0;
}

bool MarkPageRead(std::string_view scriptPath, int32_t page) {
  ReadRecordState& r = ReadRecord();
  // Cleared before the early returns, so after a refused call IsCurrentPageRead answers true.
  r.pageNew = false;
  if (page < 0) return false;
  if (!r.loaded && !EnsureLoaded(r, ReadRecordPath(), "read record", LoadReadRecord)) return false;
  const std::string key = ScriptRecordKey(scriptPath);
  // Eight pages share a byte, lowest bit first: page 10 is byte 1, bit 2, mask 4.
  const size_t byte = size_t(page) / 8;
  ReadRecordEntry* e = FindEntry(r.entries, key);
  if (!e) {
    r.entries.push_back(ReadRecordEntry{key, std::vector<uint8_t>(byte + 1, 0)});
    // Taken again from the vector, since the lookup found nothing and adding may have moved the
    // entries.
    e = &r.entries.back();
  }
  // Grows the bits with zeros, so the skipped pages count as unread; a lower page never shortens
  // them.
  if (e->bits.size() < byte + 1) e->bits.resize(byte + 1, 0);
  const uint8_t bit = uint8_t(1u << (page % 8));
  const bool isNew = (e->bits[byte] & bit) == 0;
  // Set but not cleared here: a page already read must not cancel the pending save of an earlier
  // new one.
  if (isNew) r.dirty = true;
  e->bits[byte] |= bit;
  r.pageNew = isNew;
  // Reaching a page not read before stops skip mode, unless the settings let unseen text be
  // skipped.
  if (!AdvReadingSettings().msgSkipUnseen && isNew) Adv().skipMode = false;
  r.lastPage = page;
  return isNew;
}

bool IsCurrentPageRead() { return !ReadRecord().pageNew; }

// A script without an entry, or a page past the end of its bits, counts as unread, and so does
// every page while the record is not loaded.
bool IsPageRead(std::string_view scriptPath, int32_t page) {
  if (page < 0) return false;
  ReadRecordEntry* e = FindEntry(ReadRecord().entries, ScriptRecordKey(scriptPath));
  const size_t byte = size_t(page) / 8;
  return e && byte < e->bits.size() && (e->bits[byte] >> (page % 8) & 1);
}

bool SaveReadRecordIfChanged() {
  ReadRecordState& r = ReadRecord();
  // The answer follows the page marked last. pageNew stays set after a save, so a second call
  // returns true again but writes nothing, as dirty is cleared by then.
  if (!r.pageNew) return false;
  // Only a record that loaded (or had no file) is written: a damaged file stays for the player to keep.
  if (r.dirty && r.loaded) {
    if (!SaveReadRecord(ReadRecordPath())) {
      // The dirty flag stays set on a failed write, so another call can try again.
      LogPrintf("read record: %s cannot be written", LoggedPath(ReadRecordPath()));
      return false;
    }
    r.dirty = false;
  }
  return true;
}

// ---- chosen-option record ----

bool ParseChoiceRecord(const uint8_t* bytes, size_t size, std::vector<ChoiceRecordEntry>& entries,
                       size_t* used) {
  entries.clear();
  if (used) *used = 0;
  if (size == 0) return true;
  FieldReader in(bytes, size);
  uint32_t count = 0;
  if (!in.U32(count) || count > in.left() / kLeastChoiceEntry) return false;
  std::vector<ChoiceRecordEntry> read;
  read.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ChoiceRecordEntry e;
    uint32_t slots = 0;
    // Bounds the slot count before the resize below, since a damaged count could otherwise ask for
    // a huge allocation; each slot takes at least its 4-byte count.
    if (!in.String(e.script) || !in.U32(slots) || slots > in.left() / kLeastSlot) return false;
    e.slots.resize(slots);
    for (std::vector<int32_t>& slot : e.slots) {
      uint32_t m = 0;
      if (!in.U32(m) || m > in.left() / 4) return false;
      slot.resize(m);
      // The result needs no check, as m keys of 4 bytes were already found to fit: m = 3 needs 12
      // bytes left.
      for (int32_t& key : slot) in.I32(key);
    }
    read.push_back(std::move(e));
  }
  entries = std::move(read);
  if (used) *used = size - in.left();
  return true;
}

std::string BuildChoiceRecord(const std::vector<ChoiceRecordEntry>& entries) {
  std::string out;
  PutU32(out, uint32_t(entries.size()));
  for (const ChoiceRecordEntry& e : entries) {
    PutString(out, e.script);
    PutU32(out, uint32_t(e.slots.size()));
    for (const std::vector<int32_t>& slot : e.slots) {
      PutU32(out, uint32_t(slot.size()));
      // A negative key is stored as its unsigned bit pattern, and I32 turns it back on reading.
      for (int32_t key : slot) PutU32(out, uint32_t(key));
    }
  }
  return out;
}

RecordLoad LoadChoiceRecord(const std::string& path) {
  // Needed here because LoadRecordFile returns early for a missing or unreadable file without
  // touching the entries.
  ChoiceRecord().entries.clear();
  const RecordLoad loaded = LoadRecordFile(path, ChoiceRecord().entries, ReadChoiceRecordFile);
  ChoiceRecord().loaded = loaded.ok;
  return loaded;
}

bool SaveChoiceRecord(const std::string& path) {
  const std::string bytes = WithCheckValue(BuildChoiceRecord(ChoiceRecord().entries));
  return WriteFileSafely(path.c_str(), bytes.data(), uint32_t(bytes.size())) != 0;
}

// Returns true when the key is in the record, whether just written or there before, and false for
// a negative choice or a failed load or write.
bool RecordChoice(std::string_view scriptPath, int32_t choice, int32_t key) {
  if (choice < 0) return false;
  ChoiceRecordState& c = ChoiceRecord();
  if (!c.loaded && !EnsureLoaded(c, ChoiceRecordPath(), "choice record", LoadChoiceRecord)) return false;
  const std::string name = ScriptRecordKey(scriptPath);
  ChoiceRecordEntry* e = FindEntry(c.entries, name);
  if (!e) {
    c.entries.push_back(ChoiceRecordEntry{name, std::vector<std::vector<int32_t>>(size_t(choice) + 1)});
    e = &c.entries.back();
  }
  // Slots up to this choice are made empty: choice 2 as the first of a script gives three slots,
  // of which 0 and 1 hold no keys. The slot reference is taken after this, since growing may move
  // the slots.
  if (e->slots.size() <= size_t(choice)) e->slots.resize(size_t(choice) + 1);
  std::vector<int32_t>& slot = e->slots[size_t(choice)];
  // A key already present ends here, so repeating a choice neither adds a duplicate nor rewrites
  // the file.
  if (std::find(slot.begin(), slot.end(), key) != slot.end()) return true;
  slot.push_back(key);
  // The key has to be in the slot before this call, because the save builds the file from the
  // shared state.
  if (!SaveChoiceRecord(ChoiceRecordPath())) {
    // Taken back, so that the next choice of this key tries the write again.
    e->slots[size_t(choice)].pop_back();
    LogPrintf("choice record: %s cannot be written", LoggedPath(ChoiceRecordPath()));
    return false;
  }
  return true;
}

bool WasChoiceMade(std::string_view scriptPath, int32_t choice, int32_t key) {
  if (choice < 0) return false;
  ChoiceRecordEntry* e = FindEntry(ChoiceRecord().entries, ScriptRecordKey(scriptPath));
  // A choice number beyond the stored slots was never recorded, so it is a plain no.
  if (!e || size_t(choice) >= e->slots.size()) return false;
  const std::vector<int32_t>& slot = e->slots[size_t(choice)];
  return std::find(slot.begin(), slot.end(), key) != slot.end();
}

// Replaces both states with fresh ones and writes nothing, so read marks that were not saved are
// lost.
void ResetReadingRecords() {
  ReadRecord() = ReadRecordState{};
  ChoiceRecord() = ChoiceRecordState{};
}
