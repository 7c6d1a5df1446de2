// The message page's model: the window colour's conversions, the speed
// tables and the live sample, the opacity pair, the message font record and
// what the page writes, deletes and hands to the running game.

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/settings/SettingsFixture.h"

#include "adv/MessageFontStyle.h"
#include "app/dx/FontStyle.h"
#include "foundation/StringCast.h"

using namespace settings_test;
using namespace message_page;

namespace {

using MessagePageTest = SettingsTest;

// kAbsent is the fallback handed to the read, so comparing the result with kAbsent is how a test
// asks whether a value is missing.
uint32_t StoredDword(const char* name) { return RegReadMainDword(name, kAbsent); }

bool MessageValueStored(const char* name) { return RegValueExists(kMainKey, name) != 0; }

// A 60-byte font record as the chooser stores it.
std::vector<uint8_t> FontRecord(const std::string& face, int32_t weight, size_t faceBytes = 32) {
  // The zero fill ends a short face name: the bytes after the copied text stay 0 and act as its
  // NUL.
  std::vector<uint8_t> bytes(kMessageFontBytes, 0);
  auto put = [&](size_t at, int32_t v) {
    // Writes four bytes, low byte first, as LOGFONTA lies in memory on Windows. A weight of 700
    // (0x2BC) at offset 16 becomes BC 02 00 00. The cast to unsigned keeps the shift well defined
    // for a negative number.
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
  };
  // The offsets follow LOGFONTA: height at 0, weight at 16, character set at 23, face name at 28.
  // They must stay in step with that layout.
  put(0, 22);
  put(16, weight);
  bytes[23] = 128;  // the Japanese character set
  // The face field runs from byte 28 to the end, 28 + 32 = 60. A name of 32 bytes or more fills it
  // without a NUL, and a faceBytes above 32 could write past the vector.
  std::memcpy(bytes.data() + 28, face.data(), std::min(face.size(), faceBytes));
  return bytes;
}

void StoreFontRecord(const std::vector<uint8_t>& bytes) {
  RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, win32::REG_BINARY, bytes.data(),
                static_cast<uint32_t>(bytes.size()));
}

TEST(HsvColorTest, ConversionsOfTheDefaultEachSectorAndGrey) {
  struct Case {
    HsvColor hsv;
    uint32_t argb;
    HsvColor back;  // what the word converts back to
  };
  // One hue from the middle of each of the six sectors. At hue 30 green is 255 / 2, cut to 127
  // (7F). Going back, 60 * 127 / 255 = 29.88 is cut to 29. Hue 90 is counted down from pure green
  // at 120, so the same cut gives 120 - 29 = 91. That is why the returned hues fall one short or
  // one over in turn.
  const Case cases[] = {
      {{0, 0, 255, 200}, 0xC8FFFFFFu, {0, 0, 255, 200}},
      {{30, 255, 255, 200}, 0xC8FF7F00u, {29, 255, 255, 200}},
      {{90, 255, 255, 200}, 0xC87FFF00u, {91, 255, 255, 200}},
      {{150, 255, 255, 200}, 0xC800FF7Fu, {149, 255, 255, 200}},
      {{210, 255, 255, 200}, 0xC8007FFFu, {211, 255, 255, 200}},
      {{270, 255, 255, 200}, 0xC87F00FFu, {269, 255, 255, 200}},
      {{330, 255, 255, 200}, 0xC8FF007Fu, {331, 255, 255, 200}},
      {{200, 0, 128, 255}, 0xFF808080u, {0, 0, 128, 255}},  // grey: hue and saturation are lost
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hsv.ToArgb(), c.argb) << c.hsv.hue;
    EXPECT_EQ(HsvColor::FromArgb(c.argb), c.back) << std::hex << c.argb;
    // The start-up names are the same conversions.
    EXPECT_EQ(HsvToArgb(c.hsv), c.argb);
    EXPECT_EQ(ArgbToHsv(c.argb), c.back);
  }
}

