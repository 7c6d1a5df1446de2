/*
 * Lets the player spell a name or password from a grid of two-byte characters. OpenNameInputMenu
 * opens three windows, the grid, the name line and the command column, that work on one static
 * buffer; grid and commands change it through the buffer functions, and each change ends in
 * RefreshNameWindow, which rewrites the name line. Questions open as boxes with the command column
 * as parent. Closing the column closes the name line and returns the focus to an open UnitSelect.
 * Leaving empties the buffer, while a confirmed text stays in it.
 */
#include "gamemenu/NameInput.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "menu/ListMenuModule.h"

namespace gamemenu {

namespace {

// One entry exists at a time, since the windows share this state. length counts characters, not
// bytes, so character n starts at byte 2 * n and byte 2 * length holds the ending zero. start
// keeps the text as SetEntryName last accepted it.
struct NameEntryState {
  std::array<char, kEntryBufferBytes> buffer{};
  std::array<char, kEntryBufferBytes> start{};
  int length = 0;
};

NameEntryState& Entry() {
  static NameEntryState state;
  return state;
}

constexpr int kEntryArgUnit = 0, kEntryArgVariant = 1, kEntryArgPassword = 2;
constexpr const char* kEntryPasswordGlyph = "{25}";
// Mouse layers: the entry's grid, name and commands are pop-up choosers; its questions are confirmations.
constexpr int kEntryMouseLayer = 2, kConfirmMouseLayer = 3;

// Lead bytes of CP932 two-byte characters; the gap from 0xA0 to 0xDF holds the single-byte
// katakana, which must not be paired with the next byte.
bool EntryLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool EntryUnitSelectOpen() { return CGameMenu::Find("UnitSelect") != nullptr; }

CGameMenu* EntryWindow(const char* name) { return CGameMenu::Find(name); }

// The glyph before the name: the unit's, or "{25}" for a password.
std::string EntryPrefix(const CGameMenu* window) {
  if (window->args[kEntryArgPassword]) return kEntryPasswordGlyph;
  return UnitGlyph(window->args[kEntryArgUnit], window->args[kEntryArgVariant]);
}

// The clock lives on the Name window whichever list sends the frame notice, and RefreshNameWindow
// sets it back to 0 on a change.
void EntryAddFrameTime(CListMenu* list) {
  if (CGameMenu* name = EntryWindow("Name")) name->time += list ? list->frameTime : 0.0;
}

// The item under the cursor of a decide notice, or null for an item that cannot be decided.
const CListMenuItem* EntryDecided(CListMenu* list, intptr_t index) {
  if (!list || index < 0 || size_t(index) >= list->items.size()) return nullptr;
  const CListMenuItem& item = list->items[size_t(index)];
  return (item.flags & game_item_flag::kNotSelectable) ? nullptr : &item;
}

// The focus goes to "決定", and the pointer follows it once.
void EntryFocusDecide() {
  CGameMenu* ok = EntryWindow("OkName");
  if (!ok) return;
  ok->MoveCursorToValue(entry_command::kDecide);
  ok->SelectList(0);
  if (CListMenu* list = ok->ItemList(0)) list->style |= list_style::kVerticalMove;
}

// A cancel on the grid or the command column: with nothing spelled, a password or a rename from the unit
// list leaves the entry; otherwise one character goes.
int EntryCancel(CGameMenu* window) {
  if ((EntryUnitSelectOpen() || window->args[kEntryArgPassword]) && Entry().length == 0) {
    CloseGameMenu(window);
    SetEntryName("");
  }
  // Runs on the leaving path as well, where length is already 0 and max(0 - 1, 0) keeps it there,
  // so the cancel sound plays in both cases.
  DeleteEntryChar();
  Services().PlaySound("se002");
  return 1;
}

CListMenuItem EntryItem(const std::string& text, int32_t value, uint32_t flags = game_item_flag::kCentred) {
  CListMenuItem item;
  item.flags = flags;
  item.text = text;
  item.value = value;
  return item;
}

int InputGridCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  switch (code) {
    case list_notify::kDecide: {
      const CListMenuItem* cell = EntryDecided(list, index);
      if (!cell || cell->text.size() < 2) return 1;
      AddEntryChar(cell->text.c_str());
      // Once the last place is filled the focus jumps to the command column; a further pick from
      // the grid would replace the last character.
      if (Entry().length >= kEntryCharacters) EntryFocusDecide();
      Services().PlaySound("se001");
      return 1;
    }
    case list_notify::kCancel: return EntryCancel(window);
    case list_notify::kFrame: EntryAddFrameTime(list); return 0;
    case list_notify::kDestroyed: ReleaseMenuIcons(); return 0;
    default: return 0;
  }
}

int OkNameCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  switch (code) {
    case list_notify::kDecide: {
      const CListMenuItem* item = EntryDecided(list, index);
      if (!item) return 1;
      const int32_t unit = window->args[kEntryArgUnit], variant = window->args[kEntryArgVariant];
      const bool password = window->args[kEntryArgPassword] != 0;
      switch (item->value) {
        case entry_command::kDeleteOne:
          DeleteEntryChar();
          Services().PlaySound("se002");
          break;
        case entry_command::kRestore:
          OpenRestoreConfirm(window);
          Services().PlaySound("se001");
          break;
        case entry_command::kDecide:
          OpenNameConfirm(window, unit, variant, InputNameBuffer(), Entry().length > 0, password);
          Services().PlaySound("se001");
          break;
        case kGameMenuExit:
          CloseGameMenu(window);
          SetEntryName("");
          Services().PlaySound("se001");
          break;
        default: break;
      }
      return 1;
    }
    case list_notify::kCancel: return EntryCancel(window);
    case list_notify::kFrame: EntryAddFrameTime(list); return 0;
    case list_notify::kDestroyed:
      // Name was opened without a parent, so it is closed from here; SelectList then gives
      // UnitSelect back the list it had in use.
      if (CGameMenu* name = EntryWindow("Name")) CloseGameMenu(name);
      if (CGameMenu* units = EntryWindow("UnitSelect")) units->SelectList(units->currentList);
      return 0;
    default: return 0;
  }
}

