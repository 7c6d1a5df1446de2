/*
 * Exercises the layout of message text: cutting CP932 text into lines, indents, colour tags, ruby
 * groups, global words, name lines, and the timed drawing of typed glyphs. A line starts as a
 * LineRequest; LayoutMessageLine returns the finished line, moves the request's Position past what
 * it consumed and leaves clock, queue and anchor in a TextState. Typed glyphs wait in that state
 * until RunDueGlyphs runs with enough ElapsedTyping, so a test sets the time first and looks at
 * the drawings afterwards. LayOut repeats these steps for a whole text on one shared state, while
 * other tests fill a request by hand to check a single field. The fixed-pitch fake font lets every
 * expected position be worked out from byte counts.
 */
#include "adv/MessageTextLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TextEncoding.h"
#include "tests/testkit/LogCapture.h"

namespace {

// CP932 bytes of a UTF-16 literal.
std::string J(const char16_t* text) { return WideToMultiByte(text, -1); }

// A fixed-pitch font: 12 pixels per byte, cells 24 high, lines 26 high.
class FakeFont : public MessageFont {
 public:
  explicit FakeFont(bool proportional = false, int cellHeight = 24)
      : proportional_(proportional), cellHeight_(cellHeight) {}
  // Counts bytes, not characters: a double-byte letter is 24 pixels, exactly one CellWidth, and an
  // ASCII letter is half a cell. The expected positions below rest on this.
  int Width(std::string_view text) const override { return static_cast<int>(text.size()) * 12; }
  int CellWidth() const override { return 24; }
  int CellHeight() const override { return cellHeight_; }
  int Height() const override { return 26; }
  bool Proportional() const override { return proportional_; }

 private:
  bool proportional_;
  int cellHeight_;
};

// One call of the draw callback. The text is copied because the callback receives a string_view,
// which need not outlive the call.
struct Drawn {
  int X, Y;
  uint32_t Colour;
  std::string Text;
};

// Answers every integer name other than "Result" with code, so a test can tell which of the two
// values a word number reads. The values are captured by copy, so the source can outlive this
// call.
GlobalWordSource FixedWords(int32_t result, int32_t code, double real) {
  return {[=](const char* name) { return std::strcmp(name, "Result") == 0 ? result : code; },
          [=](const char*) { return real; }};
}

// Lays out a whole text line by line with 33 columns, the way the window does.
struct Page {
  std::vector<std::string> Lines;
  std::vector<Drawn> Drawings;
  // Runs parallel to Lines, one flag for each line; the flag turns false when a line held bytes
  // that had to be replaced.
  std::vector<bool> Allowed;
};

// Feeds each request's final Position into the next one and keeps a single TextState across lines,
// so queued glyphs and line data build up as on a real page. The check for progress does not stop
// the loop, so the cap of 50 lines is what ends it if a line consumes nothing.
Page LayOut(const std::string& text, bool typing = false, int columns = kDefaultTextColumns) {
  Page page;
  TextState state;
  auto font = std::make_shared<FakeFont>();
  size_t position = 0;
  int lineNumber = 1;
  while (position < text.size() && lineNumber < 50) {
    LineRequest rq;
    rq.Source = text;
    rq.Position = position;
    rq.Prefix = LinePrefix(text, position, lineNumber == 1);
    rq.Font = font;
    rq.Typing = typing;
    rq.PerChar = typing ? 0.05 : 0;
    rq.LineNumber = lineNumber;
    rq.ByteLimit = LineByteLimit(FixedColumnLimit(columns, 26, 26), lineNumber);
    rq.Words = FixedWords(0, 0, 0);
    // Captures page by reference, and queued glyphs may call it after the loop has ended, so the
    // queue must be run before page is returned.
    rq.Draw = [&](int x, int y, const MessageFont*, uint32_t colour, std::string_view t) {
      page.Drawings.push_back({x, y, colour, std::string(t)});
    };
    LineResult line = LayoutMessageLine(rq, 0, 0, state);
    EXPECT_GT(rq.Position, position) << "a line must consume something";
    position = rq.Position;
    page.Lines.push_back(line.Line);
    page.Allowed.push_back(line.Allowed);
    ++lineNumber;
  }
  // Far beyond any due time, so glyphs still queued by a typed page reach Drawings before the
  // return.
  state.ElapsedTyping = 1e9;
  state.RunDueGlyphs();
  return page;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// The optional second argument replaces the speed's own time. With zero seconds per character even
// a typing request leaves the queue empty and draws prefix and text in one call.
TEST(MessageTextLayout, TextSpeedTwelveAndAboveDrawsAtOnce) {
  EXPECT_DOUBLE_EQ(SecondsPerCharacter(0), 0.115);
  EXPECT_DOUBLE_EQ(SecondsPerCharacter(11), 0.0025);
  EXPECT_DOUBLE_EQ(SecondsPerCharacter(12), 0);
  EXPECT_DOUBLE_EQ(SecondsPerCharacter(40), 0);
  EXPECT_DOUBLE_EQ(SecondsPerCharacter(3, 0.5), 0.5);

  TextState state;
  std::vector<std::string> drawn;
  const std::string text = J(u"あいう");
  LineRequest rq;
  rq.Source = text;
  rq.Prefix = std::string(kIdeographicSpace);
  rq.Font = std::make_shared<FakeFont>();
  rq.Typing = true;
  rq.PerChar = SecondsPerCharacter(12);
  rq.Draw = [&](int, int, const MessageFont*, uint32_t, std::string_view t) { drawn.emplace_back(t); };
  LayoutMessageLine(rq, 0, 0, state);
  EXPECT_TRUE(state.Queue.empty());
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], J(u"　あいう"));
}

