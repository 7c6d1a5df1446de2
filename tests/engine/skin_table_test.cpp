// The skin table "btlSkin2.dat" and the "btlSkin" records: sections, motion
// aliases and sequences, timings, the sorted records and their binary search,
// and what bad or missing files give.

#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/engine/SkinFixture.h"

namespace {

using kestrin::kMotionEndsOnSignal;
using kestrin::kMotionLoop;
using kestrin::kMotionPull;
using kestrin::skin_description_t;
using kestrin::skin_t;
using namespace skin_fixture;

// Every test starts from the standard tables, and some install their own over them. The skins are
// null skins, so the lookups run without look files or a field.
class SkinTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    InstallStandardTables();
  }
  // Empty tables replace the test's own, so no alias or record reaches the tests that run
  // afterwards.
  void TearDown() override { InstallTables("", ""); }

  static std::shared_ptr<skin_t> Skin(const std::string& name, int32_t variant = 0) {
    skin_description_t d;
    d.name = name;
    d.variant = variant;
    return kestrin::make_null_skin(d);
  }
};

// A section is asked for by its key at the root. Names inside it were lower-cased when read, so a
// caller has to look up "mage"; the spelling "Mage" finds nothing.
TEST_F(SkinTableTest, SectionsAreObjectsOfTheRootWithLowerCasedNames) {
  const auto* motions = kestrin::skin_table_section("1");
  ASSERT_NE(motions, nullptr);
  EXPECT_TRUE(motions->count("mage"));
  EXPECT_FALSE(motions->count("Mage"));
  EXPECT_NE(kestrin::skin_table_section("4"), nullptr);
  EXPECT_NE(kestrin::skin_table_section("5"), nullptr);
  // A key that yields no section gives null, which callers have to check before they search it.
  EXPECT_EQ(kestrin::skin_table_section("3"), nullptr);
}

// The first name of the sequence becomes the request itself. The others are stored in reverse, so
// that taking the next step is a cheap removal from the back of the vector.
TEST_F(SkinTableTest, ASequencePlaysItsFirstNameNowAndTheOthersInOrder) {
  auto skin = Skin("knight");
  ASSERT_TRUE(skin->short_value);
  // The skin's short value is the pull of any motion text that sets none itself, which is why
  // "swing" below carries the pull flag and 1.5.
  EXPECT_FLOAT_EQ(*skin->short_value, 1.5f);
  kestrin::resolved_motion_t r = skin->resolve_motion("attack");
  EXPECT_EQ(r.request.name, "swing");
  EXPECT_EQ(r.request.flags, kMotionPull);
  EXPECT_FLOAT_EQ(r.request.value, 1.5f);
  // Popped from the back: recover, then swing with its pull turned off, then stand; the empty one is gone.
  ASSERT_EQ(r.sequence.size(), 3u);
  EXPECT_EQ(r.sequence[2].name, "recover");
  EXPECT_EQ(r.sequence[2].flags, kMotionEndsOnSignal | kMotionPull);
  EXPECT_EQ(r.sequence[1].name, "swing");
  // The second "swing" has its own pull setting, so the short value 1.5 does not apply: no flag,
  // and NaN as the value.
  EXPECT_EQ(r.sequence[1].flags, 0u);
  EXPECT_TRUE(std::isnan(r.sequence[1].value));
  EXPECT_EQ(r.sequence[0].name, "stand");
  // Looping and ending on the signal are what the prefix "@" sets; the pull comes from the short
  // value again.
  EXPECT_EQ(r.sequence[0].flags, kMotionLoop | kMotionEndsOnSignal | kMotionPull);
}

