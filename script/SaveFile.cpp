/*
 * Turns game progress into save files and back, keeping a table of the slots for menus and
 * autosaves. PushGameData records a resume point and the game's state in one shared record;
 * SaveGameData packs that record, compresses it and replaces the slot's file. LoadGameData goes
 * the other way, checking a file as far as it can before it touches the running game. Work that
 * belongs to other layers, such as message boxes, snapshots, battle records and script starts,
 * goes through a replaceable SaveLayerSeams object. A load requested while Lua is running waits
 * until RunPendingLoad finds no script call active.
 */
#include "script/SaveFile.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/ProgramVersion.h"
#include "foundation/StringCast.h"
#include "foundation/Timer.h"
#include "foundation/ZStream.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Process.h"
#include "platform/win32/Shell.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"

namespace {

constexpr char kModule[] = "saveload";
constexpr unsigned kOkCancel = 0x0001;  // MB_OKCANCEL
// The replay block is a 12-byte header followed by 8-byte entries; ReplayBlockFits reads the entry
// count at offset 8 of the header.
constexpr uint32_t kReplayHeaderBytes = 12;
constexpr uint32_t kReplayEntryBytes = 8;

// Reads four bytes lowest first, so 78 56 34 12 gives 0x12345678 whatever the machine's byte order
// or the pointer's alignment.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  out.insert(out.end(), b, b + 4);
}

// Copies a whole fixed-width field and forces the last byte to 0, so a field that fills its width
// in the file still ends inside the array.
template <size_t N>
void CopyText(char (&field)[N], const uint8_t* from) {
  std::memcpy(field, from, N);
  field[N - 1] = 0;
}
template <size_t N>
void PutText(uint8_t* to, const char (&field)[N]) {
  std::memcpy(to, field, N);
  to[N - 1] = 0;
}
// Zeroes the field first so that no tail of an earlier, longer text reaches the file. The cut at N
// - 1 bytes ignores character borders, so callers check the length or use CutAtCharacter
// beforehand.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

/// The longest prefix of at most `most` bytes that ends on a whole CP932 character.
std::string CutAtCharacter(const std::string& text, size_t most) {
  // With two double-byte characters and a limit of 3, the first moves `at` to 2, the second would
  // reach 4, and the result is 2 bytes. A lead byte at the very end of the text counts as one
  // byte.
  size_t at = 0;
  while (at < text.size()) {
    size_t width = win32::IsDBCSLeadByte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
    if (at + width > most) break;
    at += width;
  }
  return text.substr(0, at);
}

SaveLayerSeams& DefaultSeams() {
  static SaveLayerSeams seams;
  return seams;
}
// Not owned; null selects the default seams.
SaveLayerSeams* g_seams = nullptr;

// While true, the table in memory stands for the disk. SaveGameData therefore updates its entry
// itself instead of reading the files again.
bool g_tableLoaded = false;
// Zero-based slot of the latest autosave; -1 until FindNewestAutoSlot has searched.
int g_newestAutoSlot = -1;
// Slot of the last completed load. It is -2 before the first load and -1 once NextAutoSlot has
// moved on; neither value can equal a real slot.
int g_lastLoadSlot = -2;
double g_lastLoadTime = 0;
/// A damaged global save has been logged; a write of the file replaces it.
bool g_globalSetAsideLogged = false;

void ZeroEntry(SaveSlotEntry& entry) {
  // An empty entry is all zeros, its header included.
  entry = SaveSlotEntry{};
  entry.header.size = 0;
  entry.header.version = 0;
}

}  // namespace

// The offsets are the file format, so moving one makes existing saves unreadable. Bytes that no
// field covers stay 0 from the memset.
void PackSaveHeader(const SaveHeader& h, uint8_t out[kSaveHeaderBytes]) {
  std::memset(out, 0, kSaveHeaderBytes);
  PutU32(out + 0, h.size);
  PutU32(out + 4, h.version);
  PutU32(out + 8, h.reserved);
  PutU32(out + 12, h.ProductVer);
  PutText(out + 16, h.ProductName);
  PutText(out + 64, h.buildTag);
  PutText(out + 80, h.caption);
  PutText(out + 144, h.filename);
  PutText(out + 176, h.label);
}