// The indent and 33 letters fill 68 of the 70 bytes, so the last two decide. A single closing mark
// may take them, but with two marks in a row the second would have to start the next line, so both
// move down together.
TEST(MessageTextLayout, ReservedColumnKeepsOnlyCharactersThatMayNotStartALine) {
  const std::string full = J(u"　") + Repeat(J(u"あ"), 33);  // 68 bytes: the reserved column is next
  struct Case {
    const char16_t* after;
    std::string firstEnd;
    std::string secondStart;
  } cases[] = {
      {u"。あ", J(u"。"), J(u"あ")},       // kept in the reserved column
      {u"。」あ", J(u"あ"), J(u"。」")},  // both move on
      {u"かき", J(u"あ"), J(u"か")},       // an ordinary character starts the next line
  };
  for (const Case& c : cases) {
    Page page = LayOut(Repeat(J(u"あ"), 33) + J(c.after));
    ASSERT_GE(page.Lines.size(), 2u);
    const std::string& first = page.Lines[0];
    // The last two bytes are one double-byte character, the one that ended the line.
    EXPECT_EQ(first.substr(first.size() - 2), c.firstEnd);
    EXPECT_LE(first.size(), 70u);
    EXPECT_EQ(page.Lines[1].substr(2, c.secondStart.size()), c.secondStart) << "after the indent";
  }
  // An ordinary letter may not use the reserved column, so the line stops at 68 bytes although 70
  // would fit.
  EXPECT_EQ(LayOut(Repeat(J(u"あ"), 40)).Lines[0], full);
}

// The last argument says whether this is the text's first line. Lines get one ideographic space,
// except that an opening bracket hangs without it. A text that brings its own space gets no second
// one on later lines, but does on the first.
TEST(MessageTextLayout, IndentAndHangingBrackets) {
  EXPECT_EQ(LinePrefix(J(u"「はい」"), 0, false), "");
  EXPECT_EQ(LinePrefix(J(u"（はい）"), 0, false), "");
  EXPECT_EQ(LinePrefix(J(u"あ"), 0, false), J(u"　"));
  EXPECT_EQ(LinePrefix(J(u"　あ"), 0, false), "");
  EXPECT_EQ(LinePrefix(J(u"　あ"), 0, true), J(u"　"));
  EXPECT_EQ(LinePrefix("abc", 0, false), J(u"　"));
  EXPECT_TRUE(IsOpeningBracket(J(u"「")));
  EXPECT_FALSE(IsOpeningBracket(J(u"　")));
}

