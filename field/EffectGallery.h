#pragma once
// The effect gallery of the effect test viewer: while a script has put an
// effect number into the player's gallery slot, the viewer plays the battle
// effect catalogue's numbers one after another on the player, so that a
// person can look at every effect.

#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"

namespace halvik {

class CObject;

/// The parameter slot of the player that holds the next effect number of the gallery (0: no gallery).
inline constexpr int32_t kGallerySlot = 0;
/// Seconds each effect is shown before the next one starts.
inline constexpr double kGalleryInterval = 3.0;
/// How far in front of the player the effects that travel start.
inline constexpr float kGalleryReach = 15.0f;

/// Steps the gallery on one scene object.
class CEffGallery {
 public:
  /// Counts the interval down; when it has run out and the object's gallery slot holds a number, plays
  /// the first number with a composition from there on the object, writes the number after it into the
  /// slot and starts the interval again. Answers the number played, or 0.
  int32_t Step(CObject& object, double dt);

  /// Seconds until the next effect.
  double wait = 0;
};

/// The first effect number from `number` on that has a composition, wrapping past the last number to
/// the first; 0 when none has.
int32_t NextGalleryNumber(int32_t number);

/// Plays an effect number of the catalogue on a point, from a point `kGalleryReach` in front of it
/// along the yaw, for a unit of the given height.
void PlayGalleryEffect(int32_t number, const D3DXVECTOR3& at, float yaw, float height);

}  // namespace halvik
