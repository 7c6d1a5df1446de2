// Drawing the backlog: the darkened screen, the four rows of text with their
// names, the highlighted row, the scroll buttons and thumb cut from "frame4",
// and the voice marks. The darkened view and the rows are drawn once into a
// page texture whenever the rows change; without one they are drawn straight
// to the screen each frame.

#include <algorithm>
#include <cmath>

#include "adv/AdventureState.h"
#include "adv/Backlog.h"
#include "adv/D3DMessageFont.h"
#include "adv/MessageTextLayout.h"
#include "adv/MessageWindow.h"
#include "adv/ReadingSeams.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"
#include "engine/Sprite.h"
#include "foundation/FileKind.h"
#include "script/LayerCommand.h"

namespace {

constexpr uint32_t kBackgroundAlpha = 128, kHighlightAlpha = 192;
constexpr uint32_t kHighlightColour = 0x0000A0, kShadowColour = 0x101010, kVoiceMarkColour = 0xFFFFFF00;
constexpr char kVoiceMark[] = "\x81\xf4";  // the note sign

// The pictures below are held past any one device: a device's end empties them, and the next device makes
// them anew.

struct Frame4 {
  DeviceMark tried;
  D3DTextureHolder texture;
} g_frame4;

D3DTexture* Frame4Texture() {
  if (!g_frame4.tried) {
    g_frame4.tried.Set(true);
    g_frame4.texture.reset();
    D3DTexture* t = nullptr;
    if (SUCCEEDED(LoadTexture(GetFilePath(file_kind::kBitmap, "frame4"), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                              D3DX_FILTER_NONE, 0)))
      g_frame4.texture.reset(t);
  }
  D3DTexture* frame = g_frame4.texture.get();
  return frame && !frame->Ended() ? frame : nullptr;
}

/// The page: a render target of the view's size holding the darkened view and the rows, and its plane.
struct PageTexture {
  D3DTextureHolder texture;
  D3DPlane* plane = nullptr;
  uint32_t width = 0, height = 0;
  DeviceMark failed;  ///< could not be made for this view: draw straight to the screen

