#include "game/GameSeams.h"

#include "frontend/SnapshotLink.h"
#include "frontend/disguise/Disguise.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "frontend/title/TitleProcess.h"

#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/MessageTextLayout.h"
#include "adv/ReadRecord.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "app/FrameRateText.h"
#include "app/SettingValues.h"
#include "battle/system/battle_record.h"
#include "engine/FileTexture.h"
#include "engine/SoundCache.h"
#include "gamemenu/GameMenu.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "settings/ConfigDialog.h"
#include "settings/ScreenshotPost.h"
#include "settings/SoundPage.h"
#include "settings/online/Login.h"

void PlayGameSound(const char* name) {
  if (!name || !*name || g_soundLevel <= 0) return;
  kestrin::sound::play(0, name, 1.0, g_soundLevel, 0.0, true);
}

// ---- window commands ----

void GameWindowCommands::ToggleFastForward() { ToggleSkipMode(); }
void GameWindowCommands::ToggleAutoMode() { ::ToggleAutoMode(); }
void GameWindowCommands::OpenBacklog() { ToggleBacklogFromMenu(); }
void GameWindowCommands::LogAdventureState() { DumpAdventureInfo(); }
void GameWindowCommands::ToggleFrameRateText() { g_showFrameRate = !g_showFrameRate; }
void GameWindowCommands::PlaySound(const char* name) { PlayGameSound(name); }
void GameWindowCommands::OpenConfigDialog(int id) { ::OpenConfigDialog(id); }
void GameWindowCommands::ToggleScreenDisguise() { disguise::ToggleDisguise(); }
void GameWindowCommands::OfferPosting(const std::string& path) { OpenScreenshotPostDialog(path); }
bool GameWindowCommands::AllowsPosting() { return GetSystemFlag(kPostingAllowedFlag); }
bool GameWindowCommands::CanOpenBacklog() { return ::CanOpenBacklog(); }
bool GameWindowCommands::CanUseAutoMode() { return CanToggleAuto(); }
bool GameWindowCommands::CanUseFastForward() { return CanToggleSkip(); }
bool GameWindowCommands::AutoModeOn() { return Adv().autoMode; }
bool GameWindowCommands::FastForwardOn() { return Adv().skipMode; }

// ---- engine roots ----

bool GameRootServices::call_script(const std::string& path, const std::string& label) {
  return CallScriptFrame(path.c_str(), label.c_str());
}
void GameRootServices::capture_to_layer(const std::string& layer) {
  CaptureToLayer(layer.c_str(), nullptr, 1.0f, 0);
}
void GameRootServices::set_script_var(const std::string& name, int32_t value) {
  SetScriptVar(name.c_str(), value);
}
std::string GameRootServices::current_script_name() {
  const char* name = GetCurrentScriptName();
  return name ? name : "";
}
void GameRootServices::play_sound(const char* name) { PlayGameSound(name); }

// ---- the replay as the message box and the thumbnail see it ----

bool GameMessageBoxSeam::ReplayRunning() { return Replay().replaying; }
std::string GameMessageBoxSeam::ExpandWords(const std::string& text) { return ExpandGlobalWords(text); }
int GameMessageBoxSeam::FontSize() { return ReadingServices().MessageFontSize(); }


// ---- installation ----

namespace {
GameMessageBoxSeam g_gameMessageBoxSeam;

// The adventure's reset reaches the battle and the game menus above it through these.
class GameAdventureReset : public AdventureResetSeams {
 public:
  void TerminateBattles() override { kestrin::terminate_battle(); }
  void FreeBattleRecord() override { kestrin::delete_unit_data(); }
  void CloseMenuWindows() override { gamemenu::CloseAllGameMenus(); }
};
GameAdventureReset g_gameAdventureReset;
}  // namespace

void InstallGameSeams() {
  SetWindowCommands(std::make_shared<GameWindowCommands>());
  // F1 hides the game; the frame step and the window procedure ask the disguise first.
  disguise::InstallDisguise();
  kestrin::system::set_services(std::make_shared<GameRootServices>());
  SetMessageBoxSeam(&g_gameMessageBoxSeam);
  SetAdventureResetSeams(&g_gameAdventureReset);
  // The save thumbnail writes its pictures through the front end's slot snapshots.
  InstallSnapshotLink();
  // What the story shows is marked seen in the title's flags, and the flag file written.
  SetSeenMarker([](const std::string& name) { SetMeFlag(name, true); });
}

void ReleaseGameSeams() {
  // A login still asking the server is waited for: its thread must not outlive the program.
  online::JoinLogin();
  // A disguise still on gives the window and the sound back while they exist.
  disguise::EndDisguise();
  // The script layer's shut-down closes every game-menu window while their lists still exist.
  gamemenu::CloseAllGameMenus();
  // The pages read in this run are kept for the next one.
  SaveReadRecordIfChanged();
  // The snapshot's capture texture and the file textures of the cache belong to the device.
  ResetSnapshot();
  kestrin::graphic::texture_cache().collect();
  SetMessageBoxSeam(nullptr);
  SetAdventureResetSeams(nullptr);
  SetSnapshotSeams(nullptr);
  SetSeenMarker(nullptr);
  // The title's items and its item menu hold textures of the device.
  ResetTitleRunState();
  ReleaseTitleScreen();
  // A sample still held by a volume slider belongs to the sound device.
  ReleaseSoundBindings();
}
