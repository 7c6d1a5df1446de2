#pragma once
// The layer between the story's battle functions and the battle process:
// creation (seeding the program-wide generator for the new battle), finding
// the running battle, and the operations on it, each failure one log line and
// a false result.

#include <cstdint>

namespace kestrin::battle {

class system_t;

/// The running battle: the topmost process named "battle" when it is a battle process (a field
/// scene of that name is not), or null.
system_t* find_battle_process();

/// Creation with its failures logged: false when it failed.
bool create_battle_guarded(const char* name);
/// Seeds the generator from the battle record (40 steps), counts the battle and builds a battle
/// process on a new network object with the name (null: ""); a failure throws.
bool create_battle(const char* name);

/// `system_t::load_stage` on the running battle.
bool load_battle_stage(int32_t stage, bool variant);
/// True when a battle is running (the field comes from the stage; the name is not used).
bool load_battle_field(const char* name);
/// `system_t::show` on the running battle.
bool show_battle();
/// `system_t::run` on the running battle.
bool run_battle();
/// The running battle's next frame takes a step of exactly 1/60 s.
bool request_next_frame_step();

}  // namespace kestrin::battle