int NameWindowCallback(CListMenu* list, int code, intptr_t, CGameMenu* window) {
  if (code == list_notify::kFrame) {
    window->time += list ? list->frameTime : 0.0;
    return 0;
  }
  if (code != list_notify::kAfterDraw || !list || !D3dapp || !D3dapp->Device) return 0;
  // The text cursor: a white bar one character wide under the next character's cell (cell 0 holds the glyph).
  int32_t cellWidth = std::abs(list->fontStyle.LogFont.lfHeight);
  if (list->font) {
    win32::SIZE size{};
    if (SUCCEEDED(list->font->MeasureText(&size, sjis("＊").c_str())) && size.cx > 0) cellWidth = size.cx;
  }
  // With three characters entered and cells 20 pixels wide, cell is 4 and the bar runs from 80 to
  // 100 pixels right of the inner edge. The min keeps it under the last character once the entry
  // is full.
  const int cell = std::min(Entry().length + 1, kEntryCharacters);
  const int32_t thickness = std::max<int32_t>(1, int32_t(Services().View().scale));
  const int32_t bottom = list->inner.top + list->itemHeight;
  RECT bar{list->inner.left + cell * cellWidth, bottom - thickness, list->inner.left + (cell + 1) * cellWidth, bottom};
  {
    ListMenuStateScope states;
    states.Set(D3DRS_ZENABLE, 0);
    states.Set(D3DRS_ZWRITEENABLE, 0);
    states.Set(D3DRS_ALPHATESTENABLE, 0);
    D3dapp->Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    D3D_ColorFillRect(&bar, 0xFFFFFFFFu);
  }
  // The destination blend was set on the device directly, so it is put to its blending value by
  // hand; otherwise later drawing could inherit ONE.
  D3dapp->Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  return 0;
}

