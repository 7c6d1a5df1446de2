#pragma once
// Shared menu fonts by height, face kind and boldness: one font per distinct
// request lives while somebody holds it.

#include <cstdint>
#include <memory>

class D3DFont;

namespace menu2 {

/// What a menu font is asked for by.
struct MenuFontKey {
  int height = 0;
  int face = 0;  ///< 0-4, the font table's faces
  uint8_t bold = 0;
  uint8_t antialiased = 1;
  int textureSize = 0;  ///< 0: chosen from the height
  float extra = 0;      ///< the style record's offset factor
  int flags = 0;        ///< the style record's flags

  bool operator<(const MenuFontKey& o) const;
};

/// The shared font for a plain request (antialiased, no flags); empty on failure.
std::shared_ptr<D3DFont> GetMenuFont(int height, int face, bool bold, bool unused, int textureSize,
                                     float extra);
/// The shared font for a key; empty on failure.
std::shared_ptr<D3DFont> FindMenuFont(const MenuFontKey& key);
/// Wraps a font carrying one reference; releasing the pointer drops that reference.
std::shared_ptr<D3DFont> MakeSharedFont(D3DFont* font);

}  // namespace menu2
