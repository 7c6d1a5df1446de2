/*
 * Answers which of the program's replaceable interfaces and hooks still hold their defaults. A
 * fixed table pairs a printed name with a test that looks up the installed object or hook at the
 * moment it is asked; true means "not replaced yet". Both public functions walk that one table,
 * one listing each name, the other just those whose test answers true, so their results keep the
 * same order. Only the table is kept between calls, not the answers, so a query before start-up's
 * wiring and one after it can differ.
 */
#include "tests/game/SeamCensus.h"

#include <cstdint>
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
  // On a reference to a polymorphic class, typeid gives the type of the object itself, not of the
  // reference, so a derived object compares unequal. With an interface that had no virtual
  // function it would give the declared type, and the test would answer true whatever was
  // installed.
  return typeid(installed) == typeid(Interface);
}
// Chosen over the template above when the seam is held in a shared_ptr, being the more specialised
// of the two. Without it the pointer's own type would be compared with itself, which is always
// equal.
template <class Interface>
bool IsBase(const std::shared_ptr<Interface>& installed) {
  // An empty pointer counts as not replaced. It has to be tested first, since typeid on a
  // dereferenced null pointer to a polymorphic type throws std::bad_typeid.
  return !installed || typeid(*installed) == typeid(Interface);
}

// One row of the census. The test must answer true for "still at its default", so rows for hooks
// negate their "has" query.
struct CensusEntry {
  // Not owned: the rows point at string literals, which live as long as the program.
  const char* name;
  // Captures nothing in the rows below and fetches the seam anew at each call, so it follows later
  // installs and resets.
  std::function<bool()> atDefault;
};

// The order of the rows is the order of the names that callers get.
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
      // The body services' interface has no defaults: whatever is installed answers every request
      // itself, unless it is (or derives from) the stand-in services the program starts with.
      {"kestrin::battle::set_unit_body_services",
       [] {
         return dynamic_cast<const kestrin::battle::standin_body_services_t*>(
                    &kestrin::battle::unit_body_services()) != nullptr;
       }},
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
         // Kinds from 0 to 100 inclusive are tried, and those the dispatcher does not handle are
         // skipped. A dispatched kind above 100 would go unnoticed here, so the bound must grow
         // with the kinds.
         for (int32_t kind = 0; kind <= 100; ++kind) {
           if (!kestrin::battle::is_dispatched_ability_kind(kind)) continue;
           auto it = parts.kinds.find(kind);
           // A kind that is registered with an empty value counts as lacking, just like one with
           // no entry. The first such kind settles the answer for the whole row.
           if (it == parts.kinds.end() || !it->second) return true;
         }
         // Reached once every dispatched kind in the range is filled; a single empty part among
         // these four still leaves the row at its default.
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
  // Built on the first call and shared by later ones. Keeping it is sound because it holds the
  // tests and not their results.
  static const std::vector<CensusEntry> census = MakeCensus();
  return census;
}

// The entries' names, or those of the entries still at their defaults.
std::vector<std::string> NamesOf(const std::vector<CensusEntry>& entries, bool atDefaultOnly) {
  std::vector<std::string> names;
  // With atDefaultOnly false the condition stops at its first half, so no test is run and no seam
  // is touched.
  for (const CensusEntry& entry : entries)
    if (!atDefaultOnly || entry.atDefault()) names.emplace_back(entry.name);
  return names;
}

}  // namespace

// Independent of what is installed, so it can be asked at any point of a run.
std::vector<std::string> CensusSeams() { return NamesOf(Census(), false); }

// Runs every row's test at each call, so the result is a snapshot: ask after the wiring to be
// checked is done.
std::vector<std::string> SeamsAtDefault() { return NamesOf(Census(), true); }