// Six digits take the base colour's alpha: FF0000 on base 80FFFFFF gives 80FF0000. The eight
// digits of 80123456 carry their own.
TEST(MessageTextLayout, ColourTagsTakeTheBaseAlphaAndEmptyTagRestoresTheBase) {
  TextState state;
  std::vector<Drawn> drawn;
  const std::string text = "a[FF0000]b[]c[80123456]d";
  LineRequest rq;
  rq.Source = text;
  rq.BaseColour = 0x80FFFFFF;
  rq.Font = std::make_shared<FakeFont>();
  rq.Typing = true;
  rq.PerChar = 0.01;
  rq.Draw = [&](int x, int y, const MessageFont*, uint32_t colour, std::string_view t) {
    drawn.push_back({x, y, colour, std::string(t)});
  };
  LineResult line = LayoutMessageLine(rq, 0, 0, state);
  // The returned line keeps its tags, while Width counts just the four letters, 48 pixels.
  EXPECT_EQ(line.Line, text);
  EXPECT_EQ(line.Width, 4 * 12) << "tags take no width";
  state.ElapsedTyping = 1;
  state.RunDueGlyphs();
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[0].Colour, 0x80FFFFFFu);
  EXPECT_EQ(drawn[1].Colour, 0x80FF0000u);
  EXPECT_EQ(drawn[2].Colour, 0x80FFFFFFu);
  EXPECT_EQ(drawn[3].Colour, 0x80123456u);
  // The request ends with the last colour in force, so a caller can carry it into the next line.
  EXPECT_EQ(rq.Colour, 0x80123456u);
  EXPECT_EQ(drawn[3].X, 36);

  EXPECT_EQ(ParseColourTag("FF00ff", 0xFF000000), 0xFFFF00FFu);
  EXPECT_EQ(ParseColourTag("FF0000FF", 0x10000000), 0xFF0000FFu) << "an opaque tag keeps its own alpha";
  // The letter z counts as 35, so 12zz is 1·4096 + 2·256 + 35·16 + 35 = 5203, which is 1453 in
  // hexadecimal; the base supplies the alpha.
  EXPECT_EQ(ParseColourTag("12zz", 0xFF000000), 0xFF001453u)
      << "letters beyond f count by their alphabet position";
}

// The callback gets the tags as they stand, in one string with the prefix, so whatever draws an
// untyped line has to interpret them itself.
TEST(MessageTextLayout, WithoutTypingTheLineIsDrawnOnceWithItsTags) {
  Page page = LayOut("ab[FF0000]cd");
  ASSERT_EQ(page.Drawings.size(), 1u);
  EXPECT_EQ(page.Drawings[0].Text, J(u"　") + "ab[FF0000]cd");
}

TEST(MessageTextLayout, FixedPitchLinesHold70And70And140Bytes) {
  EXPECT_EQ(FixedColumnLimit(33, 26, 26), 35);
  // Half the cell height doubles the count: 35 · 26 / 13 = 70.
  EXPECT_EQ(FixedColumnLimit(33, 26, 13), 70) << "scaled by h over the cell height";
  EXPECT_EQ(LineByteLimit(35, 1), 70);
  EXPECT_EQ(LineByteLimit(35, 2), 70);
  EXPECT_EQ(LineByteLimit(35, 3), 140);

  // Every line ends on a character allowed in the reserved column.
  Page page = LayOut(Repeat(J(u"あいうえおかきくけ。"), 40));
  ASSERT_GE(page.Lines.size(), 4u);
  EXPECT_LE(page.Lines[0].size(), 70u);
  EXPECT_LE(page.Lines[1].size(), 70u);
  EXPECT_LE(page.Lines[2].size(), 140u);
  // More than 70 bytes shows that the third line really used its doubled limit.
  EXPECT_GT(page.Lines[2].size(), 70u);
}

// The indent and 32 letters take 66 bytes. The group's base needs four more and would run into the
// reserved column, so the whole group goes to the next line instead of being split. Lines keeps
// the base without its markup or ruby.
TEST(MessageTextLayout, RubyGroupThatDoesNotFitMovesWhole) {
  const std::string text = Repeat(J(u"あ"), 32) + J(u"{漢字/かんじ}");
  Page page = LayOut(text);
  ASSERT_EQ(page.Lines.size(), 2u);
  EXPECT_EQ(page.Lines[0], J(u"　") + Repeat(J(u"あ"), 32));
  EXPECT_EQ(page.Lines[1], J(u"　漢字"));
  // The ruby characters were drawn by themselves, in white.
  int ruby = 0;
  // The size test picks out single double-byte characters, so a whole line drawn in the same
  // colour is not counted as ruby.
  for (const Drawn& d : page.Drawings)
    if (d.Colour == kRubyColour && d.Text.size() == 2 && d.Text != page.Lines[1]) ++ruby;
  EXPECT_EQ(ruby, 3);
}

