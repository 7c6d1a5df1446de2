// The text builders against a fake battle side: glyph and name tables, the
// kind glyphs with their look variants and four results in use at once, the
// indented descriptions, the item and skill help texts and the unit summary.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/StringCast.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuText.h"
#include "tests/gamemenu/BattleDataTestSupport.h"
#include "tests/gamemenu/FakeBattleData.h"

namespace {

using namespace gamemenu;

// Installs a fake battle side that each test fills with the units and entries it needs. The battle
// data and the tables are global, so both are reset before and after a test. Otherwise records
// from one test would show up in the texts of the next.
class GameMenuTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    battle = std::make_shared<gamemenutest::FakeBattleData>();
    SetBattleData(battle);
    Tables() = GameMenuTables{};
  }
  void TearDown() override {
    SetBattleData(nullptr);
    Tables() = GameMenuTables{};
  }
  std::shared_ptr<gamemenutest::FakeBattleData> battle;
};

TEST_F(GameMenuTextTest, GlyphAndNameTables) {
  // The expected text is written in UTF-8 and converted with sjis before comparing, since the
  // builders return Shift-JIS. The cases cover the ends of each table: ranks outside 0 to 10 show
  // a question mark, item kinds 3 and 5 share a glyph, an unknown kind or element gives a
  // full-width blank, and abilities 20 and -3 fall back to {10}.
  struct Case {
    std::string got;
    const char* want;  // UTF-8
  } cases[] = {
      {RankName(0), "格〇"},         {RankName(5), "格伍"},        {RankName(10), "格拾"},
      {RankName(11), "格？"},        {RankName(-1), "格？"},       {ItemKindGlyph(1), "{00}"},
      {ItemKindGlyph(2), "{01}"},    {ItemKindGlyph(3), "{02}"},   {ItemKindGlyph(4), "{03}"},
      {ItemKindGlyph(5), "{02}"},    {ItemKindGlyph(6), "　"},     {ElementGlyph(1), "{0d}"},
      {ElementGlyph(2), "{0b}"},     {ElementGlyph(3), "{0f}"},    {ElementGlyph(0), "　"},
      {ElementName(1), "水属性"},    {ElementName(2), "木属性"},   {ElementName(3), "土属性"},
      {ElementName(4), "　"},        {AbilityGlyph(0), "{10}"},    {AbilityGlyph(8), "{26}"},
      {AbilityGlyph(13), "{27}"},    {AbilityGlyph(15), "{22}"},   {AbilityGlyph(18), ""},
      {AbilityGlyph(19), "{1f}"},    {AbilityGlyph(20), "{10}"},   {AbilityGlyph(-3), "{10}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, sjis(c.want)) << c.want;
}

TEST_F(GameMenuTextTest, RaceGlyphsOfEveryKindGroup) {
  // The key is kind and look, the value is the variant. A variant argument of -1 asks for this
  // lookup, while 0 or more is used directly. Kind 205 counts up from {43}, so look 1 with variant
  // 2 gives {45}.
  battle->looks[{205, 1}] = 2;
  battle->looks[{101, 4}] = 1;
  struct Case {
    int32_t kind, look, variant;
    const char* want;
  } cases[] = {
      {10, 0, -1, "{30}"},  {20, 0, 5, "{32}"},   {30, 0, -1, "{33}"},  {900, 0, -1, "{4b}"},
      {910, 0, 3, "{43}"},  {101, 4, -1, "{3a}"}, {107, 0, 0, "{39}"},  {102, 0, 1, "{3e}"},
      {111, 0, 0, "{3d}"},  {103, 0, 0, "{4d}"},  {104, 0, 0, "{36}"},  {105, 0, 0, "{37}"},
      {106, 0, 0, "{35}"},  {108, 0, 0, "{3a}"},  {109, 0, 0, "{3b}"},  {110, 0, 0, "{3c}"},
      {112, 0, 0, "{3e}"},  {201, 0, 0, "{4f}"},  {202, 0, 0, "{40}"},  {203, 0, 0, "{41}"},
      {212, 0, 0, "{4a}"},  {213, 0, 0, "{13}"},  {1, 0, 0, "{13}"},
      // Kind 205: the look variant 2 of look 1, and a look without a variant counting as 0.
      {205, 1, -1, "{45}"}, {205, 9, -1, "{43}"}, {205, 9, 1, "{44}"},
  };
  for (const Case& c : cases) EXPECT_STREQ(RaceGlyph(c.kind, c.look, c.variant), c.want) << c.kind;
}

// The results point into four buffers used in turn, so a caller may combine four in one expression
// but must copy a result it wants to keep longer. The fifth call writes over the first, which is
// why a reads {41} at the end.
TEST_F(GameMenuTextTest, FourRaceGlyphsStayValidTogether) {
  const char* a = RaceGlyph(10, 0, -1);
  const char* b = RaceGlyph(20, 0, -1);
  const char* c = RaceGlyph(30, 0, -1);
  const char* d = RaceGlyph(900, 0, -1);
  EXPECT_EQ(std::string(a) + b + c + d, "{30}{32}{33}{4b}");
  EXPECT_STREQ(RaceGlyph(203, 0, 0), "{41}");
  EXPECT_STREQ(a, "{41}") << "the fifth result reuses the first buffer";
}

TEST_F(GameMenuTextTest, UnitGlyphsAndAbilityGlyphs) {
  // The transformed flag turns {30} into {31}; unit 3 has the same kind without the flag.
  battle->infos[1] = {true, 10, gamemenu::unit_info_flag::kTransformed, 0, -1, 0, 1, ""};
  battle->infos[2] = {true, 106, 0, 0, 0, 0, 1, ""};  // in a cocoon
  battle->infos[3] = {true, 10, 0, 0, -1, 0, 1, ""};
  EXPECT_EQ(UnitGlyph(1, -1), "{31}");
  EXPECT_EQ(UnitGlyph(2, -1), "{21}");
  EXPECT_EQ(UnitGlyph(3, -1), "{30}");
  EXPECT_EQ(UnitGlyph(404, -1), "{13}") << "an unknown unit has kind 0";
  EXPECT_EQ(AbilityGlyphs({1, 2, 10, 20, 21, 22}), "{10}{26}{1f}");
}

TEST_F(GameMenuTextTest, DescriptionsAreIndentedAfterEveryLineBreak) {
  const std::string indent = sjis("\n　");
  EXPECT_EQ(IndentDescription("one\r\ntwo"), "one" + indent + "two");
  // Breaks at the start and end vanish, and a lone carriage return counts as a break like a line
  // feed or the pair.
  EXPECT_EQ(IndentDescription("\r\n\na\rb\n"), "a" + indent + "b");
  EXPECT_EQ(IndentDescription(""), "");
  const std::string long_text(10000, 'x');
  EXPECT_EQ(IndentDescription(long_text + "\n" + long_text), long_text + indent + long_text);
  battle->AddEntry(5, "名前", "説明\r\n続き");
  EXPECT_EQ(EntryName(5), sjis("名前"));
  EXPECT_EQ(EntryName(6), "");
  EXPECT_EQ(EntryText(5), sjis("名前\n　説明\n　続き"));
  // Without an entry the name and the description are both empty, but the indented break between
  // them stays.
  EXPECT_EQ(EntryText(6), indent);
}

TEST_F(GameMenuTextTest, ItemHelpTexts) {
  // The first field is the item's number and the third its kind. Kind 2 shows {01} and gets range
  // and cost, kind 3 shows {02} without them, and kind 9 has no glyph.
  Tables().items = {{300, 0, 2, 0, 0}, {301, 0, 2, 0, 0}, {302, 0, 3, 0, 0}, {303, 0, 9, 0, 0}};
  battle->AddEntry(300, "火の札", "一行目\r\n二行目");
  battle->AddEntry(301, "水の札", "");
  battle->AddEntry(302, "薬草", "回復する");
  battle->ranges[300] = {3, 1};
  battle->talismanCosts[300] = 5;
  battle->ranges[301] = {12, 0};
  battle->talismanCosts[301] = -1;
  // The padding counts bytes: three characters take 6 bytes in Shift-JIS, and with 35 spaces the
  // name column is 41 wide.
  const std::string pad35(35, ' ');
  EXPECT_EQ(ItemDescription(300), sjis("{01}火の札" + pad35 + " 射程3 範囲1 消費 5\n　一行目\n　二行目"));
  // The cost fills two places, so 5 is written with a leading space and -1 becomes two question
  // marks.
  EXPECT_EQ(ItemDescription(301), sjis("{01}水の札" + pad35 + " 射程12 範囲0 消費??\n　"));
  EXPECT_EQ(ItemDescription(302), sjis("{02}薬草\n　回復する"));
  EXPECT_EQ(ItemDescription(303), sjis("　\n　")) << "a kind without a glyph and no entry";
  EXPECT_EQ(ItemDescription(999), sjis("　\n　")) << "no record";
}

TEST_F(GameMenuTextTest, SkillHelpText) {
  battle->AddEntry(400, "突き", "前を突く");
  battle->skillElements[400] = 3;
  battle->annotations[{400, 7}] = "10";
  // The name is filled up to 42 bytes (4 + 38) and the annotation is right-aligned in 18 (16 + 2).
  // The unknown skill below shows the same widths with nothing in them.
  EXPECT_EQ(SkillDescription(400, 7),
            sjis("{0f}突き" + std::string(38, ' ') + std::string(16, ' ') + "10\n　前を突く"));
  EXPECT_EQ(SkillDescription(401, 7), sjis("　" + std::string(42, ' ') + std::string(18, ' ') + "\n　"));
}

TEST_F(GameMenuTextTest, UnitSummaries) {
  battle->AddEntry(500, "再生", "");
  battle->infos[7] = {true, 106, 0, 0, -1, 0, 4, ""};
  gamemenu::UnitDetail walker;
  walker.unitId = 7;
  walker.rank = 3;
  walker.name = sjis("ユニット");
  walker.element = walker.effectiveElement = 1;
  walker.life = 45;
  walker.effectiveMaxLife = 120;
  walker.effectiveAttack = 33;
  walker.effectiveLandMove = 4;
  walker.effectiveWaterMove = 2;
  walker.effectiveJump = 3;
  walker.spirit = 8;
  walker.effectiveMaxSpirit = 20;
  walker.effectiveMind = 15;
  walker.ability = 500;
  battle->details[7] = walker;
  // The name column is 17 bytes wide: 8 bytes and 9 spaces here, 4 bytes and 13 spaces for the
  // second unit. Life and spirit are right-aligned to three places.
  EXPECT_EQ(UnitSummaryText(7), sjis("格参　{35}ユニット         {0d}水属性\n　"
                                     "体力： 45/120　　　攻撃力： 33　　　陸：4　水：2　跳：3\n　"
                                     "霊力：  8/ 20　　　精神力： 15　　　能力：再生"));

  battle->infos[8] = {true, 10, gamemenu::unit_info_flag::kFlying | gamemenu::unit_info_flag::kTransformed, 0,
                      -1, 0, 4, ""};
  // Starts as a copy, so the differences in the second text come from the fields changed below and
  // from the flags. The own element stays 1 while the effective one is 2, which gives the arrow
  // between two glyphs and the name of the effective element.
  gamemenu::UnitDetail flyer = walker;
  flyer.unitId = 8;
  flyer.rank = 12;
  flyer.name = sjis("とり");
  flyer.effectiveElement = 2;
  // Four digits do not fit the three places and must push the text along instead of being cut. The
  // flying flag replaces the jump height with a word.
  flyer.life = 1234;
  battle->details[8] = flyer;
  EXPECT_EQ(UnitSummaryText(8), sjis("格？　{31}とり             {0d}→{0b}木属性\n　"
                                     "体力：1234/120　　　攻撃力： 33　　　陸：4　水：2　跳：飛行\n　"
                                     "霊力：  8/ 20　　　精神力： 15　　　能力：再生"));
  EXPECT_EQ(UnitSummaryText(0), "");
}

TEST_F(GameMenuTextTest, TheDefaultBattleDataKnowsNothing) {
  SetBattleData(nullptr);
  // With null installed the getter still returns a usable object, so callers need no null check.
  // It answers with empty names, records marked as not found and fixed limits.
  BattleData& none = GetBattleData();
  EXPECT_FALSE(BattleDataInstalled());
  EXPECT_EQ(none.UnitName(1), "");
  EXPECT_FALSE(none.MenuInfo(1).found);
  EXPECT_EQ(none.Detail(1).unitId, 0);
  EXPECT_EQ(none.CompanionLimit(), 999);
  EXPECT_EQ(none.GpThreshold(), 20);
  EXPECT_EQ(BattleItemIndex(7), -1);
  EXPECT_EQ(EntryName(1), "");
}

}  // namespace
