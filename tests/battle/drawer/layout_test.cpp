// The drawers' layout helpers: colour tags, wrapping by the line-break rules
// with a font of fixed metrics, digit runs, angles and the camera targets.

#include "battle/drawer/layout.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "engine/Camera.h"
#include "field/CameraTarget.h"
#include "platform/win32/CodePage.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleDataWriter.h"

namespace {

namespace kb = kestrin::battle;

// The wrapping code works on the bytes of Japanese ANSI text, where a kana takes two bytes, while
// the literals here are UTF-8 with three. Texts and expected lines are both converted before they
// are compared.
std::string Sjis(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

// Every character 10 pixels wide and 16 high; colour tags, "[]" and control codes take no room,
// as the font's own measure does.
win32::SIZE FixedMeasure(const char* begin, const char* end) {
  const std::string text(begin, end);
  int32_t characters = 0;
  // The loop has no step of its own; each path through the body has to move at forward, by a whole
  // tag or by a whole character.
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '[') {
      const size_t close = text.find(']', at);
      // Tags are told by length alone: "[]" closes one byte on, and "[ff8000]" seven. "[1234]"
      // closes after five, so its six characters are measured as text.
      if (close != std::string::npos && (close == at + 1 || close == at + 7)) {
        at = close + 1;
        continue;
      }
    }
    if (text[at] == '{') {
      const size_t close = text.find('}', at);
      // A control code may have any length up to its closing brace. Without one, the brace falls
      // through and counts as a character.
      if (close != std::string::npos) {
        at = close + 1;
        continue;
      }
    }
    at += kb::char_bytes(text, at);
    ++characters;
  }
  // "ab" measures 20 x 16. Text that is empty or holds nothing but tags measures 0 x 0.
  return win32::SIZE{characters * 10, characters ? 16 : 0};
}

