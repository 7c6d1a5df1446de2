// Writes the sample's battle tables with the testkit's writers:
//   make_sample_battle FOLDER
// into FOLDER (sample/data): "btlConfig" (125 tunables, NaN at the
// separators), "btlText" (214 texts), "BtlName", "btlExp",
// "btlDifficulty" (-2 to 1, the hardest for logged-in players only), the
// races and units: two party members, the apprentice (race 1, who becomes a
// swordsman in form 1) and the mage (race 3), and two monsters, the slime
// (race 2) and the bat (race 4, flying), drawn as the sprite looks
// "unit\ch001" to "unit\ch004", with their skills in "btlSkill",
// "btlAbility" (a poison, the bat's poison trait 2, the command holds 4-7, a trait group, the
// census abilities 976, 977 and 983, a level grant, an instant revival and
// a life bonus, and the abilities of the actions' six sample skills 20-25:
// a basic attack, a poison strike, a guard, a push-back, a call and a heal),
// "btlRatio" (their durations and chances) and "btlEquip"; then the
// battle over the sample field: "btlMap" (map 1, the field "field_sample",
// and map 2, the hill "field_hill" on the same ground, each with the grid rows
// closing the cells under the two boxes and marking the water and the pool by
// the party's start), "btlEffect" (the entrances 100 and
// 101, and the actions' effects 200-205 of the sample skills), "btlAction" (the quakes of three of
// those effects), "btlImage"
// (a picture for every id the battle's drawers name: the
// shadow 1 and the ripple ring 10 on pictures of their own, the turn, won and
// lost banners 11-15 and their digits 148-157 on the sheet "battle\banner",
// the rest on the sheet "battle\hud") and the stages "btlS0001" (the
// party against three monsters round a free hot spot, two more joining at
// the party's first turn, a low-life script for the bat, won at player turn 3)
// and "btlS0002" (the party against eighteen monsters, a crowded frame), "btlS0003" (a duel of six
// a side, the lancer with the party) and "btlS0004" (the monk alone against a summoner, its monsters and a
// shell-turtle on a hill, a stage that can be lost, with a poison trap under the monk and a damage trap
// behind it that the monk finds).
// The first stage's party holds a hot spot under the apprentice, and the
// mage's trait is an aura that heals the units within two cells of it; a
// damage trap lies under the apprentice, a neutral hot spot under the mage,
// which it takes after two turns, and a hidden trap beside the poisoned bat.

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/CodePage.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/BtlMapWriter.h"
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
  v[6] = 10.0f;    // level divisor of the cost figures
  v[8] = 0.0f;     // added to the cost figures
  v[20] = 50.0f;   // level cap
  v[51] = -0.25f;  // affinity ratios A and B
  v[52] = 0.25f;
  v[56] = 0.1f;    // attribute ratio
  v[57] = 0.5f;    // kind pair ratio
  v[58] = 0.2f;    // kind 3 ratio
  v[26] = 1.0f;    // the monk finds the hidden traps on the four cells round it (area pattern 2)
  v[60] = 0.1f;    // the share of the maximum life a damage trap takes
  v[61] = 0.05f;   // hot-spot income: life share per held capacity, spirit share and its part kept
  v[62] = 0.05f;
  v[63] = 0.1f;
  v[64] = 0.05f;
  v[65] = 0.1f;    // the spirit share of a side holding no hot spot
  v[66] = 0.5f;
  v[70] = 0.5f;    // pop ratios
  v[71] = 0.25f;
  v[72] = 1.0f;    // pop range
  v[73] = 3.0f;
  v[76] = 0.5f;    // the computer's low life and low spirit: below half
  v[77] = 0.5f;
  v[84] = 1.5f;    // scale of large unit models
  // The computer's calls: a summoner calls within three cells of the party and surely so, up to eight
  // units on its side, one unit at each summoning, at every second chance.
  v[80] = 3.0f;
  v[81] = 8.0f;
  v[82] = 1.0f;
  v[112] = 0.4f;   // the summoners' low and lower life
  v[113] = 0.6f;
  v[120] = 1.0f;
  v[121] = 8.0f;
  v[122] = 0.5f;
  v[123] = 0.5f;
  return v;
}

// The texts the player meets in the battle's menus, questions, status panel and grid check, in the
// sample's language (a blank text is a present one, so every text shown is filled).
void FillPlayerTexts(std::vector<std::string>& t) {
  const std::pair<int, const char*> texts[] = {
      // The unit menus: their rows, helps, captions and questions.
      {11, "すべてのわざ"}, {14, "もどる"}, {17, "おわる"}, {20, "覚えたわざをすべて見る"},
      {23, "移動をとりやめる"}, {26, "このユニットの行動を終える"}, {27, "つかう"}, {28, "やめる"},
      {29, "もう移動できません"}, {30, "もう行動できません"}, {31, "いまは使えません"},
      {32, "もう行動できません"}, {33, "（なし）"}, {36, "%sの位置を決めてください"},
      {37, "わざをえらんでください"}, {41, "%sを置く場所を決めてください"},
      {42, "%sの移動をとりやめますか？"}, {45, "ターンを終了しますか？"}, {47, "戦いを終えますか？"},
      {49, "戦いをやりなおしますか？"},
      // The status panel: the grade, the labels of its rows and the special abilities.
      {64, "%s"}, {65, "%s+%d"}, {66, "%s-%d"}, {68, "陸"}, {69, "水"}, {70, "跳"}, {71, "飛"},
      {75, "体力"}, {76, "精神"}, {77, "攻撃"}, {78, "魔力"}, {87, "特性"},
      // The skill lists' effect lines: a blow to life by attack (81, by a share of life 83), to spirit by
      // magic (82, by a share 84), and the restores of life (85) and spirit (86).
      {81, "攻撃"}, {82, "魔法"}, {83, "割合攻撃"}, {84, "割合魔法"}, {85, "回復"}, {86, "精神回復"},
      // Rewards and the battle's notices.
      {90, "%sの守りがとけた"}, {105, "%sをつかまえた！"}, {111, "引き分け"}, {127, "%dゴールドを手に入れた"},
      {128, "%sは経験値%dを得た"},
      // The grid check's reasons.
      {140, "ユニットがいます"}, {141, "ユニットがいません"}, {142, "立ち入れません"},
      {143, "通り抜けられません"}, {144, "通り抜けられません"}, {145, "水辺ではありません"},
      {146, "気絶しています"}, {147, "生きています"}, {148, "精霊ではありません"}, {149, "ふさがれています"},
      {150, "グループがちがいます"}, {151, "あいだがふさがれています"}, {152, "高すぎます"},
      {153, "低すぎます"},
  };
  for (const auto& [id, text] : texts) t[id] = Sjis(text);
}

