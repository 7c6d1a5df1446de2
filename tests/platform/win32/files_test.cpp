/*
 * Runs the win32 path, listing, open, rename, link and flush calls on real temporary folders, and
 * the code page conversions on fixed byte strings, comparing each result with what is on disk or
 * with known text. Program paths come with backslashes, other letter cases and CP932 bytes, and
 * must come back in the spelling the disk holds. The mapping tests look a name up, change the
 * folder, put its stamp back and look again, first with change events and then without. Later
 * tests install a step hook that appends to global vectors, so those are cleared before recording
 * and the hook is taken out before the results are compared.
 */
#include "platform/win32/Files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/win32/CodePage.h"
#include "tests/testkit/ChildProcess.h"
#include "tests/testkit/DiskSyncs.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;

namespace {

// One file is asked for with both kinds of slash and several letter cases. "\DATA\BTLMAP.dat" has
// neither the folder nor the file as spelt on disk, so the mapping must correct both components to
// reach Data/btlMap.DAT.
TEST(Win32Files, WindowsPathsFindFilesInAnyLetterCase) {
  fs::path dir = testkit::MakeTempFolder("map");
  testkit::WriteBytes(dir / "Data" / "btlMap.DAT", "map");
  std::string base = dir.string();
  // The third spelling is already the disk's own, so an exact name and a corrected one must give
  // the same path.
  for (const char* rel : {"\\data\\btlmap.dat", "\\DATA\\BTLMAP.dat", "/Data/btlMap.DAT", "\\data/BtlMap.dat"}) {
    std::string native = win32::ToNativePath(base + rel);
    EXPECT_EQ(native, (dir / "Data" / "btlMap.DAT").string()) << rel;
  }
  // A missing name keeps its spelling; the existing folder above is still matched.
  EXPECT_EQ(win32::ToNativePath(base + "\\DATA\\New.txt"), (dir / "Data" / "New.txt").string());
}

// A split on plain 0x5C bytes would cut the first character in half and look for a folder named by
// the lone byte 0x95. The path has to be walked by CP932 characters, and each component turned
// into UTF-8 before it is compared with the disk.
TEST(Win32Files, DoubleByteTrailBackslashIsNotASeparator) {
  fs::path dir = testkit::MakeTempFolder("sjis");
  // "表示" in UTF-8 on disk; the program names it in CP932, where the first
  // character's trail byte is 0x5C.
  testkit::WriteBytes(dir / "表示" / "a.txt", "x");
  std::string cp932 = win32::Utf8ToAnsi("表示");
  // Asserted first, so that a converter giving other bytes stops the test here and is not mistaken
  // for a fault of the path mapping.
  ASSERT_EQ(cp932, std::string("\x95\x5C\x8E\xA6"));
  std::string path = dir.string() + "\\" + cp932 + "\\A.TXT";
  EXPECT_EQ(win32::ToNativePath(path), (dir / "表示" / "a.txt").string());
  // The two bytes are one character, so there is no separator to find although the last byte
  // equals a backslash.
  EXPECT_EQ(win32::FindLastSeparator(std::string("\x95\x5C")), std::string::npos);
  win32::FindData data;
  ASSERT_TRUE(win32::FindFirstFile(dir.string() + "\\" + cp932, data));
  // The name comes back in CP932, the encoding the program asked in, and not in the UTF-8 the disk
  // holds.
  EXPECT_EQ(data.name, cp932);
  EXPECT_TRUE(data.attributes & win32::FILE_ATTRIBUTE_DIRECTORY);
}

// ShownPath is checked on text alone: none of these paths is created first, and apart from the
// separators the bytes come out as they went in, letter case included.
TEST(Win32Files, ShownPathsUseThisSystemsSeparatorAndKeepDoubleByteCharacters) {
  // 0x95 0x5C is "表", 0x83 0x5C "ソ", 0x81 0x5F "＼" (its trail byte is not 0x5C); 0xB1 is a one-byte kana.
  struct Case {
    // The path as the program builds it, in CP932 and with mixed separators.
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/u/Documents\\Feldspire\\Velmo\\", "/home/u/Documents/Feldspire/Velmo/"},
      {"/game/data\\btlSkin.dat", "/game/data/btlSkin.dat"},
      {"data\\\x95\x5C\\a.dat", "data/\x95\x5C/a.dat"},
      {"\x83\x5C\x83\x5C\\x", "\x83\x5C\x83\x5C/x"},
      {"\xB1\\\x95\x5C", "\xB1/\x95\x5C"},
      {"a\\\x81\x5F\\b", "a/\x81\x5F/b"},
      {"end\x95", "end\x95"},  // a lead byte cut off at the end stays as it is
      {"end\\\x95", "end/\x95"},
      {"", ""},
      {"already/plain", "already/plain"},
  };
  // The kana row holds both readings of 0x5C in one string: after 0xB1, which stands alone, it is
  // a separator and becomes "/", while after 0x95 it is a trail byte and stays.
  for (const Case& c : cases) EXPECT_EQ(win32::ShownPath(c.path), c.shown) << c.shown;
}

// The files are written out of order, so the order found is the listing's own work. The pattern's
// ".pak" must also take "game01.PAK", and "readme.txt" and "noext" must stay out.
TEST(Win32Files, WildcardsListInNameOrder) {
  fs::path dir = testkit::MakeTempFolder("wild");
  for (const char* name : {"game02.pak", "Append.pak", "game01.PAK", "readme.txt", "noext"})
    testkit::WriteBytes(dir / name, name);
  auto found = win32::FindFiles(dir.string() + "\\*.pak");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "Append.pak");
  EXPECT_EQ(found[1].name, "game01.PAK");
  EXPECT_EQ(found[2].name, "game02.pak");
  // Each file holds its own name as its bytes, and "game01.PAK" is 10 characters long.
  EXPECT_EQ(found[1].size, 10u);
  EXPECT_EQ(win32::FindFiles(dir.string() + "\\*.*").size(), 5u);  // "*.*" takes names without a dot too
  // "?" stands for one character here, so game01.PAK and game02.pak both match.
  EXPECT_EQ(win32::FindFiles(dir.string() + "\\game0?.pak").size(), 2u);
  EXPECT_TRUE(win32::FindFiles(dir.string() + "\\*.zip").empty());
}

