#pragma once
// The face walk shared by the walker searches and the decals.

#include <utility>
#include <vector>

#include "field/CollisionMesh.h"

// Depth-first walk over the adjacency from a start face, each face once, in
// edge order 0, 1, 2, with an explicit stack. enter(face) tests a face and
// returns whether to expand it; edge(face, j) runs before crossing edge j.
struct CollisionSearch {
  template <class Enter, class Edge>
  static void Flood(Collision& c, int start, Enter enter, Edge edge) {
    if (!c.IsValidFace(start)) return;
    // Reused between searches (one search runs at a time on the window thread).
    static thread_local std::vector<std::pair<int, int>> stack;
    stack.clear();
    c.Mark(start, 0);
    if (!enter(start)) return;
    stack.emplace_back(start, 0);
    const uint32_t faces = static_cast<uint32_t>(c.faceCount());
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second == 3) {
        stack.pop_back();
        continue;
      }
      const int f = top.first, j = top.second++;
      if (!edge(f, j)) continue;
      const uint32_t n = c.adjacency_[f * 3 + j];
      if (n >= faces || c.Marked(static_cast<int>(n), 0)) continue;
      c.Mark(static_cast<int>(n), 0);
      if (enter(static_cast<int>(n))) stack.emplace_back(static_cast<int>(n), 0);
    }
  }
};

