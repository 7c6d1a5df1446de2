#pragma once
// What the recipes handed over, read back piece by piece (blend index, slot
// order), and a replay of the program-wide generator that names its draws
// the way the recipes do (r, rc, r53), so a test can state the draw order.

#include <vector>

#include "effect/Billboard.h"
#include "effect/EffectAssets.h"
#include "foundation/Random.h"

/// The live billboards of one blend index in slot order.
inline std::vector<CBillboard*> PiecesOf(int32_t blend) {
  std::vector<CBillboard*> out;
  if (CVertexMgr* m = CVertexMgr::Get(blend))
    for (CBillboard* b : m->billboards_)
      if (b) out.push_back(b);
  return out;
}

/// The texture a name loads (the cache shares it), or null.
inline D3DTexture* TextureNamed(const char* name) {
  EffectTexture t;
  LoadEffectTexture(t, name);
  return t.get();
}

/// A copy of the generator taken before a recipe ran, drawing as it did.
class DrawReplay {
 public:
  DrawReplay() : random_(GlobalRandom()) {}
  float r() { return float(random_.Next() >> 8) * (1.0f / 16777216.0f); }
  float rc() { return float(double(random_.Next() >> 8) * (1.0 / 16777215.0)); }
  double r53() { return random_.NextDouble53(); }
  uint32_t step() { return random_.Next(); }
  /// Whether the replay has reached the generator's state.
  bool Matches() const {
    const Random& g = GlobalRandom();
    return g.x == random_.x && g.y == random_.y && g.z == random_.z && g.w == random_.w;
  }

 private:
  Random random_;
};
