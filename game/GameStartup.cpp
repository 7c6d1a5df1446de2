#include "game/GameStartup.h"

#include <memory>
#include <string>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/SaveLink.h"
#include "app/FrameServices.h"
#include "app/MainMenu.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DTexture.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/battle_mk_data.h"
#include "battle/system/battle_record.h"
#include "battle/system/data_tables.h"
#include "battle/system/effect_link.h"
#include "battle/system/formulas.h"
#include "battle/system/services.h"
#include "battle/action/action_phase.h"
#include "battle/action/puppet_body.h"
#include "battle/drawer/action_grid_link.h"
#include "battle/phase/turn_cycle_services.h"
#include "battle/turn/move_action_link.h"
#include "battle/turn/turn_roots.h"
#include "battle/system/unit_puppet.h"
#include "effect/EffectServices.h"
#include "engine/RenderStateScope.h"
#include "engine/SoundCache.h"
#include "engine/Sprite.h"
#include "engine/SystemRoot.h"
#include "field/FieldMapLink.h"
#include "field/ViewSnapshot.h"
#include "game/GameBattleData.h"
#include "foundation/RegistrySettings.h"
#include "frontend/SlotFiles.h"
#include "frontend/sysmenu/MenuLink.h"
#include "menu/ListMenuFrameService.h"
#include "platform/dshow/FilterGraph.h"
#include "menu/MenuSettings.h"
#include "menu/Menu2FrameService.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "settings/Launcher.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Update.h"

namespace {

// The battle's sounds (the effect catalogue's among them) through the sound cache at the user's
// sound-effect level.
class GameBattleSound : public kestrin::battle::battle_sound_t {
 public:
  int32_t se_volume() const override { return g_soundLevel; }
  bool play(const std::string& name, int32_t channel, int32_t volume, float factor, float pan) override {
    return kestrin::sound::play(channel, name.c_str(), factor, volume, pan, true);
  }
  // Unit voices come from the voice table by the unit's key, centred, through the cache.
  bool play_voice(uint32_t voiceKey, int32_t number, float factor, bool flag) override {
    return kestrin::sound::play_scaled(number, static_cast<int32_t>(voiceKey), factor, 0.0, flag);
  }
};

}  // namespace

void FillEffectSettings() {
  EffectSettings& effects = GetEffectSettings();
  effects.soundVolume = g_soundLevel;
  effects.fieldReduce = RegReadMainDword("FieldReduce", 0);
  effects.charReduce = RegReadMainDword("CharReduce", 0);
}

void RefreshSettingCopies() {
  const MainSettings& main = Settings();
  LoadAdventureCommandSettings();
  MenuSettings& menus = GetMenuSettings();
  menus.balloonEnable = main.BalloonEnable;
  menus.balloonTime = main.BalloonTime;
  if (AdventureServices* services = AdvServices()) services->Voices->VoicePower = main.VoicePower != 0;
}

void InstallGameServices() {
  // Field scenes draw real maps from here on.
  InstallFieldMapLink();
  InstallScriptApi();
  InstallAdventureProcess();
  LoadAdventureCommandSettings();
  InstallAdventureSaveLink();
  // Every save slot carries the battle record, over the adventure's save link installed above.
  kestrin::install_battle_record_save_link();
  // A slot copy, exchange or deletion cut off in the last run is settled before the slot table loads.
  RecoverSlotOperation();
  // The story asks the front end's menu stack whether a system menu or a message box is open.
  sysmenu::InstallMenuLink();
  // Battle actions make their effects through the effect catalogue, whose sounds and quakes reach
  // the battle; the battle's sounds reach the sound cache.
  kestrin::battle::install_effect_link();
  static GameBattleSound battleSound;
  kestrin::battle::set_battle_sound(&battleSound);
  // The battle's member drawers are built on the drawer bases.
  kestrin::battle::install_battle_drawers();
  // The battle's tables come from the data folder and the packs, each read on its first use.
  kestrin::battle::install_data_tables();
  // Units stand on the field as puppets playing their command queues, with their overlay drawers.
  kestrin::battle::install_puppet_body_services();
  // A battle runs as a tree of phases whose roots take turns through the turn cycle.
  kestrin::battle::install_turn_cycle();
  // A use of a skill, an item or an attack plays as an action phase, aimed with the grid check.
  kestrin::battle::install_action_phase();
  kestrin::battle::install_action_grid();
  // The start of each turn cycle hands over to the sides' turn roots.
  kestrin::battle::install_turn_roots();
  // A unit that acted hands the player's cursor back to the main phase.
  kestrin::battle::install_pc_main_acted_hook();
  // A skill whose abilities hold a move walks its user first, with its first voice and start effect.
  kestrin::battle::install_move_action_hooks();
  // A skill's summary shows the race's upkeep figure, and the game menus' party screens read the
  // units of the battle record through the battle's unit queries.
  kestrin::battle::install_formula_services();
  InstallGameBattleData();
  // The story's game data requests reach the running battle: its camera and its units.
  kestrin::battle::install_battle_mk_data();
  // The effects keep their own copy of the sound and texture settings: filled now and after every
  // change of the sound options.
  FillEffectSettings();
  SetSoundLevelsListener(FillEffectSettings);
  // The copies of the settings taken at start follow a change made in the settings dialog.
  ClearSettingsChangedListeners();
  AddSettingsChangedListener(RefreshSettingCopies);
  SetSlotMenuRefresher([](win32::MenuItem& filePopup) { RefreshSlotMenus(&filePopup); });
  InstallOnlineServices();
}

void InstallOnlineServices() {
  // The scripts' requests, the online dialogs and the update check reach the servers the settings
  // name (the built-in ones by default), over https but for the tests' own loopback server.
  const online::ServerBases bases = online::ReadServerBases();
  online::SetOnlineServices(std::make_shared<online::InfoServer>(bases.info));
  online::GetUpdateConfig().base = bases.update;
  // The account's password lives in the desktop's secret store.
  online::SetSecretStore(std::make_shared<online::DesktopSecretStore>());
}

int RunGameLauncher() {
  // FFmpeg's libraries load while the launcher and the title wait for the player, off this thread: the
  // first movie's start (New Game) would otherwise stop the game while they map and initialise.
  dshow::StartOpeningMovieLibraries();
  // The settings page shows the stored account, and its login test and the start login reach the server.
  InstallOnlineServices();
  online::LoadStoredAccount();
  return RunLauncher();
}

bool RunGameUpdateCheck() {
  InstallOnlineServices();
  // No window exists yet: the question and the download dialog stand alone.
  return online::CheckForUpdate(nullptr);
}

void InstallGameFrameServices() {
  // The device exists now: the logical screen's placement (scale, bars, filter) follows its back buffer.
  kestrin::graphic::update_screen_layout();
  GetFrameServices().sprites = std::make_shared<SpriteFrameLayer>();
  InstallListMenuFrameServices();
  menu2::InstallFrameService();
}

void InstallGameSettingHooks() {
  // Every render-state scope applies the user's texture filters.
  kestrin::graphic::texture_filters_hook() = [](uint32_t lastStage) {
    SetTextureFilters(lastStage, Settings().TextureFilterMin, Settings().TextureFilterMag);
  };
}
