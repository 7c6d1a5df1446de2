// Finding installed fonts through fontconfig: the Japanese face the dialogs
// and the information page draw with, and a family by name. Run twice: on
// this desktop, and on one whose only font is a Japanese face moved to a
// folder of its own under another file name.

#include "platform/fonts/FontFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fonts;

TEST(FontFiles, TheJapaneseFaceIsWhereFontconfigHasIt) {
  const font_file_t& face = JapaneseFace();
  ASSERT_FALSE(face.path.empty());
  EXPECT_TRUE(std::filesystem::exists(face.path)) << face.path;
  EXPECT_FALSE(face.family.empty());
  // It has Japanese, and it is the font its family names.
  font_file_t again;
  ASSERT_TRUE(MatchFont(face.family, true, &again, "ja"));
  EXPECT_EQ(again.path, face.path);
  EXPECT_EQ(again.index, face.index);
  // Looked up once.
  EXPECT_EQ(&JapaneseFace(), &face);
  if (const char* elsewhere = std::getenv("VELMO_FONTS_ELSEWHERE")) {
    EXPECT_EQ(face.path.rfind(elsewhere, 0), 0u) << face.path;
  }
}

TEST(FontFiles, TheJapaneseFacesBytesAreItsFileMappedOnceForEveryThread) {
  const font_file_t& face = JapaneseFace();
  ASSERT_FALSE(face.path.empty());
  std::ifstream file(face.path, std::ios::binary);
  const std::vector<char> whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Threads asking at once (the information page's loader beside the window thread) share one copy.
  std::vector<const font_bytes_t*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &JapaneseFaceBytes(); });
  for (auto& t : threads) t.join();
  for (const font_bytes_t* s : seen) EXPECT_EQ(s, &JapaneseFaceBytes());
  const font_bytes_t& bytes = JapaneseFaceBytes();
  ASSERT_NE(bytes.data, nullptr);
  ASSERT_EQ(bytes.size, whole.size());
  EXPECT_EQ(std::memcmp(bytes.data, whole.data(), whole.size()), 0);
}

TEST(FontFiles, AFamilyIsMatchedExactlyOnlyWhenItIsInstalled) {
  const std::string japanese = JapaneseFace().family;
  struct Case {
    const char* name;
    std::string pattern;
    bool exact;
    const char* language;
    bool found;
  } cases[] = {
      {"the Japanese family itself", japanese, true, nullptr, true},
      {"the Japanese family with its language", japanese, true, "ja", true},
      {"a family no desktop has", "Velmo No Such Family", true, nullptr, false},
      {"its best substitute when not exact", "Velmo No Such Family", false, nullptr, true},
      {"a Japanese substitute for a generic family", "sans-serif:lang=ja", false, "ja", true},
      {"a language no font has", "sans-serif", false, "x-velmo-none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    font_file_t found;
    EXPECT_EQ(MatchFont(c.pattern, c.exact, &found, c.language), c.found);
    if (c.found) { EXPECT_TRUE(std::filesystem::exists(found.path)) << found.path; }
  }
  // Letter case does not matter to the family's name.
  std::string upper = japanese;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(MatchFont(upper, true, nullptr));
}

TEST(FontFiles, TheListHoldsTheJapaneseFaceAndIsSafeBesideMatching) {
  const std::string japanese = JapaneseFace().family;
  const auto listed = [&japanese] {
    const std::vector<installed_style_t> fonts = ListScalableFonts();
    for (const installed_style_t& font : fonts)
      if (font.weight < 100 || font.weight > 900 || font.family.empty()) return false;
    for (const installed_style_t& font : fonts)
      if (font.family == japanese) return true;
    return false;
  };
  EXPECT_TRUE(listed()) << japanese;
  // The information page lists and matches on a thread of its own while the dialogs do on theirs.
  std::vector<int> good(4, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < good.size(); ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < 10; ++n) good[i] += i % 2 ? listed() : MatchFont(japanese, true, nullptr, "ja");
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good, (std::vector<int>{10, 10, 10, 10}));
}

}  // namespace
