/*
 * Checks the buffered log stream, the self-ending log message and the ring of temporary C strings.
 * Pieces written to the shared stream pile up until a flush puts them in the log in one go or,
 * with logging off, drops them. A message object gathers its pieces likewise and lands them, with
 * the line ending, when its last holder goes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/LogStream.h"
#include "foundation/Log.h"
#include "tests/testkit/LogCapture.h"

namespace {

class LogStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::ResetLog(); }
  // The switch is global, so a test that stops early with logging off must not silence the next
  // one.
  void TearDown() override { LogEnabled = true; }
};

TEST_F(LogStreamTest, AFlushedLineLandsWhole) {
  // The caller writes the "\r" itself; std::endl adds "\n" and flushes.
  kestrin::log() << "error: " << "file is broken. \"" << "a.dat" << "\" " << 42 << "\r" << std::endl;
  EXPECT_EQ(testkit::LogText(), "error: file is broken. \"a.dat\" 42\r\n");
}

TEST_F(LogStreamTest, NothingLandsBeforeTheFlush) {
  kestrin::log() << "warning: " << "partial";
  EXPECT_EQ(testkit::LogText(), "");
  kestrin::log() << " more\r" << std::endl;
  EXPECT_EQ(testkit::LogText(), "warning: partial more\r\n");
  kestrin::log().flush();  // empty buffer: nothing at all
  EXPECT_EQ(testkit::LogText(), "warning: partial more\r\n");
}

TEST_F(LogStreamTest, LinesAreDroppedWhileLoggingIsOff) {
  LogEnabled = false;
  kestrin::log() << "error: lost\r" << std::endl;
  LogEnabled = true;
  kestrin::log() << "error: kept\r" << std::endl;
  EXPECT_EQ(testkit::LogText(), "error: kept\r\n");
}

TEST_F(LogStreamTest, AMessageEndsItsOwnLineWhenTheStatementEnds) {
  kestrin::log_line() << "error: "
                      << "file is broken. \""
                      << "a.dat"
                      << "\" " << 42;
  EXPECT_EQ(testkit::LogText(), "error: file is broken. \"a.dat\" 42\r\n");
  kestrin::log_line() << "warning: " << 1.5f;
  EXPECT_EQ(testkit::LogText(), "error: file is broken. \"a.dat\" 42\r\nwarning: 1.5\r\n");
}

TEST_F(LogStreamTest, AMessageBuiltOverSeveralStatementsLandsOnceWhenItGoes) {
  {
    kestrin::log_line_t line = kestrin::log_line();
    line << "warning: "
         << "partial";
    // The object is still alive, so nothing has landed yet.
    EXPECT_EQ(testkit::LogText(), "");
    // Handed on: only the last holder ends the line.
    kestrin::log_line_t taken = std::move(line);
    taken << " more";
    EXPECT_EQ(testkit::LogText(), "");
  }
  EXPECT_EQ(testkit::LogText(), "warning: partial more\r\n");
}

TEST_F(LogStreamTest, MessagesAreDroppedWhileLoggingIsOff) {
  LogEnabled = false;
  kestrin::log_line() << "error: lost";
  LogEnabled = true;
  kestrin::log_line() << "error: kept";
  EXPECT_EQ(testkit::LogText(), "error: kept\r\n");
}

TEST_F(LogStreamTest, TheStreamCannotSeek) {
  EXPECT_EQ(kestrin::log().tellp(), std::streampos(-1));
  // The stream is shared, and an error bit left on it would swallow later output.
  kestrin::log().clear();
}

TEST(TempCStr, RingOf32Slots) {
  const char* first = kestrin::temp_c_str(std::string("first"));
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(kestrin::temp_c_str(std::string()), "");  // uses no slot
  for (int i = 0; i < 30; ++i) kestrin::temp_c_str("n" + std::to_string(i));
  EXPECT_STREQ(first, "first");  // 31 calls: still there
  kestrin::temp_c_str(std::string("32nd"));
  // Call 1 was "first", the loop made 30 more and "32nd" filled the last slot, so this one wraps
  // round.
  const char* again = kestrin::temp_c_str(std::string("33rd"));
  EXPECT_EQ(again, first);  // the 33rd reuses the first slot
  // A returned pointer is therefore good only until 32 more non-empty strings have been asked for.
  EXPECT_STREQ(first, "33rd");
  std::string moved = "taken";
  kestrin::temp_c_str(std::move(moved));
  EXPECT_TRUE(moved.empty());
}

}  // namespace
