#pragma once
// The save files and the slot table: 110 slots (0-99 normal, 100-109 auto),
// each one "ZF" block in the write folder holding the 208-byte save header,
// the script-and-game block and the save-point replay block; the current
// save state captured at the script's save points; and the two operations
// every save and load ends in, `SaveGameData` and `LoadGameData`.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/FileLoad.h"

namespace win32 {
struct MenuItem;
}

inline constexpr int kSlotCount = 110;
inline constexpr int kNormalSlotCount = 100;
inline constexpr int kFirstAutoSlot = 100;
inline constexpr int kLastAutoSlot = 109;
/// Menu command ids: save slot s with 40400 + s, load it with 40200 + s.
inline constexpr int32_t kSaveCommandBase = 40400;
inline constexpr int32_t kLoadCommandBase = 40200;
/// The file number of the global save file (a copy of the newest autosave).
inline constexpr int kGlobalSaveNumber = 980;

inline constexpr uint32_t kSaveHeaderBytes = 208;
inline constexpr uint32_t kSaveVersion = 5;
/// Files under this many bytes are never a save.
inline constexpr uint32_t kSaveFileMinimumBytes = 12;
/// Most bytes an unpacked save body may hold (far above any real save).
inline constexpr uint32_t kSaveBodyLimit = 64u << 20;
inline constexpr char kSaveBuildTag[] = "release";
inline constexpr char kSaveProductName[] = "Velmo";

/// Completion code of every save and load.
enum SAVELOAD_RESULT : int32_t {
  kSaveLoadNo = -1,
  kSaveLoadDone = 0,
  kSaveLoadReadFailed = 1,
  kSaveLoadWriteFailed = 2,
  kSaveLoadScriptRejected = 3,
  kSaveLoadNoSlot = 4,
  kSaveLoadDeclined = 5,
};

/// The 208-byte header at the start of every save body.
struct SaveHeader {
  uint32_t size = kSaveHeaderBytes;
  uint32_t version = kSaveVersion;
  uint32_t reserved = 0;
  uint32_t ProductVer = 0;
  char ProductName[48] = {};
  char buildTag[16] = {};
  char caption[64] = {};
  char filename[32] = {};
  char label[32] = {};
};

/// The header as its 208 little-endian bytes, and back (the text fields always end in a zero).
void PackSaveHeader(const SaveHeader& header, uint8_t out[kSaveHeaderBytes]);
SaveHeader UnpackSaveHeader(const uint8_t bytes[kSaveHeaderBytes]);

/// A header with its two blocks, as a file holds them.
struct SaveRecord {
  SaveHeader header;
  std::vector<uint8_t> block;   ///< script variables ("SCR ") followed by the battle record
  std::vector<uint8_t> replay;  ///< the save-point replay block
};

/// The unpacked body of a save file: header, block length and bytes, replay length and bytes.
std::vector<uint8_t> BuildSaveBody(const SaveRecord& record);
/// Splits an unpacked body. False (with what is wrong in `why`) when it is shorter than the header, or a
/// block length (the replay's only from version 2) is missing or passes the end. The replay block is
/// dropped (one log line, treated as a version-1 slot) when its entry count passes its bytes.
bool SplitSaveBody(const uint8_t* body, size_t size, SaveRecord& record, std::string* why = nullptr);
/// Whether a replay block's entry count fits its bytes (u32 version, u32 pages, u32 n, n pairs of i32).
bool ReplayBlockFits(const uint8_t* block, size_t size);

/// The path of a save file by number (slot + 1; 980 the global file).
std::string SaveFilePath(int number);
/// Packs and writes a record (a "ZF" block and its check trailer) through the safe write; false when
/// nothing was replaced.
bool WriteSaveFile(const std::string& path, const SaveRecord& record);
/// Packs a record into a flushed temporary file beside the path; the save file is replaced on commit.
PreparedWrite PrepareSaveFile(const std::string& path, const SaveRecord& record);
/// Reads, unpacks and splits a save file; false when it cannot be read or is no save, with what is wrong
/// in `why` (empty when there is no such file).
bool ReadSaveFile(const std::string& path, SaveRecord& record, std::string* why = nullptr);
/// The same for a file's bytes: a "ZF" block, checked by its trailer when it has one (a file written
/// without one reads as before), then split.
bool ReadSaveBytes(const uint8_t* bytes, size_t size, SaveRecord& record, std::string* why = nullptr);

/// The slot of a command id, or -1.
int SaveSlotFromCommand(int32_t command);
int LoadSlotFromCommand(int32_t command);

