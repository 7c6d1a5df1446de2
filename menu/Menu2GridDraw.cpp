// How a grid menu places and shows its frame, scroll bars and arrow buttons,
// and draws itself: frame, bars and arrows, cursor, cells, then the row and
// column headers, each area clipped by its clip record.

#include <algorithm>
#include <cmath>

#include "app/dx/D3DFont.h"
#include "menu/Menu2.h"

namespace menu2 {

// Columns may differ in length, so one non-empty column is enough.
bool CMenu2::HasRows() const {
  return viewHeight > 0 &&
         std::any_of(columns.begin(), columns.end(), [](auto& c) { return !c.items.empty(); });
}

// Works in two stages. The frame comes first because its scale sizes the bars and arrows, so a
// changed scale marks the decorations dirty just before that flag is tested.
void CMenu2::UpdateDecorations() {
  const float W = width, H = height;
  if (dirty & kDirtyFrame) {
    dirty &= ~kDirtyFrame;
    // Without a drawn frame the decorations fall back to scale 1.
    float scale = 1;
    if (drawFrame && frameLook.look) {
      frameLook.look->SetSize(W, H);
      frameLook.transform.SetOffset(RoundHalfAway(x), RoundHalfAway(y));
      scale = frameLook.look->scale;
    }
    if (scale != frameScale) {
      frameScale = scale;
      dirty |= kDirtyDecorations;
    }
  }
  if (!(dirty & kDirtyDecorations)) return;
  const FrameMetrics& metrics = GetFrameMetrics();
  const float fs = frameScale;
  const bool rows = HasRows();
  // Two or more columns can scroll sideways even when all are empty, unlike the vertical bar,
  // which needs rows.
  const bool hCond = viewWidth > 0 && (rows || columns.size() >= 2) && canScrollH;
  if (showScrollBars) {
    vBarVisible = rows && canScrollV;
    hBarVisible = hCond;
  } else {
    vBarVisible = hBarVisible = false;
  }
  for (bool& a : arrowVisible) a = false;
  if (showArrows && inFrontGroup) {
    arrowVisible[1] = hCond && layout.appliedX >= 1;
    // Less than one pixel left counts as the end: content 500, view 200 and position 299.5 leave
    // 0.5, so the right arrow is hidden.
    arrowVisible[3] = hCond && contentWidth - viewWidth - layout.appliedX >= 1;
    arrowVisible[0] = rows && canScrollV && layout.appliedY >= 1;
    arrowVisible[2] = rows && canScrollV && contentHeight - viewHeight - layout.appliedY >= 1;
    // With wrapping, a menu that can move one way can also move the other, so one due arrow brings
    // its partner. If neither is due, both stay hidden.
    if (horizontalWrap && (arrowVisible[1] || arrowVisible[3])) arrowVisible[1] = arrowVisible[3] = true;
    if (wrap && (arrowVisible[0] || arrowVisible[2])) arrowVisible[0] = arrowVisible[2] = true;
  }
  const float cx = x + W / 2, cy = y + H / 2;
  auto placeBar = [&](int i, float view, float content, float applied, float bx, float by) {
    auto& b = bars[i];
    if (!b.look) return;
    CScrollBarAppearance& look = *b.look;
    // The transform multiplies by the scale again, so the length is divided by it first: a view of
    // 201 with end pieces of 1 at scale 2 gives 100.
    look.SetLength((view - look.EndPieces()) / (fs != 0 ? fs : 1));
    look.SetThumbRatio(content > 0 ? view / content : 1);
    look.SetRange();
    // The position is in thousandths of the scrollable distance: 150 applied with content 500 and
    // view 200 gives 150 * 1000 / 300 = 500. Content that fits gives 0 and avoids dividing by
    // zero.
    look.SetPosition(content - view > 0 ? int(applied * 1000 / (content - view)) : 0);
    b.transform.SetOffset(RoundHalfAway(bx), RoundHalfAway(by));
    // SetOffset drops the cached matrix only when the offset moved, so a change of scale must drop
    // it explicitly.
    if (b.transform.scale != fs) {
      b.transform.scale = fs;
      b.transform.Invalidate();
    }
  };
  if (dirty & (kDirtyVBar | kDirtyDown)) {
    float bx = x + W + float(metrics.barAcross) * fs;
    // Mirrors the bar about the menu's centre: with x 100 and width 200 the centre is 200, and a
    // bar at 310 lands at 90.
    if (vBarLeft) bx = 2 * cx - bx;
    placeBar(0, viewHeight, contentHeight, layout.appliedY, bx, cellArea.top + float(metrics.barAlong) * fs);
  }
  if (dirty & (kDirtyHBar | kDirtyLeft | kDirtyRight)) {
    float by = y + H + float(metrics.barAcross) * fs;
    if (hBarTop) by = 2 * cy - by;
    placeBar(1, viewWidth, contentWidth, layout.appliedX, cellArea.left + float(metrics.barAlong) * fs, by);
  }
  // Arrows: index 0 up, 1 left, 2 down, 3 right; the metrics list up, down, left, right.
  static const uint32_t kArrowFlags[4] = {kDirtyUp, kDirtyLeft, kDirtyDown, kDirtyRight};
  // Translates between the two orders, so arrow 1 (left) reads metrics row 2 and arrow 2 (down)
  // reads row 1.
  static const int kMetricRow[4] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) {
    auto& a = arrows[i];
    if (!arrowVisible[i] || !a.look || !(dirty & kArrowFlags[i])) continue;
    // Measuring through a neutral transform gives the button's own size, independent of where it
    // was placed before.
    AppearanceTransform identity;
    FRect r = a.look->GetRect(identity);
    float bw = r.right - r.left, bh = r.bottom - r.top, ax = cx, ay = cy;
    switch (i) {
      case 0:
        ay = y - bh / 2;
        break;
      case 1:
        ax = x - bw / 2;
        break;
      case 2:
        ay = y + H + bh / 2;
        break;
      default:
        ax = x + W + bw / 2;
        break;
    }
    ax += float(metrics.arrows[kMetricRow[i]][0]) * fs;
    ay += float(metrics.arrows[kMetricRow[i]][1]) * fs;
    a.transform.SetOffset(RoundHalfAway(ax), RoundHalfAway(ay));
  }
  dirty &= ~kDirtyDecorations;
}

