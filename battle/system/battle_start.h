#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrin::battle {

}  // namespace kestrin::battle
