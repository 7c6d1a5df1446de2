/*
 * Turns marked-up CP932 text into lines of placed glyphs and times their appearance.
 * LayoutMessageLine takes one line from the source, reading tags, ruby groups and global words,
 * and leaves the position and colour for the next line in its request. When typing, it queues
 * glyphs in TextState and RunDueGlyphs draws them as the elapsed time reaches them; otherwise it
 * draws the line at once. The column functions give the byte limit a line must keep, and the
 * placement functions use the line advances collected in TextState.
 */
#include "adv/MessageTextLayout.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>

#include "foundation/Log.h"
#include "foundation/data_file.h"
#include "platform/win32/CodePage.h"
#include "script/ScriptVars.h"

namespace {

// The characters that may not start a line, CP932.
constexpr std::string_view kNoLineStart =
    "\x81\x66\x81\x68\x81\x8C\x81\x8D\x81\x41\x81\x42\x81\x58\x81\x72\x81\x74\x81\x76\x81\x78\x81\x7A"
    "\x81\x6C\x82\x9F\x82\xA1\x82\xA3\x82\xA5\x82\xA7\x82\xC1\x82\xE1\x82\xE3\x82\xE5\x82\xEC\x81\x4A"
    "\x81\x4B\x81\x54\x81\x55\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48\x83\x62\x83\x83\x83\x85\x83\x87"
    "\x83\x8E\x83\x95\x83\x96\x81\x45\x81\x5B\x81\x52\x81\x53\x81\x49\x81\x93\x81\x6A\x81\x43\x81\x44"
    "\x81\x46\x81\x47\x81\x48\x81\x6E\x81\x70\x81\x64";
// The opening brackets (and the ideographic space) that take no indent, CP932.
constexpr std::string_view kOpeningBrackets =
    "\x81\x40\x81\x65\x81\x67\x81\x71\x81\x73\x81\x75\x81\x77\x81\x79\x81\x6B\x81\x69\x81\x6D\x81\x6F";

// Seconds per character for each "TextSpeed" step.
constexpr double kTextSpeedSeconds[kMaxTextSpeed + 1] = {0.115, 0.095, 0.08,  0.065, 0.05,   0.04, 0.03,
                                                         0.02,  0.015, 0.01,  0.005, 0.0025, 0};

// Whether a set of two-byte characters holds `ch`.
bool InDoubleByteSet(std::string_view set, std::string_view ch) {
  if (ch.size() != 2) return false;
  // Steps by whole characters, so a match cannot begin on the second byte of an entry.
  for (size_t i = 0; i + 1 < set.size(); i += 2)
    if (set[i] == ch[0] && set[i + 1] == ch[1]) return true;
  return false;
}

// The text up to its first NUL.
std::string_view UpToNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// The position of the first `target` byte at a character start from p, or text.size().
size_t FindChar(std::string_view text, size_t p, char target) {
  while (p < text.size() && text[p] != target) p += CharBytes(text, p);
  // Walking by characters matters because the second byte of a CP932 character can equal a bracket
  // or a brace. A missing target gives text.size(), which callers treat as an unclosed group.
  return std::min(p, text.size());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Markup removed for measuring: tags dropped, ruby reduced to its base, "#d" as its word.
std::string StripMarkup(std::string_view text, const GlobalWordSource& source) {
  text = UpToNul(text);
  std::string out;
  size_t p = 0;
  while (p < text.size()) {
    char c = text[p];
    if (c == '[') {
      // For an unclosed tag this lands past the end, so the rest of the text is dropped.
      p = FindChar(text, p + 1, ']') + 1;
    } else if (c == '{') {
      size_t close = FindChar(text, p + 1, '}');
      // Without a slash the search stops at close, and the whole group counts as the base.
      // "{AB/xy}" and "{AB}" both leave "AB".
      size_t slash = FindChar(text.substr(0, close), p + 1, '/');
      out.append(text.substr(p + 1, slash - p - 1));
      p = close + 1;
    } else if (c == '#' && p + 1 < text.size() && IsDigit(text[p + 1])) {
      // One digit only, as in LayoutMessageLine: "#12" is word 1 followed by the character "2".
      out += GetGlobalWord(text[p + 1] - '0', source);
      p += 2;
    } else {
      size_t n = CharBytes(text, p);
      out.append(text.substr(p, n));
      p += n;
    }
  }
  return out;
}

// Dividing before multiplying finds the excess without overflowing. The cap of INT_MAX / 4 leaves
// callers room for further int arithmetic, and a factor of 0 or less gives 0.
long long ClampProduct(long long a, long long b) {
  constexpr long long kMax = INT_MAX / 4;
  if (a <= 0 || b <= 0) return 0;
  if (a > kMax / b) return kMax;
  return a * b;
}

}  // namespace

// ---- characters ----

size_t CharBytes(std::string_view text, size_t p) {
  // The answer is at least 1 even at the end, so loops that step by it always advance. A lead byte
  // with no second byte, or with a NUL behind it, counts as one, so no step passes the end or
  // jumps over the NUL.
  if (p >= text.size()) return 1;
  if (!win32::IsDBCSLeadByte(static_cast<unsigned char>(text[p]))) return 1;
  if (p + 1 >= text.size() || text[p + 1] == '\0') return 1;
  return 2;
}

bool IsNoLineStart(std::string_view ch) { return InDoubleByteSet(kNoLineStart, ch); }

// The substr(2) leaves out the set's first entry, the ideographic space, which LinePrefix needs
// but which is no bracket.
bool IsOpeningBracket(std::string_view ch) { return InDoubleByteSet(kOpeningBrackets.substr(2), ch); }

// ---- global words ----

GlobalWordSource ScriptGlobalWords() {
  return {[](const char* name) { return GetScriptVar(name); },
          [](const char* name) { return GetScriptVarF(name); }};
}

// Even numbers read "Result" and odd ones "Code"; the pairs 0-1, 2-3 and 4-5 show them as signed,
// unsigned and real. With Result at -1, word 0 is "-1" and word 2 is "4294967295". Other numbers
// are logged and give an empty string.
std::string GetGlobalWord(long long n, const GlobalWordSource& source) {
  // Both callbacks are needed; a source with just one is replaced as a whole by the script
  // variables.
  const GlobalWordSource& from = (source.Int && source.Real) ? source : ScriptGlobalWords();
  const char* name = (n % 2 == 0) ? "Result" : "Code";
  switch (n) {
    case 0:
    case 1:
      return std::to_string(from.Int(name));
    case 2:
    case 3:
      return std::to_string(static_cast<uint32_t>(from.Int(name)));
    case 4:
    case 5: {
      // Default stream formatting keeps six significant digits and drops trailing zeros: 0.5 stays
      // "0.5".
      std::ostringstream out;
      out << from.Real(name);
      return out.str();
    }
    default:
      LogPrintf("GetGlobalWord: error. no(%d)", static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)));
      return {};
  }
}

