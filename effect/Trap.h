#pragma once
// The marker of a revealed trap: a purple square glyph on the ground with
// expanding square waves, rising streaks and glow balls, renewed for as long
// as the marker lives (its spot deletes it).

#include "effect/Effect.h"

namespace efEffect {

/// The trap marker (logic only; every visible piece is its own effect).
class CTrap : public CEffect {
 public:
  CTrap(float size, const D3DXVECTOR3& centre);
  void SetPosition(const D3DXVECTOR3& position) override { centre_ = position; }
  void SetSize(float size) override { size_ = size; }
  /// Shows or hides the marker; answers the new state.
  bool SetEnable(bool flag, int) override;
  /// Emits while visible; never ends by itself.
  bool Update(double dt) override;

  D3DXVECTOR3 centre_;
  float size_;
  bool visible_ = true;
};

}  // namespace efEffect