// An alias's text is read in place of the request's, so "walk" and "*walk" give the same flags. A
// name without an alias keeps its own prefixes: "[]Unknown" is lower-cased and its empty brackets
// turn the short value's pull off.
TEST_F(SkinTableTest, AliasesReplaceTheRequestsPrefixes) {
  auto skin = Skin("knight");
  struct Case {
    const char* text;
    const char* name;
    uint32_t flags;
  } cases[] = {
      {"walk", "run", kMotionLoop | kMotionEndsOnSignal | kMotionPull},
      {"*walk", "run", kMotionLoop | kMotionEndsOnSignal | kMotionPull},
      {"guard", "guard", kMotionPull},  // an alias of prefixes only keeps the name
      {"empty", "empty", kMotionPull},  // an empty sequence, and members of other types, change nothing
      {"odd", "odd", kMotionPull},
      {"[]Unknown", "unknown", 0},
  };
  for (const Case& c : cases) {
    kestrin::resolved_motion_t r = skin->resolve_motion(c.text);
    EXPECT_EQ(r.request.name, c.name) << c.text;
    EXPECT_EQ(r.request.flags, c.flags) << c.text;
    EXPECT_TRUE(r.sequence.empty()) << c.text;
  }
  // Here the pull flag is set with no value: the alias's prefix overrides the short value 1.5 and
  // leaves NaN.
  EXPECT_TRUE(std::isnan(skin->resolve_motion("guard").request.value));
}

// Only the motion table has a default to fall back on. A skin without timings, lengths or a short
// value has null tables and an empty optional, so code that uses them must test for that.
TEST_F(SkinTableTest, ASkinWithoutItsOwnMotionTableUsesTheDefaultOne) {
  auto rogue = Skin("rogue");
  EXPECT_EQ(rogue->resolve_motion("idle").request.name, "wait");
  EXPECT_EQ(rogue->timing_table, nullptr);
  EXPECT_EQ(rogue->length_table, nullptr);
  EXPECT_FALSE(rogue->short_value);
  // Stored as "Mage" and "Cast": found under lower case.
  auto mage = Skin("mage");
  EXPECT_EQ(mage->resolve_motion("cast").request.name, "spell");
}

