/*
 * Keeps the count in a function-local static, ready even during static initialisation.
 */
#include "engine/InputBlock.h"

namespace kestrin::input {

int32_t& block_count() {
  static int32_t count = 0;
  return count;
}

}  // namespace kestrin::input
