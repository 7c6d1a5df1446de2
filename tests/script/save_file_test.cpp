#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/FileLoad.h"
#include "foundation/LoggedPath.h"
#include "foundation/StringCast.h"
#include "foundation/ZStream.h"
#include "platform/win32/Files.h"
#include "platform/win32/MenuBar.h"
#include "script/SaveFile.h"
#include "script/ScriptVars.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;

namespace {

/// Records what the save layer asks of the adventure.
struct RecordingSeams : SaveLayerSeams {
  std::vector<uint8_t> replayToWrite;
  std::vector<uint8_t> replayed;
  std::string execPath, execLabel;
  int resets = 0, boxes = 0, queued = -1;
  bool refuseBattle = false;
  unsigned lastBoxType = 0;
  int answer = 1;
  void WriteReplayBlock(std::vector<uint8_t>& out) override {
    out.insert(out.end(), replayToWrite.begin(), replayToWrite.end());
  }
  void ReplayToSavePoint(const std::vector<uint8_t>& block) override { replayed = block; }
  void ResetAdventure() override { ++resets; }
  bool ExecScript(const std::string& path, const std::string& label) override {
    execPath = path, execLabel = label;
    return true;
  }
  bool CheckBattleRecord(const uint8_t*, size_t, uint32_t) override { return !refuseBattle; }
  void QueueSnapshot(int slot) override { queued = slot; }
  int MessageBox(const std::string&, const std::string&, unsigned type) override {
    ++boxes;
    lastBoxType = type;
    return answer;
  }
};

std::vector<uint8_t> ReplayBlock(uint32_t pages, std::vector<std::pair<int32_t, int32_t>> choices,
                                 uint32_t countOverride = UINT32_MAX) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  put(1);
  put(pages);
  put(countOverride == UINT32_MAX ? uint32_t(choices.size()) : countOverride);
  for (auto [r, c] : choices) put(uint32_t(r)), put(uint32_t(c));
  return out;
}

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(testkit::WriteFolder() / "save");
    testkit::ResetLog();
    ResetSaveLayer();
    ScriptVars().clear();
    SetSaveLayerSeams(&seams);
  }
  void TearDown() override {
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    ScriptVars().clear();
  }
  /// A save point with a few variables and a resume point.
  void MakeSavePoint(const char* caption, int32_t value) {
    SetScriptVar("Chapter", value);
    SetScriptVar("Result", 2);
    ASSERT_EQ(PushGameData(caption, "scene2", false), 0);
    SetText(CurrentSaveState().record.header.filename, "story");
  }
  template <size_t N>
  static void SetText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
  }
  static fs::path SlotFile(int slot) {
    return testkit::WriteFolder() / "save" / (std::string("save") + (slot + 1 < 10 ? "00" : slot + 1 < 100 ? "0" : "") +
                                              std::to_string(slot + 1) + ".dat");
  }
  RecordingSeams seams;
};

TEST_F(SaveFileTest, SaveAndLoadGiveBackHeaderVariablesAndReplayBlock) {
  MakeSavePoint("The bridge", 7);
  seams.replayToWrite = ReplayBlock(3, {{1, 20}, {0, 5}});
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 37, false, true), kSaveLoadDone);
  ASSERT_TRUE(fs::exists(SlotFile(37)));
  EXPECT_TRUE(SlotTable()[37].valid);
  EXPECT_STREQ(SlotTable()[37].header.caption, "The bridge");

  // A fresh run on the same folder.
  ResetSaveLayer();
  ScriptVars().clear();
  LoadSlotTable();
  ASSERT_TRUE(SlotTable()[37].valid);
  EXPECT_STREQ(SlotTable()[37].header.label, "scene2");
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 37, false), kSaveLoadDone);
  EXPECT_EQ(GetScriptVar("Chapter"), 7);
  EXPECT_EQ(GetScriptVar("Result"), 2);
  EXPECT_EQ(seams.resets, 1);
  EXPECT_EQ(seams.execLabel, "scene2");
  EXPECT_NE(seams.execPath.find("story"), std::string::npos);
  EXPECT_EQ(seams.replayed, ReplayBlock(3, {{1, 20}, {0, 5}}));
  const SaveHeader& h = CurrentSaveState().record.header;
  EXPECT_EQ(h.version, kSaveVersion);
  EXPECT_STREQ(h.ProductName, "Velmo");
  EXPECT_STREQ(h.buildTag, "release");
  EXPECT_STREQ(h.caption, "The bridge");
}

