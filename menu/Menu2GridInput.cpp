// How a grid menu reacts to the widget list's events: pointer hover and
// thumb drags, mouse buttons, navigation codes, cursor movers, focus cycling
// and moving the mouse pointer onto the cursor.

#include <algorithm>
#include <cmath>

#include "menu/Menu2.h"

namespace menu2 {

namespace {
// Set together wherever a click or a navigation code ends here. HandleEvent and CarryOut also test
// the second bit on entry: a result that arrives with it set drops any press and is not acted on.
constexpr uint32_t kConsumedByMenu = EventResult::kConsumed | EventResult::kHandledByMenu;
/// Pointer distance from a dragged scroll bar beyond which the drag snaps back.
constexpr float kDragReach = 96.0f;
/// Wheel steps closer than this do not wrap.
constexpr double kWheelWrapPause = 0.3;

// With the last position gone, the next SampleInput that reads a pointer sees a difference and
// queues a pointer event although the mouse rests. That event is not counted as a move by the
// player.
void ForgetPointer() {
  CWidgets& list = CWidgets::Instance();
  list.lastPointerX = list.lastPointerY = kNoPointer;
}
}  // namespace

// ---- hit test ----

Cell CMenu2::HitTest(const float pt[2], bool outsideCode) {
  // Both run before cellArea, the origin and the cell sizes are read, because the hit is worked
  // out from those values.
  AutoSize();
  Settle();
  const float px = pt[0], py = pt[1];
  if (cellArea.left <= px && px < cellArea.right && cellArea.top <= py && py < cellArea.bottom &&
      cellWidth > 0 && rowHeight > 0) {
    // The distance from the origin is counted in whole cells from the first column. With
    // firstColumn 2, originX 10 and cellWidth 50, px 115 gives 105 / 50 = 2.1, cut to 2, so column
    // 4.
    int col = firstColumn + int((px - originX) / cellWidth);
    int row = firstRow + int((py - originY) / rowHeight);
    if (col >= 0 && row >= 0 && uint32_t(col) < layout.columns && uint32_t(row) < layout.rows) {
      Cell c{col, row};
      // A refused cell does not end the test: the point may still hit an arrow or a bar below.
      if (!CellHitFilter || CellHitFilter(*this, c, CellRect(c), pt)) return c;
    }
  }
  UpdateDecorations();
  for (int i = 0; i < 4; ++i)
    if (arrowVisible[i] && arrows[i].look && arrows[i].look->HitTest(px, py, arrows[i].transform))
      return Cell{hit::kArrow, i};
  // Index 0 is the vertical bar and 1 the horizontal one. Hits that are not cells carry their code
  // in x and this index, or the arrow's, in y.
  const bool visible[2] = {vBarVisible, hBarVisible};
  for (int i = 0; i < 2; ++i) {
    auto& b = bars[i];
    if (!visible[i] || !b.look) continue;
    if (b.look->HitThumb(px, py, b.transform)) return Cell{hit::kThumb, i};
    if (b.look->HitAfterThumb(px, py, b.transform)) return Cell{hit::kTrackAfter, i};
    if (b.look->HitBeforeThumb(px, py, b.transform)) return Cell{hit::kTrackBefore, i};
  }
  return Cell{outsideCode ? hit::kOutside : hit::kNothing, 0};
}

void CMenu2::UpdateHover(const Cell& h) {
  if (!ItemBalloon) return;
  // Pointer events inside the same cell stop here, so the balloon is asked for once per cell
  // entered. Hits outside the cells are stored too, which makes a return to the old cell count as
  // new.
  if (h.x == balloonRef.column && h.y == balloonRef.row) return;
  balloonRef.column = h.x;
  balloonRef.row = h.y;
  balloonRef.release();
  if (h.x < 0) return;
  const CMenu2Item* item = item_at(h);
  if (!item) return;
  FRect r = CellRect(h);
  CMenu2Item::SBalloonParam p{item, uint8_t(State()), r.left, r.top, r.right - r.left, r.bottom - r.top};
  balloonRef.id = ItemBalloon(*this, p);
}

// ---- events ----

uint32_t* CMenu2::HandleEvent(uint32_t* result, const Event& e) {
  // Held until the method returns, since callbacks run from here may let go of the menu.
  auto keep = Self();
  const float pt[2] = {float(e.x), float(e.y)};
  const bool forced = (e.kind & event_kind::kForcedBit) != 0;

  if (e.code == kInputPointer) {
    Cell h{hit::kNothing, 0};
    bool tested = false;
    if (ItemBalloon && (!(*result & EventResult::kOfferedBefore) || forced)) {
      h = HitTest(pt, false);
      tested = true;
      UpdateHover(h);
    }
    if (PointerFilter) {
      if (!tested) h = HitTest(pt, false);
      const int32_t p[2] = {e.x, e.y};
      // A refusing filter ends the event and any press. A dragged thumb may have left the cursor
      // out of view, so it is scrolled back first, and forgetting the pointer makes the next
      // sample report it again.
      if (!PointerFilter(*this, p, h)) {
        if (press) {
          if (press->hit.x == hit::kThumb) ScrollCursorIntoView();
          press.reset();
          ForgetPointer();
        }
        return result;
      }
    }
    if (*result & EventResult::kHandledByMenu) {
      press.reset();
      return result;
    }
    if (press && press->hit.x == hit::kThumb) {
      const int a = press->hit.y;
      auto& bar = bars[a];
      const bool visible = a == 0 ? vBarVisible : hBarVisible;
      if (visible && bar.look) {
        FRect track = bar.look->TrackRect(bar.transform);
        // The part of the track the thumb can travel. Length 200 at scale 1 with thumbRatio 0.25
        // leaves 150.
        const float usable = bar.look->length * bar.transform.scale * (1 - bar.look->thumbRatio);
        if (a == 0 && std::fabs(pt[0] - (track.left + track.right) / 2) <= kDragReach) {
          // Measured from the press point, not from the last event, so rounding does not add up
          // over a drag. With 750 of hidden content and 150 of travel, 30 pixels down scroll by
          // 150; at row height 20 that is 7.5 rows, rounded to 8.
          float delta = usable > 0 ? (contentHeight - viewHeight) * (pt[1] - float(press->y)) / usable : 0;
          int rows = rowHeight != 0 ? int(RoundHalfAway(delta / rowHeight)) : 0;
          // The cursor moves about as far as the content, counted from where it stood at the
          // press, so it roughly keeps its place on screen.
          SetCursor(Cell{press->cursor.x, press->cursor.y + rows}, false);
          SetScroll(press->targetX, press->targetY + delta);
          if (cursorLook.look) cursorLook.look->Rewind();
          *result |= EventResult::kConsumed | EventResult::kHandledByMenu | EventResult::kHover;
          return result;
        }
        // The same for the horizontal bar, with the reach measured up and down from its middle
        // line.
        if (a == 1 && std::fabs(pt[1] - (track.top + track.bottom) / 2) <= kDragReach) {
          float delta = usable > 0 ? (contentWidth - viewWidth) * (pt[0] - float(press->x)) / usable : 0;
          int cols = cellWidth != 0 ? int(RoundHalfAway(delta / cellWidth)) : 0;
          SetCursor(Cell{press->cursor.x + cols, press->cursor.y}, false);
          SetScroll(press->targetX + delta, press->targetY);
          if (cursorLook.look) cursorLook.look->Rewind();
          *result |= EventResult::kConsumed | EventResult::kHandledByMenu | EventResult::kHover;
          return result;
        }
      }
      // Too far from the bar (or the bar is gone): back to where the drag started.
      SetCursor(press->cursor, false);
      // The press is kept, so coming back within reach takes up the drag again from the same
      // starting values.
      SetScroll(press->targetX, press->targetY);
      *result |= EventResult::kHandledByMenu;
      return result;
    }
    h = HitTest(pt, false);
    if (!press || forced) {
      if (h.x == hit::kNothing) return result;
      // Something else was offered this event before. The group is raised and the hit tested
      // again, and forcePointer makes the next sample send a forced event if the pointer rests;
      // that one skips this branch.
      if ((*result & EventResult::kOfferedBefore) && !forced) {
        RaiseGroup();
        CWidgets::Instance().forcePointer = true;
        h = HitTest(pt, false);
        if (h.x == hit::kNothing) return result;
      }
      // Bar and arrow hits report hover but leave the cursor where it is.
      if (h.x <= hit::kThumb) {
        *result |= EventResult::kHover;
        return result;
      }
      const CMenu2Item* item = item_at(h);
      if (item && (item->flags & item_flag::kUnselectable)) return result;
      // A forced event comes without a mouse move, so it refreshes the hover state but must not
      // pull the cursor away from where the keys put it.
      if (!forced) SetCursor(h, true);
      item = item_at(h);
      if (item && !(item->flags & item_flag::kNoHover)) *result |= EventResult::kHover;
      return result;
    }
    // While a button is held, hover is reported just on the spot that was pressed. Elsewhere the
    // event is marked as handled, so that another menu receiving the same result does not react to
    // it.
    if (h == press->hit) {
      if (cursorLook.look) cursorLook.look->Rewind();
      const CMenu2Item* item = press->onCell ? item_at(press->cell) : nullptr;
      if ((press->onCell && !(item && (item->flags & item_flag::kNoHover))) ||
          (!press->onCell && press->hit.x != -1))
        *result |= EventResult::kHover;
    } else {
      *result |= EventResult::kHandledByMenu;
    }
    return result;
  }

  if (e.code == kInputLeftClick || e.code == kInputRightClick) {
    if (*result & EventResult::kHandledByMenu) {
      press.reset();
      *result |= kConsumedByMenu;
      return result;
    }
    const bool left = e.code == kInputLeftClick;
    const bool withoutCell = left ? decideWithoutCell : cancelWithoutCell;
    // Where a click may act without a cell, a miss comes back as kOutside instead of kNothing.
    Cell h = HitTest(pt, withoutCell);
    const bool repeat = (e.kind & event_kind::kRepeatBit) != 0;
    if (e.kind & event_kind::kDownBit) {
      // A new press on another spot or with another button replaces the old record; a repeat
      // leaves it alone.
      if (!repeat && press && (!(press->hit == h) || press->button != e.code)) press.reset();
      // Holding the button on a cell or on nothing does not act again. Repeats are meant for the
      // arrows and the track.
      if (repeat && h.x >= hit::kNothing) {
        *result |= kConsumedByMenu;
        return result;
      }
      if (press) {
        // A repeat that has slid off the pressed spot is swallowed, but the record stays, so
        // repeating goes on once the pointer is back.
        if (!(press->hit == h) || press->button != e.code) {
          *result |= kConsumedByMenu;
          return result;
        }
      } else {
        // A repeat without a record belongs to a press that did not start here or has been
        // dropped.
        if (repeat) {
          *result |= kConsumedByMenu;
          return result;
        }
        press = std::make_unique<PressRecord>();
        press->onCell = h.x >= 0;
        press->cell = press->onCell ? h : Cell{-1, -1};
        press->x = e.x;
        press->y = e.y;
        press->hit = h;
        press->button = e.code;
        // The cursor and the scroll target at the press are the base a thumb drag counts from and
        // returns to.
        press->cursor = cursor_;
        press->targetX = layout.targetX;
        press->targetY = layout.targetY;
        InputSnapshot in;
        press->firstRepeat = GetInputPort().Now() + (GetInputPort().Read(&in) ? in.repeatDelay : 0.0);
      }
      // The right button does nothing until it is released.
      if (!left) {
        *result |= kConsumedByMenu;
        return result;
      }
      int code = 0;
      if (h.x == hit::kArrow) {
        // In the order of the arrows array, whose index HitTest returned in y.
        static const int kArrowCodes[4] = {kInputUp, kInputLeft, kInputDown, kInputRight};
        code = kArrowCodes[std::clamp(h.y, 0, 3)];
      } else if (h.x == hit::kTrackAfter) {
        code = h.y == 0 ? kInputPageDown : kInputPageRight;
      } else if (h.x == hit::kTrackBefore) {
        code = h.y == 0 ? kInputPageUp : kInputPageLeft;
      }
      if (code) return CarryOut(result, e, code, true, true);
      *result |= kConsumedByMenu;
      return result;
    }
    // On release, a click that needs no cell acts at once, even with no press on record. Otherwise
    // press and release must be the same button on the same cell, which must also be the cursor's
    // and hold an item.
    bool acts = withoutCell;
    if (!acts && press && press->button == e.code) {
      if (press->hit.x == hit::kThumb)
        ScrollCursorIntoView();
      else if (press->hit == h && h.x >= 0 && h == cursor_ && item_at(h))
        acts = true;
    }
    // Cleared before CarryOut, which may run callbacks, so they find no press left over.
    // Forgetting the pointer makes the next sample test again what lies under it.
    press.reset();
    ForgetPointer();
    if (acts) return CarryOut(result, e, left ? kInputDecide : kInputCancel, true, true);
    *result |= kConsumedByMenu;
    return result;
  }

  if ((e.code >= kInputUp && e.code <= kInputCancel) || e.code == kInputWheelUp ||
      e.code == kInputWheelDown) {
    // A wheel step counts as coming from the pointer when InputFilter sees it; CarryOut changes
    // that afterwards.
    const bool fromPointer = e.code == kInputWheelUp || e.code == kInputWheelDown;
    return CarryOut(result, e, e.code, fromPointer, false);
  }
  return result;
}

uint32_t* CMenu2::CarryOut(uint32_t* result, const Event& e, int code, bool fromPointer, bool clickActs) {
  if (*result & EventResult::kHandledByMenu) {
    press.reset();
    *result |= kConsumedByMenu;
    return result;
  }
  const bool repeat = (e.kind & event_kind::kRepeatBit) != 0;
  // Keys act when they go down, clicks decide or cancel when the button comes up. clickActs lets
  // that release through although its down bit is missing.
  const bool fromPress = (e.kind & event_kind::kDownBit) != 0;
  // Decide, cancel and the wheel never repeat.
  if (!(fromPress || clickActs) || (repeat && !(code >= 1 && code <= 14))) {
    *result |= kConsumedByMenu;
    return result;
  }
  int id = 0;
  // A nonzero answer replaces the code and skips the one-column mapping below. An id the switch
  // does not know does nothing, yet the event is still consumed.
  if (InputFilter) id = InputFilter(*this, Input_ID(code), repeat, fromPointer);
  if (id == 0) {
    id = code;
    // With one column there is nowhere to go sideways, so those codes move by rows: right becomes
    // page down, and last column becomes last row.
    if (columns.size() <= 1) {
      if (id == kInputLeft || id == kInputPageLeft)
        id = kInputPageUp;
      else if (id == kInputRight || id == kInputPageRight)
        id = kInputPageDown;
      else if (id == kInputFirstColumn)
        id = kInputFirstRow;
      else if (id == kInputLastColumn)
        id = kInputLastRow;
    }
  }
  if (id == kInputWheelUp || id == kInputWheelDown) {
    // From here on a wheel step is treated like a key, so the mouse follows the cursor to its new
    // row.
    fromPointer = false;
    Settle();
    const bool up = id == kInputWheelUp;
    const int rows = int(GetRowCount());
    const bool wouldWrap = up ? cursor_.y <= 0 : cursor_.y >= rows - 1;
    const double now = GetInputPort().Now();
    const double last = lastWheelTime;
    // The sign of lastWheelTime holds the direction and its size the time: an up step at 12.5 is
    // stored as -12.5. Another up step at 12.7 on row 0 is then 0.2 later and does not wrap.
    const bool sameWay = up ? last < 0 : last > 0;
    // Stored even when the step is then refused, so steady turning stays at the end until a pause
    // longer than kWheelWrapPause.
    lastWheelTime = up ? -now : now;
    if (wrap && wouldWrap && sameWay && now - std::fabs(last) <= kWheelWrapPause) {
      *result |= kConsumedByMenu;
      return result;
    }
    id = up ? kInputUp : kInputDown;
  }
  // A click on an arrow or the track must not drag the mouse off the part being clicked.
  const bool movePointer = !fromPointer;
  switch (id) {
    case kInputUp:
      // A held key stops at the end of the list; a fresh press is needed to wrap.
      if (!repeat && wrap)
        MoveUpWrap(1, movePointer, false);
      else
        MoveUp(1, movePointer, false);
      break;
    case kInputDown:
      if (!repeat && wrap)
        MoveDownWrap(1, movePointer, false);
      else
        MoveDown(1, movePointer, false);
      break;
    case kInputLeft:
      if (!repeat && wrap && horizontalWrap)
        MoveLeftWrap(1, movePointer, false);
      else
        MoveLeft(1, movePointer, false);
      break;
    case kInputRight:
      if (!repeat && wrap && horizontalWrap)
        MoveRightWrap(1, movePointer, false);
      else
        MoveRight(1, movePointer, false);
      break;
    case kInputPageUp:
      // Page moves keep the cursor's place on screen by scrolling the same distance, and they do
      // not wrap. With 10 rows visible, page up from row 4 is cut to row 0.
      MoveY(-VisibleCount().y, true, false, movePointer);
      break;
    case kInputPageDown:
      MoveY(VisibleCount().y, true, false, movePointer);
      break;
    case kInputPageLeft:
      MoveX(-VisibleCount().x, true, false, movePointer);
      break;
    case kInputPageRight:
      MoveX(VisibleCount().x, true, false, movePointer);
      break;
    case kInputFirstRow:
      // A step as long as the whole list reaches the end from any row, since the movers cut it to
      // the range.
      MoveY(-int(GetRowCount()), true, false, movePointer);
      break;
    case kInputLastRow:
      MoveY(int(GetRowCount()), true, false, movePointer);
      break;
    case kInputFirstColumn:
      MoveX(-int(columns.size()), true, false, movePointer);
      break;
    case kInputLastColumn:
      MoveX(int(columns.size()), true, false, movePointer);
      break;
    case kInputPrevMenu:
    case kInputNextMenu: {
      CWidgets& list = CWidgets::Instance();
      CWidget* w = id == kInputPrevMenu ? list.FocusPrev(this) : list.FocusNext(this);
      // The widget that got the focus may be none or not a grid menu; the cast gives null for
      // both.
      if (auto* m = dynamic_cast<CMenu2*>(w); m && !fromPointer) m->MoveMouseToCursor(true, true);
      break;
    }
    case kInputDecide:
      NotifyResult(true, decideWithoutCell ? nullptr : &cursor_);
      break;
    case kInputCancel:
      NotifyResult(false, cancelWithoutCell ? nullptr : &cursor_);
      break;
    default:
      break;
  }
  *result |= kConsumedByMenu;
  return result;
}

void CMenu2::NotifyResult(bool decided, const Cell* cell) {
  if (!OnResult) return;
  auto keep = Self();
  // The callback gets this copy, not cursor_ itself, so moving the cursor inside it does not
  // change the cell it was told about.
  Cell copy{};
  if (cell) {
    copy = *cell;
    item_at(copy);
    dirty |= kDirtyCursor;
  }
  OnResult(*this, decided, cell ? &copy : nullptr);
}

void CMenu2::OnFrontGroupChanged(bool inFront) {
  dirty |= kDirtyCursor | kDirtyDecorations;
  // A click or drag half done in the back is dropped; its release then finds no record.
  if (!inFront) press.reset();
  if (OnFrontGroup) {
    auto keep = Self();
    OnFrontGroup(*this, inFront);
  }
}

void CMenu2::OnFocusChanged(bool f) {
  if (focused != f) {
    focused = f;
    dirty |= kDirtyCursor;
  }
  if (!f) press.reset();
  // Called on every notification, even when the focus did not change.
  if (OnFocus) {
    auto keep = Self();
    OnFocus(*this, f);
  }
}

// ---- movers ----

bool CMenu2::TryMoveTo(const Cell& c, bool movePointer, bool keepScreen) {
  const int cc = int(columns.size()), rc = int(GetRowCount());
  // An empty list still accepts row 0, so the cursor has somewhere to stand.
  if (c.x < 0 || c.y < 0 || c.x >= cc || !(c.y < rc || (rc == 0 && c.y == 0))) return false;
  const CMenu2Item* item = item_at(c);
  if (item && (item->flags & item_flag::kUnselectable)) return false;
  if (keepScreen) {
    // Taken before SetCursor changes cursor_. Going from row 4 to row 14 at row height 20 scrolls
    // by 200.
    const int dx = c.x - cursor_.x, dy = c.y - cursor_.y;
    SetCursor(c, false);
    SetScroll(layout.targetX + float(dx) * cellWidth, layout.targetY + float(dy) * rowHeight);
  } else {
    SetCursor(c, false);
  }
  ScrollCursorIntoView();
  // Last, because the cell's place on screen depends on the scrolling above.
  if (movePointer) MoveMouseToCursor(true, true);
  return true;
}

namespace {
// Tries rows (or columns) in a given order; the first accepted ends the move.
template <class Try>
bool TryRange(int from, int to, Try&& attempt) {
  // Both ends are tried and the direction follows from their order. A range can't be empty:
  // callers must check first, or it would run backwards.
  const int step = from <= to ? 1 : -1;
  for (int i = from;; i += step) {
    if (attempt(i)) return true;
    if (i == to) return false;
  }
}
}  // namespace

void CMenu2::MoveUp(int n, bool mp, bool keep) {
  if (n < 0) return MoveDown(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int r = cursor_.y;
  auto at = [&](int row) { return row >= 0 && TryMoveTo(Cell{cursor_.x, row}, mp, keep); };
  // First the target and the rows beyond it, then the ones skipped, far to near. From row 5 with n
  // = 3 it tries 2, 1, 0 and then 3, 4. If all refuse, the cursor stays.
  if (TryRange(std::max(r - n, 0), 0, at)) return;
  // For n = 1 nothing was skipped, and the check keeps the range from running backwards.
  if (r - n + 1 <= r - 1) TryRange(r - n + 1, r - 1, at);
}

void CMenu2::MoveDown(int n, bool mp, bool keep) {
  if (n < 0) return MoveUp(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int r = cursor_.y, rc = int(GetRowCount());
  auto at = [&](int row) { return row >= 0 && row < rc && TryMoveTo(Cell{cursor_.x, row}, mp, keep); };
  // The mirror of MoveUp. From row 5 of 10 with n = 3 it tries 8, 9 and then 7, 6.
  if (rc > 0 && TryRange(std::min(r + n, rc - 1), rc - 1, at)) return;
  if (r + n - 1 >= r + 1) TryRange(r + n - 1, r + 1, at);
}

void CMenu2::MoveLeft(int n, bool mp, bool keep) {
  if (n < 0) return MoveRight(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int c = cursor_.x;
  auto at = [&](int col) { return col >= 0 && TryMoveTo(Cell{col, cursor_.y}, mp, keep); };
  if (TryRange(std::max(c - n, 0), 0, at)) return;
  if (c - n + 1 <= c - 1) TryRange(c - n + 1, c - 1, at);
}

void CMenu2::MoveRight(int n, bool mp, bool keep) {
  if (n < 0) return MoveLeft(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int c = cursor_.x, cc = int(columns.size());
  auto at = [&](int col) { return col >= 0 && col < cc && TryMoveTo(Cell{col, cursor_.y}, mp, keep); };
  if (TryRange(std::min(c + n, cc - 1), cc - 1, at)) return;
  if (c + n - 1 >= c + 1) TryRange(c + n - 1, c + 1, at);
}

void CMenu2::MoveUpWrap(int n, bool mp, bool keep) {
  if (!wrap) return MoveUp(n, mp, keep);
  if (n < 0) return MoveDownWrap(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int r = cursor_.y, rc = int(GetRowCount());
  auto at = [&](int row) { return row >= 0 && row < rc && TryMoveTo(Cell{cursor_.x, row}, mp, keep); };
  // A step past the top goes to the last row and searches upwards, without carrying the excess
  // over: from row 1 of 5 with n = 3 it tries 4, 3, 2. It also wraps when each row above is
  // refused.
  if (r - n >= 0 && TryRange(r - n, 0, at)) return;
  if (rc - 1 >= r + 1) TryRange(rc - 1, r + 1, at);
}

void CMenu2::MoveDownWrap(int n, bool mp, bool keep) {
  if (!wrap) return MoveDown(n, mp, keep);
  if (n < 0) return MoveUpWrap(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int r = cursor_.y, rc = int(GetRowCount());
  auto at = [&](int row) { return row >= 0 && row < rc && TryMoveTo(Cell{cursor_.x, row}, mp, keep); };
  // From row 4 of 5 with n = 1 the first range is skipped and rows 0 to 3 are tried in turn.
  if (r + n <= rc - 1 && TryRange(r + n, rc - 1, at)) return;
  if (r >= 1) TryRange(0, r - 1, at);
}

void CMenu2::MoveLeftWrap(int n, bool mp, bool keep) {
  // Wrapping sideways needs both flags; with either off this is a plain move.
  if (!(wrap && horizontalWrap)) return MoveLeft(n, mp, keep);
  if (n < 0) return MoveRightWrap(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int c = cursor_.x, cc = int(columns.size());
  auto at = [&](int col) { return col >= 0 && col < cc && TryMoveTo(Cell{col, cursor_.y}, mp, keep); };
  if (c - n >= 0 && TryRange(c - n, 0, at)) return;
  if (cc - 1 >= c + 1) TryRange(cc - 1, c + 1, at);
}

void CMenu2::MoveRightWrap(int n, bool mp, bool keep) {
  if (!(wrap && horizontalWrap)) return MoveRight(n, mp, keep);
  if (n < 0) return MoveLeftWrap(-n, mp, keep);
  if (n == 0) return;
  Settle();
  const int c = cursor_.x, cc = int(columns.size());
  auto at = [&](int col) { return col >= 0 && col < cc && TryMoveTo(Cell{col, cursor_.y}, mp, keep); };
  if (c + n <= cc - 1 && TryRange(c + n, cc - 1, at)) return;
  if (c >= 1) TryRange(0, c - 1, at);
}

void CMenu2::MoveY(int delta, bool keep, bool wrapAllowed, bool mp) {
  // The movers take the mouse flag before the keep flag, the reverse of the order here.
  const bool w = wrapAllowed && wrap;
  if (delta < 0)
    w ? MoveUpWrap(-delta, mp, keep) : MoveUp(-delta, mp, keep);
  else
    w ? MoveDownWrap(delta, mp, keep) : MoveDown(delta, mp, keep);
}

void CMenu2::MoveX(int delta, bool keep, bool wrapAllowed, bool mp) {
  // horizontalWrap is left to the wrapping movers, which fall back to plain moves without it.
  const bool w = wrapAllowed && wrap;
  if (delta < 0)
    w ? MoveLeftWrap(-delta, mp, keep) : MoveLeft(-delta, mp, keep);
  else
    w ? MoveRightWrap(delta, mp, keep) : MoveRight(delta, mp, keep);
}

// ---- pointer ----

bool CMenu2::MoveMouseToCursor(bool forced, bool argument) {
  InputPort& port = GetInputPort();
  const bool autoMove = port.CursorAutoMove();
  // Without an explicit request the mouse is left alone unless automatic moving is on.
  if (!argument && !autoMove) return true;
  AutoSize();
  Settle();
  FRect r;
  if (!VisibleCellRect(cursor_, &r)) r = CellRect(cursor_);
  r.left = std::max(r.left, cellArea.left);
  r.top = std::max(r.top, cellArea.top);
  r.right = std::min(r.right, cellArea.right);
  r.bottom = std::min(r.bottom, cellArea.bottom);
  // Nothing of the cell is in view sideways, so the target becomes a cell's width at the left edge
  // of the area.
  if (r.right - r.left <= 0) {
    r.left = cellArea.left;
    r.right = std::min(cellArea.right, r.left + cellWidth);
  }
  if (r.bottom - r.top <= 0) {
    r.top = cellArea.top;
    r.bottom = std::min(cellArea.bottom, r.top + rowHeight);
  }
  // Eight pixels from the right edge, or the middle for cells narrower than 16. A cell from 100 to
  // 300 gives 292, one from 100 to 110 gives 105.
  const int32_t tx = int32_t(std::max(r.left + (r.right - r.left) / 2, r.right - 8));
  const int32_t ty = int32_t(r.top + (r.bottom - r.top) / 2);
  // A forced move, or a request while automatic moving is off, jumps at once; otherwise the
  // pointer glides there.
  if (forced || (argument && !autoMove))
    port.PlacePointer(tx, ty);
  else
    port.GlidePointer(tx, ty);
  mouseMoveRequest = 0;
  return true;
}

}  // namespace menu2
