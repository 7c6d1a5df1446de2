/*
 * Draws speech balloons from an image of 4 by 4 cells: a stretched frame, a tail towards an anchor
 * point, a title, body lines and a picture. New and NewText register each balloon in one static
 * list that shares its ownership, size its box from the content and let Place put it beside the
 * anchor. DrawAll draws the listed balloons that are neither hidden nor already marked as drawn,
 * and the mark stays until ClearDrawnMarks. Handlers run in the middle of this and may delete
 * balloons, so the code holds a share and asks the list again afterwards.
 */
#include "menu/Balloon.h"

#include <algorithm>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuHost.h"
#include "menu/ListMenuModule.h"
#include "platform/win32/CodePage.h"

namespace {

std::vector<std::shared_ptr<CBalloon>>& Balloons() {
  static std::vector<std::shared_ptr<CBalloon>> list;
  return list;
}

// Compares addresses only and never dereferences the argument, so a pointer to a balloon already
// gone just yields null. The returned share keeps the object alive while the caller works on it.
std::shared_ptr<CBalloon> KeepBalloon(const CBalloon* balloon) {
  if (!balloon) return nullptr;
  for (const auto& b : Balloons())
    if (b.get() == balloon) return b;
  return nullptr;
}

IDirect3DDevice9* Device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

// Length of the character at i: 2 for a lead byte followed by a byte, else 1.
size_t CharLength(const std::string& text, size_t i) {
  return win32::IsDBCSLeadByte(uint8_t(text[i])) && i + 1 < text.size() ? 2 : 1;
}

bool IsSeparator(char c, bool noSlash) { return c == '\n' || (!noSlash && c == '/'); }

}  // namespace

std::vector<std::string> SplitBalloonLines(const std::string& text, bool noSlash) {
  // Starts with one line, so empty text still gives one empty line, and a separator at the end
  // adds another.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size();) {
    size_t n = CharLength(text, i);
    if (n == 1 && IsSeparator(text[i], noSlash))
      lines.emplace_back();
    else
      lines.back().append(text, i, n);
    i += n;
  }
  return lines;
}

// Counts the bytes outside [..] spans, brackets included in the span: "AB[c]D" gives 3. An
// unclosed '[' hides the rest of the line. Stepping by whole characters matters because a
// Shift-JIS trail byte can have the value of '[' or ']'.
int CountShownBytes(const std::string& line) {
  int count = 0;
  bool inSpan = false;
  for (size_t i = 0; i < line.size();) {
    size_t n = CharLength(line, i);
    if (n == 1 && line[i] == '[') inSpan = true;
    if (!inSpan) count += int(n);
    if (n == 1 && line[i] == ']') inSpan = false;
    i += n;
  }
  return count;
}

// ---- list ----

std::shared_ptr<CBalloon> CBalloon::New(int x, int y, int innerWidth, int innerHeight) {
  auto balloon = std::make_shared<CBalloon>();
  // The list holds its own share, so the balloon lives on when the caller drops the result, until
  // Delete or Destroy takes it out. On failure Destroy removes it again.
  Balloons().push_back(balloon);
  if (!balloon->Create(x, y, innerWidth, innerHeight)) {
    balloon->Destroy();
    return nullptr;
  }
  return balloon;
}

std::shared_ptr<CBalloon> CBalloon::NewText(int x, int y, const char* text, const FontStyle* style) {
  auto balloon = std::make_shared<CBalloon>();
  Balloons().push_back(balloon);
  if (!balloon->CreateText(x, y, text, style)) {
    balloon->Destroy();
    return nullptr;
  }
  return balloon;
}

void CBalloon::Delete(CBalloon* balloon) {
  if (auto keep = KeepBalloon(balloon)) keep->Destroy();
}

bool CBalloon::Exists(const CBalloon* balloon) { return KeepBalloon(balloon) != nullptr; }

std::vector<std::shared_ptr<CBalloon>> CBalloon::List() { return Balloons(); }

