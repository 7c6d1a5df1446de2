// The list menus' drawing: the tiled background, the frame edges and
// corners scaled by the item height, the scroll thumb and marks, the pulsing
// cursor bar and the item texts; and the depth-ordered walk over all menus
// that keeps the active menu in front.

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/Cursor.h"
#include "app/dx/D3DApplication.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuHost.h"
#include "menu/ListMenuModule.h"

namespace {

/// The cursor bar's colour without its alpha.
constexpr uint32_t kCursorBarColor = 0x0000A0;
/// The alpha reference of the item rows.
constexpr uint32_t kRowAlphaReference = 1;
/// The alpha reference of the whole walk: texels below it leave no depth.
constexpr uint32_t kMenuAlphaReference = 96;
/// The depth step between menus (the active one at the first step).
constexpr float kDepthStep = 0.01f;
/// The pointer glides no closer than this to the bar's ends.
constexpr int32_t kGlideMargin = 8;

// Null while the application or its device is not there; the code below tests the result before it
// touches device state.
IDirect3DDevice9* Device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

// Takes a position and size instead of a rectangle. A scaled size can truncate to 0 for a small
// item height, and such a piece is skipped, as is one without a texture.
void DrawPiece(D3DTexture* texture, RECT source, int32_t left, int32_t top, int32_t width, int32_t height,
               uint32_t color) {
  if (!texture || width <= 0 || height <= 0) return;
  RECT dest{left, top, left + width, top + height};
  texture->DrawRect(&dest, &source, color);
}

// Takes the height of the first measured glyph rectangle; if that one is empty, the height of a
// measured space stands in.
int32_t FontLineHeight(D3DFont* font) {
  int32_t h = font->AnsiRects[0].bottom - font->AnsiRects[0].top;
  if (h > 0) return h;
  win32::SIZE size;
  font->MeasureText(&size, " ");
  return size.cy;
}

}  // namespace

