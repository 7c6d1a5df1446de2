/*
 * Builds a triangle mesh in memory and prints it as a text X file. Vertices are added first, since
 * faces refer to them by the index AddVertex returns; Grid does both steps for a flat area. The
 * text gives vertices, faces and, if there are materials, one material index per face before the
 * materials themselves.
 */
#include "tests/testkit/WalkMeshWriter.h"

#include <cstdio>

namespace testkit {

uint32_t WalkMeshShape::AddVertex(float x, float y, float z) {
  vertices.push_back({x, y, z});
  return static_cast<uint32_t>(vertices.size() - 1);
}

void WalkMeshShape::AddQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t material) {
  // Faces pushed directly may have no material entry; filling them with 0 keeps the new entries
  // lined up with their faces.
  if (faceMaterials.size() < faces.size()) faceMaterials.resize(faces.size(), 0);
  faces.push_back({a, b, c});
  faces.push_back({a, c, d});
  faceMaterials.push_back(material);
  faceMaterials.push_back(material);
}

WalkMeshShape WalkMeshShape::Grid(int columns, int rows, float cell, float x0, float z0, float y) {
  WalkMeshShape shape;
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= columns; ++c) shape.AddVertex(x0 + c * cell, y, z0 + r * cell);
  }
  // Each row has columns + 1 vertices: with 2 columns, at(1, 1) is 1 * 3 + 1 = 4.
  auto at = [&](int c, int r) { return static_cast<uint32_t>(r * (columns + 1) + c); };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) shape.AddQuad(at(c, r), at(c, r + 1), at(c + 1, r + 1), at(c + 1, r));
  }
  return shape;
}

std::string WalkMeshText(const WalkMeshShape& shape) {
  std::string out = "xof 0303txt 0032\nMesh way {\n";
  char buffer[128];
  out += std::to_string(shape.vertices.size()) + ";\n";
  for (size_t i = 0; i < shape.vertices.size(); ++i) {
    const auto& v = shape.vertices[i];
    // Nine significant digits let a float be read back exactly. List entries are parted by a comma
    // and the last one closes with a semicolon.
    std::snprintf(buffer, sizeof buffer, "%.9g;%.9g;%.9g;%s\n", v[0], v[1], v[2],
                  i + 1 < shape.vertices.size() ? "," : ";");
    out += buffer;
  }
  out += std::to_string(shape.faces.size()) + ";\n";
  for (size_t i = 0; i < shape.faces.size(); ++i) {
    const auto& f = shape.faces[i];
    std::snprintf(buffer, sizeof buffer, "3;%u,%u,%u;%s\n", f[0], f[1], f[2], i + 1 < shape.faces.size() ? "," : ";");
    out += buffer;
  }
  if (!shape.materials.empty()) {
    out += "MeshMaterialList {\n" + std::to_string(shape.materials.size()) + ";\n" +
           std::to_string(shape.faces.size()) + ";\n";
    for (size_t i = 0; i < shape.faces.size(); ++i) {
      // A face without an entry gets material 0, so the list still matches the face count.
      const uint32_t m = i < shape.faceMaterials.size() ? shape.faceMaterials[i] : 0;
      out += std::to_string(m) + (i + 1 < shape.faces.size() ? ",\n" : ";;\n");
    }
    for (const auto& m : shape.materials) {
      std::snprintf(buffer, sizeof buffer, "Material { %g;%g;%g;%g;; 0; 0;0;0;; 0;0;0;; }\n", m[0], m[1], m[2], m[3]);
      out += buffer;
    }
    out += "}\n";
  }
  out += "}\n";
  return out;
}

}  // namespace testkit