std::vector<std::string> Texts() {
  std::vector<std::string> t(214);
  FillPlayerTexts(t);
  t[2] = Sjis("？？？");
  t[3] = Sjis("０１２３４５６７８９");
  t[4] = Sjis("ＯＫ");
  t[5] = Sjis("％");
  t[44] = Sjis("ターン終了");
  t[46] = Sjis("勝利する");
  t[48] = Sjis("やりなおす");
  t[51] = Sjis("ステータス");
  t[72] = Sjis("コスト");
  t[101] = Sjis("%s！");
  t[102] = Sjis("%sを使った");
  t[88] = Sjis("%sは毒で%dのダメージ！");
  t[103] = Sjis("%sが戻ってきた！");
  t[107] = Sjis("%sたちの勝利！");
  // A flight's closing line, shown as it stands.
  t[108] = Sjis("戦いからにげだした……");
  // A unit's trait or notice over it: the unit's name on a small line above the words.
  t[122] = Sjis("%s\n%s");
  t[124] = Sjis("レベルダウン");
  t[125] = Sjis("レベルアップ！");
  t[138] = Sjis("%sを覚えた！");
  t[160] = Sjis("第%sターン");
  t[163] = Sjis("%sは経験値%dを得た");
  t[164] = Sjis("%sは経験値%dを得た　レベル%d→%d");
  t[195] = Sjis("魔物たちが現れた！");
  // The fright of the scare, the summoner's call and a dodged chance.
  t[114] = Sjis("魔物たちはおびえている");
  t[126] = Sjis("%sはひらりとかわした");
  t[197] = Sjis("まじない師が仲間を呼んだ！");
  // The call menu: its skill list's name pattern and heading, the "empty" row, its caption, its
  // column headings and the spirit sheet's labels, the joiner of two trait names and the elements.
  t[7] = "%s";
  t[12] = Sjis("わざ");
  t[34] = Sjis("なし");
  t[39] = Sjis("よびだす精霊をえらんでください");
  t[56] = Sjis("なまえ");
  t[57] = Sjis("費");
  t[58] = Sjis("維");
  const char* labels[8] = {"体力", "精神", "攻撃", "魔力", "移動", "水中", "跳躍", "特性"};
  for (int i = 0; i < 8; ++i) t[180 + i] = Sjis(labels[i]);
  t[189] = Sjis("・");
  t[190] = Sjis("属性");
  t[191] = Sjis("無");
  t[192] = Sjis("火");
  t[193] = Sjis("水");
  t[194] = Sjis("地");
  return t;
}

// The third text of a skill's name entry is the pattern its name is shown through where the battle names
// the action chosen (the caption over the target choice and the confirmation): the name as it is.
const std::string kShown = "%s";

std::vector<testkit::NameEntry> Names() {
  return {
      {7, {Sjis("ほのお"), Sjis("小さな炎を放つ"), Sjis("%s（火）")}},
      {8, {Sjis("みずでっぽう"), Sjis("水を勢いよく放つ"), kShown}},
      {2010, {Sjis("見習い剣士"), Sjis("剣を学びはじめた若者")}},
      {2011, {Sjis("剣士"), Sjis("剣の腕を磨いた戦士")}},
      {2020, {Sjis("スライム"), Sjis("ぷるぷるした魔物")}},
      {2030, {Sjis("見習い魔法使い"), Sjis("炎と水を操る学生")}},
      {2040, {Sjis("コウモリ"), Sjis("洞窟を飛びまわる魔物")}},
      {1, {Sjis("こうげき"), Sjis("手にした武器で打つ"), kShown}},
      {20, {Sjis("なぐる"), Sjis("こぶしで打つ"), kShown}},
      {21, {Sjis("どくのキバ"), Sjis("毒をもつキバでかみつく"), kShown}},
      {22, {Sjis("まもる"), Sjis("味方の盾になる"), kShown}},
      {23, {Sjis("つきとばし"), Sjis("相手を押しもどす"), kShown}},
      {24, {Sjis("なかまをよぶ"), Sjis("仲間を呼びよせる"), kShown}},
      {25, {Sjis("いやし"), Sjis("傷をいやす"), kShown}},
      {979, {Sjis("いやしのオーラ"), Sjis("まわりの味方の傷をいやす")}},
      // The call skill, the three callable spirits and their traits.
      {26, {Sjis("しょうかん"), Sjis("精霊を呼びだす"), Sjis("%sをよぶ")}},
      {2050, {Sjis("ほのおの精"), Sjis("火をまとう精霊")}},
      {2060, {Sjis("みずの精"), Sjis("水をまとう精霊")}},
      {2070, {Sjis("だいちの精"), Sjis("岩をまとう精霊")}},
      // Kind 0, the monster a fusion makes.
      {2000, {Sjis("新しい妖怪"), Sjis("合成で生まれかわった妖怪")}},
      {2080, {Sjis("やり使い"), Sjis("槍で突き、精霊を呼ぶ")}},
      {2090, {Sjis("めばえ"), Sjis("草むらに芽ぶいた小さな魔物")}},
      {27, {Sjis("つき"), Sjis("槍でひと突きする"), kShown}},
      // The hill's party member and the summoner (race 10 and race 900).
      {2100, {Sjis("見習い僧"), Sjis("祈りで仲間を支える")}},
      {11000, {Sjis("まじない師"), Sjis("魔物を呼びよせる")}},
      {340, {Sjis("あつい体"), Sjis("ふれた相手をやけどさせる")}},
      {341, {Sjis("はやい足"), Sjis("すばやく動く")}},
      // The shop's goods (the game-menu items of btlItem).
      {1001, {Sjis("どうのつるぎ"), Sjis("銅をきたえた軽い剣")}},
      {1002, {Sjis("ほのおのおふだ"), Sjis("炎の力をこめたおふだ")}},
      {1003, {Sjis("やくそう"), Sjis("傷をすこしいやす草")}},
      {1005, {Sjis("ちず"), Sjis("このあたりの地図")}},
      // The traits the status panel lists: the bat's poison and the mage's healing aura.
      {2, {Sjis("どくの体"), Sjis("毎ターン体力を少しずつ失う")}},
      {330, {Sjis("いやしの輪"), Sjis("まわりの味方の傷をいやす")}},
  };
}

std::string Experience() {
  // 10 to reach level 2, then each level needs 50 % more, 20 % more from level 11, 10 % from 31.
  return testkit::MakeFld1(testkit::ExpRecord(1, 0, 10.0f) + testkit::ExpRecord(2, 11, 1.5f) +
                               testkit::ExpRecord(11, 31, 1.2f) + testkit::ExpRecord(31, 51, 1.1f),
                           12);
}

std::string WithWords(std::string r, std::initializer_list<std::pair<size_t, uint32_t>> words);

// A "btlDifficulty" record with its pairs (k, c): the player's figures at words 2 and 3, the others'
// at 4 and 5 (a figure becomes figure x k + c + figure), and the restore values at 8 and 9.
std::string Difficulty(int32_t value, uint8_t flags, float pop_a, float pop_b, const char* name,
                       std::array<float, 4> pairs = {}, std::array<float, 2> restore = {}) {
  std::string r = testkit::DifficultyRecord(value, flags, pop_a, pop_b, Sjis(name));
  return WithWords(r, {{2, testkit::FloatWord(pairs[0])}, {3, testkit::FloatWord(pairs[1])},
                       {4, testkit::FloatWord(pairs[2])}, {5, testkit::FloatWord(pairs[3])},
                       {8, testkit::FloatWord(restore[0])}, {9, testkit::FloatWord(restore[1])}});
}

