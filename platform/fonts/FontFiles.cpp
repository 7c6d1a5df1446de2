#include "platform/fonts/FontFiles.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace fonts {

namespace {

// Fontconfig is not safe to drive from two threads at once (the information page bakes its glyphs on a
// thread of its own): every call into it in the program is made in this file, under this lock.
std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The best installed font for a parsed pattern (caller holds the lock); null when none. The caller
// destroys it.
FcPattern* BestMatch(const std::string& pattern) {
  if (!FcInit()) return nullptr;
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!p) return nullptr;
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  return match;
}

}  // namespace

bool MatchFont(const std::string& pattern, bool exact, font_file_t* out, const char* language) {
  std::lock_guard hold(FontconfigLock());
  FcPattern* match = BestMatch(pattern);
  if (!match) return false;
  bool ok = false;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0, spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
    ok = !exact;
    // A font has several family names (one per language); any of them may be the one asked for.
    const std::string wanted = LowerAscii(pattern);
    FcChar8* name = nullptr;
    for (int i = 0; !ok && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      ok = LowerAscii(reinterpret_cast<const char*>(name)) == wanted;
    FcLangSet* languages = nullptr;
    if (ok && language)
      ok = FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) == FcLangEqual;
    if (ok && out) {
      out->path = reinterpret_cast<const char*>(file);
      out->index = index;
      out->family = reinterpret_cast<const char*>(family);
      out->proportional = spacing < FC_DUAL;
    }
  }
  FcPatternDestroy(match);
  return ok;
}

std::vector<installed_style_t> ListScalableFonts() {
  std::vector<installed_style_t> fonts;
  std::lock_guard hold(FontconfigLock());
  if (!FcInit()) return fonts;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, wanted);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
    installed_style_t style;
    style.family = reinterpret_cast<const char*>(family);
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_STYLE, 0, &name) == FcResultMatch)
      style.style = reinterpret_cast<const char*>(name);
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    style.weight = std::clamp(FcWeightToOpenType(weight), 100, 900);
    style.italic = slant != FC_SLANT_ROMAN;
    fonts.push_back(std::move(style));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return fonts;
}

const font_file_t& JapaneseFace() {
  static const font_file_t face = [] {
    font_file_t found;
    for (const char* family : kJapaneseGothicFamilies)
      if (MatchFont(family, true, &found)) return found;
    // Whatever Japanese face the desktop has, so long as it has the glyphs.
    if (MatchFont("sans-serif:lang=ja", false, &found, "ja")) return found;
    return font_file_t{};
  }();
  return face;
}

const font_bytes_t& JapaneseFaceBytes() {
  static const font_bytes_t bytes = [] {
    font_bytes_t mapped;
    const font_file_t& face = JapaneseFace();
    if (face.path.empty()) return mapped;
    const int fd = ::open(face.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return mapped;
    struct stat st {};
    // Dear ImGui takes a face's size as an int.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= 0x7fffffff) {
      void* data = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) mapped = {static_cast<const unsigned char*>(data), size_t(st.st_size)};
    }
    ::close(fd);
    return mapped;
  }();
  return bytes;
}

}  // namespace fonts
