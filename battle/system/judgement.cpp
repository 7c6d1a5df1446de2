/*
 * Decides whether a battle is over and, once it is, stores the result and schedules the game end.
 * A result already stored comes first, then a captor sharing a fallen unit's cell, and only then
 * the stage's two condition lists. Those lists are tested against a judge_state_t built afresh for
 * each judgement and against the presence flags that note_placed_unit raised earlier, so units
 * must be noted when placed. settle_judgement wraps this for callers and changes nothing more
 * while the answer is judge_undecided.
 */
#include "battle/system/judgement.h"

#include <algorithm>
#include <memory>

#include "battle/system/battle_record.h"
#include "battle/system/phase_tree.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/system.h"

namespace kestrin::battle {

namespace {

// The player's group, and groups 1 and 2, as mask words seen from no group.
constexpr uint32_t judge_player_mask = 1;
constexpr uint32_t judge_enemy_mask = 6;
// The low sixteen bits without the player's bit 0, wider than judge_enemy_mask; it selects the
// possible captors.
constexpr uint32_t judge_not_player_mask = 0xfffe;
constexpr int32_t judge_no_viewer = -1;
// The game end waits this long after a judgement decided the battle.
constexpr double judge_gameend_wait = 1.0;

bool judge_in(const unit_t& u, uint32_t mask) {
  return group_mask_matches(u.group, u.group_flag, mask, judge_no_viewer);
}

bool judge_rf79(const unit_t& u) { return u.record_flag_7() || u.record_flag_9(); }

// Takes the list by value, so the caller's order stays untouched. Empty pointers go first because
// the comparison dereferences both sides.
unit_list_t judge_by_id(unit_list_t list) {
  std::erase(list, nullptr);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
  return list;
}

// The cells of every escape spot, sorted by y then x, without repeats.
std::vector<field::grid_2> judge_escape_cells(const spots_t& spots) {
  std::vector<field::grid_2> cells;
  for (const std::shared_ptr<spot_t>& s : spots.escape_spots())
    if (s) cells.insert(cells.end(), s->cells.begin(), s->cells.end());
  // std::unique drops only adjacent repeats, so the sort has to come before it.
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

// A unit of the away set stands alive on an escape spot and may leave.
bool judge_escaped(const system_t& battle) {
  std::vector<field::grid_2> cells;
  bool filled = false;
  for (const std::shared_ptr<unit_t>& u : judge_by_id(battle.board.away)) {
    if (!is_alive(*u) || unitinf_flag_bit1(u)) continue;
    // The cells are gathered once, for the first unit that could escape. A separate flag is used
    // because a battle without escape spots leaves the list empty even after gathering.
    if (!filled) {
      cells = judge_escape_cells(battle.spots);
      filled = true;
    }
    if (contains_cell(u->cell, cells)) return true;
  }
  return false;
}

}  // namespace

judge_state_t build_judge_state(const system_t& battle) {
  judge_state_t s;
  // The turn test compares unsigned values: a limit of -1 would turn into 4294967295, while the
  // clamped 0 is met from the start.
  s.turn_limit = std::max(battle.at_end.turns, 0);
  for (const std::shared_ptr<unit_t>& u : battle.units) {
    if (!u) continue;
    if (judge_in(*u, judge_player_mask)) {
      if (is_alive(*u)) {
        // players_down starts true, so one living player unit clears it, and it stays true when
        // the table holds no player unit.
        s.players_down = false;
      } else {
        s.fallen_rf79 |= judge_rf79(*u);
        s.fallen_rf5 |= u->record_flag_5();
      }
    } else if (judge_in(*u, judge_enemy_mask)) {
      // There is no life test here: an enemy counts as present for as long as it is in
      // battle.units, fallen or not.
      s.enemies_present = true;
      s.marked_enemy_present |= u->is_stage_flag_16();
    }
  }
  for (const std::shared_ptr<unit_t>& u : battle.board.away) {
    if (!u || is_alive(*u)) continue;
    s.away_fallen_rf79 |= judge_rf79(*u);
    s.away_fallen_rf5 |= u->record_flag_5();
  }
  bool all_player = true, all_others = true, none_others = true;
  for (const auto& [id, spot] : battle.spots) {
    auto* hot = dynamic_cast<const hot_spot_t*>(spot.get());
    if (!hot) continue;
    if (hot->group == -1) {
      all_player = false;
      all_others = false;
    } else if (hot->group == 0) {
      all_others = false;
    } else {
      all_player = false;
      none_others = false;
    }
  }
  // One player spot and one free spot (group -1) give 1; one player spot and one of group 2 give
  // 0; two spots of group 1 give -1. With no hot spot all three flags stay true, which gives 2.
  s.hot_spot_state = none_others ? (all_player ? 2 : 1) : (all_others ? -1 : 0);
  return s;
}

bool system_t::test_conditions(const std::vector<int32_t>& list, const judge_state_t& s) const {
  namespace b = condition_bits;
  const auto had = [this](int i) { return placed_flags[i] != 0; };
  const bool had_marked = had(presence::marked_enemies);
  // One passing word is enough, but a word passes only if every test it asks for holds: 0x01000100
  // needs both the turn limit reached and the enemies gone. An empty list is false, while a word
  // of 0 asks for nothing and passes.
  for (const int32_t value : list) {
    const uint32_t w = static_cast<uint32_t>(value);
    // In this order; the first test that fails rejects the word.
    if (w & b::disabled) continue;
    if ((w & b::had_marked) && !had_marked) continue;
    if ((w & b::had_no_marked) && had_marked) continue;
    if ((w & b::turn_limit) && !(static_cast<uint32_t>(player_turns) >= static_cast<uint32_t>(s.turn_limit)))
      continue;
    if ((w & b::fallen_rf79) && !((had(presence::rf7_player) || had(presence::rf9_player)) &&
                                  (s.away_fallen_rf79 || s.fallen_rf79)))
      continue;
    if ((w & b::fallen_rf5) && !(had(presence::rf5_player) && (s.away_fallen_rf5 || s.fallen_rf5))) continue;
    if ((w & b::away_fallen_rf5) && !(had(presence::rf5_player) && s.away_fallen_rf5)) continue;
    if ((w & b::enemies_gone) && !(had(presence::enemies) && !s.enemies_present)) continue;
    if ((w & b::marked_enemies_gone) && !(had_marked && !s.marked_enemy_present)) continue;
    if ((w & b::players_down) && !s.players_down) continue;
    if ((w & b::hot_spots_lost) && !(s.hot_spot_state < 0)) continue;
    // While enemies are present every hot spot must be the player's (state 2); without them, state
    // 1, with some spots still free, is enough.
    if ((w & b::hot_spots_held) && !(s.enemies_present ? s.hot_spot_state >= 2 : s.hot_spot_state > 0)) continue;
    if ((w & b::escaped) && !judge_escaped(*this)) continue;
    return true;
  }
  return false;
}

int32_t system_t::judge_result(bool victory_first) {
  if (result_value >= BTLRESULT_Lose && result_value <= BTLRESULT_Draw) return result_value;
  if (result.ended) {
    // Closed records: a capture of a unit that must not stay fainted still loses.
    if (result.first_active()) return BTLRESULT_Lose;
  } else {
    const unit_list_t fallen = select_fallen_rf5(units, judge_player_mask, judge_no_viewer);
    if (!fallen.empty()) {
      const unit_list_t captors = select_living_sage(units, judge_not_player_mask, judge_no_viewer);
      for (const std::shared_ptr<unit_t>& p : fallen)
        for (const std::shared_ptr<unit_t>& q : captors)
          if (q->cell == p->cell) {
            result.record_actor_and_target(q, p);
            return BTLRESULT_Lose;
          }
    }
    // Reached when no captor shares a cell with a fallen unit, so last_target does not keep an
    // earlier target.
    result.last_target = unit_record_t{};
  }
  const judge_state_t state = build_judge_state(*this);
  // Both lists are tested before either answer is used; victory_first matters only when both hold.
  const bool victory = test_conditions(at_end.conditions_a, state);
  const bool defeat = test_conditions(at_end.conditions_b, state);
  if (victory_first) {
    if (victory) return BTLRESULT_Win;
    if (defeat) return BTLRESULT_Lose;
  } else {
    if (defeat) return BTLRESULT_Lose;
    if (victory) return BTLRESULT_Win;
  }
  return judge_undecided;
}

// The flags outlast the units: presence::enemies stays 1 after the last enemy has left the table,
// which lets enemies_gone tell an emptied field from one that never had enemies.
void note_placed_unit(system_t& battle, const unit_t& u) {
  if (judge_in(u, judge_player_mask)) {
    if (u.record_flag_7()) battle.placed_flags[presence::rf7_player] = 1;
    if (u.record_flag_9()) battle.placed_flags[presence::rf9_player] = 1;
    if (u.record_flag_5()) battle.placed_flags[presence::rf5_player] = 1;
  }
  if (judge_in(u, judge_enemy_mask)) {
    battle.placed_flags[presence::enemies] = 1;
    if (u.is_stage_flag_16()) battle.placed_flags[presence::marked_enemies] = 1;
  }
}

int32_t settle_judgement(system_t& battle, bool victory_first, int32_t argument) {
  const int32_t r = battle.judge_result(victory_first);
  if (r == judge_undecided) return r;
  // From here on, a stored value from BTLRESULT_Lose to BTLRESULT_Draw makes judge_result return
  // it at once.
  battle.result_value = r;
  battle.result.choose_lead_unit_once();
  gameend_args_t args;
  args.manager = &battle.phases;
  args.argument = argument;
  args.wait = judge_gameend_wait;
  set_pending<gameend_phase_t>(battle.phases, args);
  return r;
}

}  // namespace kestrin::battle
