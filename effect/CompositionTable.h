#pragma once
// Battle effect compositions by number: each number's routine is one
// function taking the values the catalogue derives from an effect entry.
// Groups of compositions register their numbers here; the catalogue and the
// headless probe run them by number.

#include <cstdint>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"

namespace efEffect {

/// What the catalogue hands a composition.
struct CompositionCall {
  /// P, the effect point.
  D3DXVECTOR3 target{0, 0, 0};
  /// O, the origin.
  D3DXVECTOR3 origin{0, 0, 0};
  /// K, the scale.
  float scale = 1;
  /// L, the extent.
  float extent = 0;
  /// D, the time.
  float time = 0;
  /// The sound flag (numbers 100 and 101).
  bool sound = true;
  /// The delay (number 209).
  double delay = 0;
};

/// A composition routine.
using CompositionFn = void (*)(const CompositionCall&);

/// Registers the routine of a number (a later registration replaces it; null removes it).
void RegisterComposition(int32_t number, CompositionFn fn);
/// The routine of a number, or null.
CompositionFn FindComposition(int32_t number);
/// The registered numbers in order.
std::vector<int32_t> CompositionNumbers();

// Each group of compositions registers its numbers with one of these.
void RegisterFireHitCompositions();
void RegisterPoisonCompositions();
void RegisterStatDownCompositions();
void RegisterStatusCureCompositions();
void RegisterHealingCompositions();
void RegisterSkillHitCompositions();
void RegisterHitCompositions();
void RegisterThunderBallCompositions();
void RegisterDrainCompositions();
void RegisterThrustCompositions();
void RegisterThrustHitCompositions();
void RegisterTornadoCompositions();
void RegisterWindSonicCompositions();
void RegisterReppaCompositions();
void RegisterElementalCompositions();
void RegisterFireballCompositions();
void RegisterMorningShotCompositions();
void RegisterProjectileCompositions();
void RegisterArrowCompositions();
void RegisterGodPowerCompositions();
void RegisterImpactCompositions();
void RegisterCatalogueCompositions();

}  // namespace efEffect