std::string Difficulties() {
  // The normal difficulty changes no figure; the easier ones lift the party's and lower the monsters',
  // the hard one the other way round.
  return testkit::MakeFld1(
      Difficulty(-2, 0, -0.5f, -0.5f, "とてもやさしい", {0.5f, 2.0f, -0.5f, -2.0f}, {0.5f, 0.5f}) +
          Difficulty(-1, 0, -0.25f, -0.25f, "やさしい", {0.25f, 1.0f, -0.25f, -1.0f}, {0.25f, 0.0f}) +
          Difficulty(0, 0, 0.0f, 0.0f, "ふつう") +
          Difficulty(1, 1, 0.5f, 0.5f, "むずかしい", {-0.25f, 0.0f, 0.25f, 1.0f}),
      72);
}

// A "btlRace" record: keys, moves and jump, then life, spirit, attack and mental as base values, growth
// and additions, then the cost fields: the bases of the cost and of the upkeep, then their growths.
// Bit 1 of the flag word at byte 12 keeps the base values as they are, whatever the level and the
// individual values.
std::string Race(int32_t race, int32_t form, int32_t level, const std::array<float, 4>& base, float growth,
                 const std::array<float, 4>& costs = {}, uint32_t flags = 0) {
  std::vector<uint32_t> w{static_cast<uint32_t>(race), static_cast<uint32_t>(form), static_cast<uint32_t>(level), flags,
                          4u | (2u << 16), 1u};
  for (float v : base) w.push_back(testkit::FloatWord(v));
  for (int i = 0; i < 4; ++i) w.push_back(testkit::FloatWord(growth));
  for (int i = 0; i < 4; ++i) w.push_back(testkit::FloatWord(0.0f));
  for (float v : costs) w.push_back(testkit::FloatWord(v));
  return testkit::WordRecord(w, 88);
}

std::string Races() {
  // The swordsman (the apprentice's form 1) and the two monsters cost spirit each turn they stay.
  return testkit::MakeFld1(Race(1, 0, 0, {30, 10, 8, 6}, 1.0f) + Race(1, 1, 0, {40, 12, 11, 8}, 1.2f, {0, 2, 0, 0.5f}) +
                               Race(2, 0, 0, {20, 4, 5, 2}, 0.5f, {3, 1, 0.5f, 0.2f}) +
                               Race(3, 0, 0, {24, 16, 5, 10}, 0.9f) +
                               Race(4, 0, 0, {14, 6, 6, 3}, 0.6f, {4, 1, 0.5f, 0.25f}) +
                               // The lancer, who thrusts and calls spirits, and the sprout, a monster
                               // of life 1 whatever its level (its values fixed).
                               Race(8, 0, 0, {28, 12, 9, 7}, 1.0f) + Race(9, 0, 0, {1, 2, 3, 1}, 0.0f, {}, 2) +
                               // The callable spirits (never placed by the stages): two of grade 0
                               // and one of grade 11, whose upkeep no party member can pay.
                               Race(5, 0, 0, {18, 8, 7, 4}, 0.7f, {0, 3, 0, 0.1f}) +
                               Race(6, 0, 0, {16, 9, 5, 6}, 0.7f, {0, 4, 0, 0.1f}) +
                               Race(7, 0, 11, {30, 12, 9, 9}, 0.8f, {0, 60, 0, 0.1f}) +
                               // The hill's young monk; on the other side a shell-turtle, who hides in its shell, and
                               // the summoner who calls slimes to its side.
                               Race(10, 0, 0, {40, 14, 4, 8}, 0.5f) + Race(11, 0, 0, {22, 6, 5, 3}, 0.6f) +
                               Race(900, 0, 0, {40, 20, 10, 8}, 1.0f),
                           88);
}

// A skill entry of a "btlUnit" record: the skill, the level it needs and its value.
struct SkillEntry {
  uint32_t skill, level, value;
};

// A "btlUnit" record: keys, the look "unit\ch<look>" drawn at scale 1, the hover height, the flag word
// (bit 0 party member, bit 1 monster, bit 3 flying) and the skill entries.
std::string Unit(int32_t race, int32_t form, uint32_t flags, int32_t look, std::vector<SkillEntry> skills,
                 float hover = 0.0f, uint32_t traits = 0) {
  std::vector<uint32_t> w(38 + 3 * 7, 0);
  w[0] = static_cast<uint32_t>(race);
  w[1] = static_cast<uint32_t>(form);
  w[2] = static_cast<uint32_t>(look);
  w[3] = testkit::FloatWord(1.0f);  // model scale
  w[4] = testkit::FloatWord(1.0f);  // body scale
  w[6] = testkit::FloatWord(1.0f);  // height scale
  w[10] = testkit::FloatWord(hover);
  w[15] = flags;
  w[17] = traits;  // trait set A
  for (size_t i = 0; i < skills.size() && i < 7; ++i) {
    w[38 + 3 * i] = skills[i].skill;
    w[39 + 3 * i] = skills[i].level;
    w[40 + 3 * i] = skills[i].value;
  }
  return testkit::WordRecord(w, 236);
}

// A record with some of its 32-bit words (by word index) set to other values, little-endian.
std::string WithWords(std::string r, std::initializer_list<std::pair<size_t, uint32_t>> words) {
  for (const auto& [at, value] : words)
    for (int b = 0; b < 4; ++b) r[4 * at + b] = static_cast<char>((value >> (8 * b)) & 0xff);
  return r;
}

// A callable spirit's "btlUnit" record: callable (bit 1) and listed (bit 2), its look, element,
// two trait ids and skills. A companion (bit 0) is also the party's own: the battle record holds a
// unit data of it from the start, which the party's screens list.
std::string Spirit(int32_t race, int32_t look, int32_t element, uint32_t trait_a, uint32_t trait_b,
                   std::vector<SkillEntry> skills, bool companion = false) {
  return WithWords(Unit(race, 0, (companion ? 1 : 0) | 2 | 4, look, std::move(skills)),
                   {{12, static_cast<uint32_t>(element)}, {17, trait_a}, {18, trait_b}});
}

