#pragma once
// The message layout's font seam over a `D3DFont`, and the plain glyph draw
// that puts laid-out text on the current render target with it.

#include <string_view>

#include "adv/MessageTextLayout.h"
#include "app/dx/D3DFont.h"

/// A `D3DFont` as the message layout measures it; holds one reference.
class D3DMessageFont : public MessageFont {
 public:
  /// Takes over the caller's reference.
  explicit D3DMessageFont(D3DFont* font) : font_(font) {}
  int Width(std::string_view text) const override;
  int CellWidth() const override;
  int CellHeight() const override;
  int Height() const override { return CellHeight(); }
  bool Proportional() const override;
  D3DFont* Font() const { return font_.get(); }

 private:
  D3DFontHolder font_;
};

/// Draws text (its colour tags read by the font) at (x, y) in a colour.
void DrawMessageText(int x, int y, const MessageFont* font, uint32_t colour, std::string_view text);