TEST(HsvColorTest, RoundTripsStayWithinOneStep) {
  // The extremes of saturation and value cover black, white, grey-like and full colours. Values in
  // between are not promised to come back within one step.
  const int corners[][2] = {{0, 0}, {0, 255}, {255, 0}, {255, 255}};  // saturation, value
  for (int hue = 0; hue < 360; ++hue)
    for (const auto& corner : corners) {
      const HsvColor hsv{hue, corner[0], corner[1], 200};
      const HsvColor back = HsvColor::FromArgb(hsv.ToArgb());
      EXPECT_EQ(back.value, hsv.value) << hue;
      EXPECT_EQ(back.alpha, hsv.alpha) << hue;
      // Grey and black carry no hue or saturation; a full colour keeps them within one step.
      const bool coloured = hsv.saturation != 0 && hsv.value != 0;
      EXPECT_EQ(back.saturation, coloured ? hsv.saturation : 0) << hue;
      // Hue is a circle, so the distance is taken both ways round: 359 against 0 gives off = 359,
      // and 360 - 359 = 1 is accepted.
      const int off = std::abs(back.hue - (coloured ? hue : 0));
      EXPECT_LE(std::min(off, 360 - off), 1) << hue << " " << corner[0] << " " << corner[1];
    }
}

TEST_F(MessagePageTest, AutoAdvancePositionOfAStoredUnit) {
  // The last row's unit is 10, yet a stored 5 does not count as that row: 5 and -1 land on the
  // middle position 2. A unit far above the table, 1000, lands on position 0 as 100 does.
  const int cases[][2] = {{70, 2}, {5, 2}, {100, 0}, {80, 1}, {60, 2}, {35, 3}, {10, 4}, {1000, 0}, {-1, 2}};
  for (const auto& c : cases) {
    // The setting has to be in place before the page is built, because the page takes its slider
    // position from it while opening.
    Settings().MsgAutoUnit = c[0];
    message_page_t page;
    EXPECT_EQ(page.slider_value(kAutoSlider), c[1]) << c[0];
    EXPECT_EQ(page.auto_label(), AutoAdvanceRow(c[1]).label) << c[0];
  }
  EXPECT_EQ(AutoAdvanceRow(2).label, sjis("速度（普通）"));
}

TEST_F(MessagePageTest, TextSpeedAboveTheTableCountsAsTheFastest) {
  // A delay of 0 seconds stands for no waiting at all. Position 12 already gives it, and 40 gives
  // the same result instead of reading outside the table.
  EXPECT_EQ(TextSpeedSeconds(12), 0.0);
  EXPECT_EQ(TextSpeedSeconds(40), 0.0);
  EXPECT_EQ(TextSpeedSeconds(8), 0.015);
  EXPECT_EQ(TextSpeedSeconds(0), 0.115);
}

TEST_F(MessagePageTest, TheSampleShowsAllAtOnceAtTheFastestSpeed) {
  Settings().TextSpeed = 12;
  message_page_t page;
  // With a delay of 0 the sample is complete as soon as the page is built, before any call of
  // UpdateTextSpeedSample.
  EXPECT_EQ(page.sample_shown(), kSampleCharacters);
  EXPECT_EQ(page.edit_text(kSampleEdit), TextSpeedSampleText());
  // The sample text consists of two-byte characters, so its byte length is twice the character
  // count. The growth test relies on this when it cuts the text after two bytes.
  EXPECT_EQ(TextSpeedSampleText().size(), size_t(kSampleCharacters) * 2);
}

