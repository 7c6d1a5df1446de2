#pragma once
// Three battle effects with a small timeline of their own: the magic circle
// turning under a caster, the glaciation's ice crystals and wind rings, and
// the combo burst of needles, rings and bands.

#include <cstdint>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"

class CEffectModel;

namespace efEffect {

/// A magic circle of ring quads, one every 0.1 s.
class CMagicSquare : public CEffect {
 public:
  CMagicSquare(const D3DXVECTOR3& position, D3DCOLOR color, float spin, double duration, float size);
  void SetPosition(const D3DXVECTOR3& position) override { position_ = position; }
  /// A non-zero value keeps the circle turning past its duration.
  void SetParam(int value) override { timed_ = value == 0; }
  bool Update(double dt) override;
  bool timed_ = true;
  double duration_;
  D3DXVECTOR3 position_;
  float size_;
  D3DCOLOR color_;
  float spin_;
};

/// Ice crystals shooting out of a target in a fixed fan, shattering at 0.6 s.
class CGlaciation : public CEffect {
 public:
  /// Crystals made in all, and the moment they shatter.
  static constexpr uint32_t kCrystals = 25;
  static constexpr double kShatter = 0.6;
  CGlaciation(const D3DXVECTOR3& position, float scale);
  ~CGlaciation() override { resources_.Release(); }
  bool Update(double dt) override;
  /// The table of crystal directions (filled by the first glaciation).
  static const D3DXVECTOR3* Directions();
  /// Whether the table was filled.
  static bool DirectionsFilled();
  CEffectResources resources_;
  D3DXVECTOR3 position_;
  float scale_;
  uint32_t crystals_ = 0;
};

/// An ice crystal's end: it shatters into flying triangles and two sparks
/// fly back into it from up to `radius` away; answers false.
bool ShatterCrystal(CEffectModel& crystal, int32_t radius);

/// The burst of a combination attack: needles, four ground rings with bands, three wide rings.
class CCombo : public CEffect {
 public:
  static constexpr uint32_t kFirstRings = 4;
  static constexpr uint32_t kSecondRings = 3;
  CCombo(const D3DXVECTOR3& position, D3DCOLOR mainColor, D3DCOLOR secondColor, bool playSound, int32_t blend,
         float size);
  bool Update(double dt) override;
  double step_ = 0.35;
  D3DXVECTOR3 centre_;
  float size_;
  D3DCOLOR mainColor_;
  D3DCOLOR secondColor_;
  int32_t blend_;
  uint32_t firstRings_ = 0;
  uint32_t secondRings_ = 0;
};

}  // namespace efEffect
