/*
 * Runs the player's save, load, system menu, restart and quit commands. A command first runs its
 * hook from the Lua table `system_voice`, then either acts at once or pushes a question box whose
 * callback carries on when the answer arrives. For a save or load, a pending record holds the
 * request until then, and the path without a question calls that same record with Yes. Effects on
 * the game, the window and sound go through Services(), so they follow whichever services are
 * installed. The window command class at the end forwards to the free functions or reads flags and
 * open menus.
 */
#include "frontend/sysmenu/SystemCommands.h"

#include <cstdio>
#include <memory>

#include "adv/AdventureState.h"
#include "foundation/StringCast.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "frontend/sysmenu/Toplevel.h"
#include "script/LuaScript.h"
#include "script/SaveFile.h"

namespace sysmenu {

namespace {

// Measures first, then writes: snprintf needs room for its final zero, so the buffer has n + 1
// bytes and is cut back to n. The format must take a string, an int and a string, in that order.
std::string SystemCommandFormat(const char* utf8Format, const char* a, int number, const char* b) {
  const std::string format = sjis(utf8Format);
  const int n = std::snprintf(nullptr, 0, format.c_str(), a, number, b);
  if (n <= 0) return {};
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), a, number, b);
  out.resize(size_t(n));
  return out;
}

/// Whether any menu of the system menu's group is open (the opener's flag of a question it leads to).
bool SystemGroupOpen() {
  for (const auto& m : MenuStack())
    if (m->opener) return true;
  return false;
}

// Returns without an answer; whatever depends on one belongs in the callback.
void PushSystemBox(bool opener, const std::string& text, const std::string& caption, unsigned type,
                   messagebox_t::Callback callback = nullptr) {
  PushToplevelMenu(
      std::make_shared<messagebox_t>(opener, text.c_str(), caption.c_str(), type, std::move(callback)));
}

/// A save or load carried across its question.
struct pending_slot_t {
  // Selects the save or load branch throughout, including the command base, texts and hooks.
  bool saving = true;
  int slot = 0;
  // Zero means that the id is derived from the slot.
  int32_t command = 0;
  bool opener = false;
  int notify = 0;
  // May be empty, so it is tested before each call.
  SaveLoadDone done;

  void operator()(int answer) const {
    SysMenuServices& services = Services();
    // Every answer other than Yes is a refusal, and done hears of it as kSaveLoadNo. The question
    // box is of the silent type, so the cancel sound is played here.
    if (answer != IDYES) {
      if (done) done(kSaveLoadNo);
      services.PlaySound("se002");
      return;
    }
    const int32_t base = saving ? kSaveCommandBase : kLoadCommandBase;
    // A given command wins over the slot. With command 0, slot 5 of a save becomes
    // kSaveCommandBase + 5, while a slot out of range leaves id 0.
    const int32_t id = command != 0 ? command : (slot >= 0 && slot < kSlotCount ? base + slot : 0);
    const int32_t result = saving ? services.SaveGame(id) : services.LoadGame(id);
    // Done learns of success and failure alike, before any result box is pushed.
    if (done) done(result);
    // The failure box ignores notify, so even a silent request reports that it failed.
    if (result != kSaveLoadDone) {
      services.PlaySound("se003");
      PushSystemBox(opener, saving ? SaveFailedText() : LoadFailedText(), WarningCaption(), kNoticeBoxType);
      return;
    }
    if (saving) {
      CallSystemVoice("post_save", "se001");
      // The thresholds differ: notify 0 shows this notice but not the one after a load, and -1
      // silences both.
      if (notify >= 0) PushSystemBox(opener, SavedText(), NoticeCaption(), kNoticeBoxType);
    } else {
      // The load reset the adventure, which closed every menu: the notice starts a new frozen scene.
      CallSystemVoice("post_load", nullptr);
      if (notify >= 1) PushSystemBox(opener, LoadedText(), NoticeCaption(), kNoticeBoxType);
    }
  }
};

}  // namespace

// ---- texts ----

std::string OverwriteQuestionText(const char* currentCaption, int slot, const char* slotCaption) {
  // Slots count from 0 but are shown from 1 in three digits, so slot 0 reads 001. Null captions
  // become empty because %s must not receive null.
  return SystemCommandFormat("   『%s』を\r\n%03d『%s』に\r\n上書き保存します。よろしいですか？",
                             currentCaption ? currentCaption : "", slot + 1, slotCaption ? slotCaption : "");
}

std::string LoadQuestionText(const char* slotCaption) {
  const std::string format = sjis("『%s』を\r\nロードします。よろしいですか？");
  const char* caption = slotCaption ? slotCaption : "";
  const int n = std::snprintf(nullptr, 0, format.c_str(), caption);
  if (n <= 0) return {};
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), caption);
  out.resize(size_t(n));
  return out;
}

