#include "platform/gdiplus/FontList.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>

#include "platform/gdiplus/FontFace.h"
#include "platform/win32/CodePage.h"

namespace Gdiplus {

namespace {

constexpr size_t kFontListFaceBytes = 31;

// The CP932 form of a name, empty when code page 932 cannot hold it or it does not fit the face field.
std::string FontListName(const std::string& utf8) {
  std::string cp932 = win32::Utf8ToAnsi(utf8);
  if (cp932.empty() || cp932.size() > kFontListFaceBytes || win32::AnsiToUtf8(cp932) != utf8) return {};
  return cp932;
}

void FontListSortStyles(std::vector<InstalledFontStyle>& styles) {
  std::sort(styles.begin(), styles.end(), [](const InstalledFontStyle& a, const InstalledFontStyle& b) {
    if (a.italic != b.italic) return !a.italic;
    if (a.weight != b.weight) return a.weight < b.weight;
    return a.name < b.name;
  });
  styles.erase(std::unique(styles.begin(), styles.end(),
                           [](const InstalledFontStyle& a, const InstalledFontStyle& b) { return a.name == b.name; }),
               styles.end());
}

// The program's own faces, each with the first of its stand-ins that is installed.
constexpr const char* kFontListProgramFaces[] = {"ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝", "メイリオ"};

}  // namespace

std::vector<InstalledFontFace> ListScalableFaces() {
  std::map<std::string, std::vector<InstalledFontStyle>> byFamily;  // UTF-8 family
  if (FcInit()) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, wanted);
    for (int i = 0; set && i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* family = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
      InstalledFontStyle style;
      FcChar8* name = nullptr;
      if (FcPatternGetString(font, FC_STYLE, 0, &name) == FcResultMatch) style.name = reinterpret_cast<const char*>(name);
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(font, FC_SLANT, 0, &slant);
      style.weight = std::clamp(FcWeightToOpenType(weight), 100, 900);
      style.italic = slant != FC_SLANT_ROMAN;
      byFamily[reinterpret_cast<const char*>(family)].push_back(style);
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
  }

  std::vector<InstalledFontFace> faces;
  auto add = [&faces](const std::string& faceUtf8, const std::vector<InstalledFontStyle>& styles) {
    InstalledFontFace face;
    face.face = FontListName(faceUtf8);
    if (face.face.empty()) return;
    for (const InstalledFontStyle& style : styles) {
      InstalledFontStyle s = style;
      s.name = FontListName(style.name.empty() ? "Regular" : style.name);
      if (!s.name.empty()) face.styles.push_back(s);
    }
    FontListSortStyles(face.styles);
    faces.push_back(std::move(face));
  };
  for (const char* programFace : kFontListProgramFaces) {
    for (const std::string& family : gdiplus_detail::CandidateFamilies(programFace, 0)) {
      auto found = byFamily.find(family);
      if (found == byFamily.end()) continue;
      add(programFace, found->second);
      break;
    }
  }
  for (const auto& [family, styles] : byFamily) add(family, styles);
  std::sort(faces.begin(), faces.end(),
            [](const InstalledFontFace& a, const InstalledFontFace& b) { return a.face < b.face; });
  faces.erase(std::unique(faces.begin(), faces.end(),
                          [](const InstalledFontFace& a, const InstalledFontFace& b) { return a.face == b.face; }),
              faces.end());
  return faces;
}

bool IsFaceInstalled(const std::string& faceCp932) {
  const std::string utf8 = win32::AnsiToUtf8(faceCp932);
  for (const std::string& family : gdiplus_detail::CandidateFamilies(utf8, 0))
    if (gdiplus_detail::FamilyInstalled(family)) return true;
  return false;
}

}  // namespace Gdiplus
