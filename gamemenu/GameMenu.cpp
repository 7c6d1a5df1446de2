/*
 * Keeps the set of open menu windows and turns a grid layout into the lists that make up each
 * window: a frame, header lines and item lists. A raw window pointer is valid only while it is in
 * the shared list of open windows, so code that has run a callback looks it up again before using
 * it. List events pass through one shared callback, which handles vertical movement, steps between
 * lists and between windows linked in a ring, and forwards the rest to the window's own callback.
 * Closing a window closes its ring and their children. Message boxes and a reference-counted icon
 * sheet build on the same state.
 */
#include "gamemenu/GameMenu.h"

#include <algorithm>
#include <cmath>

#include "app/Cursor.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "gamemenu/GameMenuServices.h"
#include "menu/Balloon.h"
#include "menu/ListMenuModule.h"
#include "platform/dinput/KeyCodes.h"

namespace gamemenu {

namespace {

struct GameMenuState {
  // Open windows, oldest first. The constructor adds a window and the destructor removes it; being
  // in here is what IsOpenGameMenu tests.
  std::vector<CGameMenu*> windows;
  /// Windows in their destructor: their lists still report code 20 to them.
  std::vector<CGameMenu*> closing;
  // The list that was active when the menus were suspended. The shared pointer keeps the object
  // alive until RestoreGameMenus takes it back.
  std::shared_ptr<CListMenu> suspendedActive;
  int iconReferences = 0;
  // Counts up with each Build, so a window built later gets a higher drawing group.
  int order = 0;
};

GameMenuState& GameMenus() {
  static GameMenuState state;
  return state;
}

// Holding the pointer is not enough: the list module may have dropped the list already, so it is
// asked as well.
bool GameMenuListLive(const std::shared_ptr<CListMenu>& list) { return list && CListMenu::Exists(list.get()); }

bool GameMenuInside(const win32::RECT& r, int32_t x, int32_t y) {
  // Right and bottom are exclusive: with left 10 and right 20, x 19 is inside and 20 is not.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A negative setting leaves the value to the list menu's own placement.
int32_t GameMenuSetting(int value, int32_t pixels) { return value < 0 ? kListMenuAuto : pixels; }

// The ring of a window, itself first, following next pointers while they lead to open windows.
std::vector<CGameMenu*> GameMenuRing(CGameMenu* window) {
  std::vector<CGameMenu*> ring{window};
  for (CGameMenu* w = window->next; w && w != window && IsOpenGameMenu(w); w = w->next) {
    // Ends the walk if the links loop without returning to the start: A to B to C to B stops after
    // A, B, C.
    if (std::find(ring.begin(), ring.end(), w) != ring.end()) break;
    ring.push_back(w);
  }
  return ring;
}

bool InGameMenuRing(const CGameMenu* window) { return window->prev || window->next; }

// Activates the current list of a window.
void ActivateGameMenuWindow(CGameMenu* window) {
  if (IsOpenGameMenu(window)) window->SelectList(window->currentList);
}

bool GameMenuItemSkipped(CListMenu* list, int row) {
  // A row beyond the end counts as not skipped, so a shorter neighbouring list can still be
  // entered from a lower row.
  return list && row >= 0 && size_t(row) < list->items.size() &&
         (list->GetItem(row).flags & game_item_flag::kSkipped);
}

}  // namespace

// ---- placement ----

GameMenuPlacement PlaceGameMenu(const GameMenuLayout& layout, const LayoutView& view) {
  // Turns grid units into pixels. A column is 20 and a row 24 pixels at scale 1, so at scale 1.5
  // they are 30 and 36. The offsets are fractions of 24 in both directions.
  GameMenuPlacement p;
  const double s = view.scale;
  const double unit = 20.0 * s;
  p.rowHeight = int32_t(24.0 * s);
  const int count = std::max(1, layout.listCount);
  int32_t offsetX = int32_t(layout.columnOffset * 24.0 * s);
  int32_t offsetY = int32_t(layout.rowOffset * 24.0 * s);
  const int32_t widthPixels = int32_t(layout.width * unit);
  const int32_t heightPixels = layout.rows * p.rowHeight;
  int column = layout.column, row = layout.row;

  // Without a title there is a single item rectangle and no header or frame, whatever the list
  // count. Negative settings are passed on as kListMenuAuto.
  if (!layout.title) {
    p.frame = {};
    p.items.push_back({GameMenuSetting(column, int32_t(view.left + column * unit + offsetX)),
                       GameMenuSetting(row, view.top + row * p.rowHeight + offsetY),
                       GameMenuSetting(layout.width, widthPixels), GameMenuSetting(layout.rows, heightPixels)});
    p.column = column;
    p.row = row;
    return p;
  }
  p.titled = true;
  p.centredTitle = layout.title[0] == '+';
  // Centres across all lists. With a view 640 wide and one list of 25 at scale 1, 140 pixels are
  // left over, so free is 70: column 3 and an offset of 10.
  if (column < 0) {
    const int32_t free = (view.width - int32_t(layout.width * unit * count)) / 2;
    column = int(free / unit);
    // The remainder is already in pixels: carried as it is, the window sits in the middle at any scale.
    offsetX += int32_t(free - column * unit);
  }
  // The extra row is the header's. A view 480 high and 6 rows of 24 leave 312, so free is 156: row
  // 6 and 12 pixels of offset.
  if (row < 0 && p.rowHeight > 0) {
    const int32_t free = (view.height - (layout.rows + 1) * p.rowHeight) / 2;
    row = free / p.rowHeight;
    offsetY += free % p.rowHeight;
  }
  p.column = column;
  p.row = row;
  for (int i = 0; i < count; ++i) {
    const int32_t x = int32_t(view.left + offsetX + column * unit + i * layout.width * unit);
    const int32_t y = view.top + offsetY + row * p.rowHeight;
    p.headers.push_back({x, y, widthPixels, heightPixels});
    // Items start one row and 6 scaled pixels below the header, 30 pixels at scale 1.
    p.items.push_back({x, view.top + offsetY + (row + 1) * p.rowHeight + int32_t(6.0 * s), widthPixels,
                       heightPixels});
  }
  p.frame = {int32_t(view.left + offsetX + column * unit), view.top + offsetY + row * p.rowHeight,
             int32_t(layout.width * unit * count), (layout.rows + 1) * p.rowHeight};
  return p;
}

// ---- the window ----

CGameMenu::CGameMenu(CGameMenu* parentWindow) : parent(parentWindow) {
  // The parent is dereferenced here, so it must be open or null. A parent remembers one child, the
  // latest.
  if (parent) parent->child = this;
  GameMenus().windows.push_back(this);
}

CGameMenu::~CGameMenu() {
  auto& windows = GameMenus().windows;
  // Leaves the open list before anything else, so code called during the rest of the destructor no
  // longer finds this window open.
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  // A newer child may have taken the place in the meantime; its link is left alone.
  if (IsOpenGameMenu(parent) && parent->child == this) parent->child = nullptr;
  // Nothing open keeps a pointer to a window that is gone.
  for (CGameMenu* w : windows) {
    if (w->parent == this) w->parent = nullptr;
    if (w->child == this) w->child = nullptr;
    if (w->prev == this) w->prev = nullptr;
    if (w->next == this) w->next = nullptr;
  }
  if (helpBalloon) CBalloon::Delete(helpBalloon.get());
  helpBalloon.reset();
  auto& closing = GameMenus().closing;
  // Lets GameMenuListCallback recognise the window while its lists go, so that the end of the
  // current list still reaches the window's callback.
  closing.push_back(this);
  DestroyLists();
  closing.erase(std::remove(closing.begin(), closing.end(), this), closing.end());
  // A box closed by anything but its own answer still finishes what its opener started.
  if (completion) {
    GameMenuCompletion run = std::move(completion);
    completion = nullptr;
    run();
  }
}

void CGameMenu::DestroyLists() {
  // Works on copies because deleting a list runs callbacks. The members keep their pointers, which
  // GameMenuListCallback needs in order to tell whether the list that ended was the current one.
  std::vector<std::shared_ptr<CListMenu>> lists;
  lists.push_back(frameList);
  lists.insert(lists.end(), headerLists.begin(), headerLists.end());
  lists.insert(lists.end(), itemLists.begin(), itemLists.end());
  for (const auto& list : lists)
    if (GameMenuListLive(list)) CListMenu::Delete(list.get());
}

// Covers headers and item lists. The frame is not touched, so CloseAllGameMenus switches it off
// itself.
void CGameMenu::SetInputEnabled(bool enable) {
  for (size_t i = 0; i < std::max(itemLists.size(), headerLists.size()); ++i)
    SetListEnabled(int(i), enable, kInputOffStyle);
}

CListMenu* CGameMenu::ItemList(int index) const {
  if (index < 0 || size_t(index) >= itemLists.size() || !GameMenuListLive(itemLists[size_t(index)])) return nullptr;
  return itemLists[size_t(index)].get();
}

CListMenu* CGameMenu::HeaderList(int index) const {
  if (index < 0 || size_t(index) >= headerLists.size() || !GameMenuListLive(headerLists[size_t(index)]))
    return nullptr;
  return headerLists[size_t(index)].get();
}

CListMenu* CGameMenu::FrameList() const { return GameMenuListLive(frameList) ? frameList.get() : nullptr; }

CListMenu* CGameMenu::Build(const GameMenuLayout& layout) {
  DestroyLists();
  frameList.reset();
  // Up and down are handled by GameMenuVertical, so the list's own vertical movement is taken out
  // of the style. A window with a parent is made modal.
  uint32_t style = layout.style & ~uint32_t(list_style::kVerticalMove);
  if (parent) style |= list_style::kModal;
  listCount = std::max(1, layout.listCount);
  headerLists.assign(size_t(listCount), nullptr);
  itemLists.assign(size_t(listCount), nullptr);
  savedCursors.assign(size_t(listCount), {0, 0});

  const LayoutView view = Services().View();
  const GameMenuPlacement p = PlaceGameMenu(layout, view);
  column = p.column;
  row = p.row;
  width = layout.width;
  rows = layout.rows;
  // Captures nothing and gets the window as a raw user pointer, which the shared callback looks up
  // before use.
  auto shared = [](CListMenu* list, int code, intptr_t index, void* user) {
    return GameMenuListCallback(list, code, index, static_cast<CGameMenu*>(user));
  };

  if (!p.titled) {
    const GameMenuRect& r = p.items[0];
    itemLists[0] = CListMenu::Create(r.x, r.y, r.width, r.height, p.rowHeight, shared, this, style);
  } else {
    const std::string title = p.centredTitle ? std::string(layout.title + 1) : std::string(layout.title);
    for (int i = 0; i < listCount; ++i) {
      const GameMenuRect& h = p.headers[size_t(i)];
      headerLists[size_t(i)] = CListMenu::Create(h.x, h.y, h.width, h.height, p.rowHeight, nullptr, nullptr, kHeaderStyle);
      if (CListMenu* header = headerLists[size_t(i)].get()) {
        CListMenuItem item;
        item.flags = p.centredTitle ? 14u : 10u;
        // Only the first header shows the title, but each one gets an item, because SetListTitle
        // can change an item but does not add one.
        item.text = i == 0 ? title : "";
        item.color = kTitleColour;
        header->AddItem(item);
      }
      const GameMenuRect& r = p.items[size_t(i)];
      itemLists[size_t(i)] =
          CListMenu::Create(r.x, r.y, r.width, r.height, p.rowHeight, shared, this, style | kItemListStyleBits);
    }
    frameList = CListMenu::Create(p.frame.x, p.frame.y, p.frame.width, p.frame.height, p.rowHeight, nullptr,
                                  nullptr, kFrameStyle);
  }

  const double s = view.scale;
  FontStyle itemFont = g_listMenuFont;
  // Item text follows the layout's font scale; header text keeps the full 20 scaled pixels.
  itemFont.LogFont.lfHeight = int32_t(layout.fontScale * 20.0 * s);
  FontStyle headerFont = g_listMenuFont;
  headerFont.LogFont.lfHeight = int32_t(20.0 * s);
  for (const auto& list : itemLists)
    if (list) list->SetFont(itemFont);
  for (const auto& list : headerLists)
    if (list) list->SetFont(headerFont);

  const int order = ++GameMenus().order;
  // Frame, headers and items of a window share one group. A single list without a title stays in
  // group 0.
  const int drawOrder = p.titled || listCount > 1 ? order : 0;
  if (frameList) frameList->drawGroup = drawOrder;
  for (const auto& list : headerLists)
    if (list) list->drawGroup = drawOrder;
  for (const auto& list : itemLists)
    if (list) list->drawGroup = drawOrder;
  // Set after the lists exist, so events raised while they are being created do not reach this
  // layout's callback on a first build.
  callback = layout.callback;
  currentList = 0;
  return itemLists[0].get();
}

CGameMenu* CGameMenu::Find(const std::string& wanted) {
  // The oldest window with the name wins if several share it.
  for (CGameMenu* w : GameMenus().windows)
    if (w->name == wanted) return w;
  return nullptr;
}

void CGameMenu::SelectList(int index) {
  // Remembered even when the list is missing, so currentList may name a list that ItemList does
  // not return.
  currentList = index;
  CListMenu* list = ItemList(index);
  if (!list) return;
  // A list taken up with its cursor on a line the cursor skips (a display-only first line) would show no
  // cursor bar and no help until a key moved it: the list's own move of 0 puts it on the next line it can rest on.
  if (GameMenuItemSkipped(list, list->cursor)) list->MoveCursor(0);
  list->Activate();
}

void CGameMenu::SetListTitle(const char* text, int index) {
  // A negative index means the current list. A window without headers ignores the call.
  CListMenu* header = HeaderList(index < 0 ? currentList : index);
  if (header && !header->items.empty()) header->items[0].SetText(text);
}

CListMenuItem* CGameMenu::FindItemByValue(int32_t value) {
  // Searches the lists in order and returns the first match, so a value shared by several lines
  // reaches only the first. The pointer refers to the list's own item.
  for (const auto& list : itemLists) {
    if (!GameMenuListLive(list)) continue;
    for (CListMenuItem& item : list->items)
      if (item.value == value) return &item;
  }
  return nullptr;
}

void CGameMenu::SetItemText(int32_t value, const char* text) {
  if (CListMenuItem* item = FindItemByValue(value)) item->SetText(text);
}

void CGameMenu::MoveCursorToValue(int32_t value) {
  for (const auto& list : itemLists) {
    if (!GameMenuListLive(list)) continue;
    for (size_t i = 0; i < list->items.size(); ++i) {
      if (list->items[i].value != value) continue;
      // Moves the cursor within its list but leaves currentList and the active list as they are.
      list->MoveCursorTo(int(i));
      return;
    }
  }
}

void CGameMenu::ClearHighlight() {
  std::shared_ptr<CListMenu> list = highlightList.lock();
  // The list may have gone or become shorter since the highlight was set; then there is no colour
  // to restore and the record is simply dropped.
  if (GameMenuListLive(list) && highlightIndex >= 0 && size_t(highlightIndex) < list->items.size())
    list->items[size_t(highlightIndex)].color = savedColour;
  highlightList.reset();
  highlightIndex = -1;
}

void CGameMenu::HighlightItem(CListMenu* list, int index) {
  // Has to come before the colour is saved. Highlighting the same line twice would otherwise save
  // the highlight colour and lose the original.
  ClearHighlight();
  std::shared_ptr<CListMenu> kept = KeepListMenu(list);
  if (!kept || index < 0 || size_t(index) >= kept->items.size()) return;
  highlightList = kept;
  highlightIndex = index;
  savedColour = kept->items[size_t(index)].color;
  kept->items[size_t(index)].color = kHighlightColour;
}

int CGameMenu::HighlightValue(int32_t value) {
  for (const auto& list : itemLists) {
    if (!GameMenuListLive(list)) continue;
    for (size_t i = 0; i < list->items.size(); ++i) {
      if (list->items[i].value != value) continue;
      HighlightItem(list.get(), int(i));
      return int(i);
    }
  }
  // A value that is not found also removes the previous highlight.
  ClearHighlight();
  return -1;
}

void CGameMenu::ReactivateList() {
  ClearHighlight();
  SelectList(currentList);
}

void CGameMenu::SetListEnabled(int index, bool enable, uint32_t styleBits) {
  // Setting the bits disables and clearing them enables. Header and items change together, and a
  // missing one is skipped.
  for (CListMenu* list : {ItemList(index), HeaderList(index)}) {
    if (!list) continue;
    if (enable)
      list->style &= ~styleBits;
    else
      list->style |= styleBits;
  }
}

int CGameMenu::Notify(CListMenu* list, int code, intptr_t index) {
  if (!callback) return 0;
  // The callback may close this window: it works on its own copy.
  GameMenuCallback run = callback;
  // The window may be deleted when this returns, so callers that go on using it check
  // IsOpenGameMenu first.
  return run(list, code, index, this);
}

void CGameMenu::CreateHelpBalloon() {
  if (helpBalloon) CBalloon::Delete(helpBalloon.get());
  helpBalloon.reset();
  const LayoutView view = Services().View();
  const double s = view.scale;
  FontStyle style = g_listMenuFont;
  style.LogFont.lfHeight = int32_t(20.0 * s);
  const int32_t x = int32_t(view.left + 9 * 20.0 * s), y = int32_t(view.top + 19 * 24.0 * s);
  // Created with three lines of text only to get their height. The box is then set to 33 columns
  // wide: at scale 1 it starts 180 pixels right of and 456 below the view's corner and is 660
  // wide.
  helpBalloon = CBalloon::NewText(x, y, "\n \n ", &style);
  if (!helpBalloon) return;
  helpBalloon->shown = 1;
  helpBalloon->flags &= ~balloon_flag::kHidden;
  const int32_t height = helpBalloon->box.bottom - helpBalloon->box.top;
  helpBalloon->box = {x, y, int32_t(x + 33 * 20.0 * s), y + height};
}

void CGameMenu::SetHelpText(const char* text) {
  if (helpBalloon && CBalloon::Exists(helpBalloon.get())) helpBalloon->SetText(text ? text : "");
}

// ---- the open windows ----

bool IsOpenGameMenu(const CGameMenu* window) {
  if (!window) return false;
  // Compares addresses and never reads through the pointer, so it may be asked about a window that
  // has already been deleted.
  const auto& windows = GameMenus().windows;
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

void CloseGameMenu(CGameMenu* window) {
  if (!IsOpenGameMenu(window)) {
    LogPrintf("error menu pointer. %08x", unsigned(reinterpret_cast<uintptr_t>(window)));
    return;
  }
  // A ring closes as a whole. The members are collected first, because each deletion clears the
  // links of its neighbours.
  const std::vector<CGameMenu*> ring = GameMenuRing(window);
  for (CGameMenu* member : ring) member->SetInputEnabled(false);
  for (CGameMenu* member : ring) {
    // Closing an earlier member can run callbacks and completions that close others, so each one
    // is looked up again before use and once more after its child has gone.
    if (!IsOpenGameMenu(member)) continue;
    if (IsOpenGameMenu(member->child)) CloseGameMenu(member->child);
    if (IsOpenGameMenu(member)) delete member;
  }
}

// Switches off input everywhere before the first window closes, so none reacts during the
// teardown. The loop then takes the newest window afresh each time, since one close can remove
// several.
void CloseAllGameMenus() {
  for (CGameMenu* w : GameMenus().windows) {
    w->SetInputEnabled(false);
    if (CListMenu* frame = w->FrameList()) frame->style |= kInputOffStyle;
  }
  while (!GameMenus().windows.empty()) CloseGameMenu(GameMenus().windows.back());
}

void SuspendGameMenus() {
  GameMenuState& state = GameMenus();
  // Saved before the active list is cleared on the next line, otherwise RestoreGameMenus would
  // have nothing to reactivate.
  state.suspendedActive = KeepListMenu(CListMenu::Active());
  ListMenus().active = nullptr;
  Services().RaiseScript();
  for (CGameMenu* w : state.windows) w->SetInputEnabled(false);
}

void RestoreGameMenus() {
  GameMenuState& state = GameMenus();
  std::shared_ptr<CListMenu> remembered = std::move(state.suspendedActive);
  state.suspendedActive.reset();
  // Enables the windows open now, including those opened since the suspension, before the
  // remembered list becomes active again.
  for (CGameMenu* w : state.windows) w->SetInputEnabled(true);
  if (remembered) CListMenu::Reactivate(remembered.get());
}

void LinkGameMenuRing(CGameMenu* first, CGameMenu* added) {
  if (!first || !added || first == added) return;
  // A window not yet in a ring forms a pair with the added one. Otherwise the new window goes in
  // just before the first, which is the end of the ring: A, B plus C runs A, B, C and back to A.
  if (!first->prev || !first->next) {
    first->prev = first->next = added;
    added->prev = added->next = first;
    return;
  }
  CGameMenu* before = first->prev;
  before->next = added;
  added->prev = before;
  added->next = first;
  first->prev = added;
}

// ---- the shared callback ----

namespace {

int GameMenuListIndex(const CGameMenu* window, const CListMenu* list) {
  for (size_t i = 0; i < window->itemLists.size(); ++i)
    if (window->itemLists[i].get() == list) return int(i);
  return -1;
}

bool GameMenuRingHoldsActive(CGameMenu* window) {
  CListMenu* active = CListMenu::Active();
  if (!active) return false;
  for (CGameMenu* member : GameMenuRing(window))
    if (GameMenuListIndex(member, active) >= 0) return true;
  return false;
}

// Leaves a window sideways into the previous (left) or next (right) window of its ring.
void GameMenuStepRing(CGameMenu* window, bool toNext, int row) {
  CGameMenu* target = toNext ? window->next : window->prev;
  if (!IsOpenGameMenu(target)) return;
  // A single list keeps its own cursor. With several, the step enters at the near edge, the first
  // list going right and the last going left, and stays on the same row.
  if (target->listCount <= 1) {
    ActivateGameMenuWindow(target);
    return;
  }
  const int index = toNext ? 0 : target->listCount - 1;
  target->SelectList(index);
  if (CListMenu* list = target->ItemList(index)) list->MoveCursorTo(row);
}

int GameMenuPointerOver(CListMenu* list, intptr_t index, CGameMenu* window) {
  // The pointer may switch lists only while this ring holds the active one, so a window opened on
  // top is not robbed of the input.
  if (!GameMenuRingHoldsActive(window)) return -1;
  // The position is packed as two signed 16-bit halves, x low and y high: a low half of 0xffff is
  // x -1.
  const int32_t x = int16_t(uint16_t(uint32_t(index) & 0xffff));
  const int32_t y = int16_t(uint16_t(uint32_t(index) >> 16));
  CListMenu* before = window->ItemList(window->currentList);
  if (!before) before = list;
  for (int i = 0; i < window->listCount; ++i) {
    CListMenu* other = window->ItemList(i);
    if (!other || other == CListMenu::Active()) continue;
    if (!GameMenuInside(other->inner, x, y) && !GameMenuInside(other->upMarkRect, x, y) &&
        !GameMenuInside(other->downMarkRect, x, y) && !GameMenuInside(other->thumbRect, x, y))
      continue;
    // Read before SelectList changes the current list, so the new list opens on the row the old
    // one was on.
    const int row = before ? before->cursor : 0;
    window->SelectList(i);
    other->MoveCursorTo(row);
    other->style &= ~uint32_t(list_style::kPlacePointer | list_style::kVerticalMove);
    return 1;
  }
  return -1;
}

int GameMenuSideways(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  const bool right = code == list_notify::kRight;
  const int at = GameMenuListIndex(window, list);
  const int row = list->cursor;
  int target = -1;
  if (at >= 0 && window->listCount > 1) {
    // Looks on in the same direction past lists that are gone or whose line in this row is
    // skipped: from list 0 going right, a skipped line in list 1 leads to list 2.
    for (int i = at + (right ? 1 : -1); i >= 0 && i < window->listCount; i += right ? 1 : -1) {
      CListMenu* candidate = window->ItemList(i);
      if (!candidate || GameMenuItemSkipped(candidate, row)) continue;
      target = i;
      break;
    }
  }
  if (target < 0) {
    if (!InGameMenuRing(window)) return window->Notify(list, code, index);
    // In a ring the window's callback is asked first, with index 1 for leaving the window and,
    // further down, 0 for moving within it. An answer other than 0 cancels the step.
    if (const int answer = window->Notify(list, code, 1)) return answer;
    if (!IsOpenGameMenu(window)) return 0;  // the screen closed itself
    GameMenuStepRing(window, right, row);
    return 0;
  }
  if (const int answer = window->Notify(list, code, 0)) return answer;
  if (!IsOpenGameMenu(window)) return 0;
  window->SelectList(target);
  if (CListMenu* chosen = window->ItemList(target)) chosen->MoveCursorTo(row);
  return 1;
}

int GameMenuVertical(CListMenu* list, int code) {
  const int n = int(list->items.size());
  if (n == 0) return 1;
  const int step = code == list_notify::kUp ? -1 : 1;
  const int rowHeight = list->itemHeight;
  const int visible = rowHeight > 0 ? (list->inner.bottom - list->inner.top) / rowHeight : n;
  const bool repeating = !Services().VerticalFreshPress();
  int at = std::clamp(list->cursor, 0, n - 1);
  // Tries the other lines at most once each. If all of them are skipped, or there is just one
  // line, the cursor stays.
  for (int tries = 1; tries < n; ++tries) {
    const int raw = at + step;
    const bool wraps = raw < 0 || raw >= n;
    // A held key stops at the end of a list that scrolls, while a fresh press wraps. With 12
    // lines, 8 visible and the cursor on 11, holding down stays there and pressing again goes to
    // 0. A list that fits wraps either way.
    if (wraps && n > visible && repeating) return 1;
    at = (raw + n) % n;
    if (!GameMenuItemSkipped(list, at)) {
      list->MoveCursorTo(at);
      return 1;
    }
  }
  return 1;
}

}  // namespace

int GameMenuListCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  // While the system menu is on top, events are answered here and reach no window.
  if (services.SystemMenuOnTop()) return 1;
  if (!window) return 0;
  if (!IsOpenGameMenu(window)) {
    // A window being destroyed hears of its current list's end and nothing else.
    const auto& closing = GameMenus().closing;
    if (code != list_notify::kDestroyed || std::find(closing.begin(), closing.end(), window) == closing.end())
      return 0;
  }
  switch (code) {
    case list_notify::kPointerOver:
    case list_notify::kPointerOverScrollPart:
      if (GameMenuPointerOver(list, index, window) == 1) return 1;
      break;
    case list_notify::kPageUp:
    case list_notify::kPageDown: {
      bool consumed = false;
      // Pad buttons 7 and 6 step to the previous and next window of the ring. Outside a ring the
      // links are null and the press is merely consumed.
      if (services.PadPressed(7)) {
        ActivateGameMenuWindow(window->prev);
        consumed = true;
      } else if (services.PadPressed(6)) {
        ActivateGameMenuWindow(window->next);
        consumed = true;
      }
      if (consumed || services.PadPressed(4) || services.PadPressed(5)) return 1;
      break;
    }
    case list_notify::kLeft:
    case list_notify::kRight:
      if (list == CListMenu::Active() && (InGameMenuRing(window) || window->listCount > 1))
        return GameMenuSideways(list, code, index, window);
      break;
    case list_notify::kUp:
    case list_notify::kDown:
      // Up and down end here and are not forwarded, so window callbacks learn of them through the
      // cursor moving.
      return GameMenuVertical(list, code);
    case list_notify::kFrame:
      if (InGameMenuRing(window) && services.KeyPressed(dinput::DIK_TAB)) {
        const bool shift = services.KeyDown(dinput::DIK_LSHIFT) || services.KeyDown(dinput::DIK_RSHIFT);
        CGameMenu* target = shift ? window->prev : window->next;
        ActivateGameMenuWindow(target);
        // Activating another window can run callbacks, so this one may have closed. If not, the
        // frame event still goes on to its callback.
        if (!IsOpenGameMenu(window)) return 1;
      }
      break;
    case list_notify::kDestroyed:
      // The list may already be out of the live list here: compare the pointer itself.
      if (size_t(window->currentList) >= window->itemLists.size() ||
          window->itemLists[size_t(window->currentList)].get() != list)
        return 0;
      break;
    default:
      break;
  }
  return window->Notify(list, code, index);
}

// ---- message boxes ----

namespace {

std::vector<std::string> GameMenuMessageLines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  // '/', CR and LF never occur as the second byte of a two-byte character.
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\r' || *p == '\n' || *p == '/') {
      // Empty lines are dropped: "a//b" gives two lines, a and b.
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
    } else {
      line += *p;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void CloseGameMenuMessage(CGameMenu* box) {
  Services().PlaySound("se001");
  // The completion belongs to this box alone and runs once, after the box is gone.
  GameMenuCompletion run = std::move(box->completion);
  // Emptied so that the destructor, which also runs a completion it finds, does not run it a
  // second time.
  box->completion = nullptr;
  CGameMenu* parent = IsOpenGameMenu(box->parent) ? box->parent : nullptr;
  // args[1] was set by OpenGameMenuMessage. Either the parent closes too, looked up again after
  // the box has gone, or it takes the input back before the box closes.
  if (box->args[1]) {
    CloseGameMenu(box);
    if (IsOpenGameMenu(parent)) CloseGameMenu(parent);
  } else {
    if (parent) parent->ReactivateList();
    CloseGameMenu(box);
  }
  if (run) run();
}

int GameMenuMessageCallback(CListMenu*, int code, intptr_t, CGameMenu* box) {
  GameMenuServices& services = Services();
  bool close = code == list_notify::kDecide || code == list_notify::kCancel;
  // The box also polls the mouse, Return and pad buttons 0 and 3 on each frame, so it closes
  // without a decide event from the list.
  if (code == list_notify::kFrame)
    close = services.MouseLeftPressed() || services.KeyPressed(dinput::DIK_RETURN) || services.PadPressed(0) ||
            services.PadPressed(3);
  // The box is deleted by this call; what follows reads only the code.
  if (close) CloseGameMenuMessage(box);
  // The drawing codes go on to the list's own drawing: answering them would leave the box unseen.
  switch (code) {
    case list_notify::kCreated:
    case list_notify::kBeforeDraw:
    case list_notify::kBeforeItemDraw:
    case list_notify::kAfterDraw:
    case list_notify::kAfterAllDrawn:
      return 0;
    default:
      return 1;
  }
}

}  // namespace

CGameMenu* OpenGameMenuMessage(CGameMenu* parent, int column, int row, const char* text,
                               GameMenuCompletion completion, bool closeParentToo) {
  const std::vector<std::string> lines = GameMenuMessageLines(text);
  // Text without a visible line opens no box. The completion is then dropped without running, so
  // callers have to expect null.
  if (lines.empty()) return nullptr;
  auto* box = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  box->args[1] = closeParentToo ? 1 : 0;
  GameMenuLayout layout;
  layout.column = column;
  layout.row = row;
  layout.width = -1;
  layout.rows = int(lines.size());
  layout.style = 2;
  layout.callback = GameMenuMessageCallback;
  CListMenu* list = box->Build(layout);
  box->completion = std::move(completion);
  if (list) {
    for (const std::string& line : lines) {
      CListMenuItem item;
      item.flags = 15;
      item.text = line;
      item.color = 0xFFFFFFFF;
      item.value = 0;
      list->AddItem(item);
    }
    list->Activate();
    win32::RECT last{};
    if (list->GetItemRect(&last, int(list->items.size()) - 1)) {
      // Sends the pointer to the middle of the last line, one pixel above its bottom: left 100,
      // right 300 and bottom 200 give 200, 199.
      g_cursorTargetX = (last.left + last.right) / 2;
      g_cursorTargetY = last.bottom - 1;
    }
  }
  return box;
}

// ---- the icon sheet ----

void AcquireMenuIcons() {
  GameMenuState& state = GameMenus();
  // The first user loads the sheet and later ones only add to the count, so each acquire needs a
  // matching release.
  if (state.iconReferences == 0) Services().LoadIconSheet(GetFilePath(file_kind::kBitmap, kIconSheetName));
  ++state.iconReferences;
}

void ReleaseMenuIcons() {
  GameMenuState& state = GameMenus();
  // Freed when the last user lets go. The count is put back to 0, so a surplus release cannot
  // leave it negative and stop the next acquire from loading.
  if (--state.iconReferences <= 0) {
    Services().ReleaseIconSheet();
    state.iconReferences = 0;
  }
}

}  // namespace gamemenu
