// The information server's answers as the program reads them: the status
// number, the player's text and the key=value lines, cut in place inside the
// caller's buffer, whatever the server sent.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "settings/online/InfoAnswer.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Builds a status line followed by count lines k0=0, k1=1 and so on. The caller asks for 129, more
// than the answer's pair limit, so the parser has to stop by itself.
std::string ManyPairLines(int count) {
  std::string text = "100 OK\r\n";
  for (int i = 0; i < count; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  return text;
}

// One answer and what must be read from it. The bytes are a std::string rather than a C string, so
// a case can carry a NUL in its middle and still hand over what lies behind it.
struct AnswerCase {
  const char* name;
  std::string bytes;
  int status;
  std::string text;
  Pairs pairs;
};

TEST(InfoAnswer, ParsesStatusTextAndPairs) {
  // The pairs expected of the overlong answer: the first kInfoAnswerPairs of them in order. Lines
  // past the limit are dropped and the status and text still count.
  Pairs many;
  for (int i = 0; i < online::kInfoAnswerPairs; ++i)
    many.emplace_back("k" + std::to_string(i), std::to_string(i));
  // The NUL case gives its length by hand: 8 bytes of status line, 5 of "k=v" with its line end,
  // the NUL and 3 of "x=y" make 17. Without that number the string would end at the NUL and the
  // case would prove nothing.
  const AnswerCase cases[] = {
      {"status, text and one pair", "100 OK\r\nnickname=abc", 100, "OK", {{"nickname", "abc"}}},
      {"a key with nothing behind its =",
       "100 OK\r\nkey=\r\nnext=1\r\n",
       100,
       "OK",
       {{"key", ""}, {"next", "1"}}},
      {"more than 128 pair lines", ManyPairLines(129), 100, "OK", many},
      {"a status word without digits", "OK fine\nk=v", 0, "fine", {{"k", "v"}}},
      {"a refusal with its text", "203 Wrong password\r\n", 203, "Wrong password", {}},
      {"empty", "", online::kInfoStatusNone, "", {}},
      {"blanks only", "   ", online::kInfoStatusNone, "", {}},
      {"line breaks only", "\r\n\r\n", online::kInfoStatusNone, "", {}},
      {"lines without =", "100 OK\r\njunk\r\nk=v\r\nmore junk", 100, "OK", {{"k", "v"}}},
      {"CR-only lines", "100 OK\rk=v\r\rn=2", 100, "OK", {{"k", "v"}, {"n", "2"}}},
      {"LF-only lines", "100 OK\nk=v\nn=2\n", 100, "OK", {{"k", "v"}, {"n", "2"}}},
      {"a NUL ends the answer", std::string("100 OK\r\nk=v\r\n\0x=y", 17), 100, "OK", {{"k", "v"}}},
      {"the status word ends at the line", "100\r\nk=v", 100, "", {{"k", "v"}}},
      {"a blank then the line end", "100 \r\nk=v", 100, "", {{"k", "v"}}},
      {"a value holding =", "100 OK\nk=a=b", 100, "OK", {{"k", "a=b"}}},
      {"an empty key", "100 OK\n=v", 100, "OK", {{"", "v"}}},
      {"an = at the very end", "100 OK\nk=", 100, "OK", {{"k", ""}}},
      {"leading blanks before the status", "  100 OK", 100, "OK", {}},
      {"a sign is no digit", "-5 no", 0, "no", {}},
      {"digits beyond an int", "99999999999 big", INT_MAX, "big", {}},
      {"digits then letters", "100x OK", 100, "OK", {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer for each case, since parsing cuts the texts in place and the pairs point into
    // it.
    char buffer[online::kInfoAnswerSize];
    online::StoreInfoAnswer(c.bytes, buffer);
    const char* text = nullptr;
    online::InfoAnswerPairs pairs;
    // Starts at -1, which no parse may leave behind: a count that was never written fails the
    // check below instead of passing as "no pairs".
    int count = -1;
    EXPECT_EQ(online::ParseInfoAnswer(buffer, &text, &pairs, &count), c.status);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.text);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, online::kInfoAnswerPairs);
    Pairs got;
    for (int i = 0; i < count; ++i) {
      // Every text lies inside the caller's buffer.
      for (const char* p : {pairs[i].key, pairs[i].value}) {
        // Checked before a string is made from the pointer, so a stray one ends the test instead
        // of being read.
        ASSERT_GE(p, buffer);
        ASSERT_LT(p, buffer + online::kInfoAnswerSize);
      }
      got.emplace_back(pairs[i].key, pairs[i].value);
    }
    EXPECT_EQ(got, c.pairs);
  }
}

TEST(InfoAnswer, AnAnswerLongerThanTheBufferIsCutWithAFinalNul) {
  // The 13 is the length of "100 OK\r\nblob=", 8 and 5 bytes, which brings the whole to 5000.
  std::string bytes = "100 OK\r\nblob=" + std::string(5000 - 13, 'x');
  ASSERT_EQ(bytes.size(), 5000u);
  char buffer[online::kInfoAnswerSize];
  // The returned length leaves out the final NUL, hence one less than the buffer.
  EXPECT_EQ(online::StoreInfoAnswer(bytes, buffer), online::kInfoAnswerSize - 1);
  EXPECT_EQ(buffer[online::kInfoAnswerSize - 1], '\0');
  EXPECT_EQ(std::string(buffer), bytes.substr(0, online::kInfoAnswerSize - 1));
  online::InfoAnswerPairs pairs;
  int count = 0;
  EXPECT_EQ(online::ParseInfoAnswer(buffer, nullptr, &pairs, &count), 100);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(pairs[0].value).size(), online::kInfoAnswerSize - 1 - 13);
}

TEST(InfoAnswer, ABufferWithoutItsNulIsReadOnlyToItsLastByte) {
  char buffer[online::kInfoAnswerSize];
  std::string filler = "100 OK\nk=";
  // Every byte is set, the last one too, so the buffer holds no NUL at all. The parser must find
  // the end from the size; the value then loses the 9 bytes of the filler and the one byte given
  // up for its end.
  std::fill(buffer, buffer + online::kInfoAnswerSize, 'v');
  std::copy(filler.begin(), filler.end(), buffer);
  online::InfoAnswerPairs pairs;
  int count = 0;
  EXPECT_EQ(online::ParseInfoAnswer(buffer, nullptr, &pairs, &count), 100);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(pairs[0].value).size(), online::kInfoAnswerSize - 1 - filler.size());
}

TEST(InfoAnswer, WithoutPairOutputsOnlyTheStatusLineIsRead) {
  char buffer[online::kInfoAnswerSize];
  online::StoreInfoAnswer("100 OK\r\nk=v", buffer);
  // With no place for pairs the parser must leave the second line alone. It begins at byte 8,
  // behind "100 OK\r\n", and would read differently had its = or its end been cut.
  EXPECT_EQ(online::ParseInfoAnswer(buffer, nullptr, nullptr, nullptr), 100);
  // The pair lines stay as they were.
  EXPECT_STREQ(buffer + 8, "k=v");
}

}  // namespace
