#pragma once
// The battle and the effect catalogue joined both ways: the battle's effect
// placement hands its pairs to the catalogue, and the catalogue's
// compositions play the battle's sounds and shake its field.

#include "battle/system/tables.h"
#include "effect/EffectCatalogue.h"

namespace kestrin::battle {

/// The catalogue's view of an effect record.
efEffect::CatalogueEntry catalogue_entry(const effect_record_t& entry);

/// Installs both directions (start-up; tests that play effects through the battle).
void install_effect_link();

}  // namespace kestrin::battle
