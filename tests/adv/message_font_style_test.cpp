/*
 * Checks how a stored logical font becomes the style of the message window, and how fonts for
 * differing text styles are cached. The first test decodes a hand-made 60-byte value, the second
 * sends fonts through the registry settings and the start-up loader, and the third runs the cache
 * with a plain struct as its font, counting how often one is made. The registry test leaves values
 * behind as it goes and has to delete them at its end.
 */
#include "adv/MessageFontStyle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/RegistrySettings.h"

namespace {

// The message style a stored logical font stands for, or the fallback style when there is none.
MessageFontStyle MessageFontStyleFrom(const uint8_t* bytes, size_t size, const FontStyle& fallback) {
  // Begins as a copy of the fallback and lets the read replace only the logical font, so flags and
  // offset always remain the fallback's. The size is the height without its sign, as a negative
  // height is valid in a logical font; a height of 0 gives 24.
  MessageFontStyle result;
  result.Style = fallback;
  ReadLogFont(bytes, size, &result.Style.LogFont);
  const int height = std::abs(result.Style.LogFont.lfHeight);
  result.Size = height > 0 ? height : 24;
  return result;
}

}  // namespace

TEST(MessageFontStyle, StoredLogicalFontIsReadFieldByField) {
  std::vector<uint8_t> bytes(60, 0);
  // The numbers are little-endian: E4 FF FF FF is -28, and BC 02 is 0x02BC, or 700. The face name
  // takes the 32 bytes from 28 on, which ends the value at exactly 60.
  bytes[0] = 0xE4, bytes[1] = bytes[2] = bytes[3] = 0xFF;  // height -28
  bytes[16] = 0xBC, bytes[17] = 0x02;                      // weight 700
  bytes[20] = 1;                                           // italic
  std::memset(bytes.data() + 28, 'F', 32);                 // a face name without its zero
  FontStyle fallback;
  fallback.LogFont.lfHeight = 24;
  fallback.Flags = 2;
  MessageFontStyle style = MessageFontStyleFrom(bytes.data(), bytes.size(), fallback);
  EXPECT_EQ(style.Style.LogFont.lfHeight, -28);
  EXPECT_EQ(style.Size, 28);
  EXPECT_EQ(style.Style.LogFont.lfWeight, 700);
  EXPECT_EQ(style.Style.LogFont.lfItalic, 1);
  // All 32 bytes of the name were filled, so the last place has to give way to the closing zero
  // and 31 letters remain.
  EXPECT_EQ(std::strlen(style.Style.LogFont.lfFaceName), 31u);
  EXPECT_EQ(style.Style.Flags, 2u) << "the flags stay the fallback's";

  // A short or missing value keeps the fallback.
  MessageFontStyle shortValue = MessageFontStyleFrom(bytes.data(), 59, fallback);
  EXPECT_EQ(shortValue.Style.LogFont.lfHeight, 24);
  EXPECT_EQ(shortValue.Size, 24);
  EXPECT_EQ(MessageFontStyleFrom(nullptr, 0, fallback).Size, 24);
}

TEST(MessageFontStyle, StartUpTakesTheStoredFontWithItsFacesOffsetAndStyleCode) {
  FontStyle fallback = g_fontTable[kFaceMsGothic][kVariantNormal];
  fallback.LogFont.lfHeight = 24;
  win32::LOGFONTA font = g_fontTable[kFaceArial][kVariantNormal].LogFont;
  font.lfHeight = 22;
  struct Case {
    int32_t weight;
    uint32_t styleCode;
  };
  // The two cases differ in weight alone: the fallback's own weight gives style code 4, and 700
  // gives 3.
  for (const Case c : {Case{fallback.LogFont.lfWeight, 4u}, Case{700, 3u}}) {
    font.lfWeight = c.weight;
    uint8_t bytes[kMessageFontBytes];
    WriteLogFont(font, bytes);
    win32::LOGFONTA back;
    ASSERT_TRUE(ReadLogFont(bytes, sizeof bytes, &back));
    EXPECT_EQ(back.lfWeight, c.weight);
    EXPECT_STREQ(back.lfFaceName, font.lfFaceName);
    RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, win32::REG_BINARY, bytes, sizeof bytes);
    // The offset is stored by face name, apart from the font's bytes, so the loader has to bring
    // the two together.
    WriteCommonFontSetting(font.lfFaceName, 0.25f);
    const MessageFontStyle style = LoadMessageFontSetting(fallback);
    EXPECT_STREQ(style.Style.LogFont.lfFaceName, font.lfFaceName);
    EXPECT_EQ(style.Style.OffsetFactor, 0.25f) << "the face's offset reaches the window from the start";
    EXPECT_EQ(style.Style.Flags & font_flag::kStyleMask, c.styleCode);
    EXPECT_EQ(style.Size, 22);
  }
  // A face that is not installed gives the default font with its own offset.
  std::strcpy(font.lfFaceName, "No Such Face");
  uint8_t bytes[kMessageFontBytes];
  WriteLogFont(font, bytes);
  RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, win32::REG_BINARY, bytes, sizeof bytes);
  const MessageFontStyle style = LoadMessageFontSetting(fallback);
  EXPECT_STREQ(style.Style.LogFont.lfFaceName, fallback.LogFont.lfFaceName);
  EXPECT_EQ(style.Style.OffsetFactor, ReadCommonFontSetting(fallback.LogFont.lfFaceName, true));
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue);
  RegDeleteSetting(kCommonRoot, kCommonFontKey, g_fontTable[kFaceArial][kVariantNormal].LogFont.lfFaceName);
}

TEST(MessageFontStyle, StyleFontCacheKeepsTheFourMostRecentlyUsed) {
  struct Font {
    int height;
  };
  FontStyle window;
  window.LogFont.lfHeight = 26;
  auto windowFont = std::make_shared<Font>(Font{26});
  StyleFontCache<Font> cache;
  int made = 0;
  auto make = [&](const FontStyle& s) {
    ++made;
    return std::make_shared<Font>(Font{s.LogFont.lfHeight});
  };
  auto style = [](int height) {
    FontStyle s;
    s.LogFont.lfHeight = height;
    return s;
  };
  EXPECT_EQ(cache.Get(window, 0, window, windowFont, make), windowFont) << "the window's own style";
  EXPECT_EQ(made, 0);
  // Heights 10 to 15 are asked for at times 0 to 5. All six are made and kept, since the cache
  // goes beyond four until Trim is called.
  for (int i = 0; i < 6; ++i) cache.Get(style(10 + i), double(i), window, windowFont, make);
  EXPECT_EQ(made, 6);
  cache.Get(style(10), 10, window, windowFont, make);  // used again: now the newest
  EXPECT_EQ(made, 6);
  // By last use the order is now 11, 12, 13, 14, 15, 10, so cutting down to four drops 11 and 12.
  cache.Trim();
  EXPECT_EQ(cache.Size(), 4u);
  EXPECT_NE(cache.Find(style(10), 11, window, windowFont), nullptr);
  EXPECT_EQ(cache.Find(style(11), 11, window, windowFont), nullptr) << "the least recently used went";
  EXPECT_EQ(cache.Find(style(12), 11, window, windowFont), nullptr);
  FontStyle italic = style(10);
  italic.LogFont.lfItalic = 1;
  // Height 10 is cached, but only upright: the lookup compares more than the height. Find answers
  // null here and makes nothing.
  EXPECT_EQ(cache.Find(italic, 12, window, windowFont), nullptr);
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
}
