/*
 * Builds the main window's menu tree and works out which items are greyed or checked when a pop-up
 * opens. AttachMainMenu hands the window a newly built tree with UpdateMenuPopup as its callback,
 * so the states are read from the window commands, frame services, settings and display globals at
 * opening time. Most items are matched by command id, but parts of the File pop-up are matched by
 * position, which ties the layout in BuildMainMenu to UpdateMenuPopup. A refresher set from
 * outside may rewrite the File pop-up's slot lines.
 */
#include "app/MainMenu.h"

#include <cstdio>
#include <functional>

#include "app/FrameServices.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/Screenshot.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "foundation/StringCast.h"
#include "platform/win32/CodePage.h"

using win32::MenuItem;

namespace {

MenuItem Item(const char* utf8, int id) { return MenuItem{sjis(utf8), id, false, true, false, {}, false}; }
MenuItem Separator() { return MenuItem{"", 0, true, true, false, {}, false}; }
// A pop-up carries id 0, as a separator does, so a state rule cannot find it by id.
MenuItem Popup(const char* utf8, std::vector<MenuItem> children) {
  return MenuItem{sjis(utf8), 0, false, true, false, std::move(children), false};
}

// Ten slot items with their numbers as texts ("00" to "109").
std::vector<MenuItem> Slots(int first, int command) {
  std::vector<MenuItem> items;
  for (int slot = first; slot < first + 10; ++slot) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", slot);
    // The command id is the base plus the slot number, so slot 57 of the save menu is kSaveFirst +
    // 57 and the handler can subtract the base. Digits are the same bytes in CP932 and UTF-8, so
    // the text needs no conversion.
    items.push_back(MenuItem{text, command + slot, false, true, false, {}, false});
  }
  return items;
}

// Visits the item before its children, at every depth. The callback must not add or remove items
// in the list being walked, as that would invalidate the loop.
void ForEach(MenuItem& item, const std::function<void(MenuItem&)>& f) {
  f(item);
  for (MenuItem& child : item.children) ForEach(child, f);
}

}  // namespace

std::vector<MenuItem> BuildMainMenu(bool hasAppend) {
  std::vector<MenuItem> load, save;
  for (int n = 1; n <= 10; ++n) {
    char text[32];
    // Page n holds slots (n - 1) * 10 onwards, so page 3 holds 20 to 29. The tenth page underlines
    // its 0, because underlining the 1 would repeat the access key of page 1; its format has no
    // conversion, so n is ignored.
    std::snprintf(text, sizeof text, n < 10 ? "ロード項目 &%d" : "ロード項目 1&0", n);
    load.push_back(Popup(text, Slots((n - 1) * 10, command::kLoadFirst)));
    std::snprintf(text, sizeof text, n < 10 ? "セーブ項目 &%d" : "セーブ項目 1&0", n);
    save.push_back(Popup(text, Slots((n - 1) * 10, command::kSaveFirst)));
  }
  // Slots 100 to 109 are offered for loading only; the save menu ends at 99.
  load.push_back(Popup("ロード項目 &Auto", Slots(100, command::kLoadFirst)));

  std::vector<MenuItem> web = {Item("メーカー公式サイトへ移動(&O)", 41025), Item("製品の紹介ページへ移動(&P)", 41026)};
  if (hasAppend) web.push_back(Item("アペンドの紹介ページへ移動(&A)", 41027));
  web.push_back(Item("ユーザー登録ページへ移動(&R)", 41028));
  web.push_back(Item("公式通販サイトへ移動(&S)", 41029));

  // The order inside the first pop-up is relied on by UpdateMenuPopup, which addresses its
  // children 0 to 8 by index; moving an entry or separator there means changing both.
  return {
      Popup("ファイル(&F)", {Popup("ロード(&L)", load), Popup("セーブ(&S)", save), Separator(),
                              Item("クイックロード(&R)", 41000), Item("クイックセーブ(&W)", 41001), Separator(),
                              Item("タイトルに戻る(&T)", 41002), Separator(), Item("終了(&X)\tAlt+F4", 41003)}),
      Popup("表示(&V)", {Item("画面モード切替(&F)\tAlt+Enter", 41004), Separator(),
                          Item("画像を保存する(&S)\tPrintScreen", 41005),
                          Item("画像を保存して投稿する(&P)...\tCtrl+PrintScreen", 41006),
                          Popup("画像のフォーマット(&T)", {Item("&JPEG", 41007), Item("&PNG", 41008)}),
                          Item("画像フォルダを開く(&D)", 41010)}),
      Popup("設定(&C)", {Item("環境設定(&E)...", 41012), Separator(), Item("早送りモード(&S)\tF3", 41021),
                          Item("自動送りモード(&A)\tF4", 41022), Item("読み返し(&L)\tF5", 41023), Separator(),
                          Item("システムメニュー(&M)\tF6", 41024)}),
      Popup("ヘルプ(&H)", {Popup("ウェブサイトに移動(&W)", web), Item("サポートメールを送る(&S)", 41032), Separator(),
                            Item("画面偽装(&D)\tF1", 41033), Separator(), Item("マニュアルの表示(&M)", 41034),
                            Item("バージョン情報(&A)", 41035)}),
  };
}

