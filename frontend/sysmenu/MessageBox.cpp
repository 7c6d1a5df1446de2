#include "frontend/sysmenu/MessageBox.h"

#include "foundation/StringCast.h"
#include "frontend/sysmenu/SysMenuServices.h"

namespace sysmenu {

const char* const kMessageBoxDefaultCaption = "お知らせ";

const std::array<answer_key_t, 8> kAnswerKeys = {{
    {0x1E, IDABORT},
    {0x13, IDRETRY},
    {0x17, IDIGNORE},
    {0x15, IDYES},
    {0x31, IDNO},
    {0x23, IDHELP},
    {0x14, IDTRYAGAIN},
    {0x2E, IDCONTINUE},
}};

std::vector<message_button_t> MessageBoxButtons(unsigned set) {
  switch (set) {
    case 1:
      return {{"ＯＫ", IDOK}, {"キャンセル", IDCANCEL}};
    case 2:
      return {{"中止", IDABORT}, {"再試行", IDRETRY}, {"無視", IDIGNORE}};
    case 3:
      return {{"はい", IDYES}, {"いいえ", IDNO}, {"キャンセル", IDCANCEL}};
    case 4:
      return {{"はい", IDYES}, {"いいえ", IDNO}};
    case 5:
      return {{"再試行", IDRETRY}, {"キャンセル", IDCANCEL}};
    case 6:
      return {{"キャンセル", IDCANCEL}, {"再実行", IDTRYAGAIN}, {"続行", IDCONTINUE}};
    default:
      return {};
  }
}

int NextKeyEdge(int state, bool down) {
  if (down)
    return (state == kKeyPressed || state == kKeyHeld || state == kKeyUnseen) ? kKeyHeld : kKeyPressed;
  return (state == kKeyReleased || state == kKeyUp || state == kKeyUnseen) ? kKeyUp : kKeyReleased;
}

std::array<int, 9>& AnswerKeyEdges() {
  static std::array<int, 9> edges = {kKeyUnseen, kKeyUnseen, kKeyUnseen, kKeyUnseen, kKeyUnseen,
                                     kKeyUnseen, kKeyUnseen, kKeyUnseen, kKeyUnseen};
  return edges;
}

namespace {

bool MessageBoxLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

std::vector<std::string> CutMessageLines(const char* text) {
  std::vector<std::string> lines;
  const std::string whole = text ? text : " ";
  std::string line;
  for (size_t i = 0; i < whole.size();) {
    const unsigned char c = static_cast<unsigned char>(whole[i]);
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      ++i;
      continue;
    }
    if (MessageBoxLeadByte(c)) {
      // A lead byte without its second byte is not a character; it is dropped rather than drawn.
      if (i + 1 >= whole.size() || whole[i + 1] == '\r' || whole[i + 1] == '\n') {
        ++i;
        continue;
      }
      line.append(whole, i, 2);
      i += 2;
      continue;
    }
    line += char(c);
    ++i;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

messagebox_t::messagebox_t(bool openerFlag, const char* text, const char* caption, unsigned type, Callback cb)
    : toplevel_menu_ex(openerFlag), callback(std::move(cb)) {
  const unsigned set = type & kMessageBoxSetMask;
  const std::vector<message_button_t> buttons = MessageBoxButtons(set);
  noButtons = set == 0;
  silent = (type & kMessageBoxSilent) != 0;
  for (const auto& b : buttons) {
    hasCancel = hasCancel || b.answer == IDCANCEL;
    hasNo = hasNo || b.answer == IDNO;
  }
  AnswerKeyEdges().fill(kKeyUnseen);

  SysMenuServices& services = Services();
  if (services.SystemFlag(7) || services.MoviePlaying()) {
    widget->current_items().clear();
    widget->dirty |= menu2::CMenu2::kDirtyItems;
    widget->shown = false;
    widget->drawn = false;
    systemDialog = true;
    systemAnswer =
        services.ShowMessageBox(text ? text : "", caption ? caption : sjis(kMessageBoxDefaultCaption), type);
    win32::PostMessage(services.MainWindow(), kMessageBoxAnswerMessage, 0, 0);
    return;
  }

  if (!widget->wrap) widget->SetWrap(true, widget->horizontalWrap);
  for (const std::string& line : CutMessageLines(text)) {
    widget->AddItem(noButtons ? MakeColorItem(kMessageLineFlagsPlain, line.c_str(), 0xFFFFFFFFu, 0)
                              : MakeColorItem(kMessageLineFlagsButtons, line.c_str(), kMessageLineColor, 0));
  }
  const int firstButton = int(widget->current_items().size());
  if (noButtons) {
    widget->decideWithoutCell = true;
    widget->mouseMoveRequest = 0;
  } else {
    for (const auto& b : buttons)
      widget->AddItem(
          MakeColorItem(kMessageButtonFlags, sjis(b.utf8).c_str(), 0xFFFFFFFFu, uint32_t(b.answer)));
  }
  const int count = int(widget->current_items().size());
  const unsigned defaultButton = (type & kMessageBoxDefaultMask) >> 8;
  const int wanted = (defaultButton >= 1 && defaultButton <= 3) ? firstButton + int(defaultButton) : count;
  const int row = std::min(count - 1, std::max(wanted, firstButton));
  if (row >= 0) widget->set_cursor_index(row, false);
}

void messagebox_t::answer(int code) {
  SysMenuServices& services = Services();
  services.ResetMouseButtons();
  FlushKeyMessages();
  FlushMouseMessages();
  if (!silent && (code == IDCANCEL || code == IDNO)) services.PlaySound("se002");
  Callback copy = callback;
  close(false);
  // The box is gone now: the callback may open another menu.
  if (copy) copy(code);
}

void messagebox_t::decide(menu2::CMenu2& w, bool decided, const menu2::Cell* cell) {
  if (noButtons) {
    answer(IDOK);
    return;
  }
  if (decided) {
    if (systemDialog) return;
    const int row = cell ? cell->y : -1;
    auto& items = w.current_items();
    if (static_cast<unsigned>(row) < items.size()) answer(int(items[size_t(row)].get_user()));
    return;
  }
  if (hasNo)
    answer(IDNO);
  else if (hasCancel)
    answer(IDCANCEL);
}

bool messagebox_t::window_message(win32::HWND, win32::UINT message, win32::WPARAM, win32::LPARAM) {
  if (message == kMessageBoxAnswerMessage) {
    answer(systemAnswer);
    return false;
  }
  if (message != kMenuUpdateMessage) return true;
  SysMenuServices& services = Services();
  std::array<int, 9>& edges = AnswerKeyEdges();
  for (size_t k = 0; k < kAnswerKeys.size(); ++k)
    edges[k] = NextKeyEdge(edges[k], services.KeyDown(kAnswerKeys[k].code));
  edges[8] = NextKeyEdge(edges[8], services.KeyDown(kDecideKey));

  auto& items = widget->current_items();
  for (size_t k = 0; k < kAnswerKeys.size(); ++k) {
    if (edges[k] != kKeyPressed) continue;
    for (const auto& item : items) {
      if (int(item.get_user()) == kAnswerKeys[k].answer) {
        answer(kAnswerKeys[k].answer);
        return false;
      }
    }
  }
  const int row = widget->cursor().y;
  if (edges[8] == kKeyPressed) {
    decideRow = row;
  } else if (edges[8] == kKeyReleased) {
    const bool same = row == decideRow;
    decideRow = -1;
    if (same && static_cast<unsigned>(row) < items.size() && items[size_t(row)].get_user() != 0) {
      answer(int(items[size_t(row)].get_user()));
      return false;
    }
  }
  return true;
}

}  // namespace sysmenu
