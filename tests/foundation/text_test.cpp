/*
 * Checks the text helpers on small fixed inputs: encoding detection from leading bytes, line ends,
 * trimming, byte order, and conversion between code pages and UTF-16. The string_cast_t checks
 * rest on ResolveCodePage, since a code page of 0 works there as 932. Each test stands alone and
 * shares no state.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/StringCast.h"
#include "foundation/TextEncoding.h"

namespace {

TEST(TextEncoding, DetectsByteOrderMarks) {
  // The lengths are spelled out because some marks hold zero bytes. FF FE begins both the UTF-16
  // and the UTF-32 little-endian mark, so the longer one has to win when four bytes are there.
  struct Case {
    std::string bytes;
    int expected;
  } cases[] = {
      {std::string("\xFF\xFE", 2), kTextUtf16LittleEndian},
      {std::string("\xFE\xFF", 2), kTextUtf16BigEndian},
      {std::string("\xFF\xFE\x00\x00", 4), kTextUtf32LittleEndian},
      {std::string("\x00\x00\xFE\xFF", 4), kTextUtf32BigEndian},
      {std::string("\xFF\xFE\x00", 3), kTextUtf16LittleEndian},  // too short for UTF-32
      {std::string("\xEF\xBB\xBF", 3), kTextUtf8},
      {std::string("\xEF\xBB", 2), kTextNoMark},
      {std::string("\xFF", 1), kTextNoMark},
      {std::string("abcd", 4), kTextNoMark},
      {std::string(), kTextNoMark},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectTextEncoding(c.bytes.data(), c.bytes.size()), c.expected);
}

TEST(TextEncoding, NormalizeLineEnds) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"a\r\nb", u"a\r\nb"}, {u"a\nb", u"a\r\nb"},     {u"a\rb", u"a\r\nb"},
      {u"a\n\rb", u"a\r\n\r\nb"}, {u"end\r", u"end\r\n"}, {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeLineEnds(c.in.c_str(), -1), c.out);
  // A length of 2 covers only "a\n"; -1 reads up to the terminator.
  EXPECT_EQ(NormalizeLineEnds(u"a\nb\n", 2), u"a\r\n");
}

TEST(TextEncoding, TrimAndByteSwap) {
  EXPECT_EQ(TrimWide(u"  \t", -1), u"");
  EXPECT_EQ(TrimWide(u"\u3000 text here\r\n", -1), u"text here");
  EXPECT_EQ(TrimWide(nullptr, -1), u"");
  // Each unit swaps its two bytes: U+3042 becomes U+4230, and 'A', U+0041, becomes U+4100.
  EXPECT_EQ(ByteSwapWide(u"\u3042A", -1), std::u16string(u"\u4230\u4100"));
}

TEST(TextEncoding, ConversionsWithBackslashTrailBytes) {
  // Both 表 (95 5C) and ソ (83 5C) end in 5C, the backslash byte, so a conversion has to take the
  // pairs whole.
  const char sjis[] = "\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67";  // 表示ソフト
  std::u16string wide = MultiByteToWide(932, sjis, -1);
  EXPECT_EQ(wide, u"表示ソフト");
  EXPECT_EQ(WideToMultiByte(wide.c_str(), -1), sjis);
  EXPECT_EQ(MultiByteToWide(932, "\x82\xA0", 2), u"\u3042");
  EXPECT_EQ(MultiByteToWide(65001, "\xE3\x81\x82", -1), u"\u3042");
  EXPECT_EQ(WideToMultiByte(u"\u00E9", -1), "?");  // not in code page 932
  EXPECT_EQ(MultiByteToWide(932, sjis, 0), u"");
}

TEST(StringCast, CodePagesAndCopies) {
  EXPECT_EQ(ResolveCodePage(0), 932u);
  EXPECT_EQ(ResolveCodePage(1), 932u);
  EXPECT_EQ(ResolveCodePage(3), 932u);
  EXPECT_EQ(ResolveCodePage(1252), 1252u);
  std::string bytes("\x95\x5C\xFF", 3);  // even bytes that are not valid text
  // Code page 0 resolves to 932, so source and target agree and the bytes pass through unchanged,
  // without a trip through UTF-16 that could lose the stray FF.
  EXPECT_EQ((string_cast_t<char, char>::convert(bytes, 0, 932)), bytes);
  EXPECT_EQ((string_cast_t<char, char>::convert(static_cast<const char*>(nullptr), 0, 932)), "");
  EXPECT_EQ((string_cast_t<char16_t, char>::convert("\x82\xA0", 932)), u"\u3042");
  EXPECT_EQ((string_cast_t<char, char16_t>::convert(u"\u3042", 0)), "\x82\xA0");
  EXPECT_EQ((string_cast_t<char, char>::convert("\x82\xA0", 932, 65001)), "\xE3\x81\x82");
  EXPECT_EQ((string_cast_t<char16_t, char>::convert("", 932)), u"");
  EXPECT_EQ(member_name_view(nullptr), "");
  EXPECT_EQ(sjis("エラー"), "\x83\x47\x83\x89\x81\x5B");
}

}  // namespace
