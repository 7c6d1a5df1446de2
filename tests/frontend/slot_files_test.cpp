// Copy, exchange and deletion of whole slots: the edge cases on a sandbox,
// the start-up recovery of leftovers, and a kill at every file step.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "foundation/Crc32.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/LoggedPath.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/SlotFiles.h"
#include "platform/win32/Files.h"
#include "platform/win32/Registry.h"
#include "script/SaveFile.h"
#include "tests/testkit/ChildProcess.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SnapshotWriter.h"

namespace fs = std::filesystem;

namespace {

/// What one slot holds on disk: the save's caption (or "-") and its snapshot's caption (or "-"); "bad"
/// when a snapshot does not check for its slot.
struct SlotState {
  std::string save = "-", picture = "-";
  bool operator==(const SlotState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SlotState& s) { return out << s.save << "/" << s.picture; }

fs::path SaveFolderOnDisk() { return testkit::WriteFolder() / "save"; }
fs::path Native(const std::string& path) { return win32::ToNativePath(path); }

/// Every file of the save folder with its inode and modification time.
std::map<std::string, std::pair<ino_t, int64_t>> FolderStamp() {
  std::map<std::string, std::pair<ino_t, int64_t>> out;
  if (!fs::exists(SaveFolderOnDisk())) return out;
  for (const auto& entry : fs::directory_iterator(SaveFolderOnDisk())) {
    struct stat st{};
    ::stat(entry.path().c_str(), &st);
    out[entry.path().filename().string()] = {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

/// Work files of number 111 and leftover temporary files.
std::vector<std::string> LeftoverFiles() {
  std::vector<std::string> out;
  if (!fs::exists(SaveFolderOnDisk())) return out;
  for (const auto& entry : fs::directory_iterator(SaveFolderOnDisk())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("save111", 0) == 0 || name.rfind(kSafeWriteTempPrefix, 0) == 0) out.push_back(name);
  }
  return out;
}

class SlotFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(SaveFolderOnDisk());
    testkit::ResetLog();
    ResetSaveLayer();
  }
  void TearDown() override {
    win32::SetFileStepHook(nullptr);
    ResetSaveLayer();
  }
  /// A slot with a save captioned `caption` and, when asked, a snapshot with the same caption.
  static void MakeSlot(int slot, const std::string& caption, bool withPicture = true) {
    SaveRecord record;
    std::strncpy(record.header.caption, caption.c_str(), sizeof record.header.caption - 1);
    std::strcpy(record.header.ProductName, "Velmo");
    std::strcpy(record.header.buildTag, "release");
    std::strcpy(record.header.filename, "story");
    record.block.assign(200, uint8_t(slot));
    ASSERT_TRUE(WriteSaveFile(SaveFilePath(slot + 1), record));
    if (!withPicture) return;
    testkit::SnapshotBlockFields fields;
    fields.slot = uint32_t(slot), fields.caption = caption;
    testkit::WriteBytes(Native(SnapshotPath(slot)),
                        testkit::SnapshotFile(testkit::PlainBitmap24(2, 2, {1, 2, 3, 4}), fields));
  }
  /// The slot as it lies on disk.
  static SlotState StateOf(int slot) {
    SlotState state;
    SaveRecord record;
    if (ReadSaveFile(SaveFilePath(slot + 1), record)) state.save = record.header.caption;
    const std::string file = testkit::ReadBytes(Native(SnapshotPath(slot)));
    if (fs::exists(Native(SnapshotPath(slot)))) {
      SnapshotContents contents;
      state.picture = ParseSnapshotFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), slot, contents)
                          ? contents.caption
                          : "bad";
    }
    return state;
  }
  /// A fresh run: the table read again from disk.
  static void Restart() {
    ResetSaveLayer();
    LoadSlotTable();
  }
};

TEST_F(SlotFilesTest, CopyingAndExchangingWithItselfTouchNoFile) {
  MakeSlot(1, "Alpha");
  Restart();
  const auto before = FolderStamp();
  EXPECT_TRUE(CopySaveSlot(1, 1));
  EXPECT_TRUE(ExchangeSaveSlots(1, 1));
  EXPECT_EQ(FolderStamp(), before);
}