// Six ruby bytes are three characters of 11 pixels, wider than the 24-pixel base. The base's
// middle is 10 + 24 + 12 = 46, and half the ruby, 66 / 4 = 16 in whole numbers, is taken off: 30.
// The next character, two bytes on, stands 11 further, at 41.
TEST(MessageTextLayout, RubyPlacement) {
  const int P = RubySize(26);
  EXPECT_EQ(P, 11);
  // Ruby wider than its base is centred over it.
  EXPECT_EQ(RubyX(10, 24, 24, 6, 0, P), 10 + 24 + 12 - 6 * P / 4);
  EXPECT_EQ(RubyX(10, 24, 24, 6, 2, P), 10 + 24 + 12 - 6 * P / 4 + P);
  // Narrower ruby is spread over the base.
  EXPECT_EQ(RubyX(0, 0, 96, 4, 0, P), 96 / 4 - P / 2);
  // Two characters over 96 pixels are centred on its first and third quarter: 24 - 5 = 19 and 72 -
  // 5 = 67.
  EXPECT_EQ(RubyX(0, 0, 96, 4, 2, P), 96 * 3 / 4 - P / 2);
}

// The function returns the text that shows, not a number: four bytes of base and "ab" make six.
// Tags and ruby are left out, and global words are replaced by their values.
TEST(MessageTextLayout, MessageLengthOfTheExample) {
  const std::string text = J(u"{漢字/かんじ}") + "[FF0000]ab";
  EXPECT_EQ(GetMessageLength(text, FixedWords(0, 0, 0)).size(), 6u);
  EXPECT_EQ(GetMessageLength("ab{cd", FixedWords(0, 0, 0)), "ab") << "an unclosed group drops the rest";
  EXPECT_EQ(GetMessageLength("ab[cd", FixedWords(0, 0, 0)), "ab") << "an unclosed tag drops the rest";
  EXPECT_EQ(GetMessageLength("#0x", FixedWords(-5, 0, 0)), "-5x");
}

TEST(MessageTextLayout, GlobalWords) {
  const GlobalWordSource words = FixedWords(-1, 7, 2.5);
  EXPECT_EQ(GetGlobalWord(0, words), "-1");
  EXPECT_EQ(GetGlobalWord(1, words), "7");
  // Word 2 reads the same value as word 0 but prints it unsigned, so -1 becomes 4294967295.
  EXPECT_EQ(GetGlobalWord(2, words), "4294967295");
  EXPECT_EQ(GetGlobalWord(3, words), "7");
  EXPECT_EQ(GetGlobalWord(4, words), "2.5");
  EXPECT_EQ(ExpandGlobalWords("a#1b#c", words), "a7b-1c") << "a lone # is word 0";

  testkit::ResetLog();
  // An unknown word expands to nothing and is logged; the text around it stays.
  EXPECT_EQ(ExpandGlobalWords("x#7y", words), "xy");
  EXPECT_NE(testkit::LogText().find("GetGlobalWord: error. no(7)"), std::string::npos);

  // A long run of digits names no word and overflows nothing.
  testkit::ResetLog();
  // The number stops at the largest 32-bit value, as the logged number shows, and the whole run of
  // digits is consumed.
  EXPECT_EQ(ExpandGlobalWords("#99999999999999999999999999z", words), "z");
  EXPECT_NE(testkit::LogText().find("GetGlobalWord: error. no(2147483647)"), std::string::npos);

  // In a line only one digit is taken.
  Page page = LayOut("#12");
  // Word 1 is 0 here and the 2 stays as plain text, giving "02". ExpandGlobalWords differs: it
  // reads the whole run of digits as one number.
  EXPECT_EQ(page.Lines[0], J(u"　") + "02");
}

TEST(MessageTextLayout, EscapesEndTheLine) {
  // Both written-out escapes and real control characters end a line. A CR LF pair counts as one
  // ending; taken as two it would add an empty line and make three.
  for (const char* text : {"ab\\r\\ncd", "ab\\ncd", "ab\\rcd", "ab\r\ncd", "ab\ncd"}) {
    Page page = LayOut(text);
    ASSERT_EQ(page.Lines.size(), 2u) << text;
    EXPECT_EQ(page.Lines[0], J(u"　") + "ab");
    EXPECT_EQ(page.Lines[1], J(u"　") + "cd");
  }
}

