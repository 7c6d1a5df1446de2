/*
 * Answers the menus' battle-data queries from public maps that a test fills directly, so a change
 * between two calls shows in the next query. Each lookup uses find and returns a copy, so asking
 * about an unknown id adds nothing to the map and a caller cannot alter the stored record.
 */
#pragma once
// A battle side with a few units, name entries and skills for the game
// menus' tests; anything it does not list answers as the default does.

#include <map>
#include <string>

#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"

namespace gamemenutest {

class FakeBattleData : public gamemenu::BattleData {
 public:
  std::map<int32_t, gamemenu::NameEntry> entries;
  std::map<int32_t, gamemenu::UnitMenuInfo> infos;
  std::map<int32_t, gamemenu::UnitDetail> details;
  std::map<std::pair<int32_t, int32_t>, int32_t> looks;
  std::map<int32_t, std::pair<int32_t, int32_t>> ranges;
  std::map<int32_t, int32_t> talismanCosts, skillElements;
  // Keyed by skill and then unit, so an annotation stored for one unit is not found for another.
  std::map<std::pair<int32_t, int32_t>, std::string> annotations;

  /// UTF-8 texts in, CP932 entries out.
  void AddEntry(int32_t id, const char* name, const char* description) {
    // Assigning replaces an earlier entry with the same id.
    entries[id] = {sjis(name), sjis(description)};
  }

  std::optional<gamemenu::NameEntry> FindNameEntry(int32_t id) override {
    auto it = entries.find(id);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  gamemenu::UnitMenuInfo MenuInfo(int32_t unit) override {
    auto it = infos.find(unit);
    return it == infos.end() ? gamemenu::UnitMenuInfo{} : it->second;
  }
  gamemenu::UnitDetail Detail(int32_t unit) override {
    auto it = details.find(unit);
    return it == details.end() ? gamemenu::UnitDetail{} : it->second;
  }
  int32_t LookVariant(int32_t kind, int32_t look) override {
    auto it = looks.find({kind, look});
    // A miss gives -1, which keeps it apart from a stored variant 0.
    return it == looks.end() ? -1 : it->second;
  }
  std::pair<int32_t, int32_t> SkillRangeAndArea(int32_t skill) override {
    auto it = ranges.find(skill);
    return it == ranges.end() ? std::pair<int32_t, int32_t>{0, 0} : it->second;
  }
  int32_t TalismanCost(int32_t skill) override {
    auto it = talismanCosts.find(skill);
    // A skill without an entry gives -1, so a test can still store a cost of 0.
    return it == talismanCosts.end() ? -1 : it->second;
  }
  int32_t SkillElement(int32_t skill) override {
    auto it = skillElements.find(skill);
    return it == skillElements.end() ? 0 : it->second;
  }
  std::string SkillAnnotation(int32_t skill, int32_t unit) override {
    auto it = annotations.find({skill, unit});
    return it == annotations.end() ? "" : it->second;
  }
};

}  // namespace gamemenutest
