/*
 * Checks reading whole files into padded buffers and replacing files through a temporary file. A
 * safe write puts the new bytes in a temporary file beside the target and moves them into place
 * only at the commit, so a failure or a discard leaves the old contents. PrepareFileSafely and
 * Commit expose these two steps, and WriteFileSafely does both in one call. The tests therefore
 * look at the target, at leftover temporary files and at the return value together.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LoggedPath.h"
#include "tests/testkit/DiskSyncs.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;

namespace {

class FileLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
  }
  // Temporary files are known by names that begin with "ZVK". Only dir itself is searched, not its
  // subfolders, so the caller must pass the folder that holds the target.
  static int CountTempFiles(const fs::path& dir) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("ZVK", 0) == 0) ++n;
    return n;
  }
};

TEST_F(FileLoadTest, LoadingSyncsNothingAndSafeWritingSyncsItsFile) {
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "r.dat", "read me");
  // Created after the test file is written, so that only what follows is counted.
  const testkit::DiskSyncs syncs;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(LoadFile(GetFilePath(file_kind::kData, "r")));
  EXPECT_EQ(syncs.Count(), 0u) << "a read handle is closed without a disk sync";
  fs::path dir = testkit::MakeTempFolder("sync");
  ASSERT_EQ(WriteFileSafely((dir / "w.dat").string().c_str(), "x", 1), 1);
  // The count runs on from the three loads, which added nothing, so this 1 belongs to the write
  // alone.
  EXPECT_EQ(syncs.Count(), 1u) << "what is written still reaches the disk";
}

TEST_F(FileLoadTest, LoadsWholeFilesWithFourZeroBytes) {
  // Stored as "Script/Start.scb" but asked for as "start" in the script folder, so the load also
  // has to match names without regard to letter case.
  testkit::WriteBytes(testkit::ProgramFolder() / "Script" / "Start.scb", "print('hi')");
  uint32_t size = 0;
  FileBuffer buffer = LoadFile(GetFilePath(file_kind::kScript, "start"), &size);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(buffer.size(), 11u);
  EXPECT_STREQ(buffer.c_str(), "print('hi')");
  // The padding lies behind the contents, at bytes 11 to 14, and is not part of size. It is what
  // lets c_str() end correctly on a file that holds no zero byte.
  for (uint32_t i = 0; i < kLoadPadding; ++i) EXPECT_EQ(buffer.data()[11 + i], 0) << i;
}

TEST_F(FileLoadTest, MostBytesLimitsTheRead) {
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "t.dat", "0123456789");
  // Copied, because GetFilePath returns a pointer into a small ring that later calls reuse.
  std::string path = GetFilePath(file_kind::kData, "t");
  struct Case {
    uint32_t most;
    uint32_t expected;
  } cases[] = {{0, 10}, {4, 4}, {10, 10}, {100, 10}};
  // A limit of 0 means no limit, and one beyond the end of the file, such as 100, gives just the
  // 10 bytes there are.
  for (const Case& c : cases) {
    uint32_t size = 99;
    FileBuffer buffer = LoadFile(path.c_str(), &size, c.most);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(size, c.expected);
    // Read through c_str(), so with a limit of 4 the text must stop after "0123": zeros follow the
    // cut, not the rest of the file.
    EXPECT_EQ(std::string(buffer.c_str()), std::string("0123456789").substr(0, c.expected));
  }
}

TEST_F(FileLoadTest, EmptyFileLoadsAsFourZeroBytes) {
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "empty.dat", "");
  uint32_t size = 99;
  FileBuffer buffer = LoadFile(GetFilePath(file_kind::kData, "empty"), &size);
  // An empty file is a successful load with size 0. Only a failed load gives a false buffer, so
  // callers must test the buffer and not the size.
  ASSERT_TRUE(buffer);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(std::memcmp(buffer.data(), "\0\0\0\0", 4), 0);
}

TEST_F(FileLoadTest, MissingFileLogsOneLineAndLeavesSizeAlone) {
  uint32_t size = 77;
  std::string path = GetFilePath(file_kind::kData, "nothing");
  EXPECT_FALSE(LoadFile(path.c_str(), &size));
  EXPECT_EQ(size, 77u);
  // The path as this system writes it: the program's "\" separators are shown as "/".
  ASSERT_NE(path.find('\\'), std::string::npos);
  // The whole log is compared, so a second message for the same failure would break this.
  EXPECT_EQ(testkit::LogText(), LoggedPath(path).Shown() + " is not found.\r\n\r\n");
}

TEST_F(FileLoadTest, SafeWriteReplacesTheTargetAndLeavesNoTemporaryFile) {
  fs::path dir = testkit::MakeTempFolder("safe");
  std::string target = (dir / "save001.dat").string();
  // Longer than the new contents, so overwriting in place without shortening the file would leave
  // a visible tail.
  testkit::WriteBytes(target, "old contents");
  EXPECT_EQ(WriteFileSafely(target.c_str(), "new", 3), 1);
  EXPECT_EQ(testkit::ReadBytes(target), "new");
  EXPECT_EQ(CountTempFiles(dir), 0);
  // Zero bytes replace the target with an empty file.
  EXPECT_EQ(WriteFileSafely(target.c_str(), nullptr, 0), 1);
  // A null pointer is accepted when the count is 0.
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(CountTempFiles(dir), 0);
}

TEST_F(FileLoadTest, APreparedWriteLeavesTheTargetUntilItsCommit) {
  fs::path dir = testkit::MakeTempFolder("prepared");
  std::string target = (dir / "save004.dat").string();
  testkit::WriteBytes(target, "old");
  {
    // The inner block makes both PreparedWrite objects go out of scope before the checks below,
    // which shows that destroying a committed write does not undo it.
    PreparedWrite prepared = PrepareFileSafely(target.c_str(), "new", 3);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(testkit::ReadBytes(target), "old");
    // The new bytes already wait in the target's own folder.
    EXPECT_EQ(CountTempFiles(dir), 1);
    // Moving hands over the duty to finish the write. The source turns false, so the temporary
    // file has one owner.
    PreparedWrite moved = std::move(prepared);
    EXPECT_FALSE(prepared);
    EXPECT_TRUE(moved.Commit());
    EXPECT_FALSE(moved.Commit()) << "a write commits once";
  }
  EXPECT_EQ(testkit::ReadBytes(target), "new");
  EXPECT_EQ(CountTempFiles(dir), 0);
  // Discarded, or dropped unfinished: the target stays and the temporary file goes.
  PrepareFileSafely(target.c_str(), "dropped", 7);
  // The result of the call above was never stored, so it is destroyed at the end of its own
  // statement, which drops that write.
  PreparedWrite discarded = PrepareFileSafely(target.c_str(), "discarded", 9);
  discarded.Discard();
  EXPECT_FALSE(discarded.Commit());
  EXPECT_EQ(testkit::ReadBytes(target), "new");
  EXPECT_EQ(CountTempFiles(dir), 0);
  EXPECT_FALSE(PrepareFileSafely("", "x", 1));
}

TEST_F(FileLoadTest, SafeWriteCreatesMissingFoldersFromAWindowsPath) {
  fs::path dir = testkit::MakeTempFolder("deep");
  // The backslashes must act as separators here. Taken literally, they would make one file with a
  // long name instead of the folders Save and Slot.
  std::string target = dir.string() + "\\Save\\Slot\\save002.dat";
  EXPECT_EQ(WriteFileSafely(target.c_str(), "abc", 3), 1);
  EXPECT_EQ(testkit::ReadBytes(dir / "Save" / "Slot" / "save002.dat"), "abc");
  EXPECT_EQ(CountTempFiles(dir / "Save" / "Slot"), 0);
}

TEST_F(FileLoadTest, FailedWriteHalfwayKeepsTheOldTarget) {
  fs::path dir = testkit::MakeTempFolder("fail");
  std::string target = (dir / "save003.dat").string();
  testkit::WriteBytes(target, "precious");
  // 256 KiB against a limit of 4096 bytes, so the write starts well and then fails.
  std::string bytes(256 * 1024, 'n');
  // The file-size limit makes the disk refuse the write part way through.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns into an
  // ordinary write error that the code can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // special rights.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  int result = WriteFileSafely(target.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Restored before any check runs, because the limit holds for the whole process, including
  // whatever the test run itself writes to files.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(testkit::ReadBytes(target), "precious");
  EXPECT_EQ(CountTempFiles(dir), 0);
}

TEST_F(FileLoadTest, WriteIntoAPlaceThatCannotHoldAFolderFails) {
  fs::path dir = testkit::MakeTempFolder("blocked");
  testkit::WriteBytes(dir / "file", "x");
  // The parent is an ordinary file, so creating the missing folder fails, and the write must
  // report that without harming the file in the way.
  std::string target = (dir / "file" / "inside.dat").string();  // "file" is not a folder
  EXPECT_EQ(WriteFileSafely(target.c_str(), "abc", 3), 0);
  EXPECT_EQ(testkit::ReadBytes(dir / "file"), "x");
}

TEST_F(FileLoadTest, FileHandleCreatesFoldersOnlyForWriting) {
  fs::path dir = testkit::MakeTempFolder("handle");
  FileHandle reader;
  // A failed read must leave no trace: creating "x" here would turn a mere look for a file into a
  // change on disk.
  EXPECT_EQ(reader.Open((dir / "x" / "a.txt").string().c_str(), win32::File::Mode::Read), 0);
  EXPECT_NE(reader.lastError(), 0u);
  EXPECT_FALSE(fs::exists(dir / "x"));
  FileHandle writer;
  EXPECT_EQ(writer.Open((dir / "x" / "a.txt").string().c_str(), win32::File::Mode::CreateAlways), 1);
  EXPECT_EQ(writer.lastError(), 0u);
  writer.Close();
  EXPECT_TRUE(fs::exists(dir / "x" / "a.txt"));
}

}  // namespace