TEST(MessageTextLayout, BadBytesBecomeSpacesWithoutReadingPastTheText) {
  // A double-byte character cut at the end of an exactly sized buffer.
  const std::string cut = "ab\x82";
  // The heap buffer has no terminator and no spare byte, so a read past the cut character leaves
  // the allocation, where a memory checker can catch it.
  auto buffer = std::make_unique<char[]>(cut.size());
  std::memcpy(buffer.get(), cut.data(), cut.size());
  TextState state;
  LineRequest rq;
  rq.Source = std::string_view(buffer.get(), cut.size());
  rq.Font = std::make_shared<FakeFont>();
  LineResult line = LayoutMessageLine(rq, 0, 0, state);
  EXPECT_EQ(line.Line, "ab ");
  EXPECT_FALSE(line.Allowed);
  EXPECT_EQ(rq.Position, cut.size());

  // The literal is split because a hexadecimal escape takes every hex digit that follows: joined,
  // \x01b would be the single byte 1B.
  Page control = LayOut(std::string("a\x01" "b\xB1"));
  EXPECT_EQ(control.Lines[0], J(u"　") + "a b ");
  EXPECT_FALSE(control.Allowed[0]);

  // Unclosed markup runs to the end.
  EXPECT_EQ(LayOut("ab[FF").Lines[0], J(u"　") + "ab[FF");
  // An unclosed group keeps its base and loses its ruby, whereas an unclosed tag stays as text.
  // GetMessageLength instead drops everything from the opening mark.
  EXPECT_EQ(LayOut("ab{cd/ef").Lines[0], J(u"　") + "abcd");
  // Bytes after a NUL are not read.
  EXPECT_EQ(LayOut(std::string("ab\0cd", 5)).Lines[0], J(u"　") + "ab");
}

TEST(MessageTextLayout, AnyColumnCountLaysOutWithoutOverflow) {
  Page wide = LayOut(Repeat("x", 5000), false, 100000);
  ASSERT_EQ(wide.Lines.size(), 1u);
  EXPECT_EQ(wide.Lines[0].size(), 5002u);
  EXPECT_GT(FixedColumnLimit(INT32_MAX, 26, 1), 0);
  EXPECT_GT(LineByteLimit(FixedColumnLimit(INT32_MAX, 26, 1), 3), 0);

  // A limit too small for anything still moves on by a character each line.
  TextState state;
  const std::string text = J(u"あい");
  LineRequest rq;
  rq.Source = text;
  rq.Prefix = std::string(kIdeographicSpace);
  rq.Font = std::make_shared<FakeFont>();
  rq.ByteLimit = 0;
  LayoutMessageLine(rq, 0, 0, state);
  // The prefix alone exceeds the limit of 0, yet one double-byte character is consumed. Without
  // this, a loop that lays out line after line would never end.
  EXPECT_EQ(rq.Position, 2u);
}

TEST(MessageTextLayout, PageGrowsPastTenLines) {
  TextState state;
  EXPECT_TRUE(state.BeginPage(true, 500));
  EXPECT_EQ(state.AutoWait, 500u);
  for (int i = 0; i < 14; ++i) state.AddLineAdvance(36);
  EXPECT_EQ(state.LineCount, 14);
  EXPECT_EQ(state.LineOffset(12), 12 * 36);
  // A line number beyond the page gives the offset below its last line, 14 · 36 = 504.
  EXPECT_EQ(state.LineOffset(100), 14 * 36);
  EXPECT_FALSE(state.BeginPage(true, 500)) << "a page with lines continues";
  // A count of -1 makes the next BeginPage start afresh and discard the old line advances.
  state.LineCount = -1;
  EXPECT_TRUE(state.BeginPage(true, 500));
  EXPECT_TRUE(state.LineAdvances.empty());
}