// Each name is 120 times "a" and then a number. A matcher that goes back over every star tries a
// huge number of ways to share out the letters before it gives up, so the time limit is as much a
// part of this test as the results.
TEST(Win32Files, ManyStarsInAListingAnswerAtOnce) {
  fs::path dir = testkit::MakeTempFolder("stars");
  std::string longName(120, 'a');
  for (int i = 0; i < 32; ++i) testkit::WriteBytes(dir / (longName + std::to_string(i)), "x");
  auto start = std::chrono::steady_clock::now();
  // No name ends in "b", so each of the 32 names has to be refused, the costliest outcome for a
  // matcher that backtracks.
  EXPECT_TRUE(win32::FindFiles(dir.string() + "\\*a*a*a*a*a*a*a*a*a*a*a*a*b").empty());
  // The numbers run from 0 to 31, so exactly one name ends in "31". The capital A shows that the
  // letter case is ignored here too.
  EXPECT_EQ(win32::FindFiles(dir.string() + "\\*A*a*a*a*a*a*a*a*a*a*a*a*31").size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// FILETIME counts 100 ns ticks from 1601. From there to 2020-01-01 are 153,036 days, times 86,400
// seconds, times 10,000,000 ticks, which gives the bound below. A time left in Unix seconds would
// fall far under it.
TEST(Win32Files, FindDataTimesAreFileTimes) {
  fs::path dir = testkit::MakeTempFolder("time");
  testkit::WriteBytes(dir / "f.bin", "12345");
  win32::FindData data;
  ASSERT_TRUE(win32::FindFirstFile((dir / "f.bin").string(), data));
  // 2020-01-01 in FILETIME ticks; any file made now is later.
  EXPECT_GT(data.lastWriteTime, 132223104000000000ULL);
  EXPECT_EQ(data.size, 5u);
}

// The call creates the file as well as naming it. The first name is therefore already taken on
// disk when the second is asked for with the same prefix.
TEST(Win32Files, TempFileNamesAreUniqueAndCreated) {
  fs::path dir = testkit::MakeTempFolder("tmpname");
  std::string a = win32::GetTempFileName(dir.string(), "ZVK");
  std::string b = win32::GetTempFileName(dir.string(), "ZVK");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(win32::ToNativePath(a)));
  std::string name = fs::path(win32::ToNativePath(a)).filename().string();
  EXPECT_EQ(name.rfind("ZVK", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  // A folder that does not exist gives an empty name; the caller has to test for that before using
  // the result as a path.
  EXPECT_TRUE(win32::GetTempFileName((dir / "missing").string(), "ZVK").empty());
}

// Turns the folders' change events off for one scope (the listings then hold by the folders' stamps).
struct ChangeEvents {
  // The setting is not tied to one folder: it stays in force for the calls that follow until the
  // destructor runs.
  explicit ChangeEvents(bool on) { win32::SetFolderChangeEventsForTest(on); }
  // Switches the events on whatever the state was before, so an inner guard that ends early would
  // also end the effect of an outer one.
  ~ChangeEvents() { win32::SetFolderChangeEventsForTest(true); }
};

// Puts the folder's stamps back as they were, as a coarse clock would leave them.
void PutBackStamp(const fs::path& dir, const struct stat& before) {
  // The stamps must have been taken before the change they are to hide. Access and modification
  // time can be set this way; the inode's own change time cannot, and moves with this very call.
  timespec times[2] = {before.st_atim, before.st_mtim};
  // A fatal assertion leaves only this helper: the calling test goes on, though it is marked as
  // failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

TEST(Win32Files, ANameAddedInTheSameClockTickIsStillFound) {
  // Many file systems stamp a folder's change time from a coarse clock, so a
  // file can arrive without changing it. Here the stamp is put back by hand.
  for (bool events : {true, false}) {
    SCOPED_TRACE(events ? "change events" : "stamps only");
    ChangeEvents mode(events);
    // A new folder for each mode, so nothing listed in the first round can answer in the second.
    fs::path dir = testkit::MakeTempFolder("tick");
    testkit::WriteBytes(dir / "First.txt", "1");
    struct stat before;
    ASSERT_EQ(::stat(dir.c_str(), &before), 0);
    win32::FindData data;
    EXPECT_FALSE(win32::FindFirstFile(dir.string() + "\\second.txt", data));  // the listing is read now
    testkit::WriteBytes(dir / "Second.TXT", "2");
    PutBackStamp(dir, before);
    ASSERT_TRUE(win32::FindFirstFile(dir.string() + "\\second.txt", data));
    // The name is reported as the disk spells it, not as it was asked for.
    EXPECT_EQ(data.name, "Second.TXT");
    EXPECT_EQ(win32::ToNativePath(dir.string() + "\\SECOND.txt"), (dir / "Second.TXT").string());
  }
}

// A change to the disk, then what program paths (relative to the folder) must map to at once.
struct MappingStep {
  // Shown in the trace when an expectation of this step fails.
  const char* change;
  // `dir` is for changes made behind the library's back, through std::filesystem or the test kit.
  // `base` ends in a backslash and is for changes made through the win32 calls.
  std::function<void(const fs::path& dir, const std::string& base)> make;
  std::vector<std::pair<std::string, std::string>> expected;  ///< program path → disk path, both relative
};

// Steps build on each other: the folder is not emptied between them, and the lookups that end one
// step leave the listing that the next change must outdate. Moving or dropping a step therefore
// changes what the later ones test. The whole list runs once with change events and once on stamps
// alone, each time in a new folder.
void RunMappingSteps(const char* hint, const std::vector<MappingStep>& steps) {
  for (bool events : {true, false}) {
    SCOPED_TRACE(events ? "change events" : "stamps only");
    ChangeEvents mode(events);
    const fs::path dir = testkit::MakeTempFolder(hint);
    const std::string base = dir.string() + "\\";
    for (const MappingStep& step : steps) {
      SCOPED_TRACE(step.change);
      struct stat before;
      // Taken anew for each step, since the folder's state after the previous step is the one to
      // go back to.
      ASSERT_EQ(::stat(dir.c_str(), &before), 0);
      // An assertion that fails inside the step's function leaves that function only, so the
      // lookups below still run and may report further failures.
      step.make(dir, base);
      PutBackStamp(dir, before);  // nothing may hang on the folder's stamp moving
      for (const auto& [program, disk] : step.expected)
        EXPECT_EQ(win32::ToNativePath(base + program), (dir / disk).string()) << program;
    }
  }
}

// A name that is gone must come back just as it was asked for. After Beta.DAT becomes Gamma.dat,
// "BETA.DAT" maps to "BETA.DAT"; a stale listing would still answer "Beta.DAT". Most steps pair
// such a vanished name with one that must be found.
TEST(Win32Files, EveryNameMadeRenamedOrDeletedInAListedFolderIsSeenAtOnce) {
  RunMappingSteps("seen", {
      {"a file made outside", [](const fs::path& dir, const std::string&) { testkit::WriteBytes(dir / "Alpha.txt", "a"); },
       {{"ALPHA.TXT", "Alpha.txt"}, {"beta.dat", "beta.dat"}}},
      {"a file made here", [](const fs::path&, const std::string& base) {
         win32::File file;
         ASSERT_TRUE(file.Open(base + "Beta.DAT", win32::File::Mode::CreateAlways));
       },
       {{"beta.dat", "Beta.DAT"}}},
      {"renamed here", [](const fs::path&, const std::string& base) {
         // The source is spelt "beta.dat" while the disk holds Beta.DAT, so the rename itself
         // depends on the listing having learnt the file made one step earlier.
         ASSERT_TRUE(win32::MoveFileReplace(base + "beta.dat", base + "Gamma.dat"));
       },
       {{"BETA.DAT", "BETA.DAT"}, {"gamma.DAT", "Gamma.dat"}}},
      {"deleted here", [](const fs::path&, const std::string& base) { ASSERT_TRUE(win32::DeleteFile(base + "GAMMA.DAT")); },
       {{"gamma.dat", "gamma.dat"}, {"ALPHA.txt", "Alpha.txt"}}},
      {"a second name made here", [](const fs::path&, const std::string& base) {
         // The link adds Delta.txt as another name of Alpha.txt, which stays. Both are needed
         // later: one is renamed and the other deleted from outside.
         ASSERT_TRUE(win32::ReplaceWithHardLink(base + "alpha.TXT", base + "Delta.txt", "ZVK"));
       },
       {{"DELTA.TXT", "Delta.txt"}}},
      {"renamed outside", [](const fs::path& dir, const std::string&) { fs::rename(dir / "Delta.txt", dir / "Epsilon.bin"); },
       {{"delta.txt", "delta.txt"}, {"EPSILON.BIN", "Epsilon.bin"}}},
      {"deleted outside", [](const fs::path& dir, const std::string&) { fs::remove(dir / "Alpha.txt"); },
       {{"alpha.txt", "alpha.txt"}, {"epsilon.bin", "Epsilon.bin"}}},
      {"replaced outside by another spelling", [](const fs::path& dir, const std::string&) {
         // The removal and the creation concern names that differ only in case. If the two were
         // applied in the wrong order, or the first spelling were kept, the lookup would give
         // Epsilon.bin or no match at all.
         fs::remove(dir / "Epsilon.bin");
         testkit::WriteBytes(dir / "EPSILON.bin", "e");
       },
       {{"epsilon.BIN", "EPSILON.bin"}}},
      {"a folder made outside", [](const fs::path& dir, const std::string&) { testkit::WriteBytes(dir / "Sub" / "f.txt", "f"); },
       {{"SUB\\F.TXT", "Sub/f.txt"}}},
      {"the folder renamed here", [](const fs::path&, const std::string& base) {
         // Renaming a folder changes the paths of what lies in it. "sub\f.txt" then has no folder
         // to match and keeps its spelling whole, while "OTHER\F.TXT" must be corrected in both
         // parts.
         ASSERT_TRUE(win32::MoveFileReplace(base + "sub", base + "Other"));
       },
       {{"sub\\f.txt", "sub/f.txt"}, {"OTHER\\F.TXT", "Other/f.txt"}}},
  });
}

// Here the answers that can go stale are those about folders. Paths through Save are mapped while
// it exists, and later steps move, double, remove and remake folders, asking again for paths used
// before. An answer remembered for a folder must not outlive it, even where the path once matched
// exactly.
TEST(Win32Files, AFolderMappedBeforeFollowsItsChangesAtOnce) {
  RunMappingSteps("folders", {
      {"a folder as spelt", [](const fs::path& dir, const std::string&) { testkit::WriteBytes(dir / "Save" / "a.dat", "a"); },
       {{"Save\\a.dat", "Save/a.dat"}, {"Save\\New.dat", "Save/New.dat"}}},
      {"renamed here", [](const fs::path&, const std::string& base) {
         ASSERT_TRUE(win32::MoveFileReplace(base + "Save", base + "Kept"));
       },
       {{"Save\\a.dat", "Save/a.dat"}, {"KEPT\\A.DAT", "Kept/a.dat"}}},
      {"renamed outside to the first name in another case", [](const fs::path& dir, const std::string&) {
         // "Save" was an exact match in the first step and is now only a match by case. New.dat
         // does not exist, yet its path must still take the new spelling of the folder above it.
         fs::rename(dir / "Kept", dir / "SAVE");
       },
       {{"Save\\a.dat", "SAVE/a.dat"}, {"Save\\New.dat", "SAVE/New.dat"}, {"Kept\\a.dat", "Kept/a.dat"}}},
      {"the folder above renamed outside", [](const fs::path& dir, const std::string&) {
         // Two levels move in one step: SAVE becomes P/Q, then P becomes p2. Asking for
         // "P\Q\a.dat" must not find the short-lived P, and "P2\q\A.DAT" has to be corrected at
         // all three levels.
         fs::create_directories(dir / "P");
         fs::rename(dir / "SAVE", dir / "P" / "Q");
         fs::rename(dir / "P", dir / "p2");
       },
       {{"P\\Q\\a.dat", "P/Q/a.dat"}, {"p2\\Q\\a.dat", "p2/Q/a.dat"}, {"P2\\q\\A.DAT", "p2/Q/a.dat"}}},
      {"the spelling asked for made beside another", [](const fs::path& dir, const std::string&) {
         // P2 and p2 now stand side by side on a disk that tells them apart. A folder spelt
         // exactly as asked wins over one that matches by case, so each path goes to its own.
         testkit::WriteBytes(dir / "P2" / "Q" / "a.dat", "b");
       },
       {{"P2\\Q\\a.dat", "P2/Q/a.dat"}, {"p2\\Q\\a.dat", "p2/Q/a.dat"}}},
      {"removed outside", [](const fs::path& dir, const std::string&) {
         fs::remove_all(dir / "P2");
         fs::remove_all(dir / "p2");
       },
       {{"P2\\Q\\a.dat", "P2/Q/a.dat"}, {"p2\\q\\a.dat", "p2/q/a.dat"}}},
      {"made again in another case", [](const fs::path& dir, const std::string&) {
         // Folder, subfolder and file all return in another case than asked for, and all three
         // must be found although the step before had shown them missing.
         testkit::WriteBytes(dir / "p2" / "q" / "A.dat", "c");
       },
       {{"P2\\Q\\a.dat", "p2/q/A.dat"}}},
  });
}

// The same test body runs in two processes. The parent lists the folder first, the child then
// makes a file there, and the parent must notice a change it did not make itself. The child also
// checks that it sees its own file.
TEST(Win32Files, AFileMadeByAnotherProcessIsSeenAndItsOwnChangesByIt) {
  // The other process (see testkit::RunChild) is given the folder, lists it, makes the file and looks it up.
  if (const auto task = testkit::ChildTask()) {
    // The task text is the folder's path itself, which is how the child learns where the parent is
    // looking.
    const fs::path dir = *task;
    const std::string base = dir.string() + "\\";
    EXPECT_EQ(win32::ToNativePath(base + "NEW.txt"), (dir / "NEW.txt").string());
    win32::File file;
    EXPECT_TRUE(file.Open(base + "New.TXT", win32::File::Mode::CreateAlways));
    EXPECT_EQ(win32::ToNativePath(base + "new.txt"), (dir / "New.TXT").string()) << "its own file unseen";
    // Leaving normally lets the child's run end with 0 if its expectations held, which the parent
    // checks as its exit code.
    return;
  }
  const fs::path dir = testkit::MakeTempFolder("other");
  const std::string base = dir.string() + "\\";
  EXPECT_EQ(win32::ToNativePath(base + "NEW.txt"), (dir / "NEW.txt").string());  // the folder is listed
  const testkit::ChildEnd end = testkit::RunChild(dir.string());
  EXPECT_TRUE(end.ExitedWith(0)) << "the other process did not see its own file\n" << end.output;
  EXPECT_EQ(win32::ToNativePath(base + "NEW.txt"), (dir / "New.TXT").string());
  // Deleted under yet another spelling; the name then counts as missing again and keeps the form
  // it is asked for in.
  ASSERT_TRUE(win32::DeleteFile(base + "new.TXT"));
  EXPECT_EQ(win32::ToNativePath(base + "NEW.txt"), (dir / "NEW.txt").string());
}

// The kernel drops change events once its queue is full, so what is lost can only be learnt by
// reading the folder again. The test fills the queue without a lookup in between and then asks for
// a file made after that.
TEST(Win32Files, AFolderIsReadAgainWhenItsChangeEventsOverflow) {
  unsigned long limit = 0;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%lu", &limit) != 1) limit = 0;
    std::fclose(f);
  }
  // A limit of 0 means it could not be read. A large one would need more than 40,000 files to
  // overflow, so both cases are skipped.
  if (limit == 0 || limit > 40000) GTEST_SKIP() << "change event queue of " << limit;
  const fs::path dir = testkit::MakeTempFolder("overflow");
  const std::string base = dir.string() + "\\";
  EXPECT_EQ(win32::ToNativePath(base + "needle.txt"), (dir / "needle.txt").string());  // the folder is listed
  // The loop includes `limit` itself, making one file more than the queue holds events.
  for (unsigned long i = 0; i <= limit; ++i) {
    const std::string name = (dir / ("f" + std::to_string(i))).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  testkit::WriteBytes(dir / "Needle.TXT", "n");
  EXPECT_EQ(win32::ToNativePath(base + "needle.txt"), (dir / "Needle.TXT").string());
  // A file from before the overflow must be found too: reading the folder again has to bring in
  // everything, not just the newest name.
  EXPECT_EQ(win32::ToNativePath(base + "F0"), (dir / "f0").string());
  // Up to 40,002 files lie here by now.
  fs::remove_all(dir);
}

TEST(Win32Files, ChangesTooManyForOneReadAreAllSeen) {
  const fs::path dir = testkit::MakeTempFolder("many");
  const std::string base = dir.string() + "\\";
  EXPECT_EQ(win32::ToNativePath(base + "none"), (dir / "none").string());  // the folder is listed
  // Far more change events than one read of them takes.
  const std::string stem(60, 'n');
  // On Linux each creation event has a 16-byte header and the name padded to a multiple of 16.
  // These names are 65 to 67 characters and take 80 bytes, so the creations alone come to at least
  // 600 × 96 = 57,600 bytes.
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i) testkit::WriteBytes(dir / (stem + std::to_string(i) + ".Dat"), "x");
  fs::rename(dir / (stem + "0.Dat"), dir / "First.Dat");
  fs::remove(dir / (stem + "1.Dat"));
  // The last change is asked for first.
  EXPECT_EQ(win32::ToNativePath(base + "FIRST.DAT"), (dir / "First.Dat").string());
  // The removed file keeps the ".dat" it was asked for with, whereas the files still there come
  // back with the disk's ".Dat".
  EXPECT_EQ(win32::ToNativePath(base + stem + "1.dat"), (dir / (stem + "1.dat")).string());
  EXPECT_EQ(win32::ToNativePath(base + stem + "599.dat"), (dir / (stem + "599.Dat")).string());
  EXPECT_EQ(win32::ToNativePath(base + stem + "2.dat"), (dir / (stem + "2.Dat")).string());
}

// Every file of a folder by its path under it, with its bytes.
std::map<std::string, std::string> FolderFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // Only regular files enter the map, so comparing two such maps says nothing about empty folders.
  // It does show a stray temporary file, since that would be an extra key.
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = testkit::ReadBytes(entry.path());
  return files;
}

// A folder as a case leaves it, and the entry a program path in it must reach.
struct ReachCase {
  // Joined with the call's name in the trace, to tell which combination failed.
  const char* name;
  std::function<void(const fs::path& dir, const std::string& base)> make;  ///< each file's bytes its own
  const char* path;                                                          ///< relative program path
  const char* reached;  ///< relative disk path of the entry reached ("" for none)
  // Equal to `reached` where there is an entry; for the missing file it is the spelling asked for,
  // under the folder that exists.
  const char* made;     ///< where a file written under the path lands
};

// One call on a path (relative to `base`); what it must have done is checked from the folder after it.
struct ReachCall {
  const char* name;
  // `before` is the folder's content after `make` and before the call. The calls that change files
  // take it by value and edit their copy into the content expected afterwards.
  std::function<void(const ReachCase& c, const fs::path& dir, const std::string& base,
                     const std::map<std::string, std::string>& before)>
      run;
};

// Seven folder states are crossed with six calls and two modes, 84 runs in all. Each call must act
// on the same entry for the same path; otherwise a program could read one file and delete or
// overwrite another that differs only in case.
TEST(Win32Files, EachCallOnAnExistingFileReachesTheEntryItsPathMapsTo) {
  // A file's bytes are its own relative path, so what is read back tells which of two similar
  // names was reached.
  auto write = [](const fs::path& dir, const char* rel) { testkit::WriteBytes(dir / rel, rel); };
  const ReachCase cases[] = {
      {"as spelt", [&](const fs::path& dir, const std::string&) { write(dir, "Save/Game.dat"); }, "Save\\Game.dat",
       "Save/Game.dat", "Save/Game.dat"},
      {"in another case", [&](const fs::path& dir, const std::string&) { write(dir, "Save/Game.dat"); },
       "SAVE\\game.DAT", "Save/Game.dat", "Save/Game.dat"},
      {"both spellings, the one asked for",
       [&](const fs::path& dir, const std::string&) {
         write(dir, "Save/Game.dat");
         write(dir, "Save/GAME.DAT");
       },
       "Save\\Game.dat", "Save/Game.dat", "Save/Game.dat"},
      {"both spellings, neither asked for",
       [&](const fs::path& dir, const std::string&) {
         // Nothing matches exactly here, and the choice must not hang on the order in which the
         // disk lists the names. GAME.DAT is expected, the first of the two in byte order.
         write(dir, "Save/Game.dat");
         write(dir, "Save/GAME.DAT");
       },
       "Save\\game.dat", "Save/GAME.DAT", "Save/GAME.DAT"},
      {"a folder mapped before, renamed outside to another case",
       [&](const fs::path& dir, const std::string& base) {
         write(dir, "Save/Game.dat");
         // The result is not needed. The lookup is made so that the folder has been mapped before
         // it is renamed from outside.
         win32::ToNativePath(base + "Save\\Game.dat");
         fs::rename(dir / "Save", dir / "SAVE");
       },
       "Save\\Game.dat", "SAVE/Game.dat", "SAVE/Game.dat"},
      {"a folder mapped before, made again in another case",
       [&](const fs::path& dir, const std::string& base) {
         write(dir, "Save/Game.dat");
         win32::ToNativePath(base + "Save\\Game.dat");
         // The old folder goes completely, so both the folder and the file in it return under new
         // spellings, with other bytes to recognise them by.
         fs::remove_all(dir / "Save");
         write(dir, "save/game.dat");
       },
       "Save\\Game.dat", "save/game.dat", "save/game.dat"},
      {"missing", [&](const fs::path& dir, const std::string&) { write(dir, "Save/Other.dat"); }, "Save\\Game.dat",
       "", "Save/Game.dat"},
  };
  const ReachCall calls[] = {
      {"read",
       [](const ReachCase& c, const fs::path&, const std::string& base,
          const std::map<std::string, std::string>& before) {
         win32::File file;
         const bool opened = file.Open(base + c.path, win32::File::Mode::Read);
         // An assertion rather than an expectation, since the lines below look up `reached` in the
         // map and need the file to be open.
         ASSERT_EQ(opened, *c.reached != 0);
         if (!opened) {
           EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
           return;
         }
         char bytes[64] = {};
         // The buffer of 64 bytes is longer than any of the contents, which are short relative
         // paths, so one read takes the whole file.
         EXPECT_EQ(std::string(bytes, file.Read(bytes, sizeof bytes)), before.at(c.reached));
       }},
      {"find",
       [](const ReachCase& c, const fs::path&, const std::string& base,
          const std::map<std::string, std::string>& before) {
         win32::FindData data;
         const bool found = win32::FindFirstFile(base + c.path, data);
         ASSERT_EQ(found, *c.reached != 0);
         if (!found) {
           EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
           return;
         }
         EXPECT_EQ(data.name, fs::path(c.reached).filename().string());
         EXPECT_EQ(data.size, before.at(c.reached).size());
       }},
      {"write",
       [](const ReachCase& c, const fs::path& dir, const std::string& base,
          std::map<std::string, std::string> before) {
         {
           // The inner scope closes the file before the folder is read back for comparison.
           win32::File file;
           ASSERT_TRUE(file.Open(base + c.path, win32::File::Mode::CreateAlways));
           ASSERT_TRUE(file.Write("new", 3));
         }
         // Overwrites the entry that was reached or, for the missing file, adds one. With both
         // spellings present the other file must keep its own bytes.
         before[c.made] = "new";
         EXPECT_EQ(FolderFiles(dir), before);
       }},
      {"delete",
       [](const ReachCase& c, const fs::path& dir, const std::string& base,
          std::map<std::string, std::string> before) {
         EXPECT_EQ(win32::DeleteFile(base + c.path), *c.reached != 0);
         if (!*c.reached) { EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND); }
         // When nothing was reached there is no such key and nothing is erased, so the folder is
         // expected unchanged.
         before.erase(c.reached);
         EXPECT_EQ(FolderFiles(dir), before);
       }},
      {"rename",
       [](const ReachCase& c, const fs::path& dir, const std::string& base,
          std::map<std::string, std::string> before) {
         EXPECT_EQ(win32::MoveFileReplace(base + c.path, base + "Moved.bin"), *c.reached != 0);
         // The bytes are copied to the new name before the old key goes. For a missing source the
         // map stays as it was, which also shows that no empty Moved.bin is left behind.
         if (*c.reached) before["Moved.bin"] = before.at(c.reached), before.erase(c.reached);
         EXPECT_EQ(FolderFiles(dir), before);
       }},
      {"second name",
       [](const ReachCase& c, const fs::path& dir, const std::string& base,
          std::map<std::string, std::string> before) {
         // The source keeps its name, so unlike the rename nothing is erased. Comparing the whole
         // folder also shows that the temporary name used on the way is gone.
         EXPECT_EQ(win32::ReplaceWithHardLink(base + c.path, base + "Linked.bin", "ZVK"), *c.reached != 0);
         if (*c.reached) before["Linked.bin"] = before.at(c.reached);
         EXPECT_EQ(FolderFiles(dir), before);
       }},
  };
  for (bool events : {true, false}) {
    SCOPED_TRACE(events ? "change events" : "stamps only");
    ChangeEvents mode(events);
    for (const ReachCase& c : cases) {
      for (const ReachCall& call : calls) {
        SCOPED_TRACE(std::string(c.name) + ": " + call.name);
        // A new folder for each combination, because several of the calls delete, rename or
        // overwrite what the next one would need.
        const fs::path dir = testkit::MakeTempFolder("reach");
        const std::string base = dir.string() + "\\";
        c.make(dir, base);
        call.run(c, dir, base, FolderFiles(dir));
      }
    }
  }
}

// The last component is taken as a file name: the folders above it are created and the file itself
// is not.
TEST(Win32Files, MakeSureDirectoryPathExistsCreatesEveryLevel) {
  fs::path dir = testkit::MakeTempFolder("mk");
  std::string path = dir.string() + "\\a\\b\\c\\file.dat";
  EXPECT_TRUE(win32::MakeSureDirectoryPathExists(path));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "c" / "file.dat"));
}