std::string SaveFailedText() { return sjis("ゲームデータの保存に失敗しました。"); }
std::string SavedText() { return sjis("ゲームデータを保存しました。"); }
std::string LoadFailedText() { return sjis("ゲームデータのロードに失敗しました。"); }
std::string LoadedText() { return sjis("ゲームデータをロードしました。"); }
std::string RestartQuestionText() { return sjis("タイトルに戻ってもよろしいですか？"); }
std::string QuitQuestionText() { return sjis("本当に終了してもよろしいですか？"); }
std::string WarningCaption() { return sjis("警告！"); }
std::string NoticeCaption() { return sjis("お知らせ"); }

// ---- hooks ----

bool CallSystemVoice(const char* hook, const char* defaultSound) {
  bool handled = false;
  ScriptHost* host = CurrentScriptHost();
  if (host && host->state && hook && *hook) {
    lua_State* L = host->state;
    // The stack height on entry is restored by the lua_settop below, whichever of the checks in
    // between stops the call.
    const int top = lua_gettop(L);
    lua_getglobal(L, "system_voice");
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, hook);
      if (lua_isfunction(L, -1)) {
        int handler = 0;
        if (host->traceback) {
          // The handler has to lie beneath the function it guards. From an empty stack the table
          // is at 1 and the function at 2; after the insert the traceback is at 2 and the function
          // at 3, so handler is 2. Without a traceback it stays 0, which means no handler.
          lua_pushcfunction(L, host->traceback);
          lua_insert(L, -2);
          handler = lua_gettop(L) - 1;
        }
        // Only the hook's own results count: a script function that closes the window (the quit request)
        // leaves its arguments below, and they are not the hook's answer.
        const int below = lua_gettop(L) - 1;
        if (lua_pcall(L, 0, LUA_MULTRET, handler) == 0) {
          const int results = lua_gettop(L) - below;
          // The count is tested first, since with no results the top of the stack is not the
          // hook's own value. A last result of nil or false leaves the hook unhandled, but the
          // number 0 is true in Lua.
          handled = results == 0 || lua_toboolean(L, -1) != 0;
        }
        // A failing hook is not handled; its message is dropped.
      }
    }
    lua_settop(L, top);
  }
  if (!handled && defaultSound) Services().PlaySound(defaultSound);
  return handled;
}

// ---- save and load ----

void SaveAndNotify(int slot, int32_t command, bool opener, int ask, int notify, SaveLoadDone done) {
  SysMenuServices& services = Services();
  pending_slot_t pending{true, slot, command, opener, notify, std::move(done)};
  // The cast turns a negative slot into a huge number, so one comparison rejects both ends. Slots
  // beyond the normal ones, empty slots and a negative ask all save without a question.
  if (ask >= 0 && static_cast<unsigned>(slot) < unsigned(kNormalSlotCount) && services.SlotHoldsSave(slot)) {
    CallSystemVoice("pre_save", nullptr);
    services.PlaySound("se001");
    const std::string text =
        OverwriteQuestionText(services.CurrentCaption().c_str(), slot, services.SlotCaption(slot).c_str());
    // The callback keeps its own copy of pending, which therefore outlives this call.
    PushSystemBox(opener, text, services.ProductCaption(), kSilentQuestionType, pending);
    return;
  }
  CallSystemVoice("pre_save_no_ask", nullptr);
  // Calling the record directly means that the save, its sounds and done have all run before this
  // returns.
  pending(IDYES);
}

void LoadAndNotify(int slot, int32_t command, bool opener, int ask, int notify, SaveLoadDone done) {
  SysMenuServices& services = Services();
  pending_slot_t pending{false, slot, command, opener, notify, std::move(done)};
  // Unlike a save, the question does not depend on the slot holding anything: an empty slot is
  // asked about with an empty caption, and LoadGame's result decides the rest.
  if (ask >= 0 && static_cast<unsigned>(slot) < unsigned(kNormalSlotCount)) {
    CallSystemVoice("pre_load", nullptr);
    services.PlaySound("se001");
    PushSystemBox(opener, LoadQuestionText(services.SlotCaption(slot).c_str()), services.ProductCaption(),
                  kSilentQuestionType, pending);
    return;
  }
  CallSystemVoice("pre_load_no_ask", nullptr);
  pending(IDYES);
}

bool SaveOrLoadByCommand(int32_t command, int ask, int notify) {
  // Subtracting each base gives the slot: kLoadCommandBase + 12 yields load 12. An id outside both
  // ranges falls through to the refusal sound.
  const int32_t save = command - kSaveCommandBase, load = command - kLoadCommandBase;
  if (save >= 0 && save < kSlotCount) {
    SaveAndNotify(save, command, false, ask, notify, nullptr);
    return false;
  }
  if (load >= 0 && load < kSlotCount) {
    LoadAndNotify(load, command, false, ask, notify, nullptr);
    return true;
  }
  Services().PlaySound("se003");
  return false;
}

namespace {
bool OpenSlotScreen(bool saving, bool byScript) {
  // Any open toplevel menu blocks this, the system menu included; that menu's own entries push
  // their slot screen by another way.
  if (IsToplevelMenuOpen()) return false;
  PushToplevelMenu(MakeSlotScreen(saving, !byScript, true, -1, 0, nullptr));
  return true;
}
}  // namespace