TEST(MessageTextLayout, TheAnchorFollowsTheLineTypedOrDrawnAtOnce) {
  struct Case {
    const char* text;
    bool typing;
    int anchorX;  // behind the last character: its x + (its bytes / 2 + 0.75) cells of 24 pixels
  } cases[] = {
      {"abcd", true, 5 * 12 + 30},         // the prefix's two bytes and "abc" before "d"
      {"abcd", false, 5 * 12 + 30},        // drawn at once, the mark goes to the same place
      {"[ff0000]ab", false, 3 * 12 + 30},  // the tag takes no width
      {"", false, 42},                     // nothing but the prefix: behind it
      // A double-byte last glyph, a whole cell wide, keeps the same gap behind it as a single-byte one.
      {"\x82\xa0\x82\xa2", false, 4 * 12 + 42},
  };
  // RunDueGlyphs is not called, so the layout itself must place the anchor even while typed glyphs
  // wait. For "abcd" the d starts at 5 · 12 = 60 and (0.5 + 0.75) · 24 = 30 is added, giving 90.
  // The gap behind a glyph is 18 pixels for either width: 30 - 12 or 42 - 24.
  for (const Case& c : cases) {
    TextState state;
    LineRequest rq;
    rq.Source = c.text;
    rq.Prefix = LinePrefix(rq.Source, 0, true);
    rq.Font = std::make_shared<FakeFont>();
    rq.Typing = c.typing;
    rq.PerChar = c.typing ? 0.05 : 0;
    rq.LineNumber = 1;
    rq.ByteLimit = LineByteLimit(FixedColumnLimit(kDefaultTextColumns, 26, 26), 1);
    rq.Words = FixedWords(0, 0, 0);
    rq.Draw = [](int, int, const MessageFont*, uint32_t, std::string_view) {};
    LayoutMessageLine(rq, 0, 0, state);
    EXPECT_EQ(state.AnchorX, c.anchorX) << c.text << " typing " << c.typing;
    EXPECT_EQ(state.AnchorY, 26) << c.text;
  }
}

// The flag says whether a glyph advances the clock. "p" does not, so "a" shares its due time 0;
// "b" is due at 0.1 and leaves the clock at 0.2. A glyph is drawn once the elapsed time reaches
// its due time, equality included.
TEST(MessageTextLayout, GlyphQueueDrawsByDueTime) {
  TextState state;
  auto font = std::make_shared<FakeFont>();
  std::vector<std::string> drawn;
  auto draw = [&](int, int, const MessageFont*, uint32_t, std::string_view t) { drawn.emplace_back(t); };
  state.QueueGlyph(draw, 0, 0, font, 0, "p", false, 0.1);
  state.QueueGlyph(draw, 10, 0, font, 0, "a", true, 0.1);
  state.QueueGlyph(draw, 20, 0, font, 0, "b", true, 0.1);
  EXPECT_DOUBLE_EQ(state.TypingClock, 0.2);
  EXPECT_EQ(font.use_count(), 4) << "each queued glyph holds the font";
  state.ElapsedTyping = 0.05;
  state.RunDueGlyphs();
  EXPECT_EQ(drawn, (std::vector<std::string>{"p", "a"}));
  EXPECT_FALSE(state.AreAllGlyphsDrawn());
  state.ElapsedTyping = 0.1;
  state.RunDueGlyphs();
  EXPECT_TRUE(state.AreAllGlyphsDrawn());
  // Drawn glyphs let go of the font, leaving this test's own reference.
  EXPECT_EQ(font.use_count(), 1);
  // The anchor follows the last glyph: (bytes/2 + 0.75) cells right, a line down.
  EXPECT_EQ(state.AnchorX, 20 + 30);
  EXPECT_EQ(state.AnchorY, 26);
  state.BacklogShown = true;
  state.UpdateAnchor(100, 100, 2, *font);
  EXPECT_EQ(state.AnchorX, 50) << "frozen while the backlog shows";
  EXPECT_EQ(state.GetTextColumns(), 33);
}

TEST(MessageTextLayout, ResetAndColumns) {
  TextState state;
  state.SetTextColumns(40);
  state.PerCharOverride = 1;
  state.OriginX = 5;
  EXPECT_EQ(state.GetTextColumns(), 40);
  // Zero stands for the default column count.
  state.SetTextColumns(0);
  EXPECT_EQ(state.GetTextColumns(), 33);
  // Set away from the default again, so that Reset has something to undo.
  state.SetTextColumns(40);
  state.Reset();
  EXPECT_EQ(state.Columns, 33);
  EXPECT_EQ(state.PerCharOverride, -1);
  EXPECT_EQ(state.OriginX, kUnsetOrigin);
}