std::string ExpandGlobalWords(std::string_view text, const GlobalWordSource& source) {
  text = UpToNul(text);
  std::string out;
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] != '#') {
      size_t n = CharBytes(text, p);
      out.append(text.substr(p, n));
      p += n;
      continue;
    }
    // A long run of digits saturates instead of overflowing; it names no word either way.
    long long value = 0;
    // All digits that follow form the number, and a "#" with none reads as word 0. The inserted
    // word is not scanned again.
    ++p;
    while (p < text.size() && IsDigit(text[p])) {
      value = std::min<long long>(value * 10 + (text[p] - '0'), INT_MAX);
      ++p;
    }
    out += GetGlobalWord(value, source);
  }
  return out;
}

// The result is the visible text, not a number. Words are expanded first, then ruby is reduced,
// then tags are removed, so a tag inside a ruby base goes too. With Result at 7,
// "[ff0000]{AB/xy}#0" gives "AB7".
std::string GetMessageLength(std::string_view text, const GlobalWordSource& source) {
  std::string expanded = ExpandGlobalWords(text, source);
  std::string_view in = expanded;
  std::string noRuby;
  for (size_t p = 0; p < in.size();) {
    if (in[p] == '{') {
      size_t close = FindChar(in, p + 1, '}');
      if (close >= in.size()) break;  // an unclosed group drops the rest
      size_t slash = FindChar(in.substr(0, close), p + 1, '/');
      noRuby.append(in.substr(p + 1, slash - p - 1));
      p = close + 1;
    } else {
      size_t n = CharBytes(in, p);
      noRuby.append(in.substr(p, n));
      p += n;
    }
  }
  in = noRuby;
  std::string out;
  for (size_t p = 0; p < in.size();) {
    if (in[p] == '[') {
      size_t close = FindChar(in, p + 1, ']');
      if (close >= in.size()) break;  // an unclosed tag drops the rest
      p = close + 1;
    } else {
      size_t n = CharBytes(in, p);
      out.append(in.substr(p, n));
      p += n;
    }
  }
  return out;
}

