#pragma once
// The message text layout: CP932 script text turned into lines on the
// message canvas with Japanese line-break rules (the reserved last column,
// characters that may not start a line), indents and hanging brackets,
// colour tags, ruby groups and "#" word references, typed out glyph by glyph
// at the text speed. Everything here works on bytes and on a small font
// seam, so it can be tested and fuzzed without a device; the window and the
// canvas hand in the real font and draw function.
//
// Script text is outside input: every reader here walks it character by
// character within its size, so a cut double-byte character, an unclosed tag
// or group, or a line of any length never reads or writes past a buffer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- constants ----

/// Characters per line until `_SetTextColumn` says otherwise.
inline constexpr int kDefaultTextColumns = 33;
/// The fixed colour of ruby characters.
inline constexpr uint32_t kRubyColour = 0xFFFFFFFF;
/// The base colour of a line already read when "MsgAlreadyColor" is on.
inline constexpr uint32_t kAlreadyReadColour = 0xFF00C0FF;
/// An unset text origin override.
inline constexpr int kUnsetOrigin = 0x7FFFFFFF;
/// `_SetTextDrawPoint` values below this mean unset.
inline constexpr int kOriginUnsetBelow = -10000;
/// The highest "TextSpeed" step; larger values count as this.
inline constexpr int kMaxTextSpeed = 12;
/// One "mainName.dat" record.
inline constexpr size_t kNameRecordBytes = 72;
/// The name and format fields of a name record.
inline constexpr size_t kNameFieldBytes = 32;
/// The ideographic space used as the indent, CP932.
inline constexpr std::string_view kIdeographicSpace = "\x81\x40";

// ---- characters ----

/// The byte length (1 or 2) of the CP932 character at `p`; 1 for a lead byte
/// whose trail is cut off by the end of the text or a NUL.
size_t CharBytes(std::string_view text, size_t p);
/// Whether a character (1 or 2 bytes) may not start a line.
bool IsNoLineStart(std::string_view ch);
/// Whether a character is an opening bracket that hangs instead of an indent.
bool IsOpeningBracket(std::string_view ch);

// ---- font seam ----

/// What the layout needs of a font: measures and its cells.
class MessageFont {
 public:
  virtual ~MessageFont() = default;
  /// The drawn width of a text without markup, pixels.
  virtual int Width(std::string_view text) const = 0;
  /// The width of one glyph cache cell: a double-byte character's, twice a single-byte one's.
  virtual int CellWidth() const = 0;
  /// The height of a cell (the font's size).
  virtual int CellHeight() const = 0;
  /// The height of a line of the font.
  virtual int Height() const = 0;
  /// Whether the font is proportional (font style flag 2).
  virtual bool Proportional() const = 0;
};

/// Draws a text (one character, a line prefix or a whole line with tags) at (x, y).
using MessageDrawFn =
    std::function<void(int x, int y, const MessageFont* font, uint32_t colour, std::string_view text)>;

// ---- global words ----

/// Where global words read their values ("Result" and "Code").
struct GlobalWordSource {
  std::function<int32_t(const char* name)> Int;
  std::function<double(const char* name)> Real;
};
/// The source over the script variables.
GlobalWordSource ScriptGlobalWords();

/// The text of word n; empty and a log line for an unknown n.
std::string GetGlobalWord(long long n, const GlobalWordSource& source = ScriptGlobalWords());
/// Every "#" and the digits after it replaced by its word ("#" alone is word 0).
std::string ExpandGlobalWords(std::string_view text, const GlobalWordSource& source = ScriptGlobalWords());
/// The text as it is shown: words expanded, ruby reduced to its base, tags removed.
std::string GetMessageLength(std::string_view text, const GlobalWordSource& source = ScriptGlobalWords());

// ---- colour tags ----

/// The colour a tag's inside ("" for "[]") sets, given the base colour.
uint32_t ParseColourTag(std::string_view inside, uint32_t baseColour);

// ---- name records ----

/// One record of "mainName.dat".
struct NameRecord {
  std::string Name;
  std::string Format;
  int32_t Offset = 0;
  uint32_t Colour = 0xFFFFFFFF;
};
/// The records of a "mainName.dat" image; the built-in default when it holds none.
std::vector<NameRecord> ReadNameRecords(const uint8_t* data, size_t size);
/// The record of a speaker: exact match among records 1.., else record 0.
const NameRecord& FindNameRecord(const std::vector<NameRecord>& records, std::string_view name);
/// The records of "mainName.dat", read once on first use.
const std::vector<NameRecord>& MainNameRecords();
/// A name line: the single "%s" replaced by the name, "%%" made "%", any other "%" kept.
std::string FormatNameLine(std::string_view format, std::string_view name);

// ---- sizes ----

/// Seconds per character for a "TextSpeed" step, or the override when it is not negative.
double SecondsPerCharacter(int textSpeed, double overrideSeconds = -1);
/// The column limit c of a fixed-pitch font.
int FixedColumnLimit(int columns, int h, int cellHeight);
/// The column limit c of a proportional font for the prefix and the rest of the source.
int ProportionalColumnLimit(int columns, int h, const MessageFont& font, std::string_view prefix,
                            std::string_view rest, const GlobalWordSource& source);
/// The byte limit of a line: 2·c for lines 1 and 2 of a page, 4·c from line 3.
int LineByteLimit(int c, int lineNumber);
/// The ruby font size P for a line pitch h.
inline int RubySize(int h) { return (4 * h) / 9; }
/// The x of a ruby character (see the layout notes in the source).
int RubyX(int x0, int baseX, int baseWidth, int rubyBytes, int rubyBytesBefore, int rubySize);