// Mirrors PackSaveHeader offset by offset; the two must change together. Nothing is validated
// here, which is left to SplitSaveBody and the callers.
SaveHeader UnpackSaveHeader(const uint8_t b[kSaveHeaderBytes]) {
  SaveHeader h;
  h.size = GetU32(b + 0);
  h.version = GetU32(b + 4);
  h.reserved = GetU32(b + 8);
  h.ProductVer = GetU32(b + 12);
  CopyText(h.ProductName, b + 16);
  CopyText(h.buildTag, b + 64);
  CopyText(h.caption, b + 80);
  CopyText(h.filename, b + 144);
  CopyText(h.label, b + 176);
  return h;
}

// Lays out the header, block length, block, replay length and replay. The header's room is
// reserved first and filled last, because its size field holds the length of the finished body.
// Only a copy of the header is stamped, so the caller's record keeps its old size.
std::vector<uint8_t> BuildSaveBody(const SaveRecord& record) {
  std::vector<uint8_t> body;
  body.reserve(2048);
  body.resize(kSaveHeaderBytes);
  AppendU32(body, uint32_t(record.block.size()));
  body.insert(body.end(), record.block.begin(), record.block.end());
  AppendU32(body, uint32_t(record.replay.size()));
  body.insert(body.end(), record.replay.begin(), record.replay.end());
  SaveHeader header = record.header;
  header.size = uint32_t(body.size());
  PackSaveHeader(header, body.data());
  return body;
}

// Dividing the room left, rather than multiplying the count, keeps a huge count from overflowing.
// A block of 28 bytes leaves 16 after the header and so admits at most 2 entries; spare bytes at
// the end are accepted.
bool ReplayBlockFits(const uint8_t* block, size_t size) {
  if (size < kReplayHeaderBytes) return false;
  const uint64_t count = GetU32(block + 8);
  return count <= (size - kReplayHeaderBytes) / kReplayEntryBytes;
}

// Inverse of BuildSaveBody. `at` never passes `size`, so each `size - at` is the true number of
// bytes left and cannot wrap. On failure the record is emptied again, so no half-read save gets
// out.
bool SplitSaveBody(const uint8_t* body, size_t size, SaveRecord& record, std::string* why) {
  record = SaveRecord{};
  auto damaged = [&](std::string reason) {
    if (why) *why = std::move(reason);
    record = SaveRecord{};
    return false;
  };
  if (!body || size < kSaveHeaderBytes) return damaged("its body is shorter than the save header");
  record.header = UnpackSaveHeader(body);
  // A length that is missing or passes the end means a cut or damaged body: taking the rest as empty
  // would resume the saved label with the running game's variables.
  size_t at = kSaveHeaderBytes;
  if (size - at < 4) return damaged("its body ends before the block length");
  const uint64_t blockLength = GetU32(body + at);
  at += 4;
  if (blockLength > size - at)
    return damaged("its block of " + std::to_string(blockLength) + " bytes passes the end of its body of " +
                   std::to_string(size) + " bytes");
  record.block.assign(body + at, body + at + blockLength);
  at += blockLength;
  // Bodies below version 2 end with the block and have no replay length, so reading on would
  // reject them.
  if (record.header.version < 2) return true;
  if (size - at < 4) return damaged("its body ends before the replay length");
  const uint64_t replayLength = GetU32(body + at);
  at += 4;
  if (replayLength > size - at)
    return damaged("its replay block of " + std::to_string(replayLength) + " bytes passes the end of its body of " +
                   std::to_string(size) + " bytes");
  if (replayLength == 0) return true;
  // A bad replay costs only the replay: the variables and battle record are already taken, and the
  // slot still counts as readable.
  if (!ReplayBlockFits(body + at, replayLength)) {
    LogPrintf("%s:%s: error. replay block is damaged, the slot loads without its replay.", kModule,
              "ReadSaveFile");
    return true;
  }
  record.replay.assign(body + at, body + at + replayLength);
  return true;
}

std::string SaveFilePath(int number) { return GetFilePath(file_kind::kSave, number); }

// Does the slow and fallible part, building and compressing, without replacing the old file; that
// waits for Commit. An empty result means the compression failed.
PreparedWrite PrepareSaveFile(const std::string& path, const SaveRecord& record) {
  const std::vector<uint8_t> body = BuildSaveBody(record);
  uint32_t packedSize = 0;
  // The trailer's CRC-32 tells a damaged body from another game's: raw deflate alone carries no check.
  auto packed = CompressZFChecked(-1, body.data(), uint32_t(body.size()), &packedSize);
  if (!packed) return {};
  return PrepareFileSafely(path.c_str(), packed.get(), packedSize);
}