  void Release() {
    if (plane) plane->Release();
    plane = nullptr;
    texture.reset();
    width = height = 0;
  }
} g_page;

/// The "voice" sprites of the rows (none while a row has no playable voice).
struct VoiceMarks {
  int spriteExists = -1;  ///< looked up once for the device; -1 not yet
  DeviceMark made;        ///< the sprites and the look-up belong to this device
  std::shared_ptr<ISprite> rows[kBacklogRows];
  void Release() {
    for (std::shared_ptr<ISprite>& row : rows) row.reset();
  }
} g_voiceMarks;

/// The voice mark animation and the flags it plays with.
constexpr char kVoiceAnimation[] = "VOICE";
constexpr uint32_t kVoiceAnimationFlags = 25;

uint32_t WithAlpha(uint32_t rgb, int alpha) { return uint32_t(std::clamp(alpha, 0, 255)) << 24 | (rgb & 0xFFFFFF); }

/// The text without its colour tags (which take no width), so that shadow and outline keep their colour.
std::string WithoutColourTags(std::string_view text) {
  std::string out;
  for (size_t p = 0; p < text.size();) {
    if (text[p] == '[') {
      const size_t close = text.find(']', p);
      if (close == std::string_view::npos) break;
      p = close + 1;
      continue;
    }
    const size_t n = std::max<size_t>(1, std::min(CharBytes(text, p), text.size() - p));
    out.append(text.substr(p, n));
    p += n;
  }
  return out;
}

/// The backlog glyph draw: shadow, outline, then the text, all at the visibility byte.
void DrawBacklogGlyph(int x, int y, const MessageFont* font, uint32_t colour, std::string_view text) {
  const int v = Backlog().visibility;
  const int outline = int(std::pow(v / 255.0, 2) * 255);
  const std::string plain = WithoutColourTags(text);
  DrawMessageText(x + 2, y + 2, font, WithAlpha(kShadowColour, v), plain);
  for (const auto& [dx, dy] : {std::pair{0, 0}, {-1, -1}, {-1, 0}, {0, -1}})
    DrawMessageText(x + dx, y + dy, font, WithAlpha(kShadowColour, outline), plain);
  const int alpha = int(((colour >> 24) & 0xFF) * v / 255);
  DrawMessageText(x, y, font, WithAlpha(colour, alpha), text);
}

void DrawRows(int x, int y, int h) {
  const BacklogState& b = Backlog();
  const BacklogView& v = *b.view;
  const win32::RECT& view = AdvScreen().visual;
  const int rowHeight = int(view.bottom - view.top) / kBacklogRows;
  ReadingSeams& seams = ReadingServices();
  const std::shared_ptr<const MessageFont> windowFont = seams.BacklogFont(nullptr);
  const std::shared_ptr<const MessageFont> rubyFont = seams.BacklogRubyFont();
  const int pitch = int(1.3 * h);
  for (int r = 0; r < kBacklogRows; ++r, y += rowHeight) {
    if (v.rows[r] < 0) continue;
    const BacklogEntry& e = b.entries[size_t(v.rows[r])];
    std::shared_ptr<const MessageFont> font = seams.BacklogFont(&e.font);
    if (!font) font = windowFont;
    if (!font) continue;
    if (!e.name.empty()) {
      const NameRecord& record = FindNameRecord(MainNameRecords(), e.name);
      DrawBacklogGlyph(x + h * record.Offset, y, font.get(), record.Colour,
                       FormatNameLine(record.Format, e.name));
    }
    const int advance = font->Height() - h + pitch;
    int lineY = y + int(4 * AdvScreen().baseScale) + pitch;
    TextState scratch;
    int lineNumber = 1;
    for (const std::string& text : e.lines) {
      LineRequest request;
      request.Source = text;
      request.Escapes = true;
      request.BaseColour = 0xFFFFFFFF;
      request.Draw = DrawBacklogGlyph;
      request.Font = font;
      request.RubyFont = rubyFont;
      request.Typing = false;
      request.H = h;
      bool first = true;
      do {
        request.Prefix = LinePrefix(text, request.Position, first);
        request.LineNumber = lineNumber;
        const int c = font->Proportional()
                          ? ProportionalColumnLimit(kDefaultTextColumns, h, *font, request.Prefix,
                                                    std::string_view(text).substr(request.Position), request.Words)
                          : FixedColumnLimit(kDefaultTextColumns, h, font->CellHeight());
        request.ByteLimit = LineByteLimit(c, lineNumber);
        const size_t before = request.Position;
        // The ruby stands over its own line, as in the message window.
        request.RubyY = lineY + int(1.25 * AdvScreen().baseScale) - RubySize(h);
        LayoutMessageLine(request, x - h, lineY, scratch);
        lineY += advance;
        ++lineNumber;
        first = false;
        if (request.Position <= before) break;  // nothing consumed: never loop on a stuck line
      } while (request.Position < text.size());
    }
  }
}

void DrawVoiceMarks(int x, int y, int h) {
  const AdventureScreen& screen = AdvScreen();
  const int rowHeight = int(screen.visual.bottom - screen.visual.top) / kBacklogRows;
  VoiceMarks& marks = g_voiceMarks;
  if (!marks.made) {
    marks.Release();
    marks.spriteExists = -1;
    marks.made.Set(true);
  }
  if (marks.spriteExists < 0) marks.spriteExists = FindFile(GetFilePath(file_kind::kSprite, "voice")) ? 1 : 0;
  if (!marks.spriteExists) {
    const std::shared_ptr<const MessageFont> font = ReadingServices().BacklogFont(nullptr);
    if (!font) return;
    for (int r = 0; r < kBacklogRows; ++r, y += rowHeight)
      if (RowHasPlayableVoice(r))
        DrawBacklogGlyph(x - 3 * h, y + int(1.3 * h), font.get(), kVoiceMarkColour, kVoiceMark);
    return;
  }
  const int v = Backlog().visibility;
  for (int r = 0; r < kBacklogRows; ++r, y += rowHeight) {
    std::shared_ptr<ISprite>& mark = marks.rows[r];
    if (!RowHasPlayableVoice(r)) {
      mark.reset();
      continue;
    }
    if (!mark) {
      // A new mark joins the animation where the first existing one stands.
      double start = 0;
      for (const std::shared_ptr<ISprite>& other : marks.rows)
        if (other) {
          start = other->TotalTime;
          break;
        }
      mark = CreateSprite("voice", 1);
      if (!mark) continue;
      mark->SetAnimation(start, kVoiceAnimation, kVoiceAnimationFlags);
      mark->Flags |= SPRITE_VISIBLE;
    }
    mark->Position.x = float(x - h);
    mark->Position.y = float(y + int(1.3 * h));
    mark->ScaleX = mark->ScaleY = float(screen.baseScale);
    mark->Color = WithAlpha(0xFFFFFF, v);
    mark->Draw(true);
  }
}

void DrawScrollControls(const BacklogView& v, int alpha) {
  D3DTexture* frame = Frame4Texture();
  if (!frame) return;
  const int fw = int(frame->UsedWidth), fh = int(frame->UsedHeight);
  const D3DCOLOR colour = WithAlpha(0xFFFFFF, alpha);
  if (v.upButton.shown) {
    const RECT source{fw / 2, fh / 2, fw, fh};
    frame->DrawRect(&v.upButton.rect, &source, colour);
  }
  if (v.downButton.shown) {
    const RECT source{0, fh / 2, fw / 2, fh};
    frame->DrawRect(&v.downButton.rect, &source, colour);
  }
  const ScrollThumb& t = v.thumb;
  if (!t.present) return;
  // The thumb's picture is the upper left quarter: caps from its ends, the body from its middle.
  const int top = t.Top();
  const int x0 = int(t.thumb.left) + 2, x1 = int(t.thumb.right) + 2;
  const RECT capTop{x0, top - t.capHeight, x1, top}, body{x0, top, x1, top + t.bodyHeight},
      capBottom{x0, top + t.bodyHeight, x1, top + t.bodyHeight + t.capHeight};
  const RECT srcTop{0, 0, fw / 2, fh / 8}, srcBody{0, fh / 8, fw / 2, 3 * fh / 8}, srcBottom{0, 3 * fh / 8, fw / 2, fh / 2};
  frame->DrawRect(&capTop, &srcTop, colour);
  frame->DrawRect(&body, &srcBody, colour);
  frame->DrawRect(&capBottom, &srcBottom, colour);
}

/// Makes the page texture for the view when missing (`fresh` then tells that it holds nothing yet); false
/// when there is none.
bool EnsurePage(uint32_t width, uint32_t height, bool& fresh) {
  fresh = false;
  if (g_page.plane && !g_page.plane->Ended() && g_page.width == width && g_page.height == height) return true;
  g_page.Release();
  if (g_page.failed || width == 0 || height == 0) return false;
  D3DTexture* made = nullptr;
  if (FAILED(CreateTexture(&made, width, height, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT)) &&
      FAILED(CreateTexture(&made, width, height, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT))) {
    g_page.failed.Set(true);
    return false;
  }
  g_page.texture.reset(made);
  g_page.texture->SetName("BACK MSG PAGE");
  const RECT whole{0, 0, int32_t(width), int32_t(height)};
  if (FAILED(CreatePlaneFromTexture(g_page.texture.get(), &g_page.plane, &whole)) || !g_page.plane) {
    g_page.Release();
    g_page.failed.Set(true);
    return false;
  }
  g_page.plane->SetName("BACK MSG PAGE");
  g_page.width = width;
  g_page.height = height;
  fresh = true;
  return true;
}

/// Draws the darkened view and the rows into the page texture when the rows changed; false without one.
bool RenderPage(BacklogView& v, int pageX, int pageY, int h) {
  IDirect3DDevice9* device = D3dapp->Device.get();
  const win32::RECT& view = AdvScreen().visual;
  bool fresh = false;
  if (!EnsurePage(uint32_t(std::max<int32_t>(0, view.right - view.left)),
                  uint32_t(std::max<int32_t>(0, view.bottom - view.top)), fresh))
    return false;
  // A page made anew (another size, another device) holds nothing yet, whatever the view drew before.
  if (v.pageRendered && !fresh) return true;
  std::shared_ptr<IDirect3DSurface9> back, page, saved;
  if (!g_page.texture->Texture2D() || FAILED(g_page.texture->Texture2D()->GetSurfaceLevel(0, &page))) return false;
  device->GetRenderTarget(0, &saved);
  // The texture may be larger than the view (a square of a power of two): the view goes into its own
  // corner, which is all the page's plane shows, unstretched.
  const RECT corner{0, 0, int32_t(g_page.width), int32_t(g_page.height)};
  const bool copied = SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back &&
                      SUCCEEDED(device->StretchRect(back.get(), &view, page.get(), &corner, D3DTEXF_POINT));
  if (FAILED(device->SetRenderTarget(0, page))) return false;
  if (!copied) device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  D3D_ColorFillRect(&corner, WithAlpha(0, kBackgroundAlpha));
  // The rows go in whole; the page itself fades as it is drawn.
  BacklogState& b = Backlog();
  const uint8_t visibility = b.visibility;
  b.visibility = 255;
  DrawRows(pageX, pageY, h);
  b.visibility = visibility;
  device->SetRenderTarget(0, saved);
  v.pageRendered = true;
  return true;
}

}  // namespace