// ---- glyph queue and text state ----

/// A glyph waiting for its due time on the typing clock.
struct QueuedGlyph {
  double Due = 0;  ///< -1 once drawn
  MessageDrawFn Draw;
  int X = 0, Y = 0;
  std::shared_ptr<const MessageFont> Font;  ///< held while queued
  uint32_t Colour = 0;
  std::string Text;
};

/// The text state of the message window (one per adventure).
struct TextState {
  std::vector<QueuedGlyph> Queue;
  double TypingClock = 0;
  double ElapsedTyping = 0;
  double PerCharOverride = -1;
  int OriginX = kUnsetOrigin, OriginY = kUnsetOrigin;
  int Columns = kDefaultTextColumns;
  int AnchorX = 0, AnchorY = 0;
  uint32_t AutoWait = 0;
  int LineCount = 0;
  std::vector<int> LineAdvances;  ///< one per line of the page, grown with the page
  bool BacklogShown = false;      ///< freezes the anchor and reads 33 columns

  /// Empties the queue, zeroes the clocks, unsets the overrides, 33 columns.
  void Reset();
  /// Queues a glyph due now; with `advance` the clock moves by `perChar`.
  void QueueGlyph(MessageDrawFn draw, int x, int y, std::shared_ptr<const MessageFont> font, uint32_t colour,
                  std::string text, bool advance, double perChar);
  /// Draws every glyph whose due time has come, in queue order.
  void RunDueGlyphs();
  /// No glyph is waiting.
  bool AreAllGlyphsDrawn() const;
  /// Moves the click-wait anchor behind a glyph of `bytes` bytes at (x, y).
  void UpdateAnchor(int x, int y, size_t bytes, const MessageFont& font);
  /// The columns script `_GetTextColumn` reads.
  int GetTextColumns() const { return BacklogShown ? kDefaultTextColumns : Columns; }
  /// `_SetTextColumn`: below 1 means 33.
  void SetTextColumns(int columns) { Columns = columns < 1 ? kDefaultTextColumns : columns; }
  /// `_SetTextDrawPoint`: each value below −10000 is unset (the window's own position).
  void SetTextDrawPoint(int x, int y);
  /// Whether the text origin override is set.
  bool HasOriginOverride() const { return OriginX != kUnsetOrigin && OriginY != kUnsetOrigin; }
  /// `GetClickWaitIconPosition`: the anchor, moved into the view for the origin override
  /// (S the view scale, L and T the view's corner, the word plane's position, h the line height).
  std::pair<int, int> GetClickWaitIconPosition(double S, int L, int T, int wordPlaneX, int wordPlaneY, int h) const;
  /// Starts a page when asked and none is begun; whether it did.
  bool BeginPage(bool newPage, uint32_t autoInterval);
  /// The y offset of line `index` (from 0) of the page from the sum of the earlier advances.
  int LineOffset(size_t index) const;
  /// Records the advance of the next line of the page.
  void AddLineAdvance(int advance);
};

// ---- line layout ----

/// One line to lay out.
struct LineRequest {
  std::string_view Source;  ///< the whole text; bytes after a NUL are never read
  size_t Position = 0;      ///< in/out
  std::string Prefix;       ///< the line's prefix ("　" indent or empty)
  uint32_t BaseColour = 0xFFFFFFFF;
  uint32_t Colour = 0;  ///< in/out; 0 = keep the base
  bool Escapes = true;
  MessageDrawFn Draw;
  std::shared_ptr<const MessageFont> Font;
  std::shared_ptr<const MessageFont> RubyFont;  ///< none: the line's font
  bool Typing = false;
  int LineNumber = 1;  ///< on the page, from 1
  int ByteLimit = 70;
  int H = 26;              ///< line pitch basis h
  int RubyY = 0;           ///< the ruby line's y
  bool UseRuby = true;     ///< "MsgUseRuby"
  double PerChar = 0;      ///< seconds per character
  GlobalWordSource Words;  ///< empty: the script variables
};

/// The result of laying out one line.
struct LineResult {
  std::string Line;  ///< as laid out, prefix and tags included
  int Width = 0;     ///< measured width, pixels
  bool Allowed = true;
};

/// Lays out the next line of the source at (x, y), queuing (typing) or drawing it.
LineResult LayoutMessageLine(LineRequest& request, int x, int y, TextState& state);
/// The prefix a line gets: the indent, or none for an opening bracket (unless it
/// is the first line of a `_text` call and the character is the ideographic space).
std::string LinePrefix(std::string_view source, size_t position, bool firstLineOfText);

// ---- line placement ----

/// Where a line of a page goes, from the window's name and text points.
struct LinePlacement {
  int X = 0, Y = 0;
};
/// The name line's place: offset by the record's columns, centred when the window asks, at the
/// top of the canvas when the name point is above the text point.
LinePlacement PlaceNameLine(int nameX, int nameY, int textY, int h, int recordOffset, size_t nameBytes,
                            bool centred);
/// A text line's place: one h left of the text point (three more with a face on the right),
/// h/2 down plus the name's room and the advances of the earlier lines.
LinePlacement PlaceTextLine(int textX, int textY, int nameY, int h, bool faceOnRight, const TextState& state,
                            size_t lineIndex);
/// The auto wait after a line: grows by bytes × unit / 2 when a voice started on the page or
/// "MsgAutoNoVoiceToSkip" is off, else becomes 1.
void GrowAutoWait(TextState& state, size_t lineBytes, uint32_t unit, bool voiceOrNoSkipOff);