TEST_F(MessagePageTest, TheSampleGrowsByOneCharacterPerStepAndRestartsAfterHalfASecond) {
  Settings().TextSpeed = 8;
  message_page_t page;
  EXPECT_EQ(page.sample_shown(), 0);
  EXPECT_EQ(page.edit_text(kSampleEdit), "");
  // Speed 8 waits 0.015 s per character. The first 0.01 s shows nothing but is remembered, and the
  // next 0.005 s completes the step. Dropping the remainder between calls would leave the sample
  // empty here.
  page.UpdateTextSpeedSample(0.01);
  EXPECT_EQ(page.sample_shown(), 0);
  page.UpdateTextSpeedSample(0.005);
  EXPECT_EQ(page.sample_shown(), 1);
  EXPECT_EQ(page.edit_text(kSampleEdit), TextSpeedSampleText().substr(0, 2));
  // Starts at 2 because the first character is already on show, and ends with the whole text
  // visible.
  for (int i = 2; i <= kSampleCharacters; ++i) {
    page.UpdateTextSpeedSample(0.015);
    EXPECT_EQ(page.sample_shown(), i);
  }
  // The full text is held for half a second: after 0.49 s it still stands, and 0.49 + 0.011 =
  // 0.501 s clears it.
  page.UpdateTextSpeedSample(0.49);
  EXPECT_EQ(page.sample_shown(), kSampleCharacters);
  page.UpdateTextSpeedSample(0.011);
  EXPECT_EQ(page.sample_shown(), 0);
  // A long frame shows several characters at once.
  page.UpdateTextSpeedSample(0.0451);
  // 0.0451 / 0.015 is just over 3. The extra 0.0001 s keeps rounding from losing the third
  // character.
  EXPECT_EQ(page.sample_shown(), 3);
}

TEST_F(MessagePageTest, SpeedSlidersReachTheSettingsAtOnceAndTellTheCopies) {
  int told = 0;
  // The listener counts notifications, so the two scrolls below must end in exactly two calls.
  AddSettingsChangedListener([&] { ++told; });
  message_page_t page;
  page.OnScroll(kTextSpeedSlider, kScrollEnd, 11);
  EXPECT_EQ(Settings().TextSpeed, 11);
  // One slider position sets a pair of settings: position 4 stands for unit 10 and interval 300.
  // Changing one without the other would leave a pair the table does not hold.
  page.OnScroll(kAutoSlider, kScrollEnd, 4);
  EXPECT_EQ(Settings().MsgAutoUnit, 10);
  EXPECT_EQ(Settings().MsgAutoInterval, 300);
  EXPECT_EQ(page.auto_label(), sjis("速度（超速）"));
  EXPECT_EQ(told, 2);
  // Nothing is written before the page closes.
  EXPECT_EQ(StoredDword("TextSpeed"), kAbsent);
}

TEST_F(MessagePageTest, OpacityFromTheSliderAndTheEditIsClampedAndApplied) {
  message_page_t page;
  EXPECT_EQ(page.slider_value(kOpacitySlider), 200);
  EXPECT_EQ(page.edit_text(kOpacityEdit), "200");
  page.OnScroll(kOpacitySlider, kScrollEnd, 128);
  EXPECT_EQ(g_wndColorHSV.alpha, 128);
  // Opacity is the top byte of the colour word, so 128 turns C8FFFFFF into 80FFFFFF and the white
  // below it is untouched.
  EXPECT_EQ(Settings().WndColor, 0x80FFFFFFu);
  EXPECT_EQ(page.edit_text(kOpacityEdit), "128");
  struct Case {
    const char* text;
    int alpha;
    const char* shown;
  };
  // A number out of range is clamped and the edit is rewritten, so "300" becomes "255" and "-5"
  // becomes "0". Text that is no number counts as 0 but stays as typed, which is why "abc" is
  // still shown.
  const Case cases[] = {{"300", 255, "255"}, {"0", 0, "0"}, {"abc", 0, "abc"}, {"-5", 0, "0"}, {"77", 77, "77"}};
  for (const Case& c : cases) {
    page.edit(kOpacityEdit) = c.text;
    // Setting the edit's text does not notify the page by itself; this call plays the change
    // message the control would send.
    page.OnCommand(kOpacityEdit, kEditChange);
    EXPECT_EQ(g_wndColorHSV.alpha, c.alpha) << c.text;
    EXPECT_EQ(page.slider_value(kOpacitySlider), c.alpha) << c.text;
    EXPECT_EQ(page.edit_text(kOpacityEdit), c.shown) << c.text;
    EXPECT_EQ(Settings().WndColor >> 24, uint32_t(c.alpha)) << c.text;
  }
}

