// Script text as the message window lays it out: "#" words, colour tags,
// ruby groups and line breaking with a fixed-pitch and a proportional fake
// font; "mainName.dat" records with name lines; and names joined under a
// folder. The first byte chooses the reader.
#include <memory>
#include <string>
#include <string_view>

#include "adv/MessageTextLayout.h"
#include "foundation/NamePath.h"

namespace {

// Runs one of three text readers, chosen by the first byte modulo 3, with the second byte as
// options and the rest as text. The layout path tries the word, length and colour parsers, then
// lays out line after line, each starting at the position the last one left, and finally runs the
// typed glyphs. The font draws nothing and only gives widths: 8 per byte, or 4 to 12 when
// proportional, so 'a' (97) is 11 wide.
class FakeFont : public MessageFont {
 public:
  explicit FakeFont(bool proportional) : proportional_(proportional) {}
  int Width(std::string_view text) const override {
    int width = 0;
    for (unsigned char c : text) width += proportional_ ? 4 + c % 9 : 8;
    return width;
  }
  int CellWidth() const override { return 16; }
  int CellHeight() const override { return 16; }
  int Height() const override { return 18; }
  bool Proportional() const override { return proportional_; }

 private:
  bool proportional_;
};

GlobalWordSource Words() {
  // The answers depend on the name alone, so an input replays alike; "abc" reads as 3.
  return {[](const char* name) { return int32_t(std::string_view(name).size()); },
          [](const char*) { return 1.5; }};
}

// Bit 0 of the flags makes the font proportional, bits 1 to 3 turn on the ruby font, typing and
// ruby, and the high four bits give the columns: 0xA3 means 10 columns, proportional, a ruby font,
// typing and ruby off.
void Layout(std::string_view text, uint8_t flags) {
  GlobalWordSource words = Words();
  ExpandGlobalWords(text, words);
  GetMessageLength(text, words);
  ParseColourTag(text, 0xFF808080);
  auto font = std::make_shared<FakeFont>(flags & 1);
  TextState state;
  state.SetTextColumns(flags >> 4);
  LineRequest request;
  request.Source = text;
  request.Font = font;
  request.RubyFont = (flags & 2) ? std::make_shared<FakeFont>(true) : nullptr;
  request.Typing = flags & 4;
  request.UseRuby = flags & 8;
  request.Words = words;
  request.PerChar = 0.05;
  request.Draw = [](int, int, const MessageFont*, uint32_t, std::string_view) {};
  const int columns = state.GetTextColumns();
  int y = 0;
  // Every line of the text, with a bound in case a line takes nothing.
  for (int line = 1; line <= 256 && request.Position < text.size(); ++line) {
    size_t before = request.Position;
    request.LineNumber = line;
    // The loop condition keeps the position inside the text, so this substr cannot throw.
    request.ByteLimit = LineByteLimit(font->Proportional()
                                          ? ProportionalColumnLimit(columns, request.H, *font, request.Prefix,
                                                                    text.substr(request.Position), words)
                                          : FixedColumnLimit(columns, request.H, font->CellHeight()),
                                      line);
    LayoutMessageLine(request, 0, y, state);
    y += font->Height();
    if (request.Position <= before) break;
  }
  state.ElapsedTyping = 1e9;
  state.RunDueGlyphs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0], flags = data[1];
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (mode % 3) {
    case 0:
      Layout(text, flags);
      break;
    case 1: {
      auto records = ReadNameRecords(data + 2, size - 2);
      for (const NameRecord& r : records) FormatNameLine(r.Format, r.Name);
      FindNameRecord(records, text.substr(0, flags % 40));
      FormatNameLine(text, "name");
      break;
    }
    default: {
      std::string out;
      // Clamped because substr throws past the end: flags 200 with 5 bytes of text gives cut 5 and
      // an empty second part.
      size_t cut = std::min<size_t>(flags, text.size());
      JoinNameUnderFolder(text.substr(0, cut), text.substr(cut), out, "fuzz");
      break;
    }
  }
  return 0;
}