// ---- colour tags ----

uint32_t ParseColourTag(std::string_view inside, uint32_t baseColour) {
  // An empty tag, "[]", returns to the base colour.
  if (inside.empty()) return baseColour;
  uint32_t value = 0;
  for (char c : inside) {
    uint32_t digit;
    if (IsDigit(c))
      digit = c - '0';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      digit = c - 'A' + 10;
    else
      break;
    value = value * 16 + digit;
  }
  // A colour written without alpha takes the base's: "FF0000" on base 0x80FFFFFF gives 0x80FF0000.
  // Values from 0xFF000000 up, and 0, are kept as they are.
  if (value != 0 && value < 0xFF000000u) value = (value & 0x00FFFFFFu) | (baseColour & 0xFF000000u);
  return value;
}

// ---- name records ----

std::vector<NameRecord> ReadNameRecords(const uint8_t* data, size_t size) {
  std::vector<NameRecord> records;
  // A 32-byte field without its terminating zero is taken whole, never read further.
  auto field = [](const uint8_t* at) {
    const char* text = reinterpret_cast<const char*>(at);
    return std::string(text, strnlen(text, kNameFieldBytes));
  };
  auto le32 = [](const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
  };
  // Each record is name at 0, format at 32, offset at 64 and colour at 68. A cut record at the end
  // is ignored, and null data runs no pass.
  for (size_t at = 0; data && at + kNameRecordBytes <= size; at += kNameRecordBytes) {
    NameRecord record;
    record.Name = field(data + at);
    record.Format = field(data + at + 32);
    record.Offset = static_cast<int32_t>(le32(data + at + 64));
    record.Colour = le32(data + at + 68);
    records.push_back(std::move(record));
  }
  // There is thus always a first record, which FindNameRecord returns for unknown names.
  if (records.empty()) records.push_back({"*", "%s", 0, 0xFFFFFFFF});
  return records;
}

const NameRecord& FindNameRecord(const std::vector<NameRecord>& records, std::string_view name) {
  static const NameRecord kDefault{"*", "%s", 0, 0xFFFFFFFF};
  if (records.empty()) return kDefault;
  // Record 0 is the fallback and its name is not compared; among duplicates the first wins. The
  // returned reference points into the vector and lasts only as long as its elements stay put.
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i].Name == name) return records[i];
  return records[0];
}

const std::vector<NameRecord>& MainNameRecords() {
  // Loaded on the first call and kept for the rest of the run, so references from FindNameRecord
  // into it stay valid.
  static const std::vector<NameRecord> records = [] {
    kestrin::data_file_t file = kestrin::load_data_file("mainName", false, kNameRecordBytes);
    return ReadNameRecords(file.begin, file.size());
  }();
  return records;
}