std::string Units() {
  const uint32_t member = 1, monster = 2, flying = 8;
  // The entries' values are the computer's weights, as float words.
  const uint32_t once = testkit::FloatWord(1.0f), twice = testkit::FloatWord(2.0f);
  // The party's skills reach every ability kind: the apprentice pushes (23) and cleanses (30), the mage
  // fells (31) and feints (35), the lancer scares (32) and cheers (34); the slime pushes too and the bat
  // feints, where the computer's scoring may choose them.
  return testkit::MakeFld1(Unit(1, 0, member, 1, {{1, 1, once}, {7, 5, twice}, {23, 1, once}, {30, 1, once}}) +
                               Unit(1, 1, 0, 1, {{1, 1, once}, {7, 1, twice}, {23, 1, once}, {30, 1, once}}) +
                               Unit(2, 0, monster, 2, {{1, 1, once}, {8, 3, twice}, {23, 1, once}}) +
                               Unit(3, 0, member, 3, {{1, 1, once}, {7, 1, twice}, {8, 4, twice}, {31, 1, once},
                                                      {35, 1, once}}, 0.0f, 330) +
                               Unit(4, 0, monster | flying, 4, {{1, 1, once}, {35, 1, once}}, 1.0f, 2) +
                               Unit(8, 0, member, 1, {{27, 1, once}, {26, 1, once}, {28, 1, once}, {29, 1, once},
                                                      {32, 1, once}, {34, 1, once}}) +
                               Unit(9, 0, monster, 2, {{1, 1, once}}) +
                               // The spirits: callable and listed, their portraits small pictures of
                               // the HUD sheet (image ids 212, 213 and 216), which also name their
                               // bodies when called (sprite\unit\ch212 ... ch216: the walker); their
                               // elements (byte 48) fire 1, water 2 and earth 3; their traits
                               // (bytes 68 and 72) only named.
                               Spirit(5, 212, 1, 340, 341, {{7, 1, once}, {1, 1, once}}) +
                               // Water and earth are the party's monster companions; each has one
                               // trait set, so that making their unit data draws no chance.
                               Spirit(6, 213, 2, 340, 0, {{8, 1, once}, {1, 1, once}, {7, 5, once}}, true) +
                               Spirit(7, 216, 3, 0, 341, {{1, 1, once}}, true) +
                               // The monk prays where it stands (skill 38), trains (36), flees (33) and
                               // cleanses (30); the
                               // shell-turtle bites (1) or hides in its shell (39), drawn as the bat; the
                               // summoner strikes with the lancer's blow (27) or calls (37), drawn as the slime.
                               Unit(10, 0, member, 3, {{1, 1, once}, {38, 1, once}, {36, 1, once}, {33, 1, once},
                                                       {30, 1, once}}) +
                               Unit(11, 0, monster, 4, {{1, 1, once}, {39, 1, twice}}) +
                               Unit(900, 0, monster, 2, {{27, 1, once}, {37, 1, twice}}) +
                               // Kind 0: the monster a fusion makes, only named (the fusion's
                               // preview calls the result by it).
                               Unit(0, 0, 0, 2, {}),
                           236);
}

// A "btlSkill" record: id, kind (1 the plain attack, 2 a skill), attribute, the groups it aims at, its
// range and area (diamond pattern numbers, at bytes 20 and 24), its abilities at byte 40 and the
// usage word at byte 124.
std::string Skill(uint32_t id, uint32_t kind, uint32_t attribute, uint32_t targets, uint32_t range = 2,
                  uint32_t area = 1) {
  std::vector<uint32_t> w(34, 0);
  w[0] = id;
  w[1] = kind;
  w[2] = attribute;
  w[3] = targets;
  w[5] = range;
  w[6] = area;
  w[31] = kind;
  return testkit::WordRecord(w, 136);
}

// The kind in the usage word's low byte (byte 124) tells the computer whom a skill is for: the units
// below the low-life share (2), those a cleansing cures (3), those lacking the condition it gives (4),
// anyone in its area (6), the units that moved or acted this turn (8) or the units of another side (9).
// A skill the computer never aims keeps 2: it waits for a hurt unit.
constexpr uint32_t kForHurt = 2, kForCured = 3, kForLacking = 4, kForAnyone = 6, kForActed = 8, kForFoes = 9;

// A skill that an action plays: its ability id at byte 40, its effect number at 84 (the sample's
// effect 180 + id, whose "btlAction" entry may quake the screen), whom the computer aims it at (byte
// 124) and its two flag words at 128 and 132.
std::string ActionSkill(uint32_t id, uint32_t targets, uint32_t ability, uint32_t aim, uint32_t flags_a,
                        uint32_t flags_b = 0) {
  std::vector<uint32_t> w(34, 0);
  w[0] = id;
  w[1] = 2;
  w[3] = targets;
  w[10] = ability;
  w[21] = 180 + id;
  w[31] = aim;
  w[32] = flags_a;
  w[33] = flags_b;
  return testkit::WordRecord(w, 136);
}

// A call skill (bit 0x40 of the first flag word) that calls the chosen spirit (ability 720) within
// two cells, its cost the spirit's upkeep (-102 at byte 28).
std::string CallSkill(uint32_t id, uint32_t targets) {
  return WithWords(ActionSkill(id, targets, 720, kForHurt, 0x40), {{5, 2}, {6, 1}, {7, testkit::FloatWord(-102.0f)}});
}

// The lancer's plain attack: the basic attack's blow (ability 630) as a kind-1 skill, so it is the
// unit's default action, reaching the four cells next to it.
std::string Strike(uint32_t id, uint32_t targets) {
  return WithWords(ActionSkill(id, targets, 630, kForFoes, 0x1), {{1, 1}, {5, 2}, {6, 1}, {31, 1}});
}

// The skills, abilities and names that reach the turn's rarer paths (below).
std::string PathSkills();
std::string PathAbilities();

std::string Skills() {
  const uint32_t others = 1u << 29;  // every group but the user's
  const uint32_t own = 1u << 28;     // the user's own group
  const uint32_t hostile = 0x1;
  // The plain attack strikes with a light blow by attack (631), the fire and the water with the blow
  // by magic (640), each played by its own effect (180 + id) next to the user.
  const auto blow = [](std::string r, uint32_t ability, uint32_t id) {
    return WithWords(std::move(r), {{10, ability}, {21, 180 + id}, {32, 0x1}});
  };
  const auto at_foes = [](std::string r) { return WithWords(std::move(r), {{31, kForFoes}}); };
  // The actions' sample skills: a basic attack, a poison strike, a guard, a push-back (offered to the
  // apprentice and the slime), a call and a heal.
  return testkit::MakeFld1(blow(Skill(1, 1, 0, others), 631, 1) + at_foes(blow(Skill(7, 2, 1, others), 640, 7)) +
                               at_foes(blow(Skill(8, 2, 2, others), 640, 8)) + ActionSkill(20, others, 630, kForFoes, hostile) +
                               ActionSkill(21, others, 652, kForLacking, hostile) + ActionSkill(22, own, 654, kForLacking, 0) +
                               WithWords(ActionSkill(23, others, 750, kForFoes, hostile), {{5, 2}, {6, 1}}) +
                               ActionSkill(24, own, 720, kForHurt, 0) + ActionSkill(25, own, 670, kForHurt, 0) +
                               CallSkill(26, own) + Strike(27, others) + PathSkills(),
                           136);
}

// ---- abilities, their durations and the equipment ----

// A "btlAbility" record: id, kind, then the words from byte 12 on (flags, members, rates), next id.
std::string AbilityRecord(uint32_t id, uint32_t kind, std::vector<uint32_t> from12 = {}, uint32_t next = 0) {
  std::vector<uint32_t> words{id, 0, kind};
  words.insert(words.end(), from12.begin(), from12.end());
  words.resize(14, 0);
  words[13] = next;
  return testkit::WordRecord(words, 56);
}

