#include "tests/game/SeamCensus.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>

#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/MenuSeam.h"
#include "adv/MessageButtons.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveThumbnail.h"
#include "app/FrameServices.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "battle/action/action_grid.h"
#include "battle/action/action_phase.h"
#include "battle/system/action_request.h"
#include "battle/system/pc_main_notice.h"
#include "battle/turn/unit_command.h"
#include "battle/system/effect_placement.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/battle_mk_data.h"
#include "battle/system/formulas.h"
#include "battle/system/game_data.h"
#include "battle/system/phase_manager.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/tables.h"
#include "battle/system/unit_body.h"
#include "battle/phase/turn_cycle.h"
#include "effect/EffectCatalogue.h"
#include "engine/RenderStateScope.h"
#include "engine/SkinField.h"
#include "engine/SystemRoot.h"
#include "engine/VoiceSetting.h"
#include "field/FieldMapSeam.h"
#include "gamemenu/BattleData.h"
#include "script/SaveFile.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"

namespace {

// A seam's default is an object of the interface's own type; whatever the program installs is
// a type derived from it.
template <class Interface>
bool IsBase(const Interface& installed) {
  return typeid(installed) == typeid(Interface);
}
template <class Interface>
bool IsBase(const std::shared_ptr<Interface>& installed) {
  return !installed || typeid(*installed) == typeid(Interface);
}

struct CensusEntry {
  const char* name;
  std::function<bool()> atDefault;
};

// The function a virtual method runs for the object, so a service that derives from the interface
// but leaves a method as the interface has it is seen method by method. A pointer to a member
// function is laid out as the Itanium C++ ABI says (g++ and clang alike): the function's address, or
// for a virtual one 1 plus its offset in the vtable; then the adjustment of the object's address.
template <class Interface, class Method>
const void* MethodTarget(const Interface& object, Method method) {
  static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t), "a pointer to a member function is two words");
  std::uintptr_t parts[2];
  std::memcpy(parts, &method, sizeof parts);
  if (!(parts[0] & 1)) return reinterpret_cast<const void*>(parts[0]);
  const char* self = reinterpret_cast<const char*>(&object) + static_cast<std::ptrdiff_t>(parts[1]);
  const char* vtable = nullptr;
  std::memcpy(&vtable, self, sizeof vtable);
  const void* target = nullptr;
  std::memcpy(&target, vtable + (parts[0] - 1), sizeof target);
  return target;
}

// A method of the installed service that runs the interface's own default.
template <class Interface, class Method>
CensusEntry MethodEntry(const char* name, Interface& (*installed)(), Method method) {
  return {name, [installed, method] {
            static const Interface defaults;
            return MethodTarget(installed(), method) == MethodTarget(defaults, method);
          }};
}

// The unit bodies' services, method by method: their defaults only record what was asked.
void AddBodyMethods(std::vector<CensusEntry>& census) {
  using S = kestrin::battle::unit_body_services_t;
  auto* installed = &kestrin::battle::unit_body_services;
#define VELMO_BODY_METHOD(m) census.push_back(MethodEntry("kestrin::battle::unit_body_services_t::" #m, installed, &S::m))
  VELMO_BODY_METHOD(queue_passive_anime);
  VELMO_BODY_METHOD(queue_stand_names);
  VELMO_BODY_METHOD(queue_passive_action);
  VELMO_BODY_METHOD(queue_lightness);
  VELMO_BODY_METHOD(rebuild_skin);
  VELMO_BODY_METHOD(make_condition_drawer);
  VELMO_BODY_METHOD(make_body);
  VELMO_BODY_METHOD(make_group_drawer);
  VELMO_BODY_METHOD(make_aura_drawer);
  VELMO_BODY_METHOD(detach_drawer);
  VELMO_BODY_METHOD(follow_with_camera);
  VELMO_BODY_METHOD(show_popup);
  VELMO_BODY_METHOD(place_body);
  VELMO_BODY_METHOD(play_anime);
  VELMO_BODY_METHOD(queue_active_anime);
  VELMO_BODY_METHOD(queue_anime_break);
  VELMO_BODY_METHOD(is_acting);
  VELMO_BODY_METHOD(make_preview);
#undef VELMO_BODY_METHOD
}