TEST(MessageTextLayout, ProportionalColumnLimit) {
  FakeFont font(true);
  // Short texts fit whole: (bytes / 2) + 1 of prefix, text and the two space runs.
  EXPECT_EQ(ProportionalColumnLimit(33, 24, font, "", "ab", FixedWords(0, 0, 0)), (10 / 2) + 1);
  // A long text is cut where it stops fitting in 35 cells of 24 pixels: as many characters as a fixed font's.
  EXPECT_EQ(ProportionalColumnLimit(33, 24, font, "", Repeat("x", 200), FixedWords(0, 0, 0)), 69 / 2 + 1);
  // Markup takes no room.
  EXPECT_EQ(ProportionalColumnLimit(33, 24, font, "", "[FF0000]{ab/cd}", FixedWords(0, 0, 0)), (10 / 2) + 1);
  // Nothing fits.
  EXPECT_EQ(ProportionalColumnLimit(0, 24, FakeFont(true, 1000), "", "abc", FixedWords(0, 0, 0)), 4);
}

// The format is no printf format: the first %s takes the name, %d and a second %s are copied as
// they stand, and three percent signs come out as two. Long names are not cut. A record is 72
// bytes: name and format of 32 each, then offset and colour as little-endian 32-bit values.
TEST(MessageTextLayout, NameRecordsAndTheNameLine) {
  EXPECT_EQ(FormatNameLine("%s", "Mio"), "Mio");
  EXPECT_EQ(FormatNameLine(J(u"【%s】"), "Mio"), J(u"【Mio】"));
  EXPECT_EQ(FormatNameLine("%d%s%%%", "Mio"), "%dMio%%");
  EXPECT_EQ(FormatNameLine("%s and %s", "Mio"), "Mio and %s");
  const std::string longName(1000, 'n');
  EXPECT_EQ(FormatNameLine("<%s>", longName).size(), 1002u);

  // Two records, the second with fields filling all 32 bytes, then half a record.
  std::vector<uint8_t> file(72 * 2 + 30, 0);
  std::memcpy(file.data(), "*", 1);
  std::memcpy(file.data() + 32, "%s", 2);
  // Filling the field completely leaves no terminator, so the reader has to stop at the field's
  // width and not run on into the next one.
  std::memset(file.data() + 72, 'A', 32);
  std::memset(file.data() + 72 + 32, 'B', 32);
  file[72 + 64] = 0xFE;  // offset -2
  file[72 + 65] = file[72 + 66] = file[72 + 67] = 0xFF;
  file[72 + 68] = 0x44;
  file[72 + 71] = 0xFF;
  std::vector<NameRecord> records = ReadNameRecords(file.data(), file.size());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Name, std::string(32, 'A'));
  EXPECT_EQ(records[1].Format, std::string(32, 'B'));
  EXPECT_EQ(records[1].Offset, -2);
  EXPECT_EQ(records[1].Colour, 0xFF000044u);
  EXPECT_EQ(&FindNameRecord(records, std::string(32, 'A')), &records[1]);
  // An unknown name falls back to the first record.
  EXPECT_EQ(&FindNameRecord(records, "nobody"), &records[0]);

  // One byte short of a record yields the built-in one. Its white colour proves that, since the
  // buffer's first record has the same name and format but colour 0.
  std::vector<NameRecord> none = ReadNameRecords(file.data(), 71);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].Name, "*");
  EXPECT_EQ(none[0].Format, "%s");
  EXPECT_EQ(none[0].Colour, 0xFFFFFFFFu);
}

TEST(MessageTextLayout, LinePlacementAndAutoWait) {
  // Name point above the text point: the name line at the canvas top, text lines below it.
  EXPECT_EQ(PlaceNameLine(100, 571, 594, 26, 2, 8, false).X, 152);
  EXPECT_EQ(PlaceNameLine(100, 571, 594, 26, 0, 8, true).X, 100 - 52);
  EXPECT_EQ(PlaceNameLine(100, 571, 594, 26, 0, 8, false).Y, 0);
  EXPECT_EQ(PlaceNameLine(100, 620, 594, 26, 0, 8, false).Y, 26);
  TextState state;
  state.AddLineAdvance(36);
  const LinePlacement second = PlaceTextLine(100, 594, 571, 26, false, state, 1);
  EXPECT_EQ(second.X, 74);
  // Half of 26 is 13, the text point lies 594 - 571 = 23 below the name point, and the first
  // line's advance adds 36: 72.
  EXPECT_EQ(second.Y, 13 + 23 + 36);
  EXPECT_EQ(PlaceTextLine(100, 594, 571, 26, true, state, 0).X, 100 - 26 - 78);

  state.AutoWait = 500;
  GrowAutoWait(state, 40, 30, true);
  // The wait grows by 40 / 2 · 30 = 600. With the flag false it is set to 1, whatever had built
  // up.
  EXPECT_EQ(state.AutoWait, 500u + 600u);
  GrowAutoWait(state, 40, 30, false);
  EXPECT_EQ(state.AutoWait, 1u);
  EXPECT_GE(MainNameRecords().size(), 1u) << "the built-in record without the file";
}