std::string Abilities() {
  const uint32_t innate = 50;  // held for good
  const uint32_t half = testkit::FloatWord(0.5f);
  const uint32_t quarter = testkit::FloatWord(0.25f);
  std::string r;
  r += AbilityRecord(1, 1, {1, 1});                            // poison: timed, replaces itself, halves
  // The bat's trait, a poison: a tenth of its life each upkeep of its side (the share at byte
  // 32).
  r += AbilityRecord(2, innate, {0, 0, 0, 0, 0, testkit::FloatWord(0.1f), 0});
  // The poison strike's poison: timed (kind 3), replacing itself, a tenth of the life each upkeep.
  r += AbilityRecord(3, 3, {1, 1, 0, 0, 0, testkit::FloatWord(0.1f), 0});
  r += AbilityRecord(4, 4);                                    // holds moving and the first commands back
  r += AbilityRecord(5, 5, {0, 0, 0, 0, 0, half});             // moving or the commands, by chance
  r += AbilityRecord(6, 6, {0, 0, 0, 0, 0, quarter});          // the first commands, by chance
  r += AbilityRecord(7, 7);                                    // holds command 2 back
  r += AbilityRecord(100, 0, {976, 977, 0, 0});                // a trait set: a group of two
  r += AbilityRecord(300, 56);                                 // granted when the level changes
  r += AbilityRecord(310, 57, {0, 0, 0, 0, quarter});          // a chance of instant revival
  r += AbilityRecord(320, 24, {0, 0, 0, 0, 0, testkit::FloatWord(5.0f)});  // life +5: stat 0, addend 5
  // The mage's aura: a twentieth of life and 1 more to the units within two cells (area 3).
  r += AbilityRecord(330, 51, {0, 0, 3, 0, testkit::FloatWord(0.05f), testkit::FloatWord(1.0f)});
  // The actions' abilities: a hit (63), a condition given (65: poison 3, guard 4, with the item's own
  // chance NaN so the ratios decide), a push-back (75), a call (72) and a restore of life (67, a
  // third of the maximum and 2 more).
  const uint32_t nan = testkit::FloatWord(NAN);
  r += AbilityRecord(630, 63, {0, 0, 0, 0, testkit::FloatWord(1.0f), 0});
  r += AbilityRecord(652, 65, {3, 0, 0, 0, nan});
  r += AbilityRecord(654, 65, {4, 0, 0, 0, nan});
  r += AbilityRecord(670, 67, {0, 0, 0, 0, testkit::FloatWord(0.33f), testkit::FloatWord(2.0f)});
  r += AbilityRecord(720, 72, {2, 0, 0, 0});
  r += AbilityRecord(750, 75, {1, 0, 0, 0});
  r += AbilityRecord(976, innate);
  r += AbilityRecord(977, innate);
  r += AbilityRecord(983, innate);
  r += PathAbilities();
  return testkit::MakeFld1(r, 56);
}

// ---- the skills that reach the turn's rarer paths ----

// The lancer's charge: it walks first (its first ability, 760, of kind 76), then strikes with the
// basic attack's blow (760 leads on to 630), reaching the four cells next to it. Its second wind heals
// itself for 3 spirit (flat, at byte 28) and goes on while it is guarded or held (flag 0x4000000).
//
// Then one skill for each ability kind the other skills leave out: a cleansing that takes poison (30,
// kind 66), a death blow (31, 69), a scare that frightens monsters (32, 73), a flight that ends the
// battle where retiring is allowed (33, 74, aimed at the user's own cell), a cheer that lets a unit act
// again (34, 77), a feint the target may see through (35, 78) and a training that raises the level of the
// user or of a unit of its own next to it (36, 79). The summoner's call (37) is a call of the computer's
// summoning kind (7, the usage word's low byte) that places (0x80000000) a unit of the stage's minions on
// a free cell; the monk's prayer (38) heals round it where it stands (0x200, friendly 0x4).
// The shell-turtle's hiding (39) guards itself (condition 4, its own cell alone: 0x4000) through the
// party's turn and holds its skills back (condition 7) through its own next turn as well, so it only
// bites then; the computer takes it (kind 4) only while the turtle is not guarded yet.
std::string Near(std::string skill) { return WithWords(std::move(skill), {{5, 2}, {6, 1}}); }
std::string PathSkills() {
  const uint32_t others = 1u << 29, own = 1u << 28, hostile = 0x1;
  return WithWords(ActionSkill(28, 1u << 29, 760, kForFoes, 0x1), {{5, 2}, {6, 1}}) +
         WithWords(ActionSkill(29, 1u << 28, 670, kForHurt, 0x4000000), {{7, testkit::FloatWord(3.0f)}}) +
         // Each reaches the four cells next to its user and the user's own; the flight is the user's alone,
         // the scare frightens the monsters round a cell.
         Near(ActionSkill(30, own, 766, kForCured, 0)) + Near(ActionSkill(31, others, 769, kForFoes, hostile)) +
         WithWords(ActionSkill(32, others, 773, kForFoes, hostile), {{5, 3}, {6, 2}}) +
         WithWords(ActionSkill(33, own, 774, kForHurt, 0), {{5, 1}, {6, 1}}) + Near(ActionSkill(34, own, 777, kForActed, 0)) +
         Near(ActionSkill(35, others, 778, kForFoes, hostile)) + Near(ActionSkill(36, own, 779, kForAnyone, 0)) + WithWords(ActionSkill(37, own, 720, 7, 0x80000040u), {{5, 2}, {6, 1}}) +
         WithWords(ActionSkill(38, own, 670, kForHurt, 0x200, 0x4), {{5, 1}, {6, 2}}) +
         WithWords(ActionSkill(39, own, 656, kForLacking, 0x4000), {{5, 1}, {6, 1}});
}
std::string PathAbilities() {
  const uint32_t half = testkit::FloatWord(0.5f), quarter = testkit::FloatWord(0.25f);
  // Kind 66 takes condition -1 (poison 2 and 3); 69 fells the target (param 1 zero); 78's value A is
  // the chance against a small unit, B against a large one; 79 raises the level by one.
  const uint32_t nan = testkit::FloatWord(NAN);
  // The shell: the guard (condition 4, as 654 gives it), then condition 7, which the stages' other skills
  // never give, so its longer hold on a computer unit changes no other battle.
  return AbilityRecord(656, 65, {4, 0, 0, 0, nan}, 655) + AbilityRecord(655, 65, {7, 0, 0, 0, nan}) +
         AbilityRecord(760, 76, {}, 630) + AbilityRecord(766, 66, {0xffffffffu, 0}) + AbilityRecord(769, 69, {0}) +
         AbilityRecord(773, 73) + AbilityRecord(774, 74) + AbilityRecord(777, 77) +
         AbilityRecord(778, 78, {0, 0, 0, 0, half, quarter}) + AbilityRecord(779, 79, {1}) +
         // The blow by magic: the user's mental power against life (kind 64); the plain attack's light
         // blow, a quarter of the attack, so that the lone monk on the hill lasts some turns.
         AbilityRecord(640, 64, {0, 0, 0, 0, testkit::FloatWord(1.0f), 0}) +
         AbilityRecord(631, 63, {0, 0, 0, 0, testkit::FloatWord(0.25f), 0});
}
std::vector<testkit::NameEntry> PathNames() {
  return {
      {28, {Sjis("とっしん"), Sjis("かけよって槍で突く"), kShown}},
      {29, {Sjis("ふんばり"), Sjis("おさえられても傷をいやす"), kShown}},
      {30, {Sjis("きよめ"), Sjis("毒をはらう"), kShown}},
      {31, {Sjis("とどめ"), Sjis("相手をひと息にたおす"), kShown}},
      {32, {Sjis("おどかし"), Sjis("魔物をおびえさせる"), kShown}},
      {33, {Sjis("にげる"), Sjis("戦いからにげだす"), kShown}},
      {34, {Sjis("はげまし"), Sjis("もう一度うごけるようにする"), kShown}},
      {35, {Sjis("みきり"), Sjis("見切られなければ当たる"), kShown}},
      {36, {Sjis("きたえる"), Sjis("レベルをひとつ上げる"), kShown}},
      {37, {Sjis("なかまよび"), Sjis("魔物を呼びよせる"), kShown}},
      {38, {Sjis("いのり"), Sjis("まわりの味方をいやす"), kShown}},
      {39, {Sjis("からにこもる"), Sjis("こうらにこもって身をまもる"), kShown}},
      {2110, {Sjis("いしがめ"), Sjis("かたいこうらの魔物")}},
  };
}