std::function<void(MenuItem&)>& SlotMenuRefresher() {
  static std::function<void(MenuItem&)> refresher;
  return refresher;
}

void SetSlotMenuRefresher(std::function<void(MenuItem&)> refresher) { SlotMenuRefresher() = std::move(refresher); }

void UpdateMenuPopup(int index, MenuItem& popup) {
  WindowCommands& commands = GetWindowCommands();
  bool disguise = GetFrameServices().disguise->Active();
  bool movie = GetFrameServices().movie->Playing();
  bool blocked = commands.FileCommandsBlocked();
  ForEach(popup, [&](MenuItem& item) {
    if (&item == &popup) return;
    if (disguise) {
      item.enabled =
          item.id == command::kExit || item.id == command::kDisguise || item.id == command::kDisguiseUndo;
      return;
    }
    // Starting from enabled clears a grey left by an earlier opening; the cases below then only
    // need to take it away.
    item.enabled = true;
    switch (item.id) {
      case command::kBacklog: item.enabled = commands.CanOpenBacklog() && !blocked; break;
      case command::kSystemMenu: item.enabled = commands.CanOpenSystemMenu(); break;
      case 41012: item.enabled = !blocked; break;
      case command::kAutoMode: item.enabled = commands.CanUseAutoMode(); break;
      case command::kFastForward: item.enabled = commands.CanUseFastForward(); break;
      case command::kScreenshotPost:
        item.enabled = Settings().ConnectNetwork && !g_userAccount.empty() && commands.AllowsPosting();
        break;
      default: break;
    }
  });
  // The file menu by position: load, save, -, quick load, quick save, -, title, -, exit.
  if (index == 0 && !disguise && popup.children.size() >= 9) {
    bool topMenu = commands.TopLevelMenuOpen();
    bool load = commands.AllowsLoad() && !topMenu && !blocked;
    bool save = commands.AllowsSave() && !topMenu && !blocked;
    // Greying the sub-menu's own entry closes off all its slots at once, without touching the slot
    // items.
    popup.children[0].enabled = load;
    popup.children[3].enabled = load && commands.QuickSaveExists();
    popup.children[1].enabled = save;
    popup.children[4].enabled = save;
    popup.children[6].enabled = !blocked && commands.AllowsReturnToTitle();
    popup.children[8].enabled = !commands.ExitGreyed();
    // Runs after the states are set, so the refresher has the last word on the slot items. The
    // texts it leaves must be CP932, since they are converted back afterwards.
    if (SlotMenuRefresher()) {
      // The bar keeps its texts in UTF-8; the slot lines are written as the program's CP932.
      ForEach(popup, [](MenuItem& item) { item.text = win32::Utf8ToAnsi(item.text); });
      SlotMenuRefresher()(popup);
      ForEach(popup, [](MenuItem& item) { item.text = win32::AnsiToUtf8(item.text); });
    }
  }
  ForEach(popup, [&](MenuItem& item) {
    if (item.id == command::kToggleScreen) {
      // Only a movie playing in full screen greys the switch; in a window it stays available
      // during a movie.
      item.enabled = !(movie && !g_windowed);
      item.checked = !g_windowed;
    }
    if (item.id == command::kFastForward) item.checked = commands.FastForwardOn();
    if (item.id == command::kAutoMode) item.checked = commands.AutoModeOn();
    if (item.id == command::kDisguise) item.checked = disguise;
    // With a capture format other than 1 or 3, neither format item is checked.
    if (item.id == command::kCaptureJpeg) item.checked = g_captureFormat == 1;
    if (item.id == command::kCapturePng) item.checked = g_captureFormat == 3;
  });
}

void AttachMainMenu(bool attach) {
  if (!g_mainWindow) return;
  if (attach)
    win32::SetMenu(g_mainWindow, BuildMainMenu(g_hasAppend), UpdateMenuPopup);
  else
    win32::SetMenu(g_mainWindow, {});
}
