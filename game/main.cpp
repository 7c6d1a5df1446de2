// The program's entry point and composition root: it installs every
// subsystem's real services into the seams the lower floors declare. It
// takes no arguments.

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
#include "battle/system/effect_link.h"
#include "effect/Effect.h"
#include "engine/InputSystem.h"
#include "engine/RenderStateScope.h"
#include "engine/Sprite.h"
#include "engine/SystemRoot.h"
#include "field/FieldMapLink.h"
#include "foundation/FileKind.h"
#include "frontend/SlotFiles.h"
#include "frontend/SnapshotLink.h"
#include "frontend/sysmenu/MenuLink.h"
#include "script/SaveFile.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuFrameService.h"
#include "menu/ListMenuHost.h"
#include "menu/Menu2FrameService.h"
#include "menu/MenuSettings.h"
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
  void capture_to_layer(const std::string& layer) override { CaptureToLayer(layer.c_str(), nullptr, 1.0f, 0); }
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
    // A slot copy, exchange or deletion cut off in the last run is settled before the slot table loads.
    RecoverSlotOperation();
    InstallSnapshotLink();
    // The adventure sees the floating menus, and its reset closes them.
    sysmenu::InstallMenuLink();
    // Battle actions make their effects through the effect catalogue, whose sounds and quakes reach
    // the battle.
    kestrin::battle::install_effect_link();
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
  void InstallSettingHooks() override {
    // Every render-state scope applies the user's texture filters.
    kestrin::graphic::texture_filters_hook() = [](uint32_t lastStage) {
      SetTextureFilters(lastStage, Settings().TextureFilterMin, Settings().TextureFilterMag);
    };
  }
  void InstallFrameServices() override {
    StartupHost::InstallFrameServices();
    GetFrameServices().sprites = std::make_shared<SpriteFrameLayer>();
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
