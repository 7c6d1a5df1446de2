/*
 * Keeps a window's text in a texture, so glyphs are drawn once and only three planes are drawn
 * each frame. Begin makes the texture and planes on first use and redirects the device to them.
 * DrawMessageGlyph writes to whatever target is current, so it belongs between Begin and End. Draw
 * then darkens the picture with the upper half and adds the colours of the lower half.
 */
#include "adv/MessageCanvas.h"

#include <algorithm>

#include "adv/D3DMessageFont.h"
#include "app/dx/D3DApplication.h"

namespace {
// The bound of 1 << 30 ends the loop before the shift could wrap to 0. 600 gives 1024, 1024 stays
// as it is and 0 gives 1.
uint32_t RaiseToPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < (1u << 30)) p <<= 1;
  return p;
}
}  // namespace

// The height is doubled to hold the mask half and the word half. With left 0, right 1280, height
// 720 and top 500 it is 1280 x 440, raised to 2048 x 512, and squared to 2048 x 2048. The floor of
// 1 keeps a reversed or empty view from asking for a zero or wrapped size.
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
  // The mask flags apply to the outline pass alone. They are taken off again before the word pass,
  // which needs the font's own flags.
  d3dFont->DrawFlags = flags | kMessageMaskDrawFlags;
  // Four x, y pairs: in place, up-left, left and up, which widen the glyph by one pixel towards
  // the top left.
  static constexpr float kOutline[] = {0, 0, -1, -1, -1, 0, 0, -1};
  d3dFont->OneShotColor = kMessageMaskColour;
  d3dFont->Draw(float(x), float(y), kOutline, 4, text.data(), text.data() + text.size());
  d3dFont->DrawFlags = flags;
  DrawMessageText(x, y + wordOffset, font, colour, text);
}

// ---- the canvas ----

bool MessageCanvas::Begin(int window, const MessageView& view, int top, bool powerOfTwo, bool square) {
  IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr;
  if (!device) return false;
  if (!texture_) {
    const MessageCanvasSize size = MessageCanvasSizeFor(view.L, view.R, view.H, top, powerOfTwo, square);
    D3DTexture* made = nullptr;
    if (FAILED(CreateTexture(&made, size.Width, size.Height, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                             D3DPOOL_DEFAULT)) &&
        FAILED(CreateTexture(&made, size.Width, size.Height, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN,
                             D3DPOOL_DEFAULT))) {
      Release();
      return false;
    }
    texture_.reset(made);
    const std::string name = window == kUpperWindow ? "UpperMSG" : "MSG";
    texture_->SetName(name.c_str());
    // Place and word offset are fixed together with the texture. A later Begin with another view
    // or top keeps them until Release.
    left_ = view.L;
    top_ = top;
    wordOffset_ = view.H - top;
    // With H 720 and top 500 the mask rows are 0 to 220 and the word rows 220 to 440. Shadow and
    // Mask both show the upper rows.
    const RECT upper{0, 0, view.W, view.H - top}, lower{0, view.H - top, view.W, 2 * (view.H - top)};
    if (FAILED(CreatePlaneFromTexture(texture_.get(), &Shadow, &upper)) ||
        FAILED(CreatePlaneFromTexture(texture_.get(), &Mask, &upper)) ||
        FAILED(CreatePlaneFromTexture(texture_.get(), &Word, &lower))) {
      Release();
      return false;
    }
    Shadow->SetName((name + " SHADOW").c_str());
    Mask->SetName((name + " MASK").c_str());
    Word->SetName((name + " WORD").c_str());
    for (D3DPlane* plane : {Shadow, Mask}) {
      // This blend multiplies the picture by one minus the plane's colour, so the mask's grey
      // darkens and black leaves the picture alone.
      plane->SrcBlend = D3DBLEND_ZERO;
      plane->DestBlend = D3DBLEND_INVSRCCOLOR;
    }
    Word->SrcBlend = Word->DestBlend = D3DBLEND_ONE;
    // A new render target has undefined contents, which the planes would show.
    Clear();
  }
  device->GetRenderTarget(0, &saved_);
  std::shared_ptr<IDirect3DSurface9> surface;
  if (!texture_->Texture2D() || FAILED(texture_->Texture2D()->GetSurfaceLevel(0, &surface)) ||
      FAILED(device->SetRenderTarget(0, surface))) {
    // With nothing saved, End after a failed Begin leaves the device's target alone.
    saved_.reset();
    return false;
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  if (!scene_) scene_.emplace();
  return true;
}

void MessageCanvas::End() {
  IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr;
  if (device && saved_) device->SetRenderTarget(0, saved_);
  saved_.reset();
  scene_.reset();
}

// Puts the previous target back, so it works inside Begin before the switch as well as between
// Begin and End.
void MessageCanvas::Clear() {
  IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr;
  if (!device || !texture_ || !texture_->Texture2D()) return;
  std::shared_ptr<IDirect3DSurface9> surface, saved;
  if (FAILED(texture_->Texture2D()->GetSurfaceLevel(0, &surface))) return;
  device->GetRenderTarget(0, &saved);
  device->SetRenderTarget(0, surface);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  device->SetRenderTarget(0, saved);
}

void MessageCanvas::Draw(const MessageFadeColours& fade) {
  if (!Shadow || !Mask || !Word) return;
  const float o = fade.Offset;
  // A fade offset moves the shadow up-left and the other two planes down-right. At 0 the shadow
  // lies 2 pixels off, at 1 all three coincide.
  Shadow->X = float(left_ + kMessageShadowOffset) - o, Shadow->Y = float(top_ + kMessageShadowOffset) - o;
  Mask->X = Word->X = float(left_) + o;
  Mask->Y = Word->Y = float(top_) + o;
  // The order matters: both darkening planes come before Word, or they would darken the added
  // letters too.
  for (D3DPlane* plane : {Shadow, Mask, Word}) {
    // The fade's grey goes into the vertices: at black the three planes add and take away nothing.
    plane->Color = fade.Text;
    plane->Flags |= D3DPlane::kColorDirty;
    plane->Transform(true);
    plane->Draw(true);
  }
}

// Nulling each plane makes repeated calls harmless, as when the destructor follows an explicit
// Release.
void MessageCanvas::Release() {
  for (D3DPlane** plane : {&Shadow, &Mask, &Word})
    if (*plane) {
      (*plane)->Release();
      *plane = nullptr;
    }
  texture_.reset();
  saved_.reset();
  scene_.reset();
}
