// The list menus' input: the per-frame step over keys, pad, mouse buttons,
// wheel and scroll drags, the pointer step of WM_MOUSEMOVE, and the hint
// balloon of the cursor item.

#include <algorithm>
#include <cstdlib>

#include "app/Cursor.h"
#include "app/dx/DIApplication.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuHost.h"
#include "menu/ListMenuModule.h"
#include "platform/dinput/KeyCodes.h"

namespace {

using namespace dinput;

constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmMouseMove = 0x0200;
/// Mouse-cursor states the menus ask for.
constexpr int kCursorNormal = 0, kCursorOverMenu = 1, kCursorOverTarget = 2;

// The key table in its scan order: the key tested and the key it counts as.
struct KeyEntry {
  uint8_t code;
  uint8_t acts;
  bool onPress;  // fires on the frame it goes down, not while held
};
// The first entry that fires ends the scan, so with Up and Left both held, Up acts.
constexpr KeyEntry kKeyTable[] = {
    {DIK_UP, DIK_UP, false},        {DIK_NUMPAD8, DIK_UP, false},    {DIK_DOWN, DIK_DOWN, false},
    {DIK_NUMPAD2, DIK_DOWN, false}, {DIK_LEFT, DIK_LEFT, false},     {DIK_NUMPAD4, DIK_LEFT, false},
    {DIK_RIGHT, DIK_RIGHT, false},  {DIK_NUMPAD6, DIK_RIGHT, false}, {DIK_PRIOR, DIK_PRIOR, false},
    {DIK_NEXT, DIK_NEXT, false},    {DIK_RETURN, DIK_RETURN, true},  {DIK_NUMPADENTER, DIK_NUMPADENTER, true},
    {DIK_ESCAPE, DIK_ESCAPE, true}, {DIK_BACK, DIK_BACK, true},      {DIK_SPACE, DIK_SPACE, true},
};

// DirectInput reports a held key or button in the high bit of its byte.
bool Down(uint8_t b) { return (b & 0x80) != 0; }

// Right and bottom are exclusive, so an all-zero rectangle holds no point; scroll parts that were
// not drawn therefore cannot be hit.
bool Inside(const win32::RECT& r, win32::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// x goes into the low 16 bits and y into the high ones, so (3, 2) becomes 0x00020003. A negative
// coordinate keeps only its low 16 bits and must be sign-extended by the reader.
intptr_t PackPointer(win32::POINT p) {
  return intptr_t(uint32_t(uint16_t(p.x)) | uint32_t(uint16_t(p.y)) << 16);
}

// While the window is inactive both coordinates are kListMenuNoPointer, so that no menu reacts to
// a pointer used elsewhere.
win32::POINT PointerPosition() {
  ListMenuHost& host = GetListMenuHost();
  if (!host.WindowActive()) return win32::POINT{kListMenuNoPointer, kListMenuNoPointer};
  return host.Pointer();
}

// A press of the latest poll: taken when the menus take the input; a hidden or inert menu, which is not the
// screen on top, only looks at it and leaves it to the readers below.
bool Pressed(DIApplication& in, bool takes, PressKind kind, int code) {
  return takes ? in.TakePress(kind, code) : in.PeekPress(kind, code);
}

bool IsArrow(int key) { return key == DIK_UP || key == DIK_DOWN || key == DIK_LEFT || key == DIK_RIGHT; }

}  // namespace

// Returns 0 for every message, handled or not. The window's destruction releases the shared
// default frame textures.
int CListMenu::WindowMessageHook(uint32_t message) {
  ListMenuModule& m = ListMenus();
  if (message == kWmDestroy) {
    for (auto& t : m.defaultFrame) t.reset();
  } else if (message == kWmMouseMove && !m.menus.empty()) {
    ListMenuHost& host = GetListMenuHost();
    host.SetCursorState(kCursorOverMenu);
    // The steps of the program's glide to a cursor are no hover: they would take every row they cross, and a
    // Return pressed meanwhile would answer with one the player never pointed at. Where it lands is.
    if (g_cursorTargetX >= 0 && g_cursorTargetY >= 0 && host.WindowActive()) {
      const win32::POINT at = host.Pointer();
      if (host.PutByProgram() && (at.x != g_cursorTargetX || at.y != g_cursorTargetY)) return 0;
    }
    OnMouseMove();
  }
  return 0;
}

// Finds the menu under the pointer, tells it, and then moves its cursor to the row there, making
// that menu active if it was not. Each notification may delete menus or change the active one, so
// the state is checked again after it.
void CListMenu::OnMouseMove() {
  ListMenuModule& m = ListMenus();
  const win32::POINT at = PointerPosition();
  auto onMenu = [&](const CListMenu& menu) {
    return Inside(menu.outer, at) || Inside(menu.upMarkRect, at) || Inside(menu.downMarkRect, at) ||
           Inside(menu.thumbRect, at);
  };
  std::shared_ptr<CListMenu> active = KeepListMenu(m.active);
  std::shared_ptr<CListMenu> under;
  // The active menu is tried first and so wins where menus overlap.
  if (active && onMenu(*active)) {
    under = active;
  } else {
    // Menus of a lower level than the active one do not react to the pointer.
    const int level = active ? active->level : 0;
    for (const auto& menu : CListMenu::Menus()) {
      if (menu->level < level || (menu->style & (list_style::kNoCursor | list_style::kInert))) continue;
      if (onMenu(*menu)) {
        under = menu;
        break;
      }
    }
  }
  if (!under) return;
  under->Notify(Inside(under->outer, at) ? list_notify::kPointerOver : list_notify::kPointerOverScrollPart,
                PackPointer(at));
  // The row is taken only if the handler left both menus alive and the active one in place.
  if (!Exists(active.get()) || !Exists(under.get()) || m.active != active.get()) return;
  if (under->style & (list_style::kNoCursor | list_style::kInert)) return;
  // A modal menu does not give up its place to another one by mere hovering.
  if (under != active && (active->style & list_style::kModal)) return;
  if (under->items.empty() || !Inside(under->inner, at) || under->itemHeight <= 0) return;
  // With rows of 20, a scrollOffset of 40 and the pointer 25 pixels below the inner top, 65 / 20
  // gives row 3.
  const int row = (at.y - under->inner.top + under->scrollOffset) / under->itemHeight;
  bool reached = false;
  if (row >= 0 && size_t(row) < under->items.size()) {
    // Over an unselectable row the cursor stays where it was, and the menu is not activated
    // either.
    if (under->items[size_t(row)].flags & list_item_flag::kUnselectable) return;
    reached = row != under->cursor;
    under->cursor = row;
  }
  if (under != active) {
    // The menu losing the pointer hears of it with -1 before the new one is activated and told its
    // own cursor.
    active->Notify(list_notify::kCursorMoved, -1);
    if (!Exists(under.get())) return;
    under->Activate();
    if (!Exists(under.get())) return;
    under->Notify(list_notify::kCursorMoved, under->cursor);
    ResetHint();
  } else if (reached) {
    // Sent only when the row changed, so moving about inside one row neither repeats the message
    // nor restarts the hint's delay.
    under->Notify(list_notify::kCursorMoved, under->cursor);
    ResetHint();
  }
}

bool CListMenu::TakesInput() {
  const CListMenu* active = ListMenus().active;
  return Exists(active) && !(active->style & (list_style::kHidden | list_style::kInert));
}

// One frame's input for the active menu. Keyboard, pad, mouse and scroll marks are reduced to one
// key, and wheel and thumb to a number of rows in move; the key then adds its own rows, and
// MoveCursor takes the sum once at the end. A nonzero answer from a handler cancels the built-in
// step.
void CListMenu::UpdateAll(double elapsed) {
  ListMenuModule& m = ListMenus();
  // The active menu is the screen on top: it reads the poll's presses first, and whatever it leaves is
  // taken with it, so nothing below (the scene, the story) reads a press made to the menu, even one that
  // closed it.
  struct HoldPoll {
    // Read once, before any handler can change the menu; the destructor then acts on every return
    // path below.
    bool holds;
    ~HoldPoll() {
      if (holds && DIapp) DIapp->TakePoll();
    }
  } hold{TakesInput()};
  if (m.menus.empty()) return;
  const MenuSettings& settings = GetMenuSettings();
  m.sinceCursorMoved += elapsed;
  // Counted in milliseconds and held at 0, the value at which a hint may appear.
  m.hintCountdown = std::max(0, m.hintCountdown - int(elapsed * 1000));
  for (const auto& menu : m.menus) menu->style &= ~list_style::kDrawn;
  // A press acts on what is under the pointer now: a move whose message still waits behind the press (a
  // click right after the pointer jumped) is taken first, so the cursor is on the pointer's row.
  if (DIapp && DIapp->PeekPress(PressKind::kMouseButton, 0)) OnMouseMove();
  // The reference keeps the object alive through the handlers, so menu stays a valid pointer even
  // once gone() reports it deleted.
  std::shared_ptr<CListMenu> keep = KeepListMenu(m.active);
  if (!keep) return;
  CListMenu* menu = keep.get();
  auto gone = [&] { return !Exists(menu); };
  DIApplication* in = DIapp.get();
  auto PadButtonPressed = [&](DIApplication& d, int button) {
    return Pressed(d, hold.holds, PressKind::kPadButton, button);
  };

  // Keyboard.
  int key = 0;
  bool pointerDriven = false;
  if (in) {
    for (const KeyEntry& entry : kKeyTable) {
      // Direction and page keys act while held and are slowed by the repeat step below; the others
      // need a fresh press.
      const bool down = Down(in->Keyboard[entry.code]);
      const bool fires = entry.onPress ? Pressed(*in, hold.holds, PressKind::kKey, entry.code) : down;
      if (!fires) continue;
      key = entry.acts;
      break;
    }
    if (key == DIK_UP || key == DIK_DOWN) menu->style |= list_style::kVerticalMove;
  }

  // Pad.
  if (in && (in->DeviceFlags & kInputPadSetUp)) {
    int32_t x = in->Pad.CombinedX, y = in->Pad.CombinedY;
    // A direction needs more than nine tenths of the axis, and less than half of that counts as
    // rest. With AxisMaximum 1000, values below 450 become 0 and only those beyond 900 act.
    const int32_t t = in->AxisMaximum * 9 / 10;
    if (std::abs(x) < t / 2) x = 0;
    if (std::abs(y) < t / 2) y = 0;
    // A diagonal is reduced to its stronger axis, the vertical one on a tie, so x 950 with y 920
    // means Right alone.
    if (x != 0 && y != 0) {
      if (std::abs(x) > std::abs(y))
        y = 0;
      else
        x = 0;
    }
    // Left and right give way to a keyboard key, whereas up and down below replace it.
    if (key == 0) {
      if (x < -t) key = DIK_LEFT;
      if (x > t) key = DIK_RIGHT;
    }
    if (y < -t || y > t) {
      key = y < -t ? DIK_UP : DIK_DOWN;
      menu->style |= list_style::kVerticalMove;
    }
    // Later tests overwrite earlier ones, so when several buttons are pressed together, the page
    // buttons win.
    if (PadButtonPressed(*in, 0) || PadButtonPressed(*in, 3)) key = DIK_RETURN;
    if (PadButtonPressed(*in, 1) || PadButtonPressed(*in, 2)) key = DIK_ESCAPE;
    if (PadButtonPressed(*in, 4) || PadButtonPressed(*in, 6)) {
      key = DIK_PRIOR;
      menu->style |= list_style::kVerticalMove;
    }
    if (PadButtonPressed(*in, 5) || PadButtonPressed(*in, 7)) {
      key = DIK_NEXT;
      menu->style |= list_style::kVerticalMove;
    }
  }

  // Input block: the keys that opened a menu do not act on it.
  int cursorState = kCursorNormal;
  // The block ends with the first frame in which neither keyboard nor pad gives a key.
  if (key == 0) {
    m.inputBlock = false;
    cursorState = kCursorOverMenu;
  } else if (m.inputBlock) {
    return;
  }

  // Pointer, wheel and scroll zones.
  const win32::POINT at = PointerPosition();
  // Without an input device both values are 0, which switches the wheel off below.
  const int32_t threshold = in ? in->WheelHalfNotch : 0;
  const int32_t unit = in ? in->WheelNotch : 0;
  const int32_t rest = ListMenuWheelRest();
  const bool wheel = settings.wheelEnable != 0 && threshold > 0 && unit > 0;
  if (wheel) {
    if (menu->style & (list_style::kNoCursor | list_style::kHidden | list_style::kInert))
      menu->wheelAccumulator = rest;
    else
      menu->wheelAccumulator += in->Mouse.Wheel;
  }
  int zone = kDragNone;
  if (Inside(menu->upMarkRect, at)) zone = kDragUpMark;
  if (Inside(menu->downMarkRect, at)) zone = kDragDownMark;
  if (Inside(menu->thumbRect, at)) zone = kDragThumb;
  win32::RECT cursorRow{};
  const bool onCursorRow = menu->GetItemRect(&cursorRow, -1) && Inside(cursorRow, at);
  if (zone != kDragNone || onCursorRow) cursorState = kCursorOverTarget;

  // Mouse buttons.
  if (in) {
    const bool left = Down(in->Mouse.Buttons[0]);
    if (Pressed(*in, hold.holds, PressKind::kMouseButton, 0)) {
      if (!menu->items.empty()) {
        // Where inside the thumb the pointer took hold, so that the drag does not make the thumb
        // jump to the pointer.
        m.grabOffset = at.y == kListMenuNoPointer ? 0 : at.y - menu->thumbRect.top;
        m.dragMode = zone;
        const uint32_t itemFlags =
            menu->items[size_t(std::clamp(menu->cursor, 0, int(menu->items.size()) - 1))].flags;
        // A press away from the cursor row, or on an item that cannot be decided, chooses nothing.
        // Only a modal or cursorless menu hears of it, as a decision for -1, and a nonzero answer
        // ends the step.
        if (!onCursorRow || (itemFlags & (list_item_flag::kUnselectable | list_item_flag::kNoDecide))) {
          if ((menu->style & (list_style::kModal | list_style::kNoCursor)) &&
              !(menu->style & list_style::kInert)) {
            if (menu->Notify(list_notify::kDecide, -1) != 0 || gone()) return;
          }
        } else {
          // A press on the cursor row acts as Return and takes the same path as the key.
          key = DIK_RETURN;
          zone = kDragNone;
        }
      }
    } else if (left) {
      // A held button works a mark only while the pointer stays on the part where it was pressed.
      // The thumb's drag goes by dragMode instead and continues when the pointer slips off.
      if (zone != m.dragMode) zone = kDragNone;
    } else {
      m.dragMode = kDragNone;
      zone = kDragNone;
    }
    if (zone == kDragUpMark || zone == kDragDownMark) {
      key = zone == kDragUpMark ? DIK_UP : DIK_DOWN;
      pointerDriven = true;
    }
    if (Pressed(*in, hold.holds, PressKind::kMouseButton, 1)) key = DIK_ESCAPE;
  }

  // Wheel steps.
  int move = 0;
  if (wheel && (menu->wheelAccumulator > threshold || menu->wheelAccumulator < -threshold)) {
    const int32_t accumulator = menu->wheelAccumulator;
    // The sum is rounded to whole notches, at least one. With a threshold of 60 and a unit of 120,
    // 240 gives 300 / 120 = 2; a positive turn means up, so steps becomes -2.
    int steps = std::max(1, (std::abs(accumulator) + threshold) / unit);
    if (accumulator > 0) steps = -steps;
    if (menu->Notify(list_notify::kWheel, steps) == 0 && !gone()) {
      // View and cursor move by the same number of rows, so the cursor keeps its place on the
      // screen.
      menu->scrollOffset += steps * menu->itemHeight;
      menu->style |= list_style::kVerticalMove;
      move += steps;
    }
    if (gone()) return;
    // Reset even when the handler kept the steps for itself, so that one turn is not counted
    // twice.
    menu->wheelAccumulator = accumulator > 0 ? -rest : rest;
  }
  // The wheel may have pushed the offset past either end.
  menu->ClampScroll();

  // Thumb drag.
  if (m.dragMode == kDragThumb) {
    const int32_t thumbHeight = menu->thumbRect.bottom - menu->thumbRect.top;
    const int32_t track = (menu->outer.bottom - menu->outer.top) - thumbHeight;
    const int32_t range =
        menu->heightSetting == kListMenuAuto ? 0 : menu->measuredHeight - menu->heightSetting;
    // 64-bit: the pointer of an inactive window is far outside any menu.
    const int64_t wanted = int64_t(at.y) - menu->outer.top - m.grabOffset;
    const int32_t position = int32_t(std::clamp<int64_t>(wanted, 0, std::max(0, track)));
    const int32_t ih = menu->itemHeight;
    if (track > 0) {
      // The position on the track maps to the scroll range in proportion: 50 of 200 over a range
      // of 400 gives 100. Without free scrolling this is rounded to a whole row, so rows of 30
      // make it 90.
      menu->scrollOffset = int32_t(int64_t(position) * range / track);
      if (!(menu->style & list_style::kFreeScroll) && ih > 0)
        menu->scrollOffset = ih * int32_t(double(menu->scrollOffset) / ih + 0.5);
    }
    if (ih > 0) {
      // Counts the rows by which the cursor must follow the view. With rows of 20, scrollOffset
      // 100, a view of 60 and the cursor on 2, it needs 3 rows to reach row 5, the first one
      // shown.
      int rows = 0;
      while ((menu->cursor + rows) * ih < menu->scrollOffset) ++rows;
      while ((menu->cursor + rows + 1) * ih > menu->scrollOffset + menu->InnerHeight() &&
             menu->cursor + rows > 0)
        --rows;
      move += rows;
    }
    // Keys do nothing while the thumb is dragged.
    key = 0;
  }

  // Key repeat.
  if (key == m.previousKey) {
    // Return does not repeat, so holding it cannot decide again in the menu that opens next.
    if (key == DIK_RETURN || key == DIK_NUMPADENTER) {
      key = 0;
    } else if (key != 0) {
      // A new key acts at once, then after RepeatDelay, then once per interval.
      m.repeatTimer -= elapsed;
      if (m.repeatTimer > 0) {
        key = 0;
      } else {
        // The fallback also keeps an interval of 0 from making the loop below endless. After a
        // long frame the timer is refilled several times, but the key acts once.
        const double interval = in && in->RepeatInterval > 0 ? in->RepeatInterval : 0.05;
        while (m.repeatTimer <= 0) m.repeatTimer += interval;
      }
    }
  } else {
    m.previousKey = key;
    m.repeatTimer = in ? in->RepeatDelay : 0;
  }

  GetListMenuHost().SetCursorState(cursorState);
  if (gone()) return;
  if ((menu->style & (list_style::kPointerJumps | list_style::kVerticalMove)) && m.dragMode == kDragNone) {
    // Asks the next drawing to put the pointer on the cursor bar.
    if (IsArrow(key)) menu->style |= list_style::kPlacePointer;
  } else if (key != 0) {
    // Any other key action drops a glide still under way.
    g_cursorTargetX = g_cursorTargetY = -1;
  }

  // Act on the key.
  const int ih = menu->itemHeight;
  const int rowsInView = ih > 0 ? menu->InnerHeight() / ih : 0;
  switch (key) {
    case DIK_ESCAPE:
    case DIK_BACK:
    case DIK_SPACE:
      if (!(menu->style & list_style::kInert)) menu->Notify(list_notify::kCancel, menu->cursor);
      break;
    case DIK_RETURN:
    case DIK_NUMPADENTER:
      if (!menu->items.empty() && !(menu->style & list_style::kInert) && menu->cursor >= 0 &&
          size_t(menu->cursor) < menu->items.size() &&
          !(menu->items[size_t(menu->cursor)].flags &
            (list_item_flag::kUnselectable | list_item_flag::kNoDecide)))
        menu->Notify(list_notify::kDecide, menu->cursor);
      break;
    case DIK_UP:
      if (pointerDriven && (menu->Notify(list_notify::kUpMarkHeld, menu->cursor) != 0 || gone())) break;
      if (menu->Notify(list_notify::kUp, menu->cursor) != 0 || gone()) break;
      // In scroll mode the cursor goes to the row just above the view: with scrollOffset 100, rows
      // of 20 and the cursor on 7, move is 5 - 7 - 1 = -3, which leads to row 4.
      if ((menu->style & list_style::kScrollMode) && ih > 0)
        move += menu->scrollOffset / ih - menu->cursor - 1;
      else
        move += -1;
      break;
    case DIK_DOWN:
      if (pointerDriven && (menu->Notify(list_notify::kDownMarkHeld, menu->cursor) != 0 || gone())) break;
      if (menu->Notify(list_notify::kDown, menu->cursor) != 0 || gone()) break;
      if ((menu->style & list_style::kScrollMode) && ih > 0) {
        const int32_t height =
            menu->heightSetting == kListMenuAuto ? menu->InnerHeight() : menu->heightSetting;
        // The counterpart goes to the first row below the view: a height of 60 in the same case
        // gives 3 + 5 - 7 = 1, which leads to row 8.
        move += height / ih + menu->scrollOffset / ih - menu->cursor;
      } else {
        move += 1;
      }
      break;
    case DIK_PRIOR:
      if (menu->Notify(list_notify::kPageUp, menu->cursor) == 0 && !gone()) move += -rowsInView;
      break;
    case DIK_NEXT:
      if (menu->Notify(list_notify::kPageDown, menu->cursor) == 0 && !gone()) move += rowsInView;
      break;
    case DIK_LEFT:
      // Left and right have no built-in effect; the handler gives them their meaning.
      menu->Notify(list_notify::kLeft, menu->cursor);
      break;
    case DIK_RIGHT:
      menu->Notify(list_notify::kRight, menu->cursor);
      break;
    default:
      break;
  }
  if (gone()) return;

  if (move != 0) {
    const int before = menu->cursor;
    menu->MoveCursor(move);
    if (gone()) return;
    // If the cursor could not move, the view scrolls by the same rows instead, held within its
    // limits.
    if (menu->cursor == before) {
      menu->scrollOffset += move * ih;
      menu->ClampScroll();
    }
  }

  // Hint balloon of the cursor item.
  const bool hiddenOrInert = (menu->style & (list_style::kHidden | list_style::kInert)) != 0;
  if (m.hint && (!settings.balloonEnable || hiddenOrInert)) {
    // Taken out of the module first, so that m.hint is already empty while the balloon is deleted.
    auto hint = std::move(m.hint);
    CBalloon::Delete(hint.get());
  }
  if (!m.hint && settings.balloonEnable && !menu->items.empty() && m.hintCountdown == 0 &&
      menu->cursor >= 0 && size_t(menu->cursor) < menu->items.size() &&
      !menu->items[size_t(menu->cursor)].annotation.empty() && menu->InnerWidth() > 0 && !hiddenOrInert) {
    // Placed at the middle of the menu and the top of the cursor's row: inner.top 100, cursor 4,
    // rows of 20 and scrollOffset 60 give y 120.
    m.hint = CBalloon::NewText((menu->inner.left + menu->inner.right) / 2,
                               menu->inner.top + menu->cursor * ih - menu->scrollOffset,
                               menu->items[size_t(menu->cursor)].annotation.c_str(), nullptr);
  }

  // Set before kFrame so that its handler can read the time; a nonzero answer leaves the value
  // standing.
  menu->frameTime = elapsed;
  if (menu->Notify(list_notify::kFrame, menu->cursor) == 0 && !gone()) menu->frameTime = 0;
}
