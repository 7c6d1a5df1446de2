/*
 * Covers the life of the list menus, their items, geometry, cursor and activation, all resting on
 * the one state object that ListMenus() returns. Create enters a menu in the list, takes its
 * settings, asks the owner's callback for consent and then applies the default frame and font.
 * AddItem measures rows, Layout turns settings, measured sizes and border textures into the inner
 * and outer rectangles, and MoveCursor scrolls within them. Owner code runs inside Notify and may
 * destroy menus, so the methods here hold a reference through KeepListMenu and ask Exists before
 * they go on.
 */
#include "menu/ListMenu.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/NamePath.h"
#include "menu/Balloon.h"
#include "menu/ListMenuHost.h"
#include "menu/ListMenuModule.h"
#include "platform/win32/CodePage.h"

namespace {

FontStyle MakeListMenuFont() {
  FontStyle style;
  style.LogFont.lfHeight = 20;
  style.LogFont.lfWeight = win32::FW_BOLD;
  style.LogFont.lfCharSet = win32::SHIFTJIS_CHARSET;
  style.LogFont.lfQuality = win32::ANTIALIASED_QUALITY;
  // Copying at most LF_FACESIZE - 1 bytes leaves the last byte of the name field untouched for the
  // terminator.
  std::strncpy(style.LogFont.lfFaceName, font_face::kMsGothic, win32::LF_FACESIZE - 1);
  return style;
}

int32_t ReadInt32(const uint8_t* p) {
  // Built byte by byte, so neither the host's byte order nor the alignment of p matters: FE FF FF
  // FF gives -2.
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The first menu ever made looks for the metrics file.
void LookForFrameMetrics() {
  ListMenuModule& m = ListMenus();
  if (m.metricsLooked) return;
  // Set before the search, so a missing or refused file is not looked for again until
  // ClearFrameMetrics; the metrics then stay zero and Layout falls back on texture sizes.
  m.metricsLooked = true;
  char path[kMaxPathBytes];
  FormatFilePath(path, file_kind::kData, "mainFrame.dat");
  if (!FindFile(path)) return;
  uint32_t size = 0;
  FileBuffer file = LoadFile(path, &size, ListMenuFrameMetrics::kFileBytes + 1);
  if (file) m.metrics.Read(file.data(), size);
}

// One modulo, whatever the distance: a far move costs no more than a near one.
int Wrap(int64_t value, int count) {
  // In C++ the remainder takes the sign of the value: -1 % 5 is -1, which becomes row 4 of 5. The
  // count must not be zero; MoveCursor handles the empty list before calling.
  const int64_t rest = value % count;
  return int(rest < 0 ? rest + count : rest);
}

}  // namespace

// Each menu copies this style when it is made, so a change here reaches only menus created
// afterwards.
FontStyle g_listMenuFont = MakeListMenuFont();

// ---- module ----

ListMenuModule& ListMenus() {
  static ListMenuModule module;
  return module;
}

int32_t ListMenuWheelRest() { return DIapp ? DIapp->WheelRest : 0; }

// The pointer is only compared, not dereferenced, so one to a menu already gone may be passed. The
// reference returned keeps a listed menu's memory alive while callbacks run; a menu taken out of
// the list gives null.
std::shared_ptr<CListMenu> KeepListMenu(CListMenu* menu) {
  if (!menu) return nullptr;
  for (const auto& m : ListMenus().menus)
    if (m.get() == menu) return m;
  return nullptr;
}

bool ListMenuFrameMetrics::Read(const uint8_t* bytes, size_t size) {
  if (!bytes || size != kFileBytes) return false;
  // The order of this table is the file's layout: entry i is read from byte i * 4, so
  // upMarkOffsetX, entry 8, comes from bytes 32 to 35. Reordering entries changes which value each
  // field gets.
  int32_t* fields[] = {&borderWidth,      &borderHeight,     &insetLeft,         &insetTop,
                       &insetRight,       &insetBottom,      &thumbOffsetX,      &thumbOffsetY,
                       &upMarkOffsetX,    &upMarkOffsetY,    &downMarkOffsetX,   &downMarkOffsetY,
                       &leftArrowOffsetX, &leftArrowOffsetY, &rightArrowOffsetX, &rightArrowOffsetY};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = ReadInt32(bytes + i * 4);
  return true;
}

ListMenuFrameMetrics& GetListMenuFrameMetrics() { return ListMenus().metrics; }

void CListMenuItem::SetText(const char* newText) { text = newText ? newText : ""; }

std::vector<std::string> ListMenuFrameNames(const std::string& imageName) {
  size_t dot = ExtensionDot(imageName);
  // A name without an extension gets the digit at its end: "frame" gives "frame0".
  if (dot == std::string::npos) dot = imageName.size();
  std::vector<std::string> names;
  for (int i = 0; i < CListMenu::kFrameSlots; ++i)
    names.push_back(imageName.substr(0, dot) + char('0' + i) + imageName.substr(dot));
  return names;
}

// "a[ff]b" gives "ab". An unclosed "[" drops the rest of the text, while a "]" with no span open
// is kept as an ordinary character.
std::string StripBracketSpans(const std::string& text) {
  std::string out;
  bool inSpan = false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = uint8_t(text[i]);
    // The second byte of a CP932 character can have the value of "[" or "]", so both bytes are
    // passed over together. Without this, such a character would open or close a span.
    if (win32::IsDBCSLeadByte(c) && i + 1 < text.size()) {
      if (!inSpan) out.append(text, i, 2);
      ++i;
      continue;
    }
    if (c == '[') {
      inSpan = true;
    } else if (c == ']' && inSpan) {
      inSpan = false;
    } else if (!inSpan) {
      out.push_back(char(c));
    }
  }
  return out;
}

