#pragma once
// The battle effect catalogue: turns an effect entry of the battle's effect
// table, with its source and target points, into the composition of its
// number (the effect point, origin, scale, extent and time it derives from
// the entry, then the routine of the number).

#include <cstdint>

#include "battle/system/tables.h"
#include "effect/CompositionTable.h"
#include "platform/d3dx9/D3DXMath.h"

namespace efEffect {

/// The lowest and highest effect numbers of the catalogue.
inline constexpr int32_t kFirstEffectNumber = 10;
inline constexpr int32_t kLastEffectNumber = 406;
/// The routine that creates nothing.
inline constexpr int32_t kNoRoutine = 104;
/// The distance in front of the source at which an origin starts (place flag bit 2).
inline constexpr float kOriginLead = 2.5f;

/// Placement flag bits of an entry.
inline constexpr uint32_t kPlaceScatter = 0x1;
inline constexpr uint32_t kPlaceScatterWide = 0x2;
inline constexpr uint32_t kPlaceOriginLead = 0x4;

/// The routine number (0..103, or `kNoRoutine`) of an effect number; outside 10..406 none.
int32_t CatalogueRoutine(int32_t number);

/// Whether a number's routine has a composition to run now.
bool HasComposition(int32_t number);

/// The values the catalogue derives from an entry before it runs the routine:
/// P, O, K, L, D and the flags passed on (draws the generator for L and the scatter).
CompositionCall DeriveCatalogueCall(const kestrin::battle::effect_record_t& entry, bool altScale,
                                    const D3DXVECTOR3& source, const D3DXVECTOR3& target, float height,
                                    bool sound, double delay);

/// Makes the composition of an entry's number for one source and target; writes the effect point
/// into `out` when given (its x NaN when the number has no composition) and puts the colour variant
/// back to 0.
void CreateByNumber(const kestrin::battle::effect_record_t& entry, bool altScale, const D3DXVECTOR3& source,
                    const D3DXVECTOR3& target, float height, D3DXVECTOR3* out, bool sound, double delay);

/// Joins the battle's effect placement to this catalogue.
void InstallEffectCatalogue();

}  // namespace efEffect
