#pragma once
// The thrust of light along a direction (rings, wind discs, a collapsing
// column and glows racing along the thrust line), the three quick knife
// slashes, and the compositions built on them (the upward thrust, the knife
// hit and number 204).

#include <cstdint>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectModel.h"

namespace efEffect {

/// A 0.35 s thrust of light from an origin along a unit direction.
class CSkillHit10 : public CEffect {
 public:
  static constexpr double kLife = 0.35;
  CSkillHit10(float size, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
  bool Update(double dt) override;

  D3DXVECTOR3 origin_;
  D3DXVECTOR3 direction_;
  float reach_;
  float size_;
};

/// Three slashes at one point, one every 0.04 s.
class CKnifeSkill : public CEffect {
 public:
  CKnifeSkill(float size, const D3DXVECTOR3& position, float angle, float thickness);
  bool Update(double dt) override;

  D3DXVECTOR3 position_;
  float size_;
  D3DCOLOR color_ = 0x786464C8;
  float angle_;
  float thickness_;
  int32_t slashes_ = 0;
};

/// The two flat flashes and a straight-up thrust of a tenth of the size.
void SpawnUpwardSkillHit(const D3DXVECTOR3& P, float s);
/// One glow flying off a point in a random direction.
CBillboard* SpawnSkillHitGlow(bool depthTest, double life, const D3DXVECTOR3& position, D3DCOLOR color,
                              float distance, float size);
void SpawnKnifeHit(const D3DXVECTOR3& P, float s, float slashSize, float slashAngle);
void SpawnEffect204(const D3DXVECTOR3& P, float s);

/// A band model aligned to an axis (upright without one), its mesh shaded
/// from one colour to another, the alphas of its two rings set; null when
/// the mesh cannot be built (the model is then deleted).
CEffectModel* MakeAxisBand(const EffectModelDesc& desc, int32_t layer, double life, float top, uint32_t columns,
                           float bottom, const char* texture, const D3DXVECTOR3* axis, const float* from,
                           const float* to, uint32_t alphaA, uint32_t alphaB);

}  // namespace efEffect