// Layout must be brought up to date before anything is drawn, in the order AutoSize, Settle,
// UpdateDecorations. An override gets the same preparation; when it returns true the standard
// drawing follows, and the three steps run again because the callback may have changed the menu.
void CMenu2::Draw() {
  // Kept until the end of the call, since the callbacks below may let go of the menu.
  auto keep = Self();
  if (DrawOverride) {
    AutoSize();
    Settle();
    UpdateDecorations();
    TextureGuard texture;
    if (!DrawOverride(*this)) return;
  }
  AutoSize();
  Settle();
  UpdateDecorations();
  if (drawFrame && frameLook.look) frameLook.look->Draw(frameLook.transform);
  const bool anyArrow = arrowVisible[0] || arrowVisible[1] || arrowVisible[2] || arrowVisible[3];
  if (vBarVisible || hBarVisible || anyArrow) {
    // At scale 1 texels map straight to pixels and point sampling keeps them sharp; other scales
    // need smoothing.
    const uint32_t filter = frameScale == 1.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    SamplerStateGuard minFilter(D3DSAMP_MINFILTER, filter), magFilter(D3DSAMP_MAGFILTER, filter);
    if (vBarVisible && bars[0].look) bars[0].look->Draw(bars[0].transform);
    if (hBarVisible && bars[1].look) bars[1].look->Draw(bars[1].transform);
    for (int i : {1, 3, 0, 2})
      if (arrowVisible[i] && arrows[i].look) arrows[i].look->Draw(arrows[i].transform);
  }
  auto f = Font();
  // Without a font the cursor, cells and headers are all skipped, while the overlay below is still
  // drawn.
  if (f) {
    TextureGuard texture;
    ClipScope clip;
    clip.Reapply(clipCells);
    // Drawn before the cells so that their text lies over the bar, and left out when the cursor is
    // scrolled off any side.
    if (cursorVisible && cursorLook.look && cursor_.x >= firstColumn && cursor_.y >= firstRow &&
        cursorTransform.offsetX < rightLimit && cursorTransform.offsetY < bottomLimit)
      cursorLook.look->Draw(cursorTransform);
    if (ItemDraw) {
      // Fully transparent pixels fail the alpha test; the guards hold for the cells and both kinds
      // of header.
      RenderStateGuard zWrite(D3DRS_ZWRITEENABLE, 0), alphaTest(D3DRS_ALPHATESTENABLE, 1),
          alphaFunc(D3DRS_ALPHAFUNC, D3DCMP_GREATER), alphaRef(D3DRS_ALPHAREF, 0);
      const uint32_t state = State();
      float cx = originX;
      // Runs until a cell would start at or beyond the limit, so a partly visible last column is
      // drawn and clipped. From origin 90 with width 100 and limit 300, cells start at 90, 190 and
      // 290.
      for (size_t col = size_t(std::max(firstColumn, 0)); col < columns.size() && cx < rightLimit;
           ++col, cx += cellWidth) {
        const auto& items = columns[col].items;
        float cy = originY;
        for (size_t row = size_t(std::max(firstRow, 0)); row < items.size() && cy < bottomLimit;
             ++row, cy += rowHeight) {
          // An item drawer that changed the clip only raises the flag. The area's own rectangle is
          // put back here before the next item, so drawers need not do it.
          if (clip.changed) {
            clip.changed = false;
            clip.Apply(clip.current->rects[0]);
          }
          CMenu2Item::SDrawParam p{f.get(), &items[row], state,     int(col),  int(row),
                                   cx,      cy,          cellWidth, rowHeight, &clip};
          ItemDraw(*this, p);
        }
      }
      // Row headers follow the cells' vertical scrolling through cy but stay at the menu's left
      // edge x.
      if (bandWidth != 0 && cellWidth > 0 && firstRow >= 0 && size_t(firstRow) < rowHeaders.size()) {
        clip.Reapply(clipRowHeaders);
        float cy = originY;
        for (size_t row = size_t(firstRow); row < rowHeaders.size() && cy < bottomLimit;
             ++row, cy += rowHeight) {
          if (clip.changed) {
            clip.changed = false;
            clip.Apply(clip.current->rects[0]);
          }
          // Column -1 tells the drawer this is a row header; column headers use row -1 in the same
          // way.
          CMenu2Item::SDrawParam p{f.get(), &rowHeaders[row], state,     -1,   int(row), x,
                                   cy,      bandWidth,        rowHeight, &clip};
          ItemDraw(*this, p);
        }
      }
      if (bandHeight != 0 && rowHeight > 0) {
        // Makes the header record current, so the loop's repairs of the clip use this area and not
        // the previous one.
        clip.Reapply(clipColumnHeaders);
        float hx = originX;
        for (size_t col = size_t(std::max(firstColumn, 0)); col < columns.size() && hx < rightLimit;
             ++col, hx += cellWidth) {
          if (clip.changed) {
            clip.changed = false;
            clip.Apply(clip.current->rects[0]);
          }
          CMenu2Item::SDrawParam p{f.get(),   &columns[col].header, state, int(col), -1, hx, y,
                                   cellWidth, bandHeight,           &clip};
          ItemDraw(*this, p);
        }
      }
    }
  }
  // The clip scope has ended by now, so the overlay is not confined to the cell or header areas.
  if (DrawOverlay) {
    TextureGuard texture;
    DrawOverlay(*this);
  }
}