// The source rectangle uses the unscaled borders and the destination the scaled ones, while the
// inner size enters both unscaled. With borderWidth 16, both side insets 4, k 0.5 and an inner
// width of 200, the source runs from 4 to 228 (224 texels) and the destination from inner.left - 6
// to inner.left + 206 (212 pixels).
void CListMenu::DrawBackground(float k) {
  D3DTexture* t = frame[kBackground].get();
  if (!t || (style & list_style::kNoBackground)) return;
  const ListMenuFrameMetrics& metrics = ListMenus().metrics;
  if (IDirect3DDevice9* device = Device()) {
    // The source rectangle grows with the menu and can run past the texture's end; wrapping turns
    // that into tiling. The mode stays set on return, so the pieces drawn next sample with it too.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  const int32_t w = InnerWidth(), h = InnerHeight();
  const int32_t bwk = int32_t(borderWidth * k), bhk = int32_t(borderHeight * k);
  RECT source{metrics.insetLeft, metrics.insetTop, 2 * borderWidth - metrics.insetRight + w,
              2 * borderHeight - metrics.insetBottom + h};
  const int32_t left = inner.left - bwk, top = inner.top - bhk;
  RECT dest{left + int32_t(metrics.insetLeft * k), top + int32_t(metrics.insetTop * k),
            left + 2 * bwk - int32_t(metrics.insetRight * k) + w,
            top + 2 * bhk - int32_t(metrics.insetBottom * k) + h};
  if (dest.right > dest.left && dest.bottom > dest.top) t->DrawRect(&dest, &source, frameColor);
}

// Each frame texture holds its pieces against its own borders: the left or top piece is cut from
// the texture's start, the right or bottom one is measured back from its used size. Sources are in
// unscaled texels, and only the destinations carry k.
void CListMenu::DrawEdges(float k) {
  if (style & list_style::kNoEdges) return;
  const int32_t w = InnerWidth(), h = InnerHeight();
  const int32_t bwk = int32_t(borderWidth * k), bhk = int32_t(borderHeight * k);
  const int32_t cwk = int32_t(cornerWidth * k), chk = int32_t(cornerHeight * k);
  if (D3DTexture* t = frame[kCorners].get(); t && cornerWidth && cornerHeight) {
    const int32_t tw = int32_t(t->UsedWidth), th = int32_t(t->UsedHeight);
    // The corners are flush with the outside of the scaled border, so a corner larger than the
    // border reaches into the inner area.
    const int32_t leftX = inner.left - bwk, rightX = inner.left + w + bwk - cwk;
    const int32_t topY = inner.top - bhk, bottomY = inner.top + h + bhk - chk;
    DrawPiece(t, RECT{0, 0, cornerWidth, cornerHeight}, leftX, topY, cwk, chk, frameColor);
    DrawPiece(t, RECT{tw - cornerWidth, 0, tw, cornerHeight}, rightX, topY, cwk, chk, frameColor);
    DrawPiece(t, RECT{0, th - cornerHeight, cornerWidth, th}, leftX, bottomY, cwk, chk, frameColor);
    DrawPiece(t, RECT{tw - cornerWidth, th - cornerHeight, tw, th}, rightX, bottomY, cwk, chk, frameColor);
  }
  if (D3DTexture* t = frame[kSideEdges].get(); t && borderWidth) {
    const int32_t tw = int32_t(t->UsedWidth);
    RECT source{0, 0, borderWidth, h - (borderHeight == 0 ? 2 * cornerHeight : 0)};
    // With corners as high as the borders, chk and bhk cancel out, and the strip covers the h
    // pixels from inner.top, just between the upper and lower corners. The top and bottom strips
    // do the same across the width.
    const int32_t y = inner.top + chk - bhk;
    DrawPiece(t, source, inner.left - bwk, y, bwk, h, frameColor);
    DrawPiece(t, RECT{tw - borderWidth, source.top, tw, source.bottom}, inner.left + w + cwk - bwk, y, bwk, h,
              frameColor);
  }
  if (D3DTexture* t = frame[kTopBottomEdges].get(); t && borderHeight) {
    const int32_t th = int32_t(t->UsedHeight);
    RECT source{0, 0, w - (borderWidth == 0 ? 2 * cornerWidth : 0), borderHeight};
    const int32_t x = inner.left + cwk - bwk;
    DrawPiece(t, source, x, inner.top - bhk, w, bhk, frameColor);
    DrawPiece(t, RECT{source.left, th - borderHeight, source.right, th}, x, inner.top + h + chk - bhk, w, bhk,
              frameColor);
  }
}

// The texture is a grid of two by two cells: upper left the thumb's two caps, upper right its
// body, lower left the down mark, lower right the up mark. The rectangles stored here are also the
// areas that OnMouseMove and UpdateAll test the pointer against.
void CListMenu::DrawScrollParts(float k) {
  // Emptied before the first return, so that a part not drawn this time cannot be hit through an
  // old rectangle.
  upMarkRect = downMarkRect = thumbRect = win32::RECT{};
  D3DTexture* t = frame[kScrollParts].get();
  if (items.size() < 2 || !t) return;
  const ListMenuFrameMetrics& metrics = ListMenus().metrics;
  const int32_t w = InnerWidth(), h = InnerHeight();
  const int32_t tw = int32_t(t->UsedWidth) / 2, th = int32_t(t->UsedHeight) / 2;
  const int32_t twk = int32_t(tw * k), thk = int32_t(th * k);
  const uint32_t white = 0xFFFFFFFF;

  if (!(style & (list_style::kNoCursor | list_style::kNoThumb | list_style::kInert)) && h < measuredHeight) {
    int32_t thumbHeight = thk;
    // A short view shrinks the thumb in proportion to the part shown. With h 40, measuredHeight
    // 400, itemHeight 20 and thk 32, 40 is below 20 + 32, so the thumb is 40 * 40 / 400 = 4 pixels
    // high.
    if (itemHeight > 0 && h < measuredHeight / itemHeight + thk)
      thumbHeight = std::min<int32_t>(thk, int32_t(int64_t(h) * h / std::max(1, measuredHeight)));
    const int32_t x = inner.left + w + int32_t(metrics.thumbOffsetX * k + 0.5f);
    // The body travels h - thumbHeight pixels while scrollOffset runs from 0 to measuredHeight -
    // h. With h 200, a thumb of 32, measuredHeight 600 and scrollOffset 200, it stands 168 * 200 /
    // 400 = 84 pixels down. The product is taken in 64 bits so that long lists do not overflow.
    const int32_t y = inner.top + int32_t(metrics.thumbOffsetY * k + 0.5f) +
                      int32_t(int64_t(h - thumbHeight) * scrollOffset / std::max(1, measuredHeight - h));
    thumbRect = win32::RECT{x, y, x + twk, y + thumbHeight};
    if (thumbHeight > 0) DrawPiece(t, RECT{tw, 1, 2 * tw, th - 1}, x, y, twk, thumbHeight, white);
    DrawPiece(t, RECT{0, 0, tw, th / 2}, x, y - thk / 2, twk, thumbHeight / 2, white);
    DrawPiece(t, RECT{0, th / 2, tw, th}, x, y + thumbHeight, twk, thumbHeight / 2, white);
    // The hit area is widened over the caps, so a press on a cap grabs the thumb as well;
    // UpdateAll measures its grab offset from this widened top.
    thumbRect.top -= thk / 2;
    thumbRect.bottom += thk / 2;
  }
  const bool marks = !(style & (list_style::kNoCursor | list_style::kNoMarks | list_style::kInert));
  // Shown only while rows remain below the view and the cursor is not on the last item. The up
  // mark is the mirror case, with scrollOffset and cursor both above 0.
  if (marks && scrollOffset + h < measuredHeight && cursor != int(items.size()) - 1) {
    const int32_t centre = inner.left + w / 2 + int32_t(metrics.downMarkOffsetX * k) + downMarkOffset.x;
    const int32_t top = inner.top + h + int32_t(metrics.downMarkOffsetY * k) + downMarkOffset.y;
    // The down mark hangs below its anchor and the up mark stands on its own, both centred on the
    // menu's width.
    downMarkRect = win32::RECT{centre - twk / 2, top, centre - twk / 2 + twk, top + thk};
    DrawPiece(t, RECT{0, th, tw, 2 * th}, downMarkRect.left, top, twk, thk, white);
  }
  if (marks && scrollOffset > 0 && cursor > 0) {
    const int32_t centre = inner.left + w / 2 + int32_t(metrics.upMarkOffsetX * k) + upMarkOffset.x;
    const int32_t bottom = inner.top + int32_t(metrics.upMarkOffsetY * k) + upMarkOffset.y;
    upMarkRect = win32::RECT{centre - twk / 2, bottom - thk, centre - twk / 2 + twk, bottom};
    DrawPiece(t, RECT{tw, th, 2 * tw, 2 * th}, upMarkRect.left, upMarkRect.top, twk, thk, white);
  }
}

// Returns the menu's own font when the text fits, otherwise a smaller one made for this item and
// kept in its slot. A filled slot is returned without measuring, so it has to be emptied when the
// item's text, the width or the font changes.
D3DFont* CListMenu::FittedFont(int index, int32_t rowHeight) {
  if (!fitText || !font) return font.get();
  if (size_t(index) >= fittedFonts.size()) fittedFonts.resize(items.size());
  D3DFontHolder& slot = fittedFonts[size_t(index)];
  if (slot) return slot.get();
  win32::SIZE size;
  font->MeasureText(&size, items[size_t(index)].text.c_str());
  const int32_t w = InnerWidth();
  if (size.cx <= w && size.cy <= rowHeight) return font.get();
  FontStyle fitted;
  fitted.LogFont = font->LogFont;
  fitted.OffsetFactor = font->OffsetFactor;
  // A width of 0 in a LOGFONT lets Windows choose, which gives nothing to scale, so half the
  // height serves as the starting width.
  int32_t charWidth = fitted.LogFont.lfWidth ? fitted.LogFont.lfWidth : fitted.LogFont.lfHeight / 2;
  int32_t height = fitted.LogFont.lfHeight;
  // Width and height shrink by the same ratio to keep the letters' shape. A text of 300 pixels in
  // a width of 200 turns lfWidth 12 and lfHeight 24 into 8 and 16.
  if (size.cx > w && size.cx > 0) {
    charWidth = int32_t(int64_t(charWidth) * w / size.cx);
    height = int32_t(int64_t(height) * w / size.cx);
  }
  if (size.cy > rowHeight && size.cy > 0) {
    charWidth = int32_t(int64_t(charWidth) * rowHeight / size.cy);
    height = int32_t(int64_t(height) * rowHeight / size.cy);
  }
  // Kept at 1 or more, because 0 would ask Windows for its default size and undo the shrinking.
  fitted.LogFont.lfWidth = std::max(1, charWidth);
  fitted.LogFont.lfHeight = std::max(1, height);
  D3DFont* made = nullptr;
  GetFont(&made, &fitted, 0);
  slot.reset(made);
  // If no font was made the slot stays empty, so the next call tries again and this row uses the
  // normal font.
  return made ? made : font.get();
}

// Lays the rows out from the scrolled top downwards, clips each to the inner rectangle, draws the
// cursor bar under its row and then the text, unless the kBeforeItemDraw handler answers for the
// item.
void CListMenu::DrawItems() {
  ListMenuModule& m = ListMenus();
  IDirect3DDevice9* device = Device();
  const int32_t ih = itemHeight;
  int32_t first = scrollOffset;
  // Without free scrolling the view starts on a whole row: a scrollOffset of 50 with rows of 20
  // begins at 40.
  if (!(style & list_style::kFreeScroll) && ih > 0) first = scrollOffset / ih * ih;
  int32_t rowTop = inner.top - first;
  for (size_t i = 0; i < items.size(); ++i) {
    CListMenuItem& item = items[i];
    const int32_t height = item.rect.bottom - item.rect.top;
    const int32_t top = rowTop, bottom = rowTop + height;
    rowTop = bottom;
    // Rows wholly above the view are passed over; the first one below it ends the loop, since the
    // rows follow each other downwards.
    if (bottom <= inner.top) continue;
    if (top >= inner.bottom) break;
    const int32_t clippedTop = std::max(top, inner.top), clippedBottom = std::min(bottom, inner.bottom);
    const int32_t visible = clippedBottom - clippedTop;

    if (int(i) == cursor && m.active == this && !(style & (list_style::kNoCursor | list_style::kInert)) &&
        !(item.flags & list_item_flag::kNoCursorBar)) {
      win32::RECT bar{inner.left, clippedTop, inner.right, clippedBottom};
      // Full strength just after a cursor move, nothing after about 0.79 seconds and full again at
      // about 1.57, because the absolute cosine of twice the time repeats every half pi.
      const uint32_t alpha = uint32_t(std::lround(std::fabs(std::cos(2.0 * m.sinceCursorMoved)) * 255.0));
      if (device) {
        ListMenuStateScope states;
        // Without depth the bar leaves no trace that could hide other drawing, and without the
        // alpha test its faint phases still show. The ONE destination factor adds the bar's colour
        // to the background instead of covering it.
        states.Set(D3DRS_ZENABLE, 0);
        states.Set(D3DRS_ZWRITEENABLE, 0);
        states.Set(D3DRS_ALPHATESTENABLE, 0);
        states.Set(D3DRS_DESTBLEND, D3DBLEND_ONE);
        RECT fill{bar.left, bar.top, bar.right, bar.bottom};
        D3D_ColorFillRect(&fill, alpha << 24 | kCursorBarColor);
      }
      if (style & list_style::kPlacePointer) {
        const int32_t middle = (bar.top + bar.bottom) / 2;
        if ((style & (list_style::kPointerJumps | list_style::kVerticalMove)) && m.dragMode == kDragNone) {
          GetListMenuHost().PutPointer(win32::POINT{bar.right - 1, middle});
          // The request set by UpdateAll is used up by one jump; kPointerJumps stays and makes
          // later placements jump too.
          style &= ~list_style::kVerticalMove;
        } else {
          // The glide keeps the pointer's own x where it can. For a bar from 100 to 300, an x of
          // 40 becomes 108 and 296 becomes 292. The inner max keeps the upper limit from falling
          // below the lower one on a narrow bar, which std::clamp does not allow.
          const int32_t x = GetListMenuHost().Pointer().x;
          g_cursorTargetX = std::clamp(x, bar.left + kGlideMargin,
                                       std::max(bar.left + kGlideMargin, bar.right - kGlideMargin));
          g_cursorTargetY = middle;
        }
      }
    }

    // Carries the unclipped top, which can lie above the view. The record lives on the stack, so a
    // handler must not keep its address.
    CListMenuItemDraw record{int(i), inner.left, top, item.rect.right - item.rect.left, ih, &item};
    const int answer = Notify(list_notify::kBeforeItemDraw, reinterpret_cast<intptr_t>(&record));
    // The handler may have deleted this menu, so the check comes before any further use of its
    // members.
    if (!Exists(this)) return;
    // A nonzero answer leaves out the text only; the cursor bar is already drawn by then.
    if (answer != 0 || item.text.empty() || !font) continue;
    D3DFont* f = FittedFont(int(i), visible);
    // Centres the block of lineCount lines in the visible part: one line of 16 in 24 pixels starts
    // 4 below the clipped top.
    const int32_t y = clippedTop + (visible - FontLineHeight(f) * lineCount) / 2;
    int32_t x = inner.left;
    // Centring wins when both flags are set.
    if (item.flags & (list_item_flag::kCentred | list_item_flag::kRightAligned)) {
      win32::SIZE size;
      f->MeasureText(&size, item.text.c_str());
      x = (item.flags & list_item_flag::kCentred) ? inner.left + (InnerWidth() - size.cx) / 2
                                                  : inner.right - size.cx;
    }
    // Rows can share one font object, so its colour is set anew for each text.
    f->DefaultColor = item.color;
    f->OneShotColor = 0;
    D3DFont::DrawString(f, x, y, item.text.c_str());
  }
}

// Returns 0 only when there are items but no font can be had; a hidden, inert or handler-drawn
// menu still answers 1.
int CListMenu::Draw() {
  if (style & list_style::kHidden) return 1;
  // Handlers called below may delete the menu; this reference keeps the object's memory valid
  // until the function returns, while Exists tells whether it is still a live menu.
  auto keep = KeepListMenu(this);
  // Marked before any handler runs, so that DrawAll does not draw the menu a second time in this
  // frame. UpdateAll clears the mark.
  style |= list_style::kDrawn;
  if (style & list_style::kInert) {
    style &= ~list_style::kPlacePointer;
    return 1;
  }
  if (Notify(list_notify::kBeforeDraw, 0) != 0 || !Exists(this)) return 1;
  IDirect3DDevice9* device = Device();
  if (device) {
    // Set for every menu, since the background of the one before may have left the addressing on
    // wrap.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  if (!items.empty() && !font && !EnsureFont()) return 0;

  // The scale of borders, corners and scroll parts: 1 when the item height equals the unit height
  // their textures are made for.
  const float k = float(itemHeight) / kListMenuUnitItemHeight;
  if (device) {
    // Point sampling is kept for the case where texels and pixels match one to one; any scaling,
    // of the screen or of the items, takes linear filtering.
    const bool point = GetMenuSettings().screenScale == 1.0 && k == 1.0f;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
  }
  DrawBackground(k);
  DrawEdges(k);
  DrawScrollParts(k);
  {
    ListMenuStateScope states;
    // The walk's reference of 96 would cut the soft edges of the glyphs; with 1, only fully
    // transparent texels are dropped.
    states.Set(D3DRS_ALPHAREF, kRowAlphaReference);
    DrawItems();
  }
  if (!Exists(this)) return 1;
  // A placement request holds for one drawing only.
  style &= ~list_style::kPlacePointer;
  Notify(list_notify::kAfterDraw, 0);
  return 1;
}

// Draws near to far against a cleared depth buffer, so a menu drawn later shows only where the
// nearer ones left no depth.
void CListMenu::DrawAll() {
  ListMenuModule& m = ListMenus();
  IDirect3DDevice9* device = Device();
  if (!device) return;
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  // Every 2D drawing below takes its depth from this global, so the caller's value is put back at
  // the end.
  const float savedDepth = D3D_ScreenDepth;
  {
    ListMenuStateScope states;
    states.Set(D3DRS_ZENABLE, 1);
    states.Set(D3DRS_ZWRITEENABLE, 1);
    states.Set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    states.Set(D3DRS_ALPHATESTENABLE, 1);
    states.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    states.Set(D3DRS_ALPHAREF, kMenuAlphaReference);
    const bool point = GetMenuSettings().screenScale == 1.0;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);

    D3D_ScreenDepth = kDepthStep;
    // The active menu first, so the menus behind it fail the depth test where it covers them.
    for (int guard = 0; guard < 4; ++guard) {
      // Drawing can run handlers that make another menu active, so the active one is looked up
      // again, at most four times; a menu already drawn ends the loop. An active menu with a
      // nonzero drawGroup waits until the others are drawn.
      auto active = KeepListMenu(m.active);
      if (!active || active->drawGroup != 0 || (active->style & list_style::kDrawn)) break;
      active->Draw();
    }
    float depth = kDepthStep;
    int previousGroup = INT_MIN;
    // Handlers may add or remove menus during the walk, so it runs over a copy, and Exists skips
    // those removed meanwhile.
    auto menus = m.menus;
    for (auto it = menus.rbegin(); it != menus.rend(); ++it) {
      CListMenu* menu = it->get();
      if (!Exists(menu) || menu == m.active || (menu->style & (list_style::kDrawn | list_style::kHidden)))
        continue;
      // Neighbours with the same drawGroup of 1 or more share one depth, while each menu of group
      // 0 gets its own. The groups 0, 0, 2, 2, 0 come out at 0.02, 0.03, 0.04, 0.04 and 0.05.
      if (menu->drawGroup != previousGroup) {
        depth += kDepthStep;
        previousGroup = menu->drawGroup >= 1 ? menu->drawGroup : INT_MIN;
      }
      D3D_ScreenDepth = depth;
      menu->Draw();
    }
    // Drawn last but at the nearest depth, it passes the test over all the other menus and blends
    // with what they left.
    if (auto active = KeepListMenu(m.active); active && active->drawGroup != 0) {
      D3D_ScreenDepth = kDepthStep;
      active->Draw();
    }

    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // Copied again, because the drawing may have changed the list.
    menus = m.menus;
    for (auto it = menus.rbegin(); it != menus.rend(); ++it)
      if (Exists(it->get()) && !((*it)->style & list_style::kHidden))
        (*it)->Notify(list_notify::kAfterAllDrawn, 0);
  }
  D3D_ScreenDepth = savedDepth;
}
