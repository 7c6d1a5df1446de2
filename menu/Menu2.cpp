// The grid menu's structure: items, construction, layout, scrolling and the
// cursor. Input is in Menu2GridInput.cpp, decorations and drawing in
// Menu2GridDraw.cpp.

#include "menu/Menu2.h"

#include <algorithm>
#include <cmath>

#include "app/dx/D3DFont.h"
#include "menu/Menu2Font.h"
#include "menu/MenuSettings.h"

namespace menu2 {

// Each channel is cast to unsigned before the clamp, so a negative value turns huge and ends as
// 255, not 0: -1 gives 255, and so does 300.
uint32_t pack_color(int red, int green, int blue, int alpha) {
  auto c = [](int v) { return std::min<uint32_t>(uint32_t(v), 255u); };
  return c(alpha) << 24 | c(red) << 16 | c(green) << 8 | c(blue);
}

// Indexed by the value of State(): focused, front group, behind. The third entry is 0xFF7F7F7F,
// the same grey that CMenu2Item_color derives from white.
const uint32_t kDefaultItemColors[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, pack_color(127, 127, 127, 255)};

// ---- items ----

CMenu2Item::CMenu2Item() { std::copy(kDefaultItemColors, kDefaultItemColors + 3, colors); }

CMenu2Item::CMenu2Item(uint32_t f, const char* t, uint32_t u, const char* b)
    : text(t ? t : ""), balloon(b ? b : ""), flags(f), user(u) {
  std::copy(kDefaultItemColors, kDefaultItemColors + 3, colors);
}

CMenu2Item CMenu2Item::CMenu2Item_color(uint32_t f, const char* t, uint32_t color, uint32_t u,
                                        const char* b) {
  CMenu2Item item(f, t, u, b);
  item.colors[0] = item.colors[1] = color;
  // Halves red, green and blue and keeps alpha. The mask drops the bit that each channel shifts
  // into its lower neighbour: 0xFF804020 becomes 0xFF402010.
  item.colors[2] = (color & 0xFF000000u) | ((color >> 1) & 0x007F7F7Fu);
  return item;
}

CMenu2Item::CMenu2Item(CMenu2Item&& o) noexcept
    : text(std::move(o.text)),
      balloon(std::move(o.balloon)),
      flags(o.flags),
      user(o.user),
      version(1),
      layout(std::move(o.layout)) {
  std::copy(o.colors, o.colors + 3, colors);
  o.version = 1;
}

CMenu2Item& CMenu2Item::operator=(CMenu2Item&& o) noexcept {
  // Moving the strings and the layout pointer onto themselves could lose them, so self-assignment
  // leaves the item as it is.
  if (this == &o) return *this;
  text = std::move(o.text);
  balloon = std::move(o.balloon);
  std::copy(o.colors, o.colors + 3, colors);
  flags = o.flags;
  user = o.user;
  layout = std::move(o.layout);
  version = o.version = 1;
  return *this;
}

CMenu2Item::~CMenu2Item() = default;

void CMenu2Item::SetText(const char* t) {
  text = t ? t : "";
  // A new LayoutCache starts at version 0, so the counter skips 0 when it overflows and a cache
  // that was never filled cannot match an item.
  if (++version == 0) version = 1;
}

void CMenu2Item::CDefaultDraw(const CMenu2&, const SDrawParam& p) {
  if (!p.item) return;
  DrawText(p, p.item->colors[std::min<uint32_t>(p.state, 2)], nullptr);
}

unsigned CMenu2Item::CDefaultBalloon(const CMenu2&, const SBalloonParam& p) {
  if (!p.item || p.item->balloon.empty()) return 0;
  // The balloon points at the middle of the cell's width and at most 16 below its top: a cell 24
  // high gives 12, one 60 high gives 16.
  const float point[2] = {p.left + p.width / 2, p.top + std::min(p.height / 2, 16.0f)};
  return CWidgets::Instance().ShowBalloonText(p.item->balloon.c_str(), point);
}

// ---- construction ----

CMenu2::CMenu2(const float position[2], const float size[2], ResultFn onResult)
    : CWidget(position), OnResult(std::move(onResult)), width(size[0]), height(size[1]) {
  CAdvancables::Add(this);
  // One column must exist from the start, because editColumn begins at 0 and current_items()
  // indexes the columns with it unchecked.
  columns.emplace_back();
  ItemDraw = CMenu2Item::CDefaultDraw;
  ItemBalloon = CMenu2Item::CDefaultBalloon;
  SetDefaultFrame();
  SetDefaultScrollBars();
  SetDefaultArrows();
  SetDefaultCursor();
}

CMenu2::~CMenu2() {
  // Runs before anything is released, so the callback can still read items and looks. No strong
  // reference is left by then, so Self() gives null here.
  if (OnDestroy) OnDestroy(*this);
  ClearAll();
  cursorLook.look.reset();
  frameLook.look.reset();
  for (auto& b : bars) b.look.reset();
  for (auto& a : arrows) a.look.reset();
  font.reset();
  press.reset();
  balloonRef.reset();
  CAdvancables::Remove(this);
}

std::shared_ptr<CMenu2> make_menu(const float position[2], const float size[2], CMenu2::ResultFn onResult) {
  return std::make_shared<CMenu2>(position, size, std::move(onResult));
}

// Gives null instead of throwing when no shared_ptr owns the menu. Callers hold the result during
// a callback, so that a callback which drops the last outside reference does not destroy the menu
// under them.
std::shared_ptr<CMenu2> CMenu2::Self() { return std::static_pointer_cast<CMenu2>(weak_from_this().lock()); }

void CMenu2::SetDefaultFrame() {
  frameLook.look = MakeStandardFrameAppearance();
  dirty |= kDirtyFrame | kDirtyDecorations;
}

void CMenu2::SetDefaultScrollBars() {
  for (int i = 0; i < 2; ++i) bars[i].look = MakeStandardScrollBarAppearance(0, i);
  dirty |= kDirtyDecorations;
}

void CMenu2::SetDefaultArrows() {
  for (int i = 0; i < 4; ++i) arrows[i].look = MakeStandardButtonAppearance(i);
  dirty |= kDirtyDecorations;
}

void CMenu2::SetDefaultCursor() { SetCursorAppearance(MakeStandardCursorAppearance()); }

void CMenu2::SetCursorAppearance(std::shared_ptr<CCursorAppearance> look) {
  if (look == cursorLook.look) return;
  cursorLook.look = std::move(look);
  dirty |= kDirtyCursor;
  if (auto* c = cursorLook.look.get()) {
    // The look carries its own copy of the cell size. It is filled in here for a look that arrives
    // late; UpdateLayout does the same when the cell size changes afterwards.
    if (c->width != cellWidth || c->height != rowHeight || c->dirty) {
      c->width = cellWidth;
      c->height = rowHeight;
      c->dirty = true;
    }
  }
}

void CMenu2::SetWrap(bool vertical, bool horizontal) {
  if (wrap != vertical || horizontalWrap != horizontal) dirty |= kDirtyDecorations;
  wrap = vertical;
  horizontalWrap = horizontal;
}

void CMenu2::Advance(double seconds) {
  if (OnAdvance) OnAdvance(*this, seconds);
}

std::shared_ptr<D3DFont> CMenu2::Font() {
  if (!font) font = GetMenuFont(20, 1, false, false, 0, 0);
  return font;
}

// Being behind outranks focus: a focused menu outside the front group still reports 2.
uint32_t CMenu2::State() const { return !inFrontGroup ? 2 : focused ? 0 : 1; }

// ---- items ----

bool CMenu2::SetColumnCount(uint32_t count) {
  uint32_t n = std::max(count, 1u);
  // Dropping the edit column would leave item editing nowhere.
  if (editColumn >= 0 && uint32_t(editColumn) >= n) return false;
  columns.resize(n);
  // Shrinking drops the items of the removed columns. A cursor left beyond the last column is
  // pulled back later, when UpdateCursorAppearance clamps it.
  dirty |= kDirtyCursor | kDirtyLayout;
  return true;
}

bool CMenu2::SetColumnHeader(CMenu2Item&& item, int column) {
  if (column < 0 || size_t(column) >= columns.size()) return false;
  if (&columns[size_t(column)].header != &item) columns[size_t(column)].header = std::move(item);
  dirty |= kDirtyCursor | kDirtyLayout;
  return true;
}

void CMenu2::SelectEditColumn(int index) {
  // -1 selects the row headers as the list to edit. An index outside the columns is ignored and
  // the earlier choice stays.
  if (index >= -1 && index < int(columns.size())) editColumn = index;
}

std::deque<CMenu2Item>& CMenu2::current_items() {
  return editColumn < 0 ? rowHeaders : columns[size_t(editColumn)].items;
}

void CMenu2::AddItem(CMenu2Item&& item) {
  dirty |= kDirtyItems;
  balloonRef.reset();
  // Appending to a deque leaves its other elements where they are, so item pointers obtained
  // earlier stay valid. The insertion goes to the list picked by SelectEditColumn.
  current_items().push_back(std::move(item));
}

CMenu2Item* CMenu2::CurrentItemAt(size_t index) {
  auto& items = current_items();
  return index < items.size() ? &items[index] : nullptr;
}

const CMenu2Item* CMenu2::item_at(const Cell& cell) const {
  // Column -1 stands for the row headers. Columns may differ in length, so null is also the answer
  // for a cell inside the grid that has no item: with 3 items in column 0 and 5 in column 1, cell
  // (0, 4) is null.
  if (cell.x < -1 || cell.x >= int(columns.size()) || cell.y < 0) return nullptr;
  const auto& items = cell.x < 0 ? rowHeaders : columns[size_t(cell.x)].items;
  return size_t(cell.y) < items.size() ? &items[size_t(cell.y)] : nullptr;
}

CMenu2Item* CMenu2::item_at(const Cell& cell) {
  return const_cast<CMenu2Item*>(static_cast<const CMenu2*>(this)->item_at(cell));
}

CMenu2Item* CMenu2::GetCurrentItem() {
  // Item changes only set dirty flags, so the cursor may still point past the end until Settle has
  // clamped it.
  Settle();
  return item_at(cursor_);
}

uint32_t CMenu2::GetRowCount() const {
  size_t rows = rowHeaders.size();
  for (const auto& c : columns) rows = std::max(rows, c.items.size());
  return uint32_t(rows);
}

void CMenu2::ClearAll() {
  dirty |= kDirtyItems;
  balloonRef.reset();
  rowHeaders.clear();
  // The columns themselves and the edit column stay; only their items and headers are emptied.
  for (auto& c : columns) {
    c.items.clear();
    c.header = CMenu2Item();
  }
}

// ---- layout ----

void CMenu2::Settle() {
  // Layout goes first because a change of cell size or scroll offset marks the cursor dirty, and
  // the next line then handles it in the same call.
  GetLayout();
  if (dirty & kDirtyCursor) UpdateCursorAppearance();
}

void CMenu2::UpdateLayout() {
  dirty &= ~kDirtyLayout;
  bool changed = false;
  // Writes a field only when its value differs and remembers that it did. A pass that finds the
  // same numbers therefore marks no decorations, scroll range or cursor for more work.
  auto store = [&](auto& field, auto value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  const uint32_t cc = uint32_t(columns.size()), rc = GetRowCount();
  store(layout.columns, cc);
  store(layout.rows, rc);
  const float W = width, H = height;
  float B, vw, cw;
  // A fixed band is taken off first and the columns share the rest: width 300, band 60 and 3
  // columns give cells of 80. Otherwise row headers with text count as one more column: 300 / 4
  // gives cells and a band of 75 each. Without header text the band is 0 and the cells are 100.
  if (layout.bandWidth > 0) {
    B = layout.bandWidth;
    vw = std::max(W - B, 0.0f);
    cw = layout.cellWidth > 0 ? layout.cellWidth : std::max(vw / float(cc ? cc : 1), 1.0f);
  } else {
    uint32_t h =
        std::any_of(rowHeaders.begin(), rowHeaders.end(), [](auto& i) { return !i.text.empty(); }) ? 1 : 0;
    cw = layout.cellWidth > 0 ? layout.cellWidth : std::max(W / float((cc + h) ? (cc + h) : 1), 1.0f);
    B = float(h) * cw;
    vw = std::max(W - B, 0.0f);
  }
  float rh = layout.cellHeight;
  if (rh <= 0) {
    auto f = Font();
    // The font height can be negative in a LOGFONT, hence the absolute value. A height of 20 gives
    // 20 * 1.2 + 0.5, cut to 24, which is also the row height used without a font.
    rh = f ? std::trunc(float(std::abs(f->LogFont.lfHeight)) * 1.2f + 0.5f) : 24.0f;
  }
  float C = layout.bandHeight;
  if (C <= 0)
    C = std::any_of(columns.begin(), columns.end(), [](auto& c) { return !c.header.text.empty(); }) ? rh
                                                                                                    : 0.0f;
  float vh = std::max(H - C, 0.0f);
  store(viewWidth, vw);
  store(viewHeight, vh);
  store(cellWidth, cw);
  store(rowHeight, rh);
  store(bandWidth, B);
  store(bandHeight, C);
  if (auto* c = cursorLook.look.get(); c && (c->dirty || c->width != cw || c->height != rh)) {
    c->width = cw;
    c->height = rh;
    c->dirty = true;
  }
  // Content is never smaller than the view, and an empty grid counts as one cell, so the scroll
  // range cannot become negative.
  store(contentWidth, std::max(vw, float(cc ? cc : 1) * cw));
  store(contentHeight, std::max(vh, float(rc ? rc : 1) * rh));
  // An excess below one pixel is cut off, so rounding in the cell sizes does not turn scrolling
  // on.
  store(canScrollH, std::trunc(contentWidth - viewWidth) > 0);
  store(canScrollV, std::trunc(contentHeight - viewHeight) > 0);
  if (changed) dirty |= kDirtyDecorations | kDirtyScroll | kDirtyCursor;
}

void CMenu2::UpdateScrollRange() {
  if (dirty & kDirtyPosition) dirty |= kDirtyDecorations;
  // Setting the current target again clamps it to the new content size. This can raise the scroll
  // flag itself, so the flags are cleared only afterwards; the other order would leave the range
  // dirty.
  SetScroll(layout.targetX, layout.targetY);
  dirty &= ~(kDirtyScroll | kDirtyPosition);
  const int oldColumn = firstColumn, oldRow = firstRow;
  const float oldX = originX, oldY = originY;
  const float cw = cellWidth, rh = rowHeight;
  // Rounds to the nearest cell, so the origin may lie on either side of the area's edge. With rows
  // of 24 and an applied offset of 60, firstRow is 3 and originY is 12 below the top of the cells;
  // the lower half of row 2 shows above it.
  firstColumn = std::min(int(layout.columns), cw > 0 ? int(layout.appliedX / cw + 0.5f) : 0);
  firstRow = std::min(int(layout.rows), rh > 0 ? int(layout.appliedY / rh + 0.5f) : 0);
  originX = x + (width - viewWidth) - layout.appliedX + float(firstColumn) * cw;
  originY = y + (height - viewHeight) - layout.appliedY + float(firstRow) * rh;
  cellArea = FRect{x + bandWidth, y + bandHeight, x + width, y + height};
  rightLimit = cellArea.left + viewWidth - 1;
  bottomLimit = y + bandHeight + viewHeight - 1;
  clipCells.Set(IntRect{int(cellArea.left), int(cellArea.top), int(cellArea.right), int(cellArea.bottom)});
  clipRowHeaders.Set(IntRect{int(x), int(cellArea.top), int(cellArea.left), int(cellArea.bottom)});
  clipColumnHeaders.Set(IntRect{int(cellArea.left), int(y), int(cellArea.right), int(cellArea.top)});
  if (oldColumn != firstColumn || oldRow != firstRow || oldX != originX || oldY != originY)
    dirty |= kDirtyCursor;
}

bool CMenu2::SetScroll(float tx, float ty) {
  // The limits below come from the layout, so it must be current. GetLayout cannot be used for
  // this, since it reaches SetScroll again through UpdateScrollRange.
  if (dirty & kDirtyLayout) UpdateLayout();
  if (dirty & kDirtyLayout) UpdateLayout();
  float sx = canScrollH ? std::clamp(tx, 0.0f, contentWidth - viewWidth) : 0.0f;
  float sy = canScrollV ? std::clamp(ty, 0.0f, contentHeight - viewHeight) : 0.0f;
  if (sx == layout.targetX && sy == layout.targetY) return false;
  layout.targetX = sx;
  layout.targetY = sy;
  ApplyScroll();
  return true;
}

void CMenu2::ApplyScroll() {
  // Only the applied offset snaps to whole cells; the target keeps its exact value, so small
  // scroll steps add up. With rows of 24, a target of 30 is applied as 24 and a target of 40 as
  // 48.
  float ax = snapH && cellWidth > 0 ? RoundHalfAway(layout.targetX / cellWidth) * cellWidth
                                    : RoundHalfAway(layout.targetX);
  float ay = snapV && rowHeight > 0 ? RoundHalfAway(layout.targetY / rowHeight) * rowHeight
                                    : RoundHalfAway(layout.targetY);
  if (ax != layout.appliedX || ay != layout.appliedY) {
    layout.appliedX = ax;
    layout.appliedY = ay;
    dirty |= kDirtyDecorations | kDirtyScroll | kDirtyCursor;
    CWidgets::Instance().forcePointer = true;
  }
  // Reports every accepted change of the target, even when snapping leaves the applied offset as
  // it was.
  if (OnScrolled) {
    auto keep = Self();
    const float target[2] = {layout.targetX, layout.targetY}, applied[2] = {layout.appliedX, layout.appliedY};
    OnScrolled(*this, target, applied);
  }
}

bool CMenu2::ScrollIntoView(const Cell& cell) {
  GetLayout();
  float tx = layout.targetX, ty = layout.targetY;
  float cx = x + (width - viewWidth) - layout.appliedX + float(cell.x) * cellWidth;
  if (cellArea.left - cx > 1)
    tx -= cellArea.left - cx;
  else if (cellArea.right < cx + cellWidth - 1)
    tx += cx + cellWidth - cellArea.right;
  // Position is measured with the applied offset and the shortfall is added to the target. With
  // cells from 100 to 196, rows of 24 and no scroll, row 5 starts at 220, so the target grows by
  // 220 + 24 - 196 = 48 and rows 2 to 5 show. A miss of up to one pixel is tolerated.
  float cy = y + (height - viewHeight) - layout.appliedY + float(cell.y) * rowHeight;
  if (cellArea.top - cy > 1)
    ty -= cellArea.top - cy;
  else if (cellArea.bottom < cy + rowHeight - 1)
    ty += cy + rowHeight - cellArea.bottom;
  return SetScroll(tx, ty);
}

void CMenu2::SetCellSize(float w, float h) {
  if (w == layout.cellWidth && h == layout.cellHeight) return;
  layout.cellWidth = w;
  layout.cellHeight = h;
  dirty |= kDirtyLayout | kDirtyFrame;
}

const CMenu2::Layout& CMenu2::GetLayout() {
  if (dirty & kDirtyLayout) UpdateLayout();
  if (dirty & kDirtyLayout) UpdateLayout();
  // Must follow the layout update, which raises the scroll flag when a size has changed.
  if (dirty & (kDirtyScroll | kDirtyPosition)) UpdateScrollRange();
  return layout;
}

FRect CMenu2::CellRect(const Cell& cell) {
  // Uses the geometry as last computed and does not settle it, so call GetLayout first after a
  // change. The result is not clipped and may lie outside the menu.
  float left = x + (width - viewWidth) - layout.appliedX + float(cell.x) * cellWidth;
  float top = y + (height - viewHeight) - layout.appliedY + float(cell.y) * rowHeight;
  return FRect{left, top, left + cellWidth, top + rowHeight};
}

bool CMenu2::VisibleCellRect(const Cell& cell, FRect* out) {
  FRect r = CellRect(cell);
  r.left = std::max(r.left, cellArea.left);
  r.top = std::max(r.top, cellArea.top);
  r.right = std::min(r.right, cellArea.right);
  r.bottom = std::min(r.bottom, cellArea.bottom);
  *out = r;
  // The rectangle is written even when the result is false; its edges may then be crossed.
  return r.left < r.right && r.top < r.bottom;
}

GridT<int, int> CMenu2::VisibleCount() {
  Settle();
  // Counts whole cells only, but at least one: a view of 250 with cells of 80 gives 3, and a view
  // narrower than one cell gives 1.
  int c = cellWidth > 0 ? std::max(int(viewWidth / cellWidth), 1) : 1;
  int r = rowHeight > 0 ? std::max(int(viewHeight / rowHeight), 1) : 1;
  return {c, r};
}

// ---- cursor ----

bool CMenu2::SetCursor(const Cell& cell, bool scroll) {
  GetLayout();
  // An empty grid is treated as one cell, which keeps the clamp range valid and the cursor at (0,
  // 0).
  const int cc = std::max(int(columns.size()), 1), rc = std::max(int(GetRowCount()), 1);
  Cell c{std::clamp(cell.x, 0, cc - 1), std::clamp(cell.y, 0, rc - 1)};
  const CMenu2Item* item = item_at(c);
  if (item && (item->flags & item_flag::kUnselectable)) {
    // Searches along the column when the row changes or nothing changes, otherwise along the row,
    // and keeps the direction of travel. It turns round at the first edge and gives up at the
    // second. Going from row 3 to row 1 with rows 0 and 1 unselectable, it tries 0, turns, passes
    // 0 and 1 and stops at 2.
    const bool vertical = c.y != cursor_.y || c.x == cursor_.x;
    int dir;
    if (vertical)
      dir = c.y < cursor_.y ? -1 : 1;
    else
      dir = c.x < cursor_.x ? -1 : 1;
    int& pos = vertical ? c.y : c.x;
    const int count = vertical ? rc : cc;
    int edges = 0;
    for (;;) {
      pos += dir;
      if (pos < 0 || pos >= count) {
        if (++edges == 2) return false;
        dir = -dir;
        continue;
      }
      const CMenu2Item* at = item_at(c);
      // A cell without an item counts as selectable, so the search can end on an empty place.
      if (!at || !(at->flags & item_flag::kUnselectable)) break;
    }
  }
  if (c == cursor_) return false;
  dirty |= kDirtyCursor;
  previousCursor = cursor_;
  cursor_ = c;
  if (OnCursorMoved) {
    auto keep = Self();
    OnCursorMoved(*this, cursor_);
  }
  // Reads cursor_ again instead of the local cell, because the callback may have moved the cursor
  // once more.
  if (scroll) ScrollIntoView(cursor_);
  return true;
}

Cell CMenu2::cursor() {
  Settle();
  return cursor_;
}

void CMenu2::UpdateCursorAppearance() {
  // Clamps the cursor again after items were removed and moves it off an unselectable item: row 7
  // in a grid cut to 5 rows becomes row 4. It may call OnCursorMoved and sets the cursor flag,
  // which is why the flag is cleared afterwards.
  SetCursor(cursor_, false);
  dirty &= ~kDirtyCursor;
  float px = float(cursor_.x - firstColumn) * cellWidth + originX;
  float py = float(cursor_.y - firstRow) * rowHeight + originY;
  cursorTransform.SetOffset(px, py);
  const CMenu2Item* item = item_at(cursor_);
  cursorVisible = showCursor && !(item && (item->flags & item_flag::kHideCursor));
  if (auto* c = cursorLook.look.get()) {
    bool inactive = !(inFrontGroup && focused);
    int state = int(State());
    if (inactive != c->inactive || state != c->state) {
      c->inactive = inactive;
      c->state = state;
      c->Rewind();
    }
    c->Rewind();
  }
}

float CMenu2::TextWidth(const std::string& text) {
  auto f = Font();
  if (!f || text.empty()) return 0;
  win32::SIZE size{};
  uint32_t saved = f->DrawFlags;
  f->DrawFlags = (saved & ~7u) | 0x10000u;
  f->MeasureText(&size, text.c_str());
  f->DrawFlags = saved & ~7u;
  return float(size.cx);
}

void CMenu2::AutoSize() {
  auto f = Font();
  const float fontHeight = f ? float(std::abs(f->LogFont.lfHeight)) : 20.0f;
  // The fitted number overwrites the marker, so the wish to fit is kept in a flag and later calls
  // fit again. Run this before the layout: FitMarker is above zero, and UpdateLayout would take it
  // for a fixed band size.
  if (layout.bandWidth == FitMarker) fitBandWidth_ = true;
  if (layout.bandHeight == FitMarker) fitBandHeight_ = true;
  if (fitBandWidth_ || fitBandHeight_) {
    float bw = layout.bandWidth, bh = layout.bandHeight;
    if (fitBandWidth_) {
      bw = 0;
      for (auto& i : rowHeaders) bw = std::max(bw, TextWidth(i.text));
    }
    if (fitBandHeight_) bh = std::trunc(fontHeight * 1.2f + 0.5f);
    if (bw != layout.bandWidth || bh != layout.bandHeight) {
      layout.bandWidth = bw;
      layout.bandHeight = bh;
      dirty |= kDirtyLayout | kDirtyFrame;
    }
  }
  if (width == FitMarker) fitWidth_ = true;
  if (height == FitMarker) fitHeight_ = true;
  if (fitWidth_ || fitHeight_) {
    // Must follow the same rule as the row height in UpdateLayout, or the fitted height would not
    // match the rows. Five rows of 24 with a header band of 24 give 144.
    float rh = layout.cellHeight > 0 ? layout.cellHeight : (f ? std::trunc(fontHeight * 1.2f + 0.5f) : 24.0f);
    float w = width, h = height;
    if (fitWidth_) {
      float widest = 0;
      for (auto& c : columns) {
        if (!c.header.text.empty()) widest = std::max(widest, TextWidth(c.header.text));
        for (auto& i : c.items) widest = std::max(widest, TextWidth(i.text));
      }
      w = std::trunc(std::trunc(widest + 0.5f) + std::max(layout.bandWidth, 0.0f));
    }
    if (fitHeight_) {
      size_t rows = rowHeaders.size();
      for (auto& c : columns) rows = std::max(rows, c.items.size());
      h = std::trunc(std::trunc(float(rows) * rh + 0.5f) + std::max(layout.bandHeight, 0.0f));
    }
    if (w != width || h != height) {
      width = w;
      height = h;
      dirty |= kDirtyLayout | kDirtyFrame;
    }
  }
  if (x == FitMarker) fitX_ = true;
  if (y == FitMarker) fitY_ = true;
  if (fitX_ || fitY_) {
    // Centring needs the final size, so it comes after the fitting above. A logical width of 800
    // and a menu width of 300 give x = 250.
    float nx = fitX_ ? std::trunc((float(GetMenuSettings().logicalWidth) - width) * 0.5f + 0.5f) : x;
    float ny = fitY_ ? std::trunc((float(GetMenuSettings().logicalHeight) - height) * 0.5f + 0.5f) : y;
    if (nx != x || ny != y) {
      x = nx;
      y = ny;
      dirty |= kDirtyPosition;
    }
  }
}

void CMenu2::SetSize(float w, float h) {
  // A plain number ends an earlier fit on that axis. The marker itself is stored as the size until
  // AutoSize replaces it.
  fitWidth_ = w == FitMarker;
  fitHeight_ = h == FitMarker;
  if (w != width || h != height) {
    width = w;
    height = h;
    dirty |= kDirtyLayout | kDirtyFrame;
  }
}

void CMenu2::SetBandSize(float rowHeaderWidth, float columnHeaderHeight) {
  fitBandWidth_ = rowHeaderWidth == FitMarker;
  fitBandHeight_ = columnHeaderHeight == FitMarker;
  if (rowHeaderWidth != layout.bandWidth || columnHeaderHeight != layout.bandHeight) {
    layout.bandWidth = rowHeaderWidth;
    layout.bandHeight = columnHeaderHeight;
    dirty |= kDirtyLayout | kDirtyFrame;
  }
}

void CMenu2::MoveTo(float nx, float ny) {
  // Coordinates given as numbers stop the centring, so later AutoSize calls leave them alone; each
  // axis is decided separately.
  fitX_ = nx == FitMarker;
  fitY_ = ny == FitMarker;
  if (nx != x || ny != y) {
    x = nx;
    y = ny;
    dirty |= kDirtyPosition | kDirtyFrame;
  }
}

}  // namespace menu2
