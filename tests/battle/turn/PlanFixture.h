#pragma once
// What the tests of the computer's plan and cell scores share: a plan's two
// ranges for a unit, the score table as rows, hot spots, and the fill as
// plain repeated sweeps to compare the pass against.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/system/collision.h"
#include "battle/system/spot.h"
#include "battle/system/unit.h"
#include "battle/turn/cell_scores.h"
#include "battle/turn/computer_plan.h"
#include "battle/turn/move_area.h"
#include "tests/battle/turn/ChoiceFixture.h"

namespace plan_test {

namespace kb = kestrin::battle;
using kb::grid_2;

/// The computer side's phase argument.
inline constexpr uint32_t kComputerSide = 0xfffc;

/// The unit's move range and whole-grid range, as the plan starts.
inline kb::npc_plan_t RangesOf(const std::shared_ptr<kb::unit_t>& u) {
  kb::npc_plan_t plan;
  plan.move_flags = kb::move_flags_for(*u);
  plan.move_range = u->system->collision->move_range(u->grid_view(), plan.move_flags);
  plan.whole_range =
      u->system->collision->move_range(u->grid_view(), plan.move_flags | kb::move_flag::unlimited);
  return plan;
}

/// The scores row by row.
inline std::vector<std::vector<int32_t>> Rows(const kb::npc_score_table_t& t) {
  std::vector<std::vector<int32_t>> out(static_cast<size_t>(t.height), std::vector<int32_t>(t.width, 0));
  for (const kb::npc_cell_score_t& c : t.cells) out[c.cell.y][c.cell.x] = c.score;
  return out;
}

/// An unowned (or owned) hot spot over a rectangle, with its capture count and progress.
inline std::shared_ptr<kb::hot_spot_t> HotSpot(kb::battle_state_t& battle, kb::spot_rect_t rect,
                                               int32_t owner = -1, int32_t capacity = 1, int32_t count = 0) {
  kb::spot_params_t p;
  p.battle = &battle;
  p.rects = {rect};
  p.group = owner;
  auto s = kb::make_hot_spot(p);
  s->capacity = capacity;
  s->count = count;
  return s;
}

/// The fill as written: sweeps in table order until one lists no cell.
inline void FillBySweeps(kb::npc_score_table_t& t) {
  static const grid_2 d4[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (;;) {
    std::vector<size_t> listed;
    for (size_t i = 0; i < t.cells.size(); ++i) {
      kb::npc_cell_score_t& c = t.cells[i];
      if (c.score > 0) {
        ++c.score;
        continue;
      }
      bool beside = false;
      for (const grid_2& d : d4) {
        const grid_2 q{c.cell.x + d.x, c.cell.y + d.y};
        // A neighbour already raised in this sweep was positive before it.
        if (t.passable(c.cell, q) && t.cells[t.index(q)].score > 0) beside = true;
        if (beside) break;
      }
      if (beside && t.open(c)) listed.push_back(i);
    }
    if (listed.empty()) return;
    for (size_t i : listed) t.cells[i].score = 1;
  }
}

}  // namespace plan_test
