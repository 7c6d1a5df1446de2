#pragma once
// The status and fusion screens on real list menus: a battle side of a few
// units with skills, summons and abilities, game-menu services that record
// sounds and script variables, and status services whose paging inputs the
// tests set and whose arrow draws they read.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/Fusion.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/StatusMenu.h"
#include "gamemenu/UnitList.h"
#include "tests/gamemenu/FakeBattleData.h"
#include "tests/menu/MenuFixture.h"

namespace gamemenutest {

/// Units, skills, summons, names and the inheritance rules of a small party.
class PartyBattleData : public FakeBattleData {
 public:
  std::vector<int32_t> listed;
  std::vector<uint32_t> filters;
  std::map<int32_t, std::vector<int32_t>> skills, summoned;
  std::map<std::pair<int32_t, int32_t>, int32_t> costs;
  std::map<int32_t, std::string> defaultNames;
  std::map<int32_t, bool> inheritable;
  std::map<int32_t, bool> equipmentInherits;
  std::vector<int32_t> lookedAt;
  std::map<int32_t, gamemenu::UnitModel> models;

  /// A unit with a detail record and menu info (UTF-8 name).
  gamemenu::UnitDetail& AddUnit(int32_t id, const char* name, int32_t kind) {
    gamemenu::UnitDetail& d = details[id];
    d.unitId = id;
    d.kind = kind;
    d.name = sjis(name);
    gamemenu::UnitMenuInfo& info = infos[id];
    info.found = true;
    info.kind = kind;
    info.name = d.name;
    return d;
  }
  std::string UnitName(int32_t unit) override {
    auto it = details.find(unit);
    return it == details.end() ? "" : it->second.name;
  }
  std::string UnitDefaultName(int32_t kind) override {
    auto it = defaultNames.find(kind);
    return it == defaultNames.end() ? "" : it->second;
  }
  std::vector<int32_t> CollectUnitIds(uint32_t filter) override {
    filters.push_back(filter);
    return listed;
  }
  std::vector<int32_t> SkillIds(int32_t unit) override {
    auto it = skills.find(unit);
    return it == skills.end() ? std::vector<int32_t>{} : it->second;
  }
  std::vector<int32_t> SummonedUnitIds(int32_t unit) override {
    auto it = summoned.find(unit);
    return it == summoned.end() ? std::vector<int32_t>{} : it->second;
  }
  int32_t SkillCost(int32_t skill, int32_t unit) override {
    auto it = costs.find({skill, unit});
    return it == costs.end() ? -1 : it->second;
  }
  bool AbilityInheritable(int32_t ability) override { return inheritable[ability]; }
  bool EquipmentGrantsInheritance(int32_t unit) override { return equipmentInherits[unit]; }
  void LookAtUnit(int32_t unit) override { lookedAt.push_back(unit); }
  gamemenu::UnitModel Model(int32_t unit) override {
    auto it = models.find(unit);
    return it == models.end() ? gamemenu::UnitModel{} : it->second;
  }
};

class RecordingGameMenuServices : public gamemenu::GameMenuServices {
 public:
  std::vector<std::string> sounds;
  std::map<std::string, std::vector<int32_t>> vars;
  /// Icon draws: cell, rectangle and colour.
  struct IconDraw {
    int cell;
    win32::RECT rect;
    uint32_t colour;
  };
  std::vector<IconDraw> icons;
  gamemenu::LayoutView view;
  void PlaySound(const char* name) override { sounds.emplace_back(name); }
  bool SystemMenuOnTop() override { return false; }
  void RaiseScript() override {}
  void SetScriptVar(const char* name, int32_t value) override { vars[name].push_back(value); }
  gamemenu::LayoutView View() override { return view; }
  /// Loaded from a load of the icon sheet until the release after it: what a reference left behind keeps.
  bool sheetLoaded = false;
  bool LoadIconSheet(const char*) override { return sheetLoaded = true; }
  void ReleaseIconSheet() override { sheetLoaded = false; }
  void DrawIcon(int cell, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) override {
    icons.push_back({cell, {left, top, right, bottom}, colour});
  }
  bool KeyPressed(uint8_t) override { return false; }
  bool KeyDown(uint8_t) override { return false; }
  bool PadPressed(int) override { return false; }
  bool MouseLeftPressed() override { return false; }
  bool VerticalFreshPress() override { return true; }
};

class FakeStatusServices : public gamemenu::StatusScreenServices {
 public:
  bool previous = false, next = false, decide = false;
  int loads = 0, releases = 0;
  std::vector<std::pair<win32::RECT, win32::RECT>> draws;
  bool LoadArrows(const char*) override {
    ++loads;
    return true;
  }
  void ReleaseArrows() override { ++releases; }
  void DrawArrow(const win32::RECT& destination, const win32::RECT& cell) override {
    draws.emplace_back(destination, cell);
  }
  bool PagePrevious() override { return previous; }
  bool PageNext() override { return next; }
  bool Decide() override { return decide; }
};

class StatusScreenTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    services = std::make_shared<RecordingGameMenuServices>();
    gamemenu::SetGameMenuServices(services);
    battle = std::make_shared<PartyBattleData>();
    gamemenu::SetBattleData(battle);
    status = std::make_shared<FakeStatusServices>();
    gamemenu::SetStatusScreenServices(status);
    gamemenu::SetListedUnits({});
    WriteBalloonImage();
  }
  void TearDown() override {
    gamemenu::CloseAllGameMenus();
    while (services->sheetLoaded) gamemenu::ReleaseMenuIcons();
    gamemenu::SetUnitSelectRefill(nullptr);
    gamemenu::SetListedUnits({});
    gamemenu::SetStatusScreenServices(nullptr);
    gamemenu::SetBattleData(nullptr);
    gamemenu::SetGameMenuServices(nullptr);
    MenuTest::TearDown();
  }

  static gamemenu::CGameMenu* Window(const char* name) { return gamemenu::CGameMenu::Find(name); }
  /// The text of the line with a value in a window (CP932; "<none>" without one).
  static std::string Line(const char* window, int32_t value) {
    gamemenu::CGameMenu* w = Window(window);
    CListMenuItem* item = w ? w->FindItemByValue(value) : nullptr;
    return item ? item->text : "<none>";
  }
  static std::string Header(const char* window, int index) {
    gamemenu::CGameMenu* w = Window(window);
    CListMenu* header = w ? w->HeaderList(index) : nullptr;
    return header && !header->items.empty() ? header->items[0].text : "<none>";
  }
  /// Every line of a window's list (CP932).
  static std::vector<std::string> Lines(const char* window, int list = 0) {
    std::vector<std::string> out;
    gamemenu::CGameMenu* w = Window(window);
    if (CListMenu* l = w ? w->ItemList(list) : nullptr)
      for (const CListMenuItem& item : l->items) out.push_back(item.text);
    return out;
  }
  /// A notification through the shared callback, as the list menu sends it.
  static int Send(const char* window, int list, int code, intptr_t index) {
    gamemenu::CGameMenu* w = Window(window);
    if (!w) return -1;
    return gamemenu::GameMenuListCallback(w->ItemList(list), code, index, w);
  }
  /// The help text shown on a window.
  static std::string Help(const char* window) {
    gamemenu::CGameMenu* w = Window(window);
    return w && w->helpBalloon ? w->helpBalloon->body : "<none>";
  }
  int32_t LastVar(const char* name) {
    auto it = services->vars.find(name);
    return it == services->vars.end() || it->second.empty() ? INT32_MIN : it->second.back();
  }

  std::shared_ptr<RecordingGameMenuServices> services;
  std::shared_ptr<PartyBattleData> battle;
  std::shared_ptr<FakeStatusServices> status;
};

}  // namespace gamemenutest