int RestoreConfirmCallback(CListMenu* list, int code, intptr_t index, CGameMenu* box) {
  // The parent may have closed while the box was up, so its pointer is used only after it is found
  // to be an open menu.
  CGameMenu* parent = IsOpenGameMenu(box->parent) ? box->parent : nullptr;
  switch (code) {
    case list_notify::kDecide: {
      const CListMenuItem* item = EntryDecided(list, index);
      if (!item) return 1;
      Services().PlaySound("se001");
      if (item->value == 1) {
        RestoreEntryName();
        RefreshNameWindow();
      }
      // The command column takes the keys again.
      if (parent) parent->ReactivateList();
      CloseGameMenu(box);
      return 1;
    }
    case list_notify::kCancel:
      Services().PlaySound("se002");
      if (parent) parent->ReactivateList();
      CloseGameMenu(box);
      return 1;
    case list_notify::kFrame: EntryAddFrameTime(list); return 0;
    default: return 0;
  }
}

int NameConfirmCallback(CListMenu* list, int code, intptr_t index, CGameMenu* box) {
  CGameMenu* parent = IsOpenGameMenu(box->parent) ? box->parent : nullptr;
  switch (code) {
    case list_notify::kDecide: {
      const CListMenuItem* item = EntryDecided(list, index);
      if (!item) return 1;
      Services().PlaySound("se001");
      // A negative answer only closes the box: the entry goes on with its text unchanged.
      if (item->value < 0) {
        if (parent) parent->ReactivateList();
        CloseGameMenu(box);
        return 1;
      }
      if (CGameMenu* units = EntryWindow("UnitSelect")) {
        const int32_t unit = box->args[kEntryArgUnit];
        const std::string line = UnitGlyph(unit, box->args[kEntryArgVariant]) + GetBattleData().MenuInfo(unit).name;
        units->SetItemText(unit, line.c_str());
      }
      CloseGameMenu(box);
      // Closing the column sets off the rest through its destroyed notice: Name closes and
      // UnitSelect gets the focus. The buffer is left alone, so InputNameBuffer() still gives the
      // confirmed text.
      if (CGameMenu* ok = EntryWindow("OkName")) CloseGameMenu(ok);
      return 1;
    }
    case list_notify::kCancel:
      Services().PlaySound("se002");
      if (parent) {
        parent->ClearHighlight();
        parent->ReactivateList();
      }
      CloseGameMenu(box);
      return 1;
    case list_notify::kFrame: EntryAddFrameTime(list); return 0;
    default: return 0;
  }
}

void EntryCarry(CGameMenu* window, int32_t unit, int32_t variant, bool password) {
  window->args[kEntryArgUnit] = unit;
  window->args[kEntryArgVariant] = variant;
  window->args[kEntryArgPassword] = password ? 1 : 0;
}

}  // namespace

// ---- the buffer ----

void SetEntryName(const char* text) {
  NameEntryState& e = Entry();
  e.buffer.fill(0);
  e.start.fill(0);
  // Whole two-byte characters only, at most eight: the text comes from scripts and unit names.
  size_t kept = 0;
  bool dropped = false;
  const char* p = text ? text : "";
  for (size_t i = 0; p[i] != '\0';) {
    const uint8_t c = uint8_t(p[i]);
    // A lead byte at the very end of the text has no partner and is dropped like a single byte,
    // which keeps the loop from stepping past the terminator.
    if (EntryLeadByte(c) && p[i + 1] != '\0') {
      // Leaves the last byte zero: in a 17-byte buffer, kept = 16 gives 18 > 16 and the ninth
      // character stops the copy.
      if (kept + 2 > kEntryBufferBytes - 1) break;
      e.buffer[kept] = p[i];
      e.buffer[kept + 1] = p[i + 1];
      kept += 2;
      i += 2;
    } else {
      dropped = true;
      ++i;
    }
  }
  if (dropped) LogPrintf("SetEntryName: single-byte characters of \"%s\" are left out.", p);
  e.start = e.buffer;
  e.length = int(kept / 2);
  RefreshNameWindow();
}

