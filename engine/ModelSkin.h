#pragma once
// A skin drawn from an X model: the model's animation sets are the motions.
// The model turns smoothly toward the skin's facing; the field draws it.

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/Skin.h"

class D3DObject;

namespace kestrin {

/// For a motion, the motions a model cross-fades into from it.
using motion_transitions_t = std::unordered_map<std::string, std::unordered_set<std::string>>;
/// Seconds of a cross-fade the transition table asks for.
inline constexpr double kMotionTransitionSeconds = 0.15;
/// Below this turn size (see `model_skin_t::turn`) the model snaps to its facing.
inline constexpr double kTurnSnap = 0.001;

class model_skin_t : public skin_t {
 public:
  ~model_skin_t() override;
  bool initialize(const skin_description_t& description) override;
  /// The field draws the model.
  void prepare() override {}
  void draw(int) override {}
  const field::ground_query_t* ground_probe(const field::ground_query_t* record) override;
  bool start_motion(const std::string& name, bool loop, bool same) override;
  void end_motion(stop_state state, double& remaining) override;
  bool update(double dt) override;

  /// Turns the current yaw toward the facing by one step of dt seconds.
  void turn(double dt);
  /// Scaling × rotation to the current yaw × translation to the position, identity factors left out.
  std::shared_ptr<D3DXMATRIX> world_matrix() const;

  std::shared_ptr<D3DObject> model;
  std::shared_ptr<D3DXMATRIX> world;
  uint32_t starts = 0;
  /// Set by owners; none: motions switch without a cross-fade.
  std::shared_ptr<const motion_transitions_t> transitions;
  bool end_pending = false;
  /// Set by owners; none: the skin does not follow the ground.
  std::shared_ptr<field::ground_follow_t> ground_follow;
  D3DXVECTOR3 ground_point{0, 0, 0};
  std::unique_ptr<field::ground_query_t> ground_query;
  float current_yaw = std::numeric_limits<float>::quiet_NaN();
  float turn_reach = 0;
  int32_t applied_alpha = 255;

 private:
  /// The model's event function: ends a motion that does not loop at its end key.
  void on_model_event(const void* key);
};

std::shared_ptr<skin_t> make_model_skin(const skin_description_t& description);

/// Empties the holds that keep model skins alive through the update in which their animation ended.
void clear_deferred_skin_holds();

}  // namespace kestrin