TEST_F(SaveFileTest, AWriteThatFailsAtAnyPointLeavesThePreviousSaveLoadable) {
  MakeSavePoint("first", 1);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 5, false, true), kSaveLoadDone);
  const std::string before = testkit::ReadBytes(SlotFile(5));
  // A second state big enough that its file needs many bytes.
  for (int i = 0; i < 400; ++i) SetScriptVar(("v" + std::to_string(i * 7919)).c_str(), i * 104729);
  MakeSavePoint("second", 2);
  const SaveRecord second = CurrentSaveState().record;
  const size_t fullSize = [&] {
    uint32_t packed = 0;
    std::vector<uint8_t> body = BuildSaveBody(second);
    CompressZF(-1, body.data(), uint32_t(body.size()), &packed);
    return size_t(packed);
  }();
  ASSERT_GT(fullSize, 1000u);

  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  for (size_t limit = 0; limit < fullSize; limit += fullSize / 23 + 1) {
    struct rlimit small = old;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const int32_t result = SaveGameData(kSaveCommandBase + 5, false, true);
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(result, kSaveLoadWriteFailed) << "limit " << limit;
    ASSERT_EQ(testkit::ReadBytes(SlotFile(5)), before) << "limit " << limit;
    EXPECT_STREQ(SlotTable()[5].header.caption, "first");
  }
  std::signal(SIGXFSZ, oldHandler);
  for (const auto& f : fs::directory_iterator(SlotFile(5).parent_path()))
    EXPECT_EQ(f.path().extension(), ".dat") << f.path();  // no temporary file is left behind
  EXPECT_NE(testkit::LogText().find("saveload:SaveGameData: error. Normal game data save error."), std::string::npos);

  ScriptVars().clear();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 5, false), kSaveLoadDone);
  EXPECT_EQ(GetScriptVar("Chapter"), 1);
  EXPECT_FALSE(HasScriptVar("v7919"));
  EXPECT_STREQ(CurrentSaveState().record.header.caption, "first");
}

TEST_F(SaveFileTest, SplittingTheBodyChecksEveryLength) {
  SaveRecord good;
  good.header.version = 5;
  good.block = {'x', 'y'};
  good.replay = ReplayBlock(2, {{1, 3}});
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool splits;
    size_t blockBytes, replayBytes;
    bool logs;
  } cases[] = {
      {"intact", [](std::vector<uint8_t>&) {}, true, 2, 20, false},
      {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(207); }, false, 0, 0, false},
      {"header only", [](std::vector<uint8_t>& b) { b.resize(208); }, false, 0, 0, false},
      {"block length past the end", [](std::vector<uint8_t>& b) { b[208] = 0xFF; }, false, 0, 0, false},
      {"cut inside the block", [](std::vector<uint8_t>& b) { b.resize(213); }, false, 0, 0, false},
      {"cut before the replay length", [](std::vector<uint8_t>& b) { b.resize(214); }, false, 0, 0, false},
      {"replay length past the end", [](std::vector<uint8_t>& b) { b[214] = 0xFF; }, false, 0, 0, false},
      {"cut inside the replay", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, false, 0, 0, false},
      {"empty replay", [](std::vector<uint8_t>& b) {
         b.resize(218);
         b[214] = 0;
       }, true, 2, 0, false},
      {"version 1 cut after its block", [](std::vector<uint8_t>& b) {
         b[4] = 1;
         b.resize(214);
       }, true, 2, 0, false},
      {"replay count past its bytes", [](std::vector<uint8_t>& b) { b[218 + 8] = 2; }, true, 2, 0, true},
      {"replay count huge", [](std::vector<uint8_t>& b) { b[218 + 11] = 0x80; }, true, 2, 0, true},
      {"replay shorter than its header", [](std::vector<uint8_t>& b) {
         b.resize(218 + 8);
         b[214] = 8;
       }, true, 2, 0, true},
      {"version 1 has no replay", [](std::vector<uint8_t>& b) { b[4] = 1; }, true, 2, 0, false},
  };
  for (const Case& c : cases) {
    testkit::ResetLog();
    std::vector<uint8_t> body = BuildSaveBody(good);
    c.damage(body);
    SaveRecord out;
    std::string why;
    EXPECT_EQ(SplitSaveBody(body.data(), body.size(), out, &why), c.splits) << c.what;
    EXPECT_EQ(why.empty(), c.splits) << c.what << ": " << why;
    EXPECT_EQ(out.block.size(), c.blockBytes) << c.what;
    EXPECT_EQ(out.replay.size(), c.replayBytes) << c.what;
    EXPECT_EQ(testkit::LogText().empty(), !c.logs) << c.what << ": " << testkit::LogText();
  }
}

TEST_F(SaveFileTest, ASlotWithADamagedReplayBlockLoadsWithoutReplay) {
  MakeSavePoint("cut", 4);
  seams.replayToWrite = ReplayBlock(3, {{1, 1}}, 1000);  // count past the block's bytes
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 8, false, true), kSaveLoadDone);
  testkit::ResetLog();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 8, false), kSaveLoadDone);
  EXPECT_TRUE(seams.replayed.empty());
  EXPECT_EQ(GetScriptVar("Chapter"), 4);
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("replay block is damaged"), std::string::npos);
  EXPECT_EQ(log.find("damaged"), log.rfind("damaged"));  // one line
}

