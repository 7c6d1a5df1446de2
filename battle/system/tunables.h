#pragma once
// The battle tunables ("btlConfig" entries by index) with caller defaults.

#include <cstdint>

namespace kestrin::battle {

/// The tunable, or the default when the entry is absent.
float btl_config(int32_t index, float def);
/// The tunable truncated toward zero, or the default when absent (or not a
/// number an int can hold).
int32_t btl_config_int(int32_t index, int32_t def);

}  // namespace kestrin::battle
