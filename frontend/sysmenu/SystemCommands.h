#pragma once
// The system commands the player reaches from the window's menu bar, the
// keys, the pad, the message window's buttons, the system menu and the
// scripts: save and load a slot with their questions, sounds and notices,
// open the system menu, return to the title and quit. Around each step the
// story may hook its own reaction (a voice) through the Lua table
// `system_voice`.

#include <cstdint>
#include <functional>
#include <string>

#include "app/MainWindow.h"

namespace sysmenu {

/// The completion of a save or load: the save layer's result (0 done), or -1 when the question was
/// answered No.
using SaveLoadDone = std::function<void(int32_t)>;

/// Box types of the program's own boxes: notices without buttons, the silent Yes/No question of a save
/// or load (its pending record plays the cancel sound), and the Yes/No question of restart and quit.
inline constexpr unsigned kNoticeBoxType = 0, kSilentQuestionType = 0x10000004u, kQuestionType = 4;

/// The eight texts (CP932) and the two captions of the notices.
std::string OverwriteQuestionText(const char* currentCaption, int slot, const char* slotCaption);
std::string LoadQuestionText(const char* slotCaption);
std::string SaveFailedText();
std::string SavedText();
std::string LoadFailedText();
std::string LoadedText();
std::string RestartQuestionText();
std::string QuitQuestionText();
std::string WarningCaption();
std::string NoticeCaption();

/// Runs the hook of that name in `system_voice`; when it is not handled and a default sound is named,
/// plays it. Handled: the hook returned nothing, or its last result is true.
bool CallSystemVoice(const char* hook, const char* defaultSound);

/// Saves a slot (0-109): asks before overwriting a normal slot that holds a save when ask >= 0; shows the
/// saved notice when notify >= 0; command 0 takes the slot's own command. Done may be empty.
void SaveAndNotify(int slot, int32_t command, bool opener, int ask, int notify, SaveLoadDone done);
/// Loads a slot: asks for a normal slot when ask >= 0; shows the loaded notice when notify >= 1.
void LoadAndNotify(int slot, int32_t command, bool opener, int ask, int notify, SaveLoadDone done);
/// A save command id saves (false), a load command id loads (true); any other id is refused.
bool SaveOrLoadByCommand(int32_t command, int ask, int notify);

/// Opens a slot screen (a script's screen stands outside the system menu's group); false while one is open.
bool OpenSaveMenu(bool byScript);
bool OpenLoadMenu(bool byScript);

/// Whether the system-menu key may act now (open, or close the open system menu).
bool CanOpenSystemMenu();
/// Opens the system menu when none is open; whether it did.
bool OpenSystemMenu();
/// Closes the open system menu's group, or opens it when allowed; whether anything happened.
bool ToggleSystemMenu();

/// Asks whether to return to the title; Yes restarts "start" at "restart".
void ReturnToTitle();
/// Asks whether to quit (at most one question at a time).
void ConfirmQuit();
/// The quit question's answer.
void OnQuitAnswer(int answer);

/// The window procedure's commands answered by the front end and the adventure's system flags.
class SystemWindowCommands : public WindowCommands {
 public:
  void ConfirmQuit() override;
  void SaveOrLoadByCommand(int id, int ask, int notify) override;
  void ReturnToTitle() override;
  bool AllowsSystemMenu() override { return true; }
  bool ToggleSystemMenu() override;
  bool CanOpenSystemMenu() override;
  bool AllowsLoad() override;
  bool AllowsSave() override;
  bool QuickSaveExists() override;
  bool TopLevelMenuOpen() override;
  bool FileCommandsBlocked() override;
  bool AllowsReturnToTitle() override;
  bool ExitGreyed() override;
};

}  // namespace sysmenu