// The default width of 50 holds five characters. The tops of the lines are dropped here; the line
// height test calls wrap_text_lines itself.
std::vector<std::string> Wrap(const std::string& text, int32_t width = 50) {
  std::vector<std::string> lines;
  for (const kb::wrapped_line_t& line : kb::wrap_text_lines(text, width, 0, 16, FixedMeasure))
    lines.push_back(line.text);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(ColourTag, WritesRedGreenBlueInLowercaseWithoutAlpha) {
  EXPECT_EQ(kb::colour_tag(0x80ff8000u), "[ff8000]");
  EXPECT_EQ(kb::colour_tag(0xff000000u), "[000000]");
  EXPECT_EQ(kb::colour_tag(0x00ABCDEFu), "[abcdef]");
}

TEST(LineBreakRules, CharactersOfBothClassesAreFoundAnywhereInTheirSet) {
  struct Case {
    const char* character;
    bool no_begin, no_end;
  };
  // "ー" and "！" lie far past the first 15 bytes of their class.
  const Case cases[] = {{"。", true, false}, {"ー", true, false},  {"！", true, false}, {"‥", true, false},
                        {"っ", true, false}, {"）", true, false},  {"「", false, true}, {"｛", false, true},
                        {"（", false, true}, {"あ", false, false}, {"A", false, false}};
  for (const Case& c : cases) {
    // The character is passed as a range of bytes, since most of these take two. The set must be
    // searched for the whole character.
    const std::string ch = Sjis(c.character);
    EXPECT_EQ(kb::in_char_set(kb::no_begin_chars(), ch.data(), ch.data() + ch.size()), c.no_begin)
        << c.character;
    EXPECT_EQ(kb::in_char_set(kb::no_end_chars(), ch.data(), ch.data() + ch.size()), c.no_end) << c.character;
  }
  // "ァ" is 0x83 0x40: its trail byte is "@", which is not in the set.
  const std::string at = "@";
  // A search byte by byte would find this "@" as the second half of "ァ". It must compare whole
  // characters instead.
  EXPECT_FALSE(kb::in_char_set(kb::no_begin_chars(), at.data(), at.data() + 1));
}

TEST(WrappedText, LineBreakRulesKeepAndMoveCharacters) {
  struct Case {
    const char* text;
    std::vector<const char*> lines;
  };
  // Five characters fill a line. In the first case "。" is the sixth and still stays, so that line
  // is 60 wide and goes past the limit of 50. In the second, "「" would be the fifth, and it moves
  // down although it fits.
  const Case cases[] = {
      {"あいうえお。か", {"あいうえお。", "か"}},  // "。" may not begin a line: it stays
      {"あいうえ「か", {"あいうえ", "「か"}},      // "「" may not end a line: it moves down
      {"あいうえおーか", {"あいうえおー", "か"}},  // past the 15th byte of its class
      {"あいうえお！か", {"あいうえお！", "か"}},
      {"「いうえおか", {"「いうえお", "か"}},  // at the line's start "「" stays
      {"あいうえおかきくけこさ", {"あいうえお", "かきくけこ", "さ"}},
  };
  for (const Case& c : cases) {
    Lines expected;
    for (const char* line : c.lines) expected.push_back(Sjis(line));
    EXPECT_EQ(Wrap(Sjis(c.text)), expected) << c.text;
  }
}

TEST(WrappedText, ColoursCarryOverLinesAndTheEmptyTagReturnsToBlack) {
  // The tag takes no room, so five characters still fit behind it. The colour in force at the
  // break is written again at the start of the next line.
  EXPECT_EQ(Wrap(Sjis("[ff8000]あいうえおかきく")),
            (Lines{Sjis("[ff8000]あいうえお"), Sjis("[ff8000]かきく")}));
  // Here "[]" ends the colour before the break, so the second line starts without a tag.
  EXPECT_EQ(Wrap(Sjis("[ff0000]あい[]うえおかき")), (Lines{Sjis("[ff0000]あい[]うえお"), Sjis("かき")}));
  // The colour opens in the middle of the first line, is repeated on the second and ends there at
  // its own "[]".
  EXPECT_EQ(Wrap(Sjis("あい[00ff00]うえおか[]き")),
            (Lines{Sjis("あい[00ff00]うえお"), Sjis("[00ff00]か[]き")}));
}

TEST(WrappedText, LineEndsControlCodesAndLineHeights) {
  // Four kinds of line end: a newline, a carriage return with newline (one break, not two), the
  // two characters backslash and n, and a lone carriage return.
  EXPECT_EQ(Wrap("ab\ncd\r\nef\\ngh\rij"), (Lines{"ab", "cd", "ef", "gh", "ij"}));
  EXPECT_EQ(Wrap("abcd{0f}efg"), (Lines{"abcd{0f}e", "fg"})) << "a control code takes no room";
  // Starts at y = 100, and each line lies 22 below the one before it, as 16 x 1.4 = 22.4 loses its
  // fraction.
  const std::vector<kb::wrapped_line_t> lines = kb::wrap_text_lines("ab\ncd\nef", 50, 100, 16, FixedMeasure);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].y, 100);
  EXPECT_EQ(lines[1].y, 122) << "trunc(16 x 1.4)";
  EXPECT_EQ(lines[2].y, 144);
  // Empty text gives no line at all, not one empty line.
  EXPECT_TRUE(kb::wrap_text_lines("", 50, 0, 16, FixedMeasure).empty());
}

TEST(WrappedText, BrokenMarkupIsPlainTextAndNothingIsReadPastTheEnd) {
  // A lone lead byte at the end counts as one character.
  EXPECT_EQ(Wrap("ab\x82", 20), (Lines{"ab", "\x82"}));
  // 0x82 announces a second byte that is not there. Taking two bytes for it would read past the
  // end of the text.
  EXPECT_EQ(Wrap("ab\x82", 50), (Lines{"ab\x82"}));
  // Brackets without their closing one, and a tag of fewer than six digits, are characters.
  EXPECT_EQ(Wrap("ab[cdef", 50), (Lines{"ab[cd", "ef"}));
  EXPECT_EQ(Wrap("ab{cdef", 50), (Lines{"ab{cd", "ef"}));
  // The brackets hold four digits, so this is no tag: "[1234" already fills the five characters,
  // and the "]" starts the next line.
  EXPECT_EQ(Wrap("[1234]abc", 50), (Lines{"[1234", "]abc"}));
  // The width of 200 holds all nine characters, so the line stays whole however the bracket is
  // measured; what is checked is that the text comes through unchanged.
  EXPECT_EQ(Wrap("[12345g]a", 200), (Lines{"[12345g]a"}));
  EXPECT_EQ(Wrap("[", 50), (Lines{"["}));
  // A backslash at the very end has no character after it to make a line end with.
  EXPECT_EQ(Wrap("\\", 50), (Lines{"\\"}));
}

