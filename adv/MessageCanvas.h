#pragma once
// The message canvas: the texture each window's glyphs are drawn into once,
// a grey mask half (outline and, through the shadow plane, a drop shadow)
// above a coloured word half, shown by three planes every frame.

#include <cstdint>
#include <string_view>

#include <memory>
#include <optional>
#include <string>

#include "adv/MessageTextLayout.h"
#include "adv/MessageWindow.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"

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

/// A window's canvas texture with its shadow, mask and word planes.
class MessageCanvas {
 public:
  MessageCanvas() = default;
  MessageCanvas(const MessageCanvas&) = delete;
  MessageCanvas& operator=(const MessageCanvas&) = delete;
  ~MessageCanvas() { Release(); }

  /// `BeginMessageRender`: makes the canvas when missing ("MSG" or "UpperMSG") and makes it
  /// the render target, inside a scene (its own when the frame's is not open); false when it cannot be made. The device's texture limits come from
  /// the caller (the OpenGL device has none).
  bool Begin(int window, const MessageView& view, int top, bool powerOfTwo = false, bool square = false);
  /// Puts the render target back (and ends the scene `Begin` opened).
  void End();
  /// Clears the canvas to transparent black (a new page).
  void Clear();
  /// Draws the three planes with the fade's colours and offsets.
  void Draw(const MessageFadeColours& fade);
  /// Lets the planes and the texture go.
  void Release();

  /// How far below a glyph its word half is drawn (H − top).
  int WordOffset() const { return wordOffset_; }
  D3DTexture* Texture() const { return texture_.get(); }
  D3DPlane* Shadow = nullptr;
  D3DPlane* Mask = nullptr;
  D3DPlane* Word = nullptr;

 private:
  D3DTextureHolder texture_;
  std::shared_ptr<IDirect3DSurface9> saved_;
  /// The scene opened for a page drawn outside the frame's (a load's replay shows its page at once).
  std::optional<D3DSceneScope> scene_;
  int left_ = 0, top_ = 0, wordOffset_ = 0;
};
