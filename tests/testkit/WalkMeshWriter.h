#pragma once
// Walk-mesh fixtures: triangles with per-face materials, written as a text
// X file that the collision mesh loads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct WalkMeshShape {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<uint32_t, 3>> faces;
  /// One material index per face (empty: all 0).
  std::vector<uint32_t> faceMaterials;
  /// Diffuse colours (r, g, b, a); empty writes no material list.
  std::vector<std::array<float, 4>> materials{{1, 1, 1, 1}};

  uint32_t AddVertex(float x, float y, float z);
  /// Two faces (a, b, c) and (a, c, d); a-b-c-d clockwise seen from above faces up.
  void AddQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t material = 0);
  /// A flat grid of columns × rows cells of `cell` units from (x0, z0) at height y, shared vertices.
  static WalkMeshShape Grid(int columns, int rows, float cell, float x0, float z0, float y);
};

/// The mesh as a text X file.
std::string WalkMeshText(const WalkMeshShape& shape);

}  // namespace testkit