// Prepares and commits in one go, for a file with no snapshot to keep in step, such as the global
// save.
bool WriteSaveFile(const std::string& path, const SaveRecord& record) {
  PreparedWrite prepared = PrepareSaveFile(path, record);
  return prepared && prepared.Commit();
}

// A missing file fails with an empty reason, while every other failure gives a text. LoadSlotTable
// and ReadSystemFlags rely on this to tell an absent save from a damaged one.
bool ReadSaveFile(const std::string& path, SaveRecord& record, std::string* why) {
  record = SaveRecord{};
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!FindFile(path.c_str())) return fail("");
  uint32_t size = 0;
  FileBuffer file = LoadFile(path.c_str(), &size);
  if (!file) return fail("it cannot be read");
  return ReadSaveBytes(file.data(), size, record, why);
}

bool ReadSaveBytes(const uint8_t* bytes, size_t size, SaveRecord& record, std::string* why) {
  record = SaveRecord{};
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!bytes || size < kSaveFileMinimumBytes) return fail("it is shorter than a packed block");
  // The unpacker takes a 32-bit length, so a longer input has to be refused before the cast below
  // shortens it.
  if (size > UINT32_MAX) return fail("it is longer than a save can be");
  const ZfUnpacked body = DecompressZFChecked(bytes, uint32_t(size), kSaveBodyLimit);
  switch (body.check) {
    case ZfCheck::kGood:
    // A packed block with no check value behind it is accepted as well; only a cut or mismatching
    // trailer counts as damage.
    case ZfCheck::kNoTrailer:
      break;
    case ZfCheck::kDoesNotUnpack:
      return fail("it does not unpack (cut, damaged, or a length it cannot hold)");
    case ZfCheck::kTrailerCut:
      return fail("it is damaged: the check value behind its packed block is cut or followed by other bytes");
    case ZfCheck::kTrailerMismatch:
      return fail("it is damaged: its check value does not match its data");
  }
  return SplitSaveBody(body.data.get(), body.size, record, why);
}

// Maps a command number to a zero-based slot, or -1 when it lies outside the save range:
// kSaveCommandBase + 3 gives slot 3.
int SaveSlotFromCommand(int32_t command) {
  const int32_t slot = command - kSaveCommandBase;
  return slot >= 0 && slot < kSlotCount ? slot : -1;
}
int LoadSlotFromCommand(int32_t command) {
  const int32_t slot = command - kLoadCommandBase;
  return slot >= 0 && slot < kSlotCount ? slot : -1;
}

// Gives the bare table without filling it, so readers call LoadSlotTable first. The index is
// zero-based, while the file number is the index plus 1.
std::array<SaveSlotEntry, kSlotCount>& SlotTable() {
  static std::array<SaveSlotEntry, kSlotCount> table;
  return table;
}

// Reads the files once; later calls return at once until ResetSaveLayer clears the flag.
void LoadSlotTable() {
  if (g_tableLoaded) return;
  for (SaveSlotEntry& entry : SlotTable()) ZeroEntry(entry);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string path = SaveFilePath(slot + 1);
    FileInfo info;
    if (!FindFile(path.c_str(), &info)) continue;
    // The whole body is checked, so a slot shown full also loads; a damaged one shows empty and is
    // logged once, so that the player's lost save can be found.
    SaveRecord record;
    std::string why;
    if (!ReadSaveFile(path, record, &why)) {
      if (!why.empty())
        LogPrintf("%s:%s: error. %s: %s; the slot is shown empty.", kModule, "LoadSlotTable",
                  LoggedPath(path), why.c_str());
      continue;
    }
    SaveSlotEntry& entry = SlotTable()[slot];
    entry.header = record.header;
    // A save that reads well but carries another build tag is shown empty too, without a log line.
    if (entry.header.size != 0 && std::strcmp(entry.header.buildTag, kSaveBuildTag) == 0) {
      entry.saveTime = info.lastWriteTime;
      entry.valid = 1;
    } else {
      ZeroEntry(entry);
    }
  }
  g_tableLoaded = true;
}

