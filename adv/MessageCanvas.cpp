#include "adv/MessageCanvas.h"

#include <algorithm>

#include "adv/D3DMessageFont.h"

namespace {
uint32_t RaiseToPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < (1u << 30)) p <<= 1;
  return p;
}
}  // namespace

MessageCanvasSize MessageCanvasSizeFor(int left, int right, int backBufferHeight, int top, bool powerOfTwo,
                                       bool square) {
  MessageCanvasSize size;
  size.Width = static_cast<uint32_t>(std::max(right - left, 1));
  size.Height = static_cast<uint32_t>(std::max(2 * (backBufferHeight - top), 1));
  if (powerOfTwo) {
    size.Width = RaiseToPowerOfTwo(size.Width);
    size.Height = RaiseToPowerOfTwo(size.Height);
  }
  if (square) size.Width = size.Height = std::max(size.Width, size.Height);
  return size;
}

void DrawMessageGlyph(int x, int y, const MessageFont* font, uint32_t colour, std::string_view text,
                      int wordOffset) {
  const auto* messageFont = dynamic_cast<const D3DMessageFont*>(font);
  if (!messageFont || !messageFont->Font() || text.empty()) return;
  D3DFont* d3dFont = messageFont->Font();
  const uint32_t flags = d3dFont->DrawFlags;
  d3dFont->DrawFlags = flags | kMessageMaskDrawFlags;
  static constexpr float kOutline[] = {0, 0, -1, -1, -1, 0, 0, -1};
  d3dFont->OneShotColor = kMessageMaskColour;
  d3dFont->Draw(float(x), float(y), kOutline, 4, text.data(), text.data() + text.size());
  d3dFont->DrawFlags = flags;
  DrawMessageText(x, y + wordOffset, font, colour, text);
}
