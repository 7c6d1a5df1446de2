/*
 * Turns a logical font into an opened FreeType face and its characters into advances and coverage.
 * OpenFace resolves the CP932 name through ResolveFace, which tries CandidateFamilies in order and
 * then generic patterns, opens the file and works out the metrics in pixels. Advance and Render
 * then load glyphs from that face, going over to a Japanese fallback face, opened on first need,
 * for characters it lacks. The FreeType library, the face cache and the glyph slot of a face are
 * shared state, so these entry points hold FaceLock for their whole length.
 */
#include "platform/gdiplus/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/fonts/FontFiles.h"
#include "platform/win32/CodePage.h"

namespace gdiplus_detail {

namespace {

// FreeType's library and faces are not safe to drive from two threads at once; the lock also guards the
// cache of resolved faces. Fontconfig is driven only through platform/fonts, under its own lock.
std::recursive_mutex& FaceLock() {
  // Recursive, because one thread takes it again while holding it: Render calls Advance, Advance
  // may call OpenFace, and both call the fallback face's own methods. A plain mutex would deadlock
  // there.
  static std::recursive_mutex lock;
  return lock;
}

// Started on first use and kept for the rest of the process. A failed start is remembered as null,
// and OpenFace then returns null.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) made = nullptr;
    return made;
  }();
  return library;
}

// Bytes outside A to Z pass through unchanged, so the multibyte UTF-8 of a Japanese name survives
// and only its ASCII letters are folded.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Where an installed family lives.
using FaceFile = fonts::font_file_t;

bool MatchFamily(const char* pattern, bool exact, FaceFile* out) { return fonts::MatchFont(pattern, exact, out); }

// The generic family a face falls back to when nothing named fits.
const char* GenericPattern(uint8_t charSet) {
  return charSet == win32::SHIFTJIS_CHARSET ? "sans-serif:lang=ja" : "sans-serif";
}

// The installed font of a face name, cached per name and character set.
FaceFile ResolveFace(const std::string& faceUtf8, uint8_t charSet) {
  // The cache has no lock of its own: the caller must hold FaceLock, as OpenFace does. The
  // character set is part of the key because it changes both the candidates and the generic
  // pattern.
  static std::map<std::pair<std::string, uint8_t>, FaceFile> cache;
  auto key = std::make_pair(faceUtf8, charSet);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  FaceFile file;
  bool ok = false;
  for (const std::string& family : CandidateFamilies(faceUtf8, charSet)) {
    // Characters that fontconfig's pattern syntax treats specially cannot be in a family name we look up.
    if (family.empty() || family.find_first_of(":,-=\\") != std::string::npos) continue;
    if ((ok = MatchFamily(family.c_str(), true, &file))) break;
  }
  if (!ok) ok = MatchFamily(GenericPattern(charSet), false, &file);
  if (!ok) ok = MatchFamily("sans-serif", false, &file);
  // Only a hit is stored. A face that resolved to nothing returns an empty path and is looked up
  // again next time.
  if (ok) cache[key] = file;
  return file;
}

// Font units to pixels: 900 units at 1000 units per em and an em of 20 give 18. A face that states
// no units per em gives 0 instead of a division by zero.
float Scale(FT_Face face, long units, float em) {
  return face->units_per_EM ? float(units) * em / float(face->units_per_EM) : 0.0f;
}

}  // namespace

// Asks fontconfig directly, without FaceLock, since neither FreeType nor the face cache is
// touched.
bool FamilyInstalled(const std::string& familyUtf8) {
  if (familyUtf8.empty() || familyUtf8.find_first_of(":,-=\\") != std::string::npos) return false;
  FaceFile file;
  return MatchFamily(familyUtf8.c_str(), true, &file);
}