int NewestAutoSlot() { return g_newestAutoSlot >= 0 ? g_newestAutoSlot : FindNewestAutoSlot(); }

// Starts from the last auto slot, so with no valid autosave NextAutoSlot wraps round to the first
// one.
int FindNewestAutoSlot() {
  g_newestAutoSlot = kLastAutoSlot;
  LoadSlotTable();
  uint64_t best = 0;
  for (int slot = kFirstAutoSlot; slot <= kLastAutoSlot; ++slot) {
    const SaveSlotEntry& e = SlotTable()[slot];
    if (e.valid && e.saveTime >= best) best = e.saveTime, g_newestAutoSlot = slot;
  }
  // Settles equal times across the ring's wrap. With times 50, 40, 50 the first pass picks the
  // third slot, but the run of 50s continues at the front, so this pass picks the first. With 40,
  // 50, 50 it stops at once and the third stays.
  for (int slot = kFirstAutoSlot; slot <= kLastAutoSlot; ++slot) {
    const SaveSlotEntry& e = SlotTable()[slot];
    if (!e.valid) continue;
    if (e.saveTime != best) break;
    g_newestAutoSlot = slot;
  }
  return g_newestAutoSlot;
}

// Picks the slot for the next autosave and remembers it as the newest, even if the write later
// fails.
int NextAutoSlot() {
  if (g_newestAutoSlot < 0) FindNewestAutoSlot();
  // An autosave within one second of loading the newest auto slot goes back into that slot, so
  // loading it does not use up another slot of the ring.
  if (g_lastLoadSlot == g_newestAutoSlot && TimerSeconds() < g_lastLoadTime + 1.0) return g_newestAutoSlot;
  g_lastLoadSlot = -1;
  g_newestAutoSlot = g_newestAutoSlot + 1 > kLastAutoSlot ? kFirstAutoSlot : g_newestAutoSlot + 1;
  return g_newestAutoSlot;
}

namespace {
/// The valid slot of [first, last] saved last; the lower one of equal times; -1 when none.
int NewestSlotIn(int first, int last) {
  int newest = -1;
  for (int slot = first; slot <= last; ++slot) {
    const SaveSlotEntry& e = SlotTable()[size_t(slot)];
    if (e.valid && (newest < 0 || e.saveTime > SlotTable()[size_t(newest)].saveTime)) newest = slot;
  }
  return newest;
}
}  // namespace

// Walks the menu tree with an explicit stack; the pointers into `children` stay good because the
// walk never adds or removes items. Items whose id is no slot command are left alone. The table is
// loaded even when there is no popup.
void RefreshSlotMenus(win32::MenuItem* filePopup) {
  LoadSlotTable();
  if (!filePopup) return;
  const int newestNormal = NewestSlotIn(0, kFirstAutoSlot - 1), newestAuto = NewestSlotIn(kFirstAutoSlot, kLastAutoSlot);
  std::vector<win32::MenuItem*> pending{filePopup};
  while (!pending.empty()) {
    win32::MenuItem* item = pending.back();
    pending.pop_back();
    for (win32::MenuItem& child : item->children) pending.push_back(&child);
    const int load = LoadSlotFromCommand(item->id), save = SaveSlotFromCommand(item->id);
    const int slot = load >= 0 ? load : save;
    if (slot >= 0) item->bold = slot == newestNormal || slot == newestAuto;
    if (load >= 0) {
      item->text = SlotLine(load);
      // `enabled` is only narrowed here, so an item switched off earlier stays off even when its
      // slot is valid; the caller sets it before the refresh.
      item->enabled = item->enabled && SlotTable()[size_t(load)].valid;
    } else if (save >= 0) {
      item->text = SlotLine(save);
      // Auto slots are never offered as targets of a manual save.
      item->enabled = item->enabled && save < kFirstAutoSlot;
    }
  }
}

