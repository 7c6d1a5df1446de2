#pragma once
// The list of units the party screens page through (the status screen, the
// unit selection), with the unit shown now. Paging wraps around.

#include <cstdint>
#include <vector>

namespace gamemenu {

/// The listed unit ids, in order.
const std::vector<int32_t>& ListedUnits();
/// Replaces the list; the current index goes back to the first unit.
void SetListedUnits(std::vector<int32_t> units);
/// Replaces the units and keeps the index (clamped to the last unit when it is read).
void RefillListedUnits(std::vector<int32_t> units);
/// Steps back (wrapping) and returns the unit there; 0 for an empty list.
int32_t PrevListedUnit();
/// Steps forward (wrapping) and returns the unit there; 0 for an empty list.
int32_t NextListedUnit();
/// The unit at the index, clamped to the last one; 0 for an empty list.
int32_t CurrentListedUnit();
/// Makes the unit current when it is listed; whether it is.
bool SelectListedUnit(int32_t unit);

}  // namespace gamemenu