std::vector<std::string> CandidateFamilies(const std::string& faceUtf8, uint8_t charSet) {
  // The Windows faces the program names, and the installed fonts that stand in for them.
  struct Alias {
    const char* names[3];
    std::vector<std::string> families;
  };
  static const Alias aliases[] = {
      {{"ＭＳ ゴシック", "MS Gothic", nullptr},
       {std::begin(fonts::kJapaneseGothicFamilies), std::end(fonts::kJapaneseGothicFamilies)}},
      {{"ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic"},
       {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "IPAGothic"}},
      {{"ＭＳ 明朝", "MS Mincho", nullptr}, {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP", "IPAGothic"}},
      {{"ＭＳ Ｐ明朝", "MS PMincho", nullptr},
       {"IPAPMincho", "IPAexMincho", "Noto Serif CJK JP", "IPAPGothic"}},
      {{"メイリオ", "Meiryo", "Meiryo UI"}, {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "IPAGothic"}},
      {{"Arial", nullptr, nullptr}, {"Arial", "Liberation Sans", "DejaVu Sans", "IPAPGothic"}},
  };
  std::string lower = LowerAscii(faceUtf8);
  std::vector<std::string> out;
  for (const Alias& alias : aliases)
    for (const char* name : alias.names)
      if (name && LowerAscii(name) == lower) out = alias.families;
  if (out.empty() && !faceUtf8.empty()) out.push_back(faceUtf8);
  // Japanese text needs a face with its glyphs whatever was asked for.
  if (charSet == win32::SHIFTJIS_CHARSET) out.push_back("IPAGothic");
  return out;
}

struct SizedFace::Impl {
  FT_Face face = nullptr;
  bool bold = false;                    // embolden outlines: the face itself is not bold
  bool italic = false;                  // slant outlines
  std::shared_ptr<SizedFace> fallback;  // for characters this face lacks
  bool fallbackTried = false;
  win32::LOGFONTA font;
  FaceFile file;
};

// Defined here because Impl must be complete to be destroyed. Closing a face changes the FreeType
// library's state, hence the lock; the fallback goes with impl_ after this body and takes the lock
// for itself.
SizedFace::~SizedFace() {
  std::lock_guard lock(FaceLock());
  if (impl_ && impl_->face) FT_Done_Face(impl_->face);
}

std::shared_ptr<SizedFace> OpenFace(const win32::LOGFONTA& font) {
  std::lock_guard lock(FaceLock());
  FT_Library library = Library();
  if (!library) return nullptr;
  // One byte longer than the field and zeroed, so a name that fills all of lfFaceName still ends
  // in a zero.
  char name[win32::LF_FACESIZE + 1] = {};
  std::memcpy(name, font.lfFaceName, win32::LF_FACESIZE);
  FaceFile file = ResolveFace(win32::AnsiToUtf8(name), font.lfCharSet);
  FT_Face face = nullptr;
  // A font that was found but that FreeType cannot open gets a second chance with the generic
  // family. Null is returned only when that fails too.
  if (file.path.empty() || FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) {
    FaceFile generic;
    if (!MatchFamily(GenericPattern(font.lfCharSet), false, &generic) ||
        FT_New_Face(library, generic.path.c_str(), generic.index, &face) != 0)
      return nullptr;
    // Keeps the family name and pitch reported later in step with the font really opened.
    file = generic;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  auto made = std::shared_ptr<SizedFace>(new SizedFace);
  made->impl_ = std::make_unique<SizedFace::Impl>();
  SizedFace::Impl& impl = *made->impl_;
  impl.face = face;
  impl.font = font;
  impl.file = file;
  // Style is synthesised only where the file lacks it; emboldening a face that is already bold
  // would thicken it twice.
  impl.bold = font.lfWeight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  impl.italic = font.lfItalic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);

  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  long winAscent = os2 && os2->usWinAscent ? long(os2->usWinAscent) : long(face->ascender);
  // Tests usWinAscent too, so both values come from the same source. FreeType's descender is
  // negative below the baseline, hence the sign change.
  long winDescent = os2 && os2->usWinAscent ? long(os2->usWinDescent) : long(-face->descender);
  // A negative height asks for the character (em) height, a positive one for the cell height.
  float em = 12.0f;
  // With 1000 units per em, an ascent of 900 and a descent of 300, a height of -24 gives an em of
  // 24, while +24 gives 24 * 1000 / 1200 = 20. A height of 0 keeps the 12 pixel default.
  if (font.lfHeight < 0)
    em = float(-font.lfHeight);
  else if (font.lfHeight > 0 && winAscent + winDescent > 0)
    em = float(font.lfHeight) * float(face->units_per_EM) / float(winAscent + winDescent);
  // FreeType takes the size in 64ths of a point; at 72 dpi a point is a pixel, so an em of 20 is
  // passed as 1280.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64.0f)), 72, 72);
  made->em_ = em;
  made->ascent_ = int(std::lround(Scale(face, winAscent, em)));
  made->descent_ = int(std::lround(Scale(face, winDescent, em)));
  // The sum of the rounded parts, so lines advance by whole pixels and agree with Ascent and
  // Descent.
  made->lineSpacing_ = float(made->ascent_ + made->descent_);
  made->typoAscent_ = int(std::lround(Scale(face, os2 ? os2->sTypoAscender : face->ascender, em)));
  made->typoDescent_ = int(std::lround(Scale(face, os2 ? -os2->sTypoDescender : -face->descender, em)));
  made->averageWidth_ =
      int(std::lround(Scale(face, os2 ? os2->xAvgCharWidth : face->max_advance_width / 2, em)));
  made->maxWidth_ = int(std::lround(Scale(face, face->max_advance_width, em)));
  made->proportional_ = file.proportional && !FT_IS_FIXED_WIDTH(face);
  made->family_ = file.family;
  return made;
}

namespace {

// Loads a character's glyph into the face's slot with the synthesised style.
bool LoadGlyph(FT_Face face, FT_UInt index, bool antialias, bool bold, bool italic) {
  // Antialiasing asks for outlines only; the one-bit mode may also use bitmaps embedded in the
  // font. Each load overwrites the face's slot, so a caller must read its result before loading
  // again.
  FT_Int32 flags = antialias ? (FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP) : FT_LOAD_TARGET_MONO;
  if (FT_Load_Glyph(face, index, flags) != 0) return false;
  if (italic) FT_GlyphSlot_Oblique(face->glyph);
  if (bold) FT_GlyphSlot_Embolden(face->glyph);
  return true;
}

}  // namespace

float SizedFace::Advance(char32_t c, bool gridFit) {
  std::lock_guard lock(FaceLock());
  FT_UInt index = FT_Get_Char_Index(impl_->face, c);
  // Index 0 means the face has no glyph for the character.
  if (index == 0) {
    if (!impl_->fallbackTried) {
      impl_->fallbackTried = true;
      win32::LOGFONTA font = impl_->font;
      // With the name cleared, the Japanese character set alone picks the font; height, weight and
      // slant stay those of this face.
      std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
      font.lfCharSet = win32::SHIFTJIS_CHARSET;
      impl_->fallback = OpenFace(font);
      if (impl_->fallback) impl_->fallback->impl_->fallbackTried = true;  // no fallback of a fallback
    }
    if (impl_->fallback && FT_Get_Char_Index(impl_->fallback->impl_->face, c) != 0)
      return impl_->fallback->Advance(c, gridFit);
  }
  // Reached with index 0 when the fallback lacks the character as well: the face's own
  // missing-glyph shape is then measured. Antialiased loading is used whatever the drawing mode,
  // so both modes step alike.
  if (!LoadGlyph(impl_->face, index, true, impl_->bold, impl_->italic)) return 0.0f;
  FT_GlyphSlot slot = impl_->face->glyph;
  // Advances come in 64ths of a pixel; adding 32 rounds to the nearest: 600 (9.375) gives 9, 608
  // (9.5) gives 10.
  return gridFit ? float((slot->advance.x + 32) >> 6) : float(slot->advance.x) / 64.0f;
}

bool SizedFace::Render(char32_t c, bool antialias, GlyphImage* out) {
  std::lock_guard lock(FaceLock());
  *out = GlyphImage{};
  FT_UInt index = FT_Get_Char_Index(impl_->face, c);
  if (index == 0) {
    Advance(c, true);  // opens the fallback face
    if (impl_->fallback && FT_Get_Char_Index(impl_->fallback->impl_->face, c) != 0)
      return impl_->fallback->Render(c, antialias, out);
  }
  FT_Face face = impl_->face;
  if (!LoadGlyph(face, index, antialias, impl_->bold, impl_->italic)) return false;
  if (FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
    return false;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  out->width = int(bitmap.width);
  out->height = int(bitmap.rows);
  out->left = face->glyph->bitmap_left;
  out->top = face->glyph->bitmap_top;
  out->coverage.assign(size_t(out->width) * size_t(out->height), 0);
  for (int y = 0; y < out->height; ++y) {
    // A negative pitch means the rows are stored bottom up, so of 10 rows the top one is read from
    // the last place.
    const unsigned char* row =
        bitmap.buffer + (bitmap.pitch >= 0 ? y * bitmap.pitch : (out->height - 1 - y) * -bitmap.pitch);
    uint8_t* dst = &out->coverage[size_t(y) * size_t(out->width)];
    for (int x = 0; x < out->width; ++x) {
      // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is byte 1, mask 0x20. Grey
      // levels are stretched to 0-255, so level 5 of 16 becomes 85.
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        dst[x] =
            bitmap.num_grays == 256 ? row[x] : uint8_t(row[x] * 255 / std::max(1, int(bitmap.num_grays) - 1));
    }
  }
  return true;
}

}  // namespace gdiplus_detail