TEST_F(MessagePageTest, SwitchesReachTheSettingsWhenThePageCloses) {
  {
    message_page_t page;
    EXPECT_TRUE(*page.box(kUseRuby));
    *page.box(kSkipUnseen) = true;
    *page.box(kUseRuby) = false;
    // Even a click on the box leaves the setting alone. The switches are collected when the page
    // is destroyed, unlike the sliders, which act at once.
    page.OnCommand(kSkipUnseen, kButtonClicked);
    EXPECT_EQ(Settings().MsgSkipUnseen, 0);
  }
  EXPECT_EQ(Settings().MsgSkipUnseen, 1);
  EXPECT_EQ(Settings().MsgUseRuby, 0);
  EXPECT_EQ(StoredDword("MsgSkipUnseen"), 1u);
  EXPECT_EQ(StoredDword("MsgUseRuby"), 0u);
}

TEST_F(MessagePageTest, ClosingWritesOnlyChangedOrStoredValues) {
  RegWriteDword(8, kMainKey, "TextSpeed");  // stored at its default: kept
  { message_page_t page; }
  // The first page closes with everything at its default. A default value is written only if it
  // was stored before, so TextSpeed is the one name still found.
  for (const char* name : kMessageValues)
    EXPECT_EQ(MessageValueStored(name), std::strcmp(name, "TextSpeed") == 0) << name;
  {
    message_page_t page;
    page.OnScroll(kAutoSlider, kScrollEnd, 0);
    page.OnScroll(kOpacitySlider, kScrollEnd, 100);
  }
  // Position 0 stores both halves of its pair, unit 100 and interval 2000.
  EXPECT_EQ(StoredDword("MsgAutoUnit"), 100u);
  EXPECT_EQ(StoredDword("MsgAutoInterval"), 2000u);
  // Opacity 100 is 0x64 in the top byte. The same change also stores WndColorHSV, so the two forms
  // of the colour are kept together.
  EXPECT_EQ(StoredDword("WndColor"), 0x64FFFFFFu);
  EXPECT_TRUE(MessageValueStored("WndColorHSV"));
  EXPECT_FALSE(MessageValueStored("MsgSkipUnseen"));
}