TEST_F(SaveFileTest, UnreadableSlotsAreEmptyInTheTableAndFailToLoad) {
  testkit::WriteBytes(SlotFile(1), "short");
  testkit::WriteBytes(SlotFile(2), std::string(64, 'z'));  // does not unpack
  MakeSavePoint("ok", 3);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveLoadDone);
  // A build tag other than "release" hides the slot but still loads.
  {
    SaveRecord r;
    ASSERT_TRUE(ReadSaveFile(SlotFile(3).string(), r));
    SetText(r.header.buildTag, "debug");
    ASSERT_TRUE(WriteSaveFile(SlotFile(4).string(), r));
  }
  ResetSaveLayer();
  LoadSlotTable();
  EXPECT_FALSE(SlotTable()[1].valid);
  EXPECT_FALSE(SlotTable()[2].valid);
  EXPECT_TRUE(SlotTable()[3].valid);
  EXPECT_FALSE(SlotTable()[4].valid);
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 1, true), kSaveLoadReadFailed);
  EXPECT_EQ(seams.boxes, 1);
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 2, false), kSaveLoadReadFailed);
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 9, false), kSaveLoadReadFailed);  // no file
  EXPECT_EQ(seams.resets, 0);
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 4, false), kSaveLoadDone);
  EXPECT_EQ(SlotLine(1), sjis("----/--/--　--:--:--　データ無し"));
  EXPECT_NE(SlotLine(3).find("ok"), std::string::npos);
}

// Each damage a cut copy, a failing disk or a broken writer can leave: the slot shows empty, the load is
// refused with the warning box, both are logged with the file's name, and the running game stays as it was.
TEST_F(SaveFileTest, DamagedSavesAreRefusedByNameAndLeaveTheRunningGameAlone) {
  MakeSavePoint("saved", 5);
  SaveRecord good = CurrentSaveState().record;
  good.replay = ReplayBlock(2, {{1, 3}});  // 20 bytes at the end, its length before them
  const std::vector<uint8_t> body = BuildSaveBody(good);
  auto pack = [](std::vector<uint8_t> b) {
    uint32_t packed = 0;
    auto block = CompressZF(-1, b.data(), uint32_t(b.size()), &packed);
    return std::string(reinterpret_cast<const char*>(block.get()), packed);
  };
  auto damagedBody = [&](auto damage) {
    std::vector<uint8_t> b = body;
    damage(b);
    return pack(b);
  };
  auto putU32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
  };
  const std::string whole = pack(body);
  const std::string checked = [&] {
    uint32_t size = 0;
    auto block = CompressZFChecked(-1, body.data(), uint32_t(body.size()), &size);
    return std::string(reinterpret_cast<const char*>(block.get()), size);
  }();
  // A save of the same length whose body differs in one variable: unpacked, it splits as a whole save.
  const std::string otherGame = [&] {
    std::vector<uint8_t> b = body;
    b[kSaveHeaderBytes + 40] ^= 0x01;
    return pack(b) + checked.substr(checked.size() - 4);
  }();
  struct Case {
    const char* what;
    std::string slotFile;    // empty: the slot file is whole
    std::string globalFile;  // empty: no global save
    const char* because;     // what the load's log line says
  } cases[] = {
      {"packed file cut to 11 bytes", whole.substr(0, 11), "", "shorter than a packed block"},
      {"packed file cut in half", whole.substr(0, whole.size() / 2), "", "does not unpack"},
      {"packed file cut by one byte", whole.substr(0, whole.size() - 1), "", "does not unpack"},
      {"unpacked length impossible", [&] { std::string s = whole; putU32(s, 4, 0xFFFFFFFFu); return s; }(), "",
       "does not unpack"},
      {"unpacked length one short", [&] { std::string s = whole; putU32(s, 4, uint32_t(body.size() - 1)); return s; }(),
       "", "does not unpack"},
      {"packed length past the file", [&] { std::string s = whole; putU32(s, 8, uint32_t(whole.size())); return s; }(),
       "", "does not unpack"},
      {"body of the header alone", damagedBody([](std::vector<uint8_t>& b) { b.resize(kSaveHeaderBytes); }), "",
       "ends before the block length"},
      {"block length past the end", damagedBody([](std::vector<uint8_t>& b) { b[kSaveHeaderBytes + 2] = 0x7F; }), "",
       "passes the end"},
      {"body cut inside the block", damagedBody([](std::vector<uint8_t>& b) { b.resize(kSaveHeaderBytes + 10); }), "",
       "passes the end"},
      {"replay length past the end", damagedBody([](std::vector<uint8_t>& b) { b[b.size() - 24 + 2] = 0x7F; }), "",
       "replay block of"},
      {"another body behind the check value", otherGame, "", "its check value does not match its data"},
      {"check value changed", [&] { std::string s = checked; s.back() ^= 0x40; return s; }(), "",
       "its check value does not match its data"},
      {"check value cut", checked.substr(0, checked.size() - 2), "", "the check value behind its packed block is cut"},
      {"a byte behind the check value", checked + "z", "", "the check value behind its packed block is cut"},
      {"packed length taking in the check value",
       [&] { std::string s = checked; putU32(s, 8, uint32_t(checked.size() - 12)); return s; }(), "", "does not unpack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(testkit::WriteFolder() / "save");
    testkit::WriteBytes(SlotFile(12), c.slotFile.empty() ? whole : c.slotFile);
    const fs::path global = testkit::WriteFolder() / "save" / "save980.dat";
    if (!c.globalFile.empty()) testkit::WriteBytes(global, c.globalFile);
    // A fresh run in the middle of another story.
    ResetSaveLayer();
    seams = RecordingSeams{};
    ScriptVars().clear();
    SetScriptVar("Chapter", 9);
    SetScriptVar64("SystemFlag", 77);
    ASSERT_EQ(PushGameData("running", "now", false), 0);
    const std::vector<uint8_t> runningBlock = CurrentSaveState().record.block;
    const ScriptVarMap runningVars = ScriptVars();
    testkit::ResetLog();

    LoadSlotTable();
    const std::string slotPath = LoggedPath(SaveFilePath(13)).Shown();  // as the log shows it
    std::string log = testkit::LogText();
    if (c.slotFile.empty()) {
      EXPECT_TRUE(SlotTable()[12].valid);
      EXPECT_TRUE(log.empty()) << log;
    } else {
      EXPECT_FALSE(SlotTable()[12].valid);
      EXPECT_EQ(SlotLine(12), sjis("----/--/--　--:--:--　データ無し"));
      EXPECT_NE(log.find("saveload:LoadSlotTable: error. " + slotPath + ": "), std::string::npos) << log;
      EXPECT_NE(log.find(c.because), std::string::npos) << log;
      EXPECT_EQ(log.find("LoadSlotTable"), log.rfind("LoadSlotTable")) << log;  // one line
    }

    testkit::ResetLog();
    EXPECT_EQ(LoadGameData(kLoadCommandBase + 12, true), kSaveLoadReadFailed);
    log = testkit::LogText();
    const std::string named = "saveload:LoadGameData: error. " + slotPath + ": ";
    EXPECT_NE(log.find(named), std::string::npos) << log;
    EXPECT_NE(log.find(c.because), std::string::npos) << log;
    EXPECT_EQ(seams.boxes, 1);
    EXPECT_EQ(seams.resets, 0);
    EXPECT_TRUE(seams.execLabel.empty());
    EXPECT_EQ(ScriptVars(), runningVars);
    EXPECT_STREQ(CurrentSaveState().record.header.caption, "running");
    EXPECT_EQ(CurrentSaveState().record.block, runningBlock);
  }

  // The same slot whole, with and without its check value, loads.
  for (const std::string& file : {whole, checked}) {
    fs::remove_all(testkit::WriteFolder() / "save");
    testkit::WriteBytes(SlotFile(12), file);
    ResetSaveLayer();
    ScriptVars().clear();
    EXPECT_EQ(LoadGameData(kLoadCommandBase + 12, false), kSaveLoadDone);
    EXPECT_EQ(GetScriptVar("Chapter"), 5);
  }
}