// A "btlRatio" record of an action's condition: id, the three duration ranges, then the five chances
// from byte 28 (the last two carried along unread).
std::string ActionRatio(uint32_t id, std::array<uint32_t, 6> turns, std::array<float, 3> chances) {
  std::vector<uint32_t> w{id, turns[0], turns[1], turns[2], turns[3], turns[4], turns[5]};
  for (float c : chances) w.push_back(testkit::FloatWord(c));
  w.push_back(testkit::FloatWord(1.0f));
  w.push_back(testkit::FloatWord(1.0f));
  return testkit::WordRecord(w, 48);
}

std::string Ratios() {
  // id, then the player, computer and halved ranges {min, max}.
  // Condition 1's chances (at 28) are the death blow's: half against the party, sure against a small
  // monster, a tenth against a large one.
  return testkit::MakeFld1(ActionRatio(1, {2, 4, 3, 5, 2, 3}, {0.5f, 1.0f, 0.1f}) +
                               testkit::WordRecord({4, 1, 0, 1, 0, 1, 0}, 48) +
                               testkit::WordRecord({5, 2, 0, 2, 0, 1, 0}, 48) +
                               testkit::WordRecord({6, 1, 2, 1, 2, 1, 0}, 48) +
                               // Condition 7 holds a computer unit through its side's next turn.
                               testkit::WordRecord({7, 1, 0, 2, 0, 1, 0}, 48) +
                               // The actions' conditions: the durations, then at 28 the chances for
                               // the player's group, the others and the large units.
                               ActionRatio(3, {2, 3, 2, 3, 1, 2}, {0.5f, 0.5f, 0.25f}) +
                               ActionRatio(654, {1, 1, 1, 1, 1, 1}, {1.0f, 1.0f, 1.0f}),
                           48);
}

std::string Equipment() {
  // equipment id, ability list id
  return testkit::MakeFld1(testkit::WordRecord({1, 310}, 8) + testkit::WordRecord({2, 320}, 8), 8);
}

// ---- the battle over the sample field ----

// The sample field as scripts/make-sample-field cuts its walk mesh: 80 x 80 from -40, cells of 5, the
// two boxes and the water left out, as (x0, z0, x1, z1).
constexpr float kFieldLow = -40.0f;
constexpr float kFieldCell = 5.0f;
constexpr int kFieldCells = 16;
constexpr std::array<float, 4> kFieldBoxes[] = {{-15, 0, -5, 10}, {17, 13, 23, 19}};
constexpr std::array<float, 4> kFieldWater = {0, -30, 35, 10};
// The pool half a unit deep by the party's start (battle cell (2, 12)), which the walk mesh keeps.
constexpr std::array<float, 4> kFieldPool = {-30, -25, -25, -20};

bool Overlaps(const std::array<float, 4>& area, int column, int row) {
  const float x0 = kFieldLow + static_cast<float>(column) * kFieldCell, z0 = kFieldLow + static_cast<float>(row) * kFieldCell;
  return x0 < area[2] && area[0] < x0 + kFieldCell && z0 < area[3] && area[1] < z0 + kFieldCell;
}

// The grid's line y runs against world z: line 0 is the far edge (z 35 to 40).
std::vector<std::string> FieldGridRows() {
  std::vector<std::string> rows;
  for (int y = 0; y < kFieldCells; ++y) {
    const int row = kFieldCells - 1 - y;
    std::string line;
    for (int x = 0; x < kFieldCells; ++x) {
      char c = ' ';
      for (const auto& box : kFieldBoxes)
        if (Overlaps(box, x, row)) c = 'x';
      if (c == ' ' && (Overlaps(kFieldWater, x, row) || Overlaps(kFieldPool, x, row))) c = 'w';
      line += c;
    }
    rows.push_back(line);
  }
  return rows;
}

std::string BattleMaps() {
  // The grid lies on the walk mesh's own box: no offset, no extension. The hill (map 2) is the same ground
  // under another sky, so it has the same grid.
  std::vector<testkit::BtlMapRecord> records;
  for (const auto& [number, name] : {std::pair{1, "field_sample"}, std::pair{2, "field_hill"}}) {
    records.push_back(testkit::MapBlock(number, name));
    records.push_back(testkit::OriginRow(0, 0, 0));
    records.push_back(testkit::ExtensionRow(0, 0));
    for (const std::string& row : FieldGridRows()) records.push_back(testkit::GridRow(row));
  }
  return testkit::MakeFld1(testkit::MakeBtlMap(records), 64);
}

std::string BattleEffects() {
  // The entrances: 100 for the computer's units, 101 for the player's, at the unit's first point.
  std::string r;
  for (int32_t number : {100, 101}) {
    testkit::EffectRecordFields f;
    f.number = number;
    f.scale = 4.0f;
    r += testkit::EffectRecord(f, 116);
  }
  // The actions' effects, each for its skill (the second key): a blow, a poison cloud, a guard's
  // shield, a push, a summoning circle, a healing light, the spirit call's circle and the lancer's
  // thrust, the lights of the skills 30 to 39, and the plain attack's, the fire's and the water's blows,
  // each with one hit at 0.3 s.
  for (const auto& [number, skill] : std::vector<std::pair<int32_t, int32_t>>{
           {200, 20}, {201, 21}, {202, 22}, {203, 23}, {204, 24}, {205, 25}, {206, 26}, {207, 27}, {210, 30},
           {211, 31}, {212, 32}, {213, 33}, {214, 34}, {215, 35}, {216, 36}, {217, 37}, {218, 38}, {219, 39},
           {181, 1}, {187, 7}, {188, 8}}) {
    testkit::EffectRecordFields f;
    f.number = number;
    f.variant = skill;
    f.time = 0.6f;
    f.hits[0] = 0.3f;
    r += testkit::EffectRecord(f, 116);
  }
  return testkit::MakeFld1(r, 116);
}