TEST(DecimalDigits, LeastSignificantFirst) {
  // 0 must still give one digit, and the last value is the largest a uint32_t can hold, with ten
  // digits. 120 comes out as 0, 2, 1.
  const std::pair<uint32_t, std::vector<int32_t>> cases[] = {
      {0, {0}}, {7, {7}}, {120, {0, 2, 1}}, {4294967295u, {5, 9, 2, 7, 6, 9, 4, 9, 2, 4}}};
  for (const auto& [value, digits] : cases) {
    // The 9 is there beforehand to show that the digits are added behind what the list holds, not
    // written over it.
    std::vector<int32_t> out{9};
    kb::decimal_digits(out, value);
    std::vector<int32_t> expected{9};
    expected.insert(expected.end(), digits.begin(), digits.end());
    EXPECT_EQ(out, expected) << value << " appended";
  }
}

TEST(Angles, EqualWithinAHundredthOfADegree) {
  const float two_pi = static_cast<float>(2 * M_PI);
  struct Case {
    float a, b;
    bool equal;
  };
  // The limit is about 0.00017 radians. A gap of 0.0001 is within it, also across the turn from 2
  // pi to 0 in either order; 0.001, about 0.057 degrees, is not. Angles a full turn apart, such as
  // -pi and pi, are equal.
  const Case cases[] = {
      {0.0f, static_cast<float>(2 * M_PI - 0.0001), true},
      {static_cast<float>(2 * M_PI - 0.0001), 0.0f, true},
      {-static_cast<float>(M_PI), static_cast<float>(M_PI), true},
      {0.5f, 0.5f + two_pi, true},
      {0.0f, 0.001f, false},
      {1.0f, 2.0f, false},
  };
  for (const Case& c : cases) EXPECT_EQ(kb::angles_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(SmallAccessors, QueuesFlagsAndInts) {
  // An empty queue gives -1 and 0 in place of an entry, so a caller need not check for emptiness
  // first.
  EXPECT_EQ(kb::front_or_none({}), (std::pair<int32_t, uint8_t>(-1, 0)));
  EXPECT_EQ(kb::front_or_none({{4, 2}, {5, 1}}), (std::pair<int32_t, uint8_t>(4, 2)));
  EXPECT_EQ(kb::front_or_empty(std::deque<std::shared_ptr<int>>{}), nullptr);
  auto one = std::make_shared<int>(1);
  EXPECT_EQ(kb::front_or_empty(std::deque<std::shared_ptr<int>>{one, nullptr}), one);
  // Bit 3 is 0x08: 0x11 with it set is 0x19. The other bits are kept.
  EXPECT_EQ(kb::with_flag_bit3(0x11, true), 0x19u);
  EXPECT_EQ(kb::with_flag_bit3(0x11, false), 0x11u);
  int32_t value = 9;
  kb::clear_int(value);
  EXPECT_EQ(value, 0);
}

TEST(UnitDisplayName, TheRecordsNameOrBattleText2) {
  kb::npc_unit_t unit;
  EXPECT_EQ(kb::unit_display_name(unit), "???") << "no record: battle text 2, here its fallback";
  // Makes a record with nothing filled in. That it exists is enough to end the fallback, even
  // though it holds no name.
  unit.unitinf.emplace();
  EXPECT_EQ(kb::unit_display_name(unit), "") << "a record without a name entry names nothing";
}

TEST(TextRecord, ClearsToEmptyAndNaN) {
  kb::text_record_t record;
  record.text = "x";
  record.until = 2.0;
  record.clear();
  EXPECT_TRUE(record.text.empty());
  // NAN is not equal even to itself, so the cleared time has to be tested with isnan.
  EXPECT_TRUE(std::isnan(record.until));
}

TEST(CameraTargets, AimOverTheMoveTimeOrAtOnce) {
  kestrin::field::camera_target_t camera;
  // The orbit holds yaw in x, pitch in y and distance in z, as the three calls below show.
  camera.current_for_write().orbit = D3DXVECTOR3(0.5f, 0.2f, 10.0f);
  // The target starts where the camera is and nothing is moving, so a change seen below comes from
  // the calls being tested.
  camera.target_for_write().orbit = camera.current().orbit;
  camera.moving = false;

  kb::set_camera_yaw(&camera, 1.5f, 2.0f);
  EXPECT_FLOAT_EQ(camera.target().orbit.x, 1.5f);
  EXPECT_FLOAT_EQ(camera.current().orbit.x, 0.5f) << "eased there, not set";
  EXPECT_TRUE(camera.moving);
  EXPECT_FLOAT_EQ(camera.speeds[kestrin::field::camera_target_t::kYaw], 2.0f);

  // FLT_MAX puts the current value at the goal directly, where the yaw call above moved the target
  // alone.
  kb::set_camera_distance(&camera, 20.0f, FLT_MAX);
  EXPECT_FLOAT_EQ(camera.current().orbit.z, 20.0f) << "FLT_MAX: at once";
  kb::set_camera_pitch(&camera, 0.7f, 0.0f);
  // A speed of 0 is stored as FLT_MIN, the smallest normal positive float, so the stored speed is
  // not 0.
  EXPECT_EQ(camera.speeds[kestrin::field::camera_target_t::kPitch], FLT_MIN);
  kb::set_camera_yaw(nullptr, 1.0f, 1.0f);  // no camera: nothing

  // The installed maker's camera tweens use the same calls.
  kb::install_battle_drawers();
  // The angle component moves the pitch: orbit.y of the target changes, and the current value is
  // left to follow.
  kb::battle_drawers().tween_camera(camera, kb::camera_component_t::angle, 0.9f, 3.0f);
  EXPECT_FLOAT_EQ(camera.target().orbit.y, 0.9f);
  EXPECT_NE(camera.current().orbit.y, 0.9f);
  kb::set_battle_drawers(nullptr);
}

// ---- digit runs and image records, with a device for the pictures ----

class DigitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(320, 240));
    for (int32_t digit = 0; digit < 10; ++digit) {
      kb::image_record_t record;
      record.id = 100 + digit;
      record.anchor[0] = 2.0f;
      record.anchor[1] = -3.0f;
      record.texture = "digits";
      // All ten records share one texture and one anchor, so a run made from them tests the
      // placing of the digits and not which digit is which.
      records_.push_back(record);
    }
    // The pointers are taken in a second loop because push_back may move the records while the
    // list is still growing.
    for (const kb::image_record_t& r : records_) pointers_.push_back(&r);
  }
  void TearDown() override { DestroyD3DApplication(); }
  std::vector<kb::image_record_t> records_;
  std::vector<const kb::image_record_t*> pointers_;
};