TEST_F(MessagePageTest, ResetAsksThenRestoresAndDeletesThePageValues) {
  WriteCommonFontSetting("Arial", 0.25f);
  StoreFontRecord(FontRecord("Arial", 700));
  // The record and the offset must be stored before this load, and the page built after it, since
  // the page shows the font that is loaded. The offset 0.25 is shown as 25 percent.
  LoadMessageFont();
  message_page_t page;
  EXPECT_EQ(page.font_text(), "Arial");
  EXPECT_EQ(page.position_text(), "25");
  page.OnScroll(kTextSpeedSlider, kScrollEnd, 2);
  page.OnScroll(kOpacitySlider, kScrollEnd, 10);
  *page.box(kBtnAutoHide) = true;
  // Sliders write nothing until the page closes, so the value is stored by hand to give the reset
  // something to delete.
  RegWriteDword(2, kMainKey, "TextSpeed");
  // The first request is answered with no and must leave the speed at 2. The question is still
  // recorded, which is why two entries are expected below.
  services->answer = false;
  page.OnCommand(kReset, kButtonClicked);
  EXPECT_EQ(Settings().TextSpeed, 2);
  services->answer = true;
  page.OnCommand(kReset, kButtonClicked);
  ASSERT_EQ(services->asked.size(), 2u);
  EXPECT_EQ(services->asked[1], sjis("このページの設定を全て初期設定に戻しますか？") + "|" + sjis("確認"));
  EXPECT_EQ(Settings().TextSpeed, 8);
  EXPECT_EQ(page.slider_value(kTextSpeedSlider), 8);
  EXPECT_EQ(page.slider_value(kAutoSlider), 2);
  EXPECT_EQ(page.slider_value(kOpacitySlider), 200);
  EXPECT_EQ(Settings().WndColor, 0xC8FFFFFFu);
  EXPECT_FALSE(*page.box(kBtnAutoHide));
  EXPECT_TRUE(*page.box(kUseRuby));
  EXPECT_FALSE(MessageValueStored("TextSpeed"));
  EXPECT_FALSE(MessageValueStored(kMessageFontValue));
  // With the record deleted the face falls back to the default at once, without another
  // LoadMessageFont here.
  EXPECT_EQ(page.font_text(), font_face::kMsGothic);
  // The per-face offsets stay.
  EXPECT_EQ(ReadCommonFontSetting("Arial", true), 0.25f);
  // The offset survives the reset by design of the page, so the test removes it itself to leave
  // nothing for later tests.
  RegDeleteSetting(kCommonRoot, kCommonFontKey, "Arial");
}

TEST_F(MessagePageTest, StoredMessageFontRecords) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<uint8_t> bytes;
    float offset;  // stored under the face (0: nothing stored)
    std::string face;
    std::string position;
  };
  const std::string longFace(40, 'F');
  // An offset is shown as a whole percentage, so -0.12 reads "-12". NaN and infinity can be stored
  // as floats but are no usable offset, and the page shows 0 for them.
  const Case cases[] = {
      {FontRecord("Arial", 700), 0.0f, "Arial", "0"},
      {FontRecord("Arial", 400), -0.12f, "Arial", "-12"},
      {FontRecord("Arial", 400), std::nanf(""), "Arial", "0"},
      {FontRecord("Arial", 400), inf, "Arial", "0"},
      {std::vector<uint8_t>(59, 'A'), 0.0f, font_face::kMsGothic, "0"},               // another size
      {FontRecord(longFace, 400), 0.0f, font_face::kMsGothic, "0"},  // no NUL in 32 bytes: read, not installed
      {FontRecord("No Such Face", 400), 0.0f, font_face::kMsGothic, "0"},  // not installed
  };
  for (const Case& c : cases) {
    StoreFontRecord(c.bytes);
    // NaN compares unequal to every number, so its row passes this test and is stored too. Only a
    // plain 0 is skipped.
    if (c.offset != 0.0f) WriteCommonFontSetting(c.face.c_str(), c.offset);
    LoadMessageFont();
    EXPECT_EQ(MessageFontFace(), c.face);
    message_page_t page;
    EXPECT_EQ(page.font_text(), c.face);
    // The position is compared only where the stored face was accepted. For rows that fall back to
    // the default face the position column is not checked.
    if (c.face != font_face::kMsGothic) { EXPECT_EQ(page.position_text(), c.position) << c.face; }
    RegDeleteSetting(kCommonRoot, kCommonFontKey, c.face.c_str());
  }
}

TEST_F(MessagePageTest, ToolTipsCoverTheSwitchesSlidersAndButtons) {
  std::vector<int> ids;
  // The check runs one way: the listed controls must have a tip, while further entries in the
  // table do no harm.
  for (const tool_tip_t& tip : message_page_t::ToolTipTable()) ids.push_back(tip.control_id);
  for (int id : {kSkipUnseen, kSkipLowCancel, kUseRuby, kTextSpeedSlider, kAutoSlider, kAutoNoVoiceToSkip,
                 kOpacitySlider, kOpacityEdit, kAlreadyColor, kBtnAutoHide, kFontButton, kPositionButton})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

}  // namespace