// ---- creation and destruction ----

CListMenu::CListMenu() : fontStyle(g_listMenuFont) {}

CListMenu::~CListMenu() = default;

std::shared_ptr<CListMenu> CListMenu::Create(int32_t x, int32_t y, int32_t width, int32_t height,
                                             int32_t itemHeight, ListMenuCallback callback, void* user,
                                             uint32_t style) {
  ListMenuModule& m = ListMenus();
  auto menu = std::make_shared<CListMenu>();
  menu->wheelAccumulator = ListMenuWheelRest();
  // The menu enters the list before Setup because kCreated is sent from there, and Exists, Delete
  // and KeepListMenu work only on listed menus.
  m.menus.push_back(menu);
  menu->live_ = true;
  LookForFrameMetrics();
  menu->Setup(x, y, width, height, itemHeight, std::move(callback), user, style);
  // A refusal in Setup has already destroyed the menu; this function's own reference is what kept
  // the object valid until here.
  if (!Exists(menu.get())) return nullptr;
  // The default background decides for the whole set: without it no default piece is taken, even
  // if other slots are filled.
  if (m.defaultFrame[kBackground]) {
    for (int i = 0; i < kFrameSlots; ++i) {
      if (D3DTexture* t = m.defaultFrame[i].get()) {
        // The holder takes over a reference instead of adding one, as with the freshly loaded
        // textures in SetFrame, so sharing the default texture needs one more.
        t->AddRef();
        menu->frame[i].reset(t);
      }
    }
  }
  menu->SetFont(g_listMenuFont);
  // Setup laid the menu out before it had the default frame; the border widths have to be worked
  // out again.
  menu->Layout();
  return menu;
}

void CListMenu::Setup(int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowHeight,
                      ListMenuCallback cb, void* u, uint32_t s) {
  xSetting = x;
  ySetting = y;
  widthSetting = width;
  heightSetting = height;
  itemHeight = rowHeight;
  callback = std::move(cb);
  user = u;
  style = s | list_style::kPlacePointer;
  if (!(s & (list_style::kNoInputBlock | list_style::kInert | list_style::kNoCursor)))
    ListMenus().inputBlock = true;
  Layout();
  // A non-zero answer refuses the menu. It goes through the normal destruction, so the callback
  // also receives kDestroyed.
  if (Notify(list_notify::kCreated, 0) != 0) Delete(this);
}

void CListMenu::Delete(CListMenu* menu) { DestroyIfLive(menu); }

