#pragma once
// Where an installed font lives. Fontconfig is asked, as the desktop finds
// its fonts: no font path is written into the program. The GDI+ faces, the
// font chooser's list, the dialogs' text and the information page all find
// their fonts here, the one place that drives fontconfig (under one lock).

#include <cstddef>
#include <string>
#include <vector>

namespace fonts {

/// An installed font: its file and the face inside it.
struct font_file_t {
  std::string path;
  int index = 0;
  std::string family;  ///< UTF-8
  bool proportional = true;
};

/// The Japanese gothic families the program's faces stand on, most wanted first.
inline constexpr const char* kJapaneseGothicFamilies[] = {"IPAGothic", "IPAexGothic", "VL Gothic",
                                                          "Noto Sans Mono CJK JP"};

/// The installed font fontconfig picks for a pattern ("IPAGothic", "sans-serif:lang=ja"). With exact,
/// only a font of the very family named (fontconfig otherwise answers with its best substitute); with a
/// language ("ja"), only a font that has its glyphs. False when there is none. Safe from any thread.
bool MatchFont(const std::string& pattern, bool exact, font_file_t* out, const char* language = nullptr);

/// One style of an installed scalable font.
struct installed_style_t {
  std::string family;  ///< UTF-8, the font's first family name
  std::string style;   ///< UTF-8, empty when the font names none
  int weight = 400;    ///< OpenType weight, 100-900
  bool italic = false;
};

/// Every installed scalable font, one entry per font file and face (a family's styles are separate
/// entries). Safe from any thread.
std::vector<installed_style_t> ListScalableFonts();

/// The Japanese face the dialogs and the information page draw with: the first of
/// kJapaneseGothicFamilies installed, else the sans-serif face fontconfig offers for Japanese when it
/// has Japanese glyphs. Looked up once; an empty path when no installed font has Japanese.
const font_file_t& JapaneseFace();

/// A font file's bytes, read only.
struct font_bytes_t {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

/// JapaneseFace()'s file, mapped read-only once for the program's life and shared by every atlas that
/// bakes from it (the launcher, its information page and the menu bar each used to read its megabytes
/// whole); only the pages a baking touches are read in. Empty when there is no face or it cannot be
/// mapped. Safe from any thread.
const font_bytes_t& JapaneseFaceBytes();

}  // namespace fonts
