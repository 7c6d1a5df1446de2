#pragma once
// What the end of a decided battle does at once: the result set on the battle
// (the engine root's result word), the lead unit chosen, and the root asked to
// end the scene. The root's next frame captures the last picture, stores the
// result variable and deletes the process; the destructor writes the record.

#include <cstdint>

namespace kestrin::battle {

class system_t;

/// Ends a decided battle with the result (a `BTLRESULT_` value): sets it, closes the unit records
/// with the lead unit chosen once, and requests the scene's end.
void finish_battle(system_t& battle, int32_t result);

}  // namespace kestrin::battle