bool CListMenu::DestroyIfLive(CListMenu* menu) {
  auto keep = KeepListMenu(menu);
  if (!keep) return false;
  keep->Destroy();
  return true;
}

bool CListMenu::Exists(const CListMenu* menu) {
  if (!menu) return false;
  for (const auto& m : ListMenus().menus)
    if (m.get() == menu) return true;
  return false;
}

// The menu leaves the list first, so Exists is false during kDestroyed and a nested Delete does
// nothing. The callback can still read the items, which are freed after it. Deactivate comes last
// and hands the activation on if this menu held it.
void CListMenu::Destroy() {
  ListMenuModule& m = ListMenus();
  auto keep = KeepListMenu(this);
  if (!keep) return;
  m.menus.erase(std::find(m.menus.begin(), m.menus.end(), keep));
  live_ = false;
  Notify(list_notify::kDestroyed, 0);
  for (auto& t : frame) t.reset();
  ReleaseFontsAndItems();
  Deactivate();
}

void CListMenu::ReleaseFontsAndItems() {
  fittedFonts.clear();
  font.reset();
  items.clear();
}

// Goes from the newest menu back and reads the list afresh each round, since a kDestroyed callback
// may destroy others. Each destruction can pass the activation to a remaining menu, so menus may
// receive kActivated shortly before their own end.
void CListMenu::DestroyAll() {
  ListMenuModule& m = ListMenus();
  while (!m.menus.empty()) Delete(m.menus.back().get());
}

bool CListMenu::AllHidden() {
  for (const auto& m : ListMenus().menus)
    if (!(m->style & list_style::kHidden)) return false;
  return true;
}

// Unlike DestroyAll, this sends no notifications. The menus are moved to a local list first, so
// the shared list is already empty when the last references go.
void CListMenu::ClearList() {
  ListMenuModule& m = ListMenus();
  m.active = nullptr;
  auto menus = std::move(m.menus);
  m.menus.clear();
  for (auto& menu : menus) menu->live_ = false;
  m.hint.reset();
}

void CListMenu::ClearFrameMetrics() {
  ListMenus().metrics = ListMenuFrameMetrics{};
  ListMenus().metricsLooked = false;
}

// Returns a copy whose references keep the menus alive, so a caller can walk it while callbacks
// change the real list.
std::vector<std::shared_ptr<CListMenu>> CListMenu::Menus() { return ListMenus().menus; }

CListMenu* CListMenu::Active() { return ListMenus().active; }

// ---- items and looks ----

bool CListMenu::EnsureFont() {
  if (font) return true;
  FontStyle copy = fontStyle;
  copy.Flags = 0;
  D3DFont* made = nullptr;
  GetFont(&made, &copy, 0);
  font.reset(made);
  return made != nullptr;
}

int CListMenu::AddItem(const CListMenuItem& record) {
  // One counter serves all menus, so keys differ between menus too. The first key given is 1,
  // which leaves 0 for a record that was never added.
  static uint64_t lastKey = 0;
  items.push_back(record);
  items.back().key = ++lastKey;
  // fittedFonts runs parallel to items, one slot per index; whatever changes the length of one
  // must change the other.
  fittedFonts.emplace_back();
  const int index = int(items.size()) - 1;
  CListMenuItem& item = items.back();
  int32_t textWidth = 0, textHeight = 0;
  if (fontStyle.LogFont.lfHeight != 0) {
    if (!EnsureFont()) {
      LogPrintf("AddItem error.");
      return -1;
    }
    // Measured without the bracketed codes, which would otherwise widen an automatically sized
    // menu.
    std::string shown = StripBracketSpans(item.text);
    win32::SIZE size, line;
    font->MeasureText(&size, shown.c_str());
    // A single space gives the height of one line, however many lines the item's text has.
    font->MeasureText(&line, " ");
    textWidth = size.cx;
    textHeight = line.cy;
  }
  const int lines = 1 + int(std::count(item.text.begin(), item.text.end(), '\n'));
  item.rect = win32::RECT{0, 0, textWidth, textHeight};
  if (textHeight != 0 && lines >= 2) {
    // Two lines of height 16 give 2.8 × 16 = 44.8, cut to 44. The height belongs to the menu and
    // not the item, so every row is placed with it.
    itemHeight = int32_t((lines + kListMenuExtraLines) * textHeight);
    lineCount = std::max(lineCount, lines);
  }
  item.rect.bottom = itemHeight;
  measuredWidth = std::max(measuredWidth, textWidth);
  measuredHeight += itemHeight;
  Layout();
  return index;
}

