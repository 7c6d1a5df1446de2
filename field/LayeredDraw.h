#pragma once
// One view of every loaded field model, group by group: the stencil marks,
// the opaque groups (with the shadow caster and receiver passes), then the
// multiply, subtract, alpha, anti, alpha2, add and alpha3 groups, and the
// faded @trans geometry last; the layer hook runs between the groups.

/// Draws one view; 1 when the whole sequence ran, 0 when the layer hook stopped it.
int DrawFieldLayers(void* context);
