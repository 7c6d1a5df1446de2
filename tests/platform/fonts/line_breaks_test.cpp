// Line break opportunities: the pieces a line of the information page may
// break between, with Japanese typesetting's strict rules.

#include "platform/fonts/LineBreaks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Words as they are; each space as "_".
std::vector<std::string> Pieces(const char* text) {
  std::vector<std::string> pieces;
  const bool split = fonts::SplitAtLineBreaks(
      text, [&](const std::string& word) { pieces.push_back(word); },
      [&](const std::string& space) { pieces.push_back(space == " " ? "_" : "<" + space + ">"); });
  EXPECT_TRUE(split) << "ICU has line breaking rules for Japanese";
  return pieces;
}

TEST(LineBreaksTest, PiecesFollowUnicodesRulesWithJapaneseStrictOnes) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"one two", {"one", "_", "two"}},
      {"a  b\n", {"a", "_", "_", "b", "<\n>"}},
      // A closing mark stays with the character before it; an opening one with the character after.
      {"きょうは、「さんぽ」。", {"きょ", "う", "は、", "「さ", "ん", "ぽ」。"}},
      // A small kana and a prolonged sound mark never start a line.
      {"サーバーッ", {"サー", "バーッ"}},
      {"Enter を押す", {"Enter", "_", "を", "押", "す"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pieces(c.text), c.pieces) << c.text;
}

TEST(LineBreaksTest, EachThreadBreaksItsOwnText) {
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      for (int n = 0; n < 200; ++n) seen[i] = Pieces(i % 2 ? "one two" : "きょうは、");
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], (i % 2 ? std::vector<std::string>{"one", "_", "two"}
                              : std::vector<std::string>{"きょ", "う", "は、"}));
}

}  // namespace
