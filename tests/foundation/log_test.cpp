#include "foundation/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileKind.h"
#include "foundation/LoggedPath.h"
#include "platform/win32/Files.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::ResetLog(); }
  void TearDown() override { LogEnabled = true; }
};

TEST_F(LogTest, LogPathIsTheProductLogInTheWriteFolder) {
  std::string expected = testkit::DocumentsFolder().string() + "\\Feldspire\\Velmo\\Velmo.log";
  EXPECT_EQ(std::string(GetLogPath()), expected);
}

TEST_F(LogTest, TheLogIsEmptiedInPlaceNeverRemoved) {
  // A reader following the file (a tail, a person watching the folder) never finds it missing: start-up
  // empties the same file instead of removing it and making a new one.
  LogPrintf("before");
  const std::string native = win32::ToNativePath(GetLogPath());
  const int held = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ResetLogFile();
  LogPrintf("after");
  struct stat st {};
  ASSERT_EQ(::fstat(held, &st), 0);
  ::close(held);
  EXPECT_EQ(st.st_nlink, 1u) << "the file held open was removed";
  EXPECT_EQ(st.st_size, 7) << "the file held open is not the one written";
  EXPECT_EQ(testkit::LogText(), "after\r\n");
}

TEST_F(LogTest, LongLinesAreCutAt4091Characters) {
  std::string message(5000, 'x');
  LogPrintf("%s", message.c_str());
  EXPECT_EQ(testkit::LogText(), std::string(4091, 'x') + "\r\n");
}

TEST_F(LogTest, LogWriteAndLogLineLimits) {
  std::string message(5000, 'y');
  LogWrite("%s", message.c_str());
  EXPECT_EQ(testkit::LogText(), std::string(4095, 'y'));
  testkit::ResetLog();
  LogLine("%s", message.c_str());
  // LogLine keeps 4095 characters, then LogPrintf cuts its own line at 4091.
  EXPECT_EQ(testkit::LogText(), std::string(4091, 'y') + "\r\n");
}

TEST_F(LogTest, EmptyTexts) {
  LogWrite("%s", "");
  EXPECT_EQ(testkit::LogText(), "");
  LogPrintf("%s", "");
  EXPECT_EQ(testkit::LogText(), "\r\n");
}

TEST_F(LogTest, LineEndsAndPercentSigns) {
  LogPrintf("%s is not found.\r\n", "a.dat");
  LogLine("%s", "100% done %d");
  LogWrite("part %d", 1);
  LogWrite(" and %d\r\n", 2);
  EXPECT_EQ(testkit::LogText(), "a.dat is not found.\r\n\r\n100% done %d\r\npart 1 and 2\r\n");
}

TEST_F(LogTest, PathsShowThisSystemsSeparatorAndTheirTextsKeepTheirOwn) {
  // 0x95 0x5C is "表": its trail byte is not a separator. Every path the log shows passes the one rule
  // the file layer tests case by case; this is the log's side of it.
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/u/Documents\\Feldspire\\Velmo\\", "/home/u/Documents/Feldspire/Velmo/"},
      {"data\\\x95\x5C\\a.dat", "data/\x95\x5C/a.dat"},
      {"", ""},
  };
  for (const Case& c : cases) {
    testkit::ResetLog();
    // The line's own text keeps its "\" (a script's escape); only the path turns.
    LogPrintf("\"%s\" in \"a\\0b\" %d", LoggedPath(c.path), 7);
    EXPECT_EQ(testkit::LogText(), std::string("\"") + c.shown + "\" in \"a\\0b\" 7\r\n") << c.shown;
    EXPECT_EQ(LoggedPath(std::string(c.path)).Shown(), c.shown);
  }
  testkit::ResetLog();
  LogPrintf("Warning: File not found. \"%s\"", LoggedPath(static_cast<const char*>(nullptr), "(NULL)"));
  EXPECT_EQ(testkit::LogText(), "Warning: File not found. \"(NULL)\"\r\n");
}

