#include "adv/MessageFontStyle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(MessageFontStyle, StoredLogicalFontIsReadFieldByField) {
  std::vector<uint8_t> bytes(60, 0);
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
  EXPECT_EQ(std::strlen(style.Style.LogFont.lfFaceName), 31u);
  EXPECT_EQ(style.Style.Flags, 2u) << "the flags stay the fallback's";

  // A short or missing value keeps the fallback.
  MessageFontStyle shortValue = MessageFontStyleFrom(bytes.data(), 59, fallback);
  EXPECT_EQ(shortValue.Style.LogFont.lfHeight, 24);
  EXPECT_EQ(shortValue.Size, 24);
  EXPECT_EQ(MessageFontStyleFrom(nullptr, 0, fallback).Size, 24);
}
