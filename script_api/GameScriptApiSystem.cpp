// The system functions of the scripts: the visual area and the window mode,
// two settings, the restart from the start script, a fresh start of the
// script variables and the quit request.

#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "battle/system/battle_record.h"
#include "platform/win32/Message.h"
#include "script_api/GameScriptApi.h"

int32_t GameScriptApi::VisualWidth() { return g_screenRect.right - g_screenRect.left; }
int32_t GameScriptApi::VisualHeight() { return g_screenRect.bottom - g_screenRect.top; }
bool GameScriptApi::IsFullScreen() { return g_windowed == 0; }
void GameScriptApi::ChangeScreen() { SwitchDisplayMode(g_windowed ? 1 : 0); }
bool GameScriptApi::IsEffectSkip() { return Adv().skippingNow || !AdvSettings().advEffectEnable; }
bool GameScriptApi::IsHSceneSkip() { return Settings().HSceneSkip != 0; }

void GameScriptApi::InitVar(bool all) {
  // A new game from the start: the battles end and the party's record goes before the story starts over.
  if (all) kestrin::delete_unit_data();
  if (AdventureServices* s = AdvServices()) s->InitScriptVars(all);
}

void GameScriptApi::FromStartScript() { Adv().startOverRequested = true; }

// Sent, not posted: the question (or the end) comes while the script's call still runs.
void GameScriptApi::QuitGame(bool at_once) {
  win32::SendMessage(g_mainWindow, at_once ? user_message::kCloseNow : win32::WM_CLOSE, 0, 0);
}
