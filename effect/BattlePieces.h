#pragma once
// The short hand the battle effect classes are written in: the random draw
// forms of the effect code, billboards and primitives made, handed to their
// vertex manager and textured in one call, their channels set by name, and
// band models that are deleted when their mesh cannot be built.

#include <cmath>
#include <cstdint>

#include "effect/Billboard.h"
#include "effect/EffectHelpers.h"
#include "effect/EffectModel.h"

namespace efEffect {

// ---- draws, each a fresh step of the program-wide generator ----

/// r: a real in [0, 1) with 24 bits.
float DrawR();
/// rc: a real in [0, 1] (24 bits over 2^24 - 1).
float DrawRc();
/// r53: a real in [0, 1) with 53 bits from two steps.
double DrawR53();
/// r52: `RandomDouble` scaled to [0, 1).
double DrawR52();
/// −1 when the low bit of the next step is set, else +1.
float DrawSign();
/// The unit direction at azimuth z and elevation e: (cos z cos e, sin e, sin z cos e).
D3DXVECTOR3 Direction(float azimuth, float elevation);

/// The colour with its alpha byte replaced.
inline D3DCOLOR WithAlpha(D3DCOLOR color, uint32_t alpha) {
  return (color & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
}
/// The alpha byte.
inline uint32_t AlphaOf(D3DCOLOR color) { return color >> 24; }
/// The alpha multiplied by a factor, rounded and clamped to 0..255.
uint32_t ScaledAlphaRounded(D3DCOLOR color, float factor);

// ---- pieces ----

/// Hands a piece to its manager and loads its texture; null (piece deleted) when not taken.
template <typename T>
T* Place(T* piece, const char* texture) {
  if (!CVertexMgr::Add(piece)) return nullptr;
  if (texture && *texture) LoadEffectTexture(piece->texture_, texture);
  return piece;
}

/// A camera-facing billboard with pivot 0 and the whole texture.
CBillboard* MakeSprite(int32_t blend, const char* texture, const D3DXVECTOR3& position, float w, float h,
                       float angle, D3DCOLOR color, double life);
/// A world quad; `flat` lays it on the ground (axis up, align and face-camera off).
CPrimitive* MakeFlatQuad(int32_t blend, const char* texture, const D3DXVECTOR3& position, float w, float h,
                         float angle, D3DCOLOR color, double life);
/// A world quad standing along an axis and turned to the camera (align and face-camera on).
CPrimitive* MakeStreak(int32_t blend, const char* texture, const D3DXVECTOR3& position, float w, float h,
                       D3DCOLOR color, double life, const D3DXVECTOR3& axis);

// ---- channels ----

/// Alpha `EnvelopeFloat` in over p, out from q.
void Fade(CBillboard* b, float p, float q, EffectCurve curve = T_LERP);
/// Size `LerpVec2` to (w, h).
void GrowTo(CBillboard* b, float w, float h, EffectCurve curve);
/// Position `LerpVec3` to a point.
void MoveTo(CBillboard* b, const D3DXVECTOR3& to, EffectCurve curve);
/// Position `BallisticVec3` with a velocity and an acceleration.
void Throw(CBillboard* b, const D3DXVECTOR3& velocity, const D3DXVECTOR3& acceleration, EffectCurve curve);
/// Angle `LerpFloat` to a value.
void TurnTo(CBillboard* b, float angle, EffectCurve curve);
/// Colour `LerpVec4` to a colour.
void TintTo(CBillboard* b, D3DCOLOR color, EffectCurve curve);
/// Alpha `LerpFloat` to a value in 0..1.
void AlphaTo(CBillboard* b, float alpha, EffectCurve curve);

/// The marker's rising streak: from a point near the rim of radius `r`
/// around `centre`, outwards and up, fading.
void SpawnRimStreak(const D3DXVECTOR3& centre, float r, D3DCOLOR color);
/// The marker's rising glow: a soft ball from a point inside radius `r`
/// around `centre`, floating straight up, fading.
void SpawnRisingGlow(const D3DXVECTOR3& centre, float r, D3DCOLOR color);

// ---- models ----

/// An effect model description at a point.
EffectModelDesc ModelDesc(const D3DXVECTOR3& position, float sx, float sy, float sz, float angle, D3DCOLOR a,
                          D3DCOLOR b, float u0, float v0, float u1, float v1);
/// A band model (`C3DModel::CreateBand`) textured and coloured from its
/// description; null (model deleted) when the mesh cannot be built.
CEffectModel* MakeBand(const EffectModelDesc& desc, int32_t layer, double life, float top, uint32_t columns,
                       float bottom, const char* texture);
/// Sets one channel of a model from up to four parameters (the channel copies four floats).
void ModelChannel(CEffectModel* m, int which, ChannelFn fn, EffectCurve curve, float a, float b = 0, float c = 0,
                  float d = 0);
/// Fades a model by the alpha envelope (p, q).
void ModelFade(CEffectModel* m, float p, float q);
/// Sets the alpha of colour A (the top ring) and of colour B (the bottom ring), mesh included.
void SetBandAlphas(CEffectModel* m, uint32_t alphaA, uint32_t alphaB);
/// The flaring band of the combos, the upper and the fire waves: rises from
/// its description's scale to (s1, h1, s1), turns by 0.15707964, fades by
/// an envelope under `curve`; its top edge transparent, culling off.
CEffectModel* MakeFlareBand(const EffectModelDesc& desc, int32_t layer, double life, float top,
                            uint32_t columns, float endScale, float endHeight, float p, float q,
                            EffectCurve curve);

}  // namespace efEffect
