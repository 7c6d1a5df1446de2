#pragma once
// The machine's scalable fonts as a font chooser lists them: faces with
// their styles, and whether a face name can be drawn with a font that is
// really installed. Texts are CP932.

#include <cstdint>
#include <string>
#include <vector>

namespace Gdiplus {

/// One style of a face: its name, its weight (100-900) and whether it slants.
struct InstalledFontStyle {
  std::string name;  ///< CP932
  int32_t weight = 400;
  bool italic = false;
};

/// One face with its styles, lightest upright first.
struct InstalledFontFace {
  std::string face;  ///< CP932, at most 31 bytes
  std::vector<InstalledFontStyle> styles;
};

/// The scalable faces fontconfig knows, by name, with the program's own face names whose stand-in is
/// installed. Faces whose names do not fit a 31-byte CP932 face field are left out.
std::vector<InstalledFontFace> ListScalableFaces();

/// Whether a face name (CP932) is drawn with an installed font of its own or of its stand-ins.
bool IsFaceInstalled(const std::string& faceCp932);

}  // namespace Gdiplus
