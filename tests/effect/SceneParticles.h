#pragma once
// The ambient scene's live particles, counted from its pool by the flag the
// scene marks them with, as its own update and drawing pick them.

#include <cstddef>

#include "effect/AmbientScene.h"

/// The pool's entries that hold a live particle.
inline size_t LiveParticles(const CSceneMgr& scene) {
  size_t n = 0;
  for (const CBillboard* b : scene.pool_) n += (b && (b->flags_ & CSceneMgr::kAlive)) ? 1 : 0;
  return n;
}
