/*
 * Keeps one process-wide list of unit ids and a position in it, which the paging functions move
 * and the party screens read. Everything goes through one function-local static, so all callers
 * see the same current unit. Reads clamp the position again before using it.
 */
#include "gamemenu/UnitList.h"

#include <algorithm>

namespace gamemenu {

namespace {
struct ListedUnitState {
  std::vector<int32_t> units;
  size_t index = 0;
};

ListedUnitState& ListedUnitList() {
  static ListedUnitState state;
  return state;
}
}  // namespace

const std::vector<int32_t>& ListedUnits() { return ListedUnitList().units; }

void SetListedUnits(std::vector<int32_t> units) {
  ListedUnitState& state = ListedUnitList();
  state.units = std::move(units);
  state.index = 0;
}

void RefillListedUnits(std::vector<int32_t> units) {
  ListedUnitState& state = ListedUnitList();
  state.units = std::move(units);
  // An emptied list leaves the index alone, so a later refill resumes near the old place.
  if (!state.units.empty()) state.index = std::min(state.index, state.units.size() - 1);
}

int32_t PrevListedUnit() {
  ListedUnitState& state = ListedUnitList();
  if (state.units.empty()) return 0;
  const size_t n = state.units.size();
  // Adding n - 1 steps back without taking the unsigned index below zero: with 3 units, index 0
  // gives (0 + 2) % 3 = 2.
  state.index = (std::min(state.index, n - 1) + n - 1) % n;
  return state.units[state.index];
}

int32_t NextListedUnit() {
  ListedUnitState& state = ListedUnitList();
  if (state.units.empty()) return 0;
  const size_t n = state.units.size();
  state.index = (std::min(state.index, n - 1) + 1) % n;
  return state.units[state.index];
}

int32_t CurrentListedUnit() {
  const ListedUnitState& state = ListedUnitList();
  if (state.units.empty()) return 0;
  return state.units[std::min(state.index, state.units.size() - 1)];
}

bool SelectListedUnit(int32_t unit) {
  ListedUnitState& state = ListedUnitList();
  auto it = std::find(state.units.begin(), state.units.end(), unit);
  if (it == state.units.end()) return false;
  state.index = size_t(it - state.units.begin());
  return true;
}

}  // namespace gamemenu
