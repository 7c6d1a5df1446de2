#pragma once
// Deciding a battle: the result already set, a capture of a fallen player
// unit, or the stage's victory and defeat words tested against the state of
// the units, the away set and the hot spots.

#include <cstdint>
#include <vector>

namespace kestrin::battle {

class system_t;
class unit_t;

/// `judge_result`'s answer while the battle is not decided.
inline constexpr int32_t judge_undecided = -3;

/// The bits of a condition word, each adding one test.
namespace condition_bits {
inline constexpr uint32_t hot_spots_held = 0x00000001;
inline constexpr uint32_t hot_spots_lost = 0x00000002;
inline constexpr uint32_t fallen_rf79 = 0x00000010;
inline constexpr uint32_t fallen_rf5 = 0x00000020;
inline constexpr uint32_t away_fallen_rf5 = 0x00000040;
inline constexpr uint32_t enemies_gone = 0x00000100;
inline constexpr uint32_t marked_enemies_gone = 0x00000200;
inline constexpr uint32_t escaped = 0x00040000;
inline constexpr uint32_t players_down = 0x00100000;
inline constexpr uint32_t disabled = 0x00200000;
inline constexpr uint32_t turn_limit = 0x01000000;
inline constexpr uint32_t had_marked = 0x40000000;
inline constexpr uint32_t had_no_marked = 0x80000000;
}  // namespace condition_bits

/// The battle's presence flags (its `placed_flags`), set when a unit is placed, never cleared.
namespace presence {
inline constexpr int rf7_player = 0;
inline constexpr int rf9_player = 1;
inline constexpr int rf5_player = 2;
inline constexpr int enemies = 3;
inline constexpr int marked_enemies = 4;
}  // namespace presence

/// The state a judgement tests the condition words against.
struct judge_state_t {
  int32_t turn_limit = 0;
  bool fallen_rf79 = false;
  bool fallen_rf5 = false;
  bool away_fallen_rf79 = false;
  bool away_fallen_rf5 = false;
  bool players_down = true;
  bool enemies_present = false;
  bool marked_enemy_present = false;
  /// 2 every hot spot the player's (or none), 1 none another's but some free, -1 all others',
  /// 0 otherwise.
  int32_t hot_spot_state = 2;
};

/// Builds the state from the unit table, the away set and the spot table.
judge_state_t build_judge_state(const system_t& battle);

/// Sets the presence flags a placed unit bears on.
void note_placed_unit(system_t& battle, const unit_t& unit);

/// The callers' pattern: judges, and for a result stores it, closes the unit records and schedules
/// the game end after 1.0 seconds with the argument. The judgement's answer.
int32_t settle_judgement(system_t& battle, bool victory_first, int32_t argument);

}  // namespace kestrin::battle