// Returns CP932 text, with a placeholder for an empty or out-of-range slot. A saveTime of
// 116444736000000000 divides to 11644473600 seconds, which the subtraction turns into 0, the start
// of 1970 in UTC.
std::string SlotLine(int slot) {
  LoadSlotTable();
  if (slot < 0 || slot >= kSlotCount || !SlotTable()[slot].valid) return sjis("----/--/--　--:--:--　データ無し");
  const SaveSlotEntry& e = SlotTable()[slot];
  // FILETIME counts 100 ns ticks from 1601; the line shows local time.
  const std::time_t seconds = std::time_t(e.saveTime / 10000000u) - std::time_t(11644473600);
  std::tm t{};
  localtime_r(&seconds, &t);
  char line[160];
  std::snprintf(line, sizeof line, sjis("%04d/%02d/%02d　%02d:%02d:%02d　%s").c_str(), t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, e.header.caption);
  return line;
}

SaveLayerSeams& SaveSeams() { return g_seams ? *g_seams : DefaultSeams(); }
// Keeps the pointer without taking ownership, so the object must outlive its use; null restores
// the defaults.
void SetSaveLayerSeams(SaveLayerSeams* seams) { g_seams = seams; }

// The one record that PushGameData fills, SaveGameData writes and LoadGameData replaces.
CurrentSave& CurrentSaveState() {
  static CurrentSave state;
  return state;
}

// With a caption, sets a new resume point and rebuilds the whole block. With a null caption, keeps
// the header and, where possible, the stored script variables, and renews only the battle record.
// An autosave then writes the result to the next auto slot.
int32_t PushGameData(const char* caption, const char* label, bool autosave) {
  CurrentSave& current = CurrentSaveState();
  SaveRecord& record = current.record;
  if (caption) {
    const char* scriptName = GetCurrentScriptName();
    const char* frameLabel = GetCurrentScriptLabel();
    const std::string name = scriptName ? scriptName : "";
    const std::string resume = label && *label ? label : (frameLabel ? frameLabel : "");
    // A cut name or label would resume a different script or label: keep the last resume point.
    if (name.size() >= sizeof record.header.filename || resume.size() >= sizeof record.header.label) {
      LogPrintf("%s:%s: error. save point name too long. \"%s\" \"%s\"", kModule, "PushGameData", name.c_str(),
                resume.c_str());
      return 0;
    }
    SaveHeader& h = record.header;
    // A provisional value: BuildSaveBody stamps the real length into the file, and SaveGameData
    // puts it into this record after a successful write.
    h.size = kSaveHeaderBytes;
    h.version = kSaveVersion;
    h.ProductVer = GetVersionWord();
    SetText(h.ProductName, kSaveProductName);
    SetText(h.buildTag, kSaveBuildTag);
    // An empty caption, or one starting with '*', leaves the previous caption in place.
    if (*caption && *caption != '*') SetText(h.caption, CutAtCharacter(caption, sizeof h.caption - 1));
    SetText(h.filename, name);
    SetText(h.label, resume);
  }
  std::vector<uint8_t>& block = record.block;
  // Cuts the block back to the script variables of the last full push. If they take 300 bytes and
  // the battle record 120, the boundaries are {0, 300} and {300, 120}, and the block shrinks to
  // 300 before the new battle record is appended. After a load the boundaries are empty, so the
  // block is rebuilt instead.
  if (!caption && block.size() >= 4 && !current.boundaries.empty()) {
    block.resize(current.boundaries[0].second);
    current.boundaries.resize(1);
  } else {
    block.clear();
    block.reserve(2048);
    current.boundaries.clear();
    current.boundaries.emplace_back(0, 0);
    SaveScriptVars(block);
    current.boundaries[0].second = uint32_t(block.size());
  }
  current.boundaries.emplace_back(uint32_t(block.size()), 0);
  SaveSeams().AppendBattleRecord(block);
  current.boundaries.back().second = uint32_t(block.size()) - current.boundaries.back().first;
  if (!autosave) return kSaveLoadDone;
  return SaveGameData(kSaveCommandBase + NextAutoSlot(), true, false);
}

