#pragma once
// Making battle units: the creation record the stage commands fill, the
// player and computer unit factories, the individual values the story's
// script gives computer units, and the formatted errors of stage loading.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "battle/system/collision.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

/// What a unit is made from.
struct unit_params_t {
  battle_state_t* battle = nullptr;
  battle_record_t* record_owner = nullptr;
  int32_t group = 0;
  int32_t race = 0;
  int32_t form = 0;
  uint8_t group_flag = 0;
  std::optional<raceinf_t> raceinf;
  std::optional<unitinf_t> unitinf;
  field::grid_2 cell{0, 0};
  int32_t facing = 0;
  /// The placing stage command: the id it gives, its flag word and level.
  int32_t command_id = 0;
  uint32_t command_flags = 0;
  int32_t command_level = 0;
  /// Player units: the persistent unit data.
  std::shared_ptr<unit_data_t> data;
  /// Computer units: preferences for the trait sets 957 and 982 (>0 take it,
  /// <0 take the other, 0 undecided), the level (0: the command's), the
  /// life factor and the extra flag.
  int32_t prefer_957 = 0;
  int32_t prefer_982 = 0;
  int32_t level = 0;
  float life_factor = 1.0f;
  bool extra = false;
};

/// Stage command flag bits a computer unit keeps.
inline constexpr uint32_t command_flag_0 = 1u << 0;
inline constexpr uint32_t command_flag_16 = 1u << 16;
inline constexpr uint32_t command_flag_17 = 1u << 17;

/// Makes a player unit on the field; throws `initialize_error` naming the class when it cannot.
std::shared_ptr<pc_unit_t> make_pc_unit(const unit_params_t& params);
/// Makes a computer unit on the field; throws `initialize_error` naming the class when it cannot.
std::shared_ptr<npc_unit_t> make_npc_unit(const unit_params_t& params);

/// Makes the battle's collision object, bound to its unit table.
std::shared_ptr<collision_t> make_collision(std::shared_ptr<const grid_unit_table_t> units);

/// The summoned flag of a player unit under the battle's side scheme.
uint8_t player_group_flag(int32_t side_scheme, const std::optional<unitinf_t>& record);

/// The four numbers of the script's "GetIndividualParam"; zeros (and a log line) when it fails.
std::array<float, 4> individual_param();

/// A stage-loading error with a formatted text of int arguments.
template <class... Ints>
std::runtime_error make_error(const char* format, Ints... args) {
  static_assert((std::is_integral_v<Ints> && ...), "stage errors take int arguments");
  char text[512];
  std::snprintf(text, sizeof text, format, static_cast<int>(args)...);
  return std::runtime_error(text);
}

}  // namespace kestrin::battle