// The cursor may now lie past the end: GetItem with a negative index throws until items are added
// or the cursor is brought back, and MoveCursor copes with such a cursor.
void CListMenu::ClearItems() {
  items.clear();
  fittedFonts.clear();
  measuredWidth = measuredHeight = 0;
  Layout();
}

// The reference lasts only until the items change, as AddItem may move the whole vector; use the
// item's key to find it again later.
CListMenuItem& CListMenu::GetItem(int index) {
  if (index < 0) index = cursor;
  if (index < 0 || size_t(index) >= items.size()) throw std::out_of_range("CListMenu::GetItem");
  return items[size_t(index)];
}

bool CListMenu::GetItemRect(win32::RECT* out, int index) const {
  if (index < 0) index = cursor;
  if (index < 0 || size_t(index) >= items.size() || !out) return false;
  out->left = inner.left;
  out->right = inner.right;
  out->top = inner.top + index * itemHeight - scrollOffset;
  // Taken from the unclipped top, so it must precede the clamps. With inner 100 to 200, rows of 24
  // and a scroll offset of 30, row 1 runs from 94 to 118 and is clipped to 100 to 118. Row 0 lies
  // wholly above and gives an empty rectangle, still with true.
  out->bottom = out->top + itemHeight;
  out->top = std::clamp(out->top, inner.top, inner.bottom);
  out->bottom = std::clamp(out->bottom, inner.top, inner.bottom);
  return true;
}

void CListMenu::SetFont(const FontStyle& newStyle) {
  fontStyle = newStyle;
  // EnsureFont keeps a font that exists, so the old one has to go first for the new style to take
  // effect.
  font.reset();
  EnsureFont();
}

