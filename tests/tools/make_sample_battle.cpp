// Writes the sample's battle tables with the testkit's writers:
//   make_sample_battle FOLDER
// into FOLDER (sample/data): "btlConfig" (125 tunables, NaN at the
// separators), "btlText" (214 texts), "BtlName", "btlExp",
// "btlDifficulty" (-2 to 1, the hardest for logged-in players only) and the
// races and units of the party: the apprentice (race 1, a party member, who
// becomes a swordsman in form 1) and the slime (race 2, a monster).

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string Sjis(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

// The tunables the battle reads so far, the rest 0.
std::vector<float> Config() {
  std::vector<float> v = testkit::ConfigValues();
  v[0] = 10.0f;    // level divisor
  v[1] = 1.0f;     // level weight
  v[2] = 1.0f;     // kind factors of life, spirit, attack, mental
  v[3] = 1.0f;
  v[4] = 1.0f;
  v[5] = 1.0f;
  v[20] = 50.0f;   // level cap
  v[51] = -0.25f;  // affinity ratios A and B
  v[52] = 0.25f;
  v[56] = 0.1f;    // attribute ratio
  v[57] = 0.5f;    // kind pair ratio
  v[58] = 0.2f;    // kind 3 ratio
  v[70] = 0.5f;    // pop ratios
  v[71] = 0.25f;
  v[72] = 1.0f;    // pop range
  v[73] = 3.0f;
  v[84] = 1.5f;    // scale of large unit models
  return v;
}

std::vector<std::string> Texts() {
  std::vector<std::string> t(214);
  t[2] = Sjis("？？？");
  t[3] = Sjis("０１２３４５６７８９");
  t[5] = Sjis("％");
  t[72] = Sjis("コスト");
  t[107] = Sjis("%sたちの勝利！");
  t[108] = Sjis("%sたちに敗れた……");
  t[122] = Sjis("%s「%s」");
  t[138] = Sjis("%sを覚えた！");
  return t;
}

std::vector<testkit::NameEntry> Names() {
  return {
      {7, {Sjis("ほのお"), Sjis("小さな炎を放つ"), Sjis("%sのほのお")}},
      {8, {Sjis("みずでっぽう"), Sjis("水を勢いよく放つ")}},
      {2010, {Sjis("見習い剣士"), Sjis("剣を学びはじめた若者")}},
      {2011, {Sjis("剣士"), Sjis("剣の腕を磨いた戦士")}},
      {2020, {Sjis("スライム"), Sjis("ぷるぷるした魔物")}},
  };
}

std::string Experience() {
  // 10 to reach level 2, then each level needs 50 % more, 20 % more from level 11, 10 % from 31.
  return testkit::MakeFld1(testkit::ExpRecord(1, 0, 10.0f) + testkit::ExpRecord(2, 11, 1.5f) +
                               testkit::ExpRecord(11, 31, 1.2f) + testkit::ExpRecord(31, 51, 1.1f),
                           12);
}

std::string Difficulties() {
  return testkit::MakeFld1(testkit::DifficultyRecord(-2, 0, -0.5f, -0.5f, Sjis("とてもやさしい")) +
                               testkit::DifficultyRecord(-1, 0, -0.25f, -0.25f, Sjis("やさしい")) +
                               testkit::DifficultyRecord(0, 0, 0.0f, 0.0f, Sjis("ふつう")) +
                               testkit::DifficultyRecord(1, 1, 0.5f, 0.5f, Sjis("むずかしい")),
                           72);
}

// A "btlRace" record: keys, moves and jump, then life, spirit, attack and mental as base values, growth
// and additions.
std::string Race(int32_t race, int32_t form, int32_t level, const std::array<float, 4>& base, float growth) {
  std::vector<uint32_t> w{static_cast<uint32_t>(race), static_cast<uint32_t>(form), static_cast<uint32_t>(level), 0,
                          4u | (2u << 16), 1u};
  for (float v : base) w.push_back(testkit::FloatWord(v));
  for (int i = 0; i < 4; ++i) w.push_back(testkit::FloatWord(growth));
  for (int i = 0; i < 4; ++i) w.push_back(testkit::FloatWord(0.0f));
  return testkit::WordRecord(w, 88);
}

std::string Races() {
  return testkit::MakeFld1(Race(1, 0, 0, {30, 10, 8, 6}, 1.0f) + Race(1, 1, 0, {40, 12, 11, 8}, 1.2f) +
                               Race(2, 0, 0, {20, 4, 5, 2}, 0.5f),
                           88);
}

// A "btlUnit" record: keys and the flag word (bit 0 party member, bit 1 monster).
std::string Unit(int32_t race, int32_t form, uint32_t flags) {
  std::vector<uint32_t> w(16, 0);
  w[0] = static_cast<uint32_t>(race);
  w[1] = static_cast<uint32_t>(form);
  w[15] = flags;
  return testkit::WordRecord(w, 236);
}

std::string Units() { return testkit::MakeFld1(Unit(1, 0, 1) + Unit(1, 1, 0) + Unit(2, 0, 2), 236); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_battle FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const std::pair<const char*, std::string> files[] = {
      {"btlConfig.dat", testkit::ConfigFile(Config())},
      {"btlText.dat", testkit::TextFile(Texts())},
      {"BtlName.dat", testkit::NameFile(Names())},
      {"btlExp.dat", Experience()},
      {"btlDifficulty.dat", Difficulties()},
      {"btlRace.dat", Races()},
      {"btlUnit.dat", Units()},
  };
  for (const auto& [name, bytes] : files) testkit::WriteBytes(folder / name, bytes);
  std::printf("make_sample_battle: %zu tables into %s\n", std::size(files), folder.c_str());
  return 0;
}