TEST_F(SlotFilesTest, RefusedOperationsTouchNoFile) {
  MakeSlot(1, "Alpha");
  MakeSlot(100, "Auto");
  Restart();
  const auto before = FolderStamp();
  struct Case {
    const char* what;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {"copy from an empty slot", [] { return CopySaveSlot(2, 3); }},
      {"copy into an auto slot", [] { return CopySaveSlot(100, 1); }},
      {"copy from outside the slots", [] { return CopySaveSlot(2, 110); }},
      {"copy into a negative slot", [] { return CopySaveSlot(-1, 1); }},
      {"exchange two empty slots", [] { return ExchangeSaveSlots(2, 3); }},
      {"exchange with an auto slot", [] { return ExchangeSaveSlots(1, 100); }},
      {"exchange outside the slots", [] { return ExchangeSaveSlots(-1, 1); }},
      {"delete an auto slot", [] { return DeleteSaveSlot(100); }},
      {"delete outside the slots", [] { return DeleteSaveSlot(110); }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(FolderStamp(), before) << c.what;
  }
}

TEST_F(SlotFilesTest, CopyingAnAutoSlotRenumbersItsPicture) {
  MakeSlot(100, "Auto");
  MakeSlot(4, "Four");
  Restart();
  ASSERT_TRUE(CopySaveSlot(4, 100));
  EXPECT_EQ(StateOf(4), (SlotState{"Auto", "Auto"}));
  EXPECT_EQ(StateOf(100), (SlotState{"Auto", "Auto"}));
  EXPECT_STREQ(SlotTable()[4].header.caption, "Auto");
  EXPECT_TRUE(SlotTable()[4].valid);
  EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(SlotFilesTest, ASourceWithoutAGoodPictureRemovesTheDestinationsPicture) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"no picture", [] { fs::remove(Native(SnapshotPath(1))); }},
      {"a cut picture", [] { fs::resize_file(Native(SnapshotPath(1)), 54); }},
      {"a picture naming another slot",
       [] {
         testkit::SnapshotBlockFields fields;
         fields.slot = 7, fields.caption = "Seven";
         testkit::WriteBytes(Native(SnapshotPath(1)),
                             testkit::SnapshotFile(testkit::PlainBitmap24(2, 2, {1, 2, 3, 4}), fields));
       }},
  };
  for (const Case& c : cases) {
    MakeSlot(1, "Alpha");
    MakeSlot(2, "Beta");
    c.spoil();
    Restart();
    ASSERT_TRUE(CopySaveSlot(2, 1)) << c.what;
    EXPECT_EQ(StateOf(2), (SlotState{"Alpha", "-"})) << c.what;
    EXPECT_TRUE(LeftoverFiles().empty()) << c.what;
  }
}

TEST_F(SlotFilesTest, ExchangeWithAnEmptySlotMovesBothFiles) {
  MakeSlot(1, "Alpha");
  Restart();
  ASSERT_TRUE(ExchangeSaveSlots(1, 6));
  EXPECT_EQ(StateOf(1), SlotState{});
  EXPECT_EQ(StateOf(6), (SlotState{"Alpha", "Alpha"}));
  EXPECT_FALSE(SlotTable()[1].valid);
  EXPECT_TRUE(SlotTable()[6].valid);
  EXPECT_TRUE(LeftoverFiles().empty());
  Restart();
  EXPECT_FALSE(SlotTable()[1].valid);
  EXPECT_STREQ(SlotTable()[6].header.caption, "Alpha");
}

TEST_F(SlotFilesTest, ExchangeSwapsFilesAndEntries) {
  MakeSlot(1, "Alpha");
  MakeSlot(2, "Beta");
  Restart();
  ASSERT_TRUE(ExchangeSaveSlots(1, 2));
  EXPECT_EQ(StateOf(1), (SlotState{"Beta", "Beta"}));
  EXPECT_EQ(StateOf(2), (SlotState{"Alpha", "Alpha"}));
  EXPECT_STREQ(SlotTable()[1].header.caption, "Beta");
  EXPECT_STREQ(SlotTable()[2].header.caption, "Alpha");
}

