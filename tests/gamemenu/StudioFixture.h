#pragma once
// The studio's screens on real list menus: a battle side that also answers
// levels, models, companions and the summon-level settings (and records
// what it is handed), and helpers to decide or cancel on a window's list
// as the list menu would.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gamemenu/Studio.h"
#include "gamemenu/UnitPreview.h"
#include "tests/gamemenu/StatusFixture.h"

namespace gamemenutest {

class StudioBattleData : public PartyBattleData {
 public:
  int32_t companions = 0;
  int32_t levelCount = 99;
  bool refuseSummonLevel = false;
  std::map<int32_t, int32_t> summonSettings;
  std::vector<std::pair<int32_t, int32_t>> summonRequests;

  int32_t UnitLevel(int32_t unit) override {
    auto it = details.find(unit);
    return it == details.end() ? 0 : it->second.level;
  }
  int32_t CompanionCount() override { return companions; }
  std::pair<int32_t, int32_t> SummonCostAndUpkeep(int32_t unit, int32_t level) override {
    return {unit * 10 + level, level / 2};
  }
  int32_t SummonLevelSetting(int32_t unit) override { return summonSettings[unit]; }
  bool SetSummonLevel(int32_t unit, int32_t level) override {
    summonRequests.emplace_back(unit, level);
    if (refuseSummonLevel) return false;
    summonSettings[unit] = level;
    return true;
  }
  int32_t SummonLevelCount() override { return levelCount; }
};

class StudioTest : public StatusScreenTest {
 protected:
  void SetUp() override {
    StatusScreenTest::SetUp();
    studio = std::make_shared<StudioBattleData>();
    battle = studio;
    gamemenu::SetBattleData(studio);
    studio->defaultNames[0] = sjis("ヒトダマ");
    const char* names[] = {"", "アルファ", "ベータ", "ガンマ"};
    for (int32_t id : {1, 2, 3}) {
      gamemenu::UnitDetail& d = studio->AddUnit(id, names[id], 205);
      d.level = 10;
    }
    studio->listed = {1, 2, 3};
  }
  void TearDown() override {
    gamemenu::CloseAllGameMenus();
    gamemenu::SetUnitPreviewLoader(nullptr);
    StatusScreenTest::TearDown();
  }

  /// A window's first list, or null (a failure) when the window is not open.
  static CListMenu* FirstList(const char* window) {
    gamemenu::CGameMenu* w = Window(window);
    EXPECT_NE(w, nullptr) << "no window " << window;
    return w ? w->ItemList(0) : nullptr;
  }
  /// The row of the item with a value in a window's first list (-1 without one).
  static int RowOf(const char* window, int32_t value) {
    gamemenu::CGameMenu* w = Window(window);
    CListMenu* list = w ? w->ItemList(0) : nullptr;
    if (!list) return -1;
    for (size_t i = 0; i < list->items.size(); ++i)
      if (list->items[i].value == value) return int(i);
    return -1;
  }
  /// Decides the item with a value, as Return on it would.
  static int Decide(const char* window, int32_t value) {
    return Send(window, 0, list_notify::kDecide, RowOf(window, value));
  }
  /// The same on a window without a name.
  static int DecideOn(gamemenu::CGameMenu* w, int32_t value) {
    CListMenu* list = w ? w->ItemList(0) : nullptr;
    if (!list) return -1;
    for (size_t i = 0; i < list->items.size(); ++i)
      if (list->items[i].value == value)
        return gamemenu::GameMenuListCallback(list, list_notify::kDecide, intptr_t(i), w);
    return -1;
  }
  static int CancelOn(gamemenu::CGameMenu* w) {
    return w ? gamemenu::GameMenuListCallback(w->ItemList(0), list_notify::kCancel, 0, w) : -1;
  }
  /// The untitled or boxed child window of a window, or null.
  static gamemenu::CGameMenu* ChildOf(const char* window) {
    gamemenu::CGameMenu* w = Window(window);
    return w && gamemenu::IsOpenGameMenu(w->child) ? w->child : nullptr;
  }
  /// The lines of any window joined with "/".
  static std::string Text(gamemenu::CGameMenu* w) {
    std::string text;
    CListMenu* list = w ? w->ItemList(0) : nullptr;
    if (list)
      for (const CListMenuItem& item : list->items) text += (text.empty() ? "" : "/") + item.text;
    return text;
  }
  static std::string Title(gamemenu::CGameMenu* w) {
    CListMenu* header = w ? w->HeaderList(0) : nullptr;
    return header && !header->items.empty() ? header->items[0].text : "<none>";
  }

  std::shared_ptr<StudioBattleData> studio;
};

}  // namespace gamemenutest