/// One row of the slot table.
struct SaveSlotEntry {
  SaveHeader header;
  uint64_t saveTime = 0;  ///< FILETIME, UTC
  uint8_t valid = 0;
};
/// The 110 rows (index = slot).
std::array<SaveSlotEntry, kSlotCount>& SlotTable();
/// Fills the table on its first call.
void LoadSlotTable();
/// Sets the newest auto slot from the table and returns it.
int FindNewestAutoSlot();
/// The newest auto slot as last found or advanced (found first when not yet known).
int NewestAutoSlot();
/// The auto slot the next autosave writes.
int NextAutoSlot();
/// The slot line of the window menu and the slot screens.
std::string SlotLine(int slot);
/// `RefreshSlotMenus`: the slot items under the window menu's File popup get their slot lines; load items
/// of empty slots and save items of auto slots are disabled. Without a popup only the table is loaded (the
/// window menu refreshes its items each time the File popup opens).
void RefreshSlotMenus(win32::MenuItem* filePopup);

/// What the save layer needs of the adventure layer and the battle record; each does nothing (or answers
/// the plain default) until the owner installs itself.
/// The steps of a slot's old snapshot while a save replaces the slot's file.
enum class SnapshotAside { Set, PutBack, Drop };

class SaveLayerSeams {
 public:
  virtual ~SaveLayerSeams() = default;
  /// Appends the save-point replay block.
  virtual void WriteReplayBlock(std::vector<uint8_t>&) {}
  /// Hands a loaded replay block to the adventure and replays to the save point.
  virtual void ReplayToSavePoint(const std::vector<uint8_t>&) {}
  /// The adventure's save-point replay is running.
  virtual bool Replaying() { return false; }
  /// Clears the adventure before a loaded state is applied.
  virtual void ResetAdventure() {}
  /// Takes the script variables of a checked "SCR " block of that many bytes into the running game; the
  /// default only refills the variables.
  virtual bool ApplyScriptData(const uint8_t* block, size_t size);
  /// Whether a state naming this script and label can be resumed (the script exists under its folder):
  /// a load asks before it changes anything.
  virtual bool ScriptStartable(const std::string& name, const std::string&) { return !name.empty(); }
  /// Starts the script (by name, without folder and extension) at the label as a new run; false when it
  /// did not start (without an adventure to run it, nothing failed).
  virtual bool ExecScript(const std::string&, const std::string&) { return true; }
  /// Calls the script's global function of that name when a script host exists.
  virtual void CallScriptFunction(const char*) {}
  /// The persistent battle record: appended at a save point, read back on a load (false: refused).
  virtual void AppendBattleRecord(std::vector<uint8_t>&) {}
  virtual bool CheckBattleRecord(const uint8_t*, size_t, uint32_t) { return true; }
  virtual void LoadBattleRecord(const uint8_t*, size_t, uint32_t) {}
  /// Snapshots: the held picture written for a normal slot; an auto slot's old one deleted and the slot
  /// queued for the next captured frame.
  virtual void WriteHeldSnapshot(int) {}
  /// The old snapshot waits beside the slot while its file is replaced: true when set aside (or there was
  /// none); then put back when the new file failed, dropped once it is in place.
  virtual bool SetSnapshotAside(int, SnapshotAside) { return true; }
  virtual void QueueSnapshot(int) {}
  /// A Windows-style message box; answers IDOK (1) or IDCANCEL (2).
  virtual int MessageBox(const std::string&, const std::string&, unsigned) { return 1; }
  /// The slot table changed: the window menu's slot items are renewed.
  virtual void SlotsChanged() {}
};
SaveLayerSeams& SaveSeams();
/// Null installs the defaults.
void SetSaveLayerSeams(SaveLayerSeams* seams);

/// The current save state: the header of the last save point, its block and the replay block.
struct CurrentSave {
  SaveRecord record;
  std::vector<std::pair<uint32_t, uint32_t>> boundaries;  ///< (offset, length): script variables, battle record
};
CurrentSave& CurrentSaveState();

/// Records a save point: header, script variables and battle record; with autosave, saves into the next
/// auto slot and returns that result, else 0. A null caption renews only the battle record.
int32_t PushGameData(const char* caption, const char* label, bool autosave);
/// Saves the current state into the slot of a save command id.
int32_t SaveGameData(int32_t command, bool ask, bool overwrite);
/// Loads the slot of a load command id and resumes its script.
int32_t LoadGameData(int32_t command, bool ask);
/// LoadGameData for a script: at once outside script calls; inside one (a load replaces the Lua state
/// that runs the call) it waits for RunPendingLoad, and a later request replaces an earlier one.
void LoadGameDataFromScript(int32_t command, bool ask);
/// Carries out a load a script asked for once no script call runs; true when one was carried out.
bool RunPendingLoad();
/// Copies "SystemFlag" and "CompleteFlag" from the global save file; true when they were copied.
bool LoadSystemFlags();

/// Forgets the table, the auto-slot memory and the current state (start of a run; tests).
void ResetSaveLayer();