TEST(Win32Files, ReadAtLeavesThePositionAlone) {
  fs::path dir = testkit::MakeTempFolder("readat");
  testkit::WriteBytes(dir / "f.bin", "0123456789");
  win32::File file;
  ASSERT_TRUE(file.Open((dir / "f.bin").string(), win32::File::Mode::Read));
  char buf[8] = {};
  bool ok = false;
  // Eight bytes are asked for at offset 6 of a ten-byte file, so four come back. Reaching the end
  // is not a failure, hence `ok` stays true.
  EXPECT_EQ(file.ReadAt(6, buf, 8, &ok), 4u);  // short at the end of the file
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(buf, 4), "6789");
  // The first plain read starts at byte 0, which shows that the read at offset 6 did not move the
  // position.
  EXPECT_EQ(file.Read(buf, 3, &ok), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
}

TEST(Win32Files, ShortWriteIsAFailure) {
  fs::path dir = testkit::MakeTempFolder("short");
  win32::File file;
  ASSERT_TRUE(file.Open((dir / "big.bin").string(), win32::File::Mode::CreateAlways));
  std::string bytes(64 * 1024, 'x');
  // The file-size limit makes the kernel stop the write part way.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Passing the limit raises SIGXFSZ, whose default action ends the process. Ignored, it leaves
  // the write to fail with an error instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards. Of the 65,536
  // bytes no more than 1000 fit.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  bool ok = file.Write(bytes.data(), bytes.size());
  // Limit and signal handling belong to the whole process, so both are put back before the
  // expectations, whose report may itself be written to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(file.LastError(), win32::ERROR_DISK_FULL);
}