namespace {

// Runs the position dialog on a loaded Arial record with services that count error beeps, so a
// refusal can be checked both by its result and by its sound.
class MessagePositionTest : public SettingsTest {
 protected:
  void TearDown() override {
    // Offsets are kept per face outside the page's own values, so Arial's is deleted here before
    // the base class tears down.
    RegDeleteSetting(kCommonRoot, kCommonFontKey, "Arial");
    SettingsTest::TearDown();
  }
  int beeps() const { return beepingServices->beeps; }
  struct BeepingServices : RecordingServices {
    void ErrorBeep() override { ++beeps; }
    int beeps = 0;
  };
  void SetUp() override {
    SettingsTest::SetUp();
    beepingServices = std::make_shared<BeepingServices>();
    // Comes after the base SetUp so that the counting services are the ones in effect when a
    // dialog is built.
    SetConfigServices(beepingServices);
    StoreFontRecord(FontRecord("Arial", 400));
    LoadMessageFont();
  }
  std::shared_ptr<BeepingServices> beepingServices;
};

TEST_F(MessagePositionTest, TheEditRuleKeepsSignedDigitsAndRestoresAnythingElse) {
  // As a float 0.29 lies a hair below 29 percent; the dialog must still show 29 and not 28.
  WriteCommonFontSetting("Arial", 0.29f);
  message_position_dialog_t dialog;
  EXPECT_EQ(dialog.face(), "Arial");
  EXPECT_EQ(dialog.edit(), "29");
  struct Case {
    std::string text;
    bool kept;
    std::string shown;
  };
  // The rows build on each other: a refused text is replaced by the last one kept. "-1a" returns
  // to "-", "--1" returns to the empty text, and both the full-width digit and the 64 digits
  // return to "12". Reordering rows changes what must be shown.
  const Case cases[] = {
      {"-", true, "-"},
      {"-1a", false, "-"},
      {"", true, ""},
      {"--1", false, ""},
      {"12", true, "12"},
      {sjis("１"), false, "12"},  // full-width digits are not digits
      {std::string(64, '1'), false, "12"},
      {"-7", true, "-7"},
  };
  int expectedBeeps = 0;
  for (const Case& c : cases) {
    dialog.edit() = c.text;
    int caret = 3;
    EXPECT_EQ(dialog.OnEditChange(&caret), c.kept) << c.text;
    EXPECT_EQ(dialog.edit(), c.shown) << c.text;
    if (!c.kept) {
      ++expectedBeeps;
      // A refusal puts the caret one place back, from 3 to 2, but never behind the restored text:
      // 1 after "-", 0 after the empty text, 2 after "12".
      EXPECT_EQ(caret, std::min(2, int(c.shown.size()))) << c.text;
    }
    EXPECT_EQ(beeps(), expectedBeeps) << c.text;
  }
}

TEST_F(MessagePositionTest, OkStoresTheOffsetOrDeletesTheBuiltInOneAndRefusesNoNumber) {
  message_position_dialog_t dialog;
  // A lone minus is allowed while typing, since a number may follow, but OK finds no number in it,
  // beeps and stays open.
  dialog.edit() = "-";
  EXPECT_FALSE(dialog.Ok());
  EXPECT_EQ(beeps(), 1);
  dialog.edit() = "-250";
  // The range ends at -99, so -250 is clamped, and OK stores the percentage as the fraction -0.99.
  EXPECT_EQ(dialog.PreviewOffset(), -99);
  EXPECT_TRUE(dialog.Ok());
  EXPECT_EQ(ReadCommonFontSetting("Arial", true), -0.99f);
  EXPECT_EQ(MessageFontOffsetPercent(), -99);
  // The built-in offset deletes the stored one.
  dialog.ShowStandard();
  // Passing false asks for the built-in offset instead of the stored one. It is rounded to a whole
  // percent to match the dialog's text.
  const int builtIn = static_cast<int>(std::lround(ReadCommonFontSetting("Arial", false) * 100));
  EXPECT_EQ(dialog.edit(), std::to_string(builtIn));
  EXPECT_TRUE(dialog.Ok());
  uint8_t bytes[4];
  uint32_t size = 0;
  // Holds when the read fails or does not yield four bytes, in other words when no float is stored
  // for the face.
  EXPECT_FALSE(RegReadBinary(kCommonRoot, kCommonFontKey, "Arial", bytes, sizeof bytes, &size) && size == 4);
  // The up-down: up moves the text up, within the range.
  dialog.edit() = "98";
  // A step of -1 raises the number: 98 goes to 99, and the second step is stopped by the upper
  // limit. A step of 1 then lowers it to 98.
  dialog.Step(-1);
  dialog.Step(-1);
  EXPECT_EQ(dialog.edit(), "99");
  dialog.Step(1);
  EXPECT_EQ(dialog.edit(), "98");
}

}  // namespace

