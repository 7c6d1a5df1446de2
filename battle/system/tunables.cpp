#include "battle/system/tunables.h"

#include <cmath>

#include "battle/system/tables.h"

namespace kestrin::battle {

float btl_config(int32_t index, float def) {
  std::optional<float> v = btl_config_entry(index);
  return v ? *v : def;
}

int32_t btl_config_int(int32_t index, int32_t def) {
  std::optional<float> v = btl_config_entry(index);
  if (!v) return def;
  float t = std::trunc(*v);
  // NaN or a value beyond int range cannot be converted without UB.
  if (!(t >= -2147483648.0f && t < 2147483648.0f)) return def;
  return static_cast<int32_t>(t);
}

}  // namespace kestrin::battle
