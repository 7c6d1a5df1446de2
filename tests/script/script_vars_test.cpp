/*
 * Checks the two stores of script variables and the block they are saved to. A variable is a named
 * 64-bit slot without a type, written as an integer, a double or raw bits and readable as another
 * of these. The block has a 12-byte header that ends in the total size, then for each variable its
 * zero-terminated name and eight value bytes, lowest first. Both stores outlive a test, so the
 * fixture clears them before and after each one.
 */
#include "script/ScriptVars.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "tests/testkit/LogCapture.h"

namespace {

class ScriptVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptVars().clear();
    GlobalScriptVars().clear();
    testkit::ResetLog();
  }
  void TearDown() override {
    ScriptVars().clear();
    GlobalScriptVars().clear();
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
};

TEST_F(ScriptVarsTest, SlotsAreUntyped) {
  SetScriptVar("A", -1);
  EXPECT_EQ(GetScriptVar("A"), -1);
  // The integer goes into the low half and the high half is zero: -1 is not sign-extended to 64
  // bits.
  EXPECT_EQ(std::bit_cast<uint64_t>(GetScriptVarF("A")), 0x00000000FFFFFFFFull);
  SetScriptVarF("B", 1.5);
  EXPECT_EQ(GetScriptVarF("B"), 1.5);
  EXPECT_EQ(GetScriptVar("B"), 0);  // the low half of 1.5's bits
  SetScriptVar64("C", 0x1122334455667788ull);
  // Reading as an integer keeps the low 32 bits and drops 0x11223344.
  EXPECT_EQ(GetScriptVar("C"), 0x55667788);
  EXPECT_EQ(GetScriptVar("missing"), 0);
  EXPECT_EQ(GetScriptVarF("missing"), 0.0);
  EXPECT_TRUE(HasScriptVar("A"));
  EXPECT_FALSE(HasScriptVar("a"));  // names differ by case
  EXPECT_FALSE(HasScriptVar(nullptr));
}

TEST_F(ScriptVarsTest, GlobalVariablesAreASeparateStore) {
  SetGlobalScriptVar("G", 7);
  EXPECT_EQ(GetGlobalScriptVar("G"), 7);
  EXPECT_TRUE(HasGlobalScriptVar("G"));
  EXPECT_FALSE(HasScriptVar("G"));
  EXPECT_EQ(GetGlobalScriptVar("none"), 0);
}

TEST_F(ScriptVarsTest, SavedBlockLayout) {
  std::vector<uint8_t> empty;
  ASSERT_TRUE(SaveScriptVars(empty));
  EXPECT_EQ(empty, Bytes(std::string("SCR \x01\0\0\0\x0C\0\0\0", 12)));

  SetScriptVar("bc", 2);
  SetScriptVar("a", 1);
  std::vector<uint8_t> out{0xEE};  // appended after what is there
  SaveScriptVars(out);
  // The total is 0x21 = 33: 12 for the header, 2 + 8 for "a" and 3 + 8 for "bc". The byte that was
  // there before is not counted, so the vector holds 34.
  EXPECT_EQ(out, Bytes(std::string("\xEE"
                                   "SCR \x01\0\0\0\x21\0\0\0"
                                   "a\0\x01\0\0\0\0\0\0\0"
                                   "bc\0\x02\0\0\0\0\0\0\0",
                                   34)));
}

TEST_F(ScriptVarsTest, UpperCaseNamesComeFirst) {
  SetScriptVar("a", 1);
  SetScriptVar("B", 2);
  SetScriptVar("\x82\xA0", 3);  // a double-byte name sorts after ASCII, byte by byte
  std::vector<uint8_t> out;
  SaveScriptVars(out);
  EXPECT_EQ(out[12], 'B');
  // An entry with a one-letter name takes 10 bytes: the letter, its zero and eight of value.
  EXPECT_EQ(out[12 + 10], 'a');
  EXPECT_EQ(out[12 + 20], 0x82);
}

TEST_F(ScriptVarsTest, RoundTrip) {
  SetScriptVar("Result", -5);
  SetScriptVarF("Speed", 0.25);
  SetScriptVar64("Raw", 0xFFFFFFFFFFFFFFFFull);
  std::vector<uint8_t> block;
  SaveScriptVars(block);
  ScriptVarMap saved = ScriptVars();
  ScriptVars().clear();
  // Loading must replace the map, not add to it, so this entry has to be gone afterwards.
  SetScriptVar("Stale", 1);
  ASSERT_TRUE(LoadScriptVars(ScriptVars(), block.data(), block.size()));
  EXPECT_EQ(ScriptVars(), saved);
  EXPECT_EQ(GetScriptVar("Result"), -5);
  EXPECT_EQ(GetScriptVarF("Speed"), 0.25);
  EXPECT_FALSE(HasScriptVar("Stale"));
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(ScriptVarsTest, LoadKeepsTheFirstOfTwoEqualNamesAndIgnoresTheVersion) {
  // The total of 0x20 = 32 covers the header and two entries of 10 bytes; the 36 bytes of text
  // after it are passed to the loader but not read as entries.
  std::string block("SCR \x09\0\0\0\x20\0\0\0"
                    "x\0\x01\0\0\0\0\0\0\0"
                    "x\0\x02\0\0\0\0\0\0\0"
                    "trailing bytes beyond the total size",
                    32 + 36);
  ScriptVarMap map;
  ASSERT_TRUE(LoadScriptVars(map, reinterpret_cast<const uint8_t*>(block.data()), block.size()));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map["x"], 1u);
}

TEST_F(ScriptVarsTest, BadBlocksAreRefusedAndLeaveTheMapEmpty) {
  struct Case {
    const char* what;
    std::string bytes;
    bool logs;
  };
  // A missing or wrong magic is refused silently; once the magic fits, a fault is logged. In the
  // last two cases the total agrees with the byte count (0x0F = 15, 0x11 = 17), so it is the entry
  // itself that runs out: "abc" has no zero, and the value has three of its eight bytes.
  const Case cases[] = {
      {"wrong magic", std::string("SCX \x01\0\0\0\x0C\0\0\0", 12), false},
      {"too short for the magic", std::string("SC", 2), false},
      {"header cut short", std::string("SCR \x01\0\0", 7), true},
      {"total beyond the bytes", std::string("SCR \x01\0\0\0\x40\0\0\0a\0\x01\0\0\0\0\0\0\0", 22), true},
      {"total below the header", std::string("SCR \x01\0\0\0\x04\0\0\0", 12), true},
      {"name without its zero", std::string("SCR \x01\0\0\0\x0F\0\0\0abc", 15), true},
      {"value cut short", std::string("SCR \x01\0\0\0\x11\0\0\0a\0\x01\0\0", 17), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ResetLog();
    // Starts with an entry, so that an empty map afterwards proves that a refused load clears it
    // too.
    ScriptVarMap map{{"old", 1}};
    // A copy of exactly the given bytes, so a read past them is caught by the sanitizers and valgrind.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(LoadScriptVars(map, exact.get(), c.bytes.size()));
    EXPECT_TRUE(map.empty());
    std::string log = testkit::LogText();
    if (c.logs) {
      EXPECT_EQ(log.rfind("error: LoadScriptVars: ", 0), 0u) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

}  // namespace
