#pragma once
// Reading back what the recording device saw: the quads of textured draws
// and colour fills, with their rectangles, colours and texture coordinates.

#include <cstring>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"

/// One drawn quad.
struct DrawnQuad {
  float left = 0, top = 0, right = 0, bottom = 0, z = 0;
  uint32_t color = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  bool textured = false;
  const IDirect3DBaseTexture9* texture = nullptr;
  /// Pixel rectangle as given to the draw (vertices sit half a pixel up and left).
  int Left() const { return int(left + 0.5f); }
  int Top() const { return int(top + 0.5f); }
  int Width() const { return int(right - left + 0.5f); }
  int Height() const { return int(bottom - top + 0.5f); }
};

/// The quads drawn since the records were last cleared.
inline std::vector<DrawnQuad> DrawnQuads() {
  std::vector<DrawnQuad> out;
  for (const DrawRecord& r : D3dapp->Device->DrawRecords()) {
    if (r.vertexCount < 4 || r.vertices.size() < 4 * size_t(r.stride)) continue;
    auto at = [&](int i, int offset) {
      float f;
      std::memcpy(&f, r.vertices.data() + size_t(i) * r.stride + size_t(offset), 4);
      return f;
    };
    DrawnQuad q;
    q.left = at(0, 0);
    q.top = at(0, 4);
    q.z = at(0, 8);
    q.right = at(3, 0);
    q.bottom = at(3, 4);
    std::memcpy(&q.color, r.vertices.data() + 16, 4);
    q.textured = r.stride >= 28;
    if (q.textured) {
      q.u0 = at(0, 20);
      q.v0 = at(0, 24);
      q.u1 = at(3, 20);
      q.v1 = at(3, 24);
    }
    q.texture = r.texture0.get();
    out.push_back(q);
  }
  return out;
}

/// The quads drawn with a texture.
inline std::vector<DrawnQuad> QuadsOf(const std::vector<DrawnQuad>& quads, const D3DTexture* texture) {
  std::vector<DrawnQuad> out;
  for (const DrawnQuad& q : quads)
    if (texture && q.textured && q.texture == texture->texture_.get()) out.push_back(q);
  return out;
}

/// The colour fills (untextured quads).
inline std::vector<DrawnQuad> Fills(const std::vector<DrawnQuad>& quads) {
  std::vector<DrawnQuad> out;
  for (const DrawnQuad& q : quads)
    if (!q.textured) out.push_back(q);
  return out;
}
