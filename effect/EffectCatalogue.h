#pragma once
// The battle effect catalogue: turns an effect entry of the battle's effect
// table, with its source and target points, into the composition of its
// number (the effect point, origin, scale, extent and time it derives from
// the entry, then the routine of the number).

#include <cstdint>
#include <string>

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

/// The values of a battle effect entry the catalogue reads (the battle's effect table holds them).
struct CatalogueEntry {
  int32_t number = 0;
  float scale = 1.0f;
  float altScale = 1.0f;
  float extentMin = 0.0f;
  float extentMax = 0.0f;
  float time = 0.0f;
  uint32_t placeFlags = 0;
};

/// The colour variant of the next catalogue effect: the battle's effect placement sets it, every
/// catalogue call puts it back to 0.
inline int32_t effect_color_variant = 0;

/// A composition's request to shake the battle's screen.
struct QuakeRequest {
  double duration = 0.0;
  float strength = 0.0f;
  float falloff = 0.0f;
  float dirX = 0.0f;
  float dirY = 0.0f;
};

/// What the catalogue's compositions ask of the running battle: its sounds and its screen quake.
/// The default has no battle: nothing plays and no quake is queued.
class CatalogueBattle {
 public:
  virtual ~CatalogueBattle() = default;
  /// Plays a battle sound effect under the user's volume; true when it started.
  virtual bool PlaySe(const std::string& /*name*/, float /*volumeFactor*/, float /*secondFactor*/) {
    return false;
  }
  /// Queues a screen quake on the battle's field; true when queued.
  virtual bool RequestQuake(const QuakeRequest& /*request*/) { return false; }
};
/// The battle in use (never null).
CatalogueBattle& GetCatalogueBattle();
/// Installs the battle's side (null puts the default back); the caller keeps ownership.
void SetCatalogueBattle(CatalogueBattle* battle);

/// The routine number (0..103, or `kNoRoutine`) of an effect number; outside 10..406 none.
int32_t CatalogueRoutine(int32_t number);

/// Whether a number's routine has a composition to run now.
bool HasComposition(int32_t number);

/// The values the catalogue derives from an entry before it runs the routine:
/// P, O, K, L, D and the flags passed on (draws the generator for L and the scatter).
CompositionCall DeriveCatalogueCall(const CatalogueEntry& entry, bool altScale,
                                    const D3DXVECTOR3& source, const D3DXVECTOR3& target, float height,
                                    bool sound, double delay);

/// Makes the composition of an entry's number for one source and target; writes the effect point
/// into `out` when given (its x NaN when the number has no composition) and puts the colour variant
/// back to 0.
void CreateByNumber(const CatalogueEntry& entry, bool altScale, const D3DXVECTOR3& source,
                    const D3DXVECTOR3& target, float height, D3DXVECTOR3* out, bool sound, double delay);

}  // namespace efEffect