// Writes the current record to the slot that `command` names. `ask` allows message boxes, and
// `overwrite` skips the question about a full slot. Auto slots are overwritten without a question.
int32_t SaveGameData(int32_t command, bool ask, bool overwrite) {
  const int slot = SaveSlotFromCommand(command);
  if (slot < 0) return kSaveLoadNoSlot;
  LoadSlotTable();
  SaveLayerSeams& seams = SaveSeams();
  CurrentSave& current = CurrentSaveState();
  const bool autoSlot = slot >= kFirstAutoSlot;
  SaveSlotEntry& entry = SlotTable()[slot];
  if (!overwrite && !autoSlot && entry.valid) {
    // When no question may be put, a full slot is kept and the save is declined.
    if (!ask) return kSaveLoadDeclined;
    char text[512];
    std::snprintf(text, sizeof text,
                  sjis("   『%s』を\r\n%03d『%s』に\r\n上書き保存します。よろしいですか？").c_str(),
                  current.record.header.caption, slot + 1, entry.header.caption);
    if (seams.MessageBox(text, sjis("確認"), kOkCancel | win32::MB_DEFBUTTON2) == win32::IDCANCEL)
      return kSaveLoadDeclined;
  }
  // No save point recorded yet: the file would name no script, and its load could start nothing.
  if (current.record.header.filename[0] == '\0') {
    LogPrintf("%s:%s: error. no save point to resume from.", kModule, "SaveGameData");
    if (ask)
      seams.MessageBox(sjis("ゲームデータの保存に失敗しました。"), sjis("警告！"), win32::MB_OK | win32::MB_ICONEXCLAMATION);
    return kSaveLoadWriteFailed;
  }
  // The replay is collected at the moment of writing, not at the push, so one from an earlier save
  // must be cleared first.
  current.record.replay.clear();
  seams.WriteReplayBlock(current.record.replay);
  const std::string path = SaveFilePath(slot + 1);
  // The new body waits flushed beside the old one; the old picture is set aside just before the body
  // is replaced, so a write cut off at any point leaves the slot with its own picture or none, and a
  // failed one gets its picture back.
  PreparedWrite body = PrepareSaveFile(path, current.record);
  bool written = bool(body);
  if (written && !seams.SetSnapshotAside(slot, SnapshotAside::Set)) {
    LogPrintf("%s:%s: error. the old snapshot of slot %d cannot be deleted.", kModule, "SaveGameData", slot);
    body.Discard();
    written = false;
  } else if (written) {
    written = body.Commit();
    seams.SetSnapshotAside(slot, written ? SnapshotAside::Drop : SnapshotAside::PutBack);
  }
  if (!written) {
    LogPrintf("%s:%s: error. %s game data save error.", kModule, "SaveGameData", autoSlot ? "Auto" : "Normal");
    // The slot keeps its old file, entry and snapshot, so the failure is reported as one.
    if (!autoSlot && ask)
      seams.MessageBox(sjis("ゲームデータの保存に失敗しました。"), sjis("警告！"), win32::MB_OK | win32::MB_ICONEXCLAMATION);
    return kSaveLoadWriteFailed;
  }
  current.record.header.size = uint32_t(BuildSaveBody(current.record).size());
  if (!autoSlot) {
    seams.WriteHeldSnapshot(slot);
  } else {
    // An autosave also goes to the global file, from which ReadSystemFlags later takes its flags.
    // If this second write fails, the slot is already saved, so the failure is only logged.
    if (WriteSaveFile(SaveFilePath(kGlobalSaveNumber), current.record))
      g_globalSetAsideLogged = false;
    else
      LogPrintf("%s:%s: error. Global game data save error.", kModule, "SaveGameData");
    if (!seams.Replaying()) seams.QueueSnapshot(slot);
  }
  // The table is not read from disk again, so the entry must be brought up to date here for the
  // menus and the search for the newest autosave.
  const SaveHeader& h = current.record.header;
  entry.header.ProductVer = h.ProductVer;
  std::memcpy(entry.header.ProductName, h.ProductName, sizeof h.ProductName);
  std::memcpy(entry.header.buildTag, h.buildTag, sizeof h.buildTag);
  std::memcpy(entry.header.caption, h.caption, sizeof h.caption);
  std::memcpy(entry.header.filename, h.filename, sizeof h.filename);
  std::memcpy(entry.header.label, h.label, sizeof h.label);
  entry.saveTime = win32::GetSystemTimeAsFileTime();
  entry.valid = 1;
  seams.SlotsChanged();
  if (!autoSlot && ask)
    seams.MessageBox(sjis("ゲームデータを保存しました。"), sjis("お知らせ"), win32::MB_OK | win32::MB_ICONINFORMATION);
  return kSaveLoadDone;
}

bool SaveLayerSeams::ApplyScriptData(const uint8_t* block, size_t size) {
  return LoadScriptVars(ScriptVars(), block, size);
}