void AddEntryChar(const char* twoBytes) {
  if (!twoBytes || twoBytes[0] == '\0' || twoBytes[1] == '\0') return;
  NameEntryState& e = Entry();
  // A full entry has its last character replaced: with room for eight, length 8 gives slot 7,
  // bytes 14 and 15, and length stays 8.
  const size_t slot = size_t(std::min(e.length, kEntryCharacters - 1));
  e.buffer[2 * slot] = twoBytes[0];
  e.buffer[2 * slot + 1] = twoBytes[1];
  e.length = std::min(e.length + 1, kEntryCharacters);
  RefreshNameWindow();
}

void DeleteEntryChar() {
  NameEntryState& e = Entry();
  e.length = std::max(e.length - 1, 0);
  // One zero in the lead byte's place ends the string. The old second byte may remain, since
  // AddEntryChar writes both bytes before they are read again.
  e.buffer[2 * size_t(e.length)] = 0;
  RefreshNameWindow();
}

void RestoreEntryName() {
  // The copy is needed because SetEntryName clears start before it reads its argument; passing
  // start itself would restore an empty name.
  const std::array<char, kEntryBufferBytes> start = Entry().start;
  SetEntryName(start.data());
}

std::string InputNameBuffer() {
  const NameEntryState& e = Entry();
  return std::string(e.buffer.data(), strnlen(e.buffer.data(), kEntryBufferBytes - 1));
}

int EntryLength() { return Entry().length; }

std::string PaddedEntryName() {
  std::string name = InputNameBuffer();
  // Two bytes make one character: with eight places, a six-byte name shows three characters and
  // five stars, so the line keeps its length.
  const int shown = int(name.size() / 2);
  for (int i = shown; i < kEntryCharacters; ++i) name += sjis("＊");
  return name;
}

void RefreshNameWindow() {
  CGameMenu* window = EntryWindow("Name");
  if (!window) return;
  const std::string line = EntryPrefix(window) + PaddedEntryName();
  if (CListMenu* list = window->ItemList(0))
    if (!list->items.empty()) list->items[0].SetText(line.c_str());
  window->time = 0;
}

// ---- the windows ----

CListMenu* OpenNameInputMenu(CGameMenu* parent, int32_t unit, int32_t variant, const char* text, bool password) {
  const std::vector<InputNameRow>& rows = Tables().inputRows;
  // Checked before anything is created, so a failed opening leaves neither windows nor acquired
  // icons behind.
  if (rows.empty()) {
    LogPrintf("%s: no row, the name entry is not opened.", LoggedPath(kInputNameFile));
    return nullptr;
  }
  // The grid.
  auto* input = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  input->name = "Input";
  EntryCarry(input, unit, variant, password);
  AcquireMenuIcons();
  const std::string title = password ? sjis("パスワードを入力して決定ボタンを押してください")
                                     : sjis("名前を入力して決定ボタンを押してください");
  GameMenuLayout grid;
  grid.title = title.c_str();
  grid.column = 4;
  grid.row = 7;
  grid.width = 1;
  grid.rows = int(rows.size());
  grid.callback = InputGridCallback;
  grid.listCount = kEntryGridColumns;
  input->Build(grid);
  const std::string blank = sjis("　");
  for (int column = 0; column < kEntryGridColumns; ++column) {
    CListMenu* list = input->ItemList(column);
    if (!list) continue;
    list->level = kEntryMouseLayer;  // a list beside the entry cannot take the pointer during it
    for (int row = 0; row < int(rows.size()); ++row) {
      // Filled cells are numbered row by row: with ten columns, column 3 of row 2 gets 3 + 10 * 2
      // = 23. Blank cells get -1.
      const std::string cell = InputNameCell(row, column);
      if (cell == blank)
        list->AddItem(EntryItem(blank, -1, 11));
      else
        list->AddItem(EntryItem(cell, column + kEntryGridColumns * row));
    }
  }

  // The name line.
  auto* name = new CGameMenu(nullptr);
  name->name = "Name";
  EntryCarry(name, unit, variant, password);
  GameMenuLayout line;
  line.column = 17;
  line.row = 3;
  line.width = 9;
  line.rows = 1;
  line.callback = NameWindowCallback;
  line.style = 2;
  if (CListMenu* list = name->Build(line)) {
    list->level = kEntryMouseLayer;
    list->AddItem(EntryItem("", 0, 10));
  }
  // Must come after the name line's item is added: RefreshNameWindow writes into item 0 and skips
  // an empty list, so an earlier call would leave the line blank.
  SetEntryName(text);

  // The command column.
  auto* ok = new CGameMenu(nullptr);
  ok->name = "OkName";
  EntryCarry(ok, unit, variant, password);
  const bool units = EntryUnitSelectOpen();
  GameMenuLayout commands;
  commands.column = 43;
  commands.row = 8;
  commands.width = 6;
  // Plain naming has three commands: delete, restore and decide. An open UnitSelect adds the exit
  // for a fourth; a password without it trades restore for the exit and stays at three.
  commands.rows = units ? 4 : 3;
  commands.callback = OkNameCallback;
  if (CListMenu* list = ok->Build(commands)) {
    list->level = kEntryMouseLayer;
    list->AddItem(EntryItem(sjis("１文字消す"), entry_command::kDeleteOne));
    if (!password) list->AddItem(EntryItem(sjis("元に戻す"), entry_command::kRestore));
    list->AddItem(EntryItem(sjis("決定"), entry_command::kDecide));
    if (units || password) list->AddItem(EntryItem(sjis("-やめる-"), kGameMenuExit));
  }
  LinkGameMenuRing(ok, input);
  EntryFocusDecide();
  return ok->ItemList(0);
}