// The battle's pictures on the HUD sheet that make-sample-battle draws: the caption plate, centred
// on its band, two cell pictures and the marks over the units and the hot spot; and the unit shadow and
// the ripple ring, whole pictures of their own; and the height display's glyphs.
std::string BattleImages() {
  const std::string sheet = "battle\\hud", banners = "battle\\banner";
  std::string r;
  // Written in id order, as the table keeps them. A NaN anchor centres the picture on its point.
  r += testkit::ImageRecord(1, NAN, NAN, 0, 0, 64, 64, "battle\\shadow");
  r += testkit::ImageRecord(2, NAN, NAN, 0, 0, 256, 40, sheet);
  r += testkit::ImageRecord(3, NAN, NAN, 0, 48, 64, 112, sheet);
  // The cell marks of a unit that can act (6) and of one that cannot (7).
  r += testkit::ImageRecord(6, NAN, NAN, 64, 48, 128, 112, sheet);
  r += testkit::ImageRecord(7, NAN, NAN, 0, 128, 64, 192, sheet);
  r += testkit::ImageRecord(10, NAN, NAN, 0, 0, 64, 64, "battle\\ring");
  // The turn banners: the player's hangs left of its point at the layout's right edge (the turn number
  // goes left of its "TURN"), the computer's right of its point at the left edge; the won and lost
  // words, and the badge under the won banner's turn count.
  r += testkit::ImageRecord(11, -256, 0, 0, 0, 256, 112, banners);
  r += testkit::ImageRecord(12, 0, 0, 0, 112, 256, 168, banners);
  r += testkit::ImageRecord(13, NAN, NAN, 0, 168, 256, 232, banners);
  r += testkit::ImageRecord(14, NAN, NAN, 0, 232, 256, 296, banners);
  r += testkit::ImageRecord(15, NAN, NAN, 0, 296, 96, 376, banners);
  // The affinity display's two fonts of 12 x 16 glyphs: digits 0 to 9, plus, minus and percent, for a
  // gain (100 to 112) and a loss (113 to 125). The display puts the digits' run and the sign so that they
  // end at their points and the percent mark at the point the digits end at, so the digits and the sign
  // hang left of their points and the percent mark right of its own.
  for (int32_t font = 0; font < 2; ++font)
    for (int32_t glyph = 0; glyph < 13; ++glyph)
      r += testkit::ImageRecord(100 + 13 * font + glyph, glyph == 12 ? 0.0f : -12.0f, -8.0f, 12.0f * glyph,
                                192.0f + 16 * font, 12.0f * (glyph + 1), 208.0f + 16 * font, sheet);
  // The height display's glyphs in a row along the upper half's foot: the digits 0 to 9 (126 to 135),
  // the decimal mark (136) and the unit mark (137). The display puts each digit where the digit ends, the
  // decimal mark where it is centred and the unit mark where it begins, so the digits hang left of their
  // points, the unit mark right of its own.
  for (int32_t glyph = 0; glyph < 12; ++glyph)
    r += testkit::ImageRecord(126 + glyph, glyph < 10 ? -16.0f : glyph == 10 ? -8.0f : 0.0f, -8.0f, 16.0f * glyph,
                              112, 16.0f * (glyph + 1), 128, sheet);
  // The status panel's small digits 0 to 9 (12 x 16) and the banners' digits (24 x 32).
  for (int32_t digit = 0; digit < 10; ++digit)
    r += testkit::ImageRecord(138 + digit, NAN, NAN, 64.0f + 12 * digit, 176, 64.0f + 12 * (digit + 1), 192, sheet);
  for (int32_t digit = 0; digit < 10; ++digit)
    r += testkit::ImageRecord(148 + digit, NAN, NAN, 24.0f * digit, 376, 24.0f * (digit + 1), 408, banners);
  // The element icons 0 to 3 (20 x 20, two by two).
  for (int32_t element = 0; element < 4; ++element)
    r += testkit::ImageRecord(200 + element, NAN, NAN, 208.0f + 20 * (element % 2), 128.0f + 20 * (element / 2),
                              228.0f + 20 * (element % 2), 148.0f + 20 * (element / 2), sheet);
  // The side markers, a hot spot's pips (plain, gained, lost).
  r += testkit::ImageRecord(212, NAN, NAN, 128, 48, 144, 64, sheet);
  r += testkit::ImageRecord(213, NAN, NAN, 144, 48, 160, 64, sheet);
  r += testkit::ImageRecord(214, NAN, NAN, 160, 48, 172, 60, sheet);
  r += testkit::ImageRecord(215, NAN, NAN, 176, 48, 188, 60, sheet);
  r += testkit::ImageRecord(216, NAN, NAN, 192, 48, 204, 60, sheet);
  // The status panel's corner, right and down from the layout's top left, and its two figure plates,
  // left of and above their point at the layout's right edge, where the digits end.
  r += testkit::ImageRecord(221, 0, 0, 64, 128, 112, 176, sheet);
  r += testkit::ImageRecord(222, -96, -24, 112, 128, 208, 152, sheet);
  r += testkit::ImageRecord(223, -96, -24, 112, 152, 208, 176, sheet);
  // The condition icons' backing and the icons of conditions 1 to 26 (16 x 16, thirteen to a row).
  r += testkit::ImageRecord(240, NAN, NAN, 128, 64, 152, 88, sheet);
  for (int32_t condition = 1; condition <= 26; ++condition) {
    const float x = 16.0f * ((condition - 1) % 13), y = 224.0f + 16 * ((condition - 1) / 13);
    r += testkit::ImageRecord(240 + condition, NAN, NAN, x, y, x + 16, y + 16, sheet);
  }
  return testkit::MakeFld1(r, 92);
}

// Stage commands: [100, map, level] the field; [200, race, 0, flags, [x, y], facing] a party member;
// [201, race, 0, flags, [x, y], facing, level, side] a computer unit; [250, group, size, [[x, y]]] a hot
// spot (group -1: nobody holds it, 0: the player); [252, [[x, y]]] a hidden damage trap; [253, [[x, y]],
// condition] a hidden trap that gives the condition; [101, conditions a, conditions b, turns] the end rule;
// [400, unit id, life ratio] the script "main" called at its label "low_life" once the unit's life is
// down to the ratio; [250, 2, ...] a computer hot spot; [202, race, 0, flags, [x, y], facing, level, side] a
// unit that may appear at the computer's hot spots; [223, minimum, maximum, A, B, mode] when signs are
// given; [1, turn, side] a block of the commands played at the start of that side's turn
// (0: the player's), up to the next block.
// The bat carries the poison as its trait; a damage trap lies under the apprentice's start, a
// neutral hot spot of size 1 under the mage's, which the mage holds by standing on it through two player
// turns; a hidden condition trap lies beside the bat.
std::string FirstStage() {
  return testkit::TaggedFromText(
      "[[100, 1, 1],"
      " [200, 1, 0, 0, [2, 13], 0], [200, 3, 0, 0, [3, 14], 0], [200, 8, 0, 0, [5, 14], 0],"
      // The first slime enters with its fade (flag 0x400000) when the battle is shown.
      " [201, 2, 0, 4194304, [10, 2], 2, 2, 2], [201, 2, 0, 0, [13, 3], 2, 2, 2], [201, 4, 0, 0, [12, 1], 2, 3, 2],"
      // The sprout, marked (flag 0x10000): the battle is won once it is gone, at the latest after
      // three player turns.
      " [201, 9, 0, 65536, [5, 11], 2, 1, 2],"
      " [250, -1, 1, [[7, 2]]], [250, 0, 1, [[2, 13]]], [250, -1, 1, [[3, 14]]],"
      " [252, [[2, 13]]], [253, [[11, 1]], 6],"
      " [101, [16777216, 512], [], 3],"
      // The bat, the third computer unit placed (the load numbers them from 0x20010000).
      " [400, 536936450, 0.5],"
      // The sprout, the fourth: its script call tells that the lancer's thrust struck it.
      " [400, 536936451, 0.5],"
      // The computer's hot spot in the far corner announces a slime at the computer's first end of
      // turn (one sign whenever a turn has passed since the last) and brings it at its next upkeep.
      " [250, 2, 1, [[15, 0]]], [202, 2, 0, 0, [15, 0], 2, 2, 2], [223, 1, 1, 0, 0, 0],"
      // Two more monsters join at the party's first turn, one after the other.
      " [1, 1, 0], [201, 2, 0, 0, [9, 1], 2, 2, 2], [201, 4, 0, 0, [14, 2], 2, 3, 2]]");
}