TEST_F(DigitRun, ReadsFromTheLeftAndEndsAtThePositionWithANegativeAdvance) {
  const std::vector<kestrin::image_source_t> run =
      kb::number_sources(120, 2.0f, 100.0f, 50.0f, 10.0f, pointers_);
  ASSERT_EQ(run.size(), 3u);
  // One step is the advance times the scale, 10 x 2 = 20, counted from the position at 100.
  const float xs[] = {100, 120, 140};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(run[i].position[0], xs[i]) << i;
    EXPECT_FLOAT_EQ(run[i].position[1], 50.0f);
    EXPECT_FLOAT_EQ(run[i].scale, -2.0f) << "negated: corners unrounded";
    // The size of the scale is used here without its sign: 2 x 2 = 4 and -3 x 2 = -6.
    EXPECT_FLOAT_EQ(run[i].anchor[0], 4.0f) << "the record's anchor times |scale|";
    EXPECT_FLOAT_EQ(run[i].anchor[1], -6.0f);
    ASSERT_TRUE(run[i].texture);
  }
  // The texture names say which digit each shows: the same picture; compare with the records by
  // rebuilding the run from records that differ.
  std::vector<kb::image_record_t> named = records_;
  // Each digit gets a texture name of its own. The pointers below are collected after this, and
  // the copy must outlive them.
  for (int32_t d = 0; d < 10; ++d) named[d].texture = "digit" + std::to_string(d);
  std::vector<const kb::image_record_t*> by_name;
  for (const kb::image_record_t& r : named) by_name.push_back(&r);
  const std::vector<kestrin::image_source_t> read = kb::number_sources(120, 1.0f, 0, 0, 10.0f, by_name);
  // Collects the digits from left to right. Each is the fifth character from the end of the
  // texture's name, just before its four-character ending.
  std::string shown;
  for (const kestrin::image_source_t& s : read)
    shown += s.texture->name().substr(s.texture->name().size() - 5, 1);
  EXPECT_EQ(shown, "120");

  // An advance of 0 or less ends the run at the position: start = x - (count x step + advance).
  const std::vector<kestrin::image_source_t> left =
      kb::number_sources(120, 1.0f, 100.0f, 0, -10.0f, pointers_);
  // Three steps of 10 less the advance of 10 are 20, so the run starts at 100 - 20 = 80 and its
  // last digit stands at 100.
  ASSERT_EQ(left.size(), 3u);
  EXPECT_FLOAT_EQ(left[0].position[0], 80.0f);
  EXPECT_FLOAT_EQ(left[2].position[0], 100.0f);

  // A digit without a record shows nothing.
  const std::vector<kestrin::image_source_t> partial =
      kb::number_sources(5, 1.0f, 0, 0, 10.0f, std::vector<const kb::image_record_t*>(3, pointers_[0]));
  // The list has entries for the digits 0 to 2, so 5 lies past its end. The run still has one
  // source, but without a texture.
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_FALSE(partial[0].texture);
}