TEST(Win32CodePage, RoundTripsDoubleByteTextWithBackslashTrailBytes) {
  // 表 (95 5C), ソ (83 5C), 能 (94 5C), ＼ (81 5F), plus ASCII.
  std::string sjis("a\x95\x5C\x83\x5C\x94\x5C\x81\x5F" "b", 10);
  std::u16string wide = win32::MultiByteToWide(932, sjis);
  EXPECT_EQ(wide, u"a表ソ能＼b");
  EXPECT_EQ(win32::WideToMultiByte(932, wide), sjis);
  EXPECT_EQ(win32::AnsiToUtf8(sjis), "a表ソ能＼b");
  EXPECT_EQ(win32::Utf8ToAnsi("a表ソ能＼b"), sjis);
}

TEST(Win32CodePage, Cp932MapsTheRowsShiftJisGetsWrong) {
  // 0x8160 is the wave dash as code page 932 maps it (U+FF5E), and 0x8740 is
  // an NEC row character (①).
  EXPECT_EQ(win32::MultiByteToWide(932, "\x81\x60"), u"\uFF5E");
  // This row lies outside the standard JIS X 0208 set, so a plain Shift_JIS table has no character
  // for it.
  EXPECT_EQ(win32::MultiByteToWide(932, "\x87\x40"), u"\u2460");
}