std::string CrowdedStage() {
  std::string text = "[[100, 1, 1], [200, 1, 0, 0, [2, 13], 0], [200, 3, 0, 0, [3, 14], 0]";
  // Eighteen monsters on the far rows, slimes and bats by turns.
  const int cells[18][2] = {{1, 1},  {3, 1},  {5, 1},  {7, 1},  {9, 1},  {11, 1}, {13, 1}, {15, 1}, {2, 2},
                            {4, 2},  {6, 2},  {8, 2},  {10, 2}, {12, 2}, {14, 2}, {1, 3},  {3, 3},  {5, 3}};
  for (int i = 0; i < 18; ++i)
    text += ", [201, " + std::to_string(i % 3 == 2 ? 4 : 2) + ", 0, 0, [" + std::to_string(cells[i][0]) + ", " +
            std::to_string(cells[i][1]) + "], 2, 2, 2]";
  // Won by lasting four player turns, lost when the monsters fell the party first: the end rule
  // decides nothing before the first turn.
  return testkit::TaggedFromText(text + ", [101, [16777216], [], 4]]");
}

// Six units a side close enough to meet, and the lancer with the party, who scares and cheers; three
// neutral hot spots between them, won by lasting five turns: the stage the computer plays on both sides
// from a seed.
std::string DuelStage() {
  return testkit::TaggedFromText(
      "[[100, 1, 1], [200, 1, 0, 0, [4, 11], 0], [200, 3, 0, 0, [6, 11], 0], [200, 8, 0, 0, [5, 11], 0],"
      " [201, 2, 0, 0, [3, 12], 0, 2, 0], [201, 4, 0, 0, [5, 12], 0, 2, 0], [201, 2, 0, 0, [7, 12], 0, 2, 0],"
      " [201, 4, 0, 0, [8, 11], 0, 2, 0],"
      " [201, 2, 0, 0, [3, 6], 2, 2, 2], [201, 4, 0, 0, [4, 5], 2, 3, 2], [201, 2, 0, 0, [6, 6], 2, 2, 2],"
      " [201, 4, 0, 0, [7, 5], 2, 3, 2], [201, 2, 0, 0, [8, 6], 2, 2, 2], [201, 4, 0, 0, [9, 5], 2, 3, 2],"
      " [250, -1, 1, [[4, 9]]], [250, -1, 1, [[6, 8]]], [250, -1, 1, [[8, 9]]],"
      " [101, [16777216], [], 5]]");
}

// The hill (map 2, the field under its dusk sky): the young monk alone against a summoner, a bat, a slime and a shell-turtle, won by lasting eight
// player turns (0x1000000) and lost when the summoner fells the monk first (0x100000, the party down).
// Retiring is allowed (103), so the flight ends the battle. The summoner (race 900) calls a slime or a bat
// of the stage's minions (key 900) to its side, by its call skill in its main phase and in the computer's
// summoning phase. The turtle hides in its shell (a guard through the party's turn, its skills held back
// through its next turn). A hidden trap under the monk's start poisons a monk that stays there to the end
// of the party's turn; a hidden damage trap lies behind it, which it finds as that turn ends.
std::string HillStage() {
  return testkit::TaggedFromText(
      "[[100, 2, 1], [103], [200, 10, 0, 0, [4, 11], 0],"
      " [201, 900, 0, 0, [5, 9], 2, 3, 2], [201, 4, 0, 0, [3, 8], 2, 3, 2], [201, 2, 0, 0, [2, 9], 2, 2, 2],"
      " [201, 11, 0, 0, [7, 9], 2, 2, 2], [253, [[4, 11]], 3], [252, [[4, 12]]],"
      " [203, 2, 0, 0, [5, 9], 2, 2, 2, 900], [203, 4, 0, 0, [5, 9], 2, 2, 2, 900],"
      " [101, [16777216], [1048576], 8]]");
}

}  // namespace

// The actions' descriptions ("btlAction", section 1, keyed by effect number): the blow, the poison
// cloud and the push quake the screen at their hit (code 1: start, duration, amplitude, period and
// the two directions).
std::string BattleActions() {
  return testkit::TaggedFromText(R"({"1": {"200": [[1, 0.3, 0.4, 1.0, 0.5, 1.0, 0.0]],
                                          "201": [[1, 0.3, 0.3, 0.5, 0.5, 1.0, 1.0]],
                                          "203": [[1, 0.3, 0.5, 1.5, 0.5, 0.0, 1.0]]}})");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_battle FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  std::vector<testkit::NameEntry> names = Names();
  for (testkit::NameEntry& entry : PathNames()) names.push_back(std::move(entry));
  const std::pair<const char*, std::string> files[] = {
      {"btlConfig.dat", testkit::ConfigFile(Config())},
      {"btlText.dat", testkit::TextFile(Texts())},
      {"BtlName.dat", testkit::NameFile(names)},
      {"btlExp.dat", Experience()},
      {"btlDifficulty.dat", Difficulties()},
      {"btlRace.dat", Races()},
      {"btlUnit.dat", Units()},
      {"btlSkill.dat", Skills()},
      {"btlAbility.dat", Abilities()},
      {"btlRatio.dat", Ratios()},
      {"btlEquip.dat", Equipment()},
      {"btlMap.dat", BattleMaps()},
      {"btlEffect.dat", BattleEffects()},
      {"btlAction.dat", BattleActions()},
      {"btlImage.dat", BattleImages()},
      {"btlS0001.dat", FirstStage()},
      {"btlS0002.dat", CrowdedStage()},
      {"btlS0003.dat", DuelStage()},
      {"btlS0004.dat", HillStage()},
  };
  for (const auto& [name, bytes] : files) testkit::WriteBytes(folder / name, bytes);
  std::printf("make_sample_battle: %zu files into %s\n", std::size(files), folder.c_str());
  return 0;
}