/// The bytes a record stands for: its header as packed and its two blocks.
std::string RecordBytes(const SaveRecord& r) {
  uint8_t header[kSaveHeaderBytes];
  PackSaveHeader(r.header, header);
  return std::string(reinterpret_cast<char*>(header), kSaveHeaderBytes) + "|" +
         std::string(r.block.begin(), r.block.end()) + "|" + std::string(r.replay.begin(), r.replay.end());
}

/// A save as a game writes it: variables, a battle record stand-in and a replay block.
class SaveDamageTest : public SaveFileTest {
 protected:
  void SetUp() override {
    SaveFileTest::SetUp();
    for (int i = 0; i < 12; ++i) SetScriptVar(("Flag" + std::to_string(i)).c_str(), i * 31 + 5);
    MakeSavePoint("The bridge", 7);
    seams.replayToWrite = ReplayBlock(4, {{1, 20}, {0, 5}});
    ASSERT_EQ(SaveGameData(kSaveCommandBase + 5, false, true), kSaveLoadDone);
    file = testkit::ReadBytes(SlotFile(5));
    ASSERT_TRUE(ReadSaveFile(SlotFile(5).string(), saved));
    savedVars = ScriptVars();
  }
  /// The outcome of loading `bytes` as slot 5 in a run that holds another game.
  enum class Outcome { Refused, SameGame, OtherGame };
  Outcome LoadAsSlot(const std::string& bytes) {
    testkit::WriteBytes(SlotFile(5), bytes);
    ScriptVars().clear();
    SetScriptVar("Running", 1);
    CurrentSaveState() = CurrentSave{};
    const ScriptVarMap running = ScriptVars();
    seams = RecordingSeams{};
    const int32_t result = LoadGameData(kLoadCommandBase + 5, false);
    if (result != kSaveLoadDone) {
      // Refused before anything changed.
      EXPECT_EQ(ScriptVars(), running);
      EXPECT_EQ(seams.resets, 0);
      return Outcome::Refused;
    }
    const bool same = ScriptVars() == savedVars && RecordBytes(CurrentSaveState().record) == RecordBytes(saved) &&
                      seams.replayed == saved.replay && seams.execLabel == "scene2";
    return same ? Outcome::SameGame : Outcome::OtherGame;
  }
  std::string file;
  SaveRecord saved;
  ScriptVarMap savedVars;
};

