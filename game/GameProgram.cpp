// The program's composition root: it installs every subsystem's real services into the seams the lower
// floors declare, and runs the game (game/main.cpp is the entry point).
#include "game/GameProgram.h"

#include <memory>
#include <string>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/SaveLink.h"
#include "app/FrameServices.h"
#include "app/MainMenu.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/data_tables.h"
#include "battle/system/effect_link.h"
#include "effect/Effect.h"
#include "engine/InputSystem.h"
#include "engine/RenderStateScope.h"
#include "engine/Sprite.h"
#include "engine/SystemRoot.h"
#include "field/FieldMapLink.h"
#include "foundation/FileKind.h"
#include "frontend/SlotFiles.h"
#include "foundation/Log.h"
#include "foundation/PackArchive.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"
#include "game/GameSeams.h"
#include "game/GameStartup.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuFrameService.h"
#include "menu/ListMenuHost.h"
#include "menu/Menu2FrameService.h"
#include "menu/MenuSettings.h"
#include "platform/win32/Process.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "settings/MessagePage.h"
#include "settings/online/Update.h"

bool InstallGameScriptSeams() {
  // Every subsystem's services into the seams below (game/GameStartup.cpp).
  InstallGameServices();
  AdventureScreen& screen = AdvScreen();
  screen.baseScale = g_screenScale;
  screen.visual = g_screenRect;
  if (D3dapp) {
    screen.width = D3dapp->PresentParameters.BackBufferWidth;
    screen.height = D3dapp->PresentParameters.BackBufferHeight;
  }
  const bool made = CreateScriptHost();
  if (AdventureServices* services = AdvServices()) {
    services->InitScriptVars(true);
    services->LoadVoiceSettings();
  }
  // The window's commands, the engine roots, the message box and the thumbnail reach the real state.
  InstallGameSeams();
  return made;
}

namespace {

// Start-up with the script host of the engine core.
class GameStartupHost : public StartupHost {
 public:
  void LoadMessageFont() override { ::LoadMessageFont(); }
  bool InstallScriptSeams() override { return InstallGameScriptSeams(); }
  bool StartScripts() override { return ExecScriptFrame(GetFilePath(file_kind::kScript, "start"), "top"); }
  // The list menus' and widgets' settings and frame pictures.
  void SetUpListMenus() override {
    // Each start reads the frame metrics of its own data afresh.
    CListMenu::ClearFrameMetrics();
    const MainSettings& main = Settings();
    MenuSettings& menus = GetMenuSettings();
    menus.screenScale = g_screenScale;
    menus.screenArea = g_screenRect;
    menus.standardFontHeight = g_baseFontHeight;
    menus.wheelEnable = g_wheelEnable;
    menus.balloonEnable = main.BalloonEnable;
    menus.balloonTime = main.BalloonTime;
    g_listMenuFont.LogFont.lfHeight = g_baseFontHeight;
    CListMenu::SetDefaultFrame(GetFilePath(file_kind::kBitmap, "frame.png"));
  }
  void InstallSettingHooks() override { InstallGameSettingHooks(); }
  // Start-up's update check (with "ConnectNetwork" and "AutoUpdate" on): only a verified update ends the game.
  bool CheckForUpdate() override { return RunGameUpdateCheck(); }
  // The launcher: its start button waits for the packs and runs the start login (game/GameStartup.cpp).
  int Launcher() override { return RunGameLauncher(); }
  void InstallFrameServices() override {
    StartupHost::InstallFrameServices();
    InstallGameFrameServices();
  }
  // The adventure's reset closes the menu stack and the story's screens first, as a load does, so no
  // screen keeps a font or texture past the devices.
  void ResetAdventure() override {
    ResetAdventureState();
    StartupHost::ResetAdventure();
  }
  void ReleaseScripts() override {
    // The read record is kept, and device objects held by statics go while the devices still exist.
    ReleaseGameSeams();
    // The adventure's fonts, planes and sounds go before the fonts and devices they were made on.
    if (AdventureServices* services = AdvServices()) services->Voices->SaveSampleVoices();
    // The adventure's effects and layers hold device objects: they go now, not with the statics at exit.
    CEffect::DeleteAll();
    RemoveLayers(nullptr);
    ReleaseAdventureServices();
    ReleaseScriptRunner();
    CListMenu::ClearList();
    CBalloon::ClearList();
  }
};

}  // namespace

std::unique_ptr<StartupHost> MakeGameStartupHost() { return std::make_unique<GameStartupHost>(); }

int RunGame(const wininet::SignPublicKey& trustedUpdateKey) {
  TimerSeconds();
  GlobalRandom();
  online::GetUpdateConfig().publicKey = trustedUpdateKey;
  const std::unique_ptr<StartupHost> host = MakeGameStartupHost();
  const int code = RunProgram(*host);
  // The packs close, and their merge threads end, before the program's statics go; so does every other
  // thread the program started and may still run.
  ClearPacks();
  ClosePackEvents();
  win32::EndProgramThreads();
  return code;
}
