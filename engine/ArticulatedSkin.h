#pragma once
// A skin drawn from a SpriteStudio 5 project: the project's animations are
// the motions, placed in the field at the skin's position.

#include <functional>
#include <memory>

#include "engine/Articulated.h"
#include "engine/BillboardSkin.h"

namespace kestrin {

class articulated_skin_t : public billboard_skin_t {
 public:
  ~articulated_skin_t() override;
  bool initialize(const skin_description_t& description) override;
  void refresh() override { prepare(); }
  void prepare() override;
  /// Field pass 2 draws the mix, subtract and multiply parts, pass 8 the additive ones.
  void draw(int pass) override;
  bool start_motion(const std::string& name, bool loop, bool same) override;
  void end_motion(stop_state state, double& remaining) override;
  bool update(double dt) override;
  bool has_motion(const std::string& name) override;
  void on_direction_changed(int32_t direction) override;
  void on_mirror_changed(int32_t direction) override;

  std::shared_ptr<articulated::CArticulated> player;
  /// Counts animation starts.
  uint32_t starts = 0;

 private:
  /// Plays an animation of the look on the player with the end handler; false when it cannot.
  bool play_animation(const std::string& name, bool loop, double start);
  /// The player's end handler: ends a motion that does not loop.
  std::function<void(const articulated::CArticulated::Ptr&, double)> end_handler();
  /// Places the player at a point with a scale, marking the root changed only when they differ.
  void place(const D3DXVECTOR3& at, float size);
};

std::shared_ptr<skin_t> make_articulated_skin(const skin_description_t& description);

}  // namespace kestrin
