#pragma once
// The unit shadows: a darkened blob on the walk mesh under every puppet on
// the field, drawn at the start of the field's first pass.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/image.h"

class Collision;

namespace kestrin::battle {

class puppet_t;

/// The battle image record of the shadow picture.
inline constexpr int32_t shadow_image_id = 1;
/// A shadow's alpha at full strength.
inline constexpr double shadow_full_alpha = 96.0;

/// Whether the device lets the blend operation be chosen (its caps, read once while a device exists).
bool blend_operation_supported();

/// The alpha of a shadow strength: trunc(min(s, 1) x 96); NaN or negative gives 0.
uint32_t shadow_alpha(float strength);

/// The shadows of the battle's puppets.
class shadows_t : public floor_drawer_t {
 public:
  /// Visible; the picture of image record 1; the puppets the battle lists (none without an owner).
  shadows_t(const drawer_args_t& args, system_t* owner);
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  /// The puppets that cast a shadow: the battle's list, which a puppet joins when its skin is
  /// bound and leaves when it goes (not owned).
  std::vector<puppet_t*>* puppets = nullptr;
  /// The shadow picture; empty when it has no device texture.
  std::shared_ptr<graphic::file_texture_t> texture;
  /// The walk mesh the shadows lie on; null: the field's current one, else the program's default.
  ::Collision* mesh = nullptr;
};

}  // namespace kestrin::battle
