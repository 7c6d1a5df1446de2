#pragma once
// What the battle effect tests share: the effect fixture plus counts of the
// pieces alive (billboards by a test on their start values, models), the
// names of the sounds played, stepping an effect to a chosen age, and
// checks of the poses the pieces draw with.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effect/Billboard.h"
#include "effect/EffectModel.h"
#include "tests/effect/EffectFixture.h"

/// Every element of a pose is a number.
inline bool Finite(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}
inline bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
/// A row of a pose's rotation part (an axis of the piece).
inline D3DXVECTOR3 Row(const D3DXMATRIX& m, int r) { return D3DXVECTOR3(m.m[r][0], m.m[r][1], m.m[r][2]); }

class BattleEffectTest : public EffectTest {
 protected:
  /// Live billboards of every manager that pass a test.
  static size_t CountPieces(const std::function<bool(const CBillboard&)>& test) {
    size_t n = 0;
    for (int32_t blend = 0; blend < kBlendCount; ++blend) {
      CVertexMgr* m = CVertexMgr::Get(blend);
      if (!m) continue;
      for (CBillboard* b : m->billboards_)
        if (b && test(*b)) ++n;
    }
    return n;
  }
  /// Live billboards of a blend index in a start colour.
  static size_t CountColored(int32_t blend, D3DCOLOR color) {
    return CountPieces([&](const CBillboard& b) { return b.blend_ == blend && b.base_.color == color; });
  }
  /// Every live billboard.
  static size_t CountAll() {
    return CountPieces([](const CBillboard&) { return true; });
  }
  /// Live effect models that pass a test.
  static size_t CountModels(const std::function<bool(const CEffectModel&)> test = nullptr) {
    size_t n = 0;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i)))
        if (!test || test(*m)) ++n;
    return n;
  }
  /// Live effects of a class.
  template <typename T>
  static size_t CountEffects() {
    size_t n = 0;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (dynamic_cast<T*>(CEffect::At(i))) ++n;
    return n;
  }
  /// Whether an effect is still in the table.
  static bool Listed(const EffectHandle& h) { return CEffect::Resolve(h) != nullptr; }
  /// The names of the sounds played so far, in order.
  std::vector<std::string> Sounds() const {
    std::vector<std::string> out;
    for (auto& p : recorder_.audio.plays) {
      std::string name = p.path.substr(p.path.find_last_of("/\\") + 1);
      out.push_back(name.substr(0, name.find('.')));
    }
    return out;
  }
  /// How often a sound was played.
  size_t Played(const std::string& name) const {
    auto s = Sounds();
    return size_t(std::count(s.begin(), s.end(), name));
  }
  /// Makes an effect count as updated at an age, so that its next frame is a plain step from there.
  static void SetAge(CEffect* e, double age) {
    e->age_ = age;
    e->flags_ |= kEffectUpdated;
  }
  /// Frames of the recorder's step until an effect leaves the table (at most `limit`); answers the frames
  /// run.
  int RunUntilGone(const EffectHandle& h, int limit = 1000) {
    for (int f = 1; f <= limit; ++f) {
      Frame(EffectRecorder::kStep);
      if (!Listed(h)) return f;
    }
    return -1;
  }
};