TEST(ImageRecord, ReadsFieldsAndRefusesNamesOutsideThePictureFolder) {
  const std::string bytes = testkit::ImageRecord(2, NAN, 4.0f, 0, 0, 128, 32, "battle\\plate");
  std::optional<kb::image_record_t> r =
      kb::image_record_t::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 2);
  EXPECT_TRUE(std::isnan(r->anchor[0]));
  EXPECT_FLOAT_EQ(r->anchor[1], 4.0f);
  EXPECT_FLOAT_EQ(r->rectangle[2], 128.0f);
  EXPECT_EQ(r->texture, "battle\\plate");
  // A length too short for the record gives no record at all, where a refused name, below, gives a
  // record with an empty name.
  EXPECT_FALSE(kb::image_record_t::read(reinterpret_cast<const uint8_t*>(bytes.data()), 91)) << "cut record";

  // Steps up to a parent folder with either kind of slash, also in the middle of a name, then
  // names that start at a root or a drive.
  for (const char* bad : {"..\\..\\secret", "a\\..\\b", "\\root", "/root", "c:pic", "a/../b"}) {
    const std::string b = testkit::ImageRecord(3, 0, 0, 0, 0, 1, 1, bad);
    r = kb::image_record_t::read(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->texture.empty()) << bad;
  }
  // A name that fills its 64 bytes without a NUL stops at the record's end.
  const std::string full = testkit::ImageRecord(4, 0, 0, 0, 0, 1, 1, "", true);
  r = kb::image_record_t::read(reinterpret_cast<const uint8_t*>(full.data()), full.size());
  ASSERT_TRUE(r);
  // The name takes up its whole field, so the reader has to stop by the field's length, as there
  // is no NUL to stop at.
  EXPECT_EQ(r->texture.size(), 64u);
}

}  // namespace