std::string FormatNameLine(std::string_view format, std::string_view name) {
  // The format comes from a data file: only its one "%s" and "%%" mean anything.
  std::string out;
  bool nameUsed = false;
  for (size_t p = 0; p < format.size();) {
    if (format[p] == '%' && p + 1 < format.size()) {
      // The name is copied without being scanned, so a percent sign in it means nothing. A second
      // "%s" or another percent sequence is kept as plain text.
      if (format[p + 1] == 's' && !nameUsed) {
        out.append(name);
        nameUsed = true;
        p += 2;
        continue;
      }
      if (format[p + 1] == '%') {
        out += '%';
        p += 2;
        continue;
      }
    }
    size_t n = CharBytes(format, p);
    out.append(format.substr(p, n));
    p += n;
  }
  return out;
}

// ---- sizes ----

double SecondsPerCharacter(int textSpeed, double overrideSeconds) {
  // An override of 0 counts, and means no delay; only a negative one falls through to the table.
  // There a speed of 5 gives 0.04 seconds, and one below 0 is treated as 0.
  if (overrideSeconds >= 0) return overrideSeconds;
  return kTextSpeedSeconds[std::clamp(textSpeed, 0, kMaxTextSpeed)];
}

int FixedColumnLimit(int columns, int h, int cellHeight) {
  long long c = static_cast<long long>(std::max(columns, 1)) + 2;
  // Rescales the columns when the font's cell differs from h: 20 columns become 22, and with h 24
  // and a cell of 20 they become 26. A cell height of 0 skips the division.
  if (cellHeight > 0 && cellHeight != h) c = c * h / cellHeight;
  return static_cast<int>(std::clamp<long long>(c, 0, INT_MAX / 8));
}