namespace {

using MessageFontChooserTest = SettingsTest;

Gdiplus::InstalledFontStyle ChooserStyle(const char* utf8, int32_t weight, bool italic = false) {
  return {sjis(utf8), weight, italic};
}

// A machine's list as fontconfig would give it, with the names the chooser must leave out.
std::vector<Gdiplus::InstalledFontFace> FakeFaces() {
  // The order matters to the tests below. Once the "@" face is dropped, Arial is index 0, DejaVu
  // Sans 1 and the default face 2.
  return {
      {"@Vertical Face", {ChooserStyle("Regular", 400)}},
      {"Arial",
       {ChooserStyle("Regular", 400), ChooserStyle("Bold", 700), ChooserStyle("Italic", 400, true),
        ChooserStyle("Bold Oblique", 700, true), ChooserStyle("OBLIQUE", 400, true)}},
      {"DejaVu Sans", {ChooserStyle("Book", 400), ChooserStyle("Bold", 700), ChooserStyle("Bold Italic", 700, true)}},
      {sjis("ＭＳ ゴシック"), {ChooserStyle("標準", 400), ChooserStyle("斜体", 400, true), ChooserStyle("太字", 700)}},
  };
}

std::vector<std::string> StyleNames(const message_font_chooser_t& chooser) {
  std::vector<std::string> names;
  for (const Gdiplus::InstalledFontStyle& style : chooser.styles()) names.push_back(style.name);
  return names;
}

TEST_F(MessageFontChooserTest, FacesWithoutAtAndStylesWithoutSlantedOnes) {
  LoadMessageFont();
  message_font_chooser_t chooser(FakeFaces());
  ASSERT_EQ(chooser.faces().size(), 3u);
  for (const Gdiplus::InstalledFontFace& face : chooser.faces()) EXPECT_NE(face.face[0], '@');
  // It opens on the font in use: the default face in its regular style.
  ASSERT_EQ(chooser.face_index(), 2);
  // The slanted style stood between the two, so the bold one moves up to index 1. Style indices
  // count the filtered list.
  EXPECT_EQ(StyleNames(chooser), (std::vector<std::string>{sjis("標準"), sjis("太字")}));
  EXPECT_EQ(chooser.style_index(), 0);
  // The check ignores letter case and knows the Japanese words as well as the Latin ones.
  for (const char* slanted : {"Italic", "Bold Oblique", "OBLIQUE", "斜体", "ボールド イタリック", "oblique"})
    EXPECT_TRUE(message_font_chooser_t::StyleHidden(sjis(slanted))) << slanted;
  for (const char* upright : {"Regular", "Bold", "Book", "標準", "太字"})
    EXPECT_FALSE(message_font_chooser_t::StyleHidden(sjis(upright))) << upright;

  // Another face keeps the style shown before, found by its text or by a prefix.
  chooser.SelectFace(0);
  EXPECT_EQ(StyleNames(chooser), (std::vector<std::string>{"Regular", "Bold"}));
  // Bold is picked on Arial so that the change to DejaVu Sans has a style to carry over; a choice
  // by index alone would not prove the match by name.
  chooser.SelectStyle(1);
  chooser.SelectFace(1);
  EXPECT_EQ(chooser.styles()[size_t(chooser.style_index())].name, "Bold");
  const std::vector<Gdiplus::InstalledFontStyle> styles = {ChooserStyle("Book", 400), ChooserStyle("Bold Wide", 700)};
  // No style is called exactly "Bold", so "Bold Wide" is taken as starting with it. A text that
  // fits no style gives -1.
  EXPECT_EQ(message_font_chooser_t::ComboReselect(styles, "Bold"), 1);
  EXPECT_EQ(message_font_chooser_t::ComboReselect(styles, "Book"), 0);
  EXPECT_EQ(message_font_chooser_t::ComboReselect(styles, "Light"), -1);
}

TEST_F(MessageFontChooserTest, OkWritesTheRecordOrDeletesItForTheDefaultFaceAndWeight) {
  LoadMessageFont();
  message_font_chooser_t chooser(FakeFaces());
  chooser.SelectFace(1);  // DejaVu Sans
  chooser.SelectStyle(1);  // Bold
  const win32::LOGFONTA chosen = chooser.Chosen();
  EXPECT_EQ(chosen.lfHeight, font_chooser::kChooserHeight);
  EXPECT_EQ(chosen.lfWeight, 700);
  EXPECT_EQ(chosen.lfItalic, 0);
  EXPECT_EQ(chosen.lfUnderline, 0);
  ASSERT_TRUE(chooser.Ok());
  uint8_t bytes[kMessageFontBytes] = {};
  uint32_t size = 0;
  ASSERT_TRUE(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, bytes, sizeof bytes, &size));
  // The record is always the full 60 bytes, because loading rejects a record of another size.
  EXPECT_EQ(size, kMessageFontBytes);
  win32::LOGFONTA stored;
  ASSERT_TRUE(ReadLogFont(bytes, size, &stored));
  EXPECT_STREQ(stored.lfFaceName, "DejaVu Sans");
  EXPECT_EQ(stored.lfWeight, 700);
  EXPECT_EQ(MessageFontFace(), "DejaVu Sans");

