// Data texts used as printf-style patterns: only the conversions the caller
// supplies are taken; anything else answers like a missing text.

#include "battle/system/text_pattern.h"

#include <gtest/gtest.h>

#include <map>

#include "battle/system/tables.h"
#include "platform/win32/CodePage.h"

namespace {

namespace kb = kestrin::battle;

// Conversions take the arguments in order, here "Ria" and then 12, and one misfit voids the whole
// text instead of leaving a half-filled one. Arguments left over are ignored, so "%s" alone gives
// "Ria". Width, '-' and, for integers, '0' are accepted; '*', '#' and precision or zero padding on
// a text are not, nor is a width of 999.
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
  // -1 under %u prints as its 32-bit pattern read unsigned, 4294967295.
  EXPECT_EQ(kb::format_text_pattern("%x %X %o %u %c", {255, 255, 8, -1, 65}), "ff FF 10 4294967295 A");
  EXPECT_EQ(kb::format_text_pattern("%+d %ld %i", {5, -7, 3}), "+5 -7 3");
  // The double nearest to 1.005 lies just below it, hence 1.00. Width is a minimum: 1.2e+04 has
  // seven characters and overruns the 6.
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
  // nullopt means there is no text under the id, which differs from a text that is empty; the
  // digits test relies on that.
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  std::map<int32_t, std::string> texts;
};

TEST(TextPatternTest, BattleTextFormat) {
  pattern_tables_t tables;
  // Registers the address of a local, so it is cleared before the test ends. Lookups read the map
  // afresh, so entries changed later take effect.
  kb::set_tables(&tables);
  tables.texts[107] = "%s won!";
  tables.texts[114] = "100% sure";
  tables.texts[64] = "%s+%d";
  EXPECT_EQ(kb::btl_text_format(107, {"Ria"}), "Ria won!");
  EXPECT_EQ(kb::btl_text_format(64, {"Blade", 3}), "Blade+3");
  // printf would read "% s" as a text conversion with a space flag and fetch an argument nobody
  // gave.
  EXPECT_EQ(kb::btl_text_format(114, {}), std::nullopt) << "a lone % with nothing to put in";
  EXPECT_EQ(kb::btl_text_format(108, {"Ria"}), std::nullopt) << "no text";
  tables.texts[107] = "%s won with %d%%";
  EXPECT_EQ(kb::btl_text_format(107, {"Ria"}), std::nullopt) << "asks for more than given";
  kb::set_tables(nullptr);
}

// Text 3's characters stand for the digits; here they are code-page characters of two bytes.
TEST(TextPatternTest, BattleTextDigits) {
  pattern_tables_t tables;
  kb::set_tables(&tables);
  const std::string ten = win32::Utf8ToAnsi("０１２３４５６７８９");
  // digit() cuts at fixed two-byte steps, so the test stops if the code page does not give two
  // bytes per digit.
  ASSERT_EQ(ten.size(), 20u);
  auto digit = [&](int d) { return ten.substr(2 * d, 2); };
  struct Case {
    const char* why;
    std::optional<std::string> text_3;
    uint32_t value;
    std::pair<std::string, bool> digits;
  };
  // The bool is true whenever text 3 exists, even if empty. Digits past its last whole character
  // stay plain: five bytes hold 0, 1 and half of 2, so 312 keeps its 3 and 2.
  const Case cases[] = {
      {"no text 3: plain figures", std::nullopt, 105, {"105", false}},
      {"ten characters", ten, 105, {digit(1) + digit(0) + digit(5), true}},
      {"three characters: the 5 in figures", ten.substr(0, 6), 105, {digit(1) + digit(0) + "5", true}},
      {"0 is one digit", ten, 0, {digit(0), true}},
      {"a lead byte that ends the text is no character", ten.substr(0, 5), 312, {"3" + digit(1) + "2", true}},
      {"single-byte characters count one each", "o" + digit(1) + "z", 2100, {"z" + digit(1) + "oo", true}},
      {"an empty text 3", std::string(), 7, {"7", true}},
  };
  for (const Case& c : cases) {
    // A row without text 3 needs the entry gone, not empty.
    tables.texts.erase(3);
    if (c.text_3) tables.texts[3] = *c.text_3;
    EXPECT_EQ(kb::btl_text_digits(c.value), c.digits) << c.why;
  }
  tables.texts[3] = ten;
  // Ten digits of two bytes each; read as signed, the value would be -1.
  EXPECT_EQ(kb::btl_text_digits(4294967295u).first.size(), 20u) << "the value is unsigned";
  kb::set_tables(nullptr);
}

}  // namespace
