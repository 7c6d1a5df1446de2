// A save from the slot screen cut off at every file step: after the next
// start the slot loads its earlier save with its picture, or its new save
// with its own picture or none, and a snapshot that cannot be removed keeps
// the earlier save in place.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "foundation/FileLoad.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/SlotFiles.h"
#include "frontend/sysmenu/MenuLink.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/Toplevel.h"
#include "platform/win32/Files.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Message.h"
#include "script/SaveFile.h"
#include "tests/testkit/ChildProcess.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SnapshotWriter.h"

using namespace sysmenu;
namespace fs = std::filesystem;

namespace {

// The adventure's part of a save, with the real snapshot files: the held picture is written with the
// current caption.
class KillTestSaveSeams : public SaveLayerSeams {
 public:
  void WriteHeldSnapshot(int slot) override {
    const std::string bitmap = testkit::PlainBitmap24(2, 2, {1, 2, 3, 4});
    WriteSnapshotFile(SnapshotPath(slot), slot, CurrentSaveState().record.header.caption,
                      reinterpret_cast<const uint8_t*>(bitmap.data()), bitmap.size());
  }
  bool SetSnapshotAside(int slot, SnapshotAside step) override {
    return !(refuseDelete && step == SnapshotAside::Set) && SetSlotSnapshotAside(slot, step);
  }
  bool refuseDelete = false;
};

class KillTestServices : public SysMenuServices {
 public:
  void PlaySound(const char*) override {}
  bool KeyDown(uint8_t) override { return false; }
  void ResetMouseButtons() override {}
  bool MoviePlaying() override { return false; }
  bool SystemFlag(int) override { return true; }
  win32::HWND MainWindow() override { return nullptr; }
  int ShowMessageBox(const std::string&, const std::string&, unsigned) override { return IDYES; }
  bool FullScreen() override { return false; }
  std::string ProductCaption() override { return "Velmo"; }
  void RestartStory() override {}
  double VoiceTime() override { return 0; }
  void EnableCloseCommand(bool) override {}
  void HideWindow() override {}
};

int g_killTestSteps = 0, g_killTestAt = 0;
// Only the test's own steps count: a file step of another thread (the log, a loader) would move the kill
// past the end of the save.
std::thread::id g_killTestThread = std::this_thread::get_id();
void KillTestCountStep(win32::FileStep) {
  if (std::this_thread::get_id() != g_killTestThread) return;
  ++g_killTestSteps;
  if (g_killTestSteps == g_killTestAt) ::kill(::getpid(), SIGKILL);
}

constexpr int kKillTestSlot = 4;

class SlotScreenKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seams = std::make_unique<KillTestSaveSeams>();
    SetSaveLayerSeams(seams.get());
    SetSysMenuServices(std::make_shared<KillTestServices>());
    win32::ResetMessageQueue();
    InstallMenuLink();
  }
  void TearDown() override {
    win32::SetFileStepHook(nullptr);
    CloseAllMenus();
    SetSysMenuServices(nullptr);
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    win32::ResetMessageQueue();
  }
  static void SetCaption(const char* caption) {
    SaveHeader& h = CurrentSaveState().record.header;
    std::snprintf(h.caption, sizeof h.caption, "%s", caption);
    std::snprintf(h.filename, sizeof h.filename, "story");
    std::snprintf(h.ProductName, sizeof h.ProductName, "%s", kSaveProductName);
    std::snprintf(h.buildTag, sizeof h.buildTag, "%s", kSaveBuildTag);
  }
  /// Slot 4 holds "earlier" with its picture; the current state is "new".
  static void Prepare() {
    fs::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    SetCaption("earlier");
    ASSERT_EQ(SaveGameData(kSaveCommandBase + kKillTestSlot, false, true), kSaveLoadDone);
    ResetSaveLayer();
    SetCaption("new");
  }
  /// The player's save: the save screen, slot 4, Yes to the overwrite question.
  static void SaveFromTheScreen() {
    auto screen = MakeSlotScreen(true, true, true, -1, 0, nullptr);
    PushToplevelMenu(screen);
    screen->execute(kKillTestSlot);
    if (!MenuStack().empty())
      if (auto box = std::dynamic_pointer_cast<messagebox_t>(MenuStack().back())) box->answer(IDYES);
  }
  /// What a fresh save layer loads from slot 4 after the start-up's settling ("-" when nothing), and the
  /// slot's picture caption ("-" when none, "bad" when it does not check).
  static std::pair<std::string, std::string> LoadedAfterRestart() {
    RecoverSlotOperation();
    ResetSaveLayer();
    std::pair<std::string, std::string> out{"-", "-"};
    if (LoadGameData(kLoadCommandBase + kKillTestSlot, false) == kSaveLoadDone)
      out.first = CurrentSaveState().record.header.caption;
    const fs::path picture = win32::ToNativePath(SnapshotPath(kKillTestSlot));
    if (fs::exists(picture)) {
      const std::string file = testkit::ReadBytes(picture);
      SnapshotContents contents;
      out.second = ParseSnapshotFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), kKillTestSlot,
                                     contents)
                       ? contents.caption
                       : "bad";
    }
    return out;
  }

  std::unique_ptr<KillTestSaveSeams> seams;
};

