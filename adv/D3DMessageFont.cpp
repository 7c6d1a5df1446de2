/*
 * Measures text for the message layout and draws it through a D3DFont, answering 0 or drawing
 * nothing when there is no font or no text.
 */
#include "adv/D3DMessageFont.h"

#include <cstdlib>

int D3DMessageFont::Width(std::string_view text) const {
  if (!font_ || text.empty()) return 0;
  win32::SIZE size{};
  if (FAILED(font_->MeasureText(&size, text.data(), text.data() + text.size()))) return 0;
  return size.cx;
}

int D3DMessageFont::CellWidth() const {
  if (!font_) return 0;
  // The font's own cell width wins; otherwise the LOGFONT decides. A width of 10 gives a cell of
  // 20, and width 0 with height -24 gives 24.
  if (font_->CellWidth > 0) return font_->CellWidth;
  const win32::LOGFONTA& lf = font_->LogFont;
  return lf.lfWidth ? 2 * std::abs(lf.lfWidth) : std::abs(lf.lfHeight);
}

int D3DMessageFont::CellHeight() const { return font_ ? std::abs(font_->LogFont.lfHeight) : 0; }

bool D3DMessageFont::Proportional() const { return font_ && (font_->StyleFlags & font_flag::kAllThroughCache); }

void DrawMessageText(int x, int y, const MessageFont* font, uint32_t colour, std::string_view text) {
  const auto* messageFont = dynamic_cast<const D3DMessageFont*>(font);
  if (!messageFont || !messageFont->Font() || text.empty()) return;
  D3DFont* d3dFont = messageFont->Font();
  d3dFont->OneShotColor = colour;
  d3dFont->Draw(float(x), float(y), nullptr, 0, text.data(), text.data() + text.size());
}