void DrawText(const CMenu2Item::SDrawParam& p, uint32_t color, const float* offset) {
  D3DFont* font = p.font;
  if (!font || !p.item) return;
  const CMenu2Item& item = *p.item;
  font->DefaultColor = color;
  font->CurrentColor = color;
  font->OneShotColor = 0;
  const uint32_t h = item.flags & item_flag::kHAlignMask, v = item.flags & item_flag::kVAlignMask;
  const float ox = offset ? offset[0] : 0, oy = offset ? offset[1] : 0;
  const char* begin = item.text.c_str();
  const char* end = begin + item.text.size();
  // Left and top alignment needs no text size, so this case skips the measurement and the cache.
  if (h == 0 && v == item_flag::kVTop) {
    font->Draw(p.left + 0.5f + ox, p.top + 0.5f + oy, nullptr, 0, begin, end);
    return;
  }
  auto& cache = item.layout;
  // The cell's position is not compared, because the cache holds shifts relative to it; scrolling
  // therefore needs no new measurement, while a new text version, font or cell size does.
  if (!cache || cache->version != item.version || cache->font != font || cache->width != p.width ||
      cache->height != p.height) {
    if (!cache) cache = std::make_unique<CMenu2Item::LayoutCache>();
    win32::SIZE size{};
    const uint32_t saved = font->DrawFlags;
    font->DrawFlags = (saved & ~7u) | 0x10000u;
    font->MeasureText(&size, begin, end);
    // Puts bit 0x10000 back to its former value, so it is forced on for the measurement only.
    font->DrawFlags = saved & ~7u;
    cache->version = item.version;
    cache->font = font;
    cache->width = p.width;
    cache->height = p.height;
    const float tw = float(size.cx), th = float(size.cy);
    // In a cell 200 wide, text 80 wide is shifted by 60 when centred, 120 when right-aligned and 0
    // otherwise. Centred text wider than the cell gets a negative shift and overhangs both sides
    // equally.
    cache->xShift = h == item_flag::kHCentre  ? (p.width - tw) / 2
                    : h == item_flag::kHRight ? p.width - tw
                                              : 0;
    // Vertically the fallback is the centre, not the top, for flags that are neither top nor
    // bottom.
    cache->yShift = v == item_flag::kVTop      ? 0
                    : v == item_flag::kVBottom ? p.height - th
                                               : (p.height - th) / 2;
  }
  font->Draw(p.left + cache->xShift + 0.5f + ox, p.top + cache->yShift + 0.5f + oy, nullptr, 0, begin, end);
}

}  // namespace menu2