TEST_F(SlotScreenKillTest, ASaveKilledAtAnyFileStepLoadsTheEarlierOrTheNewSaveWithItsOwnPictureOrNone) {
  // A first run opens what stays open (the log, the fonts), so the second counts the save's own steps.
  Prepare();
  SaveFromTheScreen();
  Prepare();
  // The child's task (see testkit::RunChild): the step at which the second save is killed.
  if (const auto task = testkit::ChildTask()) {
    g_killTestSteps = 0, g_killTestAt = std::stoi(*task), g_killTestThread = std::this_thread::get_id();
    win32::SetFileStepHook(KillTestCountStep);
    SaveFromTheScreen();
    return;
  }
  g_killTestSteps = 0, g_killTestAt = 0;
  g_killTestThread = std::this_thread::get_id();
  win32::SetFileStepHook(KillTestCountStep);
  SaveFromTheScreen();
  win32::SetFileStepHook(nullptr);
  const int steps = g_killTestSteps;
  ASSERT_GT(steps, 4);
  ASSERT_EQ(LoadedAfterRestart(), (std::pair<std::string, std::string>{"new", "new"}));

  // Each kill is a fresh process, each ended by its own limit: the whole has room for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  bool sawEarlier = false, sawNew = false;
  for (int k = 1; k <= steps; ++k) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the kill test ran out of time";
    const testkit::ChildEnd end = testkit::RunChild(std::to_string(k));
    ASSERT_TRUE(end.KilledBy(SIGKILL)) << "step " << k << (end.timedOut ? ": the child hung" : "") << "\n" << end.output;
    const auto [save, picture] = LoadedAfterRestart();
    SCOPED_TRACE("killed at step " + std::to_string(k) + " of " + std::to_string(steps));
    EXPECT_TRUE(save == "earlier" || save == "new") << save;
    // The earlier save was whole with its picture before the save began, and keeps it.
    if (save == "earlier") {
      EXPECT_EQ(picture, "earlier") << "the earlier save lost its picture";
    } else {
      EXPECT_TRUE(picture == "new" || picture == "-") << "the new save with the picture of " << picture;
    }
    sawEarlier = sawEarlier || save == "earlier", sawNew = sawNew || save == "new";
  }
  EXPECT_TRUE(sawEarlier && sawNew) << "a kill can end either way";
}

TEST_F(SlotScreenKillTest, AnOldPictureThatCannotBeRemovedKeepsTheEarlierSave) {
  Prepare();
  seams->refuseDelete = true;
  EXPECT_EQ(SaveGameData(kSaveCommandBase + kKillTestSlot, false, true), kSaveLoadWriteFailed);
  seams->refuseDelete = false;
  EXPECT_EQ(LoadedAfterRestart(), (std::pair<std::string, std::string>{"earlier", "earlier"}));
  // No temporary file is left beside the saves.
  for (const auto& entry : fs::directory_iterator(testkit::WriteFolder() / "save"))
    EXPECT_NE(entry.path().filename().string().rfind(kSafeWriteTempPrefix, 0), 0u) << entry.path();
}

// The new body cannot take the slot's name (a folder stands there when it is renamed): the save fails
// and the slot keeps its earlier file and picture.
int g_blockedRenames = 0;
void BlockTheBodysRename(win32::FileStep step) {
  const fs::path picture = win32::ToNativePath(SnapshotPath(kKillTestSlot));
  if (step != win32::FileStep::Rename || g_blockedRenames > 0 || fs::exists(picture)) return;
  ++g_blockedRenames;
  const fs::path body = win32::ToNativePath(SaveFilePath(kKillTestSlot + 1));
  fs::rename(body, fs::path(body) += ".kept");
  fs::create_directory(body);
}

TEST_F(SlotScreenKillTest, ASaveThatCannotReplaceTheSlotKeepsTheEarlierPicture) {
  Prepare();
  g_blockedRenames = 0;
  win32::SetFileStepHook(BlockTheBodysRename);
  EXPECT_EQ(SaveGameData(kSaveCommandBase + kKillTestSlot, false, true), kSaveLoadWriteFailed);
  win32::SetFileStepHook(nullptr);
  ASSERT_EQ(g_blockedRenames, 1);
  const fs::path body = win32::ToNativePath(SaveFilePath(kKillTestSlot + 1));
  fs::remove(body);
  fs::rename(fs::path(body) += ".kept", body);
  EXPECT_EQ(LoadedAfterRestart(), (std::pair<std::string, std::string>{"earlier", "earlier"}));
  // Nothing is left aside, and the next save goes through with its own picture.
  EXPECT_FALSE(fs::exists(fs::path(win32::ToNativePath(SnapshotPath(kKillTestSlot))) += ".old"));
  SetCaption("new");
  EXPECT_EQ(SaveGameData(kSaveCommandBase + kKillTestSlot, false, true), kSaveLoadDone);
  EXPECT_EQ(LoadedAfterRestart(), (std::pair<std::string, std::string>{"new", "new"}));
  for (const auto& entry : fs::directory_iterator(testkit::WriteFolder() / "save"))
    EXPECT_NE(entry.path().extension(), ".old") << entry.path();
}

}  // namespace