// Plays read a motion's text once and keep the answer: it must be the fresh reading's, for each
// kind of text, also past the kept room and after the table or the pull value changes.
TEST_F(SkinTableTest, KeptMotionsAnswerAsAFreshReading) {
  auto skin = Skin("knight");
  // Reads the text afresh and through the kept answers, then compares name, flags, value and the
  // whole sequence.
  auto same = [&](const std::string& text) {
    const kestrin::resolved_motion_t fresh = skin->resolve_motion(text);
    // The kept answer comes back by reference, so it is compared at once, before a later call can
    // replace it.
    const kestrin::resolved_motion_t& kept = skin->resolve_motion_kept(text);
    auto eq = [](const kestrin::motion_request_t& a, const kestrin::motion_request_t& b) {
      // NaN is a normal value here, meaning no pull value, and it never equals itself; without the
      // isnan test equal answers would count as different.
      return a.name == b.name && a.flags == b.flags &&
             (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
    };
    // The sizes are compared first, so the loop cannot index past the shorter sequence.
    bool sequence = fresh.sequence.size() == kept.sequence.size();
    for (size_t i = 0; sequence && i < fresh.sequence.size(); ++i) sequence = eq(fresh.sequence[i], kept.sequence[i]);
    return eq(fresh.request, kept.request) && sequence;
  };
  // The texts cover aliases, a sequence, each prefix, an empty text, a bare prefix, and "attack"
  // beside "Attack", which differ in case alone.
  const std::vector<std::string> texts = {"attack", "walk",  "*walk", "guard", "[]Unknown", "@stand", "#jump",
                                          "[2.5]cast", "",   "@",     "odd",   "Attack",    "run",    "@walk"};
  for (int round = 0; round < 3; ++round)  // again from the kept answers, and after older ones were replaced
    for (const std::string& text : texts) EXPECT_TRUE(same(text)) << round << " " << text;
  EXPECT_EQ(skin->resolve_motion_kept("attack").request.name, "swing");

  // Another pull value, then another table: the kept answers follow.
  skin->short_value = 0.5f;
  EXPECT_FLOAT_EQ(skin->resolve_motion_kept("attack").request.value, 0.5f);
  // NaN is the hard case for noticing a change, as comparing it with a remembered NaN says they
  // differ. Either way the answer must match a fresh reading.
  skin->short_value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(same("attack"));
  skin->short_value.reset();
  EXPECT_TRUE(same("attack"));
  EXPECT_EQ(skin->resolve_motion_kept("attack").request.flags & kMotionPull, 0u);
  // With the default table "idle" becomes "wait", while "attack" has no alias there and keeps its
  // own name.
  skin->motion_table = Skin("rogue")->motion_table;
  EXPECT_EQ(skin->resolve_motion_kept("idle").request.name, "wait");
  EXPECT_EQ(skin->resolve_motion_kept("attack").request.name, "attack");
  for (const std::string& text : texts) EXPECT_TRUE(same(text)) << text;
}

// Timings come back as a list in both cases, whether the table gives a motion two of them or one.
TEST_F(SkinTableTest, TimingsAndLengths) {
  auto skin = Skin("knight");
  EXPECT_EQ(skin->motion_timings("attack"), (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(skin->motion_timings("cast"), (std::vector<double>{1.0}));
  EXPECT_EQ(skin->motion_timings("jump"), (std::vector<double>{0.0}));  // a length of 0, not -epsilon
  EXPECT_TRUE(skin->motion_timings("bad").empty());                     // texts are not numbers
  EXPECT_TRUE(skin->motion_timings("nothing").empty());
  // A length in the table wins over the timings: 1.25, not the first timing 0.25.
  EXPECT_DOUBLE_EQ(skin->motion_length("attack"), 1.25);
  // Without a length: the first timing of the motion last asked for, plus epsilon.
  skin->requested_motion = "cast";
  // The fallback reads requested_motion and not the argument: "nothing" has no length, so the
  // answer is the first timing of "cast", 1.0, plus epsilon.
  EXPECT_DOUBLE_EQ(skin->motion_length("nothing"), 1.0 + DBL_EPSILON);
  skin->requested_motion = "nothing";
  // With no length and no timing the answer is epsilon alone, so it still stays above zero.
  EXPECT_EQ(skin->motion_length("bad"), DBL_EPSILON);
}

// Each of the three damaged contents has to behave like a missing table. Without the alias "@walk"
// keeps the name "walk", and without the short value it has no pull flag.
TEST_F(SkinTableTest, AMissingOrDamagedTableLeavesPrefixesOnly) {
  // The explicit length makes a string of exactly two bytes, a file that is cut short.
  for (std::string bytes : {std::string(), std::string("\x09\x17", 2), std::string("garbage")}) {
    InstallTables(bytes, "");
    EXPECT_EQ(kestrin::skin_table_section("1"), nullptr);
    auto skin = Skin("knight");
    kestrin::resolved_motion_t r = skin->resolve_motion("@walk");
    EXPECT_EQ(r.request.name, "walk");
    EXPECT_EQ(r.request.flags, kMotionLoop | kMotionEndsOnSignal);
    EXPECT_TRUE(skin->motion_timings("attack").empty());
    EXPECT_EQ(skin->motion_length("attack"), DBL_EPSILON);
  }
}

// The records are given out of order on purpose: the search is binary, so installing the table has
// to sort them first. Variant and name must both match, and a name that is merely a prefix or an
// extension of a stored one finds nothing.
TEST_F(SkinTableTest, RecordsAreFoundByVariantAndName) {
  InstallTables("", testkit::BtlSkinTable({
                        {"knight", 1, 3.0f, 16.0f},
                        {"\x83\x41", 0, 5.0f, 1.0f},  // a double-byte name
                        {"knight", 0, 2.5f, 9.0f},
                        {"\xb1", 0, 4.0f, 1.0f},  // a half-width one: before every double-byte name
                        {"archer", -3, 1.0f, 1.0f},
                        {std::string(40, 'z'), 0, 7.0f, 1.0f},  // fills its field without a terminator
                    }));
  struct Case {
    std::string name;
    int32_t variant;
    float size;  // 0: not found
  } cases[] = {
      {"knight", 0, 2.5f},
      {"knight", 1, 3.0f},
      {"knight", 2, 0},
      {"knigh", 0, 0},
      {"knightx", 0, 0},
      {"\x83\x41", 0, 5.0f},
      {"\xb1", 0, 4.0f},
      {"archer", -3, 1.0f},
      {"archer", 0, 0},
      {std::string(31, 'z'), 0, 7.0f},
      {std::string(50, 'z'), 0, 7.0f},  // longer names are cut at the field
  };
  // The record written with 40 letters is found by 31 and by 50 of them, so stored names and
  // searched names are both cut to 31 bytes before they are compared.
  for (const Case& c : cases) {
    const kestrin::btl_skin_record_t* r = kestrin::find_btl_skin(c.name, c.variant);
    if (c.size == 0) {
      EXPECT_EQ(r, nullptr) << c.name << " " << c.variant;
    } else {
      // Ends the test on null, since the next check reads through the pointer.
      ASSERT_NE(r, nullptr) << c.name << " " << c.variant;
      EXPECT_EQ(r->size, c.size) << c.name;
    }
  }
}

// The variant decides first, so "z" at -1 leads and "b" at 1 comes last. Among equal variants
// whole characters are compared: by bytes 0x83 would come before 0xB1, but the one-byte character
// 0xB1 sorts before the two-byte 0x83 0x41. Search and sort must agree on this order.
TEST_F(SkinTableTest, RecordsSortByVariantThenByWholeCharacters) {
  std::vector<kestrin::btl_skin_record_t> records = {{"b", 1, 0, 0}, {"\x83\x41", 0, 0, 0}, {"\xb1", 0, 0, 0},
                                                     {"a", 0, 0, 0}, {"ab", 0, 0, 0},       {"z", -1, 0, 0}};
  kestrin::sort_btl_skin_records(records);
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "ab", "\xb1", "\x83\x41", "b"}));
  EXPECT_LT(kestrin::compare_multibyte("\xb1", "\x83\x41"), 0);
  EXPECT_EQ(kestrin::compare_multibyte("abc", "abc"), 0);
}

