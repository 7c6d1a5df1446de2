#pragma once

#include <cstdint>

#include "effect/CompositionTable.h"

/// Runs the composition routine of a number; false when it has none.
inline bool RunComposition(int32_t number, const efEffect::CompositionCall& call) {
  efEffect::CompositionFn fn = efEffect::FindComposition(number);
  if (!fn) return false;
  fn(call);
  return true;
}
