#pragma once
// Entry points for fuzzing the field's readers of outside data: each takes
// raw bytes, so a libFuzzer target is a two-line wrapper. They return 0.

#include <cstddef>
#include <cstdint>

/// A material text.
int FuzzMaterialText(const uint8_t* data, size_t size);
/// An environment text.
int FuzzEnvironmentText(const uint8_t* data, size_t size);
/// A walk mesh (X file bytes), then a few queries and moves on it.
int FuzzWalkMesh(const uint8_t* data, size_t size);
/// A field map: a 4-byte little-endian length, that many bytes of X file, then its material text;
/// loaded, updated and drawn once on a device without a window.
int FuzzFieldMap(const uint8_t* data, size_t size);
