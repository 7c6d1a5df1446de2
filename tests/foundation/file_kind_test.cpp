/*
 * Checks how a file kind plus a name or number becomes a path, and how files are then looked up.
 * FormatFilePath writes into the caller's buffer, GetFilePath returns a slot of a per-thread ring
 * and may switch to a fallback kind, and FindFile searches the program folder. Results depend on
 * which files exist and the log is compared as a whole, so the fixture empties both before each of
 * its tests. MatchWildcard is pure text matching and runs without the fixture.
 */
#include "foundation/FileKind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;

namespace {

// Joined with "/" while rel keeps its backslashes: the paths are compared as text, and this mix of
// separators is what the functions return.
std::string Program(const std::string& rel) { return testkit::ProgramFolder().string() + "/" + rel; }

class FileKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
  }
};

TEST_F(FileKindTest, KindsResolveToTheirFoldersAndDefaultExtensions) {
  std::string docs = testkit::DocumentsFolder().string();
  std::string tmp = std::getenv("TMPDIR");
  // The expected temporary path needs one slash after the folder, whether or not TMPDIR already
  // ends in one.
  if (tmp.back() != '/') tmp += '/';
  // A kind can add more than an extension: for kMapWayMesh the name "m01" becomes "m01way.x".
  struct Case {
    FileKind kind;
    const char* name;
    std::string expected;
  } cases[] = {
      {file_kind::kData, "btlMap", Program("data\\btlMap.dat")},
      {file_kind::kData, "btlMap.bin", Program("data\\btlMap.bin")},  // own extension kept
      {file_kind::kScript, "start", Program("script\\start.scb")},
      {file_kind::kMapWayMesh, "m01", Program("mesh\\map\\m01way.x")},
      {file_kind::kDoc, "manual.pdf", Program("doc\\manual.pdf")},
      {file_kind::kWrite, "Velmo.log", docs + "\\Feldspire\\Velmo\\Velmo.log"},
      {file_kind::kEdit, "memo.txt", docs + "\\Feldspire\\Velmo\\edit\\memo.txt"},
      {file_kind::kSprite, "a b.c d", Program("sprite\\a b.c d.spr")},  // a space ends an extension
  };
  for (const Case& c : cases) {
    char buffer[kMaxPathBytes];
    EXPECT_EQ(std::string(FormatFilePath(buffer, c.kind, c.name)), c.expected) << c.name;
  }
  char buffer[kMaxPathBytes];
  // Numbered kinds pad with zeros to their own width: 7 gives save007 and 3 gives game03, while
  // 110 already fills its three digits.
  EXPECT_EQ(std::string(FormatFilePath(buffer, file_kind::kSave, 7)),
            docs + "\\Feldspire\\Velmo\\save\\save007.dat");
  EXPECT_EQ(std::string(FormatFilePath(buffer, file_kind::kDocumentsSave, 110)), docs + "\\save\\save110.dat");
  EXPECT_EQ(std::string(FormatFilePath(buffer, file_kind::kPack, 3)), Program("game03.pak"));
  EXPECT_EQ(std::string(FormatFilePath(buffer, file_kind::kMusic, 12)), Program("music\\bgm12a.wav"));
  // ".*" is an extension, so ".tmp" is not added.
  EXPECT_EQ(std::string(FormatFilePath(buffer, file_kind::kTemporary, "Velmo", "*.*")), tmp + "Velmo\\*.*");
  // None of these files exist, yet formatting a path warns about nothing.
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(FileKindTest, FallbackKindIsTakenWhenTheFileIsMissing) {
  // Neither se001.ogg nor se001.wav exists here, so a returned path is no promise that its file is
  // there. Once the .ogg is written, the same call returns that instead of the .wav fallback.
  EXPECT_EQ(std::string(GetFilePath(file_kind::kSound, "se001")), Program("sound\\se001.wav"));
  testkit::WriteBytes(testkit::ProgramFolder() / "sound" / "se001.ogg", "ogg");
  EXPECT_EQ(std::string(GetFilePath(file_kind::kSound, "se001")), Program("sound\\se001.ogg"));
  // Found in another letter case: the resolved text keeps the caller's spelling.
  testkit::WriteBytes(testkit::ProgramFolder() / "Shader" / "SHADOWMAP.FXO", "fx");
  EXPECT_EQ(std::string(GetFilePath(file_kind::kShader, "ShadowMap")), Program("shader\\ShadowMap.fxo"));
  EXPECT_EQ(std::string(GetFilePath(file_kind::kBitmap, "title")), Program("bmp\\title.jpg"));
  // A name with its own extension keeps it in the fallback kind too.
  EXPECT_EQ(std::string(GetFilePath(file_kind::kSound, "bgm.ogg")), Program("sound\\bgm.ogg"));
}

TEST_F(FileKindTest, UnknownKindsGiveTheEmptyPathAndOneWarning) {
  // Starts with text in it, so an empty result cannot come from a buffer that was empty all along.
  char buffer[kMaxPathBytes] = "garbage";
  EXPECT_STREQ(FormatFilePath(buffer, -1, "x"), "");
  EXPECT_STREQ(GetFilePath(33, "x"), "");
  // One line for each of the two calls, with nothing between the quotes because no path was
  // formed.
  EXPECT_EQ(testkit::LogText(),
            "Warning: File not found. \"\"\r\n"
            "Warning: File not found. \"\"\r\n");
}

TEST_F(FileKindTest, OverlongPathsAreRefused) {
  std::string name(600, 'a');
  // A path that does not fit is given up as a whole, never cut short, since a shortened path could
  // name another file.
  EXPECT_STREQ(GetFilePath(file_kind::kData, name.c_str()), "");
  EXPECT_NE(testkit::LogText().find("Warning: File not found."), std::string::npos);
}

TEST_F(FileKindTest, GetFilePathRingHoldsFourResultsPerThread) {
  const char* first = GetFilePath(file_kind::kData, "one");
  // Copied now, because the slot behind the pointer is overwritten later in the test.
  std::string firstText = first;
  GetFilePath(file_kind::kData, "two");
  GetFilePath(file_kind::kData, "three");
  GetFilePath(file_kind::kData, "four");
  EXPECT_EQ(std::string(first), firstText);
  // Nine calls go more than twice round a ring of four, so a ring shared between threads would
  // have overwritten the first slot.
  std::thread([] {
    for (int i = 0; i < 9; ++i) GetFilePath(file_kind::kData, "other");
  }).join();
  EXPECT_EQ(std::string(first), firstText);  // another thread's calls leave it alone
  const char* fifth = GetFilePath(file_kind::kData, "five");
  // The fifth call on this thread reuses the slot of the first, so the old pointer now reads
  // "five". Callers that need a path for longer must copy it.
  EXPECT_EQ(fifth, first);
  EXPECT_EQ(std::string(first), Program("data\\five.dat"));
}

TEST_F(FileKindTest, FindFileLooksInTheProgramFolderWhateverTheCurrentDirectory) {
  testkit::WriteBytes(testkit::ProgramFolder() / "Data" / "A.DAT", "12345");
  testkit::WriteBytes(testkit::ProgramFolder() / "append.pak", "");
  auto cwd = fs::current_path();
  // The current directory belongs to the whole process, so it is put back at the end. The checks
  // in between are EXPECT, not ASSERT, so a failed one still reaches that line.
  fs::current_path(testkit::MakeTempFolder("cwd"));
  FileInfo info;
  // Neither 0 nor 1, so the check below proves that the call wrote it.
  uint32_t inPack = 7;
  EXPECT_EQ(FindFile("append.pak", &info, &inPack), 1);
  EXPECT_EQ(inPack, 0u);
  EXPECT_EQ(FindFile("data\\a.dat", &info, &inPack), 1);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.name, Program("data\\a.dat"));  // the name as searched
  EXPECT_EQ(FindFile(Program("DATA\\a.Dat").c_str()), 1);
  EXPECT_EQ(FindFile("data\\*.dat", &info), 1);
  // A miss still writes both outputs: inPack becomes 1 and info is emptied, so the name and size
  // of an earlier hit do not linger.
  EXPECT_EQ(FindFile("data\\missing.dat", &info, &inPack), 0);
  EXPECT_EQ(inPack, 1u);
  EXPECT_EQ(info.name, "");
  EXPECT_EQ(info.size, 0u);
  fs::current_path(cwd);
  EXPECT_EQ(testkit::LogText(), "");  // FindFile logs nothing
}

TEST(MatchWildcard, Cases) {
  // "*" takes any run of bytes, even none, "?" takes exactly one, and letter case is ignored.
  // "*.*" needs a real dot, so "noext" fails. Matching "a*b*c" with "abcbc" needs the second "*"
  // to grow past the first "c" and take "cb".
  struct Case {
    const char* pattern;
    const char* name;
    int expected;
  } cases[] = {
      {"*.dat", "btlmap.dat", 1}, {"*.DAT", "btlMap.dat", 1}, {"*.dat", "btlmap.da", 0},
      {"*", "", 1},               {"?", "", 0},               {"a?c", "abc", 1},
      {"a?c", "ac", 0},           {"*.*", "noext.", 1},       {"*.*", "noext", 0},
      {"s*e*", "se001", 1},       {"", "", 1},                {"", "a", 0},
      {"abc", "ab", 0},           {"*x", "abc", 0},           {"??", "\x95\x5C", 1},  // bytes, not characters
      {"**a***b*", "xaxbx", 1},   {"*a*b", "ab", 1},          {"*a*b", "ba", 0},
      {"a*b*c", "abcbc", 1},      {"a*b*c", "abcb", 0},       {"*?*?", "a", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.expected) << c.pattern << " " << c.name;
}

}  // namespace