void CBalloon::ClearDrawnMarks() {
  for (const auto& b : Balloons()) b->flags &= ~balloon_flag::kDrawn;
}

// Only lets go of the shares; unlike Destroy it sends no kDestroyed.
void CBalloon::ClearList() { Balloons().clear(); }

void CBalloon::Destroy() {
  // Taken before the erase below, since the list may own the last share and the handler is still
  // called with this object afterwards.
  auto keep = KeepBalloon(this);
  picture.reset();
  image.reset();
  font.reset();
  title.clear();
  body.clear();
  auto& list = Balloons();
  if (keep) list.erase(std::find(list.begin(), list.end(), keep));
  Notify(balloon_notify::kDestroyed, 0);
}

int CBalloon::Notify(int code, intptr_t argument) {
  if (!callback) return 0;
  // Works on a copy, so a handler may replace or clear the member while it runs.
  CBalloonCallback call = callback;
  auto keep = KeepBalloon(this);
  return call(this, code, argument, user);
}

// ---- making ----

int CBalloon::CellWidth() const { return image ? int(image->UsedWidth / 4) : 0; }
int CBalloon::CellHeight() const { return image ? int(image->UsedHeight / 4) : 0; }

bool CBalloon::LoadImage() {
  char path[kMaxPathBytes];
  FormatFilePath(path, file_kind::kBitmap, "balloon");
  D3DTexture* t = nullptr;
  if (FindFile(path)) LoadTexture(path, &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
  image.reset(t);
  return t != nullptr;
}

bool CBalloon::Create(int x, int y, int innerWidth, int innerHeight) {
  // The image comes first because the cell sizes, and with them the box and its placing, are read
  // from it.
  if (!LoadImage()) return false;
  anchorX = x;
  anchorY = y;
  contentWidth = innerWidth;
  contentHeight = innerHeight;
  lineHeight = 1;
  const int qw = CellWidth(), qh = CellHeight();
  // Two cells of frame across and three down: content of 100 by 50 with 16 pixel cells gives 132
  // by 98.
  box = win32::RECT{0, 0, innerWidth + 2 * qw, innerHeight + 3 * qh};
  Place();
  textSwitch = textSwitchSpare = 0;
  shown = 1;
  // Creation clears the handler, so it has to be set afterwards.
  callback = nullptr;
  user = nullptr;
  return true;
}

bool CBalloon::CreateText(int x, int y, const char* text, const FontStyle* style) {
  if (!LoadImage()) return false;
  anchorX = x;
  anchorY = y;
  FontStyle fontStyle;
  if (style) {
    fontStyle = *style;
  } else {
    fontStyle = g_fontTable[kFaceMsGothic][kVariantNormal];
    fontStyle.LogFont.lfHeight = GetMenuSettings().standardFontHeight;
    fontStyle.LogFont.lfWeight = win32::FW_BOLD;
  }
  D3DFont* made = nullptr;
  GetFont(&made, &fontStyle, 0);
  font.reset(made);

  const std::string all = text ? text : "";
  const auto lines = SplitBalloonLines(all, noSlash != 0);
  // Here the content size is in lines and bytes, whereas Create stores the sizes it is given.
  contentHeight = int(lines.size());
  contentWidth = 0;
  for (const auto& line : lines) contentWidth = std::max(contentWidth, CountShownBytes(line));
  body = all;

  // What is measured: the text without spans and separators, cut to the longest line's byte count.
  std::string measured;
  for (const auto& line : lines) measured += StripBracketSpans(line);
  // For "AB/CDEF" the longest line has 4 bytes, so "ABCD" is measured; in a fixed-pitch font that
  // is as wide as "CDEF".
  measured.resize(std::min(measured.size(), size_t(contentWidth)));
  win32::SIZE size;
  if (font) font->MeasureText(&size, measured.c_str());
  int h = size.cy;
  if (font && (font->StyleFlags & font_flag::kAllThroughCache)) h = font->LogFont.lfHeight;
  lineHeight = int(h * kBalloonLineSpacing);

  const int qw = CellWidth(), qh = CellHeight();
  // With a picture the six cells are the left border, four for the picture and the right border.
  // Title and picture count only if they are set by now.
  box = win32::RECT{0, 0, (picture ? 6 : 2) * qw + int(size.cx),
                    lineHeight * (contentHeight + (title.empty() ? 0 : 1)) + 2 * qh};
  Place();
  textSwitch = textSwitchSpare = 0;
  shown = 1;
  callback = nullptr;
  user = nullptr;
  return true;
}

// Takes just the size from the box and recomputes its position, so it can be called repeatedly.
// The box goes above the anchor unless the anchor lies less than the box height from the top. With
// height 60, cells 8 high and a tail, anchor 100 gives 32 to 92, and the tail fills the last 8
// pixels; anchor 40 with line height 16 gives 56 to 116.
void CBalloon::Place() {
  const int w = box.right - box.left, h = box.bottom - box.top;
  const int qh = CellHeight();
  const bool tail = noTail == 0;
  box.left = anchorX - w / 2;
  if (anchorY < h)
    box.top = tail ? anchorY + lineHeight : anchorY + 2 * qh + lineHeight;
  else
    box.top = tail ? anchorY - qh - h : anchorY + qh - h;
  box.right = box.left + w;
  box.bottom = box.top + h;
}

void CBalloon::SetPosition(int x, int y) {
  anchorX = x;
  anchorY = y;
  Place();
}

// The box keeps its size; nothing is measured again.
void CBalloon::SetText(const char* text) { body = text ? text : ""; }

// ---- drawing ----

void CBalloon::DrawShadowedText(int x, int y, const char* text, uint32_t color) {
  if (!font || !text) return;
  auto pass = [&](int px, int py, uint32_t c) {
    font->DefaultColor = c;
    font->OneShotColor = 0;
    D3DFont::DrawString(font.get(), px, py, text);
  };
  // A shadow one pixel down and right in the body colour, left out where the text itself has that
  // colour.
  if (color != kBalloonBodyColor) pass(x + 1, y + 1, kBalloonBodyColor);
  pass(x, y, color);
  const uint32_t alpha = color >> 24;
  // Draws the text once more at a quarter of its alpha: 0xFF becomes 0x3F. Below 4 the quarter
  // would round to 0, so the pass is skipped.
  if (alpha >= 4) pass(x, y, (alpha / 4) << 24 | (color & 0xFFFFFF));
}

int CBalloon::Draw() {
  auto keep = KeepBalloon(this);
  flags |= balloon_flag::kDrawn;
  if (Notify(balloon_notify::kBeforeDraw, 0) != 0) return 1;
  IDirect3DDevice9* device = Device();
  // Also ends the drawing when the handler has just destroyed this balloon, since Destroy resets
  // the image.
  if (!device || !image) return 1;
  ListMenuStateScope samplers;
  samplers.SetSampler(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  samplers.SetSampler(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  samplers.SetSampler(D3DSAMP_MINFILTER, D3DTEXF_POINT);
  samplers.SetSampler(D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  // The shift into the screen area is for this drawing only; the stored box is put back at the
  // end.
  const win32::RECT stored = box;
  if (!(flags & balloon_flag::kFree)) {
    const win32::RECT& area = GetMenuSettings().screenArea;
    int dx = 0, dy = 0;
    if (box.left < area.left) dx = area.left - box.left;
    // Tested after the left edge and overriding it: in an area from 0 to 640, a box from -10 to
    // 700 ends up at -70 to 640. The bottom edge likewise wins over the top.
    if (box.right + dx > area.right) dx = area.right - box.right;
    if (box.top < area.top) dy = area.top - box.top;
    if (box.bottom + dy > area.bottom) dy = area.bottom - box.bottom;
    box = win32::RECT{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
  }

  const int qw = CellWidth(), qh = CellHeight();
  auto cell = [&](int column, int row) {
    return RECT{column * qw, row * qh, (column + 1) * qw, (row + 1) * qh};
  };
  auto draw = [&](const RECT& source, int l, int t, int r, int b) {
    RECT dest{l, t, r, b};
    image->DrawRect(&dest, &source, 0xFFFFFFFF);
  };
  const int l = box.left, t = box.top, r = box.right, b = box.bottom;
  // Corners keep their cell size, while the edges and the centre stretch to fill the box.
  draw(cell(0, 0), l, t, l + qw, t + qh);
  draw(cell(2, 0), r - qw, t, r, t + qh);
  draw(cell(2, 2), r - qw, b - qh, r, b);
  draw(cell(0, 2), l, b - qh, l + qw, b);
  draw(cell(1, 0), l + qw, t, r - qw, t + qh);
  draw(cell(1, 2), l + qw, b - qh, r - qw, b);
  draw(cell(0, 1), l, t + qh, l + qw, b - qh);
  draw(cell(2, 1), r - qw, t + qh, r, b - qh);
  draw(cell(1, 1), l + qw, t + qh, r - qw, b - qh);

  if (noTail == 0) {
    // kTailTop wins over kTailBottom; with neither, the shifted box decides. The tail keeps to the
    // anchor's x even when the box was moved.
    const bool onTop =
        (flags & balloon_flag::kTailTop) || (!(flags & balloon_flag::kTailBottom) && anchorY < box.top);
    const int left = anchorX - qw / 2;
    if (onTop)
      draw(RECT{3 * qw, 2 * qh, 4 * qw, 0}, left, t - qh - 1, left + qw, t - qh - 1 + 2 * qh);
    else
      draw(RECT{3 * qw, 0, 4 * qw, 2 * qh}, left, b - qh, left + qw, b + qh);
  }

  int origin[2] = {l + (picture ? 5 : 1) * qw, t + qh};
  {
    ListMenuStateScope states;
    states.Set(D3DRS_ZENABLE, 0);
    states.Set(D3DRS_ZWRITEENABLE, 0);
    states.Set(D3DRS_ALPHATESTENABLE, 1);
    states.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    states.Set(D3DRS_ALPHAREF, 0);
    states.SetSampler(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    states.SetSampler(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // A negative switch hides title and body, but the picture and the handler call below still
    // follow.
    if (textSwitch >= 0) {
      int y = origin[1];
      if (!title.empty()) {
        DrawShadowedText(origin[0], y, title.c_str(), kBalloonTitleColor);
        y += lineHeight;
      }
      for (const auto& piece : SplitBalloonLines(body, noSlash != 0)) {
        if (piece.empty()) continue;
        DrawShadowedText(origin[0], y, piece.c_str(), kBalloonBodyColor);
        y += lineHeight;
      }
    }
    if (picture) {
      const int bottom = b - int(qh * kBalloonPictureLift);
      RECT dest{l + qw, bottom - 4 * qh, l + 5 * qw, bottom};
      picture->Draw(&dest, nullptr, 0xFFFFFFFF);
    }
  }
  // The handler gets the text area's top left corner, not the end of the text. The array is a
  // local, so the pointer is good only during the call.
  Notify(balloon_notify::kAfterTexts, reinterpret_cast<intptr_t>(origin));
  if (KeepBalloon(this)) box = stored;
  return 1;
}

void CBalloon::DrawAll() {
  if (Balloons().empty()) return;
  IDirect3DDevice9* device = Device();
  if (!device) return;
  ListMenuStateScope states;
  states.Set(D3DRS_ZENABLE, 0);
  states.Set(D3DRS_ZWRITEENABLE, 1);
  states.Set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  states.Set(D3DRS_ALPHATESTENABLE, 1);
  states.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  states.Set(D3DRS_ALPHAREF, 1);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // List returns a copy, so handlers can add or delete balloons during the loop; those deleted
  // meanwhile are skipped by the Exists test.
  for (const auto& balloon : List()) {
    if (!Exists(balloon.get())) continue;
    if (balloon->flags & (balloon_flag::kDrawn | balloon_flag::kHidden)) continue;
    balloon->Draw();
  }
}