TEST(Win32CodePage, FailuresAndReplacements) {
  // Starts as true so that the false checked below must come from the call.
  bool ok = true;
  // A lead byte without its trail byte fails the whole conversion: the text comes back empty and
  // the flag is cleared.
  EXPECT_TRUE(win32::MultiByteToWide(932, std::string("\x81", 1), &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(win32::WideToMultiByte(932, u"a\u00E9b"), "a?b");  // é is not in code page 932
  EXPECT_EQ(win32::Utf8ToAnsi("x\xF0\x9F\x98\x80y"), "x?y");   // one "?" for the whole character
}

// Every direction converted at once from several threads gives each its own right result, and once each
// direction has been used, no conversion on any thread opens a converter again (opening and closing one per
// conversion loads and unloads the code page's module while the other threads run).
TEST(Win32CodePage, ThreadsConvertAtOnceWithTheConvertersOpenedOnce) {
  const std::string sjis("a\x95\x5C\x83\x5C\x94\x5C\x81\x5F" "b", 10);
  const std::u16string wide = u"a表ソ能＼b";
  const std::string utf8 = "a表ソ能＼b";
  // Besides the round trips it includes one replacement and one failure, so a converter that kept
  // something from a bad input would spoil a later conversion.
  const auto convertAll = [&] {
    return win32::MultiByteToWide(932, sjis) == wide && win32::WideToMultiByte(932, wide) == sjis &&
           win32::AnsiToUtf8(sjis) == utf8 && win32::Utf8ToAnsi(utf8) == sjis &&
           win32::WideToMultiByte(932, u"a\u00E9b") == "a?b" && win32::MultiByteToWide(932, "\x81").empty();
  };
  // This first run opens whatever converters are needed, so the count taken after it is the one
  // that must not grow.
  ASSERT_TRUE(convertAll());
  const size_t opened = win32::CodePageConverterOpens();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Six threads with 300 rounds of six conversions make 10,800 calls. Wrong results are only
  // counted in the threads and judged after the join.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 300; ++n)
        if (!convertAll()) ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(win32::CodePageConverterOpens(), opened) << "a conversion opened a converter again";
}

}  // namespace

namespace {

// Shared by the tests below and not locked, so it suits hooks that are called on one thread at a
// time.
std::vector<win32::FileStep> g_seenSteps;
void RecordStep(win32::FileStep step) { g_seenSteps.push_back(step); }

// A link cannot be made over an existing name, so it is made under a temporary one and renamed
// onto the target. The recorded steps prove that order, and the folder's content proves that the
// temporary name is gone each time.
TEST(Win32Files, HardLinkReplacesTheTargetAndLeavesNoTemporaryName) {
  const fs::path dir = testkit::MakeTempFolder("link");
  testkit::WriteBytes(dir / "source.dat", "new");
  testkit::WriteBytes(dir / "target.dat", "old");
  const std::string source = (dir / "source.dat").string(), target = (dir / "target.dat").string();
  g_seenSteps.clear();
  win32::SetFileStepHook(RecordStep);
  ASSERT_TRUE(win32::ReplaceWithHardLink(source, target, "LNK"));
  // Again onto a target that already is the same file: rename does nothing, the temporary name goes.
  ASSERT_TRUE(win32::ReplaceWithHardLink(source, target, "LNK"));
  // And so when both are named in another letter case.
  ASSERT_TRUE(win32::ReplaceWithHardLink((dir / "SOURCE.DAT").string(), (dir / "Target.Dat").string(), "LNK"));
  // In a batch the folder is flushed once, by the caller.
  testkit::WriteBytes(dir / "other.dat", "old");
  ASSERT_TRUE(win32::ReplaceWithHardLink(source, (dir / "other.dat").string(), "LNK", win32::FolderFlush::Later));
  win32::FlushFolder((dir / "other.dat").string());
  win32::SetFileStepHook(nullptr);
  EXPECT_EQ(testkit::ReadBytes(dir / "target.dat"), "new");
  EXPECT_EQ(testkit::ReadBytes(dir / "other.dat"), "new");
  // Source, target and other: a temporary name left over would make it four.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
  using S = win32::FileStep;
  // The steps read as four calls. The first ends after its folder flush; the two onto the same
  // file each add an Unlink for the temporary name; the last has no flush of its own, so the
  // closing FlushFolder is the explicit call.
  EXPECT_EQ(g_seenSteps, (std::vector<S>{S::Create, S::Rename, S::FlushFolder, S::Create, S::Rename, S::FlushFolder,
                                         S::Unlink, S::Create, S::Rename, S::FlushFolder, S::Unlink, S::Create,
                                         S::Rename, S::FlushFolder}));

  // A missing source must fail before the target is touched, which is why the target's bytes are
  // checked again.
  EXPECT_FALSE(win32::ReplaceWithHardLink((dir / "missing.dat").string(), target, "LNK"));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(testkit::ReadBytes(dir / "target.dat"), "new");
}

// Runs parallel to the recorded steps, one thread for each, so both vectors have to be cleared
// together.
std::vector<std::thread::id> g_stepThreads;
void RecordStepAndThread(win32::FileStep step) {
  g_seenSteps.push_back(step);
  g_stepThreads.push_back(std::this_thread::get_id());
}
// The count includes the descriptor the iteration itself opens. It is therefore useful only
// against another count taken the same way.
size_t OpenDescriptors() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The group takes over open files, and Wait is where they are flushed and closed. The test checks
// the steps, the thread they are reported on, the number of open descriptors and finally that the
// group is left empty.
TEST(Win32Files, AFlushGroupFlushesEachWrittenFileAndTheFolderAndClosesThem) {
  const fs::path dir = testkit::MakeTempFolder("group");
  testkit::WriteBytes(dir / "read.dat", "kept");
  // The descriptor that listings keep for the folders' change events lasts as long as the process.
  win32::ToNativePath((dir / "NONE").string());
  const size_t descriptors = OpenDescriptors();
  g_seenSteps.clear(), g_stepThreads.clear();
  win32::SetFileStepHook(RecordStepAndThread);
  win32::FlushGroup group;
  for (const char* name : {"a.dat", "b.dat"}) {
    win32::File file;
    ASSERT_TRUE(file.Open((dir / name).string(), win32::File::Mode::CreateAlways));
    // Both names are five characters long, and each file holds its own name.
    ASSERT_TRUE(file.Write(name, 5));
    group.Add(std::move(file));
  }
  win32::File reader;
  ASSERT_TRUE(reader.Open((dir / "read.dat").string(), win32::File::Mode::Read));
  group.Add(std::move(reader));  // a read handle has nothing to flush
  group.AddFolderOf((dir / "a.dat").string());
  g_seenSteps.clear(), g_stepThreads.clear();  // only the group's own steps
  EXPECT_TRUE(group.Wait());
  win32::SetFileStepHook(nullptr);
  using S = win32::FileStep;
  // Two flushes for the two written files and none for the reader. The folder comes last, so the
  // names are made durable after the contents they lead to.
  EXPECT_EQ(g_seenSteps, (std::vector<S>{S::Flush, S::Flush, S::FlushFolder}));
  for (const std::thread::id& id : g_stepThreads)
    EXPECT_EQ(id, std::this_thread::get_id()) << "a test cutting at a step sees every step of the group";
  EXPECT_EQ(OpenDescriptors(), descriptors) << "every file of the group is closed";
  EXPECT_EQ(testkit::ReadBytes(dir / "a.dat"), "a.dat");
  EXPECT_EQ(testkit::ReadBytes(dir / "b.dat"), "b.dat");
  // Emptied by the wait: a second one flushes nothing.
  g_seenSteps.clear();
  win32::SetFileStepHook(RecordStepAndThread);
  EXPECT_TRUE(group.Wait());
  win32::SetFileStepHook(nullptr);
  EXPECT_TRUE(g_seenSteps.empty());
}

// A group of three written files and their folder, waited for; true when every flush succeeded.
bool FlushThreeFiles(const fs::path& dir, const std::string& stem) {
  win32::FlushGroup group;
  for (int i = 0; i < 3; ++i) {
    win32::File file;
    const std::string path = (dir / (stem + std::to_string(i))).string();
    if (!file.Open(path, win32::File::Mode::CreateAlways) || !file.Write(path.data(), path.size())) return false;
    group.Add(std::move(file));
  }
  // No file is called by the bare stem; the path only serves to name the folder to flush.
  group.AddFolderOf((dir / stem).string());
  return group.Wait();
}

// One group alone is counted first, then twenty spread over four threads. If groups shared their
// pending files, one wait could flush or miss those of another, and the total would be off or a
// wait would fail.
TEST(Win32Files, GroupsOnSeveralThreadsEachFlushTheirOwn) {
  const fs::path dir = testkit::MakeTempFolder("groups");
  {
    const testkit::DiskSyncs syncs;
    ASSERT_TRUE(FlushThreeFiles(dir, "first"));
    // Three and not four: the folder's flush is not part of this count.
    EXPECT_EQ(syncs.Count(), 3u) << "the wait ends after the last flush";
  }
  const testkit::DiskSyncs syncs;
  constexpr int kThreads = 4, kRounds = 5;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        if (!FlushThreeFiles(dir, "t" + std::to_string(t) + "r" + std::to_string(round) + "-")) ++failed;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  // Three files in each of 4 × 5 groups make 60.
  EXPECT_EQ(syncs.Count(), uint64_t(3 * kThreads * kRounds));
}

// Steps are recorded in the order the calls make them, which lets other code stop at a chosen
// point of a file change.
TEST(Win32Files, StepHookSeesEveryFileChangingCall) {
  const fs::path dir = testkit::MakeTempFolder("steps");
  const std::string path = (dir / "a.dat").string();
  g_seenSteps.clear();
  win32::SetFileStepHook(RecordStep);
  {
    win32::File file;
    ASSERT_TRUE(file.Open(path, win32::File::Mode::CreateAlways));
    ASSERT_TRUE(file.Write("x", 1));
    ASSERT_TRUE(file.Flush());
  }
  win32::File reader;
  ASSERT_TRUE(reader.Open(path, win32::File::Mode::Read));
  ASSERT_TRUE(reader.Flush());  // a read handle syncs nothing
  ASSERT_TRUE(win32::MoveFileReplace(path, (dir / "b.dat").string()));
  ASSERT_TRUE(win32::DeleteFile((dir / "b.dat").string()));
  win32::SetFileStepHook(nullptr);
  using S = win32::FileStep;
  // Opening for reading leaves no entry and neither does the reader's flush. The rename is
  // followed by a flush of its folder, whereas the deletion is a single Unlink.
  EXPECT_EQ(g_seenSteps, (std::vector<S>{S::Create, S::Write, S::Flush, S::Rename, S::FlushFolder, S::Unlink}));
}

}  // namespace