bool ReadingSeams::Frame4Size(int& width, int& height) {
  D3DTexture* frame = Frame4Texture();
  if (!frame) return false;
  width = int(frame->UsedWidth);
  height = int(frame->UsedHeight);
  return true;
}

void DrawBacklog() {
  const double a = AdvanceBacklogFade();
  BacklogState& b = Backlog();
  IDirect3DDevice9* device = D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr;
  if (!b.view) {
    // The view is gone: its page and marks go with it, and the next view may try a page again.
    g_page.Release();
    g_page.failed.Set(false);
    g_voiceMarks.Release();
  }
  if (!b.view || !device) return;
  const BacklogView& v = *b.view;
  const AdventureScreen& screen = AdvScreen();
  const win32::RECT& view = screen.visual;
  const int h = MessageMetricsFor(ReadingServices().MessageFontSize()).h;

  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);

  const int rowHeight = int(view.bottom - view.top) / kBacklogRows;
  const int pageX = (int(view.right - view.left) - 33 * h) / 2;
  const int pageY = (rowHeight - 4 * int(1.3 * h)) / 2;
  const int x = int(view.left) + pageX;
  const int y = int(view.top) + pageY;
  if (!RenderPage(*b.view, pageX, pageY, h)) {
    const RECT whole{0, 0, int32_t(screen.width), int32_t(screen.height)};
    D3D_ColorFillRect(&whole, WithAlpha(0, std::clamp(int(a * kBackgroundAlpha), 0, 255)));
    DrawRows(x, y, h);
  } else {
    // The page replaces the view's pixels; its alpha follows the visibility.
    g_page.plane->X = float(view.left);
    g_page.plane->Y = float(view.top);
    SetPlaneAlpha(*g_page.plane, b.visibility);
    g_page.plane->SrcBlend = D3DBLEND_ONE;
    g_page.plane->DestBlend = D3DBLEND_ZERO;
    g_page.plane->Transform(true);
    g_page.plane->Draw(true);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }

  if (v.selected >= 0) {
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const RECT row{view.left, view.top + v.selected * rowHeight, view.right, view.top + (v.selected + 1) * rowHeight};
    D3D_ColorFillRect(&row, WithAlpha(kHighlightColour, std::min(255, int(a * kHighlightAlpha))));
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  DrawScrollControls(v, b.visibility);
  DrawVoiceMarks(x, y, h);
  device->SetRenderState(D3DRS_ZENABLE, 1);
}