std::vector<CensusEntry> MakeCensus() {
  std::vector<CensusEntry> census = {
      // ---- app ----
      {"FrameServices.device", [] { return IsBase(GetFrameServices().device); }},
      {"FrameServices.window", [] { return IsBase(GetFrameServices().window); }},
      {"FrameServices.input", [] { return IsBase(GetFrameServices().input); }},
      {"FrameServices.movie", [] { return IsBase(GetFrameServices().movie); }},
      {"FrameServices.disguise", [] { return IsBase(GetFrameServices().disguise); }},
      {"FrameServices.dialogBox", [] { return IsBase(GetFrameServices().dialogBox); }},
      {"FrameServices.sprites", [] { return IsBase(GetFrameServices().sprites); }},
      {"FrameServices.planes", [] { return IsBase(GetFrameServices().planes); }},
      {"FrameServices.listMenus", [] { return IsBase(GetFrameServices().listMenus); }},
      {"FrameServices.widgets", [] { return IsBase(GetFrameServices().widgets); }},
      {"FrameServices.balloons", [] { return IsBase(GetFrameServices().balloons); }},
      {"FrameServices.snapshot", [] { return IsBase(GetFrameServices().snapshot); }},
      {"FrameServices.frameRate", [] { return IsBase(GetFrameServices().frameRate); }},
      {"FrameServices.cursor", [] { return IsBase(GetFrameServices().cursor); }},
      {"FrameServices.scripts", [] { return IsBase(GetFrameServices().scripts); }},
      {"SetWindowCommands", [] { return IsBase(GetWindowCommands()); }},
      {"SetSoundLevelsListener", [] { return !HasSoundLevelsListener(); }},
      // ---- script ----
      {"SetSaveLayerSeams", [] { return IsBase(SaveSeams()); }},
      // ---- engine ----
      {"kestrin::system::set_services", [] { return IsBase(kestrin::system::services()); }},
      {"kestrin::set_skin_services", [] { return IsBase(kestrin::skin_services()); }},
      {"kestrin::graphic::texture_filters_hook", [] { return !kestrin::graphic::texture_filters_hook(); }},
      {"SetVoiceSettings", [] { return IsBase(GetVoiceSettings()); }},
      // ---- effect ----
      {"efEffect::SetCatalogueBattle", [] { return IsBase(efEffect::GetCatalogueBattle()); }},
      // ---- field ----
      {"SetFieldMapSeam", [] { return IsBase(GetFieldMapSeam()); }},
      // ---- adv ----
      {"SetAdventureSeams", [] { return IsBase(AdvSeams()); }},
      {"SetAdventureResetSeams", [] { return IsBase(AdvResetSeams()); }},
      {"SetCommandSeams", [] { return IsBase(CmdSeams()); }},
      {"SetSeenMarker", [] { return !HasSeenMarker(); }},
      {"SetMessageBoxSeam", [] { return IsBase(MessageBoxServices()); }},
      {"SetMenuSeam", [] { return IsBase(Menus()); }},
      {"SetReadingSeams", [] { return IsBase(ReadingServices()); }},
      {"SetSnapshotSeams", [] { return IsBase(SnapshotServices()); }},
      {"SetMenuSeam", [] { return IsBase(Menus()); }},
      // ---- battle ----
      {"kestrin::battle::set_tables", [] { return IsBase(kestrin::battle::tables()); }},
      {"kestrin::battle::set_formula_services", [] { return IsBase(kestrin::battle::formula_services()); }},
      {"kestrin::battle::set_placement_world", [] { return IsBase(kestrin::battle::placement_world()); }},
      {"kestrin::battle::set_effect_catalogue", [] { return IsBase(kestrin::battle::effect_catalogue()); }},
      {"kestrin::battle::set_spot_effects", [] { return IsBase(kestrin::battle::spot_effects()); }},
      {"kestrin::battle::set_battle_sound", [] { return IsBase(kestrin::battle::battle_sound()); }},
      {"kestrin::battle::set_battle_data_services",
       [] { return IsBase(kestrin::battle::battle_data_services()); }},
      {"kestrin::battle::set_unit_body_services", [] { return IsBase(kestrin::battle::unit_body_services()); }},
      {"kestrin::battle::set_battle_drawers", [] { return IsBase(kestrin::battle::battle_drawers()); }},
      {"kestrin::battle::set_phase_services", [] { return IsBase(kestrin::battle::phase_services()); }},
      {"kestrin::battle::set_turn_roots", [] { return IsBase(kestrin::battle::turn_roots()); }},
      {"kestrin::battle::set_action_phase_maker", [] { return !kestrin::battle::has_action_phase_maker(); }},
      {"kestrin::battle::set_action_grid", [] { return IsBase(kestrin::battle::action_grid()); }},
      {"kestrin::battle::action_parts",
       [] {
         // Counted as left until every dispatched kind, the after-effects, the playback, the item
         // player and the placing of called appearances are in.
         const kestrin::battle::action_parts_t& parts = kestrin::battle::action_parts();
         for (int32_t kind = 0; kind <= 100; ++kind) {
           if (!kestrin::battle::is_dispatched_ability_kind(kind)) continue;
           auto it = parts.kinds.find(kind);
           if (it == parts.kinds.end() || !it->second) return true;
         }
         return !parts.after_effect || !parts.playback || !parts.play_items || !parts.summon;
       }},
      {"kestrin::battle::set_pc_main_acted_hook", [] { return !kestrin::battle::has_pc_main_acted_hook(); }},
      // The move-then-act walk's gauge fade: no drawer shows gauges that could fade yet.
      {"kestrin::battle::fade_unit_gauge", [] { return !kestrin::battle::move_action_hooks().fade_unit_gauge; }},
      // ---- game menus ----
      {"gamemenu::SetBattleData", [] { return IsBase(gamemenu::GetBattleData()); }},
      // ---- settings ----
      {"online::SetOnlineServices", [] { return IsBase(online::GetOnlineServices()); }},
      {"online::SetSecretStore", [] { return IsBase(online::GetSecretStore()); }},
  };
  return census;
}

const std::vector<CensusEntry>& Census() {
  static const std::vector<CensusEntry> census = MakeCensus();
  return census;
}

const std::vector<CensusEntry>& MethodCensus() {
  static const std::vector<CensusEntry> census = [] {
    std::vector<CensusEntry> methods;
    AddBodyMethods(methods);
    return methods;
  }();
  return census;
}

// The entries' names, or those of the entries still at their defaults.
std::vector<std::string> NamesOf(const std::vector<CensusEntry>& entries, bool atDefaultOnly) {
  std::vector<std::string> names;
  for (const CensusEntry& entry : entries)
    if (!atDefaultOnly || entry.atDefault()) names.emplace_back(entry.name);
  return names;
}

}  // namespace

std::vector<std::string> CensusSeams() { return NamesOf(Census(), false); }

std::vector<std::string> SeamsAtDefault() { return NamesOf(Census(), true); }

std::vector<std::string> CensusMethods() { return NamesOf(MethodCensus(), false); }

std::vector<std::string> MethodsAtDefault() { return NamesOf(MethodCensus(), true); }
