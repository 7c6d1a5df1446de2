#pragma once
// Checks of a battle that has been shown and run: the start aims the camera at
// the first player unit's body, half way up.

#include <gtest/gtest.h>

#include <memory>

#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"

namespace testkit {

/// The battle's first player unit; null when it has none.
inline std::shared_ptr<kestrin::battle::unit_t> FirstPlayerUnit(const kestrin::battle::system_t& battle) {
  for (const auto& unit : battle.units)
    if (dynamic_cast<kestrin::battle::pc_unit_t*>(unit.get())) return unit;
  return nullptr;
}

/// The camera's target is the first player unit's body at half its height.
inline ::testing::AssertionResult CameraOnFirstPlayerUnit(kestrin::battle::system_t& battle) {
  const auto first = FirstPlayerUnit(battle);
  if (!first) return ::testing::AssertionFailure() << "no player unit";
  if (!first->puppet()) return ::testing::AssertionFailure() << "the first player unit has no body";
  const kestrin::battle::vec3_t half = first->puppet()->point_at_height(0.5f);
  const D3DXVECTOR3 target = battle.camera().target().target;
  if (target == D3DXVECTOR3(half.x, half.y, half.z)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the camera aims at (" << target.x << ", " << target.y << ", " << target.z
                                       << "), the unit's half height is (" << half.x << ", " << half.y << ", "
                                       << half.z << ")";
}

}  // namespace testkit
