#include "platform/gdiplus/FontList.h"

#include <algorithm>
#include <map>

#include "platform/fonts/FontFiles.h"
#include "platform/gdiplus/FontFace.h"
#include "platform/win32/CodePage.h"

namespace Gdiplus {

namespace {

constexpr size_t kFontListFaceBytes = 31;

// The CP932 form of a name, empty when code page 932 cannot hold it or it does not fit the face field.
std::string FontListName(const std::string& utf8) {
  // Converting back and comparing catches characters that code page 932 lacks, which the
  // conversion alone may replace without notice.
  std::string cp932 = win32::Utf8ToAnsi(utf8);
  if (cp932.empty() || cp932.size() > kFontListFaceBytes || win32::AnsiToUtf8(cp932) != utf8) return {};
  return cp932;
}

// Uprights come before italics, then lighter before heavier. Neighbours left with the same name
// collapse into the first of them.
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
  for (const fonts::installed_style_t& font : fonts::ListScalableFonts())
    byFamily[font.family].push_back(InstalledFontStyle{font.style, font.weight, font.italic});

  std::vector<InstalledFontFace> faces;
  auto add = [&faces](const std::string& faceUtf8, const std::vector<InstalledFontStyle>& styles) {
    InstalledFontFace face;
    face.face = FontListName(faceUtf8);
    if (face.face.empty()) return;
    for (const InstalledFontStyle& style : styles) {
      InstalledFontStyle s = style;
      // A style without a name is shown as "Regular". One whose name cannot be held is left out,
      // but its face stays.
      s.name = FontListName(style.name.empty() ? "Regular" : style.name);
      if (!s.name.empty()) face.styles.push_back(s);
    }
    FontListSortStyles(face.styles);
    faces.push_back(std::move(face));
  };
  for (const char* programFace : kFontListProgramFaces) {
    // Character set 0 keeps the extra Japanese candidate out; the first family present supplies
    // the styles.
    for (const std::string& family : gdiplus_detail::CandidateFamilies(programFace, 0)) {
      auto found = byFamily.find(family);
      if (found == byFamily.end()) continue;
      add(programFace, found->second);
      break;
    }
  }
  for (const auto& [family, styles] : byFamily) add(family, styles);
  // Sorting by CP932 bytes also brings equal names together, as std::unique needs.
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