// Every value of every byte of the file, read as the loader reads it: each reads as the saved game or is
// refused. Without the check value a good share of them would read as another game, which shows the
// check is what tells them apart.
TEST_F(SaveDamageTest, EveryChangeOfOneByteReadsAsTheSameGameOrIsRefused) {
  ASSERT_GT(file.size(), 100u);
  const std::string same = RecordBytes(saved);
  size_t refused = 0, readSame = 0, otherWithoutCheck = 0;
  for (size_t at = 0; at < file.size(); ++at) {
    std::string changed = file;
    for (int delta = 1; delta < 256; ++delta) {
      changed[at] = char(uint8_t(file[at]) ^ delta);
      SaveRecord read;
      if (!ReadSaveBytes(reinterpret_cast<const uint8_t*>(changed.data()), changed.size(), read)) {
        ++refused;
      } else {
        ASSERT_EQ(RecordBytes(read), same) << "byte " << at << " xor " << delta << " read as another game";
        ++readSame;
      }
      // The same file as a reader that ignores the check value takes it.
      uint32_t size = 0;
      auto body = DecompressZF(changed.data(), uint32_t(changed.size()), &size, kSaveBodyLimit);
      if (body && SplitSaveBody(body.get(), size, read) && RecordBytes(read) != same) ++otherWithoutCheck;
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(readSame, 0u);  // the block's letters and version are not examined
  EXPECT_GT(otherWithoutCheck, 100u);
}

// The whole load, through the slot's file, for one change of each byte: a refused file leaves the running
// game alone; none loads as another game.
TEST_F(SaveDamageTest, EveryByteChangedLoadsTheSameGameOrIsRefused) {
  size_t outcomes[3] = {};
  for (size_t at = 0; at < file.size(); ++at) {
    for (uint8_t delta : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      std::string changed = file;
      changed[at] = char(uint8_t(changed[at]) ^ delta);
      const Outcome outcome = LoadAsSlot(changed);
      ASSERT_NE(outcome, Outcome::OtherGame) << "byte " << at << " xor " << int(delta);
      ++outcomes[int(outcome)];
    }
  }
  EXPECT_GT(outcomes[int(Outcome::Refused)], 0u);
  EXPECT_GT(outcomes[int(Outcome::SameGame)], 0u);
  EXPECT_EQ(LoadAsSlot(file), Outcome::SameGame);
}

// A file cut at every length: only the cut of the whole check value (the file as it was written before
// files carried one) loads, and as the same game.
TEST_F(SaveDamageTest, EveryCutLoadsTheSameGameOrIsRefused) {
  for (size_t length = 0; length < file.size(); ++length) {
    const Outcome outcome = LoadAsSlot(file.substr(0, length));
    EXPECT_EQ(outcome, length == file.size() - 4 ? Outcome::SameGame : Outcome::Refused) << "cut to " << length;
  }
  // The slot table agrees: only the whole file and the one without its check value show the slot.
  for (size_t length : {file.size() - 1, file.size() - 4, file.size() / 2, file.size()}) {
    testkit::WriteBytes(SlotFile(5), file.substr(0, length));
    ResetSaveLayer();
    LoadSlotTable();
    EXPECT_EQ(bool(SlotTable()[5].valid), length >= file.size() - 4 && length != file.size() - 1) << length;
  }
}

// A save written before saves carried a check value: the sample's first autosave, kept as it was written.
TEST_F(SaveFileTest, ASaveWrittenWithoutACheckValueStillLoads) {
  const std::string old = testkit::ReadBytes(testkit::SourceDir() / "tests/data/save/sample_autosave_unchecked.dat");
  ASSERT_FALSE(old.empty());
  // Nothing follows its block.
  ASSERT_GE(old.size(), 12u);
  uint32_t packed = 0;
  std::memcpy(&packed, old.data() + 8, 4);
  ASSERT_EQ(packed + 12u, old.size());
  testkit::WriteBytes(SlotFile(100), old);
  LoadSlotTable();
  ASSERT_TRUE(SlotTable()[100].valid);
  EXPECT_EQ(testkit::LogText(), "");
  EXPECT_STREQ(SlotTable()[100].header.caption, "The garden");
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 100, false), kSaveLoadDone);
  EXPECT_STREQ(CurrentSaveState().record.header.buildTag, "release");
  EXPECT_EQ(seams.execPath, "story");
  EXPECT_EQ(seams.execLabel, "garden");
  EXPECT_FALSE(ScriptVars().empty());
  // Saved again, it gets its check value and reads back as the same game.
  const SaveRecord loaded = CurrentSaveState().record;
  ASSERT_TRUE(WriteSaveFile(SlotFile(7).string(), loaded));
  const std::string renewed = testkit::ReadBytes(SlotFile(7));
  EXPECT_EQ(renewed.size(), old.size() + 4);
  SaveRecord again;
  ASSERT_TRUE(ReadSaveFile(SlotFile(7).string(), again));
  EXPECT_EQ(RecordBytes(again), RecordBytes(loaded));
}

