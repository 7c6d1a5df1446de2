/*
 * Tests pack archives end to end: each test writes .pak files into the sandbox's program folder,
 * mounts them, then looks names up with FindInPacks and reads bytes through LoadFile or
 * ReadPackEntry. The mounted packs, the program folder and the log outlive a single test, so the
 * fixture resets them around each one, and loops over cases reset them again. Tests whose answer
 * depends on merge order open packs one at a time with OpenPack; the others mount by wildcard and
 * wait. Most packs come from PackWriter, one is laid out byte by byte, and the last tests exchange
 * data with Python's zlib.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LoggedPath.h"
#include "foundation/PackArchive.h"
#include "foundation/StringCast.h"
#include "foundation/ZStream.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PackWriter.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;
using testkit::PackWriter;

namespace {

// The tests count on AddFile stamping this time when it is given none: entries added without a
// time are expected to report kOld.
constexpr uint64_t kOld = testkit::kDefaultPackTime;
constexpr uint64_t kNew = kOld + 10000000;  // one second later

class PackArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }

  // Runs before and after each test, and between cases that write new packs under old names. It
  // also deletes the pack files, so a test that wants to mount the same files again calls
  // ClearPacks instead.
  static void Forget() {
    ClearPacks();
    ClosePackEvents();
    testkit::ClearProgramFolder();
    testkit::ResetLog();
  }

  // Mounts every pack of the program folder and waits for the merges.
  static void Mount() {
    // MountPacks may return before the merges are done, so AllPacksMounted is polled for up to 20
    // seconds. Looking a name up earlier could miss an entry that is still on its way.
    MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!AllPacksMounted() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A failed ASSERT leaves only this helper, not the test that called it, so later failures in
    // the same test may just follow from this one.
    ASSERT_TRUE(AllPacksMounted());
  }

  static fs::path Pak(const std::string& name) { return testkit::ProgramFolder() / name; }

  // The entry's bytes through LoadFile, or "<null>".
  static std::string Load(const std::string& path) {
    // The marker keeps a failed load apart from an empty file, which gives a valid buffer and the
    // text "". EmptyFilesReadWithOrWithoutPackedBytes relies on the difference.
    FileBuffer buffer = LoadFile(path.c_str());
    return buffer ? std::string(buffer.view()) : std::string("<null>");
  }
};

// The same two packs are merged in both orders. With times kNew and kOld, a.pak merged first keeps
// its entry against the older one; merged second, it replaces it, so both orders read "first".
// Only equal times let the order decide.
TEST_F(PackArchiveTest, NewerEntryWinsWhicheverPackMergesFirst) {
  struct Case {
    uint64_t firstTime, secondTime;
    const char* expected;
  } cases[] = {
      {kOld, kNew, "second"},  // the later pack is newer
      {kNew, kOld, "first"},   // the earlier pack is newer
      {kOld, kOld, "first"},   // equal: the first merged stays
  };
  for (const Case& c : cases) {
    Forget();
    PackWriter().AddFile("Data\\X.DAT", "first", c.firstTime).Write(Pak("a.pak"));
    PackWriter().AddFile("Data\\X.DAT", "second", c.secondTime).Write(Pak("b.pak"));
    // Opened one after the other, so the merge order is known.
    ASSERT_TRUE(OpenPack(Pak("a.pak").c_str()));
    ASSERT_TRUE(OpenPack(Pak("b.pak").c_str()));
    EXPECT_EQ(Load("data\\x.dat"), c.expected);
    // And the reverse merge order gives the same newest-wins answer.
    ClearPacks();
    // ClearPacks drops the mounted entries but leaves a.pak and b.pak on disk, so they can be
    // opened again here without being rewritten.
    ASSERT_TRUE(OpenPack(Pak("b.pak").c_str()));
    ASSERT_TRUE(OpenPack(Pak("a.pak").c_str()));
    if (c.firstTime != c.secondTime)
      EXPECT_EQ(Load("data\\x.dat"), c.expected);
    else
      EXPECT_EQ(Load("data\\x.dat"), "second");  // equal times: b.pak merged first now
  }
}

// Both names sit in one index, so this conflict is settled inside a single merge rather than
// between two packs.
TEST_F(PackArchiveTest, TwoEntriesOfOnePackFollowTheSameRule) {
  PackWriter().AddFile("Dup.txt", "older", kOld).AddFile("Dup.txt", "newer", kNew).Write(Pak("a.pak"));
  Mount();
  EXPECT_EQ(Load("dup.txt"), "newer");
}

// Each pack holds a name of its own, so a pack that was not read shows up as a "<null>" load and
// cannot be hidden by another.
TEST_F(PackArchiveTest, MountedPacksInNameOrderAreAllRead) {
  PackWriter().AddFile("One.txt", "1").Write(Pak("b.pak"));
  PackWriter().AddFile("Two.txt", "2").Write(Pak("a.pak"));
  PackWriter().AddFile("Three.txt", "3").Write(Pak("append.pak"));
  Mount();
  EXPECT_EQ(Load("one.txt"), "1");
  EXPECT_EQ(Load("two.txt"), "2");
  EXPECT_EQ(Load("three.txt"), "3");
}

TEST_F(PackArchiveTest, NamesAreFoundInAnyLetterCaseAndAsAbsolutePaths) {
  PackWriter().AddFile("Data\\A.DAT", "payload").Write(Pak("a.pak"));
  Mount();
  std::string absolute = GetFilePath(file_kind::kData, "a");  // ".../program/data\a.dat"
  // Mixes both separators and changes case after the program folder: the "/" ends the folder,
  // while the "\" belongs to the path inside the pack.
  std::string upperAbsolute = testkit::ProgramFolder().string() + "/DATA\\A.dat";
  for (const std::string& path : {std::string("data\\a.dat"), std::string("DATA\\a.Dat"),
                                  std::string("Data\\A.DAT"), absolute, upperAbsolute}) {
    FileInfo info;
    ASSERT_EQ(FindInPacks(&info, path.c_str()), 1) << path;
    EXPECT_EQ(info.name, "a.dat");
    // "payload" has 7 bytes; the size reported is that of the unpacked contents, not of the
    // deflated bytes in the pack.
    EXPECT_EQ(info.size, 7u);
    EXPECT_EQ(info.lastWriteTime, kOld);
    EXPECT_EQ(Load(path), "payload") << path;
  }
  // Only the backslash separates inside a pack.
  EXPECT_EQ(FindInPacks(nullptr, "data/a.dat"), 0);
  EXPECT_EQ(FindInPacks(nullptr, "data\\b.dat"), 0);
  EXPECT_EQ(FindInPacks(nullptr, "other\\a.dat"), 0);
}

// "data\read*." finds "readme" because a pattern ending in a dot matches a name without an
// extension. "*\map.dat" finds nothing, since a star in a folder's place is not expanded. Names
// come back lower-cased whatever the pack stored.
TEST_F(PackArchiveTest, WildcardsMatchOnlyInTheLastComponent) {
  PackWriter()
      .AddFile("Data\\Map.DAT", "map")
      .AddFile("Data\\ReadMe", "plain")
      .AddFile("Data\\Sub\\Deep.bin", "deep")
      .Write(Pak("a.pak"));
  Mount();
  struct Case {
    const char* path;
    int found;
    const char* name;
  } cases[] = {
      {"data\\*.dat", 1, "map.dat"},     {"data\\m?p.*", 1, "map.dat"}, {"data\\read*.", 1, "readme"},
      {"data\\sub\\*.*", 1, "deep.bin"}, {"*\\map.dat", 0, ""},         {"data\\*.png", 0, ""},
  };
  for (const Case& c : cases) {
    FileInfo info;
    EXPECT_EQ(FindInPacks(&info, c.path), c.found) << c.path;
    if (c.found) {
      EXPECT_EQ(info.name, c.name) << c.path;
    }
  }
  // "*.*" also matches names without an extension: the folder has three entries.
  FileInfo info;
  // "readme*.*" leaves ReadMe as the only candidate in the folder, so a hit proves that ".*"
  // accepts a name with no dot at all.
  EXPECT_EQ(FindInPacks(&info, "data\\readme*.*"), 1);
}

TEST_F(PackArchiveTest, ManyStarsAgainstAFullFolderAnswerAtOnce) {
  // A name with many stars that is on no disk is matched against every entry
  // of its pack folder; a backtracking matcher takes minutes here.
  PackWriter writer;
  std::string longName(120, 'a');
  // Each name is 120 letters "a", a number from 0 to 63 and ".dds". The long run of "a" gives the
  // stars of the patterns below a huge number of ways to split it.
  for (int i = 0; i < 64; ++i) writer.AddFile("Tex\\" + longName + std::to_string(i) + ".dds", "t");
  writer.Write(Pak("a.pak"));
  Mount();
  auto start = std::chrono::steady_clock::now();
  // No name has a "b" before ".dds", so the matcher must rule out all 64 entries, the worst case
  // for backtracking. The next pattern fits only the entry numbered 63.
  EXPECT_EQ(FindInPacks(nullptr, "tex\\*a*a*a*a*a*a*a*a*a*a*a*a*b.dds"), 0);
  EXPECT_EQ(FindInPacks(nullptr, "tex\\*a*a*a*a*a*a*a*a*a*a*a*a*63.dds"), 1);
  // The bound is loose enough for a slow machine, yet far below the time a matcher that tries
  // every split would need.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(PackArchiveTest, DoubleByteNamesKeepTheirTrailBytes) {
  // "表" and "ソ" end in 0x5C, the backslash; "ア" ends in 0x41, the letter A.
  std::string hyo = sjis("表"), so = sjis("ソ"), a = sjis("ア");
  // Checks the premise of the test: if sjis gave other bytes, the lookups below could pass without
  // touching a trail byte that looks like a separator or a capital.
  ASSERT_EQ(hyo.back(), '\\');
  ASSERT_EQ(a.back(), 'A');
  PackWriter()
      .AddFile("Script\\" + hyo + "\\" + so + ".SCB", "sjis script")
      .AddFile(a + ".DAT", "katakana")
      .Write(Pak("a.pak"));
  Mount();
  FileInfo info;
  ASSERT_EQ(FindInPacks(&info, ("script\\" + hyo + "\\" + so + ".scb").c_str()), 1);
  EXPECT_EQ(info.name, so + ".scb");
  EXPECT_EQ(Load("script\\" + hyo + "\\" + so + ".scb"), "sjis script");
  ASSERT_EQ(FindInPacks(&info, (a + ".dat").c_str()), 1);
  EXPECT_EQ(info.name, a + ".dat");  // the trail byte "A" stays upper-case
  // Keeps the lead byte 0x83 but swaps the trail byte 0x41 for 0x61. That is a different
  // character, so folding byte by byte would find the file wrongly.
  EXPECT_EQ(FindInPacks(nullptr, (sjis("ア").substr(0, 1) + "a.dat").c_str()), 0);
}

// Case folding covers whole double-byte characters and works both ways: stored capitals are found
// by small letters, and the other way round.
TEST_F(PackArchiveTest, DoubleByteCapitalsAreFoundInEitherCase) {
  struct Case {
    const char* stored;  // as the pack holds it
    const char* asked;   // as the program asks for it
  } cases[] = {
      {"ＡＢＺ.dat", "ａｂｚ.dat"},  // full-width Latin
      {"ａｂｚ.dat", "ＡＢＺ.dat"},
      {"ΑΒΩ.dat", "αβω.dat"},  // Greek
      {"АНОЯ.dat", "анОя.dat"},  // Cyrillic, on both sides of the gap at 0x847F
  };
  for (const Case& c : cases) {
    Forget();
    PackWriter().AddFile(sjis(c.stored), "payload").Write(Pak("a.pak"));
    Mount();
    FileInfo info;
    EXPECT_EQ(FindInPacks(&info, sjis(c.asked).c_str()), 1) << c.asked;
    EXPECT_EQ(Load(sjis(c.asked)), "payload") << c.asked;
  }
  // A trail byte alone is never folded: "ア" (0x83 0x41) and 0x83 0x61 ("c") differ.
  Forget();
  PackWriter().AddFile(sjis("ア"), "katakana").Write(Pak("a.pak"));
  Mount();
  // The stored name is 0x83 0x41, so a hit here would mean the second byte had been folded as if
  // it were a Latin letter.
  EXPECT_EQ(FindInPacks(nullptr, std::string("\x83\x61").c_str()), 0);
}

// The bad pack is named b.pak so that it falls between two good ones. Finding c.txt then shows
// that opening went on past the failure.
TEST_F(PackArchiveTest, BadPackIsLoggedAndSkippedAndTheRestMount) {
  struct Case {
    const char* what;
    PackWriter bad;
  } cases[] = {
      {"signature", PackWriter().SetSignature(std::string("PAK\x01", 4))},
      {"version", PackWriter().SetVersion(1)},
  };
  // The reference is not const because AddFile and Write are called on the case's own writer,
  // which already carries the wrong signature or version.
  for (Case& c : cases) {
    Forget();
    PackWriter().AddFile("a.txt", "a").Write(Pak("a.pak"));
    c.bad.AddFile("b.txt", "b").Write(Pak("b.pak"));
    PackWriter().AddFile("c.txt", "c").Write(Pak("c.pak"));
    Mount();
    EXPECT_EQ(FindInPacks(nullptr, "a.txt"), 1) << c.what;
    EXPECT_EQ(FindInPacks(nullptr, "b.txt"), 0) << c.what;
    EXPECT_EQ(FindInPacks(nullptr, "c.txt"), 1) << c.what << ": packs after a bad one are still opened";
    EXPECT_NE(testkit::LogText().find("Pack cannot be opened; it is skipped. \""), std::string::npos)
        << testkit::LogText();
    EXPECT_NE(testkit::LogText().find("b.pak\""), std::string::npos) << testkit::LogText();
  }
}

TEST_F(PackArchiveTest, EmptyOrHeaderOnlyPacksMountWithNoEntries) {
  // Cuts an empty pack right after the file header, so the index header that should follow is
  // gone. The other case is a file of zero bytes.
  std::string headerOnly = PackWriter().Build().substr(0, kPackFileHeaderSize);
  for (const std::string& bytes : {std::string(), headerOnly}) {
    Forget();
    testkit::WriteBytes(Pak("a.pak"), bytes);
    PackWriter().AddFile("b.txt", "b").Write(Pak("b.pak"));
    Mount();
    EXPECT_EQ(Load("b.txt"), "b") << "discovery goes on after an empty pack";
  }
}

TEST_F(PackArchiveTest, NoPacksMeansDiskOnly) {
  // Checked before and after the mount: with nothing pending the answer is true, both when no
  // mount was asked for and when the wildcard matched no file. Otherwise a program without packs
  // would wait forever.
  EXPECT_TRUE(AllPacksMounted());
  MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
  EXPECT_TRUE(AllPacksMounted());
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "loose.dat", "loose");
  EXPECT_EQ(Load(GetFilePath(file_kind::kData, "loose")), "loose");
  EXPECT_EQ(Load("data\\missing.dat"), "<null>");
}

// The file-kind resolver looks into the packs when it tries a fallback kind.
TEST_F(PackArchiveTest, FallbackKindsSeePackedFiles) {
  PackWriter().AddFile("Sound\\Click.WAV", "RIFF").AddFile("Sound\\Song.ogg", "OggS").Write(Pak("a.pak"));
  Mount();
  // Nothing of that name is on disk, so the extension in the resolved path can only come from the
  // pack. The mount therefore has to be complete before GetFilePath is called.
  std::string click = GetFilePath(file_kind::kSound, "click");
  EXPECT_EQ(click.substr(click.size() - 4), ".wav");
  EXPECT_EQ(Load(click), "RIFF");
  std::string song = GetFilePath(file_kind::kSound, "song");
  EXPECT_EQ(song.substr(song.size() - 4), ".ogg");
  EXPECT_EQ(Load(song), "OggS");
}

TEST_F(PackArchiveTest, LooseFilesComeBeforePackedOnes) {
  PackWriter().AddFile("data\\both.dat", "packed").Write(Pak("a.pak"));
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "both.dat", "loose");
  Mount();
  EXPECT_EQ(Load(GetFilePath(file_kind::kData, "both")), "loose");
}

TEST_F(PackArchiveTest, ReadPackEntryDeliversTheWantedLeadingBytes) {
  std::string big(300000, '\0');
  // The product alone repeats every 256 bytes; the shifted term changes the pattern every 512
  // bytes. Data taken from a wrong offset or a block delivered twice is then likely to differ from
  // the original.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
  PackWriter().AddFile("big.bin", big).Write(Pak("a.pak"));
  Mount();
  uint32_t count = 0;
  // With a null buffer and 0 bytes wanted, the count is the full size, 300000. With a real buffer,
  // as in the loop, 0 wanted gives a count of 0.
  ASSERT_TRUE(ReadPackEntry("big.bin", nullptr, 0, &count));
  EXPECT_EQ(count, big.size());
  // The sizes step around 65536 and around the entry's end. Asking for 400000 succeeds and
  // delivers 300000, so a caller has to use the count rather than the size it asked for.
  for (uint32_t wanted : {0u, 1u, 1000u, 65536u, 65537u, 299999u, 300000u, 400000u}) {
    std::string out(wanted, '\x7f');
    ASSERT_TRUE(ReadPackEntry("big.bin", out.data(), wanted, &count)) << wanted;
    uint32_t expected = std::min<uint32_t>(wanted, 300000);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(out.substr(0, expected), big.substr(0, expected)) << wanted;
  }
  uint32_t size = 0;
  // The last argument limits the read, and the size reported is then the 10 bytes delivered, not
  // the size of the entry.
  FileBuffer head = LoadFile("big.bin", &size, 10);
  ASSERT_TRUE(head);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::string(head.view()), big.substr(0, 10));
}

// A damaged entry fails as a whole: LoadFile gives null and logs one line.
TEST_F(PackArchiveTest, DamagedOrCutEntriesFailWithALogLine) {
  std::string text(5000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  std::map<std::string, testkit::PackPlacement> where;
  std::string good = PackWriter().AddFile("x.txt", text).AddFile("y.txt", "fine").Build(&where);
  const testkit::PackPlacement& x = where.at("x.txt");

  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
  };
  std::string flipped = good;
  // Flips bits in 8 bytes starting a third of the way into the packed data of x.txt. The index is
  // untouched, so the pack still mounts and only reading the entry can notice.
  for (uint64_t i = x.packedSize / 3; i < x.packedSize / 3 + 8; ++i) flipped[x.fileOffset + i] ^= 0x5A;
  std::string shortened = good;
  // The stream loses its tail but the pack keeps its length: the stream ends
  // early or runs into the next entry's bytes.
  for (uint64_t i = x.packedSize - 6; i < x.packedSize; ++i) shortened[x.fileOffset + i] = 0;
  Case cases[] = {
      {"flipped", flipped, "Pack entry is damaged"},
      {"zeroed tail", shortened, "Pack entry is damaged"},
  };
  for (const Case& c : cases) {
    Forget();
    testkit::WriteBytes(Pak("a.pak"), c.bytes);
    Mount();
    // The name is still found: damage inside the data does not show until the entry is read.
    ASSERT_EQ(FindInPacks(nullptr, "x.txt"), 1) << c.what;
    EXPECT_EQ(Load("x.txt"), "<null>") << c.what;
    std::string log = testkit::LogText();
    EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find("x.txt"), std::string::npos) << c.what;
    uint32_t count = 0;
    std::string out(100, '\0');
    // Asks for 100 of 5000 bytes. In the zeroed-tail case the damage lies well behind them, and
    // the read must fail all the same.
    EXPECT_FALSE(ReadPackEntry("x.txt", out.data(), 100, &count))
        << c.what << ": even a short read checks the whole entry";
  }
}

// An entry whose bytes run past the end of its pack (a cut download, a lying index) is left out at
// mount with a line naming pack and entry; the entries that fit stay.
TEST_F(PackArchiveTest, EntriesRunningPastThePackAreLeftOutAtMountByName) {
  std::map<std::string, testkit::PackPlacement> where;
  const std::string good = PackWriter()
                               .AddFile("a.txt", "first")
                               .AddFile("Data\\x.txt", std::string(3000, 'x') + "tail")
                               .AddFile("Data\\y.txt", "after")
                               .Build(&where);
  const testkit::PackPlacement& x = where.at("Data\\x.txt");
  const testkit::PackPlacement& y = where.at("Data\\y.txt");
  // The cuts below assume that x.txt is stored before y.txt; in the other order, the lists of
  // refused entries would be wrong.
  ASSERT_LT(x.fileOffset, y.fileOffset);
  struct Case {
    const char* what;
    // Number of bytes kept from the front of the good pack. The first case keeps all but the last
    // byte of y.txt, so one missing byte is enough to refuse an entry.
    size_t cut;
    std::vector<const char*> refused;
  } cases[] = {
      {"cut inside the last entry", size_t(y.fileOffset + y.packedSize - 1), {"Data\\y.txt"}},
      {"cut inside an entry", size_t(x.fileOffset + x.packedSize / 2), {"Data\\x.txt", "Data\\y.txt"}},
      {"cut where an entry starts", size_t(x.fileOffset), {"Data\\x.txt", "Data\\y.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    testkit::ResetLog();
    // The pack still mounts when cut at the start of x.txt, because the index and a.txt are stored
    // in front of that point.
    testkit::WriteBytes(Pak("cut.pak"), good.substr(0, c.cut));
    Mount();
    const std::string log = testkit::LogText();
    const std::string pack = GetFilePath(file_kind::kRoot, "cut.pak");
    for (const char* entry : c.refused) {
      EXPECT_EQ(FindInPacks(nullptr, entry), 0) << entry;
      // Both paths as this system writes them.
      EXPECT_NE(log.find("Warning: Pack entry runs past the end of the pack; it is left out. \"" +
                         LoggedPath(pack).Shown() + "\" \"" + LoggedPath(entry).Shown() + "\""),
                std::string::npos)
          << log;
    }
    EXPECT_EQ(Load("a.txt"), "first");
    // Holds even when both files in the folder were refused: leaving entries out does not remove
    // the folder they were listed in.
    EXPECT_EQ(FindInPacks(nullptr, "data"), 1) << "the folder stays";
    // With y.txt alone refused, x.txt lies whole before the cut and must read back completely,
    // down to its last bytes.
    if (c.refused.size() == 1) { EXPECT_EQ(Load("Data\\x.txt"), std::string(3000, 'x') + "tail"); }
  }
}

TEST_F(PackArchiveTest, EmptyFilesReadWithOrWithoutPackedBytes) {
  // An empty file may be stored as an empty deflate stream or as no bytes at
  // all; only bytes that should be there make an entry damaged.
  PackWriter()
      .AddFile("Empty.txt", "")
      .AddFilePacked("Nothing.txt", "", 0)
      .AddFilePacked("Missing.txt", "", 3)
      .Write(Pak("a.pak"));
  Mount();
  // The three files differ in what is stored: a deflate stream of nothing, no bytes with a size of
  // 0, and no bytes with a size of 3. Only the last one promises contents that are not there.
  EXPECT_EQ(Load("empty.txt"), "");
  EXPECT_EQ(Load("nothing.txt"), "");
  EXPECT_EQ(Load("missing.txt"), "<null>");
  EXPECT_NE(testkit::LogText().find("Pack entry is damaged. \"missing.txt\""), std::string::npos)
      << testkit::LogText();
}

TEST_F(PackArchiveTest, LoadingAPackedFolderSaysItIsAFolder) {
  PackWriter().AddFile("Data\\Keep.dat", "kept").Write(Pak("a.pak"));
  Mount();
  EXPECT_EQ(Load("data"), "<null>");
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("data is a folder."), std::string::npos) << log;
  EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
  std::string out(16, '\0');
  // The count pointer may be null when the caller does not need the number. A folder has no bytes
  // to give, so the read fails without being logged as damage.
  EXPECT_FALSE(ReadPackEntry("data", out.data(), 16, nullptr));
  EXPECT_EQ(Load("data\\keep.dat"), "kept");
}

TEST_F(PackArchiveTest, AFileNeverReplacesAFolder) {
  PackWriter().AddFile("Data\\Keep.dat", "kept", kOld).Write(Pak("a.pak"));
  PackWriter().AddFile("Data", "a newer file named like the folder", kNew).Write(Pak("b.pak"));
  // The folder is merged first and the file second, and the file is newer. By time alone the file
  // would win and cut off keep.dat, so the folder rule has to come before the newest-wins rule.
  ASSERT_TRUE(OpenPack(Pak("a.pak").c_str()));
  ASSERT_TRUE(OpenPack(Pak("b.pak").c_str()));
  EXPECT_EQ(Load("data\\keep.dat"), "kept");
  FileInfo info;
  ASSERT_EQ(FindInPacks(&info, "data"), 1);
  EXPECT_EQ(info.attributes & kPackDirectoryAttribute, kPackDirectoryAttribute);
  EXPECT_NE(testkit::LogText().find("Pack file conflicts with a folder; the folder is kept. \"Data\""),
            std::string::npos)
      << testkit::LogText();
}

TEST_F(PackArchiveTest, AFolderWinsOverFilesOfItsNameInEveryMergeOrder) {
  PackWriter().AddFile("X", "an older file", kOld).Write(Pak("a.pak"));
  PackWriter().AddFile("X\\Y.dat", "inside").Write(Pak("b.pak"));
  PackWriter().AddFile("X", "a newer file", kNew).Write(Pak("c.pak"));
  // All six orders of three packs: the folder may meet the older file, the newer one or both,
  // before or after it is merged itself. Each letter names the pack to open.
  const char* orders[] = {"abc", "acb", "bac", "bca", "cab", "cba"};
  for (const char* order : orders) {
    // Forget would delete the three packs written above, so only the mounted entries and the log
    // are cleared between orders.
    ClearPacks();
    testkit::ResetLog();
    for (const char* p = order; *p; ++p) ASSERT_TRUE(OpenPack(Pak(std::string(1, *p) + ".pak").c_str()));
    EXPECT_EQ(Load("x\\y.dat"), "inside") << order;
    FileInfo info;
    ASSERT_EQ(FindInPacks(&info, "x"), 1) << order;
    EXPECT_EQ(info.attributes & kPackDirectoryAttribute, kPackDirectoryAttribute) << order;
    // The log was emptied for this order, so the line must come from this run and not from an
    // earlier one.
    EXPECT_NE(testkit::LogText().find("the folder is kept. \"X\""), std::string::npos)
        << order << "\n"
        << testkit::LogText();
  }
}

// "Data" and "DATA" are one folder. The second pack adds to it instead of replacing it, so the
// file from the first pack stays readable.
TEST_F(PackArchiveTest, AFolderMergesAcrossPacks) {
  PackWriter().AddFile("Data\\One.dat", "1").Write(Pak("a.pak"));
  PackWriter().AddFile("DATA\\Two.dat", "2").AddFolder("Data\\Empty").Write(Pak("b.pak"));
  Mount();
  EXPECT_EQ(Load("data\\one.dat"), "1");
  EXPECT_EQ(Load("data\\two.dat"), "2");
  EXPECT_EQ(FindInPacks(nullptr, "data\\empty"), 1);
}

TEST_F(PackArchiveTest, DamagedIndexesMountNothingAndSayWhyAndTheRestMount) {
  std::string good = PackWriter().AddFile("a.txt", "a").AddFile("b\\c.txt", "c").Build();
  // Returns a copy of the good pack with one 32-bit field of the index header overwritten, lowest
  // byte first. The index header starts at byte 16, after the file header: offset 8 with value 50
  // writes 32 00 00 00 in hex to bytes 24 to 27.
  auto withIndexHeaderField = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[16 + offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"more root entries than the index holds", withIndexHeaderField(8, 50)},
      {"unpacked size larger than the stream", withIndexHeaderField(12, 5000)},
      {"unpacked size beyond any deflate ratio", withIndexHeaderField(12, 0xFFFFFFF0u)},
      {"packed size past the end of the file", withIndexHeaderField(16, 0x7FFFFFFFu)},
  };
  cases.push_back({"a file claiming more than its packed bytes could hold",
                   PackWriter().AddFile("a.txt", "a").AddFileClaiming("big.txt", "tiny", 0xF0000000u).Build()});
  // An index that contradicts itself is refused whole: even the sound a.txt is gone. That is
  // stricter than for an entry that merely runs past the end of the pack, where the other entries
  // stay.
  for (const Case& c : cases) {
    Forget();
    testkit::WriteBytes(Pak("a.pak"), c.bytes);
    PackWriter().AddFile("z.txt", "z").Write(Pak("z.pak"));
    Mount();
    EXPECT_EQ(FindInPacks(nullptr, "a.txt"), 0) << c.what;
    EXPECT_EQ(FindInPacks(nullptr, "z.txt"), 1) << c.what << ": a bad pack hides none after it";
    // A packed size past the end of the file is held only to mounting nothing; the wording of its
    // log line is not checked.
    if (std::string(c.what).find("past the end of the file") == std::string::npos) {
      EXPECT_NE(testkit::LogText().find("Warning: Pack index is damaged."), std::string::npos) << c.what;
    }
  }
}

// Entries at the same offsets of two packs, read in turns: each read gets
// its own pack's bytes, never what an earlier read left in the read buffer.
TEST_F(PackArchiveTest, ReadsAlternatingBetweenPacksGetTheirOwnBytes) {
  PackWriter a, b;
  for (int i = 0; i < 20; ++i) {
    // "first pack " and "other pack " have the same length, as do the entry names, so reading from
    // the wrong pack would show in the words and not in the size.
    a.AddFile("a" + std::to_string(i) + ".txt", "first pack " + std::to_string(i));
    b.AddFile("b" + std::to_string(i) + ".txt", "other pack " + std::to_string(i));
  }
  a.Write(Pak("a.pak"));
  b.Write(Pak("b.pak"));
  Mount();
  // Going backwards and switching packs at each read keeps a buffer filled for one pack from
  // fitting the next request. The second round repeats this once every entry has been read.
  for (int round = 0; round < 2; ++round)
    for (int i = 19; i >= 0; --i) {
      EXPECT_EQ(Load("b" + std::to_string(i) + ".txt"), "other pack " + std::to_string(i));
      EXPECT_EQ(Load("a" + std::to_string(i) + ".txt"), "first pack " + std::to_string(i));
    }
}

// An index nesting folders very deeply mounts, reads and clears without
// recursion (which would run out of stack).
TEST_F(PackArchiveTest, DeeplyNestedFoldersNeedNoRecursion) {
  constexpr int kDepth = 200000;
  // Appends the low n bytes of v, lowest byte first, the byte order of the pack's numbers.
  auto put = [](std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string index;
  // One record per folder: 52 bytes of fields, then the name "d" and its closing zero, 54 bytes in
  // all. 200000 of them make an index of 10800000 bytes. The last record has no child, which ends
  // the chain.
  for (int i = 0; i < kDepth; ++i) {
    put(index, 0, 8);
    put(index, i + 1 < kDepth ? 1 : 0, 8);  // one child, the next folder
    put(index, 0, 8);
    put(index, kPackDirectoryAttribute, 4);
    for (int t = 0; t < 3; ++t) put(index, kOld, 8);  // creation, last access, last write
    index += "d";
    index += '\0';
  }
  std::string packed = testkit::RawDeflate(index, 6);
  // The fields up to the one that holds 24 make up the 16-byte file header. The 24 bytes from
  // there on are the index header, with 1 root entry, the index's unpacked size and its packed
  // size at offsets 8, 12 and 16.
  std::string pack("PAK\0", 4);
  put(pack, 16, 2);
  put(pack, 0, 4);
  put(pack, 0, 2);
  put(pack, 0, 4);
  put(pack, 24, 4);
  put(pack, 0, 4);
  put(pack, 1, 4);
  put(pack, index.size(), 4);
  put(pack, packed.size(), 4);
  put(pack, 0, 4);
  testkit::WriteBytes(Pak("deep.pak"), pack + packed);
  Mount();
  EXPECT_EQ(FindInPacks(nullptr, "d\\d\\d"), 1);
  // Clearing is part of the test: freeing each folder from within its parent would go 200000 calls
  // deep.
  ClearPacks();
  EXPECT_EQ(FindInPacks(nullptr, "d"), 0);
}

TEST_F(PackArchiveTest, ProgramFolderIsLowerCasedWithItsSeparator) {
  std::string folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  // Callers can append a name directly, since the separator is already there.
  EXPECT_EQ(folder.back(), '/');
  for (char ch : folder) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << folder;
}

TEST_F(PackArchiveTest, ManyEntriesAndConcurrentReaders) {
  PackWriter w;
  for (int i = 0; i < 500; ++i)
    w.AddFile("Dir" + std::to_string(i % 7) + "\\F" + std::to_string(i) + ".txt",
              "content " + std::to_string(i));
  w.Write(Pak("a.pak"));
  Mount();
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([t, &bad] {
      // Thread t takes entries t, t + 4, t + 8 and so on: 125 for each thread, and together all
      // 500 without overlap.
      for (int i = t; i < 500; i += 4) {
        std::string path = "dir" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".txt";
        FileBuffer b = LoadFile(path.c_str());
        // Failures are only counted here and checked once, after all readers have been joined. The
        // counter is atomic because four threads may raise it.
        if (!b || std::string(b.view()) != "content " + std::to_string(i)) ++bad;
      }
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

// ---- a second implementation: Python's zlib ----

// Python runs without the sanitizer's preload, which would slow it down tenfold.
const std::string kPython = "env -u LD_PRELOAD python3 ";

// True only when python3 starts and can import zlib. The tests below are skipped otherwise, so a
// machine without Python still passes.
bool HavePython() { return std::system((kPython + "-c 'import zlib' >/dev/null 2>&1").c_str()) == 0; }

// Single quotes keep the shell from splitting the path at spaces or reading its backslashes. The
// path itself must not contain a single quote.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

TEST_F(PackArchiveTest, APackMadeByPythonReadsBack) {
  if (!HavePython()) GTEST_SKIP() << "python3 is missing (scripts/setup installs it)";
  fs::path tool = testkit::SourceDir() / "tests" / "tools" / "pack_tool.py";
  ASSERT_EQ(std::system((kPython + Quote(tool) + " make-pack " + Quote(Pak("python.pak"))).c_str()), 0);
  Mount();
  EXPECT_EQ(Load("data\\a.dat"), "hello from python");
  EXPECT_EQ(Load("data\\empty.txt"), "");
  EXPECT_EQ(Load("top.txt"), "top level");
  EXPECT_EQ(Load("script\\" + sjis("表") + "\\" + sjis("ソ") + ".scb"), "print('sjis')");
  std::string big = Load("data\\big.bin");
  ASSERT_EQ(big.size(), 200000u);
  // Collects the comparison into one flag, so a wrong file gives one failure instead of up to
  // 200000.
  bool same = true;
  for (size_t i = 0; i < big.size(); ++i)
    same = same && static_cast<unsigned char>(big[i]) == ((i * 31 + i / 7) & 0xFF);
  EXPECT_TRUE(same);
  FileInfo info;
  ASSERT_EQ(FindInPacks(&info, "data\\a.dat"), 1);
  EXPECT_EQ(info.lastWriteTime, 132223104000000000ULL + 10000000ULL);
}

TEST_F(PackArchiveTest, AZfBlockMadeByTheProgramInflatesInPython) {
  if (!HavePython()) GTEST_SKIP() << "python3 is missing (scripts/setup installs it)";
  fs::path tool = testkit::SourceDir() / "tests" / "tools" / "pack_tool.py";
  fs::path dir = testkit::MakeTempFolder("zf");
  // On zlib's scale, -1 is the default level, 0 stores without compressing and 9 compresses
  // hardest. Level 0 matters because its output is larger than its input.
  for (int level : {6, -1, 0, 9}) {
    std::string data;
    // From i = 65536 on, i * i no longer fits in 32 bits and wraps. That is well defined because i
    // is unsigned; a signed i would overflow.
    for (unsigned i = 0; i < 100000; ++i) data += static_cast<char>((i * i) % 253);
    uint32_t size = 0;
    auto block = CompressZF(level, data.data(), static_cast<uint32_t>(data.size()), &size);
    ASSERT_TRUE(block);
    testkit::WriteBytes(dir / "block.zf", std::string(reinterpret_cast<char*>(block.get()), size));
    // The tool writes out.bin itself, and a non-zero exit stops the test here, before a file left
    // by the previous level could be compared.
    ASSERT_EQ(std::system((kPython + Quote(tool) + " inflate-zf " + Quote(dir / "block.zf") + " " +
                           Quote(dir / "out.bin"))
                              .c_str()),
              0)
        << "level " << level;
    EXPECT_EQ(testkit::ReadBytes(dir / "out.bin"), data) << "level " << level;
  }
}

}  // namespace