TEST_F(SlotFilesTest, DeletingRemovesBothFilesAndAnEmptySlotIsDeletedAlready) {
  MakeSlot(1, "Alpha");
  Restart();
  EXPECT_TRUE(DeleteSaveSlot(5));
  ASSERT_TRUE(DeleteSaveSlot(1));
  EXPECT_EQ(StateOf(1), SlotState{});
  EXPECT_FALSE(SlotTable()[1].valid);
  EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(SlotFilesTest, FileHelpersReportMissingFilesAndEmptyNames) {
  const std::string missing = SaveFilePath(50), target = SaveFilePath(51);
  EXPECT_EQ(CopyFileWithRetry(target, missing), 2);
  EXPECT_EQ(CopyFileWithRetry("", missing), 3);
  EXPECT_EQ(DeleteFileWithRetry(missing), 0);
  testkit::WriteBytes(Native(target), "old");
  EXPECT_TRUE(CopyOrClearFile(target, missing));
  EXPECT_FALSE(fs::exists(Native(target))) << "a missing source passes its absence on";
}

TEST_F(SlotFilesTest, StartUpDeletesWorkFilesOfNoOperationAndNamesThem) {
  MakeSlot(1, "Alpha");
  const char* const garbage[] = {".body.bak", ".a.snap.wrk", ".b.body.bak", ".snap.wrk"};
  for (const char* extension : garbage) testkit::WriteBytes(Native(WorkFilePath(extension)), "garbage");
  testkit::WriteBytes(SaveFolderOnDisk() / (std::string(kSafeWriteTempPrefix) + "1A2B.tmp"), "half");
  EXPECT_FALSE(RecoverSlotOperation());
  EXPECT_TRUE(LeftoverFiles().empty());
  for (const char* extension : garbage)
    EXPECT_NE(testkit::LogText().find(LoggedPath(WorkFilePath(extension)).Shown() + " removed."),
              std::string::npos)
        << extension;
  EXPECT_EQ(StateOf(1), (SlotState{"Alpha", "Alpha"}));
}

TEST_F(SlotFilesTest, AnOperationKeptAsideNeverReplacesOneKeptBefore) {
  MakeSlot(1, "Alpha");
  for (const std::string round : {"first", "second"}) {
    testkit::WriteBytes(Native(WorkFilePath(".op")), "not a journal " + round);
    testkit::WriteBytes(Native(WorkFilePath(".body.bak")), "old save " + round);
    testkit::ResetLog();
    ResetSaveLayer();
    EXPECT_FALSE(RecoverSlotOperation());
  }
  EXPECT_EQ(testkit::ReadBytes(Native(WorkFilePath(".body.bak.bad"))), "old save first");
  EXPECT_EQ(testkit::ReadBytes(Native(WorkFilePath(".body.bak.bad2"))), "old save second");
  EXPECT_EQ(testkit::ReadBytes(Native(WorkFilePath(".op.bad2"))), "not a journal second");
  EXPECT_NE(testkit::LogText().find(LoggedPath(WorkFilePath(".body.bak")).Shown() + " kept as " +
                                    LoggedPath(WorkFilePath(".body.bak.bad2")).Shown()),
            std::string::npos)
      << testkit::LogText();
  EXPECT_EQ(StateOf(1), (SlotState{"Alpha", "Alpha"}));
}

TEST_F(SlotFilesTest, TheThousandAndFirstOperationKeptAsideReplacesNoEarlierOne) {
  MakeSlot(1, "Alpha");
  // Earlier operations kept under every suffix up to ".bad1000".
  for (int n = 1; n <= 1000; ++n)
    testkit::WriteBytes(Native(WorkFilePath(".op") + (n == 1 ? ".bad" : ".bad" + std::to_string(n))),
                        "kept " + std::to_string(n));
  testkit::WriteBytes(Native(WorkFilePath(".op")), "not a journal");
  EXPECT_FALSE(RecoverSlotOperation());
  EXPECT_EQ(testkit::ReadBytes(Native(WorkFilePath(".op.bad1000"))), "kept 1000");
  EXPECT_EQ(testkit::ReadBytes(Native(WorkFilePath(".op.bad1001"))), "not a journal");
  EXPECT_EQ(StateOf(1), (SlotState{"Alpha", "Alpha"}));
}

/// A journal as an operation writes it, its check whole: the operation (1 copy, 2 exchange), its two slots,
/// and the bits of the work files it says exist.
std::string JournalBytes(uint32_t operation, int first, int second, uint32_t files) {
  uint8_t bytes[28] = {'K', 'R', 'S', 'J'};
  WriteLe32(bytes + 4, operation);
  WriteLe32(bytes + 8, uint32_t(first));
  WriteLe32(bytes + 12, uint32_t(second));
  WriteLe32(bytes + 16, 1);
  WriteLe32(bytes + 20, files);
  WriteCrc32Trailer(bytes + 24, bytes, 24);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A journal that reads whole but names no work files, over slots holding their own saves: no operation
// leaves a target holding neither its old file nor its new one, so the recovery replaces nothing, keeps
// the journal aside and says why.
TEST_F(SlotFilesTest, AJournalThatCannotExplainASlotsFilesLeavesThem) {
  struct Case {
    const char* what;
    uint32_t operation;
    std::map<int, SlotState> slots;
  };
  const Case cases[] = {
      {"a copy over a slot holding its own save", 1, {{1, {"Alpha", "Alpha"}}, {2, {"Beta", "Beta"}}}},
      {"a copy over a slot holding a save without a picture", 1, {{1, {"Alpha", "Alpha"}}, {2, {"Beta", "-"}}}},
      {"an exchange of two slots holding their own saves", 2, {{1, {"Alpha", "Alpha"}}, {2, {"Beta", "Beta"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(SaveFolderOnDisk());
    for (const auto& [slot, state] : c.slots) MakeSlot(slot, state.save, state.picture != "-");
    testkit::WriteBytes(Native(WorkFilePath(".op")), JournalBytes(c.operation, 2, 1, 0));
    testkit::ResetLog();
    ResetSaveLayer();
    RecoverSlotOperation();
    for (const auto& [slot, state] : c.slots) EXPECT_EQ(StateOf(slot), state) << "slot " << slot;
    EXPECT_EQ(testkit::ReadBytes(Native(WorkFilePath(".op.bad"))), JournalBytes(c.operation, 2, 1, 0));
    EXPECT_NE(testkit::LogText().find(LoggedPath(SaveFilePath(3)).Shown() +
                                      " holds neither its backup nor the operation's new file"),
              std::string::npos)
        << testkit::LogText();
  }
}

// ---- a kill at every file step ----

int g_stepsSeen = 0;
int g_killAt = 0;
std::vector<win32::FileStep> g_stepKinds;
// Only the test's own steps count: a file step of another thread would move the kill.
std::thread::id g_stepThread = std::this_thread::get_id();
void CountStep(win32::FileStep step) {
  if (std::this_thread::get_id() != g_stepThread) return;
  g_stepKinds.push_back(step);
  ++g_stepsSeen;
  if (g_stepsSeen == g_killAt) ::kill(::getpid(), SIGKILL);
}

/// The names in the save folder before each recorded step.
std::vector<std::set<std::string>> g_stepFolders;
std::set<std::string> SaveFolderNames() {
  std::set<std::string> names;
  if (fs::exists(SaveFolderOnDisk()))
    for (const auto& entry : fs::directory_iterator(SaveFolderOnDisk())) names.insert(entry.path().filename());
  return names;
}
void RecordStep(win32::FileStep step) {
  if (std::this_thread::get_id() != g_stepThread) return;
  g_stepFolders.push_back(SaveFolderNames());
  CountStep(step);
}

struct KillCase {
  const char* name;
  std::function<bool()> run;
  std::map<int, SlotState> before, after;
  /// The most disk syncs (file data and folder) an uninterrupted run may take.
  int syncs;
};

/// What a power cut may keep of an uninterrupted run: a rename or a deletion is on disk only after a
/// later folder flush. The journal may appear only when every rename before it is on disk, must itself
/// be on disk before the commit's first rename, may go only when the commit's renames and deletions are
/// on disk, and its deletion must be on disk before any work file goes (a journal left beside missing
/// backups would roll the slots back to nothing).
void ExpectJournalOrderSurvivesAPowerCut(const KillCase& c) {
  ASSERT_EQ(g_stepFolders.size(), g_stepKinds.size() + 1) << c.name;
  const std::string journal = fs::path(Native(WorkFilePath(".op"))).filename();
  bool unflushed = false, journalUnflushed = false, journalGoneUnflushed = false;
  int journalSeen = 0;
  for (size_t i = 0; i < g_stepKinds.size(); ++i) {
    const bool before = g_stepFolders[i].count(journal) != 0, after = g_stepFolders[i + 1].count(journal) != 0;
    bool otherGone = false;
    for (const std::string& name : g_stepFolders[i])
      otherGone = otherGone || (name != journal && g_stepFolders[i + 1].count(name) == 0);
    switch (g_stepKinds[i]) {
      case win32::FileStep::Rename:
        if (!before && after) {
          EXPECT_FALSE(unflushed) << c.name << " step " << i + 1 << ": the journal names a backup not on disk yet";
          journalUnflushed = true;
          ++journalSeen;
        } else {
          EXPECT_FALSE(journalUnflushed) << c.name << " step " << i + 1 << ": a commit rename before the journal";
          unflushed = true;
        }
        break;
      case win32::FileStep::FlushFolder:
        unflushed = journalUnflushed = journalGoneUnflushed = false;
        break;
      case win32::FileStep::Unlink:
        if (before && !after) {
          EXPECT_FALSE(unflushed || journalUnflushed) << c.name << " step " << i + 1 << ": the journal goes first";
          journalGoneUnflushed = true;
        } else if (otherGone) {
          EXPECT_FALSE(journalGoneUnflushed)
              << c.name << " step " << i + 1 << ": a work file goes before the journal's deletion is on disk";
          unflushed = unflushed || after;  // under the journal, a deletion is part of the commit
        }
        break;
      default:
        break;
    }
  }
  EXPECT_EQ(journalSeen, 1) << c.name;
  const auto syncs = std::count_if(g_stepKinds.begin(), g_stepKinds.end(), [](win32::FileStep s) {
    return s == win32::FileStep::Flush || s == win32::FileStep::FlushFolder;
  });
  EXPECT_LE(syncs, c.syncs) << c.name << ": a sync the order does not need";
}

class SlotKillTest : public SlotFilesTest {
 protected:
  static void Prepare() {
    fs::remove_all(SaveFolderOnDisk());
    MakeSlot(1, "Alpha");
    MakeSlot(2, "Beta");
    ResetSaveLayer();
  }
  /// The slots on disk after the start-up that follows.
  static std::map<int, SlotState> AfterRestart(const KillCase& c) {
    RecoverSlotOperation();
    Restart();
    std::map<int, SlotState> now;
    for (const auto& [slot, state] : c.before) {
      now[slot] = StateOf(slot);
      // The table agrees with the files.
      EXPECT_EQ(SlotTable()[size_t(slot)].valid != 0, now[slot].save != "-") << c.name << " slot " << slot;
    }
    return now;
  }
};

/// In a child (see testkit::RunChild): the run killed at step `step` of its file steps. It runs once whole
/// first, as in the test program before it counted the steps: what stays open after a first run (the log)
/// would otherwise move the kill.
void RunKilledAt(int step, const std::function<bool()>& run, const std::function<void()>& prepare) {
  prepare();
  run();
  prepare();
  g_stepsSeen = 0, g_killAt = step, g_stepThread = std::this_thread::get_id();
  win32::SetFileStepHook(CountStep);
  run();
}

TEST_F(SlotKillTest, EverySlotIsWhollyOldOrWhollyNewAfterAKillAtAnyStep) {
  const std::map<int, SlotState> original{{1, {"Alpha", "Alpha"}}, {2, {"Beta", "Beta"}}};
  const KillCase cases[] = {
      // A copy: the work picture's data, the batch of backups and the journal's data (these three flushed
      // together), the journal's rename, the commit, the journal's deletion.
      {"copy", [] { return CopySaveSlot(2, 1); }, original, {{1, {"Alpha", "Alpha"}}, {2, {"Alpha", "Alpha"}}}, 6},
      {"exchange", [] { return ExchangeSaveSlots(1, 2); }, original, {{1, {"Beta", "Beta"}}, {2, {"Alpha", "Alpha"}}},
       7},
      // A deletion: the journal's data and rename, the two deletions.
      {"delete", [] { return DeleteSaveSlot(1); }, original, {{1, {}}, {2, {"Beta", "Beta"}}}, 3},
  };
  // The child's task: "CASE STEP".
  if (const auto task = testkit::ChildTask()) {
    const std::string name = task->substr(0, task->find(' '));
    for (const KillCase& c : cases)
      if (name == c.name) RunKilledAt(std::stoi(task->substr(name.size() + 1)), c.run, Prepare);
    return;
  }
  // Each kill is a fresh process (a fraction of a second, several on a loaded machine), each ended by its own
  // limit: the whole has room for that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  for (const KillCase& c : cases) {
    // The steps of an uninterrupted run.
    Prepare();
    g_stepsSeen = 0, g_killAt = 0;
    g_stepKinds.clear();
    g_stepFolders.clear();
    g_stepThread = std::this_thread::get_id();
    win32::SetFileStepHook(RecordStep);
    ASSERT_TRUE(c.run()) << c.name;
    win32::SetFileStepHook(nullptr);
    g_stepFolders.push_back(SaveFolderNames());
    const int steps = g_stepsSeen;
    ASSERT_GT(steps, 3) << c.name;
    ExpectJournalOrderSurvivesAPowerCut(c);
    ASSERT_EQ(AfterRestart(c), c.after) << c.name;

    bool sawOld = false, sawNew = false;
    for (int k = 1; k <= steps; ++k) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the kill test ran out of time";
      const testkit::ChildEnd end = testkit::RunChild(std::string(c.name) + " " + std::to_string(k));
      ASSERT_TRUE(end.KilledBy(SIGKILL)) << c.name << " step " << k << (end.timedOut ? ": the child hung" : "") << "\n" << end.output;
      // This process's cached listings and tables knew nothing of the child's work.
      ResetSaveLayer();
      const auto now = AfterRestart(c);
      const bool old = now == c.before, fresh = now == c.after;
      EXPECT_TRUE(old || fresh) << c.name << " killed at step " << k << " of " << steps << ": slot 1 " << now.at(1)
                                << ", slot 2 " << now.at(2);
      EXPECT_TRUE(LeftoverFiles().empty()) << c.name << " step " << k << ": " << LeftoverFiles().front();
      sawOld = sawOld || old, sawNew = sawNew || fresh;
    }
    EXPECT_TRUE(sawOld && sawNew) << c.name << ": a kill can end either way";
  }
}

}  // namespace

namespace {

// Kills the process at its first file step once the journal is on disk: the commit has not begun.
void KillOnceTheJournalIsThere(win32::FileStep) {
  if (std::this_thread::get_id() == g_stepThread && fs::exists(Native(WorkFilePath(".op")))) ::kill(::getpid(), SIGKILL);
}

TEST_F(SlotKillTest, AJournalWhoseBackupsAreMissingIsSetAsideAndTheSlotsKept) {
  struct Case {
    const char* name;
    std::function<bool()> run;
    const char* missing;  // the backup that goes between the kill and the next start
  };
  const Case cases[] = {
      {"copy without the save's backup", [] { return CopySaveSlot(2, 1); }, ".body.bak"},
      {"copy without the picture's backup", [] { return CopySaveSlot(2, 1); }, ".snap.bak"},
      {"copy without the work picture", [] { return CopySaveSlot(2, 1); }, ".snap.wrk"},
      {"exchange without the first save's backup", [] { return ExchangeSaveSlots(1, 2); }, ".b.body.bak"},
      {"exchange without the second save's backup", [] { return ExchangeSaveSlots(1, 2); }, ".a.body.bak"},
      {"exchange without a picture's backup", [] { return ExchangeSaveSlots(1, 2); }, ".a.snap.bak"},
  };
  // The child's task: the case's name.
  if (const auto task = testkit::ChildTask()) {
    for (const Case& c : cases)
      if (*task == c.name) {
        Prepare();
        g_stepThread = std::this_thread::get_id();
        win32::SetFileStepHook(KillOnceTheJournalIsThere);
        c.run();
      }
    return;
  }
  for (const Case& c : cases) {
    const testkit::ChildEnd end = testkit::RunChild(c.name);
    ASSERT_TRUE(end.KilledBy(SIGKILL)) << c.name << ": the operation ended before its commit\n" << end.output;
    ASSERT_TRUE(fs::exists(Native(WorkFilePath(c.missing)))) << c.name;
    fs::remove(Native(WorkFilePath(c.missing)));
    testkit::ResetLog();
    EXPECT_FALSE(RecoverSlotOperation()) << c.name;
    EXPECT_EQ(StateOf(1), (SlotState{"Alpha", "Alpha"})) << c.name;
    EXPECT_EQ(StateOf(2), (SlotState{"Beta", "Beta"})) << c.name;
    EXPECT_TRUE(fs::exists(Native(WorkFilePath(".op.bad")))) << c.name;
    EXPECT_FALSE(fs::exists(Native(WorkFilePath(".op")))) << c.name;
    EXPECT_NE(testkit::LogText().find("journal names work files that are not there"), std::string::npos)
        << c.name << ": " << testkit::LogText();
  }
}

TEST_F(SlotKillTest, AnOperationLeftHalfDoneIsSettledBeforeTheNextOne) {
  // The child's task: the step at which the copy is killed.
  if (const auto task = testkit::ChildTask()) {
    RunKilledAt(std::stoi(*task), [] { return CopySaveSlot(2, 1); }, Prepare);
    return;
  }
  // Kill a copy at each step until one leaves its journal in the middle of the commit.
  for (int k = 1; k < 200; ++k) {
    const testkit::ChildEnd end = testkit::RunChild(std::to_string(k));
    ASSERT_TRUE(end.KilledBy(SIGKILL)) << "the copy ended before its commit was cut\n" << end.output;
    ResetSaveLayer();
    if (!fs::exists(Native(WorkFilePath(".op"))) || StateOf(2).save != "Alpha") continue;
    ASSERT_EQ(StateOf(2).picture, "Beta") << "the kill fell between the save file and its picture";
    // No start-up in between: the exchange settles the copy (rolled back) before it runs.
    ResetSaveLayer();
    ASSERT_TRUE(ExchangeSaveSlots(1, 2));
    EXPECT_EQ(StateOf(1), (SlotState{"Beta", "Beta"}));
    EXPECT_EQ(StateOf(2), (SlotState{"Alpha", "Alpha"}));
    EXPECT_TRUE(LeftoverFiles().empty());
    return;
  }
  FAIL() << "no step fell inside the commit";
}

}  // namespace

namespace {

// ---- start-up recovery over a table of what an operation left ----

/// Replaces a file by a new one (never writing into it: a backup may share its data with a slot's file).
void ReplaceBytes(const std::string& path, const std::string& bytes) {
  fs::remove(Native(path));
  testkit::WriteBytes(Native(path), bytes);
}

/// The contents of every file in the save folder that holds a save or a picture (slot files, backups).
std::multiset<std::string> PreciousContents() {
  std::multiset<std::string> out;
  for (const auto& entry : fs::directory_iterator(SaveFolderOnDisk())) {
    const std::string name = entry.path().filename();
    const bool slotFile = name.rfind("save111", 0) != 0 && (name.ends_with(".dat") || name.ends_with(".bmp"));
    if (slotFile || name.find(".bak") != std::string::npos) out.insert(testkit::ReadBytes(entry.path()));
  }
  return out;
}

const char* const kAllWorkExtensions[] = {".body.bak",   ".snap.bak",   ".snap.wrk",   ".a.body.bak", ".b.body.bak",
                                          ".a.snap.bak", ".b.snap.bak", ".a.snap.wrk", ".b.snap.wrk"};

enum class Backup { kWhole, kMissing, kCut, kDamaged };
const char* const kBackupStates[] = {"whole", "missing", "cut", "damaged"};

struct LeftOperation {
  const char* name;
  std::function<bool()> run;
  /// The commit's first step, as a kill after it leaves it: the first target's new save.
  std::function<void()> firstCommitStep;
  std::vector<const char*> backups;   ///< the work files that hold a slot's old save or picture
  std::map<int, SlotState> replayed;  ///< the slots once the journal is replayed
};

TEST_F(SlotKillTest, ARecoveryLosesNoSaveOrPictureAndNamesEveryFile) {
  const LeftOperation operations[] = {
      {"copy", [] { return CopySaveSlot(2, 1); },
       [] { ReplaceBytes(SaveFilePath(3), testkit::ReadBytes(Native(SaveFilePath(2)))); },
       {".body.bak", ".snap.bak"},
       {{1, {"Alpha", "Alpha"}}, {2, {"Beta", "Beta"}}}},
      {"exchange", [] { return ExchangeSaveSlots(1, 2); },
       [] { ReplaceBytes(SaveFilePath(2), testkit::ReadBytes(Native(WorkFilePath(".a.body.bak")))); },
       {".a.body.bak", ".b.body.bak", ".a.snap.bak", ".b.snap.bak"},
       {{1, {"Alpha", "Alpha"}}, {2, {"Beta", "Beta"}}}},
      {"delete", [] { return DeleteSaveSlot(1); }, [] {}, {}, {{1, {}}, {2, {"Beta", "Beta"}}}},
  };
  // The child's task: the operation's name; it is killed once its journal is on disk.
  if (const auto task = testkit::ChildTask()) {
    for (const LeftOperation& op : operations)
      if (*task == op.name) {
        Prepare();
        g_stepThread = std::this_thread::get_id();
        win32::SetFileStepHook(KillOnceTheJournalIsThere);
        op.run();
      }
    return;
  }
  const fs::path kept = testkit::WriteFolder() / "left-by-a-kill";
  for (const LeftOperation& op : operations) {
    const testkit::ChildEnd end = testkit::RunChild(op.name);
    ASSERT_TRUE(end.KilledBy(SIGKILL)) << op.name << ": the operation ended before its commit\n" << end.output;
    op.firstCommitStep();
    fs::remove_all(kept);
    fs::copy(SaveFolderOnDisk(), kept);
    // Every backup in every state, under a whole and a damaged journal; a deletion has no backup.
    std::vector<std::pair<const char*, Backup>> damage{{nullptr, Backup::kWhole}};
    for (const char* backup : op.backups)
      for (Backup state : {Backup::kMissing, Backup::kCut, Backup::kDamaged}) damage.push_back({backup, state});
    for (const auto& [backup, state] : damage) {
      for (const bool journalDamaged : {false, true}) {
        const std::string what = std::string(op.name) + ", " + (backup ? backup : "every backup") + " " +
                                 kBackupStates[int(state)] + (journalDamaged ? ", journal damaged" : "");
        fs::remove_all(SaveFolderOnDisk());
        fs::copy(kept, SaveFolderOnDisk());
        ResetSaveLayer();
        if (backup) {
          const std::string path = WorkFilePath(backup), bytes = testkit::ReadBytes(Native(path));
          ASSERT_GT(bytes.size(), 16u) << what;
          if (state == Backup::kMissing) fs::remove(Native(path));
          if (state == Backup::kCut) ReplaceBytes(path, bytes.substr(0, bytes.size() / 2));
          if (state == Backup::kDamaged) {
            std::string changed = bytes;
            changed[bytes.size() / 2] = char(changed[bytes.size() / 2] ^ 0x5A);
            ReplaceBytes(path, changed);
          }
        }
        if (journalDamaged) {
          std::string journal = testkit::ReadBytes(Native(WorkFilePath(".op")));
          journal[9] = char(journal[9] ^ 1);
          ReplaceBytes(WorkFilePath(".op"), journal);
        }
        const std::map<int, SlotState> before{{1, StateOf(1)}, {2, StateOf(2)}};
        const std::multiset<std::string> precious = PreciousContents();
        std::vector<std::string> workFiles;
        for (const char* extension : kAllWorkExtensions)
          if (fs::exists(Native(WorkFilePath(extension)))) workFiles.push_back(WorkFilePath(extension));
        testkit::ResetLog();
        ResetSaveLayer();
        RecoverSlotOperation();
        ResetSaveLayer();
        const std::string log = testkit::LogText();
        const std::map<int, SlotState> now{{1, StateOf(1)}, {2, StateOf(2)}};
        const std::multiset<std::string> after = PreciousContents();
        auto kept_all = [&] {
          for (const std::string& content : precious)
            if (!after.count(content)) return false;
          return true;
        };
        EXPECT_FALSE(fs::exists(Native(WorkFilePath(".op")))) << what;
        if (journalDamaged || state != Backup::kWhole) {
          // Not replayed: the slots as they were, every file kept under another name and named.
          EXPECT_EQ(now, before) << what;
          EXPECT_TRUE(kept_all()) << what << ": a save or picture is gone\n" << log;
          EXPECT_TRUE(fs::exists(Native(WorkFilePath(".op.bad")))) << what;
          for (const std::string& path : workFiles) {
            const std::string shown = LoggedPath(path).Shown();
            EXPECT_NE(log.find(shown + " kept as " + shown + ".bad."), std::string::npos)
                << what << ": " << path << "\n"
                << log;
            EXPECT_TRUE(fs::exists(Native(path + ".bad"))) << what << ": " << path;
          }
          if (state != Backup::kWhole && !journalDamaged && state != Backup::kMissing) {
            EXPECT_NE(log.find("its backup " + LoggedPath(WorkFilePath(backup)).Shown() + " is damaged"),
                      std::string::npos)
                << what << "\n"
                << log;
          }
          continue;
        }
        // Replayed: the slots wholly as the journal says, nothing left, each file named.
        EXPECT_EQ(now, op.replayed) << what;
        EXPECT_TRUE(LeftoverFiles().empty()) << what;
        if (op.backups.empty()) {
          for (const std::string& path : {SaveFilePath(2), SnapshotPath(1)})
            EXPECT_NE(log.find(LoggedPath(path).Shown() + " removed."), std::string::npos)
                << what << ": " << path << "\n"
                << log;
          continue;
        }
        EXPECT_TRUE(kept_all()) << what << ": a rollback lost a save or picture\n" << log;
        for (const std::string& path : workFiles) {
          const std::string shown = LoggedPath(path).Shown();
          const bool backedUp = log.find(" restored from " + shown + ".") != std::string::npos;
          const bool removed = log.find(shown + " removed.") != std::string::npos;
          EXPECT_TRUE(removed) << what << ": " << path << "\n" << log;
          if (path.find(".bak") != std::string::npos) {
            EXPECT_TRUE(backedUp) << what << ": " << path << "\n" << log;
          }
        }
      }
    }
  }
}

}  // namespace