int CListMenu::SetFrame(const char* imageName) {
  for (auto& t : frame) t.reset();
  if (imageName) {
    auto names = ListMenuFrameNames(imageName);
    for (int i = 0; i < kFrameSlots; ++i) {
      // A missing image leaves its slot empty, and Layout counts an absent edge or corner as size
      // 0.
      if (!FindFile(names[size_t(i)].c_str())) continue;
      D3DTexture* t = nullptr;
      LoadTexture(names[size_t(i)].c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
      frame[i].reset(t);
    }
  }
  Layout();
  return 1;
}

// Only menus created later pick these up; existing ones hold their own references. Slots stay
// empty while there is no Direct3D device, so call it once the device exists.
int CListMenu::SetDefaultFrame(const char* imageName) {
  ListMenuModule& m = ListMenus();
  for (auto& t : m.defaultFrame) t.reset();
  if (!imageName) return 1;
  auto names = ListMenuFrameNames(imageName);
  for (int i = 0; i < kFrameSlots; ++i) {
    if (!FindFile(names[size_t(i)].c_str()) || !D3dapp || !D3dapp->Device) continue;
    D3DTexture* t = nullptr;
    LoadTexture(names[size_t(i)].c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
    m.defaultFrame[i].reset(t);
  }
  return 1;
}

void CListMenu::Layout() {
  const ListMenuFrameMetrics& metrics = ListMenus().metrics;
  auto half = [](const D3DTextureHolder& t, bool width) {
    return t ? int32_t((width ? t->UsedWidth : t->UsedHeight) / 2) : 0;
  };
  // A metric replaces the texture's half width only where the side texture is loaded; without that
  // texture the border is 0 either way.
  if (metrics.borderWidth != 0)
    borderWidth = frame[kSideEdges] ? metrics.borderWidth : 0;
  else
    borderWidth = half(frame[kSideEdges], true);
  if (!frame[kCorners])
    cornerWidth = 0;
  else
    cornerWidth = metrics.borderWidth ? metrics.borderWidth
                  : borderWidth       ? borderWidth
                                      : half(frame[kCorners], true);
  if (metrics.borderHeight != 0)
    borderHeight = frame[kTopBottomEdges] ? metrics.borderHeight : 0;
  else
    borderHeight = half(frame[kTopBottomEdges], false);
  if (!frame[kCorners])
    cornerHeight = 0;
  else
    cornerHeight = metrics.borderHeight ? metrics.borderHeight
                   : borderHeight       ? borderHeight
                                        : half(frame[kCorners], false);

  const MenuSettings& screen = GetMenuSettings();
  const int32_t w = widthSetting == kListMenuAuto ? measuredWidth : widthSetting;
  const int32_t h = heightSetting == kListMenuAuto ? measuredHeight : heightSetting;
  int32_t x = xSetting == kListMenuAuto ? (screen.logicalWidth - w) / 2 : xSetting;
  int32_t y = ySetting == kListMenuAuto ? (screen.logicalHeight - h) / 2 : ySetting;
  // The right limit is applied before the left, so a menu too wide for the screen starts at its
  // left border and runs over on the right. On a width of 640 with border 8, a menu 100 wide at x
  // 600 moves to 532, which puts its outer edge at 640.
  if (x + w + borderWidth > screen.logicalWidth) x = screen.logicalWidth - w - borderWidth;
  if (x < borderWidth) x = borderWidth;
  if (y + h + borderHeight > screen.logicalHeight) y = screen.logicalHeight - h - borderHeight;
  if (y < borderHeight) y = borderHeight;
  inner = win32::RECT{x, y, x + w, y + h};
  outer = win32::RECT{x - borderWidth, y - borderHeight, x + w + borderWidth, y + h + borderHeight};
}

// ---- cursor and activation ----

bool CListMenu::MoveCursor(int delta) {
  if (style & (list_style::kNoCursor | list_style::kInert)) return false;
  auto keep = KeepListMenu(this);
  ListMenuModule& m = ListMenus();
  const int before = cursor;
  const int count = int(items.size());
  if (count == 0) {
    cursor = 0;
  } else {
    const bool wrap = (style & list_style::kWrap) != 0;
    const int64_t target = int64_t(cursor) + delta;
    // From row 3 of 5, a move of 4 lands on row 2 with wrapping and on row 4 without. The sum is
    // made in 64 bits so that a large delta cannot overflow.
    int c = wrap ? Wrap(target, count) : int(std::clamp<int64_t>(target, 0, count - 1));
    if (items[size_t(c)].flags & list_item_flag::kUnselectable) {
      int direction = delta < 0 ? -1 : 1;
      bool jumped = false;
      // Bounded: a sweep back and forth passes every index; a cursor that was
      // outside the list (items cleared) would otherwise never be met again.
      for (int steps = 0; steps < 3 * count + 2; ++steps) {
        int next = c + direction;
        if (next < 0 || next >= count) {
          // Only a single step may leap from one end to the other, and once per move; otherwise
          // the search turns round at the end. From row 3 of 5 with row 4 unselectable, a step
          // down goes to row 0 with wrapping, but without it turns back and stays on row 3.
          if (wrap && (delta == 1 || delta == -1) && !jumped) {
            next = next < 0 ? count - 1 : 0;
            jumped = true;
          } else {
            direction = -direction;
            next = c + direction;
            if (next < 0 || next >= count) break;
          }
        }
        c = next;
        if (c == before || !(items[size_t(c)].flags & list_item_flag::kUnselectable)) break;
      }
      // Nothing selectable was found, so the cursor stays where it was, pulled into the list if it
      // had been outside.
      if (items[size_t(c)].flags & list_item_flag::kUnselectable) c = std::clamp(before, 0, count - 1);
    }
    cursor = c;
  }
  ResetHint();
  if (itemHeight > 0) {
    // Scrolls just far enough to show the cursor row: with rows of 24, an inner height of 96 and
    // offset 0, row 5 ends at 144 and the offset becomes 48. The enclosing test also guards the
    // division below against a zero height.
    if (cursor * itemHeight < scrollOffset) scrollOffset = cursor * itemHeight;
    if ((cursor + 1) * itemHeight > scrollOffset + InnerHeight())
      scrollOffset = (cursor + 1) * itemHeight - InnerHeight();
    // When all rows fit into a fixed height, an offset of a row or more is dropped.
    if (heightSetting != kListMenuAuto && heightSetting / itemHeight >= count && scrollOffset >= itemHeight)
      scrollOffset = 0;
  }
  if (cursor != before) {
    Notify(list_notify::kCursorMoved, cursor);
    if (!Exists(this)) return true;
  }
  if ((style & (list_style::kPointerJumps | list_style::kVerticalMove)) && m.dragMode == kDragNone)
    style |= list_style::kPlacePointer;
  return true;
}

void CListMenu::MoveCursorTo(int row) {
  if (items.empty()) return;
  const int target = std::clamp(row, 0, int(items.size()) - 1);
  // Going through MoveCursor applies its scrolling and notification; an unselectable target is
  // passed in the direction of travel.
  if (target != cursor) MoveCursor(target - cursor);
}

void CListMenu::Activate() {
  ListMenuModule& m = ListMenus();
  if (m.active == this) return;
  auto keep = KeepListMenu(this);
  if (CListMenu* previous = m.active) {
    auto keepPrevious = KeepListMenu(previous);
    // The old menu is told who takes over. If it answers 0, it also gets kCursorMoved with -1,
    // meaning no row.
    if (previous->Notify(list_notify::kLosingActivation, reinterpret_cast<intptr_t>(this)) == 0)
      previous->Notify(list_notify::kCursorMoved, -1);
  }
  // The previous owner's callback may have destroyed this menu, and a destroyed menu must not
  // become the active one.
  if (!Exists(this)) return;
  m.active = this;
  if (Notify(list_notify::kActivated, cursor) == 0 && Exists(this)) Notify(list_notify::kCursorMoved, cursor);
  if (!Exists(this)) return;
  ResetHint();
  style |= list_style::kPlacePointer;
  wheelAccumulator = ListMenuWheelRest();
}

void CListMenu::Deactivate() {
  ListMenuModule& m = ListMenus();
  if (m.active != this) return;
  wheelAccumulator = ListMenuWheelRest();
  // Cleared before the successor is activated, so Activate finds no previous menu and this one
  // gets no kLosingActivation.
  m.active = nullptr;
  // Works on a copy, newest first, because the callbacks run by Activate may change the list. If
  // no other menu qualifies, none is active afterwards.
  auto menus = m.menus;
  for (auto it = menus.rbegin(); it != menus.rend(); ++it) {
    CListMenu* other = it->get();
    if (other == this || !Exists(other) || other->items.empty()) continue;
    if (other->style & (list_style::kNoCursor | list_style::kHidden | list_style::kInert)) continue;
    other->Activate();
    break;
  }
  ResetHint();
}

bool CListMenu::Reactivate(CListMenu* menu) {
  auto keep = KeepListMenu(menu);
  if (!keep) return false;
  keep->Activate();
  // Activate returns early for the menu already active, so the hint timer is restarted here as
  // well.
  ResetHint();
  return true;
}

int CListMenu::Notify(int code, intptr_t argument) {
  if (!callback) return 0;
  // The callback may destroy this menu: the copy and the reference keep both alive for the call.
  ListMenuCallback call = callback;
  // Null during kDestroyed, when the menu has already left the list; the reference held by Destroy
  // covers that call.
  std::shared_ptr<CListMenu> keep = KeepListMenu(this);
  return call(this, code, argument, user);
}

void CListMenu::ResetHint() {
  ListMenuModule& m = ListMenus();
  // The hint is moved out of the shared state before its deletion, so that state no longer refers
  // to a balloon being destroyed.
  if (auto hint = std::move(m.hint)) CBalloon::Delete(hint.get());
  m.sinceCursorMoved = 0;
  m.hintCountdown = GetMenuSettings().balloonTime;
}

void CListMenu::ClampScroll() {
  int32_t most = heightSetting == kListMenuAuto ? 0 : measuredHeight - heightSetting;
  // The lower limit is applied last because the upper one is negative when the rows are shorter
  // than the menu: 48 - 96 = -48 still gives 0.
  scrollOffset = std::max(0, std::min(scrollOffset, most));
}