// The fixed seed gives the same texts on each run, so a failing round can be repeated. Some markup
// bytes are also valid second bytes of a double-byte character, as in 81 5B, which a reader going
// byte by byte would take for a tag.
TEST(MessageTextLayout, ArbitraryBytesNeverLoopOrReadPastTheText) {
  // Texts made of the bytes that matter to the readers: lead bytes, markup and line ends.
  const char alphabet[] = {'[', ']', '{', '}', '/', '#', '7', '1', '\\', 'r', 'n', '\r', '\n', 'a', ' ',
                           '\x81', '\x42', '\x82', '\xA0', '\x5B', '\x7D', '\xFC', '\xB1', '\x01', '\0'};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  auto font = std::make_shared<FakeFont>(true);
  const GlobalWordSource words = FixedWords(123456, -7, 0.25);
  for (int round = 0; round < 3000; ++round) {
    const size_t size = next() % 64;
    auto bytes = std::make_unique<char[]>(size + 1);
    // The low bits of such a generator repeat after a short cycle, so the lowest eight are
    // dropped.
    for (size_t i = 0; i < size; ++i) bytes[i] = alphabet[(next() >> 8) % sizeof alphabet];
    const std::string_view text(bytes.get(), size);
    ExpandGlobalWords(text, words);
    GetMessageLength(text, words);
    ProportionalColumnLimit(int(next() % 40), 26, *font, "", text, words);
    std::vector<uint8_t> raw(text.begin(), text.end());
    ReadNameRecords(raw.data(), raw.size());
    FormatNameLine(text, "name");

    TextState state;
    size_t position = 0;
    for (int line = 1; position < size; ++line) {
      ASSERT_LT(line, 200) << "the layout must move on";
      LineRequest rq;
      rq.Source = text;
      rq.Position = position;
      rq.Prefix = LinePrefix(text, position, line == 1);
      rq.Font = font;
      rq.Typing = (round & 1) != 0;
      rq.PerChar = 0.01;
      // Limits from 0 to 11 bytes force the path where hardly anything fits.
      rq.ByteLimit = int(next() % 12);
      rq.Words = words;
      LayoutMessageLine(rq, 0, 0, state);
      ASSERT_GT(rq.Position, position);
      ASSERT_LE(rq.Position, size);
      position = rq.Position;
      // Bytes after a NUL are not laid out, so no further progress is demanded once the position
      // has passed the first one.
      if (std::memchr(text.data(), 0, size) && position > text.find('\0')) break;
    }
  }
}

// Without an override the anchor is returned unchanged. With one, the icon is moved by the scaled
// point, and its own size, a margin and the ruby height of 11 are taken off.
TEST(MessageTextLayout, ClickWaitIconFollowsTheOriginOverride) {
  TextState state;
  state.AnchorX = 300;
  state.AnchorY = 80;
  EXPECT_EQ(state.GetClickWaitIconPosition(1, 0, 0, 0, 0, 26), std::make_pair(300, 80));
  state.SetTextDrawPoint(100, 50);
  ASSERT_TRUE(state.HasOriginOverride());
  // 300 + (100·2 + 10) − 40 − 2, 80 + (50·2 + 20) − 30 − 2 − 11
  EXPECT_EQ(state.GetClickWaitIconPosition(2, 10, 20, 40, 30, 26), std::make_pair(468, 157));
  // An X of -20000 means unset and cancels the override even though a Y is given.
  state.SetTextDrawPoint(-20000, 5);
  EXPECT_FALSE(state.HasOriginOverride());
}