CGameMenu* OpenRestoreConfirm(CGameMenu* parent) {
  auto* box = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  const std::string title = sjis("+名前を元に戻します。よろしいですか？");
  GameMenuLayout layout;
  layout.title = title.c_str();
  layout.column = -1;
  layout.row = -1;
  layout.width = 20;
  layout.rows = 2;
  layout.callback = RestoreConfirmCallback;
  if (CListMenu* list = box->Build(layout)) {
    list->level = kConfirmMouseLayer;
    list->AddItem(EntryItem(sjis("はい"), 1));
    list->AddItem(EntryItem(sjis("いいえ"), kGameMenuExit));
    box->MoveCursorToValue(kGameMenuExit);
    list->Activate();
  }
  return box;
}

CGameMenu* OpenNameConfirm(CGameMenu* parent, int32_t unit, int32_t variant, const std::string& name, bool given,
                           bool password) {
  auto* box = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  EntryCarry(box, unit, variant, password);
  std::string title;
  if (given)
    title = sjis("+『") + (password ? std::string(kEntryPasswordGlyph) : UnitGlyph(unit, variant)) + name +
            sjis("』でよろしいですか？");
  else
    title = password ? sjis("+パスワードがありません。パスワードを入力してください。")
                     : sjis("+名前がありません。名前を入力してください。");
  GameMenuLayout layout;
  layout.title = title.c_str();
  layout.column = -1;
  layout.row = -1;
  // Half the bytes is the number of full-width cells, plus one for the remainder: the missing-name
  // title has 1 + 42 = 43 bytes, giving 21 + 1 = 22. Glyph codes count by their written bytes.
  layout.width = int(title.size() / 2 + 1);
  layout.rows = given ? 2 : 1;
  layout.callback = NameConfirmCallback;
  if (CListMenu* list = box->Build(layout)) {
    list->level = kConfirmMouseLayer;
    if (given) {
      list->AddItem(EntryItem(sjis("はい"), 1));
      list->AddItem(EntryItem(sjis("いいえ"), kGameMenuExit));
      box->MoveCursorToValue(kGameMenuExit);
    } else {
      list->AddItem(EntryItem(sjis("ＯＫ"), kGameMenuExit));
    }
    list->Activate();
  }
  return box;
}

}  // namespace gamemenu
