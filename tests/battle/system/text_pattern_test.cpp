// Data texts used as printf-style patterns: only the conversions the caller
// supplies are taken; anything else answers like a missing text.

#include "battle/system/text_pattern.h"

#include <gtest/gtest.h>

#include <map>

#include "battle/system/tables.h"
#include "platform/win32/CodePage.h"

namespace {

namespace kb = kestrin::battle;

TEST(TextPatternTest, ConversionsThatFitTheArguments) {
  struct Case {
    const char* pattern;
    std::optional<std::string> expect;
  } cases[] = {
      {"%s+%d", "Ria+12"},
      {"100%% %s", "100% Ria"},
      {"[%-4s|%05d]", "[Ria |00012]"},
      {"[%5s|%-3d]", "[  Ria|12 ]"},
      {"%x %X %o %u", std::nullopt},  // four integers asked, two given
      {"no conversion at all", "no conversion at all"},
      {"%s", "Ria"},
      {"%ld", std::nullopt},  // an integer where the text is
      {"%d", std::nullopt},
      {"%s%s%s", std::nullopt},
      {"%n", std::nullopt},
      {"%p", std::nullopt},
      {"%*d", std::nullopt},
      {"%.2s", std::nullopt},
      {"%05s", std::nullopt},
      {"%#d", std::nullopt},
      {"%999d", std::nullopt},
      {"%f", std::nullopt},
      {"50%", std::nullopt},
      {"%", std::nullopt},
      {"%q", std::nullopt},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kb::format_text_pattern(c.pattern, {"Ria", 12}), c.expect) << c.pattern;
}

TEST(TextPatternTest, KindsOfNumbers) {
  EXPECT_EQ(kb::format_text_pattern("%x %X %o %u %c", {255, 255, 8, -1, 65}), "ff FF 10 4294967295 A");
  EXPECT_EQ(kb::format_text_pattern("%+d %ld %i", {5, -7, 3}), "+5 -7 3");
  EXPECT_EQ(kb::format_text_pattern("%.2f|%6.1e|%g", {1.005, 12345.0, 0.5}), "1.00|1.2e+04|0.5");
  EXPECT_EQ(kb::format_text_pattern("%d", {2.5}), std::nullopt) << "a real for an integer";
  EXPECT_EQ(kb::format_text_pattern("%f", {2}), std::nullopt) << "an integer for a real";
  EXPECT_EQ(kb::format_text_pattern("%d", {static_cast<int32_t>(INT32_MIN)}), "-2147483648");
  EXPECT_EQ(kb::format_text_pattern("%256d", {1})->size(), 256u);
  EXPECT_EQ(kb::format_text_pattern("%%", {}), "%");
  EXPECT_EQ(kb::format_text_pattern("%d", {}), std::nullopt);
}

// Texts 107 and 114 as the battle puts them: data text, caller's arguments.
class pattern_tables_t : public kb::tables_t {
 public:
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  std::map<int32_t, std::string> texts;
};

TEST(TextPatternTest, BattleTextFormat) {
  pattern_tables_t tables;
  kb::set_tables(&tables);
  tables.texts[107] = "%s won!";
  tables.texts[114] = "100% sure";
  tables.texts[64] = "%s+%d";
  EXPECT_EQ(kb::btl_text_format(107, {"Ria"}), "Ria won!");
  EXPECT_EQ(kb::btl_text_format(64, {"Blade", 3}), "Blade+3");
  EXPECT_EQ(kb::btl_text_format(114, {}), std::nullopt) << "a lone % with nothing to put in";
  EXPECT_EQ(kb::btl_text_format(108, {"Ria"}), std::nullopt) << "no text";
  tables.texts[107] = "%s won with %d%%";
  EXPECT_EQ(kb::btl_text_format(107, {"Ria"}), std::nullopt) << "asks for more than given";
  kb::set_tables(nullptr);
}

}  // namespace