// A damaged global save never costs the player a slot: the load goes on with the flags the running game
// holds, the damage is logged once, and the next autosave replaces the file.
TEST_F(SaveFileTest, ADamagedGlobalSaveIsSetAsideAndTheSlotLoads) {
  SetScriptVar64("SystemFlag", 3);
  SetScriptVar64("CompleteFlag", 4);
  MakeSavePoint("slot six", 6);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 5, false, true), kSaveLoadDone);
  ASSERT_EQ(PushGameData(nullptr, nullptr, true), kSaveLoadDone);  // writes the global save
  const fs::path global = testkit::WriteFolder() / "save" / "save980.dat";
  const std::string good = testkit::ReadBytes(global);
  ASSERT_FALSE(good.empty());
  SaveRecord goodRecord;
  ASSERT_TRUE(ReadSaveFile(global.string(), goodRecord));
  SaveRecord badVars = goodRecord;
  badVars.block[8] = 0xFF;  // the variables' size passes the block
  ASSERT_TRUE(WriteSaveFile((global.parent_path() / "bad_vars.dat").string(), badVars));
  struct Case {
    const char* what;
    std::string bytes;
    const char* because;
  } cases[] = {
      {"check value changed", [&] { std::string s = good; s.back() ^= 1; return s; }(), "check value does not match"},
      {"cut", good.substr(0, good.size() / 2), "does not unpack"},
      {"shorter than a block", "ZF", "shorter than a packed block"},
      {"variables damaged", testkit::ReadBytes(global.parent_path() / "bad_vars.dat"), "script variables are damaged"},
      {"block past the end", [&] {
         std::vector<uint8_t> body = BuildSaveBody(goodRecord);
         body[kSaveHeaderBytes + 2] = 0x7F;
         uint32_t size = 0;
         auto block = CompressZFChecked(-1, body.data(), uint32_t(body.size()), &size);
         return std::string(reinterpret_cast<const char*>(block.get()), size);
       }(), "passes the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::WriteBytes(global, c.bytes);
    ResetSaveLayer();
    seams = RecordingSeams{};
    ScriptVars().clear();
    SetScriptVar64("SystemFlag", 21);  // the running game's flags; it holds no CompleteFlag
    testkit::ResetLog();
    ASSERT_EQ(LoadGameData(kLoadCommandBase + 5, true), kSaveLoadDone);
    EXPECT_EQ(seams.boxes, 0);
    EXPECT_EQ(GetScriptVar("Chapter"), 6);
    EXPECT_EQ(GetScriptVar("SystemFlag"), 21);
    EXPECT_EQ(GetScriptVar("CompleteFlag"), 4);  // the slot's own, as none was held
    EXPECT_EQ(seams.execLabel, "scene2");
    // A second load and a new game's flags do not log it again.
    ASSERT_EQ(LoadGameData(kLoadCommandBase + 5, false), kSaveLoadDone);
    EXPECT_FALSE(LoadSystemFlags());
    const std::string log = testkit::LogText();
    const std::string line =
        "saveload:LoadGameData: error. " + LoggedPath(SaveFilePath(kGlobalSaveNumber)).Shown() + ": ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find(c.because), std::string::npos) << log;
    EXPECT_NE(log.find("set aside"), std::string::npos) << log;
    EXPECT_EQ(log.find("save980"), log.rfind("save980")) << log;  // once
    EXPECT_EQ(testkit::ReadBytes(global), c.bytes);               // kept until a write replaces it
  }
  // The next autosave replaces it, and loads take its flags again.
  SetScriptVar64("SystemFlag", 55);
  MakeSavePoint("auto again", 8);
  ASSERT_EQ(PushGameData(nullptr, nullptr, true), kSaveLoadDone);
  SaveRecord renewed;
  ASSERT_TRUE(ReadSaveFile(global.string(), renewed));
  SetScriptVar64("SystemFlag", 1);
  testkit::ResetLog();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 5, false), kSaveLoadDone);
  EXPECT_EQ(GetScriptVar("SystemFlag"), 55);
  EXPECT_EQ(GetScriptVar("Chapter"), 6);
  EXPECT_EQ(testkit::LogText(), "");
  // Damaged anew, it is logged anew.
  testkit::WriteBytes(global, "ZF");
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 5, false), kSaveLoadDone);
  EXPECT_NE(testkit::LogText().find("set aside"), std::string::npos);
}

std::vector<win32::FileStep> g_saveSteps;
std::thread::id g_saveStepThread;
void RecordSaveStep(win32::FileStep step) {
  if (std::this_thread::get_id() == g_saveStepThread) g_saveSteps.push_back(step);
}

// A rename that replaced a save is on the disk before anything else happens, so a power cut keeps the
// order of the renames as a killed process does.
TEST_F(SaveFileTest, EveryRenameOfASaveIsFollowedByAFlushOfItsFolder) {
  MakeSavePoint("flushed", 1);
  g_saveSteps.clear();
  g_saveStepThread = std::this_thread::get_id();
  win32::SetFileStepHook(RecordSaveStep);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveLoadDone);
  // The auto slot and the global save, from the save point made above (no script runs here to name).
  ASSERT_EQ(PushGameData(nullptr, nullptr, true), kSaveLoadDone);
  win32::SetFileStepHook(nullptr);
  using S = win32::FileStep;
  int renames = 0;
  for (size_t i = 0; i < g_saveSteps.size(); ++i) {
    if (g_saveSteps[i] != S::Rename) continue;
    ++renames;
    ASSERT_LT(i + 1, g_saveSteps.size());
    EXPECT_EQ(g_saveSteps[i + 1], S::FlushFolder) << "step " << i + 1;
  }
  EXPECT_GE(renames, 3);
  EXPECT_EQ(std::count(g_saveSteps.begin(), g_saveSteps.end(), S::FlushFolder), renames);
}