bool OpenSaveMenu(bool byScript) { return OpenSlotScreen(true, byScript); }
bool OpenLoadMenu(bool byScript) { return OpenSlotScreen(false, byScript); }

// ---- the system menu ----

bool CanOpenSystemMenu() {
  // Over a notice or question the key would open or close the system menu under the box whose answer
  // the keys wait for: the key and the menu bar's entry alike do nothing then.
  if (IsMessageBoxOpen()) return false;
  if (IsSystemMenuOpen()) {
    // The key may close the menu only while nothing of its group stands over it.
    for (const auto& m : MenuStack())
      if (m->opener && !dynamic_cast<const system_menu_t*>(m.get())) return false;
    return true;
  }
  SysMenuServices& services = Services();
  return !services.SystemFlag(7) && !services.MoviePlaying();
}

bool OpenSystemMenu() {
  if (IsSystemMenuOpen()) return false;
  PushToplevelMenu(std::make_shared<system_menu_t>());
  return true;
}

bool ToggleSystemMenu() {
  // Closing skips CanOpenSystemMenu, whose checks guard only the opening here.
  if (IsSystemMenuOpen()) return CloseSystemMenuGroup(false);
  return CanOpenSystemMenu() && OpenSystemMenu();
}

// ---- return to the title and quit ----

void ReturnToTitle() {
  SysMenuServices& services = Services();
  CallSystemVoice("pre_restart", nullptr);
  services.PlaySound("se001");
  // The group is looked up before the box joins the stack, so the flag reflects the menus already
  // open.
  PushSystemBox(SystemGroupOpen(), RestartQuestionText(), services.ProductCaption(), kQuestionType,
                [](int answer) {
                  if (answer != IDYES) return;  // the box played "se002"
                  // The reset comes before the hook, so post_restart runs once the restart has
                  // been requested.
                  Services().RestartStory();
                  CallSystemVoice("post_restart", "se001");
                });
}

void ConfirmQuit() {
  if (IsQuitBoxOpen()) return;
  SysMenuServices& services = Services();
  CallSystemVoice("pre_quit", "se001");
  auto box =
      std::make_shared<end_messagebox_t>(SystemGroupOpen(), QuitQuestionText().c_str(),
                                         services.ProductCaption().c_str(), kQuestionType, OnQuitAnswer);
  // Paired with the enabling at the top of OnQuitAnswer, which must stay ahead of the test for Yes
  // so that a No restores the command too.
  services.EnableCloseCommand(false);
  PushToplevelMenu(std::move(box));
}

void OnQuitAnswer(int answer) {
  SysMenuServices& services = Services();
  services.EnableCloseCommand(true);
  if (answer != IDYES) return;  // the box played "se002"
  win32::HWND window = services.MainWindow();
  if (CallSystemVoice("post_quit", "se001")) {
    // The hook played a goodbye: the program waits for it out of sight.
    const double seconds = services.VoiceTime();
    if (!services.FullScreen()) services.HideWindow();
    // A voice with 2.5 seconds left gives 2500. The floor of 0 matters because converting a
    // negative double to the unsigned WPARAM is undefined.
    const double ms = seconds > 0 ? seconds * 1000.0 : 0.0;
    // Posted ahead of kCloseNow, as messages posted to one window are taken in order and the wait
    // must come before the close.
    win32::PostMessage(window, user_message::kWait, win32::WPARAM(ms), 1);
  }
  win32::PostMessage(window, user_message::kCloseNow, 0, 0);
}

// ---- the window procedure's commands ----

void SystemWindowCommands::ConfirmQuit() { sysmenu::ConfirmQuit(); }
// The sysmenu:: qualifier is needed: the bare name would find this member and call itself without
// end. The result telling a load from a save is dropped.
void SystemWindowCommands::SaveOrLoadByCommand(int id, int ask, int notify) {
  sysmenu::SaveOrLoadByCommand(id, ask, notify);
}
void SystemWindowCommands::ReturnToTitle() { sysmenu::ReturnToTitle(); }
bool SystemWindowCommands::ToggleSystemMenu() { return sysmenu::ToggleSystemMenu(); }
bool SystemWindowCommands::CanOpenSystemMenu() { return sysmenu::CanOpenSystemMenu(); }
// Flags 0, 1 and 2 permit load, save and return to title; the system menu's entries read the same
// ones.
bool SystemWindowCommands::AllowsLoad() { return Services().SystemFlag(0); }
bool SystemWindowCommands::AllowsSave() { return Services().SystemFlag(1); }
// Slot 0 is the quick save.
bool SystemWindowCommands::QuickSaveExists() { return Services().SlotHoldsSave(0); }
bool SystemWindowCommands::TopLevelMenuOpen() { return IsToplevelMenuOpen(); }
bool SystemWindowCommands::FileCommandsBlocked() { return IsMessageBoxOpen(); }
bool SystemWindowCommands::AllowsReturnToTitle() { return Services().SystemFlag(2); }
bool SystemWindowCommands::ExitGreyed() { return IsQuitBoxOpen(); }

}  // namespace sysmenu