// Measures the real text to find how many of its characters fit in the fixed limit's pixel width,
// then turns their bytes into columns. The padding spaces count as text, so short texts give a
// limit a little above their own length.
int ProportionalColumnLimit(int columns, int h, const MessageFont& font, std::string_view prefix,
                            std::string_view rest, const GlobalWordSource& source) {
  const std::string text = StripMarkup(prefix, source) + "    " + StripMarkup(rest, source) + "    ";
  const long long room = ClampProduct(FixedColumnLimit(columns, h, font.CellHeight()), font.CellWidth());
  // Every character boundary; the widths grow with the length, so the longest
  // prefix that fits is found by halving instead of cutting one at a time.
  std::vector<size_t> ends;
  for (size_t p = 0; p < text.size();) {
    p += CharBytes(text, p);
    ends.push_back(p);
  }
  size_t lo = 0, hi = ends.size();  // lo characters fit
  while (lo < hi) {
    // Rounding up makes mid greater than lo, so the search also ends when the two are one apart.
    size_t mid = (lo + hi + 1) / 2;
    if (font.Width(std::string_view(text).substr(0, ends[mid - 1])) < room)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (lo < 3) return 4;
  // Two bytes make a column, plus one in reserve. Twenty double-byte characters are 40 bytes and
  // give 21; LineByteLimit makes that 42 for the first lines, and LayoutMessageLine holds back the
  // last 2 bytes.
  return static_cast<int>(ends[lo - 1] / 2 + 1);
}

// Lines numbered up to 2 get two bytes a column and later ones four: 22 columns allow 44 or 88
// bytes. A negative column count gives 0.
int LineByteLimit(int c, int lineNumber) {
  return static_cast<int>(ClampProduct(std::max(c, 0), lineNumber <= 2 ? 2 : 4));
}

// Works in bytes, each half a ruby cell wide. With 6 ruby bytes of size 10 the ruby is 30 wide.
// Over a base of 24 it is centred, its characters starting at -3, 7 and 17. Over a base of 48 each
// sits in the middle of its third, starting at 3, 19 and 35.
int RubyX(int x0, int baseX, int baseWidth, int rubyBytes, int rubyBytesBefore, int rubySize) {
  // Keeps the division by M below away from zero.
  if (rubyBytes <= 0) return x0 + baseX;
  const int M = rubyBytes, L = rubyBytesBefore, P = rubySize, O = baseWidth;
  if (O < M * P / 2) return x0 + baseX + O / 2 - M * P / 4 + L * P / 2;  // centred over the base
  return x0 + baseX + O * (L + 1) / M - P / 2;                            // spread over the base
}

// ---- glyph queue and text state ----

void TextState::Reset() {
  // LineCount, AutoWait and the anchor are left alone. Unlike BeginPage, this also drops the
  // origin, the column setting and the typing override.
  Queue.clear();
  TypingClock = 0;
  ElapsedTyping = 0;
  PerCharOverride = -1;
  OriginX = OriginY = kUnsetOrigin;
  Columns = kDefaultTextColumns;
  LineAdvances.clear();
}

void TextState::QueueGlyph(MessageDrawFn draw, int x, int y, std::shared_ptr<const MessageFont> font,
                           uint32_t colour, std::string text, bool advance, double perChar) {
  // Must run before font and text are moved into the queue. The anchor follows queued glyphs, not
  // drawn ones, so it is ahead of the typing.
  if (font) UpdateAnchor(x, y, text.size(), *font);
  Queue.push_back({TypingClock, std::move(draw), x, y, std::move(font), colour, std::move(text)});
  // A glyph is due at the clock before this step: at 0.05 a character they are due at 0, 0.05 and
  // 0.1. Prefix and ruby do not advance it, so they delay nothing.
  if (advance) TypingClock += perChar;
}

// Draws in queue order every glyph whose time has come, so a long frame catches up at once. Draw
// must not queue glyphs itself, since that would invalidate the loop. The -1 marks a glyph for
// removal afterwards.
void TextState::RunDueGlyphs() {
  for (QueuedGlyph& glyph : Queue) {
    if (glyph.Due < 0 || glyph.Due > ElapsedTyping) continue;
    if (glyph.Draw) glyph.Draw(glyph.X, glyph.Y, glyph.Font.get(), glyph.Colour, glyph.Text);
    glyph.Due = -1;
    glyph.Font.reset();
  }
  // Drawn glyphs are done with; dropping them keeps a long page's queue short.
  Queue.erase(std::remove_if(Queue.begin(), Queue.end(), [](const QueuedGlyph& g) { return g.Due < 0; }),
              Queue.end());
}

// An empty queue counts as drawn.
bool TextState::AreAllGlyphsDrawn() const {
  return std::none_of(Queue.begin(), Queue.end(), [](const QueuedGlyph& g) { return g.Due >= 0; });
}

// With a cell width of 24, a double-byte character puts the anchor 42 pixels right of its x and a
// single byte 30. While the backlog is shown the anchor stays where the page left it.
void TextState::UpdateAnchor(int x, int y, size_t bytes, const MessageFont& font) {
  if (BacklogShown) return;
  // Halved as a real number: a single-byte glyph is half a cell wide, so the mark keeps the same gap
  // behind it as behind a double-byte one instead of standing on it.
  AnchorX = x + static_cast<int>((static_cast<double>(bytes) / 2 + 0.75) * font.CellWidth());
  AnchorY = y + font.Height();
}

void TextState::SetTextDrawPoint(int x, int y) {
  // Each axis is judged by itself, so one can be set while the other stays unset.
  OriginX = x < kOriginUnsetBelow ? kUnsetOrigin : x;
  OriginY = y < kOriginUnsetBelow ? kUnsetOrigin : y;
}

// Without an origin the anchor is returned as it is. With one, the origin is scaled by S, moved by
// L and T, and the word plane's position and a margin are taken off. The margin is cut to whole
// pixels: 1 for S = 1, 2 for S = 2.
std::pair<int, int> TextState::GetClickWaitIconPosition(double S, int L, int T, int wordPlaneX, int wordPlaneY,
                                                        int h) const {
  if (!HasOriginOverride()) return {AnchorX, AnchorY};
  const int margin = static_cast<int>(1.25 * S);
  return {AnchorX + static_cast<int>(OriginX * S + L) - wordPlaneX - margin,
          AnchorY + static_cast<int>(OriginY * S + T) - wordPlaneY - margin - RubySize(h)};
}

bool TextState::BeginPage(bool newPage, uint32_t autoInterval) {
  // Lines already counted mean the page is in progress, and its queue and clock are kept.
  // LineCount therefore has to be back at 0 before a new page can begin.
  if (!newPage || LineCount > 0) return false;
  LineCount = 0;
  AutoWait = autoInterval;
  Queue.clear();
  TypingClock = 0;
  ElapsedTyping = 0;
  LineAdvances.clear();
  return true;
}

// Sums the advances of the lines before index. With 30, 30 and 40, index 2 gives 60, and an index
// past the end gives the full 100.
int TextState::LineOffset(size_t index) const {
  int sum = 0;
  for (size_t i = 0; i < index && i < LineAdvances.size(); ++i) sum += LineAdvances[i];
  return sum;
}

void TextState::AddLineAdvance(int advance) {
  // One entry per line of the page, however many lines the page has.
  LineAdvances.push_back(advance);
  // A negative count is raised to 0 first, so the first line always makes it 1.
  LineCount = std::max(LineCount, 0) + 1;
}

// ---- line layout ----

std::string LinePrefix(std::string_view source, size_t position, bool firstLineOfText) {
  source = UpToNul(source);
  // At the end of the text there is no character to judge, so the line gets the ordinary indent.
  if (position >= source.size()) return std::string(kIdeographicSpace);
  std::string_view ch = source.substr(position, CharBytes(source, position));
  bool bracket = InDoubleByteSet(kOpeningBrackets, ch);
  // A line that opens with a bracket or its own ideographic space takes no second indent. The
  // exception is the first line of the text, where such a space is still given the prefix.
  if (!bracket || (firstLineOfText && ch == kIdeographicSpace)) return std::string(kIdeographicSpace);
  return {};
}

// Lays out one line from rq.Position and writes back Position and Colour, so calling again with
// the same request gives the next line. rq.Font must be set; without a ruby font it serves for the
// ruby too. Widths are measured on the text without tags, while Line keeps them.
LineResult LayoutMessageLine(LineRequest& rq, int x, int y, TextState& state) {
  LineResult result;
  const std::string_view src = UpToNul(rq.Source);
  const std::shared_ptr<const MessageFont>& font = rq.Font;
  const std::shared_ptr<const MessageFont>& rubyFont = rq.RubyFont ? rq.RubyFont : rq.Font;
  // A delay of 0 counts as not typing, so the whole line is drawn at once.
  const bool typing = rq.Typing && rq.PerChar > 0;
  const long long limit = rq.ByteLimit;
  const GlobalWordSource& words = rq.Words;

  std::string& line = result.Line;
  std::string visible = rq.Prefix;  // the line without its tags, for measuring
  line = rq.Prefix;
  long long count = static_cast<long long>(rq.Prefix.size());
  // Colour carries a tag's colour over from the line before; 0 means none is in force.
  const uint32_t startColour = rq.Colour != 0 ? rq.Colour : rq.BaseColour;
  uint32_t colour = startColour;

  if (typing && !rq.Prefix.empty())
    state.QueueGlyph(rq.Draw, x, y, font, colour, rq.Prefix, false, rq.PerChar);
  else
    state.UpdateAnchor(x, y, rq.Prefix.size(), *font);
  int width = font->Width(visible);

  bool placed = false;  // something of the source is on this line: it may end now
  int lastX = x;           // where the last character went, and its bytes: the anchor behind it
  size_t lastBytes = 0;
  // The character goes at the width measured before it was added. The whole line is then measured
  // again instead of adding single widths, so positions agree with the font's own measure of the
  // string.
  auto place = [&](std::string_view ch, bool advance) {
    if (typing) state.QueueGlyph(rq.Draw, x + width, y, font, colour, std::string(ch), advance, rq.PerChar);
    lastX = x + width, lastBytes = ch.size();
    line.append(ch);
    visible.append(ch);
    count += static_cast<long long>(ch.size());
    width = font->Width(visible);
    placed = true;
  };
  auto startsWith = [&](size_t p, std::string_view what) { return src.substr(p, what.size()) == what; };

  size_t p = std::min(rq.Position, rq.Source.size());
  for (;;) {
    // Waiting for placed makes a line take something from the source even when the limit is tiny,
    // so repeated calls always move forward.
    if (placed && count >= limit) break;
    if (p >= src.size()) {
      if (p < rq.Source.size()) ++p;  // the terminating NUL is consumed
      break;
    }
    if (rq.Escapes) {
      size_t end = 0;
      // The longest form is tried first; otherwise one written "\r\n" would end two lines. The
      // break is consumed here, and one at the very start leaves a line with only its prefix.
      if (startsWith(p, "\\r\\n"))
        end = 4;
      else if (startsWith(p, "\\r") || startsWith(p, "\\n") || startsWith(p, "\r\n"))
        end = 2;
      else if (src[p] == '\r' || src[p] == '\n')
        end = 1;
      if (end) {
        p += end;
        break;
      }
    }
    const unsigned char c = static_cast<unsigned char>(src[p]);
    const size_t n = CharBytes(src, p);

    if (c == '[') {
      size_t close = FindChar(src, p + 1, ']');
      std::string_view inside = src.substr(p + 1, close - p - 1);
      size_t end = std::min(close + 1, src.size());
      // The tag stays in line for the untyped draw, which passes the string whole, but adds
      // nothing to visible or count. It uses neither width nor limit.
      line.append(src.substr(p, end - p));
      colour = ParseColourTag(inside, rq.BaseColour);
      if (typing) rq.Colour = colour;
      p = end;
      continue;
    }
    if (c == '{') {
      size_t close = FindChar(src, p + 1, '}');
      size_t slash = FindChar(src.substr(0, close), p + 1, '/');
      std::string_view base = src.substr(p + 1, slash - p - 1);
      std::string_view ruby = slash < close ? src.substr(slash + 1, close - slash - 1) : std::string_view{};
      // A ruby base is not split. With limit 42 and count 36, a base of 4 bytes fits and one of 6
      // waits for the next line, where p still points at its brace. On a line with nothing placed
      // it goes in whatever its length.
      if (placed && count + static_cast<long long>(base.size()) > limit - 2) break;
      const int baseX = width;
      for (size_t q = 0; q < base.size();) {
        size_t m = CharBytes(base, q);
        place(base.substr(q, m), true);
        q += m;
      }
      // An empty base still counts as progress; so does an empty word below.
      placed = true;
      if (rq.UseRuby && !ruby.empty()) {
        const int P = RubySize(rq.H);
        // The cap keeps M * P in RubyX within int. Ruby comes after its base because it needs the
        // base's measured width.
        const int M = static_cast<int>(std::min<size_t>(ruby.size(), INT_MAX / 4 / std::max(P, 1)));
        for (size_t q = 0; q < ruby.size();) {
          size_t m = CharBytes(ruby, q);
          int rx = RubyX(x, baseX, width - baseX, M, static_cast<int>(std::min<size_t>(q, M)), P);
          std::string_view ch = ruby.substr(q, m);
          if (typing)
            state.QueueGlyph(rq.Draw, rx, rq.RubyY, rubyFont, kRubyColour, std::string(ch), false, rq.PerChar);
          else if (rq.Draw)
            rq.Draw(rx, rq.RubyY, rubyFont.get(), kRubyColour, ch);
          q += m;
        }
      }
      p = std::min(close + 1, src.size());
      continue;
    }
    // A "#" with no digit behind it falls through and is shown as an ordinary character.
    if (c == '#' && p + 1 < src.size() && IsDigit(src[p + 1])) {
      std::string word = GetGlobalWord(src[p + 1] - '0', words);
      if (placed && count + static_cast<long long>(word.size()) > limit - 2) break;
      for (size_t q = 0; q < word.size();) {
        size_t m = CharBytes(word, q);
        place(std::string_view(word).substr(q, m), true);
        q += m;
      }
      placed = true;
      p += 2;
      continue;
    }

    std::string_view ch = src.substr(p, n);
    // Shown as a space and reported through Allowed, while p still moves past the original byte.
    if (n == 1 && (c < 0x20 || c > 0x7E)) {  // control codes, half-width kana, a cut character
      ch = " ";
      result.Allowed = false;
    }
    // With limit 42 an ordinary character is refused from count 40 on. A double-byte closing
    // bracket at 40 is taken and brings the count to 42, which ends the line.
    if (placed && count >= limit - 2) {
      // The reserved column takes only a character that may not start a line,
      // and not even that when the next one may not either.
      if (!IsNoLineStart(ch)) break;
      size_t next = p + n;
      if (next < src.size() && IsNoLineStart(src.substr(next, CharBytes(src, next)))) break;
    }
    place(ch, true);
    p += n;
  }

  rq.Position = p;
  result.Width = width;
  if (!typing) {
    // The line starts in the colour in force before its tags, which are still in the string; typed
    // glyphs were queued with their own colours instead.
    if (rq.Draw) rq.Draw(x, y, font.get(), startColour, line);
    rq.Colour = colour;
    // The click-wait mark that follows the text goes behind the last character, as when it is typed, not
    // behind the prefix.
    if (lastBytes > 0) state.UpdateAnchor(lastX, y, lastBytes, *font);
  }
  return result;
}

// ---- line placement ----

LinePlacement PlaceNameLine(int nameX, int nameY, int textY, int h, int recordOffset, size_t nameBytes,
                            bool centred) {
  // The record's offset counts in units of h. Centring takes off half the name's width at h / 2 a
  // byte: 8 bytes at h 24 move it 48 pixels left.
  long long x = nameX + static_cast<long long>(h) * recordOffset;
  if (centred) x -= static_cast<long long>(nameBytes) * h / 4;
  return {static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX)), nameY < textY ? 0 : nameY - textY};
}

// Both y values are relative to the upper of name and text. With nameY 500, textY 540 and h 24 the
// name is at 0 and the first text line at 12 + 40 = 52. For textX 200, x is 176, or 104 with the
// face on the right.
LinePlacement PlaceTextLine(int textX, int textY, int nameY, int h, bool faceOnRight, const TextState& state,
                            size_t lineIndex) {
  const int x = textX - h - (faceOnRight ? 3 * h : 0);
  const int y = h / 2 + (nameY < textY ? textY - nameY : 0) + state.LineOffset(lineIndex);
  return {x, y};
}

// Adds half a unit for each byte, one unit for a double-byte character: 40 bytes at unit 100 add
// 2000 to what BeginPage set. Without the flag the wait becomes 1, and what earlier lines added is
// dropped.
void GrowAutoWait(TextState& state, size_t lineBytes, uint32_t unit, bool voiceOrNoSkipOff) {
  if (voiceOrNoSkipOff)
    state.AutoWait += static_cast<uint32_t>(lineBytes * unit / 2);
  else
    state.AutoWait = 1;
}
