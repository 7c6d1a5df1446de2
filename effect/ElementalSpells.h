#pragma once
// The fire, ice and thunder spells and the ground-shaking skills: each a
// pattern of effects made elsewhere (fire, bolts, thunder balls, rock
// crushes, spinning hits, rings, ice shards) laid out on the battle grid's
// 5-unit cells round the target. Nothing is kept.

#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"

namespace efEffect {

/// Distance between neighbouring cells of the battle grid.
inline constexpr float kCellStep = 5;

/// Visits the cell offsets (gx, gz) of a diamond (|gx| + |gz| ≤ r) or a
/// square (both ≤ r), gz the outer loop, both from −r upwards.
template <typename Visit>
void ForEachCell(int32_t r, bool diamond, Visit visit) {
  for (int32_t gz = -r; gz <= r; ++gz)
    for (int32_t gx = -r; gx <= r; ++gx) {
      const int32_t c = (gx < 0 ? -gx : gx) + (gz < 0 ? -gz : gz);
      if (diamond && c > r) continue;
      visit(gx, gz);
    }
}

/// The point of a cell offset round a target.
inline D3DXVECTOR3 CellPoint(const D3DXVECTOR3& target, int32_t gx, int32_t gz) {
  return target + D3DXVECTOR3(kCellStep * float(gx), 0, kCellStep * float(gz));
}

/// Numbers 130 and 131: a fire at the target.
void SpawnEffect130(const D3DXVECTOR3& target);
/// Number 132: nine ice shards with rings, glows and twinkles.
void SpawnEffect132(const D3DXVECTOR3& target);
/// Bolts, a ring and a thunder ball on every cell of a diamond or square of n − 1 round the target.
void SpawnThunderField(const D3DXVECTOR3& target, int32_t n, float b, bool diamond);
/// Numbers 134, 350 and 359: a thunder diamond with two sounds.
void SpawnEffect134(const D3DXVECTOR3& target, int32_t n, float K);
/// Numbers 351, 360 and 406: a thunder field with four sounds.
void SpawnEffect351(const D3DXVECTOR3& target, int32_t n, float K, bool diamond);
/// Number 135: a large thunder diamond.
void SpawnEffect135(const D3DXVECTOR3& target);
/// Number 136: spinning hits on a diamond of 13 cells.
void SpawnEffect136(const D3DXVECTOR3& target);
/// Number 137: rock crushes on a diamond of 25 cells.
void SpawnEffect137(const D3DXVECTOR3& target);
/// Number 307: fire storm, ice, bolts and crushes together.
void SpawnEffect307(const D3DXVECTOR3& target);

}  // namespace efEffect
