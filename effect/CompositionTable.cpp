/*
 * Maps composition numbers to routines in an ordered map that exists from its first use. The two
 * lookups run the group registrars before reading, while registration writes straight to the map,
 * so it can be called from inside a registrar.
 */
#include "effect/CompositionTable.h"

#include <map>

namespace efEffect {

namespace {

std::map<int32_t, CompositionFn>& Table() {
  static std::map<int32_t, CompositionFn> table;
  return table;
}

/// Fills the table once, on first use, from every group's registrar.
void EnsureRegistered() {
  static bool done = false;
  if (done) return;
  // Set before the registrars run, so a lookup made from inside one returns instead of starting
  // the registration again. Order matters below: a later group replaces an earlier one's entry for
  // the same number.
  done = true;
  RegisterFireHitCompositions();
  RegisterPoisonCompositions();
  RegisterStatDownCompositions();
  RegisterStatusCureCompositions();
  RegisterHealingCompositions();
  RegisterSkillHitCompositions();
  RegisterHitCompositions();
  RegisterThunderBallCompositions();
  RegisterDrainCompositions();
  RegisterThrustCompositions();
  RegisterThrustHitCompositions();
  RegisterTornadoCompositions();
  RegisterWindSonicCompositions();
  RegisterReppaCompositions();
  RegisterElementalCompositions();
  RegisterFireballCompositions();
  RegisterMorningShotCompositions();
  RegisterProjectileCompositions();
  RegisterArrowCompositions();
  RegisterGodPowerCompositions();
  RegisterImpactCompositions();
  RegisterCatalogueCompositions();
}

}  // namespace

void RegisterComposition(int32_t number, CompositionFn fn) {
  if (fn)
    Table()[number] = fn;
  else
    Table().erase(number);
}

CompositionFn FindComposition(int32_t number) {
  EnsureRegistered();
  auto it = Table().find(number);
  return it == Table().end() ? nullptr : it->second;
}

std::vector<int32_t> CompositionNumbers() {
  EnsureRegistered();
  std::vector<int32_t> out;
  // The map iterates by ascending key, which gives the sorted order.
  for (auto& [number, fn] : Table()) out.push_back(number);
  return out;
}

}  // namespace efEffect