TEST_F(LogTest, APathLineWhoseFormatDoesNotFitItsArgumentsShowsTheFormatAlone) {
  // Read as given, each of these would take an argument that is not there or not of its kind.
  const LoggedPath path("data\\a.dat");
  const std::string shown = "data/a.dat";
  LogPrintf("%s %d", path, 3);
  LogPrintf("%s %lld %zu %c %5.2f %p %%", path, 1LL, size_t{2}, 'c', 1.5, static_cast<void*>(nullptr));
  EXPECT_EQ(testkit::LogText(), shown + " 3\r\n" + shown + " 1 2 c  1.50 (nil) %\r\n");
  struct Case {
    const char* what;
    void (*log)(const LoggedPath&);
    const char* line;
  } cases[] = {
      {"a number for the path", [](const LoggedPath& p) { LogPrintf("%d", p); }, "%d"},
      {"a conversion with no argument", [](const LoggedPath& p) { LogPrintf("%s %s", p); }, "%s %s"},
      {"an argument left over", [](const LoggedPath& p) { LogPrintf("%s", p, 1); }, "%s"},
      {"a long long for an int", [](const LoggedPath& p) { LogPrintf("%s %d", p, 1LL); }, "%s %d"},
      {"an int for a size", [](const LoggedPath& p) { LogPrintf("%s %zu", p, 1); }, "%s %zu"},
      {"a text for a number", [](const LoggedPath& p) { LogPrintf("%s %d", p, "x"); }, "%s %d"},
      {"a number for a text", [](const LoggedPath& p) { LogPrintf("%s %s", p, 2); }, "%s %s"},
      {"a width from a text", [](const LoggedPath& p) { LogPrintf("%*s", p, p); }, "%*s"},
      {"a written count", [](const LoggedPath& p) { LogPrintf("%s%n", p, static_cast<int*>(nullptr)); },
       "%s%n"},
      {"a cut-off conversion", [](const LoggedPath& p) { LogPrintf("%s %", p); }, "%s %"},
  };
  for (const Case& c : cases) {
    testkit::ResetLog();
    c.log(path);
    EXPECT_EQ(testkit::LogText(), std::string(c.line) + "\r\n") << c.what;
  }
}

TEST_F(LogTest, NothingIsWrittenWhileLoggingIsOff) {
  LogPrintf("before");
  LogEnabled = false;
  LogPrintf("a");
  LogWrite("b");
  LogLine("c");
  LogEnabled = true;
  EXPECT_EQ(testkit::LogText(), "before\r\n");
}

TEST_F(LogTest, LinesFromManyThreadsLandWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) LogPrintf("thread %d line %03d %s", t, i, std::string(100, 'a' + t).c_str());
    });
  for (auto& th : threads) th.join();
  std::string text = testkit::LogText();
  size_t lines = 0, pos = 0;
  while ((pos = text.find("\r\n", pos)) != std::string::npos) {
    ++lines;
    pos += 2;
  }
  EXPECT_EQ(lines, 200u);
  for (int t = 0; t < 4; ++t) {
    std::string whole = " " + std::string(100, 'a' + t) + "\r\n";
    size_t count = 0;
    for (size_t p = text.find(whole); p != std::string::npos; p = text.find(whole, p + 1)) ++count;
    EXPECT_EQ(count, 50u) << t;
  }
}

// Logging while the log's own path is being made, or while a path fails to
// resolve before the log has a path, must not wait on a lock its own thread
// holds. Each case runs in a fresh process that an alarm ends if it hangs.
TEST(LogDeathTest, LoggingNeverWaitsOnItsOwnLocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    void (*run)();
  } cases[] = {
      {"the first text of a run is a failed resolution", [] { GetFilePath(99); }},
      {"a documents folder too long for any path",
       [] {
         std::string longFolder = testkit::DocumentsFolder().string() + "/" + std::string(600, 'd');
         ::setenv("XDG_DOCUMENTS_DIR", longFolder.c_str(), 1);
         ResetLogFile();
         LogPrintf("after");
         GetFilePath(file_kind::kSave, 1);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ::alarm(10);
          c.run();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}

}  // namespace
