// The slot commands of the slot screen: copy, move (exchange) and delete,
// chosen in the command menu, by the Delete key or by dragging a slot onto
// another slot or onto the bin; their modes, prompts, questions and sounds.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/dx/D3DTexture.h"
#include "foundation/StringCast.h"
#include "frontend/SlotFiles.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "menu/Menu2Widgets.h"
#include "platform/dinput/KeyCodes.h"

namespace sysmenu {

namespace {

std::string SlotCommandCaption(const save_load_menu2_t& screen, int slot) {
  SaveSlotEntry entry;
  screen.slot_entry(slot, entry);
  return std::string(entry.header.caption, strnlen(entry.header.caption, sizeof entry.header.caption));
}

bool SlotCommandValid(const save_load_menu2_t& screen, int slot) {
  SaveSlotEntry entry;
  return screen.slot_entry(slot, entry);
}

}  // namespace

std::string SlotModePrompt(int mode) {
  switch (mode) {
    case kModeCopy:
      return sjis("コピーするデータを選んでください");
    case kModeMove:
      return sjis("移動するデータを選んでください");
    case kModeDelete:
      return sjis("削除するデータを選んでください");
    case kModeCopyTo:
      return sjis("コピー先を選んでください");
    case kModeMoveTo:
      return sjis("移動先を選んでください");
    default:
      return {};
  }
}

int SlotReturnMode(int mode) {
  switch (mode) {
    case kModeMove:
    case kModeMoveTo:
      return kModeMove;
    case kModeDelete:
      return kModeDelete;
    case kModeCopy:
    case kModeCopyTo:
      return kModeCopy;
    default:
      return kModeNone;
  }
}

bool save_load_menu2_t::SetMode(int newMode, bool rebuild, int mark) {
  if (newMode == mode && !rebuild && mark < 0) return false;
  mode = newMode;
  markedSlot = mark;
  slotInQuestion = -1;
  prompt = mode == kModeNone ? default_prompt() : SlotModePrompt(mode);
  UpdateHighlight();
  if (rebuild)
    RebuildItems();
  else
    RefreshSelectable();
  return true;
}

bool save_load_menu2_t::ItemSelectable(int slot) const {
  const bool valid = SlotCommandValid(*this, slot);
  switch (mode) {
    case kModeNone:
      return selectable(slot);
    case kModeCopy:
      return valid && slot >= 0 && slot < kSlotCount;
    case kModeMove:
    case kModeDelete:
      return valid && slot >= 0 && slot < kNormalSlotCount;
    default:
      return slot >= 0 && slot < kNormalSlotCount;
  }
}

void save_load_menu2_t::UpdateHighlight() {
  if (!commandMenu) return;
  for (int row = 0; row < 3; ++row) {
    menu2::CMenu2Item* item = commandMenu->item_at(menu2::Cell{0, row});
    if (!item) continue;
    const int value = int(item->get_user());
    const bool lit = value == mode || (value == kModeCopy && mode == kModeCopyTo) ||
                     (value == kModeMove && mode == kModeMoveTo);
    SetItemColor(*item, lit ? kSlotScreenCurrentColor : kSlotScreenPlainColor);
  }
}

void save_load_menu2_t::RefreshSelectable() {
  for (auto& [slot, d] : items) d.selectable = ItemSelectable(slot);
  for (auto& page : pages) {
    if (!page) continue;
    for (int column = 0; column < 2; ++column)
      for (int row = 0; row < 5; ++row)
        if (menu2::CMenu2Item* item = page->item_at(menu2::Cell{column, row})) {
          auto found = items.find(int(item->get_user()));
          if (found != items.end())
            SetItemColor(*item, found->second.selectable ? kSlotScreenPlainColor : kSlotScreenRefusedColor);
        }
  }
}

void save_load_menu2_t::RebuildItems() {
  menu2::Cell cell{0, 0};
  bool focus = false;
  if (currentPage >= 0 && pages[size_t(currentPage)]) {
    cell = pages[size_t(currentPage)]->cursor();
    focus = pages[size_t(currentPage)]->focused;
  }
  for (auto& page : pages) {
    if (!page) continue;
    page->SetShown(false);
    page->OnResult = nullptr, page->InputFilter = nullptr, page->PointerFilter = nullptr;
    page.reset();
  }
  items.clear();
  ComputeNewMarks();
  if (currentPage < 0) return;
  MakePage(currentPage);
  auto& menu = pages[size_t(currentPage)];
  menu->SetShown(true);
  menu->SetCursor(cell, false);
  if (focus) FocusWidget(menu.get());
}

void save_load_menu2_t::Ask(const std::string& text, int slot, std::function<void(int)> answer) {
  slotInQuestion = slot;
  PushToplevelMenu(std::make_shared<messagebox_t>(opener, text.c_str(), Services().ProductCaption().c_str(),
                                                  kSlotQuestionType, std::move(answer)));
}

void save_load_menu2_t::ActOnSlot(int slot, int returnMode) {
  SysMenuServices& services = Services();
  if (drag.slot >= 0) {
    services.PlaySound("se003");
    return;
  }
  if (mode != kModeDelete && !ItemSelectable(slot)) {
    services.PlaySound("se003");
    if (returnMode != kNoReturnMode) SetMode(returnMode, true);
    return;
  }
  std::weak_ptr<toplevel_menu_t> weak = weak_from_this();
  auto answerWith = [weak](void (save_load_menu2_t::*answer)(int, int), int returnMode) {
    return [weak, answer, returnMode](int code) {
      if (auto screen = std::dynamic_pointer_cast<save_load_menu2_t>(weak.lock())) ((*screen).*answer)(code, returnMode);
    };
  };
  char text[512];
  switch (mode) {
    case kModeCopy:
      SetMode(kModeCopyTo, false, slot);
      services.PlaySound("se001");
      return;
    case kModeMove:
      SetMode(kModeMoveTo, false, slot);
      services.PlaySound("se001");
      return;
    case kModeDelete: {
      if (!SlotCommandValid(*this, slot) || slot >= kNormalSlotCount) {
        services.PlaySound("se003");
        return;
      }
      services.PlaySound("se001");
      std::snprintf(text, sizeof text, sjis("%03d『%s』を\r\n削除します。よろしいですか？").c_str(), slot + 1,
                    SlotCommandCaption(*this, slot).c_str());
      Ask(text, slot, answerWith(&save_load_menu2_t::AnswerDelete, returnMode));
      return;
    }
    case kModeCopyTo:
    case kModeMoveTo: {
      if (!SlotCommandValid(*this, markedSlot)) {
        services.PlaySound("se003");
        return;
      }
      if (slot == markedSlot) {
        SetMode(kModeNone, true);
        services.PlaySound("se001");
        return;
      }
      if (mode == kModeMoveTo) {
        Move(slot, returnMode);
        return;
      }
      if (!SlotCommandValid(*this, slot)) {
        Copy(slot, returnMode);
        return;
      }
      services.PlaySound("se001");
      std::snprintf(text, sizeof text, sjis("%03d『%s』を\r\n%03d『%s』に\r\n上書きコピーします。よろしいですか？").c_str(),
                    markedSlot + 1, SlotCommandCaption(*this, markedSlot).c_str(), slot + 1,
                    SlotCommandCaption(*this, slot).c_str());
      Ask(text, slot, answerWith(&save_load_menu2_t::AnswerCopy, returnMode));
      return;
    }
    default:
      services.PlaySound("se003");
  }
}

void save_load_menu2_t::AnswerDelete(int answer, int returnMode) {
  SysMenuServices& services = Services();
  const int slot = slotInQuestion;
  slotInQuestion = -1;
  if (answer != IDYES) {
    if (returnMode != kNoReturnMode) SetMode(returnMode, true);
    services.PlaySound("se002");
    return;
  }
  const bool deleted = DeleteSaveSlot(slot);
  SetMode(returnMode != kNoReturnMode ? returnMode : kModeDelete, true);
  services.PlaySound(deleted ? "se001" : "se003");
}

void save_load_menu2_t::AnswerCopy(int answer, int returnMode) {
  const int slot = slotInQuestion;
  slotInQuestion = -1;
  if (answer != IDYES) {
    if (returnMode != kNoReturnMode) SetMode(returnMode, true);
    Services().PlaySound("se002");
    return;
  }
  Copy(slot, returnMode);
}

void save_load_menu2_t::Copy(int destination, int returnMode) {
  const int source = markedSlot;
  const bool copied = CopySaveSlot(destination, source);
  if (copied)
    SetMode(returnMode != kNoReturnMode ? returnMode : kModeCopy, true);
  else if (returnMode != kNoReturnMode)
    SetMode(returnMode, true);
  else
    SetMode(kModeCopyTo, true, source);
  Services().PlaySound(copied ? "se001" : "se003");
}

void save_load_menu2_t::Move(int destination, int returnMode) {
  const int source = markedSlot;
  const bool moved = ExchangeSaveSlots(destination, source);
  if (moved)
    SetMode(returnMode != kNoReturnMode ? returnMode : kModeMove, true);
  else if (returnMode != kNoReturnMode)
    SetMode(returnMode, true);
  else
    SetMode(kModeMoveTo, true, source);
  Services().PlaySound(moved ? "se001" : "se003");
}

void save_load_menu2_t::PressDelete() {
  SysMenuServices& services = Services();
  menu2::CMenu2* grid = currentPage >= 0 ? pages[size_t(currentPage)].get() : nullptr;
  const menu2::CMenu2Item* item = grid && grid->shown && grid->focused ? grid->item_at(grid->cursor()) : nullptr;
  const int slot = item ? int(item->get_user()) : -1;
  if (drag.slot >= 0 || !item || slot >= kNormalSlotCount || !SlotCommandValid(*this, slot)) {
    services.PlaySound("se003");
    return;
  }
  const int returnMode = SlotReturnMode(mode);
  SetMode(kModeDelete, false);
  prompt.clear();
  ActOnSlot(slot, returnMode);
}

void save_load_menu2_t::Cancel() {
  SysMenuServices& services = Services();
  if (drag.slot >= 0) {
    services.PlaySound("se003");
    return;
  }
  services.PlaySound("se002");
  switch (mode) {
    case kModeCopy:
    case kModeMove:
    case kModeDelete:
      SetMode(kModeNone, true);
      return;
    case kModeCopyTo:
      SetMode(kModeCopy, true);
      return;
    case kModeMoveTo:
      SetMode(kModeMove, true);
      return;
    default:
      execute(-1);
  }
}

// ---- drag and drop ----

menu2::FRect save_load_menu2_t::BinRect() const {
  // Without its image the bin keeps a square of the tab row's height twice over.
  const float w = binImage && binImage->ImageWidth ? float(binImage->ImageWidth) * layout.scale : layout.tabHeight * 2;
  const float h = binImage && binImage->ImageHeight ? float(binImage->ImageHeight) * layout.scale : layout.tabHeight * 2;
  return menu2::FRect{layout.binX, layout.binY - h * 0.5f, layout.binX + w, layout.binY + h * 0.5f};
}

void save_load_menu2_t::UpdateDrag() {
  menu2::InputPort& port = menu2::GetInputPort();
  menu2::InputSnapshot in;
  const bool read = port.Read(&in);
  int32_t px = 0, py = 0;
  const bool pointer = port.PointerClient(&px, &py);
  const bool down = read && in.mouseButtons[0] != 0;
  if (pointer) drag.pointerX = px, drag.pointerY = py;
  menu2::CMenu2* grid = currentPage >= 0 ? pages[size_t(currentPage)].get() : nullptr;
  const float point[2] = {float(drag.pointerX), float(drag.pointerY)};

  if (!down) {
    drag.buttonDown = false;
    drag.pressed = false;
    if (drag.slot >= 0) Drop(drag.pointerX, drag.pointerY);
    return;
  }
  if (!drag.buttonDown) {
    // Once per press: on a slot item of the current page, while nothing stands over the screen.
    drag.buttonDown = true;
    drag.pressed = false;
    if (drag.slot < 0 && grid && grid->shown && pointer && !IsMessageBoxOpen() &&
        MenuStack().size() && MenuStack().back().get() == this) {
      const menu2::Cell hit = grid->HitTest(point, false);
      if (hit.x >= 0 && grid->item_at(hit)) {
        drag.pressed = true;
        drag.pressX = px, drag.pressY = py;
        drag.pressCell = hit;
      }
    }
  }
  if (drag.slot < 0) {
    if (!drag.pressed || !grid) return;
    const float dx = float(drag.pointerX - drag.pressX), dy = float(drag.pointerY - drag.pressY);
    if (std::sqrt(dx * dx + dy * dy) < kSlotDragDistance) return;
    // The drag starts only inside the pressed item; a press that left it first starts none.
    drag.pressed = false;
    if (!(grid->HitTest(point, false) == drag.pressCell)) return;
    const menu2::CMenu2Item* item = grid->item_at(drag.pressCell);
    if (!item || !SlotCommandValid(*this, int(item->get_user()))) return;
    const menu2::FRect r = grid->CellRect(drag.pressCell);
    drag.returnMode = SlotReturnMode(mode);
    drag.mode = mode == kModeCopy || mode == kModeCopyTo ? kModeCopyTo : kModeMoveTo;
    drag.grabX = r.left - float(drag.pressX);
    drag.grabY = r.top - float(drag.pressY);
    drag.overBin = false;
    SetMode(drag.mode, false, int(item->get_user()));
    drag.slot = int(item->get_user());
    if (switchMenu) switchMenu->SetShown(false);
    if (commandMenu) commandMenu->SetShown(false);
  }
  // Dragging: Ctrl makes a copy of a move, Shift a move of a copy.
  const bool ctrl = in.keys[dinput::DIK_LCONTROL] || in.keys[dinput::DIK_RCONTROL];
  const bool shift = in.keys[dinput::DIK_LSHIFT] || in.keys[dinput::DIK_RSHIFT];
  int wanted = drag.mode;
  if (ctrl && drag.mode == kModeMoveTo) wanted = kModeCopyTo;
  else if (shift && drag.mode == kModeCopyTo) wanted = kModeMoveTo;
  if (wanted != drag.mode) {
    drag.mode = wanted;
    const int dragged = drag.slot;
    SetMode(wanted, false, dragged);
  }
  const menu2::Cell tab = widget->HitTest(point, false);
  if (tab.x >= 0 && tab.x < PageCount() && tab.x != currentPage && widget->item_at(tab)) SelectPage(tab.x, true);
  const menu2::FRect bin = BinRect();
  const bool overBin = drag.slot < kNormalSlotCount && point[0] >= bin.left && point[0] < bin.right &&
                       point[1] >= bin.top && point[1] < bin.bottom;
  if (overBin != drag.overBin) {
    drag.overBin = overBin;
    port.SetCursorState(overBin ? kBinCursorState : kPlainCursorState);
  }
}

void save_load_menu2_t::Drop(int32_t x, int32_t y) {
  SysMenuServices& services = Services();
  const int slot = drag.slot, returnMode = drag.returnMode;
  drag.slot = -1;
  drag.pressed = false;
  if (drag.overBin) menu2::GetInputPort().SetCursorState(kPlainCursorState);
  drag.overBin = false;
  if (commandMenu) commandMenu->SetShown(true);
  if (switchMenu) switchMenu->SetShown(true);
  const float point[2] = {float(x), float(y)};
  menu2::CMenu2* grid = currentPage >= 0 ? pages[size_t(currentPage)].get() : nullptr;
  const menu2::Cell hit = grid ? grid->HitTest(point, false) : menu2::Cell{-1, -1};
  const menu2::CMenu2Item* target = hit.x >= 0 && grid ? grid->item_at(hit) : nullptr;
  if (target) {
    ActOnSlot(int(target->get_user()), returnMode);
    return;
  }
  const menu2::FRect bin = BinRect();
  if (point[0] >= bin.left && point[0] < bin.right && point[1] >= bin.top && point[1] < bin.bottom) {
    if (slot >= kNormalSlotCount) {
      services.PlaySound("se003");
      SetMode(returnMode, true);
      return;
    }
    SetMode(kModeDelete, false);
    prompt.clear();
    ActOnSlot(slot, returnMode);
    return;
  }
  services.PlaySound("se002");
  SetMode(returnMode, true);
}

}  // namespace sysmenu