namespace {
/// The two flags of the global save file, read before a load changes anything.
struct SystemFlags {
  // True when there is at least one flag to apply; `present` then tells which of the two may be
  // written.
  bool found = false;
  uint64_t values[2] = {};
  bool present[2] = {};
};
// The position of a name here is its index in `values` and `present`.
constexpr const char* kSystemFlagNames[2] = {"SystemFlag", "CompleteFlag"};

/// True when the global save file was read (or is absent, or holds no block); without the file, or with
/// an empty block, nothing is found. A damaged file is set aside: false, with the flags the running game
/// holds in its place, and one log line naming it until a write replaces it.
bool ReadSystemFlags(const char* function, SystemFlags& flags) {
  flags = {};
  const std::string path = SaveFilePath(kGlobalSaveNumber);
  SaveRecord global;
  std::string why;
  ScriptVarMap vars;
  if (!ReadSaveFile(path, global, &why)) {
    if (why.empty()) return true;
  } else if (global.block.empty()) {
    return true;
  } else if (!LoadScriptVars(vars, global.block.data(), global.block.size())) {
    why = "its script variables are damaged";
  } else {
    // A flag the file lacks is taken as 0 and marked present, so applying it overwrites the
    // running value with 0.
    for (int i = 0; i < 2; ++i) {
      auto it = vars.find(kSystemFlagNames[i]);
      flags.values[i] = it == vars.end() ? 0 : it->second;
      flags.present[i] = true;
    }
    flags.found = true;
    return true;
  }
  if (!g_globalSetAsideLogged) {
    LogPrintf(
        "%s:%s: error. %s: %s; it is set aside: loads keep the flags the running game holds until the "
        "next autosave replaces it.",
        kModule, function, LoggedPath(path), why.c_str());
    g_globalSetAsideLogged = true;
  }
  // These values are copied now because a load replaces the script variables before the flags are
  // applied. A flag the running game lacks stays absent and is not written.
  for (int i = 0; i < 2; ++i) {
    auto it = ScriptVars().find(kSystemFlagNames[i]);
    if (it == ScriptVars().end()) continue;
    flags.values[i] = it->second;
    flags.present[i] = flags.found = true;
  }
  return false;
}

// Must run after the slot's variables are in place; applied earlier, the flags would be
// overwritten by the values stored in the slot.
bool ApplySystemFlags(const SystemFlags& flags) {
  if (!flags.found) return false;
  for (int i = 0; i < 2; ++i)
    if (flags.present[i]) SetScriptVar64(kSystemFlagNames[i], flags.values[i]);
  return true;
}
}  // namespace