TEST_F(SaveFileTest, CommandIdsOutsideTheSlotsAndDeclinedOverwrites) {
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 110, false, true), kSaveLoadNoSlot);
  EXPECT_EQ(SaveGameData(kLoadCommandBase + 1, false, true), kSaveLoadNoSlot);
  EXPECT_EQ(LoadGameData(kSaveCommandBase + 1, false), kSaveLoadNoSlot);
  EXPECT_EQ(LoadGameData(kLoadCommandBase - 1, false), kSaveLoadNoSlot);
  MakeSavePoint("one", 1);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 6, false, true), kSaveLoadDone);
  const std::string before = testkit::ReadBytes(SlotFile(6));
  MakeSavePoint("two", 2);
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 6, false, false), kSaveLoadDeclined);
  seams.answer = 2;  // Cancel at the prompt
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 6, true, false), kSaveLoadDeclined);
  EXPECT_EQ(testkit::ReadBytes(SlotFile(6)), before);
  seams.answer = 1;
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 6, true, false), kSaveLoadDone);
  EXPECT_STREQ(SlotTable()[6].header.caption, "two");
}

TEST_F(SaveFileTest, AutosavesGoRoundTheAutoSlotsAndRenewTheGlobalFile) {
  SetScriptVar("SystemFlag", 9);
  MakeSavePoint("auto", 1);
  EXPECT_EQ(PushGameData(nullptr, nullptr, true), kSaveLoadDone);
  EXPECT_TRUE(SlotTable()[100].valid);  // newest defaults to 109, so the first autosave writes 100
  EXPECT_EQ(seams.queued, 100);
  EXPECT_TRUE(fs::exists(SlotFile(100)));
  EXPECT_TRUE(fs::exists(testkit::WriteFolder() / "save" / "save980.dat"));
  EXPECT_EQ(NextAutoSlot(), 101);
  // The global file's flags are carried into every load.
  SetScriptVar("SystemFlag", 1);
  MakeSavePoint("normal", 2);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 10, false, true), kSaveLoadDone);
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 10, false), kSaveLoadDone);
  EXPECT_EQ(GetScriptVar("SystemFlag"), 9);
  EXPECT_EQ(GetScriptVar("CompleteFlag"), 0);
  EXPECT_EQ(GetScriptVar("Chapter"), 2);
}

// Every automatic slot is used once before the first is written again.
TEST_F(SaveFileTest, AutosavesUseEveryAutoSlotBeforeGoingRound) {
  MakeSavePoint("auto", 1);
  std::vector<int> written;
  for (int i = 0; i < 2 * (kLastAutoSlot - kFirstAutoSlot + 1) + 1; ++i) {
    ASSERT_EQ(PushGameData(nullptr, nullptr, true), kSaveLoadDone);
    written.push_back(seams.queued);
  }
  std::vector<int> expected;
  for (int round = 0; round < 2; ++round)
    for (int slot = kFirstAutoSlot; slot <= kLastAutoSlot; ++slot) expected.push_back(slot);
  expected.push_back(kFirstAutoSlot);
  EXPECT_EQ(written, expected);
  for (int slot = kFirstAutoSlot; slot <= kLastAutoSlot; ++slot)
    EXPECT_TRUE(SlotTable()[size_t(slot)].valid) << slot;
}

TEST_F(SaveFileTest, AutosaveRightAfterLoadingTheNewestAutoSlotOverwritesIt) {
  MakeSavePoint("a", 1);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 100, false, false), kSaveLoadDone);
  ResetSaveLayer();
  EXPECT_EQ(FindNewestAutoSlot(), 100);
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 100, false), kSaveLoadDone);
  EXPECT_EQ(NextAutoSlot(), 100);
}

TEST_F(SaveFileTest, CaptionsAreCutOnCharacterBoundariesAndLongResumePointsRefused) {
  std::string caption(62, 'a');
  caption += sjis("あ");  // the double-byte character would straddle byte 63
  MakeSavePoint(caption.c_str(), 1);
  EXPECT_EQ(std::string(CurrentSaveState().record.header.caption), std::string(62, 'a'));
  MakeSavePoint("*hidden", 1);  // '*' keeps the previous caption
  EXPECT_EQ(std::string(CurrentSaveState().record.header.caption), std::string(62, 'a'));
  testkit::ResetLog();
  const std::string longLabel(40, 'L');
  EXPECT_EQ(PushGameData("x", longLabel.c_str(), false), 0);
  EXPECT_STREQ(CurrentSaveState().record.header.label, "scene2");
  EXPECT_NE(testkit::LogText().find("save point name too long"), std::string::npos);
}

