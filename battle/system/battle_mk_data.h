#pragma once
// The running battle's answers to the story's game data requests: the
// camera's look-at cell, axis, elevation and distance read and moved, a
// unit turned to, sent away or brought out of hiding, and a unit added to
// the field. The camera's axis, elevation and distance move through the
// drawers' camera tweens.

#include <cstdint>
#include <optional>

#include "battle/system/battle_drawer.h"
#include "battle/system/game_data.h"

namespace kestrin::battle {

class system_t;

/// The game data requests a battle answers; `battle` finds it (none: not answered).
std::optional<mk_value_t> battle_get_mk_data(system_t* battle, int32_t id, int32_t a, int32_t b, double d);
std::optional<int32_t> battle_set_mk_data(system_t* battle, int32_t id, const mk_value_t& value, int32_t a,
                                          int32_t b, double d1, double d2);

/// The game data services on the running battle (the process named "battle").
class running_battle_data_t : public battle_data_services_t {
 public:
  std::optional<mk_value_t> get_battle_mk_data(int32_t id, int32_t a, int32_t b, double d) override;
  std::optional<int32_t> set_battle_mk_data(int32_t id, const mk_value_t& value, int32_t a, int32_t b, double d1,
                                            double d2) override;
};

/// Installs the running battle's game data services for the program's life.
void install_battle_mk_data();

}  // namespace kestrin::battle
