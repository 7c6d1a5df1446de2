#pragma once
// Spots put together by hand for battle tests.

#include <cstdint>
#include <memory>

#include "battle/system/grid.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"

namespace testkit {

/// A hot spot on one cell, held by the group (-1: nobody), for the units of every group, in the battle's spot
/// list.
inline std::shared_ptr<kestrin::battle::hot_spot_t> OneCellHotSpot(kestrin::battle::system_t& battle,
                                                                   kestrin::field::grid_2 cell, int32_t group,
                                                                   uint32_t size = 0) {
  kestrin::battle::spot_params_t p;
  p.battle = &battle.board;
  p.rects = {{cell.x, cell.y, cell.x + 1, cell.y + 1}};
  p.target_mask = 0xffff;
  p.group = group;
  p.size = size;
  auto hot = kestrin::battle::make_hot_spot(p);
  battle.spots.insert(hot);
  return hot;
}

}  // namespace testkit
