#pragma once
// A skin drawn from a sprite file: the sprite's animations are the motions,
// drawn as billboards standing in the field.

#include <memory>

#include "engine/BillboardSkin.h"
#include "engine/Sprite.h"

namespace kestrin {

/// The sprite flags a skin's animations play with.
inline constexpr uint32_t kSpriteSkinFlags = SPRITE_UPRIGHT | SPRITE_PLAYING;
/// Mip levels of a skin's sprite textures.
inline constexpr uint32_t kSpriteSkinMipLevels = 3;

class sprite_skin_t : public billboard_skin_t {
 public:
  ~sprite_skin_t() override;
  bool initialize(const skin_description_t& description) override;
  void refresh() override { prepare(); }
  void prepare() override;
  /// Field passes 2, 4, 6, 8 and 9 draw the sprite's billboard passes 0, 3, 1, 2 and 4.
  void draw(int pass) override;
  bool start_motion(const std::string& name, bool loop, bool same) override;
  void end_motion(stop_state state, double& remaining) override;
  bool update(double dt) override;
  bool has_motion(const std::string& name) override;
  void on_direction_changed(int32_t direction) override;
  void on_mirror_changed(int32_t direction) override;

  /// The sprite's billboard pass for a field pass, or -1 when the pass draws nothing.
  static int billboard_pass(int field_pass);

  std::shared_ptr<ISprite> sprite;
  /// Counts animation starts, so an end callback can tell a newer motion from its own.
  uint32_t starts = 0;

 private:
  /// The sprite's end callback for the motion now started.
  ISprite::EndFn end_callback();
};

std::shared_ptr<skin_t> make_sprite_skin(const skin_description_t& description);

}  // namespace kestrin
