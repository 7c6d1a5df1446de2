// The program's entry point. It takes no arguments.

#include <memory>
#include <string>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/SaveLink.h"
#include "app/MainMenu.h"
#include "app/MainSettings.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "effect/Effect.h"
#include "effect/EffectCatalogue.h"
#include "engine/SystemRoot.h"
#include "field/FieldMapLink.h"
#include "foundation/FileKind.h"
#include "frontend/SaveFile.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuFrameService.h"
#include "menu/ListMenuHost.h"
#include "menu/Menu2FrameService.h"
#include "menu/Menu2Settings.h"
#include "script/LayerCommand.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"

namespace {

// What engine roots reach of the script runner and the script variables.
class RootServices : public kestrin::system::root_services_t {
 public:
  bool call_script(const std::string& path, const std::string& label) override {
    return CallScriptFrame(path.c_str(), label.c_str());
  }
  void set_script_var(const std::string& name, int32_t value) override { SetScriptVar(name.c_str(), value); }
  std::string current_script_name() override {
    const char* name = GetCurrentScriptName();
    return name ? name : "";
  }
};

// Start-up with the script host of the engine core.
class GameStartupHost : public StartupHost {
 public:
  void StartScripts() override {
    // Field scenes draw real maps from here on.
    InstallFieldMapLink();
    InstallScriptApi();
    InstallAdventureProcess();
    LoadAdventureCommandSettings();
    InstallAdventureSaveLink();
    // Battle actions make their effects through the effect catalogue.
    efEffect::InstallEffectCatalogue();
    SetSlotMenuRefresher([](win32::MenuItem& filePopup) { RefreshSlotMenus(&filePopup); });
    AdventureScreen& screen = AdvScreen();
    screen.baseScale = g_screenScale;
    screen.visual = g_screenRect;
    if (D3dapp) {
      screen.width = D3dapp->PresentParameters.BackBufferWidth;
      screen.height = D3dapp->PresentParameters.BackBufferHeight;
    }
    CreateScriptHost();
    if (AdventureServices* services = AdvServices()) {
      services->InitScriptVars(true);
      services->LoadVoiceSettings();
    }
    kestrin::system::set_services(std::make_shared<RootServices>());
    // The adventure layer's saved switch of the texture file cache reaches the textures.
    SetTextureFileCacheSwitch([](bool on) { TextureFileCacheEnabled = on; });
    ExecScriptFrame(GetFilePath(file_kind::kScript, "start"), "top");
  }
  // The list menus' and widgets' settings and frame pictures.
  void SetUpListMenus() override {
    const MainSettings& main = Settings();
    ListMenuSettings& list = GetListMenuSettings();
    list.screenScale = g_screenScale;
    list.screenArea = g_screenRect;
    list.standardFontHeight = g_baseFontHeight;
    list.wheelEnable = g_wheelEnable;
    list.balloonEnable = main.BalloonEnable;
    list.balloonTime = main.BalloonTime;
    menu2::g_balloonEnable = main.BalloonEnable;
    menu2::g_balloonTime = main.BalloonTime;
    menu2::g_screenScale = float(g_screenScale);
    g_listMenuFont.LogFont.lfHeight = g_baseFontHeight;
    CListMenu::SetDefaultFrame(GetFilePath(file_kind::kBitmap, "frame.png"));
  }
  void InstallFrameServices() override {
    StartupHost::InstallFrameServices();
    InstallListMenuFrameServices();
    menu2::InstallFrameService();
  }
  void ReleaseScripts() override {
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

int main() {
  TimerSeconds();
  GlobalRandom();
  GameStartupHost host;
  return RunProgram(host);
}