TEST_F(SaveFileTest, RefusedScriptDataLeavesTheRunningGameAlone) {
  MakeSavePoint("good", 5);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 12, false, true), kSaveLoadDone);
  SaveRecord broken = CurrentSaveState().record;
  broken.block[8] = 0xFF;  // the variables' size passes the block
  ASSERT_TRUE(WriteSaveFile(SlotFile(13).string(), broken));
  SetScriptVar("Chapter", 77);
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 13, false), kSaveLoadScriptRejected);
  EXPECT_EQ(GetScriptVar("Chapter"), 77);
  EXPECT_EQ(seams.resets, 0);
  EXPECT_NE(testkit::LogText().find("saveload:LoadGameData: error. LoadScriptData"), std::string::npos);
  seams.refuseBattle = true;
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 12, false), kSaveLoadScriptRejected);
  EXPECT_EQ(GetScriptVar("Chapter"), 77);
}

}  // namespace

namespace {

win32::MenuItem SlotItem(int id) {
  win32::MenuItem item;
  item.id = id;
  item.text = std::to_string(id);
  return item;
}

TEST_F(SaveFileTest, TheWindowMenusSlotItemsShowTheSlotLines) {
  MakeSavePoint("The bridge", 7);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 37, false, true), kSaveLoadDone);
  ResetSaveLayer();  // a fresh run: the refresh loads the table

  // File: Load (page, auto page), Save (page), other items.
  win32::MenuItem file, load, loadPage, autoPage, save, savePage;
  loadPage.children = {SlotItem(kLoadCommandBase + 36), SlotItem(kLoadCommandBase + 37)};
  autoPage.children = {SlotItem(kLoadCommandBase + 100)};
  load.children = {loadPage, autoPage};
  savePage.children = {SlotItem(kSaveCommandBase + 37), SlotItem(kSaveCommandBase + 105)};
  save.children = {savePage};
  file.children = {load, save, SlotItem(41003)};
  RefreshSlotMenus(&file);

  const win32::MenuItem& empty = file.children[0].children[0].children[0];
  const win32::MenuItem& saved = file.children[0].children[0].children[1];
  EXPECT_EQ(empty.text, SlotLine(36));
  EXPECT_FALSE(empty.enabled);  // nothing to load
  EXPECT_NE(saved.text.find("The bridge"), std::string::npos);
  EXPECT_TRUE(saved.enabled);
  EXPECT_FALSE(file.children[0].children[1].children[0].enabled);  // an empty auto slot
  EXPECT_EQ(file.children[1].children[0].children[0].text, saved.text);
  EXPECT_TRUE(file.children[1].children[0].children[0].enabled);
  EXPECT_FALSE(file.children[1].children[0].children[1].enabled);  // auto slots are never saved from the menu
  EXPECT_EQ(file.children[2].text, "41003");                       // other items keep their text
  EXPECT_TRUE(file.children[2].enabled);
  // The newest saved slot's items are bold, no other.
  EXPECT_TRUE(saved.bold);
  EXPECT_TRUE(file.children[1].children[0].children[0].bold);
  EXPECT_FALSE(empty.bold);
  EXPECT_FALSE(file.children[2].bold);

  // A greyed pop-up's slot items stay greyed; without a pop-up only the table is loaded.
  for (win32::MenuItem& page : file.children[0].children)
    for (win32::MenuItem& item : page.children) item.enabled = false;
  RefreshSlotMenus(&file);
  EXPECT_FALSE(file.children[0].children[0].children[1].enabled);
  RefreshSlotMenus(nullptr);
}

// The newest normal and the newest auto slot are the menus' bold items; of equal times the lower slot.
TEST_F(SaveFileTest, TheNewestNormalAndAutoSlotsAreBoldInTheWindowMenu) {
  MakeSavePoint("The bridge", 7);
  const auto now = std::filesystem::file_time_type::clock::now();
  const std::vector<std::pair<int, int>> slotAges = {{3, 60}, {5, 60}, {8, 600}, {101, 600}, {104, 60}};
  for (const auto& [slot, age] : slotAges) {
    ASSERT_EQ(SaveGameData(kSaveCommandBase + slot, false, true), kSaveLoadDone);
    std::filesystem::last_write_time(win32::ToNativePath(SaveFilePath(slot + 1)), now - std::chrono::seconds(age));
  }
  ResetSaveLayer();
  win32::MenuItem file, load, loadPage, autoPage, save, savePage;
  for (int slot = 0; slot < 10; ++slot) {
    loadPage.children.push_back(SlotItem(kLoadCommandBase + slot));
    autoPage.children.push_back(SlotItem(kLoadCommandBase + kFirstAutoSlot + slot));
    savePage.children.push_back(SlotItem(kSaveCommandBase + slot));
    savePage.children.back().bold = true;  // bold from the last refresh
  }
  load.children = {loadPage, autoPage};
  save.children = {savePage};
  file.children = {load, save};
  RefreshSlotMenus(&file);
  for (int slot = 0; slot < 10; ++slot) {
    EXPECT_EQ(file.children[0].children[0].children[slot].bold, slot == 3) << slot;
    EXPECT_EQ(file.children[1].children[0].children[slot].bold, slot == 3) << slot;
    EXPECT_EQ(file.children[0].children[1].children[slot].bold, slot == 4) << kFirstAutoSlot + slot;
  }
}

}  // namespace