// Runs in two stages. Up to the ScriptStartable check, every refusal returns with the running game
// unchanged. From ResetAdventure on there is no way back, and a script that does not start leads
// to the title instead.
int32_t LoadGameData(int32_t command, bool ask) {
  const int slot = LoadSlotFromCommand(command);
  if (slot < 0) return kSaveLoadNoSlot;
  SaveLayerSeams& seams = SaveSeams();
  SaveRecord record;
  const std::string path = SaveFilePath(slot + 1);
  std::string why;
  SystemFlags flags;
  const bool read = ReadSaveFile(path, record, &why);
  if (!read)
    LogPrintf("%s:%s: error. %s: %s.", kModule, "LoadGameData", LoggedPath(path),
              why.empty() ? "no such file" : why.c_str());
  // A damaged global save never costs the player this slot: it is set aside, and the flags the running
  // game holds take its place.
  if (read) ReadSystemFlags("LoadGameData", flags);
  if (!read) {
    if (ask) seams.MessageBox("", sjis("警告！"), win32::MB_OK | win32::MB_ICONEXCLAMATION);
    return kSaveLoadReadFailed;
  }
  // Both parts of the block are checked before anything changes, so a refused slot leaves the running
  // game as it was.
  ScriptVarMap vars;
  size_t varsEnd = 0;
  if (!record.block.empty()) {
    // Loads into a local map first, which tests the data without touching the live variables and
    // stays at hand should ApplyScriptData refuse it.
    if (!LoadScriptVars(vars, record.block.data(), record.block.size())) {
      LogPrintf("%s:%s: error. LoadScriptData", kModule, "LoadGameData");
      return kSaveLoadScriptRejected;
    }
    // Offset 8 of the block tells where the script variables end and the battle record begins. It
    // is read only once LoadScriptVars has accepted the block.
    varsEnd = GetU32(record.block.data() + 8);
    if (!seams.CheckBattleRecord(record.block.data() + varsEnd, record.block.size() - varsEnd,
                                 record.header.ProductVer))
      return kSaveLoadScriptRejected;
  }
  // A save that names no script this game can start would leave a reset game with nothing running.
  if (!seams.ScriptStartable(record.header.filename, record.header.label)) {
    LogPrintf("%s:%s: error. %s: it names no script to resume (\"%s\" \"%s\").", kModule, "LoadGameData",
              LoggedPath(path), LoggedPath(record.header.filename), record.header.label);
    if (ask) seams.MessageBox("", sjis("警告！"), win32::MB_OK | win32::MB_ICONEXCLAMATION);
    return kSaveLoadReadFailed;
  }
  CurrentSave& current = CurrentSaveState();
  current.record = record;
  // The old offsets describe the replaced block. Clearing them makes the next PushGameData store
  // the script variables afresh.
  current.boundaries.clear();
  seams.ResetAdventure();
  if (!record.block.empty()) {
    // Checked above, so it is taken whole.
    if (!seams.ApplyScriptData(record.block.data(), varsEnd)) ScriptVars() = std::move(vars);
    seams.LoadBattleRecord(record.block.data() + varsEnd, record.block.size() - varsEnd, record.header.ProductVer);
  }
  ApplySystemFlags(flags);
  if (!seams.ExecScript(record.header.filename, record.header.label)) {
    // The label is found only by running the script: the game is reset by now, so the way out is the
    // title, and the caller shows the load as failed.
    LogPrintf("%s:%s: error. %s: \"%s\" does not start at \"%s\".", kModule, "LoadGameData", LoggedPath(path),
              LoggedPath(record.header.filename), record.header.label);
    seams.ExecScript("start", "restart");
    return kSaveLoadScriptRejected;
  }
  seams.CallScriptFunction("load_init");
  if (record.header.version >= 2 && !record.replay.empty()) seams.ReplayToSavePoint(record.replay);
  // Noted after the script has started and any replay has run, so the one-second window in
  // NextAutoSlot counts from the end of the load.
  g_lastLoadTime = TimerSeconds();
  g_lastLoadSlot = slot;
  return kSaveLoadDone;
}

namespace {
// Holds a single request; a later one replaces an earlier one that has not run yet.
struct PendingScriptLoad {
  bool waiting = false;
  int32_t command = 0;
  bool ask = false;
};
PendingScriptLoad& PendingLoad() {
  static PendingScriptLoad pending;
  return pending;
}
}  // namespace

// LoadGameData resets the game and starts another script, which must not happen beneath a Lua call
// still on the stack. Inside such a call the request is only stored, so the script carries on
// after it and learns no result.
void LoadGameDataFromScript(int32_t command, bool ask) {
  if (ScriptCallDepth() == 0) {
    LoadGameData(command, ask);
    return;
  }
  PendingLoad() = {true, command, ask};
}

// Returns true when a waiting load was attempted, whether or not it succeeded.
bool RunPendingLoad() {
  PendingScriptLoad& pending = PendingLoad();
  if (!pending.waiting || ScriptCallDepth() != 0) return false;
  // Copied and cleared before loading, so a request made by a script during this load is kept for
  // the next call instead of being wiped afterwards.
  const PendingScriptLoad load = pending;
  pending = {};
  LoadGameData(load.command, load.ask);
  return true;
}

// True only when the global file was read and held flags. With a damaged file the apply step is
// skipped and the running values stay untouched.
bool LoadSystemFlags() {
  SystemFlags flags;
  return ReadSystemFlags("LoadSystemFlags", flags) && ApplySystemFlags(flags);
}

// Returns the layer to its initial state, so the slot files are read again on next use. The
// installed seams are kept.
void ResetSaveLayer() {
  g_tableLoaded = false;
  for (SaveSlotEntry& entry : SlotTable()) ZeroEntry(entry);
  g_newestAutoSlot = -1;
  g_lastLoadSlot = -2;
  g_lastLoadTime = 0;
  g_globalSetAsideLogged = false;
  CurrentSaveState() = CurrentSave{};
  PendingLoad() = {};
}
