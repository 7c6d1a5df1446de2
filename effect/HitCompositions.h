#pragma once
// The short compositions of hits, combos and healing: at the target's point
// each creates a few effects and bursts with fixed colours and sizes, plays
// its sounds and returns, keeping nothing.

#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"

namespace efEffect {

/// The first and second colours of numbers 13 and 14 for the program-wide colour variant.
struct VariantColors {
  D3DCOLOR first13;
  D3DCOLOR first14;
  D3DCOLOR second13;
};
VariantColors ColorsOfVariant(int32_t variant);

void SpawnEffect13(const D3DXVECTOR3& P, float S);
void SpawnEffect14(const D3DXVECTOR3& P);
void SpawnEffect21(const D3DXVECTOR3& P, float S);
void SpawnEffect22(const D3DXVECTOR3& P, float S, float theta);
void SpawnEffect23(const D3DXVECTOR3& P, float S, float theta);
void SpawnEffect24(const D3DXVECTOR3& P, float S, float theta);
void SpawnEffect25(const D3DXVECTOR3& P, float S, float theta);
void SpawnEffect26(const D3DXVECTOR3& P, float S);
void SpawnEffect27(const D3DXVECTOR3& P, float S);
void SpawnEffect102(const D3DXVECTOR3& P, float S);
void SpawnEffect103(const D3DXVECTOR3& P, float S);

}  // namespace efEffect
