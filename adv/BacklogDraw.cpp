// Drawing the backlog: the darkened screen, the four rows of text with their
// names, the highlighted row, the scroll buttons and thumb cut from "frame4",
// and the voice marks. Rows are drawn straight to the screen each frame.

#include <algorithm>
#include <cmath>

#include "adv/AdventureState.h"
#include "adv/Backlog.h"
#include "adv/D3DMessageFont.h"
#include "adv/MessageTextLayout.h"
#include "adv/MessageWindow.h"
#include "adv/ReadingSeams.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "foundation/FileKind.h"

namespace {

constexpr uint32_t kBackgroundAlpha = 128, kHighlightAlpha = 192;
constexpr uint32_t kHighlightColour = 0x0000A0, kShadowColour = 0x101010, kVoiceMarkColour = 0xFFFFFF00;
constexpr char kVoiceMark[] = "\x81\xf4";  // the note sign

struct Frame4 {
  bool tried = false;
  D3DTextureHolder texture;
} g_frame4;

D3DTexture* Frame4Texture() {
  if (!g_frame4.tried) {
    g_frame4.tried = true;
    D3DTexture* t = nullptr;
    if (SUCCEEDED(LoadTexture(GetFilePath(file_kind::kBitmap, "frame4"), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                              D3DX_FILTER_NONE, 0)))
      g_frame4.texture.reset(t);
  }
  return g_frame4.texture.get();
}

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
  const win32::RECT& view = AdvScreen().visual;
  const int rowHeight = int(view.bottom - view.top) / kBacklogRows;
  const std::shared_ptr<const MessageFont> font = ReadingServices().BacklogFont(nullptr);
  if (!font) return;
  for (int r = 0; r < kBacklogRows; ++r, y += rowHeight)
    if (RowHasPlayableVoice(r))
      DrawBacklogGlyph(x - 3 * h, y + int(1.3 * h), font.get(), kVoiceMarkColour, kVoiceMark);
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

  const RECT whole{0, 0, int32_t(screen.width), int32_t(screen.height)};
  D3D_ColorFillRect(&whole, WithAlpha(0, std::clamp(int(a * kBackgroundAlpha), 0, 255)));

  const int rowHeight = int(view.bottom - view.top) / kBacklogRows;
  const int x = int(view.left) + (int(view.right - view.left) - 33 * h) / 2;
  const int y = int(view.top) + (rowHeight - 4 * int(1.3 * h)) / 2;
  DrawRows(x, y, h);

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

void ReleaseBacklogPictures() {
  g_frame4.texture.reset();
  g_frame4.tried = false;
}