  // The default face in the default weight: nothing is kept.
  message_font_chooser_t again(FakeFaces());
  // A new chooser opens on the face and style just accepted, which shows that OK also changed the
  // font in use and not just the registry.
  EXPECT_EQ(again.face_index(), 1);
  EXPECT_EQ(again.styles()[size_t(again.style_index())].name, "Bold");
  again.SelectFace(2);
  again.SelectStyle(0);
  ASSERT_TRUE(again.Ok());
  // Face and weight must both be the default for the value to be deleted; the bold DejaVu Sans
  // above was stored.
  EXPECT_FALSE(MessageValueStored(kMessageFontValue));
  EXPECT_EQ(MessageFontFace(), font_face::kMsGothic);

  // A face the list does not have opens with nothing chosen, and OK keeps the dialog.
  message_font_chooser_t empty(std::vector<Gdiplus::InstalledFontFace>{});
  EXPECT_EQ(empty.face_index(), -1);
  EXPECT_FALSE(empty.Ok());
}

TEST_F(MessageFontChooserTest, TheMachinesFaceListOffersTheDefaultFace) {
  LoadMessageFont();
  message_font_chooser_t chooser;
  // Must stop the test on failure, since the index is used as a subscript on the next line and -1
  // would read outside the list.
  ASSERT_GE(chooser.face_index(), 0);
  EXPECT_EQ(chooser.faces()[size_t(chooser.face_index())].face, font_face::kMsGothic);
  for (const Gdiplus::InstalledFontStyle& style : chooser.styles())
    EXPECT_FALSE(message_font_chooser_t::StyleHidden(style.name)) << style.name;
}

}  // namespace