// A table that fails a check is dropped as a whole: even the valid "knight" record in the second
// and third case is not found. One record stands against a stated count of 5, then against a
// stated size of 4000.
TEST_F(SkinTableTest, ABadRecordTableIsEmptyAndSaysWhy) {
  struct Case {
    std::string bytes;
    const char* log;
  } cases[] = {
      {"XXXX" + std::string(60, '\0'), "unknown file format. btlSkin"},
      {testkit::BtlSkinTable({{"knight", 0, 2.5f, 9.0f}}, {.totalSize = std::nullopt, .elementCount = 5}),
       "element count error. btlSkin"},
      {testkit::BtlSkinTable({{"knight", 0, 2.5f, 9.0f}}, {.totalSize = 4000, .elementCount = std::nullopt}),
       "file size error. btlSkin"},
  };
  for (const Case& c : cases) {
    // The log is cleared for each case, so a message from the case before cannot satisfy the
    // check.
    testkit::ResetLog();
    InstallTables("", c.bytes);
    EXPECT_EQ(kestrin::find_btl_skin("knight", 0), nullptr);
    EXPECT_NE(testkit::LogText().find(c.log), std::string::npos) << testkit::LogText();
  }
  InstallTables("", "");
  EXPECT_EQ(kestrin::find_btl_skin("knight", 0), nullptr);
}

TEST_F(SkinTableTest, TheRecordReaderTakesWholeRecordsOnly) {
  std::string bytes =
      testkit::BtlSkinRecord({"one", 4, 1.0f, 2.0f, 0.25f}) + testkit::BtlSkinRecord({"two", -1, 3.0f, 4.0f});
  // One byte short of two records, so the second is left out and the first is read in full.
  auto records =
      kestrin::read_btl_skin_records(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "one");
  EXPECT_EQ(records[0].variant, 4);
  EXPECT_EQ(records[0].height, 2.0f);
  EXPECT_EQ(records[0].landing_pause, 0.25f) << "the last field: a body's rest after landing";
  // A null pointer gives an empty list even when the length claims 48 bytes.
  EXPECT_TRUE(kestrin::read_btl_skin_records(nullptr, 48).empty());
}

// The anchor is the position raised by half of the record's height to the power 0.8. For height 9
// that is 5.80 / 2 = 2.90, so y becomes 2 + 2.90 = 4.90.
TEST_F(SkinTableTest, TheHeightOfTheRecordSetsTheAnchor) {
  auto skin = Skin("knight");  // height 9, scale 1
  skin->position = D3DXVECTOR3(1, 2, 3);
  D3DXVECTOR3 a = skin->anchor();
  EXPECT_FLOAT_EQ(a.x, 1);
  EXPECT_NEAR(a.y, 2 + std::pow(9.0f, 0.8f) * 0.5f, 1e-5);
  // The call also stores its result in anchor_cache.
  EXPECT_EQ(skin->anchor_cache, a);
  auto other = Skin("knight", 5);  // no record: the smallest height
  EXPECT_NEAR(other->anchor().y, 0, 1e-20);
}

}  // namespace
