#pragma once
// The message canvas: the texture each window's glyphs are drawn into once,
// a grey mask half (outline and, through the shadow plane, a drop shadow)
// above a coloured word half, shown by three planes every frame.

#include <cstdint>
#include <string_view>

#include "adv/MessageTextLayout.h"

/// The colour of the mask pass.
inline constexpr uint32_t kMessageMaskColour = 0xFFC0C0C0;
/// The font draw flags of the mask pass (colour codes ignored, icons only advance).
inline constexpr uint32_t kMessageMaskDrawFlags = 0x300;
/// The drop shadow's offset, pixels.
inline constexpr int kMessageShadowOffset = 2;

/// A canvas size.
struct MessageCanvasSize {
  uint32_t Width = 0, Height = 0;
};
/// The canvas for a view R − L wide and 2·(H − top) high, raised to powers of two (and
/// made square) when the device asks for it.
MessageCanvasSize MessageCanvasSizeFor(int left, int right, int backBufferHeight, int top, bool powerOfTwo,
                                       bool square);

/// `DrawMessageGlyph`: the mask pass (four times, one pixel apart) at (x, y) and the word
/// pass in the colour at (x, y + wordOffset) into the current render target.
void DrawMessageGlyph(int x, int y, const MessageFont* font, uint32_t colour, std::string_view text, int wordOffset);
