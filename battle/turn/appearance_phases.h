#pragma once
// How new enemies reach the field on the computer's turn: at its end the
// computer's hot spots announce who will come (their pulse changes colour),
// at its next upkeep the announced units appear there (or a named unit comes
// back), and summoners call minions onto free cells beside them. The phases
// only post battle events; their update plays the queue and ends when it is
// empty.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "battle/system/phase_tree.h"
#include "battle/system/spot.h"
#include "battle/system/stage.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

class system_t;

/// A hot spot's pending appearance: the entry to make, or the unit to bring back.
struct popup_record_t : hot_spot_t::popup_t {
  popup_record_t() {
    // Real (kept by the spot) and shown by the pulse's sign colour.
    value = 1;
    colour = true;
  }
  std::shared_ptr<const stage_t::popup_t> entry;
  std::weak_ptr<unit_t> unit;
  /// +1 the unit takes ability 957, -1 the other one, 0 its data offers no 957.
  int32_t choice_a = 0;
  /// +1 the unit takes ability 982, -1 otherwise.
  int32_t choice_b = -1;
  bool flag = false;
};

/// The effect scale of an index: 2.5, 3.5, 5, 7 for 0 to 3, else i / 3 x 4.5 + 2.5.
float popup_scale(int32_t index);
/// The facing 0-3 from one cell toward another (the nearest quarter, a half going up).
int32_t facing_toward(grid_2 from, grid_2 to);
/// The free cell for the records nearest the cell, from rings round it with the placement seed.
grid_2 find_free_cell_near(system_t& battle, const raceinf_t& race, const unitinf_t& unit, grid_2 cell);
/// The ground point of a cell's centre.
D3DXVECTOR3 cell_ground_point(grid_2 cell);

/// The counts of the last three sign decisions, oldest first (2, 2, 2 in a new battle).
std::array<int32_t, 3>& sign_history();
/// The turn the summoners may not summon on (0 in a new battle).
int32_t& summon_blocked_turn();

/// The signs of the coming enemies, at the computer's end of turn.
class popnpcsign_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
};

/// The announced enemies appear, at the computer's upkeep.
class popnpc_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
};

/// A summoner calls minions beside it, at the computer's upkeep.
class summon_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;
};

}  // namespace kestrin::battle
